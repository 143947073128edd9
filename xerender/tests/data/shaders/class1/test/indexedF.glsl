// Indexed diffuse textures through the generated lookup, plus two maps.
uniform sampler2D diffuseMap;
uniform sampler2D specularMap;
in vec2 vary_texcoord0;
out vec4 frag_color;
void main()
{
    frag_color = diffuseLookup(vary_texcoord0) + texture(diffuseMap, vary_texcoord0) +
                 texture(specularMap, vary_texcoord0);
}
