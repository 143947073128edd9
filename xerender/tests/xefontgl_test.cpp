#include "xefontgl.h"

#include "xefontregistry.h"
#include "xetestfontdraw.h"

#include "../../xefilesystem/tests/testdir.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <functional>
#include <string>

namespace
{
// ---------------------------------------------------------------------------
// Names of styles and alignments, font folders

TEST(FontGLNames, StylesAndAlignmentsByName)
{
    const struct
    {
        std::uint8_t style;
        const char* name;
    } styles[] = {
        {XeFontGL::NORMAL, "|NORMAL"},
        {XeFontGL::BOLD | XeFontGL::UNDERLINE, "|BOLD|UNDERLINE"},
        {XeFontGL::BOLD | XeFontGL::ITALIC | XeFontGL::UNDERLINE, "|BOLD|ITALIC|UNDERLINE"},
        {XeFontGL::ITALIC, "|ITALIC"},
        {8, ""},
    };
    for (const auto& c : styles)
    {
        EXPECT_EQ(XeFontGL::nameFromStyle(c.style), c.name) << static_cast<int>(c.style);
    }
    const struct
    {
        const char* text;
        std::uint8_t style;
    } words[] = {
        {"BOLD|ITALIC", XeFontGL::BOLD | XeFontGL::ITALIC},
        {"UNDERLINEBOLD", XeFontGL::BOLD | XeFontGL::UNDERLINE},
        {"bold", XeFontGL::NORMAL},
        {"", XeFontGL::NORMAL},
    };
    for (const auto& c : words)
    {
        EXPECT_EQ(XeFontGL::getStyleFromString(c.text), c.style) << c.text;
    }
    const struct
    {
        const char* name;
        XeFontGL::HAlign align;
    } aligns[] = {{"left", XeFontGL::ALIGN_LEFT},
                  {"right", XeFontGL::ALIGN_RIGHT},
                  {"center", XeFontGL::ALIGN_CENTER},
                  {"middle", XeFontGL::ALIGN_LEFT},
                  {"Right", XeFontGL::ALIGN_LEFT}};
    for (const auto& c : aligns)
    {
        EXPECT_EQ(XeFontGL::hAlignFromName(c.name), c.align) << c.name;
    }
}

TEST(FontGLNames, FontFoldersEndInTheDelimiter)
{
    const std::string saved_app = XeFontGL::sAppDir;
    XeFontGL::sAppDir.clear();
    EXPECT_EQ(XeFontGL::getFontPathLocal(), "");
    XeFontGL::sAppDir = "/opt/app";
    EXPECT_EQ(XeFontGL::getFontPathLocal(), "/opt/app/fonts/");
    XeFontGL::sAppDir = saved_app;

    ASSERT_EQ(std::getenv("SystemRoot"), nullptr);
    EXPECT_EQ(XeFontGL::getFontPathSystem(), "/usr/share/fonts/truetype/");
    setenv("SystemRoot", "/win", 1);
    EXPECT_EQ(XeFontGL::getFontPathSystem(), "/win/fonts/");
    unsetenv("SystemRoot");

    const std::string saved_system = XeFontGL::sSystemFontsDir;
    XeFontGL::sSystemFontsDir = "/srv/fonts";
    EXPECT_EQ(XeFontGL::getFontPathSystem(), "/srv/fonts/");
    XeFontGL::sSystemFontsDir.clear();
    {
        ScopedLogCapture log;
        EXPECT_EQ(XeFontGL::getFontPathSystem(), "");
        EXPECT_EQ(log.count(XeError::LEVEL_WARN, "Could not determine system fonts path"), 1u);
    }
    XeFontGL::sSystemFontsDir = saved_system;
}

TEST(FontGLNames, NoRegistryNoFonts)
{
    XeFontGL::cleanupClass();
    EXPECT_EQ(XeFontGL::getFontSansSerif(), nullptr);
    EXPECT_EQ(XeFontGL::getFontByName("OCRA"), nullptr);
    EXPECT_FALSE(XeFontGL::loadDefaultFonts());
}

// ---------------------------------------------------------------------------
// Measuring

class FontGLTest : public FontDrawTest
{
protected:
    void TearDown() override
    {
        mMono.setFontFreetype(nullptr);
        FontDrawTest::TearDown();
    }
    const XeFontGlyphInfo* glyph(const XeFontGL& font, char32_t wch) const
    {
        return font.getFontFreetype()->getGlyphInfo(wch, FontGlyphType::Unspecified);
    }
    XeFontGL& mono()
    {
        if (!mMono.getFontFreetype())
        {
            EXPECT_TRUE(mMono.loadFace(dejavu_font("DejaVuSansMono.ttf"), 12.f, 96.f, 96.f, false, 0));
        }
        return mMono;
    }
    // The vertices render sends, by primitive.
    struct Drawn
    {
        std::uint32_t triangles = 0;
        std::uint32_t lines = 0;
        std::int32_t chars = 0;
    };
    Drawn record(const std::function<std::int32_t()>& draw)
    {
        XeDrawList list;
        gGL.beginList(&list);
        Drawn drawn;
        drawn.chars = draw();
        gGL.endList();
        for (const XeRecordedDraw& d : list)
        {
            if (d.mMode == static_cast<std::uint8_t>(XeRender::LINES))
            {
                drawn.lines += d.mCount;
            }
            else
            {
                drawn.triangles += d.mCount;
            }
        }
        return drawn;
    }

