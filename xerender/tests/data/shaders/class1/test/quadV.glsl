// A full-screen triangle from the vertex number, so that drawing needs no
// vertex buffer; position and texcoord0 are read so that they stay active.
in vec3 position;
in vec2 texcoord0;
out vec2 vary_texcoord0;
void passTextureIndex();
vec2 texture_transform(vec2 texcoord);
void main()
{
    vec2 corner = vec2(float((gl_VertexID & 1) * 4 - 1), float((gl_VertexID & 2) * 2 - 1));
    vary_texcoord0 = texture_transform(texcoord0);
    passTextureIndex();
    gl_Position = vec4(corner, 0.0, 1.0) + vec4(position, 0.0) * 1e-9;
}
