#include "xefontfreetype.h"

#include "xeapr.h"
#include "xedir_linux.h"
#include "xeimage.h"
#include "xetestfontfiles.h"
#include "xetesttempdir.h"
#include "xetestvertexbuffer.h"
#include "xeunicode.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <epoxy/gl.h>

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <vector>

namespace
{
constexpr float POINT_SIZE = 12.f;
constexpr float DPI = 96.f;

TEST(FontPixels, MonoBitsExpandMostSignificantFirst)
{
    const struct
    {
        std::vector<std::uint8_t> bits;
        std::int32_t width;
        std::int32_t rows;
        std::int32_t pitch;
        std::vector<std::uint8_t> bytes;
    } cases[] = {
        {{0x80, 0x80}, 9, 1, 2, {255, 0, 0, 0, 0, 0, 0, 0, 255}},
        {{0x5A}, 8, 1, 1, {0, 255, 0, 255, 255, 0, 255, 0}},
        // Rows are pitch bytes apart; padding bits are ignored.
        {{0xC0, 0xFF, 0x20, 0xFF}, 3, 2, 2, {255, 255, 0, 0, 0, 255}},
    };
    for (const auto& c : cases)
    {
        const XeGlyphPixels pixels = xe_font_expand_mono(c.bits.data(), c.width, c.rows, c.pitch);
        EXPECT_EQ(pixels.mWidth, c.width);
        EXPECT_EQ(pixels.mRows, c.rows);
        EXPECT_EQ(pixels.mBytes, c.bytes);
    }
}

TEST(FontPixels, ScalingAveragesBlocksAndRepeatsWhenEnlarging)
{
    XeGlyphPixels in;
    in.mWidth = 4;
    in.mRows = 2;
    in.mBytes = {0, 255, 10, 20, 255, 255, 30, 40};
    const XeGlyphPixels half = xe_font_scale_pixels(in, 2, 1);
    EXPECT_EQ(half.mBytes, (std::vector<std::uint8_t>{191, 25}));
    const XeGlyphPixels twice = xe_font_scale_pixels(in, 8, 2);
    EXPECT_EQ(twice.mBytes[0], 0);
    EXPECT_EQ(twice.mBytes[1], 0);
    EXPECT_EQ(twice.mBytes[2], 255);
    EXPECT_TRUE(xe_font_scale_pixels(in, 0, 3).mBytes.empty());
}

// The same face opened straight through FreeType, to compare against.
class ReferenceFace
{
public:
    explicit ReferenceFace(const std::string& path, float point_size = POINT_SIZE, float dpi = DPI)
    {
        FT_Init_FreeType(&mLibrary);
        FT_New_Face(mLibrary, path.c_str(), 0, &mFace);
        if (mFace)
        {
            FT_Set_Char_Size(mFace, 0, static_cast<FT_F26Dot6>(point_size * 64), static_cast<FT_UInt>(dpi),
                             static_cast<FT_UInt>(dpi));
        }
    }
    ~ReferenceFace()
    {
        if (mFace)
        {
            FT_Done_Face(mFace);
        }
        FT_Done_FreeType(mLibrary);
    }
    ReferenceFace(const ReferenceFace&) = delete;
    ReferenceFace& operator=(const ReferenceFace&) = delete;

    std::uint32_t index(char32_t wch) const { return mFace ? FT_Get_Char_Index(mFace, wch) : 0; }
    const FT_Bitmap& render(char32_t wch) const
    {
        FT_Load_Glyph(mFace, index(wch), FT_LOAD_FORCE_AUTOHINT);
        FT_Render_Glyph(mFace->glyph, FT_RENDER_MODE_NORMAL);
        return mFace->glyph->bitmap;
    }

