#pragma once

// A GL cube-map-array texture: many cube maps of one resolution, six layers
// each, in one texture so that a shader can sample any of them by layer
// (the reflection probes). It is allocated once per resolution and count;
// a new size is a new array built from the old one by scaling every layer.
//
// Render thread only.

#include "xepointer.h"
#include "xerefcount.h"

#include <cstdint>

class XeImageGL;

class XeCubeMapArray : public XeRefCount
{
public:
    XeCubeMapArray() = default;
    // A new array of the given resolution and count with the source's
    // components, mip use and storage kind, holding the source's cube maps
    // (as many as both counts allow) scaled to the new resolution.
    XeCubeMapArray(XeCubeMapArray& source, std::uint32_t resolution, std::uint32_t count);

    // components 3 or 4; the full mip chain with use_mips.
    void allocateStorage(std::uint32_t resolution, std::int32_t components, std::uint32_t count,
                         bool use_mips, bool float_storage = false);
    bool bindToStage(std::int32_t stage);
    void unbindFromStage();

    // GL_RGBA16F / GL_R11F_G11F_B10F for float storage, else GL_RGBA8 /
    // GL_RGB8, by component count.
    static std::uint32_t internalFormat(std::int32_t components, bool float_storage);

    XeImageGL* getImage() const { return mTexture.get(); }
    std::uint32_t getResolution() const { return mResolution; }
    std::uint32_t getCount() const { return mCubeCount; }
    std::int32_t getStage() const { return mStage; }
    bool isFloatStorage() const { return mFloatStorage; }

    XePointer<XeImageGL> mTexture;
    std::uint32_t mResolution = 0;
    std::uint32_t mCubeCount = 0;
    std::int32_t mStage = 0;
    bool mFloatStorage = false;

protected:
    ~XeCubeMapArray() override;

private:
    // Reads level 0 of each shared layer of the source, scales it and
    // writes it into the same layer here.
    void copyLayersFrom(XeCubeMapArray& source);
};
