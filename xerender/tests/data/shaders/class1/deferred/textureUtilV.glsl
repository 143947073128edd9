// Shared vertex helpers every program gets.
vec2 texture_transform(vec2 texcoord)
{
    return texcoord;
}
