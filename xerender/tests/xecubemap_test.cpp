#include "xecubemap.h"

#include "xeimage.h"
#include "xeimagegl.h"
#include "xepointer.h"
#include "xetestrendertarget.h"

#include <epoxy/gl.h>

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <functional>
#include <vector>

namespace
{
using Faces = std::array<XePointer<XeImageRaw>, XeCubeMap::FACE_COUNT>;

// Each pixel names where it came from: x, y, the face, 255.
Faces taggedSources()
{
    Faces sources;
    for (std::size_t face = 0; face < sources.size(); ++face)
    {
        sources[face] = new XeImageRaw(64, 64, 4);
        std::uint8_t* data = sources[face]->getData();
        for (int y = 0; y < 64; ++y)
        {
            for (int x = 0; x < 64; ++x)
            {
                std::uint8_t* pixel = data + (y * 64 + x) * 4;
                pixel[0] = static_cast<std::uint8_t>(x);
                pixel[1] = static_cast<std::uint8_t>(y);
                pixel[2] = static_cast<std::uint8_t>(face);
                pixel[3] = 255;
            }
        }
    }
    return sources;
}
} // namespace

class CubeMapTest : public RenderTargetTest
{
protected:
    void TearDown() override
    {
        mCube = nullptr;
        RenderTargetTest::TearDown();
    }

    XePointer<XeCubeMap> mCube = new XeCubeMap(false);
};

TEST_F(CubeMapTest, FacesAreCopiedThroughTheirFlipAndTransposeTables)
{
    mCube->initGL();
    const Faces sources = taggedSources();
    ASSERT_TRUE(mCube->copyFaceImages(sources));

    // Where face pixel (x, y) is read from in its source.
    using Map = std::function<std::array<int, 2>(int x, int y)>;
    const Map mirrorY = [](int x, int y) { return std::array<int, 2>{x, 63 - y}; };
    const std::array<Map, 6> expected = {
        mirrorY,
        [](int x, int y) {
            return std::array<int, 2>{63 - x, 63 - y};
        },
        mirrorY,
        [](int x, int y) {
            return std::array<int, 2>{x, y};
        },
        [](int x, int y) {
            return std::array<int, 2>{63 - y, 63 - x};
        },
        [](int x, int y) {
            return std::array<int, 2>{63 - y, x};
        },
    };
    for (std::size_t face = 0; face < 6; ++face)
    {
        const std::uint8_t* data = mCube->getFaceRaw(face)->getData();
        int wrong = 0;
        for (int y = 0; y < 64; ++y)
        {
            for (int x = 0; x < 64; ++x)
            {
                const std::uint8_t* pixel = data + (y * 64 + x) * 4;
                const std::array<int, 2> from = expected[face](x, y);
                wrong += pixel[0] != from[0] || pixel[1] != from[1] || pixel[2] != face || pixel[3] != 255;
            }
        }
        EXPECT_EQ(wrong, 0) << "face " << face;
    }
}

TEST_F(CubeMapTest, SourcesOfAnotherShapeAreRefusedAndNothingIsCopied)
{
    mCube->initGL();
    const std::vector<std::uint8_t> before(mCube->getFaceRaw(0)->getData(),
                                           mCube->getFaceRaw(0)->getData() + 64 * 64 * 4);
    const struct
    {
        std::uint16_t mWidth;
        std::uint16_t mHeight;
        std::int8_t mComponents;
    } shapes[] = {{32, 32, 4}, {64, 32, 4}, {64, 64, 3}, {128, 128, 4}};
    for (const auto& shape : shapes)
    {
        Faces sources = taggedSources();
        sources[5] = new XeImageRaw(shape.mWidth, shape.mHeight, shape.mComponents);
        EXPECT_FALSE(mCube->copyFaceImages(sources));
        const std::uint8_t* face0 = mCube->getFaceRaw(0)->getData();
        EXPECT_EQ(std::vector<std::uint8_t>(face0, face0 + 64 * 64 * 4), before);
    }
    Faces missing = taggedSources();
    missing[2] = nullptr;
    EXPECT_FALSE(mCube->copyFaceImages(missing));
}

