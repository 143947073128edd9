#include "xewindowsdl.h"

#include "fakewindowfactory.h"
#include "nativewindowstub.h"
#include "windowtestsupport.h"
#include "xelogcapture.h"
#include "xepreeditor.h"
#include "xeunicode.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace
{
using Calls = std::vector<std::string>;

// A text widget that writes down what the window asks of it.
class FakePreeditor : public XePreeditor
{
public:
    void resetPreedit() override { mCalls.push_back("reset"); }
    void updatePreedit(const std::u32string& preedit, const std::vector<std::int32_t>& segments,
                       const std::vector<bool>& standouts, std::int32_t caret) override
    {
        std::string text = "update '" + wstring_to_utf8(preedit) + "' segments";
        for (std::int32_t segment : segments)
        {
            text += " " + std::to_string(segment);
        }
        text += " standouts";
        for (bool standout : standouts)
        {
            text += standout ? " 1" : " 0";
        }
        mCalls.push_back(text + " caret " + std::to_string(caret));
    }
    void markAsPreedit(std::int32_t, std::int32_t) override { mCalls.push_back("mark"); }
    void getPreeditRange(std::int32_t* position, std::int32_t* length) const override
    {
        *position = 0;
        *length = 0;
    }
    void getSelectionRange(std::int32_t* position, std::int32_t* length) const override
    {
        *position = 0;
        *length = 0;
    }
    bool getPreeditLocation(std::int32_t query, XeCoordGL* caret, Rect* bounds, Rect* control) const override
    {
        if (query != -1 || control)
        {
            return false;
        }
        *caret = mCaret;
        *bounds = mBounds;
        return mHasLocation;
    }
    std::int32_t getPreeditFontSize() const override { return 12; }
    std::u32string getPreeditString() const override { return U""; }
    bool handleUnicodeCharHere(char32_t character) override
    {
        mCalls.push_back("char " + wstring_to_utf8(std::u32string(1, character)));
        return true;
    }

    Calls take()
    {
        Calls calls = mCalls;
        mCalls.clear();
        return calls;
    }

    Calls mCalls;
    XeCoordGL mCaret{30, 400};
    Rect mBounds{20, 410, 200, 390};
    bool mHasLocation = true;
};

SDL_Event editing(const char* text, Sint32 start)
{
    SDL_Event event{};
    event.type = SDL_TEXTEDITING;
    std::strncpy(event.edit.text, text, sizeof(event.edit.text) - 1);
    event.edit.start = start;
    return event;
}

SDL_Event input(const char* text)
{
    SDL_Event event{};
    event.type = SDL_TEXTINPUT;
    std::strncpy(event.text.text, text, sizeof(event.text.text) - 1);
    return event;
}

class WindowImeTest : public LogCaptureTest
{
protected:
    void SetUp() override
    {
        LogCaptureTest::SetUp();
        mWindow.setClient(640, 480);
        // The window starts with the input method closed.
        EXPECT_EQ(Calls{"stopTextInput"}, native());
    }
    Calls native()
    {
        EXPECT_TRUE(mWindow.settle());
        Calls calls = mFactory.calls();
        mFactory.clear();
        return calls;
    }
    // One frame of native events; what the application heard.
    Calls frame(const std::vector<SDL_Event>& events)
    {
        mCallbacks.mCalls.clear();
        for (const SDL_Event& event : events)
        {
            mWindow.feed(event);
        }
        mWindow.gatherInput();
        return mCallbacks.mCalls;
    }

    FakeWindowFactory mFactory;
    RecordingCallbacks mCallbacks;
    NativeWindowStub mWindow{&mCallbacks};
    FakePreeditor mEditor;
};
} // namespace