    XeFontGL mMono;
};

TEST_F(FontGLTest, WidthsSnapThePenAndCoverTheLastGlyphsInk)
{
    // The pen is rounded after each glyph and kerning pair: "AVAV" measures
    // the rounded steps, not one rounded sum.
    float pen = 0.f;
    const XeWString av = U"AVAV";
    for (std::size_t i = 0; i < av.size(); ++i)
    {
        const XeFontGlyphInfo* g = glyph(mFont, av[i]);
        pen += g->mXAdvance;
        if (i + 1 < av.size())
        {
            pen += mFont.getFontFreetype()->getXKerning(g, glyph(mFont, av[i + 1]));
        }
        pen = std::floor(pen + 0.5f);
    }
    EXPECT_FLOAT_EQ(mFont.getWidthF32(av.c_str(), 0, 4, true), pen);
    EXPECT_LT(pen, 4.f * glyph(mFont, 'A')->mXAdvance) << "the pair is kerned";
    EXPECT_EQ(mFont.getWidth(std::string("iiii")), static_cast<std::int32_t>(std::floor(mFont.getWidthF32(U"iiii") + 0.5f)));
    // The UTF-8 forms measure what the wide forms do; limits count.
    EXPECT_FLOAT_EQ(mFont.getWidthF32(std::string("h\xC3\xA9llo")), mFont.getWidthF32(U"h\u00E9llo"));
    EXPECT_FLOAT_EQ(mFont.getWidthF32(std::string("hello"), 1, 2), mFont.getWidthF32(U"el"));
    EXPECT_EQ(mFont.getWidthF32(std::string("hi"), 9, 2), 0.f);
    // An italic 'f' reaches past its advance: the overhang covers it.
    XeFontGL italic;
    ASSERT_TRUE(italic.loadFace(dejavu_font("DejaVuSans-Oblique.ttf"), 12.f, 96.f, 96.f, false, 0));
    const XeFontGlyphInfo* f = italic.getFontFreetype()->getGlyphInfo('f', FontGlyphType::Unspecified);
    const float ink = static_cast<float>(f->mXBearing + f->mWidth);
    ASSERT_GT(ink, std::floor(f->mXAdvance + 0.5f));
    EXPECT_FLOAT_EQ(italic.getWidthF32(U"f"), ink);
    EXPECT_FLOAT_EQ(italic.getWidthF32(U"f", 0, 1, true), std::floor(f->mXAdvance + 0.5f));
    // At UI scale 2 the same glyphs measure half as many UI pixels.
    const float unscaled = mFont.getWidthF32(U"hello");
    XeFontGL::sScaleX = 2.f;
    EXPECT_FLOAT_EQ(mFont.getWidthF32(U"hello"), unscaled / 2.f);
}

TEST_F(FontGLTest, CharFromPixelOffsetCountsMiddlesOrRightEdges)
{
    XeFontGL& font = mono();
    const float w = std::floor(glyph(font, 'a')->mXAdvance + 0.5f);
    const struct
    {
        float target;
        bool round;
        std::int32_t expected;
    } cases[] = {
        {0.f, true, 0},           {w / 2.f, true, 1},         {w / 2.f - 0.1f, true, 0},
        {w * 1.5f, true, 2},      {w / 2.f, false, 0},        {w, false, 1},
        {w * 2.f - 0.1f, false, 1}, {w * 100.f, true, 8},
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ(font.charFromPixelOffset(U"abcdefgh", 0, c.target, 1000.f, 100, c.round), c.expected)
            << c.target << " " << c.round;
    }
    // The pixel limit and the character limit (one less is walked) cut it.
    EXPECT_EQ(font.charFromPixelOffset(U"abcdefgh", 0, 1000.f, w * 3.f, 100, true), 3);
    EXPECT_EQ(font.charFromPixelOffset(U"abcdefgh", 0, 1000.f, 1000.f, 4, true), 3);
    EXPECT_EQ(font.charFromPixelOffset(U"abcdefgh", 2, w * 1.5f, 1000.f, 100, true), 2);
    EXPECT_EQ(font.charFromPixelOffset(U"", 0, 1000.f, 1000.f, 100, true), 0);
    EXPECT_EQ(font.charFromPixelOffset(nullptr, 0, 1000.f), 0);
}

TEST_F(FontGLTest, MaxDrawableCharsFollowsTheWrapStyle)
{
    XeFontGL& font = mono();
    const float eight = font.getWidthF32(U"hello wo");
    const struct
    {
        const char32_t* text;
        float pixels;
        XeFontGL::EWordWrapStyle wrap;
        std::int32_t expected;
    } cases[] = {
        {U"hello world", eight, XeFontGL::WRAP_WORD_ONLY, 6},
        {U"hello world", eight, XeFontGL::WRAP_ANYWHERE, 8},
        {U"hello world", eight, XeFontGL::WRAP_WORD_IF_POSSIBLE, 6},
        {U"helloworld", eight, XeFontGL::WRAP_WORD_ONLY, 0},
        {U"helloworld", eight, XeFontGL::WRAP_WORD_IF_POSSIBLE, 8},
        // A no-break space does not end the word.
        {U"hello\u00A0world", eight, XeFontGL::WRAP_WORD_ONLY, 0},
        {U"hello world", 1000.f, XeFontGL::WRAP_WORD_ONLY, 11},
        // Each CJK character is a word of its own.
        {U"\u4E00\u4E01\u4E02\u4E03\u4E04\u4E05\u4E06\u4E07\u4E08\u4E09\u4E0A\u4E0B", eight,
         XeFontGL::WRAP_WORD_ONLY, -1},
    };
    for (const auto& c : cases)
    {
        const std::int32_t got = font.maxDrawableChars(c.text, c.pixels, 100, c.wrap);
        if (c.expected >= 0)
        {
            EXPECT_EQ(got, c.expected) << static_cast<int>(c.wrap);
        }
        else
        {
            // The cut falls on the character that no longer fits.
            EXPECT_EQ(got, font.maxDrawableChars(c.text, c.pixels, 100, XeFontGL::WRAP_ANYWHERE));
            EXPECT_GT(got, 0);
        }
    }
    EXPECT_EQ(font.maxDrawableChars(U"hello world", 1000.f, 3), 3);
    EXPECT_EQ(font.maxDrawableChars(U"hello", 1000.f, 0), 0);
    EXPECT_EQ(font.maxDrawableChars(U"", 1000.f), 0);
}

TEST_F(FontGLTest, FirstDrawableCharFindsWhereTheTailFits)
{
    XeFontGL& font = mono();
    const float w = std::floor(glyph(font, 'a')->mXAdvance + 0.5f);
    const XeWString text = U"abcdefgh";
    const auto len = static_cast<std::int32_t>(text.size());
    // Room for three whole advances and the last glyph's ink.
    EXPECT_EQ(font.firstDrawableChar(text.c_str(), w * 3.f + w, len, len - 1), 4);
    EXPECT_EQ(font.firstDrawableChar(text.c_str(), 1000.f, len, len - 1), 0);
    EXPECT_EQ(font.firstDrawableChar(text.c_str(), 1000.f, len, len - 1, 2), 6);
    EXPECT_EQ(font.firstDrawableChar(text.c_str(), 1000.f, len, 100), 0);
    EXPECT_EQ(font.firstDrawableChar(text.c_str(), 0.f, len, 5), 5);
    EXPECT_EQ(font.firstDrawableChar(U"", 100.f, 0, 0), 0);
}

// ---------------------------------------------------------------------------
// Drawing

TEST_F(FontGLTest, RenderPlacesTextByAlignmentAndLimits)
{
    EXPECT_EQ(mFont.render(U"", 0, 0.f, 0.f, mWhite), 0);
    const XeWString text = U"iiii";
    const float width = static_cast<float>(mFont.getWidth(text.c_str()));
    float right = 0.f;
    EXPECT_EQ(mFont.render(text, 0, 10.f, 20.f, mWhite, XeFontGL::ALIGN_LEFT, XeFontGL::VALIGN_BASELINE, 0,
                           XeFontGL::SHADOW_NONE, -1, XeFontGL::NO_PIXEL_LIMIT, &right),
              4);
    EXPECT_FLOAT_EQ(right, 10.f + width);
    EXPECT_EQ(mFont.render(text, 0, 100.f, 0.f, mWhite, XeFontGL::ALIGN_RIGHT, XeFontGL::VALIGN_BASELINE, 0,
                           XeFontGL::SHADOW_NONE, -1, XeFontGL::NO_PIXEL_LIMIT, &right),
              4);
    EXPECT_FLOAT_EQ(right, 100.f);
    EXPECT_EQ(mFont.render(text, 0, 100.f, 0.f, mWhite, XeFontGL::ALIGN_CENTER, XeFontGL::VALIGN_TOP, 0,
                           XeFontGL::SHADOW_NONE, -1, XeFontGL::NO_PIXEL_LIMIT, &right),
              4);
    EXPECT_FLOAT_EQ(right, 100.f - std::floor(width / 2.f) + width);
    // The text origin moves the pen; right x stays relative to it.
    XeFontGL::sTextOrigin = {30, 0};
    mFont.render(text, 0, 10.f, 0.f, mWhite, XeFontGL::ALIGN_LEFT, XeFontGL::VALIGN_BASELINE, 0,
                 XeFontGL::SHADOW_NONE, -1, XeFontGL::NO_PIXEL_LIMIT, &right);
    EXPECT_FLOAT_EQ(right, 10.f + width);
    XeFontGL::sTextOrigin = {0, 0};
    // Limits: characters, the first character, offsets past the end.
    EXPECT_EQ(mFont.render(text, 0, 0.f, 0.f, mWhite, XeFontGL::ALIGN_LEFT, XeFontGL::VALIGN_BASELINE, 0,
                           XeFontGL::SHADOW_NONE, 2),
              2);
    EXPECT_EQ(mFont.render(text, 3, 0.f, 0.f, mWhite), 1);
    EXPECT_EQ(mFont.render(text, 4, 0.f, 0.f, mWhite), 0);
    EXPECT_EQ(mFont.render(text, 40, 0.f, 0.f, mWhite), 0);
    EXPECT_EQ(mFont.renderUTF8("h\xC3\xA9llo", 0, 0.f, 0.f, mWhite), 5);
    EXPECT_EQ(mFont.renderUTF8Unbounded("hello", 1, 0, 0, mWhite), 4);
    // The rectangle forms take the width as the pixel limit.
    const auto two = static_cast<std::int32_t>(mFont.getWidthF32(U"ii", 0, 2, true)) + 1;
    EXPECT_EQ(mFont.render(text, 0, XeRect(0, 20, two, 0), mWhite), 2);
    EXPECT_EQ(mFont.render(text, 0, XeRectf(0.f, 20.f, static_cast<float>(two), 0.f), mWhite), 2);
    // Huge limits saturate rather than overflow when scaled.
    XeFontGL::sScaleX = 2.f;
    EXPECT_EQ(mFont.render(text, 0, 0.f, 0.f, mWhite, XeFontGL::ALIGN_LEFT, XeFontGL::VALIGN_BASELINE, 0,
                           XeFontGL::SHADOW_NONE, -1, 2000000000),
              4);
    EXPECT_EQ(mFont.render(text, 0, XeRect(INT32_MIN + 1, INT32_MAX, INT32_MAX, 1), mWhite, XeFontGL::ALIGN_LEFT,
                           XeFontGL::VALIGN_CENTER),
              4);
    EXPECT_EQ(mFont.render(text, 0, XeRectf(0.f, 20.f, 3e38f, 0.f), mWhite), 4);
    XeFontGL::sScaleX = 1.f;
    // With the display switch off nothing is drawn and the length returned.
    XeFontGL::sDisplayFont = false;
    EXPECT_EQ(mFont.render(U"hello", 0, 0.f, 0.f, mWhite), 5);
}

TEST_F(FontGLTest, ALongLineIsCutWithOrWithoutEllipses)
{
    const XeWString text = U"abcdefghijklmnopqrstuvwxyz";
    const std::int32_t limit = mFont.getWidth(U"abcdefghij");
    // Without ellipses the last glyph drawn is the last whose ink fits.
    std::int32_t whole = 0;
    while (whole < static_cast<std::int32_t>(text.size()))
    {
        const XeFontGlyphInfo* next = glyph(mFont, text[whole]);
        if (mFont.getWidthF32(text.c_str(), 0, whole, true) + static_cast<float>(next->mXBearing + next->mWidth) >
            static_cast<float>(limit))
        {
            break;
        }
        ++whole;
    }
    const Drawn plain = record([&] {
        return mFont.render(text, 0, 0.f, 0.f, mWhite, XeFontGL::ALIGN_LEFT, XeFontGL::VALIGN_BASELINE, 0,
                            XeFontGL::SHADOW_NONE, -1, limit);
    });
    EXPECT_EQ(plain.chars, whole);
    EXPECT_EQ(plain.triangles, static_cast<std::uint32_t>(whole) * 6);

    // With ellipses room for "...." is kept and "..." follows.
    const std::int32_t dots = mFont.getWidth(U"....");
    float right = 0.f;
    const Drawn cut = record([&] {
        return mFont.render(text, 0, 0.f, 0.f, mWhite, XeFontGL::ALIGN_LEFT, XeFontGL::VALIGN_BASELINE, 0,
                            XeFontGL::SHADOW_NONE, -1, limit, &right, true);
    });
    EXPECT_LT(cut.chars, whole);
    EXPECT_LE(mFont.getWidthF32(text.c_str(), 0, cut.chars, true), static_cast<float>(limit - dots));
    EXPECT_EQ(cut.triangles, static_cast<std::uint32_t>(cut.chars + 3) * 6);
    EXPECT_FLOAT_EQ(right, mFont.getWidthF32(text.c_str(), 0, cut.chars, true) + mFont.getWidthF32(U"...", 0, 3, true));
    // Text that fits gets no ellipsis.
    const Drawn fits = record([&] {
        return mFont.render(U"abc", 0, 0.f, 0.f, mWhite, XeFontGL::ALIGN_LEFT, XeFontGL::VALIGN_BASELINE, 0,
                            XeFontGL::SHADOW_NONE, -1, limit, nullptr, true);
    });
    EXPECT_EQ(fits.triangles, 3u * 6);
}

TEST_F(FontGLTest, ShadowsFollowTheTextsLightnessAndBoldDrawsTwice)
{
    const XeColor4 black(0.f, 0.f, 0.f, 1.f);
    const XeColor4 grey(0.5f, 0.5f, 0.5f, 1.f);
    const struct
    {
        XeColor4 color;
        XeFontGL::ShadowType shadow;
        std::uint8_t style;
        std::uint32_t quads_per_glyph;
    } cases[] = {
        {black, XeFontGL::SHADOW_SOFT, 0, 1},
        {black, XeFontGL::SHADOW_DROP, 0, 1},
        {mWhite, XeFontGL::SHADOW_SOFT, 0, 6},
        {grey, XeFontGL::SHADOW_SOFT, 0, 6},
        {mWhite, XeFontGL::SHADOW_DROP, 0, 2},
        {mWhite, XeFontGL::SHADOW_NONE, 0, 1},
        {mWhite, XeFontGL::SHADOW_SOFT, XeFontGL::BOLD, 2},
        {mWhite, XeFontGL::SHADOW_NONE, XeFontGL::ITALIC, 1},
    };
    for (const auto& c : cases)
    {
        const Drawn drawn = record([&] {
            return mFont.render(U"abc", 0, 0.f, 0.f, c.color, XeFontGL::ALIGN_LEFT, XeFontGL::VALIGN_BASELINE,
                                c.style, c.shadow);
        });
        EXPECT_EQ(drawn.triangles, 3 * c.quads_per_glyph * 6) << c.color.r << " " << static_cast<int>(c.shadow);
    }
    // A face that is bold already gets no second copy.
    XeFontGL bold;
    ASSERT_TRUE(bold.loadFace(dejavu_font("DejaVuSans-Bold.ttf"), 12.f, 96.f, 96.f, false, 0));
    const Drawn drawn = record([&] {
        return bold.render(U"abc", 0, 0.f, 0.f, mWhite, XeFontGL::ALIGN_LEFT, XeFontGL::VALIGN_BASELINE,
                           XeFontGL::BOLD);
    });
    EXPECT_EQ(drawn.triangles, 3u * 6);
}

TEST_F(FontGLTest, ALongSoftShadowLineGoesOutInBatchesOfThirtyQuads)
{
    const XeWString line(40, U'm');
    const Drawn drawn = record([&] {
        return mFont.render(line, 0, 0.f, 0.f, mWhite, XeFontGL::ALIGN_LEFT, XeFontGL::VALIGN_BASELINE, 0,
                            XeFontGL::SHADOW_SOFT);
    });
    EXPECT_EQ(drawn.chars, 40);
    EXPECT_EQ(drawn.triangles, 40u * 6 * 6);
    EXPECT_LE(XeFontGlyphBatch::forThread().getPeakQuads(), XeFontGlyphBatch::MAX_QUADS);
    EXPECT_EQ(XeFontGlyphBatch::forThread().getQuadCount(), 0u);

    XeFontGlyphBatch batch;
    for (std::uint32_t i = 0; i < XeFontGlyphBatch::MAX_QUADS; ++i)
    {
        ASSERT_TRUE(batch.addQuad({0.f, 1.f, 1.f, 0.f}, {0.f, 1.f, 1.f, 0.f}, XeColor4U()));
    }
    EXPECT_FALSE(batch.hasRoomFor(1));
    EXPECT_FALSE(batch.addQuad({0.f, 1.f, 1.f, 0.f}, {0.f, 1.f, 1.f, 0.f}, XeColor4U()));
    EXPECT_EQ(batch.getQuadCount(), XeFontGlyphBatch::MAX_QUADS);
}

TEST_F(FontGLTest, UnderlineDrawsOneLine)
{
    const Drawn drawn = record([&] {
        return mFont.render(U"abc", 0, 0.f, 0.f, mWhite, XeFontGL::ALIGN_LEFT, XeFontGL::VALIGN_BASELINE,
                            XeFontGL::UNDERLINE);
    });
    EXPECT_EQ(drawn.lines, 2u);
    EXPECT_EQ(drawn.triangles, 3u * 6);
}

TEST_F(FontGLTest, LineMetricsFollowTheVerticalScale)
{
    const XeFontFreetype* face = mFont.getFontFreetype();
    EXPECT_EQ(mFont.getLineHeight(),
              static_cast<std::int32_t>(std::ceil(face->getAscenderHeight()) + std::ceil(face->getDescenderHeight())));
    XeFontGL::sScaleY = 2.f;
    EXPECT_FLOAT_EQ(mFont.getDescenderHeight(), face->getDescenderHeight() / 2.f);
    EXPECT_EQ(XeFontGL().getLineHeight(), 0);
}

// ---------------------------------------------------------------------------
// Class side: definition files, the registry and the standard fonts

constexpr char GOOD_XML[] = R"(<?xml version="1.0" encoding="utf-8" standalone="yes"?>
<fonts>
  <font name="default"><file>dejavu/DejaVuSans.ttf</file></font>
  <font name="SansSerif"><file>dejavu/DejaVuSans.ttf</file></font>
  <font name="SansSerif" font_style="BOLD"><file>dejavu/DejaVuSans-Bold.ttf</file></font>
  <font name="Monospace"><file>dejavu/DejaVuSansMono.ttf</file></font>
  <font name="Scripting"><file>dejavu/DejaVuSansMono.ttf</file></font>
  <font name="Cascadia"><file>dejavu/DejaVuSansMono.ttf</file></font>
  <font name="LektonCode"><file>dejavu/DejaVuSansMono.ttf</file></font>
  <font_size name="Small" size="8"/>
  <font_size name="Medium" size="10"/>
  <font_size name="Large" size="14"/>
  <font_size name="Huge" size="20"/>
  <font_size name="Monospace" size="10"/>
  <font_size name="Scripting" size="9"/>
  <font_size name="Cascadia" size="9"/>
  <font_size name="LektonCode" size="9"/>
</fonts>
)";

