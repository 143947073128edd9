#include "xecubemap.h"

#include "xegl.h"
#include "xeimagegl.h"
#include "xerender.h"

#include "xeerror.h"
#include "xeimage.h"
#include "xemutex.h"

#include <epoxy/gl.h>

#include <cstring>

XeCubeMap::XeCubeMap(bool init_as_srgb)
    : mInitAsSRGB(init_as_srgb), mFaceTargets{GL_TEXTURE_CUBE_MAP_NEGATIVE_X, GL_TEXTURE_CUBE_MAP_POSITIVE_X,
                                              GL_TEXTURE_CUBE_MAP_NEGATIVE_Y, GL_TEXTURE_CUBE_MAP_POSITIVE_Y,
                                              GL_TEXTURE_CUBE_MAP_NEGATIVE_Z, GL_TEXTURE_CUBE_MAP_POSITIVE_Z}
{
}

XeCubeMap::~XeCubeMap()
{
    for (std::size_t i = 0; i < FACE_COUNT; ++i)
    {
        mFaceImages[i] = nullptr;
        mFaceRawImages[i] = nullptr;
    }
}

std::uint32_t XeCubeMap::getGLName() const
{
    return mFaceImages[0].notNull() ? mFaceImages[0]->getTexName() : 0;
}

void XeCubeMap::initGL()
{
    if (!gGLManager.mHasCubeMap)
    {
        XE_WARNS() << "Using cube map without extension!";
        return;
    }
    if (mFaceImages[0].isNull())
    {
        std::uint32_t texname = 0;
        XeImageGL::generateTextures(1, &texname);
        for (std::size_t i = 0; i < FACE_COUNT; ++i)
        {
            mFaceImages[i] = new XeImageGL(FACE_SIZE, FACE_SIZE, FACE_COMPONENTS, false);
            mFaceImages[i]->setTarget(mFaceTargets[i], XeTexUnit::TEX_CUBE_MAP);
            mFaceRawImages[i] = new XeImageRaw(FACE_SIZE, FACE_SIZE, FACE_COMPONENTS);
            XeImageGLRawView<XeImageRaw> view(*mFaceRawImages[i]);
            // The GL image class keeps no category count (categories only
            // label images), so the faces take the first.
            mFaceImages[i]->createGLTexture(0, &view, texname, true, 0);
            gGL.getTexUnit(0)->bindManual(XeTexUnit::TEX_CUBE_MAP, texname, false);
            mFaceImages[i]->setAddressMode(XeTexUnit::ADDRESS_CLAMP);
            assert_glerror();
        }
        gGL.getTexUnit(0)->disable();
    }
    disableStage();
}

bool XeCubeMap::copyFaceImages(const std::array<XePointer<XeImageRaw>, FACE_COUNT>& rawimages)
{
    // Every source is checked before anything is copied: a smaller picture
    // would be read beyond its end.
    for (std::size_t i = 0; i < FACE_COUNT; ++i)
    {
        const XeImageRaw* source = rawimages[i].get();
        if (source == nullptr || source->getWidth() != FACE_SIZE || source->getHeight() != FACE_SIZE ||
            source->getComponents() != FACE_COMPONENTS || source->getData() == nullptr ||
            mFaceRawImages[i].isNull() || mFaceRawImages[i]->getData() == nullptr)
        {
            XE_WARNS() << "Cube map face " << i << " needs a " << FACE_SIZE << "x" << FACE_SIZE << "x"
                       << FACE_COMPONENTS << " image";
            return false;
        }
    }
    constexpr std::int32_t last = FACE_SIZE - 1;
    for (std::size_t i = 0; i < FACE_COUNT; ++i)
    {
        const XeImageRaw* source = rawimages[i].get();
        XeImageRaw* face = mFaceRawImages[i].get();
        XeSharedMutexReadLock read_lock(&source->mDataMutex);
        XeSharedMutexWriteLock write_lock(&face->mDataMutex);
        const std::uint8_t* src = source->getData();
        std::uint8_t* dst = face->getData();
        for (std::int32_t y = 0; y < FACE_SIZE; ++y)
        {
            for (std::int32_t x = 0; x < FACE_SIZE; ++x)
            {
                std::int32_t sx = FLIP_X[i] ? last - x : x;
                std::int32_t sy = FLIP_Y[i] ? last - y : y;
                if (TRANSPOSE[i])
                {
                    std::swap(sx, sy);
                }
                std::memcpy(dst, src + (FACE_SIZE * sy + sx) * FACE_COMPONENTS, FACE_COMPONENTS);
                dst += FACE_COMPONENTS;
            }
        }
    }
    return true;
}

void XeCubeMap::initFromImages(const std::array<XePointer<XeImageRaw>, FACE_COUNT>& rawimages)
{
    if (gGLManager.mGLDisabled)
    {
        return;
    }
    initGL();
    if (mFaceImages[0].isNull() || !copyFaceImages(rawimages))
    {
        return;
    }
    for (std::size_t i = 0; i < FACE_COUNT; ++i)
    {
        XeImageGLRawView<XeImageRaw> view(*mFaceRawImages[i]);
        mFaceImages[i]->setSubImage(&view, 0, 0, FACE_SIZE, FACE_SIZE);
    }
}

bool XeCubeMap::bindToStage()
{
    const std::uint32_t name = getGLName();
    return name != 0 &&
           gGL.getTexUnit(static_cast<std::uint32_t>(mStage))->bindManual(XeTexUnit::TEX_CUBE_MAP, name);
}

void XeCubeMap::enableStage(std::int32_t stage)
{
    mStage = stage;
    if (stage >= 0 && gGLManager.mHasCubeMap)
    {
        gGL.getTexUnit(static_cast<std::uint32_t>(stage))->enable(XeTexUnit::TEX_CUBE_MAP);
    }
}

void XeCubeMap::disableStage()
{
    if (mStage >= 0 && gGLManager.mHasCubeMap)
    {
        gGL.getTexUnit(static_cast<std::uint32_t>(mStage))->disable();
        if (mStage == 0)
        {
            gGL.getTexUnit(0)->enable(XeTexUnit::TEX_2D);
        }
    }
}

void XeCubeMap::releaseFaces()
{
    for (std::size_t i = 0; i < FACE_COUNT; ++i)
    {
        mFaceImages[i] = nullptr;
    }
}
