// Does not compile at any level.
out vec4 frag_color;
void main()
{
    frag_color = undeclaredValue;
}