    FT_Library mLibrary = nullptr;
    FT_Face mFace = nullptr;
};

// The first character in [first, last] that a face set lacks or has.
char32_t find_char(char32_t first, char32_t last, const std::vector<const ReferenceFace*>& lacking,
                   const std::vector<const ReferenceFace*>& having)
{
    for (char32_t c = first; c <= last; ++c)
    {
        bool fits = true;
        for (const ReferenceFace* face : lacking)
        {
            fits = fits && face->index(c) == 0;
        }
        for (const ReferenceFace* face : having)
        {
            fits = fits && face->index(c) != 0;
        }
        if (fits)
        {
            return c;
        }
    }
    return 0;
}

// Faces with their pages on a current GL context and FreeType set up.
class FontFaceTest : public VertexBufferTest
{
protected:
    void SetUp() override
    {
        VertexBufferTest::SetUp();
        XeFontManager::initClass();
    }
    void TearDown() override
    {
        XeFontManager::cleanupClass();
        VertexBufferTest::TearDown();
    }

    static XePointer<XeFontFreetype> load(const std::string& file, bool fallback = false, std::int32_t index = 0,
                                          float dpi = DPI)
    {
        XePointer<XeFontFreetype> face = new XeFontFreetype;
        EXPECT_TRUE(face->loadFace(file, POINT_SIZE, dpi, dpi, fallback, index)) << file;
        return face;
    }
};

TEST_F(FontFaceTest, LoadingMeasuresTheFaceInPixelsOfItsSizeAndResolution)
{
    const ReferenceFace reference(dejavu_font("DejaVuSans.ttf"));
    ASSERT_NE(reference.mFace, nullptr);
    XePointer<XeFontFreetype> face = load(dejavu_font("DejaVuSans.ttf"));
    const float pixels_per_unit = POINT_SIZE / 72.f * DPI / reference.mFace->units_per_EM;
    EXPECT_FLOAT_EQ(face->getAscenderHeight(), reference.mFace->ascender * pixels_per_unit);
    EXPECT_FLOAT_EQ(face->getDescenderHeight(), -reference.mFace->descender * pixels_per_unit);
    EXPECT_FLOAT_EQ(face->getLineHeight(), reference.mFace->height * pixels_per_unit);
    EXPECT_GT(face->getDescenderHeight(), 0.f);
    EXPECT_EQ(face->getName(), dejavu_font("DejaVuSans.ttf"));
    EXPECT_FLOAT_EQ(face->getPointSize(), POINT_SIZE);
    EXPECT_EQ(face->getStyle(), 0);

    // Pages sized for the widest glyph; the missing-glyph shape stored under
    // code point 0.
    const XeFontBitmapCache* cache = face->getFontBitmapCache();
    const FT_BBox& box = reference.mFace->bbox;
    EXPECT_EQ(cache->getMaxCharWidth(),
              static_cast<std::int32_t>(std::floor(box.xMax * pixels_per_unit - box.xMin * pixels_per_unit + 1)));
    EXPECT_EQ(cache->getBitmapWidth(), XeFontBitmapCache::pageSizeFor(cache->getMaxCharWidth()));
    EXPECT_EQ(face->getGlyphInfoCount(), 1u);
    ASSERT_NE(face->getGlyphInfo(0, FontGlyphType::Grayscale), nullptr);
    EXPECT_EQ(face->getGlyphInfo(0, FontGlyphType::Grayscale)->mGlyphIndex, 0u);

    // Style bits from the face; fallbacks hold no missing-glyph entry.
    XePointer<XeFontFreetype> bold_italic = load(dejavu_font("DejaVuSans-BoldOblique.ttf"), true);
    EXPECT_EQ(bold_italic->getStyle(), XeFontFreetype::STYLE_BOLD | XeFontFreetype::STYLE_ITALIC);
    EXPECT_EQ(bold_italic->getGlyphInfoCount(), 0u);
}

TEST_F(FontFaceTest, FilesThatCannotBeOpenedOrParsedLoadNothing)
{
    TempTestDir dir;
    ASSERT_TRUE(dir.create("fontface"));
    writeTestFile(dir.path("junk.ttf"), "this is no font at all, only text");
    XePointer<XeFontFreetype> face = new XeFontFreetype;
    for (const std::string& path : {dir.path("missing.ttf"), dir.path("junk.ttf"), dir.dir()})
    {
        EXPECT_FALSE(face->loadFace(path, POINT_SIZE, DPI, DPI, false, 0)) << path;
        EXPECT_FALSE(face->hasFace());
        EXPECT_EQ(face->getNumFaces(path), 0) << path;
        EXPECT_EQ(face->getGlyphInfo('a', FontGlyphType::Grayscale), nullptr);
    }
    EXPECT_EQ(face->getNumFaces(dejavu_font("DejaVuSans.ttf")), 1);
    // Face 1 of a single-face file does not exist.
    EXPECT_FALSE(face->loadFace(dejavu_font("DejaVuSans.ttf"), POINT_SIZE, DPI, DPI, false, 1));
}

TEST_F(FontFaceTest, GreyGlyphsLandFlippedInTheirCellAndReachTheTexture)
{
    const ReferenceFace reference(dejavu_font("DejaVuSans.ttf"));
    XePointer<XeFontFreetype> face = load(dejavu_font("DejaVuSans.ttf"));
    for (char32_t wch : {U'T', U'g', U'@'})
    {
        const XeFontGlyphInfo* info = face->getGlyphInfo(wch, FontGlyphType::Grayscale);
        ASSERT_NE(info, nullptr);
        const FT_Bitmap& bitmap = reference.render(wch);
        ASSERT_EQ(info->mWidth, static_cast<std::int32_t>(bitmap.width));
        ASSERT_EQ(info->mHeight, static_cast<std::int32_t>(bitmap.rows));
        EXPECT_EQ(info->mGlyphIndex, reference.index(wch));
        EXPECT_EQ(info->mBitmapType, FontGlyphType::Grayscale);
        EXPECT_EQ(info->mBitmapNum, 0);
        EXPECT_EQ(info->mXBearing, reference.mFace->glyph->bitmap_left);
        EXPECT_EQ(info->mYBearing, reference.mFace->glyph->bitmap_top);
        EXPECT_FLOAT_EQ(info->mXAdvance, reference.mFace->glyph->advance.x / 64.f);

        const XeImageRaw* page = face->getFontBitmapCache()->getImageRaw(FontGlyphType::Grayscale, 0);
        const std::uint8_t* data = page->getData();
        const std::int32_t page_width = page->getWidth();
        for (std::int32_t i = 0; i < info->mHeight; ++i)
        {
            for (std::int32_t k = 0; k < info->mWidth; ++k)
            {
                const std::size_t at =
                    (static_cast<std::size_t>(info->mYBitmapOffset + i) * page_width + info->mXBitmapOffset + k) * 2;
                // Row 0 of the page is the bottom: the glyph's top row is the
                // highest page row of its cell.
                ASSERT_EQ(data[at + 1], bitmap.buffer[(bitmap.rows - 1 - i) * bitmap.pitch + k])
                    << "char " << static_cast<std::uint32_t>(wch) << " row " << i << " column " << k;
                ASSERT_EQ(data[at], 255);
            }
        }
    }

    // The texture holds what the raw page holds.
    const XeImageRaw* page = face->getFontBitmapCache()->getImageRaw(FontGlyphType::Grayscale, 0);
    const GLuint name = xe_font_page_gl_name(face->getFontBitmapCache()->getImageGL(FontGlyphType::Grayscale, 0));
    std::vector<std::uint8_t> texels(static_cast<std::size_t>(page->getWidth()) * page->getHeight() * 2);
    glBindTexture(GL_TEXTURE_2D, name);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RG, GL_UNSIGNED_BYTE, texels.data());
    glBindTexture(GL_TEXTURE_2D, 0);
    EXPECT_TRUE(std::equal(texels.begin(), texels.end(), page->getData()));
}

