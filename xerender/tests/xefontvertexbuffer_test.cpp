#include "xefontvertexbuffer.h"

#include "xetestfontdraw.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>

namespace
{
// Text buffers over the drawing fixture's font, collecting by default.
class FontVertexBufferTest : public FontDrawTest
{
protected:
    void SetUp() override
    {
        FontDrawTest::SetUp();
        XeFontVertexBuffer::sEnableBufferCollection = true;
    }
    void TearDown() override
    {
        XeFontVertexBuffer::sEnableBufferCollection = true;
        mBuffer.reset();
        FontDrawTest::TearDown();
    }
    std::int32_t draw(const XeWString& text, const XeColor4& color, float* right = nullptr)
    {
        return mBuffer.render(&mFont, text, 0, 10.f, 20.f, color, XeFontGL::ALIGN_LEFT, XeFontGL::VALIGN_BASELINE, 0,
                              XeFontGL::SHADOW_NONE, INT32_MAX, INT32_MAX, right);
    }

    XeFontVertexBuffer mBuffer;
};

TEST_F(FontVertexBufferTest, AnUnchangedCallReplaysTheRecordingEvenForNewText)
{
    float right = 0.f;
    EXPECT_EQ(draw(U"abc", mWhite, &right), 3);
    EXPECT_GT(right, 10.f);
    EXPECT_GT(mBuffer.getRecordedDrawCount(), 0u);
    // The replay draws each recorded entry once.
    mGL.mCalls.clear();
    float replayed_right = 0.f;
    EXPECT_EQ(draw(U"abc", mWhite, &replayed_right), 3);
    EXPECT_FLOAT_EQ(replayed_right, right);
    const auto draws = std::count_if(mGL.mCalls.begin(), mGL.mCalls.end(),
                                     [](const std::string& call) { return call.rfind("draw", 0) == 0; });
    EXPECT_EQ(static_cast<std::size_t>(draws), mBuffer.getRecordedDrawCount());
    // Text is not compared: without a reset the old text is drawn.
    EXPECT_EQ(draw(U"abcdef", mWhite), 3);
    mBuffer.reset();
    EXPECT_EQ(mBuffer.getRecordedDrawCount(), 0u);
    EXPECT_EQ(draw(U"abcdef", mWhite), 6);
}

TEST_F(FontVertexBufferTest, AnyComparedChangeRecordsAgain)
{
    // Each change draws six characters after a recording of three: six
    // means it recorded anew, three would be a replay.
    const XeWString text = U"abcdef";
    const std::function<std::int32_t()> changes[] = {
        [&] { return draw(text, XeColor4(1.f, 1.f, 1.f, 0.5f)); },
        [&] { return mBuffer.render(&mFont, text, 0, 10.5f, 20.f, mWhite); },
        [&] { return mBuffer.render(&mFont, text, 0, 10.f, 20.f, mWhite, XeFontGL::ALIGN_CENTER); },
        [&] { return mBuffer.render(&mFont, text, 0, 10.f, 20.f, mWhite, XeFontGL::ALIGN_LEFT, XeFontGL::VALIGN_TOP); },
        [&] { XeFontGL::sScaleX = 2.f; return draw(text, mWhite); },
        [&] { XeFontGL::sVertDPI = 97.f; return draw(text, mWhite); },
        [&] { XeFontGL::sTextOrigin = {0, 4}; return draw(text, mWhite); },
        [&] { ++XeFontGL::sResolutionGeneration; return draw(text, mWhite); },
        // A new glyph on the pages changes the cache generation.
        [&] { mFont.getFontFreetype()->getGlyphInfo(0xE9, FontGlyphType::Grayscale); return draw(text, mWhite); },
    };
    int index = 0;
    for (const auto& change : changes)
    {
        mBuffer.reset();
        restoreStatics();
        ASSERT_EQ(draw(U"abc", mWhite), 3);
        EXPECT_EQ(change(), 6) << "change " << index++;
    }
}

TEST_F(FontVertexBufferTest, SwitchesOffSkipRecording)
{
    XeFontGL::sDisplayFont = false;
    EXPECT_EQ(draw(U"hello", mWhite), 5);
    EXPECT_EQ(mBuffer.getRecordedDrawCount(), 0u);
    XeFontGL::sDisplayFont = true;

    XeFontVertexBuffer::sEnableBufferCollection = false;
    EXPECT_EQ(draw(U"abc", mWhite), 3);
    EXPECT_EQ(draw(U"abcdef", mWhite), 6);
    EXPECT_EQ(mBuffer.getRecordedDrawCount(), 0u);
}

TEST_F(FontVertexBufferTest, TheRectangleFormPlacesTheBaselineByVerticalAlignment)
{
    const struct
    {
        XeFontGL::VAlign valign;
        float y;
    } cases[] = {{XeFontGL::VALIGN_TOP, 40.f}, {XeFontGL::VALIGN_CENTER, 25.f}, {XeFontGL::VALIGN_BASELINE, 10.f}, {XeFontGL::VALIGN_BOTTOM, 10.f}};
    for (const auto& c : cases)
    {
        mBuffer.reset();
        mBuffer.render(&mFont, U"abc", 0, 5.f, 40.f, 105.9f, 10.f, mWhite, XeFontGL::ALIGN_LEFT, c.valign);
        EXPECT_FLOAT_EQ(mBuffer.getLastY(), c.y) << int(c.valign);
        EXPECT_EQ(mBuffer.getLastMaxPixels(), 100);
    }
}
} // namespace
