#include "xegltexture.h"

#include <algorithm>

XeGLTexture::XeGLTexture(bool usemipmaps) : mUseMipMaps(usemipmaps) {}

XeGLTexture::XeGLTexture(std::uint32_t width, std::uint32_t height, std::uint8_t components, bool usemipmaps)
    : mFullWidth(static_cast<std::int32_t>(width)), mFullHeight(static_cast<std::int32_t>(height)),
      mUseMipMaps(usemipmaps), mComponents(static_cast<std::int8_t>(components))
{
    resetTexelsPerImage();
}

XeGLTexture::XeGLTexture(const XeImageGLRaw* raw, bool usemipmaps) : mUseMipMaps(usemipmaps)
{
    mGLTexture = new XeImageGL(raw, usemipmaps, true);
    mFullWidth = mGLTexture->getWidth();
    mFullHeight = mGLTexture->getHeight();
    mComponents = mGLTexture->mComponents;
    resetTexelsPerImage();
}

XeGLTexture::~XeGLTexture()
{
    if (mGLTexture)
    {
        mGLTexture->cleanup();
    }
}

void XeGLTexture::resetTexelsPerImage()
{
    const auto clamp = [](std::int32_t v) { return static_cast<std::uint32_t>(std::clamp(v, 0, 2048)); };
    mTexelsPerImage = clamp(mFullWidth) * clamp(mFullHeight);
}

void XeGLTexture::setActive()
{
    if (mTextureState != NO_DELETE)
    {
        mTextureState = ACTIVE;
    }
}

std::int32_t XeGLTexture::getWidth(std::int32_t discard_level) const
{
    return mGLTexture->getWidth(discard_level);
}

std::int32_t XeGLTexture::getHeight(std::int32_t discard_level) const
{
    return mGLTexture->getHeight(discard_level);
}

void XeGLTexture::dump()
{
    if (mGLTexture)
    {
        mGLTexture->dump();
    }
}

void XeGLTexture::generateGLTexture()
{
    if (!mGLTexture)
    {
        mGLTexture =
            new XeImageGL(static_cast<std::uint32_t>(mFullWidth), static_cast<std::uint32_t>(mFullHeight),
                          static_cast<std::uint8_t>(mComponents), mUseMipMaps, true);
    }
}

bool XeGLTexture::createGLTexture()
{
    generateGLTexture();
    return mGLTexture->createGLTexture();
}

bool XeGLTexture::createGLTexture(std::int32_t discard_level, const XeImageGLRaw* imageraw,
                                  std::uint32_t usename, bool to_create, std::int32_t category,
                                  bool defer_copy, std::uint32_t* tex_name)
{
    const bool ok = mGLTexture->createGLTexture(discard_level, imageraw, usename, to_create, category,
                                                defer_copy, tex_name);
    if (ok)
    {
        mFullWidth = mGLTexture->mWidth;
        mFullHeight = mGLTexture->mHeight;
        mComponents = mGLTexture->mComponents;
        resetTexelsPerImage();
    }
    return ok;
}

void XeGLTexture::destroyGLTexture()
{
    if (mGLTexture && mGLTexture->mTexName != 0)
    {
        mGLTexture->destroyGLTexture();
        mTextureState = DELETED;
    }
}

bool XeGLTexture::hasGLTexture() const
{
    return mGLTexture && mGLTexture->mTexName != 0;
}

void XeGLTexture::setExplicitFormat(std::int32_t internal_format, std::uint32_t primary_format,
                                    std::uint32_t type_format, bool swap_bytes)
{
    mGLTexture->setExplicitFormat(internal_format, primary_format, type_format, swap_bytes);
}
