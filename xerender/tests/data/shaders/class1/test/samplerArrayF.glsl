// A sampler array of 20 and one sampler after it.
uniform sampler2D depthMap[20];
uniform sampler2D normalMap;
in vec2 vary_texcoord0;
out vec4 frag_color;
void main()
{
    vec4 sum = texture(normalMap, vary_texcoord0);
    for (int i = 0; i < 20; ++i)
    {
        sum += texture(depthMap[i], vary_texcoord0);
    }
    frag_color = sum;
}