TEST_F(WindowImeTest, CommitWhilePreeditShowsResetsInsertsThenShowsTheNewPreedit)
{
    mWindow.allowLanguageTextInput(&mEditor, true);
    EXPECT_EQ(Calls{"startTextInput"}, native());

    EXPECT_EQ(Calls{}, frame({editing("\xe3\x81\x8b", 1)}));
    EXPECT_EQ((Calls{"reset", "update '\xe3\x81\x8b' segments 1 standouts 0 caret 1"}), mEditor.take());
    // The candidates keep clear of the caret's line: caret (30, 400) and
    // bounds top 410, bottom 390 in GL are rows 79 and 69..89 of the window.
    EXPECT_EQ(Calls{"setTextInputRect 30,69,200,89"}, native());

    // The commit goes to the widget, not to the application's key path.
    EXPECT_EQ(Calls{}, frame({input("\xe6\x97\xa5\xe6\x9c\xac")}));
    EXPECT_EQ((Calls{"reset", "char \xe6\x97\xa5", "char \xe6\x9c\xac", "update '' segments standouts caret 0"}),
              mEditor.take());

    // A commit and a new preedit in one report.
    XeWindowSDL::ImeComposition both;
    both.mHasResult = true;
    both.mResult = U"ab";
    both.mHasPreedit = true;
    both.mPreedit = U"c";
    mWindow.handleImeComposition(both);
    EXPECT_EQ((Calls{"reset", "char a", "char b", "update 'c' segments 1 standouts 0 caret 1"}), mEditor.take());

    // Cancelled composition: shown empty, nothing reset.
    EXPECT_EQ(Calls{}, frame({editing("", 0)}));
    EXPECT_EQ((Calls{"update '' segments standouts caret 0"}), mEditor.take());
    // Without a composition, typing is ordinary character input.
    EXPECT_EQ(Calls{"char 120 m0"}, frame({input("x")}));
    EXPECT_EQ(Calls{}, mEditor.take());
}

TEST_F(WindowImeTest, PreeditOutsideTheBasicPlaneCountsCharactersNotUnits)
{
    mWindow.allowLanguageTextInput(&mEditor, true);
    const std::string preedit = "\xf0\x9f\x98\x80" "a\xf0\x9f\x98\x80";
    const struct
    {
        Sint32 start;
        std::int32_t caret;
    } cases[] = {{2, 2}, {0, 0}, {3, 3}, {-1, 3}, {10, 3}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.start);
        frame({editing(preedit.c_str(), c.start)});
        const Calls calls = mEditor.take();
        ASSERT_EQ(2u, calls.size());
        EXPECT_EQ("update '" + preedit + "' segments 3 standouts 0 caret " + std::to_string(c.caret), calls[1]);
    }
}

TEST_F(WindowImeTest, OnlyTheCurrentPreeditorCanCloseTheInputMethod)
{
    FakePreeditor other;
    mWindow.allowLanguageTextInput(&mEditor, true);
    EXPECT_EQ(Calls{"startTextInput"}, native());

    mWindow.allowLanguageTextInput(&other, false);
    EXPECT_EQ(&mEditor, mWindow.getPreeditor());
    EXPECT_TRUE(mWindow.getLanguageTextInputAllowed());
    mWindow.allowLanguageTextInput(&other, true);
    EXPECT_EQ(&mEditor, mWindow.getPreeditor());
    EXPECT_EQ(Calls{}, native());

    // Closing from the current one completes what it shows.
    frame({editing("\xe3\x81\x8b", 1)});
    mEditor.take();
    native();
    mWindow.allowLanguageTextInput(&mEditor, false);
    EXPECT_EQ((Calls{"reset", "char \xe3\x81\x8b", "update '' segments standouts caret 0"}), mEditor.take());
    EXPECT_EQ(nullptr, mWindow.getPreeditor());
    EXPECT_FALSE(mWindow.getLanguageTextInputAllowed());
    EXPECT_EQ((Calls{"setTextInputRect 30,69,200,89", "stopTextInput"}), native());

    // No preeditor: compositions and the area are ignored.
    frame({editing("x", 1)});
    mWindow.updateLanguageTextInputArea();
    mWindow.interruptLanguageTextInput();
    EXPECT_EQ(Calls{}, mEditor.take());
    EXPECT_EQ(Calls{}, native());
}

