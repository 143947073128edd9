#pragma once

#include "xerefcount.h"

#include <cstdint>

// GL images, held by reference count. So far the process-wide switch for
// compressed texture formats, which the GL manager clears on contexts too old
// for them, and the frame counter that paces deferred GL deletions.
class XeImageGL : public XeRefCount
{
public:
    // Setting "RenderCompressTextures".
    static bool sCompressTextures;
    // Advanced once per frame; released GL buffer names wait one frame on it.
    static std::uint32_t sFrameCount;
    // Setting "RenderAnisotropic": anisotropic filtering where a texture
    // asks for it.
    static bool sGlobalUseAnisotropic;

protected:
    ~XeImageGL() override = default;
};