TEST_F(FontFaceTest, TheTableHoldsOneEntryPerCharacterAndType)
{
    XePointer<XeFontFreetype> face = load(dejavu_font("DejaVuSans.ttf"));
    // Unspecified with nothing stored adds a grey glyph.
    const XeFontGlyphInfo* a = face->getGlyphInfo('a', FontGlyphType::Unspecified);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->mGlyphType, FontGlyphType::Grayscale);
    const std::uint32_t renders = face->getRenderGlyphCount();
    EXPECT_EQ(face->getGlyphInfo('a', FontGlyphType::Grayscale), a);
    EXPECT_EQ(face->getRenderGlyphCount(), renders);

    // A colour request of a face without colour glyphs is filed under both
    // types; Unspecified then answers with a stored entry.
    const XeFontGlyphInfo* b = face->getGlyphInfo('b', FontGlyphType::Color);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->mGlyphType, FontGlyphType::Color);
    EXPECT_EQ(b->mBitmapType, FontGlyphType::Grayscale);
    const std::size_t entries = face->getGlyphInfoCount();
    const XeFontGlyphInfo* b_grey = face->getGlyphInfo('b', FontGlyphType::Grayscale);
    ASSERT_NE(b_grey, nullptr);
    EXPECT_EQ(b_grey->mGlyphType, FontGlyphType::Grayscale);
    EXPECT_EQ(b_grey->mXBitmapOffset, b->mXBitmapOffset);
    const XeFontGlyphInfo* b_any = face->getGlyphInfo('b', FontGlyphType::Unspecified);
    EXPECT_TRUE(b_any == b || b_any == b_grey);
    EXPECT_EQ(face->getGlyphInfoCount(), entries);
    // addGlyph does not add what the table has.
    EXPECT_EQ(face->addGlyph('a', FontGlyphType::Grayscale), nullptr);

    // A character no face has: the missing-glyph shape, under that character.
    const XeFontGlyphInfo* missing = face->getGlyphInfo(0x10FFFD, FontGlyphType::Grayscale);
    ASSERT_NE(missing, nullptr);
    EXPECT_EQ(missing->mGlyphIndex, 0u);
}