TEST_F(WindowImeTest, CompositionWindowMovesOnlyOnARealChange)
{
    mWindow.setLanguageTextInput(XeCoordGL(10, 470));
    EXPECT_EQ(Calls{}, native()) << "closed input method";
    mWindow.allowLanguageTextInput(&mEditor, true);
    native();
    const struct
    {
        XeCoordGL position;
        bool moves;
    } cases[] = {
        {XeCoordGL(10, 470), true},  // window (10, 9)
        {XeCoordGL(10, 470), false}, // same place
        {XeCoordGL(11, 470), true},  // x alone, both non-negative
        {XeCoordGL(-5, 470), false}, // x alone, negative
        {XeCoordGL(-5, 460), true},  // y changed
    };
    for (const auto& c : cases)
    {
        mWindow.setLanguageTextInput(c.position);
        EXPECT_EQ(c.moves ? 1u : 0u, native().size()) << c.position.mX << "," << c.position.mY;
    }
    mEditor.mHasLocation = false;
    mWindow.updateLanguageTextInputArea();
    EXPECT_EQ(Calls{}, native());
}

TEST(WindowImeRules, ContextKeepsThirtyCharactersEachSideWithinTheLine)
{
    const std::u32string longText = std::u32string(50, U'a') + U"XY" + std::u32string(50, U'b');
    const std::u32string lines = U"first line\nsecond XY line\nthird";
    const struct
    {
        std::u32string text;
        std::int32_t focus;
        std::int32_t length;
        std::u32string context;
        std::int32_t start;
    } cases[] = {
        {longText, 50, 2, std::u32string(30, U'a') + U"XY" + std::u32string(30, U'b'), 20},
        {lines, 18, 2, U"second XY line", 11},
        {lines, 0, 0, U"first line", 0},
        // A line feed right at the end of the focus ends the context there.
        {U"ab\ncd", 0, 2, U"ab", 0},
        // Out-of-range positions are kept to the text.
        {U"abc", 7, 4, U"abc", 0},
        {U"abc", -3, 1, U"abc", 0},
        {U"", 0, 0, U"", 0},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(wstring_to_utf8(c.text) + " @" + std::to_string(c.focus));
        std::int32_t start = -1;
        EXPECT_EQ(c.context, XeWindowSDL::findImeContext(c.text, c.focus, c.length, &start));
        EXPECT_EQ(c.start, start);
    }
}

TEST(WindowImeRules, ReconvertRecordHasTheSizeAlwaysAndIsWrittenOnlyWhenItFits)
{
    using Record = XeWindowSDL::ImeReconvertString;
    // Two UTF-16 units for the first character.
    const std::u32string context = U"\U0001F600ab";
    const std::uint32_t size = 2 * 4 + 34;
    EXPECT_EQ(size, XeWindowSDL::fillImeReconvertString(context, 1, 1, nullptr));

    std::vector<unsigned char> small(64, 0xAB);
    const std::uint32_t declaredSmall = size - 1;
    std::memcpy(small.data(), &declaredSmall, sizeof(declaredSmall));
    const std::vector<unsigned char> before = small;
    EXPECT_EQ(size, XeWindowSDL::fillImeReconvertString(context, 1, 1, small.data()));
    EXPECT_EQ(before, small);

    std::vector<unsigned char> buffer(size, 0xAB);
    std::memcpy(buffer.data(), &size, sizeof(size));
    EXPECT_EQ(size, XeWindowSDL::fillImeReconvertString(context, 1, 1, buffer.data()));
    Record record;
    std::memcpy(&record, buffer.data(), sizeof(record));
    EXPECT_EQ(size, record.mSize);
    EXPECT_EQ(0u, record.mVersion);
    EXPECT_EQ(4u, record.mStrLen);
    EXPECT_EQ(32u, record.mStrOffset);
    EXPECT_EQ(1u, record.mCompStrLen);
    EXPECT_EQ(4u, record.mCompStrOffset);
    EXPECT_EQ(0u, record.mTargetStrLen);
    EXPECT_EQ(4u, record.mTargetStrOffset);
    std::u16string text(5, u'\0');
    std::memcpy(text.data(), buffer.data() + 32, 10);
    EXPECT_EQ(std::u16string(u"\U0001F600ab") + u'\0', text);
}
