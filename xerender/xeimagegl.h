#pragma once

#include "xerefcount.h"

// GL images, held by reference count. So far only the process-wide switch
// for compressed texture formats, which the GL manager clears on contexts too
// old for them.
class XeImageGL : public XeRefCount
{
public:
    // Setting "RenderCompressTextures".
    static bool sCompressTextures;

protected:
    ~XeImageGL() override = default;
};
