// Programs with indexed textures pass the per-vertex index on.
in int texture_index;
flat out int vary_texture_index;
void passTextureIndex()
{
    vary_texture_index = texture_index;
}
