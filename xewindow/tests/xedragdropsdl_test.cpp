#include "xedragdropsdl.h"

#include "windowtestsupport.h"
#include "xelogcapture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <string>

namespace
{
// A window that converts client to GL coordinates by flipping y in a
// 480-pixel client area, as the real window does.
class FlipWindow : public XeWindowNoDisplay
{
public:
    explicit FlipWindow(XeWindowCallbacks* callbacks) : XeWindowNoDisplay(callbacks, false, 0) {}
    bool convertWindowToGL(XeCoordWindow from, XeCoordGL* to) override
    {
        to->set(from.mX, 480 - from.mY);
        return true;
    }
};

class DragDropTest : public LogCaptureTest
{
protected:
    XeDropEffect drop(const std::string& text)
    {
        return mDrop.drop(text, XeCoordWindow(10, 30), XeCoordScreen(110, 230), 4);
    }

    RecordingCallbacks mCallbacks;
    FlipWindow mWindow{&mCallbacks};
    XeDragDropSDL mDrop{&mWindow};
};
} // namespace

TEST(DropEffect, MapsTheFourResultsAndNothingElse)
{
    const struct
    {
        std::int32_t result;
        XeDropEffect effect;
    } cases[] = {{0, DROP_EFFECT_NONE}, {1, DROP_EFFECT_MOVE}, {2, DROP_EFFECT_COPY}, {3, DROP_EFFECT_LINK},
                 {4, DROP_EFFECT_NONE}, {7, DROP_EFFECT_NONE}, {-1, DROP_EFFECT_NONE}};
    for (const auto& c : cases)
    {
        EXPECT_EQ(xe_drop_effect(c.result), c.effect) << c.result;
    }
}

TEST_F(DragDropTest, DroppedTextReachesTheCallbacksAsADropAtTheGLPosition)
{
    EXPECT_EQ(drop("http://example.org/ä"), DROP_EFFECT_LINK);
    ASSERT_EQ(mCallbacks.mCalls.size(), 1u);
    EXPECT_EQ(mCallbacks.mCalls[0], "drag3 10,450 m4 http://example.org/ä");
    const auto infos = mCapture->texts(XeError::LEVEL_INFO);
    const char* const lines[] = {"### (Drop) URL is: http://example.org/ä", "###        raw coords are: 110 x 230",
                                 "###      client coords are: 10 x 30", "###         GL coords are: 10 x 450"};
    for (const char* line : lines)
    {
        EXPECT_EQ(std::count_if(infos.begin(), infos.end(),
                                [&](const std::string& t) { return t.find(line) != std::string::npos; }),
                  1)
            << line;
    }
    mCallbacks.mDropResult = 7;
    EXPECT_EQ(drop("x"), DROP_EFFECT_NONE);
}

TEST_F(DragDropTest, TextThatIsNotBoundedUTF8IsRefusedUnseen)
{
    const std::string refused[] = {
        std::string("\xC3\x28", 2),         // broken continuation
        std::string("\xE0\x80\xAF", 3),     // overlong
        std::string("\xED\xA0\x80", 3),     // surrogate
        std::string("\xF4\x90\x80\x80", 4), // above U+10FFFF
        std::string("abc\xE2\x82", 5),      // cut short
        std::string(XeDragDropSDL::MAX_DROP_TEXT_BYTES + 1, 'a'),
    };
    for (const auto& text : refused)
    {
        EXPECT_EQ(drop(text), DROP_EFFECT_NONE);
    }
    EXPECT_TRUE(mCallbacks.mCalls.empty());
    EXPECT_EQ(mCapture->texts(XeError::LEVEL_WARN).size(), std::size(refused));
    EXPECT_EQ(drop(std::string(XeDragDropSDL::MAX_DROP_TEXT_BYTES, 'a')), DROP_EFFECT_LINK);
    EXPECT_EQ(drop("\xF0\x9F\x98\x80"), DROP_EFFECT_LINK); // a four-byte character
}
