// Compiles, but calls a function no object defines, so linking fails.
in vec3 position;
void undefinedHelper();
void main()
{
    undefinedHelper();
    gl_Position = vec4(position, 1.0);
}