class FontGLClassTest : public FontDrawTest
{
protected:
    void SetUp() override
    {
        FontDrawTest::SetUp();
        ASSERT_TRUE(mTemp.create("fontglclass"));
        mDir = std::make_unique<TestDir>(mTemp.dir());
        mDir->initAppDirs("App", "");
        mPrevious = gDirectoryp;
        gDirectoryp = mDir.get();
        mSavedAppDir = XeFontGL::sAppDir;
    }
    void TearDown() override
    {
        XeFontGL::cleanupClass();
        XeFontGL::sAppDir = mSavedAppDir;
        gDirectoryp = mPrevious;
        mDir.reset();
        mTemp.remove();
        FontDrawTest::TearDown();
    }
    void write(const std::string& relative, const std::string& text)
    {
        const std::filesystem::path path = mTemp.dir() + "/" + relative;
        std::filesystem::create_directories(path.parent_path());
        writeTestFile(path.string(), text);
    }
    void init(float dpi = 96.f, float scale = 1.f)
    {
        XeFontGL::initClass(dpi, scale, scale, mTemp.dir(), "fonts.xml", 0.f, true);
    }

    TempTestDir mTemp;
    std::unique_ptr<TestDir> mDir;
    XeDir* mPrevious = nullptr;
    std::string mSavedAppDir;
};