TEST_F(FontFaceTest, FallbacksRenderWhatTheMainFaceLacksIntoTheMainFacesPages)
{
    const ReferenceFace mono(dejavu_font("DejaVuSansMono.ttf"));
    const ReferenceFace sans(dejavu_font("DejaVuSans.ttf"));
    const ReferenceFace bold(dejavu_font("DejaVuSans-Bold.ttf"));
    const char32_t plain = find_char(0x100, 0xFFFF, {&mono}, {&sans, &bold});
    const char32_t emoji = find_char(0x1F000, 0x1FFFF, {&mono}, {&sans, &bold});
    ASSERT_NE(plain, 0u);
    ASSERT_NE(emoji, 0u);
    ASSERT_TRUE(is_emoji(emoji));

    XePointer<XeFontFreetype> main = load(dejavu_font("DejaVuSansMono.ttf"));
    XePointer<XeFontFreetype> no_functor = load(dejavu_font("DejaVuSans.ttf"), true);
    XePointer<XeFontFreetype> emoji_functor = load(dejavu_font("DejaVuSans-Bold.ttf"), true);
    main->addFallbackFont(no_functor, char_functor_t());
    main->addFallbackFont(emoji_functor, [](char32_t c) { return is_emoji(c); });

    // An emoji both fallbacks have comes from the one whose functor claims it.
    std::uint32_t no_functor_renders = no_functor->getRenderGlyphCount();
    std::uint32_t functor_renders = emoji_functor->getRenderGlyphCount();
    const XeFontGlyphInfo* e = main->getGlyphInfo(emoji, FontGlyphType::Grayscale);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->mGlyphIndex, bold.index(emoji));
    EXPECT_EQ(emoji_functor->getRenderGlyphCount(), functor_renders + 1);
    EXPECT_EQ(no_functor->getRenderGlyphCount(), no_functor_renders);

    // Anything else comes from the one without a functor.
    const XeFontGlyphInfo* p = main->getGlyphInfo(plain, FontGlyphType::Grayscale);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->mGlyphIndex, sans.index(plain));
    EXPECT_EQ(no_functor->getRenderGlyphCount(), no_functor_renders + 1);

    // Stored in the main face's table and pages, never in the fallbacks'.
    EXPECT_EQ(no_functor->getGlyphInfoCount(), 0u);
    EXPECT_EQ(emoji_functor->getGlyphInfoCount(), 0u);
    EXPECT_EQ(no_functor->getFontBitmapCache()->getNumBitmaps(FontGlyphType::Grayscale), 0u);
    EXPECT_EQ(p->mBitmapNum, 0);
    EXPECT_NE(main->getFontBitmapCache()->getImageRaw(FontGlyphType::Grayscale, 0), nullptr);

    // A functor that declines still serves, after every functor-less face.
    XePointer<XeFontFreetype> only_functor = load(dejavu_font("DejaVuSansMono.ttf"));
    only_functor->addFallbackFont(emoji_functor, [](char32_t c) { return is_emoji(c); });
    functor_renders = emoji_functor->getRenderGlyphCount();
    const XeFontGlyphInfo* declined = only_functor->getGlyphInfo(plain, FontGlyphType::Grayscale);
    ASSERT_NE(declined, nullptr);
    EXPECT_EQ(declined->mGlyphIndex, bold.index(plain));
    EXPECT_EQ(emoji_functor->getRenderGlyphCount(), functor_renders + 1);
}

