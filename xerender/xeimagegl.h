#pragma once

// GL images. So far only the process-wide switch for compressed texture
// formats, which the GL manager clears on contexts too old for them.
class XeImageGL
{
public:
    // Setting "RenderCompressTextures".
    static bool sCompressTextures;
};
