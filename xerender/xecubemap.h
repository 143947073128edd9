#pragma once

// A small cube-map texture for environment lighting: six 64 x 64 faces of
// four 8-bit components, filled from six raw images and sharing one GL
// texture name. The draw code enables, binds and disables it on texture
// stages. The texture lives as long as its face images.
//
// Render thread only; the face copy takes the raw images' data locks since
// image worker threads may touch raw images.

#include "xepointer.h"
#include "xerefcount.h"

#include <array>
#include <cstdint>

class XeImageGL;
class XeImageRaw;

class XeCubeMap : public XeRefCount
{
public:
    static constexpr std::int32_t FACE_SIZE = 64;
    static constexpr std::int32_t FACE_COMPONENTS = 4;
    static constexpr std::size_t FACE_COUNT = 6;

    // Per face (in the order of mFaceTargets): how a source image is turned
    // into the face.
    static constexpr std::array<bool, FACE_COUNT> FLIP_X = {false, true, false, false, true, false};
    static constexpr std::array<bool, FACE_COUNT> FLIP_Y = {true, true, true, false, true, true};
    static constexpr std::array<bool, FACE_COUNT> TRANSPOSE = {false, false, false, false, true, true};

    explicit XeCubeMap(bool init_as_srgb = false);

    // Creates the texture (once) and uploads the six images; nothing while
    // GL is disabled. Sources that are not 64 x 64 x 4 are refused.
    void initFromImages(const std::array<XePointer<XeImageRaw>, FACE_COUNT>& rawimages);
    void initGL();
    // Copies each source into its face with the face's flips and transpose;
    // false (nothing copied) unless every source is 64 x 64 x 4.
    bool copyFaceImages(const std::array<XePointer<XeImageRaw>, FACE_COUNT>& rawimages);

    bool bindToStage();
    void enableStage(std::int32_t stage);
    void disableStage();
    void releaseFaces();

    std::int32_t getStage() const { return mStage; }
    std::uint32_t getGLName() const;
    XeImageRaw* getFaceRaw(std::size_t face) const { return mFaceRawImages[face].get(); }
    XeImageGL* getFaceImage(std::size_t face) const { return mFaceImages[face].get(); }

    bool mInitAsSRGB;
    const std::array<std::uint32_t, FACE_COUNT> mFaceTargets;
    std::array<XePointer<XeImageGL>, FACE_COUNT> mFaceImages;
    std::array<XePointer<XeImageRaw>, FACE_COUNT> mFaceRawImages;
    std::int32_t mStage = 0;

protected:
    ~XeCubeMap() override;
};
