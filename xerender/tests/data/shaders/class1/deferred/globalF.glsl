// Shared fragment helpers every program gets.
vec4 globalTint(vec4 colour)
{
    return colour;
}
