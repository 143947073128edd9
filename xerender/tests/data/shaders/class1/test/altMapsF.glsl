// The alternative diffuse map declared before the diffuse map.
uniform sampler2D altDiffuseMap;
uniform sampler2D diffuseMap;
in vec2 vary_texcoord0;
out vec4 frag_color;
void main()
{
    frag_color = texture(altDiffuseMap, vary_texcoord0) + texture(diffuseMap, vary_texcoord0);
}
