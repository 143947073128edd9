// Programs without indexed textures pass no texture index.
void passTextureIndex()
{
}