TEST_F(FontFaceTest, AGlyphLargerThanThePageIsClippedToIt)
{
    const ReferenceFace mono(dejavu_font("DejaVuSansMono.ttf"));
    const ReferenceFace sans(dejavu_font("DejaVuSans.ttf"));
    const char32_t plain = find_char(0x100, 0xFFFF, {&mono}, {&sans});
    ASSERT_NE(plain, 0u);
    // Pages sized for 12-point glyphs; the fallback draws at 900 points.
    XePointer<XeFontFreetype> main = load(dejavu_font("DejaVuSansMono.ttf"));
    XePointer<XeFontFreetype> huge = new XeFontFreetype;
    ASSERT_TRUE(huge->loadFace(dejavu_font("DejaVuSans.ttf"), 900.f, DPI, DPI, true, 0));
    main->addFallbackFont(huge, char_functor_t());
    const XeFontGlyphInfo* info = main->getGlyphInfo(plain, FontGlyphType::Grayscale);
    ASSERT_NE(info, nullptr);
    const XeImageRaw* page = main->getFontBitmapCache()->getImageRaw(FontGlyphType::Grayscale, 0);
    ASSERT_NE(page, nullptr);
    EXPECT_GT(info->mWidth + info->mXBitmapOffset, page->getWidth());
    // Somewhere on the page the glyph left coverage.
    bool covered = false;
    for (std::int32_t i = 0; i < page->getWidth() * page->getHeight() && !covered; ++i)
    {
        covered = page->getData()[2 * i + 1] != 0;
    }
    EXPECT_TRUE(covered);
}

