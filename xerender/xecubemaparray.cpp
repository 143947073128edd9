#include "xecubemaparray.h"

#include "xegldispatch.h"
#include "xeimagegl.h"
#include "xerender.h"

#include "xeimage.h"

#include <epoxy/gl.h>

#include <algorithm>

XeCubeMapArray::XeCubeMapArray(XeCubeMapArray& source, std::uint32_t resolution, std::uint32_t count)
{
    XeImageGL* image = source.mTexture.get();
    const std::int32_t components = image ? image->getComponents() : 4;
    const bool use_mips = image ? image->mUseMipMaps : false;
    allocateStorage(resolution, components, count, use_mips, source.mFloatStorage);
    copyLayersFrom(source);
}

XeCubeMapArray::~XeCubeMapArray()
{
    mTexture = nullptr;
}

std::uint32_t XeCubeMapArray::internalFormat(std::int32_t components, bool float_storage)
{
    if (float_storage)
    {
        return components == 4 ? GL_RGBA16F : GL_R11F_G11F_B10F;
    }
    return components == 4 ? GL_RGBA8 : GL_RGB8;
}

void XeCubeMapArray::allocateStorage(std::uint32_t resolution, std::int32_t components, std::uint32_t count,
                                     bool use_mips, bool float_storage)
{
    mResolution = resolution;
    mCubeCount = count;
    mFloatStorage = float_storage;

    std::uint32_t texname = 0;
    XeImageGL::generateTextures(1, &texname);
    mTexture = new XeImageGL(resolution, resolution, static_cast<std::uint8_t>(components), use_mips);
    mTexture->syncTexName(texname);
    mTexture->setTarget(GL_TEXTURE_CUBE_MAP_ARRAY, XeTexUnit::TEX_CUBE_MAP_ARRAY);
    mTexture->mUseMipMaps = use_mips;
    mTexture->mHasMipMaps = use_mips;
    mStage = 0;

    XeTexUnit* unit = gGL.getTexUnit(0);
    unit->bindManual(XeTexUnit::TEX_CUBE_MAP_ARRAY, texname, use_mips);
    // The record is made below for the whole array at once.
    XeImageGL::freeCurTexImage();

    const std::uint32_t format = internalFormat(components, float_storage);
    const auto layers = static_cast<std::int32_t>(count * 6);
    if (resolution != 0)
    {
        std::int32_t level = 0;
        for (std::uint32_t size = resolution;; size >>= 1, ++level)
        {
            xe_gl().texImage3D(GL_TEXTURE_CUBE_MAP_ARRAY, level, static_cast<std::int32_t>(format),
                               static_cast<std::int32_t>(size), static_cast<std::int32_t>(size), layers,
                               GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
            if (!use_mips || size <= 1)
            {
                break;
            }
        }
    }

    XeImageGL::allocTexImage(static_cast<std::int32_t>(resolution), static_cast<std::int32_t>(resolution),
                             format, layers);
    mTexture->setAddressMode(XeTexUnit::ADDRESS_CLAMP);
    mTexture->setFilteringOption(use_mips ? XeTexUnit::FILTER_ANISOTROPIC : XeTexUnit::FILTER_BILINEAR);

    unit->unbind(XeTexUnit::TEX_CUBE_MAP_ARRAY);
    mStage = -1;
}

void XeCubeMapArray::copyLayersFrom(XeCubeMapArray& source)
{
    XeImageGL* from = source.mTexture.get();
    if (!from || !mTexture || source.mResolution == 0 || mResolution == 0 || source.mResolution > 0xFFFF ||
        mResolution > 0xFFFF)
    {
        return;
    }
    const std::int8_t components = mTexture->getComponents() == 4 ? 4 : 3;
    const std::uint32_t pixformat = components == 4 ? GL_RGBA : GL_RGB;
    const auto src_res = static_cast<std::uint16_t>(source.mResolution);
    const auto dst_res = static_cast<std::uint16_t>(mResolution);
    const std::uint32_t layers = std::min(source.mCubeCount, mCubeCount) * 6;

    // Rows of three-byte pixels are not four-byte aligned at small sizes.
    xe_gl().pixelStorei(GL_PACK_ALIGNMENT, 1);
    xe_gl().pixelStorei(GL_UNPACK_ALIGNMENT, 1);
    XeTexUnit* unit = gGL.getTexUnit(0);
    unit->activate();
    unit->bindManual(XeTexUnit::TEX_CUBE_MAP_ARRAY, mTexture->getTexName(), mTexture->mHasMipMaps);
    for (std::uint32_t layer = 0; layer < layers; ++layer)
    {
        XePointer<XeImageRaw> raw = new XeImageRaw(src_res, src_res, components);
        if (raw->hasInvalidBuffer())
        {
            break;
        }
        xe_gl().getTextureSubImage(from->getTexName(), 0, 0, 0, static_cast<std::int32_t>(layer), src_res,
                                   src_res, 1, pixformat, GL_UNSIGNED_BYTE, raw->getDataSize(),
                                   raw->getData());
        XePointer<XeImageRaw> scaled = raw->scaled(dst_res, dst_res);
        if (scaled.isNull())
        {
            break;
        }
        xe_gl().texSubImage3D(GL_TEXTURE_CUBE_MAP_ARRAY, 0, 0, 0, static_cast<std::int32_t>(layer), dst_res,
                              dst_res, 1, pixformat, GL_UNSIGNED_BYTE, scaled->getData());
    }
    unit->unbind(XeTexUnit::TEX_CUBE_MAP_ARRAY);
    xe_gl().pixelStorei(GL_PACK_ALIGNMENT, 4);
    xe_gl().pixelStorei(GL_UNPACK_ALIGNMENT, 4);
}

bool XeCubeMapArray::bindToStage(std::int32_t stage)
{
    mStage = stage;
    if (!mTexture || stage < 0)
    {
        return false;
    }
    return gGL.getTexUnit(static_cast<std::uint32_t>(stage))
        ->bindManual(XeTexUnit::TEX_CUBE_MAP_ARRAY, mTexture->getTexName(), mTexture->mUseMipMaps);
}

void XeCubeMapArray::unbindFromStage()
{
    if (mStage >= 0)
    {
        gGL.getTexUnit(static_cast<std::uint32_t>(mStage))->unbind(XeTexUnit::TEX_CUBE_MAP_ARRAY);
    }
    mStage = -1;
}
