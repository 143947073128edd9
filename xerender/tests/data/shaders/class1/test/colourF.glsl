// Plain colour with a cut-off, a light array and a name that is not reserved.
uniform vec4 color;
uniform float minimum_alpha;
uniform vec4 light[4];
uniform vec4 customTint;
out vec4 frag_color;
vec4 globalTint(vec4 colour);
void main()
{
    vec4 c = color * customTint + light[0] + light[3];
    if (c.a < minimum_alpha)
    {
        discard;
    }
    frag_color = globalTint(c);
}
