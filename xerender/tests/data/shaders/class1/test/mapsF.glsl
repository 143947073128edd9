// Three material maps declared specular first.
[EXTRA_CODE_HERE]
uniform sampler2D specularMap;
uniform sampler2D diffuseMap;
uniform sampler2D bumpMap;
in vec2 vary_texcoord0;
out vec4 frag_color;
void main()
{
    frag_color = texture(specularMap, vary_texcoord0) + texture(diffuseMap, vary_texcoord0) +
                 texture(bumpMap, vary_texcoord0);
}