TEST_F(FontGLClassTest, DefinitionsComeFromTheFirstPlaceThatParses)
{
    const struct
    {
        const char* where;
        bool skin;
    } places[] = {
        {"ro/fonts/fonts.xml", false},
        {"user/App/user_settings/fonts/fonts.xml", false},
        {"ro/skins/default/xui/en/fonts.xml", true},
    };
    for (const auto& place : places)
    {
        std::filesystem::remove_all(mTemp.dir() + "/ro");
        std::filesystem::remove_all(mTemp.dir() + "/user");
        if (place.skin)
        {
            // A bad skin file is warned about and the next one tried.
            write("user/App/skins/default/xui/en/fonts.xml", GOOD_XML);
            write(place.where, "<fonts><font");
            mDir->setSkinFolder("default", "en");
        }
        else
        {
            write(place.where, GOOD_XML);
        }
        init();
        EXPECT_TRUE(XeFontGL::loadDefaultFonts()) << place.where;
        EXPECT_EQ(count(XeError::LEVEL_WARN, "Bad font info file: "), place.skin ? 1u : 0u) << place.where;
        XeFontGL::cleanupClass();
        mLog->mRecords.clear();
    }
}

TEST_F(FontGLClassTest, StandardFontsAreLookedUpOnceAndForgottenAtCleanup)
{
    write("ro/fonts/fonts.xml", GOOD_XML);
    init(96.f, 1.5f);
    EXPECT_EQ(XeFontGL::sVertDPI, 144.f);
    EXPECT_EQ(XeFontGL::sHorizDPI, 144.f);
    EXPECT_EQ(XeFontGL::getFontPathLocal(), mTemp.dir() + "/fonts/");
    XeFontGL* sans = XeFontGL::getFontSansSerif();
    ASSERT_NE(sans, nullptr);
    EXPECT_EQ(XeFontGL::getFontDefault(), sans);
    EXPECT_EQ(XeFontGL::getFontByName("SANSSERIF"), sans);
    EXPECT_EQ(XeFontGL::getFontByName("OCRA"), XeFontGL::getFontMonospace());
    EXPECT_NE(XeFontGL::getFontMonospace(), nullptr);
    EXPECT_EQ(XeFontGL::getFontByName("sansserif"), nullptr);
    EXPECT_EQ(XeFontGL::getFontEmojiSmall(), nullptr);
    EXPECT_EQ(XeFontGL::getFontSansSerifBold()->getFontFreetype()->getStyle() & XeFontGL::BOLD, XeFontGL::BOLD);
    XeFontGL::loadCommonFonts();

    // A second initClass keeps the fonts and rebuilds them in place.
    const float before = sans->getFontFreetype()->getAscenderHeight();
    init(96.f, 1.f);
    EXPECT_EQ(XeFontGL::getFontSansSerif(), sans);
    EXPECT_LT(sans->getFontFreetype()->getAscenderHeight(), before);

    // After cleanup the getters look again instead of handing out freed
    // fonts.
    XeFontGL::cleanupClass();
    EXPECT_EQ(XeFontGL::getFontSansSerif(), nullptr);
    init();
    ASSERT_NE(XeFontGL::getFontSansSerif(), nullptr);
    EXPECT_EQ(XeFontGL::getFontSansSerif()->getFontDesc().getName(), "SansSerif");
    XeFontGL::destroyAllGL();
    EXPECT_EQ(XeFontGL::getFontSansSerif()->render(U"ok", 0, 0.f, 0.f, mWhite), 2);
}

TEST_F(FontGLClassTest, TheDefaultSkinGivesEveryDefaultFont)
{
    std::ifstream shipped(std::string(XE_SOURCE_ROOT) + "/skins/default/xui/en/fonts.xml");
    write("ro/skins/default/xui/en/fonts.xml",
          std::string(std::istreambuf_iterator<char>(shipped), std::istreambuf_iterator<char>()));
    mDir->setSkinFolder("default", "en");
    init();
    EXPECT_TRUE(XeFontGL::loadDefaultFonts());
    EXPECT_NE(XeFontGL::getFontEmojiMedium(), nullptr);
    for (const std::string& warning : mLog->texts(XeError::LEVEL_WARN))
    {
        ADD_FAILURE() << warning;
    }
}

using FontGLClassDeathTest = FontGLClassTest;

TEST_F(FontGLClassDeathTest, NoDefinitionFileAnywhereIsFatal)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            XeError::attachRecorder(std::make_shared<StderrTestRecorder>());
            init();
        },
        "No fonts.xml found: ");
}
} // namespace
