#include "xefontbitmapcache.h"

#include "xeimage.h"
#include "xerender.h"
#include "xetestvertexbuffer.h"

#include <epoxy/gl.h>

#include <gtest/gtest.h>

#include <vector>

namespace
{
TEST(FontBitmapCachePageSize, PowerOfTwoHoldingTwentyGlyphsCappedAt512)
{
    const struct
    {
        std::int32_t width;
        std::int32_t size;
    } cases[] = {{0, 2}, {-5, 2}, {1, 32}, {10, 256}, {12, 256}, {13, 512}, {30, 512}, {1000, 512}};
    for (const auto& c : cases)
    {
        EXPECT_EQ(XeFontBitmapCache::pageSizeFor(c.width), c.size) << "widest glyph " << c.width;
    }
}

// The pages make GL textures, so the cache runs on a current context.
class FontBitmapCacheTest : public VertexBufferTest
{
protected:
    // Reserves one glyph; fails the test when nothing is handed out.
    void reserve(std::int32_t width, FontGlyphType type, std::int32_t& x, std::int32_t& y, std::uint32_t& num)
    {
        ASSERT_TRUE(mCache.nextOpenPos(width, x, y, type, num));
    }

    XeFontBitmapCache mCache;
};

TEST_F(FontBitmapCacheTest, EachTypeOpensItsOwnFirstPageAndOnlyRealTypesHaveRoom)
{
    mCache.init(10, 12);
    EXPECT_EQ(mCache.getBitmapWidth(), 256);
    std::int32_t x = -1;
    std::int32_t y = -1;
    std::uint32_t num = 99;

    const std::uint32_t before = mCache.getCacheGeneration();
    EXPECT_FALSE(mCache.nextOpenPos(5, x, y, FontGlyphType::Unspecified, num));
    EXPECT_FALSE(mCache.nextOpenPos(5, x, y, FontGlyphType::Count, num));
    EXPECT_EQ(mCache.getCacheGeneration(), before);
    EXPECT_EQ(x, -1);
    EXPECT_EQ(num, 99u);

    reserve(5, FontGlyphType::Grayscale, x, y, num);
    EXPECT_EQ(x, 1);
    EXPECT_EQ(y, 1);
    EXPECT_EQ(num, 0u);
    reserve(7, FontGlyphType::Color, x, y, num);
    EXPECT_EQ(x, 1);
    EXPECT_EQ(y, 1);
    EXPECT_EQ(num, 0u);
    reserve(5, FontGlyphType::Grayscale, x, y, num);
    EXPECT_EQ(x, 7);
    EXPECT_EQ(num, 0u);

    XeImageRaw* grey = mCache.getImageRaw(FontGlyphType::Grayscale, 0);
    XeImageRaw* colour = mCache.getImageRaw(FontGlyphType::Color, 0);
    ASSERT_NE(grey, nullptr);
    ASSERT_NE(colour, nullptr);
    EXPECT_EQ(grey->getComponents(), 2);
    EXPECT_EQ(colour->getComponents(), 4);
    EXPECT_EQ(grey->getWidth(), 256);
    // Grey pages start white and fully transparent.
    const std::uint8_t* pixels = grey->getData();
    for (std::int32_t i = 0; i < 256 * 256; i += 997)
    {
        EXPECT_EQ(pixels[2 * i], 255);
        EXPECT_EQ(pixels[2 * i + 1], 0);
    }
    EXPECT_EQ(mCache.getImageRaw(FontGlyphType::Grayscale, 1), nullptr);
    EXPECT_EQ(mCache.getImageGL(FontGlyphType::Unspecified, 0), nullptr);
    EXPECT_EQ(mCache.getImageGL(FontGlyphType::Color, 1), nullptr);
}

TEST_F(FontBitmapCacheTest, FillsRowsInReadingOrderThenOpensANewPage)
{
    // Widest glyph 0: 2-pixel pages hold nothing but one glyph each, so use
    // a width that gives 32-pixel pages and 9-pixel rows.
    mCache.init(1, 8);
    ASSERT_EQ(mCache.getBitmapWidth(), 32);
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::uint32_t num = 0;
    reserve(10, FontGlyphType::Grayscale, x, y, num); // x 1..10, next 12
    reserve(19, FontGlyphType::Grayscale, x, y, num); // 12 + 19 + 1 = 32: stays
    EXPECT_EQ(x, 12);
    EXPECT_EQ(y, 1);
    reserve(1, FontGlyphType::Grayscale, x, y, num); // row full: next row
    EXPECT_EQ(x, 1);
    EXPECT_EQ(y, 10);
    EXPECT_EQ(num, 0u);
    // Rows at 1, 10 and 19; a fourth (28 + 9 > 32) does not fit.
    reserve(31, FontGlyphType::Grayscale, x, y, num);
    EXPECT_EQ(y, 19);
    reserve(5, FontGlyphType::Grayscale, x, y, num);
    EXPECT_EQ(x, 1);
    EXPECT_EQ(y, 1);
    EXPECT_EQ(num, 1u);
    EXPECT_EQ(mCache.getNumBitmaps(FontGlyphType::Grayscale), 2u);
    EXPECT_EQ(mCache.getNumBitmaps(FontGlyphType::Color), 0u);
}

TEST_F(FontBitmapCacheTest, EveryChangeAdvancesTheGeneration)
{
    std::uint32_t generation = mCache.getCacheGeneration();
    const auto advanced = [&] {
        const std::uint32_t now = mCache.getCacheGeneration();
        const bool changed = now != generation;
        generation = now;
        return changed;
    };
    mCache.init(4, 4);
    EXPECT_TRUE(advanced());
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::uint32_t num = 0;
    reserve(3, FontGlyphType::Grayscale, x, y, num);
    EXPECT_TRUE(advanced());
    reserve(3, FontGlyphType::Grayscale, x, y, num);
    EXPECT_TRUE(advanced());
    mCache.reset();
    EXPECT_TRUE(advanced());
    EXPECT_EQ(mCache.getBitmapWidth(), 0);
    EXPECT_EQ(mCache.getMaxCharHeight(), 4);
    EXPECT_EQ(mCache.getImageRaw(FontGlyphType::Grayscale, 0), nullptr);
    // After a reset the next page is sized from the kept glyph size again.
    reserve(3, FontGlyphType::Grayscale, x, y, num);
    EXPECT_TRUE(advanced());
    EXPECT_EQ(mCache.getBitmapWidth(), 128);
    EXPECT_EQ(num, 0u);
}

TEST_F(FontBitmapCacheTest, PagesAreNearestNeighbourTexturesThatDestroyGLReleases)
{
    mCache.init(10, 10);
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::uint32_t num = 0;
    reserve(4, FontGlyphType::Grayscale, x, y, num);
    reserve(4, FontGlyphType::Color, x, y, num);
    XeImageGL* grey = mCache.getImageGL(FontGlyphType::Grayscale, 0);
    XeImageGL* colour = mCache.getImageGL(FontGlyphType::Color, 0);
    const GLuint grey_name = xe_font_page_gl_name(grey);
    const GLuint colour_name = xe_font_page_gl_name(colour);
    ASSERT_NE(grey_name, 0u);
    ASSERT_NE(colour_name, 0u);
    EXPECT_TRUE(glIsTexture(grey_name));
    // Glyph pages are not analysed for alpha: no warning about their format.
    EXPECT_EQ(count(XeError::LEVEL_WARN, ""), 0u);

    // The newest page is the one bound on unit 0.
    EXPECT_EQ(gGL.getTexUnit(0)->getCurrTexture(), colour_name);
    glBindTexture(GL_TEXTURE_2D, grey_name);
    GLint filter = 0;
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, &filter);
    EXPECT_EQ(filter, GL_NEAREST);
    GLint width = 0;
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &width);
    EXPECT_EQ(width, 256);
    // White, transparent: luminance in the first channel, coverage in the
    // second (sampled as alpha through the swizzle).
    std::vector<std::uint8_t> texels(256 * 256 * 2);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RG, GL_UNSIGNED_BYTE, texels.data());
    EXPECT_EQ(texels[0], 255);
    EXPECT_EQ(texels[1], 0);
    GLint swizzle[4] = {};
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_SWIZZLE_RGBA, swizzle);
    EXPECT_EQ(swizzle[3], GL_GREEN);
    glBindTexture(GL_TEXTURE_2D, 0);

    mCache.destroyGL();
    EXPECT_EQ(xe_font_page_gl_name(grey), 0u);
    EXPECT_EQ(xe_font_page_gl_name(colour), 0u);
    // The names go with the GL images' once-a-frame deletion.
    for (int i = 0; i < 4; ++i)
    {
        XeImageGL::deleteDeadTextures();
    }
    EXPECT_FALSE(glIsTexture(colour_name));
    EXPECT_EQ(gGL.getTexUnit(0)->getCurrTexture(), 0u);
    EXPECT_NE(mCache.getImageRaw(FontGlyphType::Grayscale, 0), nullptr);
    EXPECT_EQ(mCache.getImageGL(FontGlyphType::Grayscale, 0), grey);
}
} // namespace