TEST_F(FontFaceTest, BitmapColourFontsScaleTheirNearestSizeIntoColourPages)
{
    const std::string emoji_font = "/usr/share/fonts/truetype/noto/NotoColorEmoji.ttf";
    XePointer<XeFontFreetype> face = load(emoji_font);
    ASSERT_TRUE(face->hasFace());
    // 12 points at 96 DPI are 16 pixels; the font's only size is larger.
    EXPECT_LT(face->getBitmapScale(), 1.f);
    const XeFontGlyphInfo* smile = face->getGlyphInfo(0x1F600, FontGlyphType::Color);
    ASSERT_NE(smile, nullptr);
    EXPECT_EQ(smile->mBitmapType, FontGlyphType::Color);
    EXPECT_EQ(smile->mBitmapNum, 0);
    EXPECT_GE(smile->mWidth, 14);
    EXPECT_LE(smile->mWidth, 24);
    EXPECT_NEAR(smile->mXAdvance, 16.f, 6.f);
    const XeImageRaw* page = face->getFontBitmapCache()->getImageRaw(FontGlyphType::Color, 0);
    ASSERT_NE(page, nullptr);
    ASSERT_EQ(page->getComponents(), 4);
    // The face of the smiley is yellow: red and green high, blue low.
    const std::size_t centre = (static_cast<std::size_t>(smile->mYBitmapOffset + smile->mHeight / 2) *
                                    page->getWidth() +
                                smile->mXBitmapOffset + smile->mWidth / 2) *
                               4;
    const std::uint8_t* pixel = page->getData() + centre;
    EXPECT_GT(pixel[3], 200);
    EXPECT_GT(pixel[0], 150);
    EXPECT_LT(pixel[2], 120);

    // Asked for as grey, FreeType gives grey coverage, kept apart from the
    // colour entry of the same character.
    const XeFontGlyphInfo* grey = face->getGlyphInfo(0x1F600, FontGlyphType::Grayscale);
    ASSERT_NE(grey, nullptr);
    EXPECT_NE(grey, smile);
    EXPECT_EQ(grey->mBitmapType, FontGlyphType::Grayscale);
    EXPECT_EQ(face->getGlyphInfo(0x1F600, FontGlyphType::Color), smile);
}

TEST_F(FontFaceTest, KerningComesFromTheFaceInPixels)
{
    XePointer<XeFontFreetype> face = load(dejavu_font("DejaVuSans.ttf"));
    EXPECT_LT(face->getXKerning('A', 'V'), 0.f);
    const XeFontGlyphInfo* a = face->getGlyphInfo('A', FontGlyphType::Grayscale);
    const XeFontGlyphInfo* v = face->getGlyphInfo('V', FontGlyphType::Grayscale);
    EXPECT_FLOAT_EQ(face->getXKerning(a, v), face->getXKerning('A', 'V'));
    EXPECT_FLOAT_EQ(face->getXKerning(a, nullptr), 0.f);
    EXPECT_GT(face->getXAdvance(a), 0.f);

    XePointer<XeFontFreetype> empty = new XeFontFreetype;
    EXPECT_FLOAT_EQ(empty->getXKerning('A', 'V'), 0.f);
    EXPECT_FLOAT_EQ(empty->getXKerning(a, v), 0.f);
    EXPECT_FLOAT_EQ(empty->getXAdvance(a), 0.f);
    EXPECT_EQ(empty->getGlyphInfoCount(), 0u);
}

TEST_F(FontFaceTest, AGlyphThatCannotBeLoadedShowsTheMissingGlyphShape)
{
    XePointer<XeFontFreetype> face = load(dejavu_font("DejaVuSans.ttf"));
    const XeFontGlyphInfo* shape = face->getGlyphInfo(0, FontGlyphType::Grayscale);
    ASSERT_NE(shape, nullptr);
    const std::int32_t shape_width = shape->mWidth;
    const XeFontGlyphInfo* info = face->addGlyphFromFont(face.get(), 'x', 999999, FontGlyphType::Grayscale);
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->mWidth, shape_width);
    EXPECT_EQ(count(XeError::LEVEL_WARN, "loading wchar 120 glyph 999999/"), 1u);
}

