#include "xecubemaparray.h"

#include "xeimagegl.h"
#include "xepointer.h"
#include "xetestrendertarget.h"

#include <epoxy/gl.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

using CubeMapArrayTest = RenderTargetTest;

namespace
{
// Fills every layer of level 0 with its own colour: red = layer, green =
// 100, blue = 200, alpha = 255.
void fillLayers(XeCubeMapArray& array)
{
    const std::uint32_t res = array.getResolution();
    for (std::uint32_t layer = 0; layer < array.getCount() * 6; ++layer)
    {
        std::vector<std::uint8_t> pixels(res * res * 4);
        for (std::size_t i = 0; i < pixels.size(); i += 4)
        {
            pixels[i] = static_cast<std::uint8_t>(layer);
            pixels[i + 1] = 100;
            pixels[i + 2] = 200;
            pixels[i + 3] = 255;
        }
        glTextureSubImage3D(array.getImage()->getTexName(), 0, 0, 0, static_cast<GLint>(layer),
                            static_cast<GLsizei>(res), static_cast<GLsizei>(res), 1, GL_RGBA,
                            GL_UNSIGNED_BYTE, pixels.data());
    }
}

// One texel of a layer of level 0.
std::vector<std::uint8_t> texel(const XeCubeMapArray& array, std::uint32_t layer)
{
    std::vector<std::uint8_t> pixel(4, 0);
    glGetTextureSubImage(array.getImage()->getTexName(), 0, 0, 0, static_cast<GLint>(layer), 1, 1, 1, GL_RGBA,
                         GL_UNSIGNED_BYTE, 4, pixel.data());
    return pixel;
}
} // namespace

TEST_F(CubeMapArrayTest, StorageHasEveryMipLevelWithAllLayers)
{
    const struct
    {
        bool mMips;
        std::int32_t mLevels;
    } cases[] = {{true, 9}, {false, 1}};
    for (const auto& c : cases)
    {
        mGL.mCalls.clear();
        XePointer<XeCubeMapArray> array = new XeCubeMapArray();
        array->allocateStorage(256, 4, 3, c.mMips);
        EXPECT_EQ(array->getStage(), -1);
        const std::vector<std::string> levels = calls("texImage3D");
        ASSERT_EQ(levels.size(), static_cast<std::size_t>(c.mLevels));
        EXPECT_EQ(levels.front(), "texImage3D 0 " + std::to_string(GL_RGBA8) + " 256 18");
        EXPECT_EQ(levels.back(), "texImage3D " + std::to_string(c.mLevels - 1) + " " +
                                     std::to_string(GL_RGBA8) + " " + std::to_string(256 >> (c.mLevels - 1)) +
                                     " 18");
        GLint depth = 0;
        glGetTextureLevelParameteriv(array->getImage()->getTexName(), c.mLevels - 1, GL_TEXTURE_DEPTH,
                                     &depth);
        EXPECT_EQ(depth, 18);
    }
}

TEST_F(CubeMapArrayTest, FormatFollowsStorageKindAndComponents)
{
    const struct
    {
        std::int32_t mComponents;
        bool mFloat;
        GLint mFormat;
    } cases[] = {
        {4, true, GL_RGBA16F},
        {3, true, GL_R11F_G11F_B10F},
        {4, false, GL_RGBA8},
        {3, false, GL_RGB8},
    };
    for (const auto& c : cases)
    {
        XePointer<XeCubeMapArray> array = new XeCubeMapArray();
        array->allocateStorage(8, c.mComponents, 1, false, c.mFloat);
        GLint format = 0;
        glGetTextureLevelParameteriv(array->getImage()->getTexName(), 0, GL_TEXTURE_INTERNAL_FORMAT, &format);
        EXPECT_EQ(format, c.mFormat) << c.mComponents << (c.mFloat ? " float" : "");
        EXPECT_EQ(array->getImage()->mTextureMemory, 0);
        EXPECT_EQ(array->isFloatStorage(), c.mFloat);
    }
}

TEST_F(CubeMapArrayTest, TextureMemoryCoversAllLayersAndIsFreedWithTheArray)
{
    const std::int64_t before = XeImageGL::getTextureBytesAllocated();
    XePointer<XeCubeMapArray> array = new XeCubeMapArray();
    array->allocateStorage(16, 4, 2, false);
    EXPECT_EQ(XeImageGL::getTextureBytesAllocated() - before, 16 * 16 * 4 * 12);
    array = nullptr;
    drainTextures();
    EXPECT_EQ(XeImageGL::getTextureBytesAllocated(), before);
}

TEST_F(CubeMapArrayTest, ResizingCopiesTheSharedCubeMapsScaled)
{
    const struct
    {
        std::uint32_t mFrom;
        std::uint32_t mTo;
    } cases[] = {{8, 4}, {4, 8}};
    for (const auto& c : cases)
    {
        XePointer<XeCubeMapArray> source = new XeCubeMapArray();
        source->allocateStorage(16, 4, c.mFrom, false);
        fillLayers(*source);
        mGL.mCalls.clear();
        XePointer<XeCubeMapArray> resized = new XeCubeMapArray(*source, 8, c.mTo);
        EXPECT_EQ(calls("texSubImage3D 0 ").size(), 24u) << c.mFrom << " -> " << c.mTo;
        EXPECT_EQ(resized->getResolution(), 8u);
        EXPECT_EQ(resized->getCount(), c.mTo);
        for (std::uint32_t layer : {0u, 11u, 23u})
        {
            EXPECT_EQ(texel(*resized, layer),
                      (std::vector<std::uint8_t>{static_cast<std::uint8_t>(layer), 100, 200, 255}))
                << "layer " << layer;
        }
        if (c.mTo > c.mFrom)
        {
            // The new cube maps beyond the source's count hold nothing of it.
            EXPECT_NE(texel(*resized, 30)[1], 100);
        }
    }
}

TEST_F(CubeMapArrayTest, BindingFollowsTheStage)
{
    XePointer<XeCubeMapArray> array = new XeCubeMapArray();
    array->allocateStorage(8, 4, 1, true);
    EXPECT_TRUE(array->bindToStage(3));
    EXPECT_EQ(array->getStage(), 3);
    EXPECT_EQ(gGL.getTexUnit(3)->getCurrTexture(), array->getImage()->getTexName());
    EXPECT_EQ(gGL.getTexUnit(3)->getCurrType(), XeTexUnit::TEX_CUBE_MAP_ARRAY);
    EXPECT_TRUE(gGL.getTexUnit(3)->getHasMipMaps());
    array->unbindFromStage();
    EXPECT_EQ(array->getStage(), -1);
    EXPECT_EQ(gGL.getTexUnit(3)->getCurrTexture(), 0u);
}
