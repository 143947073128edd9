// Ten points across the target, one per vertex number.
in vec3 position;
void passTextureIndex();
void main()
{
    passTextureIndex();
    gl_PointSize = 1.0;
    gl_Position = vec4(float(gl_VertexID) * 0.1 - 0.5, 0.0, position.z * 0.0, 1.0);
}