TEST_F(FontFaceTest, ResetRebuildsAtTheNewResolutionFromTheSameCollectionFace)
{
    TempTestDir dir;
    ASSERT_TRUE(dir.create("fontface"));
    const std::string collection = dir.path("three.ttc");
    ASSERT_TRUE(write_font_collection(collection, {dejavu_font("DejaVuSans.ttf"), dejavu_font("DejaVuSans-Bold.ttf"),
                                                   dejavu_font("DejaVuSansMono.ttf")}));
    XePointer<XeFontFreetype> counter = new XeFontFreetype;
    EXPECT_EQ(counter->getNumFaces(collection), 3);

    XePointer<XeFontFreetype> face = load(collection, false, 2);
    XePointer<XeFontFreetype> fallback = load(collection, true, 1);
    face->addFallbackFont(fallback, char_functor_t());
    ASSERT_EQ(face->getFaceIndex(), 2);
    const float line_height = face->getLineHeight();
    const float mono_advance = face->getGlyphInfo('i', FontGlyphType::Grayscale)->mXAdvance;
    EXPECT_FLOAT_EQ(face->getGlyphInfo('m', FontGlyphType::Grayscale)->mXAdvance, mono_advance);
    const std::uint32_t generation = face->getFontBitmapCache()->getCacheGeneration();

    face->reset(2 * DPI, 2 * DPI);
    EXPECT_EQ(face->getFaceIndex(), 2);
    EXPECT_EQ(fallback->getFaceIndex(), 1);
    EXPECT_EQ(fallback->getStyle(), XeFontFreetype::STYLE_BOLD);
    EXPECT_FLOAT_EQ(face->getLineHeight(), 2 * line_height);
    EXPECT_NE(face->getFontBitmapCache()->getCacheGeneration(), generation);
    // Only the missing-glyph shape survives; glyphs come back at the new size
    // from the same (monospaced) face.
    EXPECT_EQ(face->getGlyphInfoCount(), 1u);
    // (Hinted advances round to whole pixels at each size.)
    const float new_advance = face->getGlyphInfo('i', FontGlyphType::Grayscale)->mXAdvance;
    EXPECT_NEAR(new_advance, 2 * mono_advance, 1.5f);
    EXPECT_FLOAT_EQ(face->getGlyphInfo('m', FontGlyphType::Grayscale)->mXAdvance, new_advance);
    EXPECT_EQ(count(XeError::LEVEL_WARN, "no fallback fonts present"), 0u);

    XePointer<XeFontFreetype> alone = load(dejavu_font("DejaVuSans.ttf"));
    alone->reset(DPI, DPI);
    EXPECT_EQ(count(XeError::LEVEL_WARN, "XeFontGL::reset(), no fallback fonts present"), 1u);
}

// A directory object whose user folder is a temporary directory, so the
// logs folder is <temp>/logs.
class LogsDir : public XeDir_Linux
{
public:
    explicit LogsDir(const std::string& user_app_dir) { mOSUserAppDir = user_app_dir; }
};

TEST_F(FontFaceTest, PagesDumpAsPngFilesNamedAfterTheFace)
{
    TempTestDir dir;
    ASSERT_TRUE(dir.create("fontdump"));
    std::filesystem::create_directories(dir.path("logs"));
    LogsDir logs(dir.dir());
    XeDir* previous = gDirectoryp;
    gDirectoryp = &logs;
    // Image files are written through the process's file pool.
    xe_init_apr();

    XePointer<XeFontFreetype> face = load(dejavu_font("DejaVuSans-Bold.ttf"));
    face->getGlyphInfo('a', FontGlyphType::Grayscale);
    face->dumpFontBitmaps();
    const std::string name = "DejaVu Sans_120_1_0.png";
    EXPECT_TRUE(std::filesystem::exists(dir.path("logs/" + name)));
    EXPECT_EQ(count(XeError::LEVEL_INFO, "Successfully saved " + name), 1u);
    std::size_t files = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(dir.path("logs")))
    {
        ++files;
    }
    EXPECT_EQ(files, 1u);

    // A folder that cannot be written: warned, nothing fatal.
    std::filesystem::remove_all(dir.path("logs"));
    face->dumpFontBitmaps();
    EXPECT_EQ(count(XeError::LEVEL_WARN, "Failed to save " + name), 1u);
    gDirectoryp = previous;
}
} // namespace
