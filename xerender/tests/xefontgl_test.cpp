#include "xefontgl.h"

#include "xetestfontdraw.h"

#include <gtest/gtest.h>

namespace
{
TEST(FontGLStatics, StyleWordsAndFontFolders)
{
    EXPECT_EQ(XeFontGL::getStyleFromString("BOLD|ITALIC"), XeFontGL::BOLD | XeFontGL::ITALIC);
    EXPECT_EQ(XeFontGL::getStyleFromString("UNDERLINE"), XeFontGL::UNDERLINE);
    EXPECT_EQ(XeFontGL::getStyleFromString("bold"), 0);
    EXPECT_EQ(XeFontGL::getStyleFromString(""), 0);
    const std::string saved = XeFontGL::sAppDir;
    XeFontGL::sAppDir.clear();
    EXPECT_EQ(XeFontGL::getFontPathLocal(), "./fonts/");
    XeFontGL::sAppDir = "/opt/app";
    EXPECT_EQ(XeFontGL::getFontPathLocal(), "/opt/app/fonts/");
    XeFontGL::sAppDir = saved;
}
class FontGLTest : public FontDrawTest
{
protected:
    float advance(char32_t wch) { return mFont.getFontFreetype()->getGlyphInfo(wch, FontGlyphType::Grayscale)->mXAdvance; }
};

TEST_F(FontGLTest, RenderDrawsWhatFitsAndReportsTheRightEdge)
{
    EXPECT_EQ(mFont.getFontFreetype()->getGlyphInfoCount(), 96u);
    const XeWString text = U"iiii";
    float right = 0.f;
    EXPECT_EQ(mFont.render(text, 0, 10.f, 20.f, mWhite, XeFontGL::LEFT, XeFontGL::BASELINE, 0, XeFontGL::NO_SHADOW,
                           INT32_MAX, INT32_MAX, &right),
              4);
    EXPECT_FLOAT_EQ(right, 10.f + 4 * advance('i'));
    // Limits: characters, pixels, the first character.
    EXPECT_EQ(mFont.render(text, 0, 0.f, 0.f, mWhite, XeFontGL::LEFT, XeFontGL::BASELINE, 0, XeFontGL::NO_SHADOW, 2), 2);
    EXPECT_EQ(mFont.render(text, 0, 0.f, 0.f, mWhite, XeFontGL::LEFT, XeFontGL::BASELINE, 0, XeFontGL::NO_SHADOW,
                           INT32_MAX, static_cast<std::int32_t>(3 * advance('i'))),
              3);
    EXPECT_EQ(mFont.render(text, 3, 0.f, 0.f, mWhite), 1);
    EXPECT_EQ(mFont.render(text, 4, 0.f, 0.f, mWhite), 0);
    // Right alignment ends the text at x.
    EXPECT_EQ(mFont.render(text, 0, 100.f, 0.f, mWhite, XeFontGL::RIGHT, XeFontGL::BASELINE, 0, XeFontGL::NO_SHADOW,
                           INT32_MAX, INT32_MAX, &right),
              4);
    EXPECT_FLOAT_EQ(right, 100.f);
    // With the display switch off nothing is drawn and the length returned.
    XeFontGL::sDisplayFont = false;
    EXPECT_EQ(mFont.render(U"hello", 0, 0.f, 0.f, mWhite), 5);
    XeFontGL::sDisplayFont = true;
}
} // namespace