TEST_F(CubeMapTest, InitGLCreatesTheSharedFacesOnce)
{
    mCube->initGL();
    const std::uint32_t name = mCube->getGLName();
    ASSERT_NE(name, 0u);
    const XeImageGL* face0 = mCube->getFaceImage(0);
    for (std::size_t face = 0; face < 6; ++face)
    {
        EXPECT_EQ(mCube->getFaceImage(face)->getTexName(), name);
        EXPECT_EQ(mCube->getFaceImage(face)->mTarget, mCube->mFaceTargets[face]);
    }
    mCube->initGL();
    EXPECT_EQ(mCube->getFaceImage(0), face0);
    EXPECT_EQ(mCube->getGLName(), name);

    // Without faces the next initGL makes a new texture.
    mCube->releaseFaces();
    EXPECT_EQ(mCube->getGLName(), 0u);
    mCube->initGL();
    EXPECT_NE(mCube->getFaceImage(0), nullptr);
}

TEST_F(CubeMapTest, InitFromImagesUploadsEveryFace)
{
    mCube->initFromImages(taggedSources());
    const std::uint32_t name = mCube->getGLName();
    ASSERT_NE(name, 0u);
    std::vector<std::uint8_t> pixels(64 * 64 * 4 * 6);
    glGetTextureImage(name, 0, GL_RGBA, GL_UNSIGNED_BYTE, static_cast<GLsizei>(pixels.size()), pixels.data());
    // GL keeps the faces positive first (+X, -X, +Y, ...); our face order
    // puts each negative face first, so face i is GL layer i ^ 1.
    for (std::size_t face = 0; face < 6; ++face)
    {
        const std::uint8_t* expected = mCube->getFaceRaw(face)->getData();
        EXPECT_TRUE(std::equal(expected, expected + 64 * 64 * 4, pixels.begin() + (face ^ 1) * 64 * 64 * 4))
            << "face " << face;
    }
    // Face 3 (positive y, GL layer 2) is its source unchanged: pixel (5, 9)
    // came from (5, 9).
    const std::uint8_t* pixel = pixels.data() + 2 * 64 * 64 * 4 + (9 * 64 + 5) * 4;
    EXPECT_EQ(pixel[0], 5);
    EXPECT_EQ(pixel[1], 9);
    EXPECT_EQ(pixel[2], 3);
}

TEST_F(CubeMapTest, WithoutSupportOrWithGLDisabledNothingIsCreated)
{
    gGLManager.mGLDisabled = true;
    mCube->initFromImages(taggedSources());
    EXPECT_EQ(mCube->getFaceImage(0), nullptr);
    gGLManager.mGLDisabled = false;

    gGLManager.mHasCubeMap = false;
    mCube->initFromImages(taggedSources());
    EXPECT_EQ(mCube->getFaceImage(0), nullptr);
    EXPECT_EQ(count(XeError::LEVEL_WARN, "Using cube map without extension!"), 1u);
}

TEST_F(CubeMapTest, StagesEnableBindAndDisableTheCubeType)
{
    mCube->initGL();
    mCube->enableStage(2);
    EXPECT_EQ(mCube->getStage(), 2);
    EXPECT_EQ(gGL.getTexUnit(2)->getCurrType(), XeTexUnit::TEX_CUBE_MAP);
    EXPECT_TRUE(mCube->bindToStage());
    EXPECT_EQ(gGL.getTexUnit(2)->getCurrTexture(), mCube->getGLName());
    GLint bound = 0;
    glActiveTexture(GL_TEXTURE2);
    glGetIntegerv(GL_TEXTURE_BINDING_CUBE_MAP, &bound);
    EXPECT_EQ(static_cast<std::uint32_t>(bound), mCube->getGLName());
    glActiveTexture(GL_TEXTURE0);
    gGL.getTexUnit(0)->activate();

    mCube->disableStage();
    EXPECT_EQ(gGL.getTexUnit(2)->getCurrType(), XeTexUnit::TEX_NONE);

    // Stage 0 gets the 2D type back.
    mCube->enableStage(0);
    mCube->disableStage();
    EXPECT_EQ(gGL.getTexUnit(0)->getCurrType(), XeTexUnit::TEX_2D);
}
