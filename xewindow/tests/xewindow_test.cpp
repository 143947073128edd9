#include "xewindow.h"

#include "xekeyboard.h"

#include "windowtestsupport.h"
#include "xelogcapture.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace
{
XeWindowHeadless* makeHeadless(XeWindowCallbacks* callbacks)
{
    return new XeWindowHeadless(callbacks, "title", "name", 0, 0, 640, 480, 0, false, false, false, false);
}

// A window whose size, maximised state and size changes the test controls
// and sees; the client height flips y.
class SizedWindow : public XeWindowHeadless
{
public:
    explicit SizedWindow(XeWindowCallbacks* callbacks)
        : XeWindowHeadless(callbacks, "", "", 0, 0, 0, 0, 0, false, false, false, false)
    {
    }

    bool getMaximized() override { return mMaximized; }
    bool getSize(XeCoordScreen* size) override
    {
        *size = mSize;
        return true;
    }
    bool setSizeImpl(XeCoordScreen size) override
    {
        mSizeCalls.push_back(size);
        mSize = size;
        return true;
    }
    bool setClientSizeImpl(XeCoordWindow size) override
    {
        mClientSizeCalls.push_back(size);
        return true;
    }
    bool convertWindowToGL(XeCoordWindow from, XeCoordGL* to) override
    {
        to->set(from.mX, mSize.mY - from.mY - 1);
        return true;
    }
    bool convertGLToWindow(XeCoordGL from, XeCoordWindow* to) override
    {
        to->set(from.mX, mSize.mY - from.mY - 1);
        return true;
    }

    bool mMaximized = false;
    XeCoordScreen mSize{500, 900};
    std::vector<XeCoordScreen> mSizeCalls;
    std::vector<XeCoordWindow> mClientSizeCalls;
};

class SplashTest : public testing::Test
{
protected:
    void SetUp() override
    {
        XeSplashScreen::setFactory([this]() { return new SplashRecorder(&mSplashLog); });
    }
    void TearDown() override
    {
        XeSplashScreen::hide();
        XeSplashScreen::setFactory({});
        setOSMessageBoxHook({});
    }

    std::vector<std::string> mSplashLog;
};
} // namespace

struct Utf16Case
{
    const char* name;
    std::vector<std::uint16_t> units;
    std::vector<std::string> delivered;
    bool lastResult;
};

void PrintTo(const Utf16Case& c, std::ostream* out)
{
    *out << c.name;
}

class Utf16Joining : public testing::TestWithParam<Utf16Case>
{
};

TEST_P(Utf16Joining, DeliversCharactersInOrder)
{
    RecordingCallbacks callbacks;
    std::unique_ptr<XeWindow> window(makeHeadless(&callbacks));
    bool result = true;
    for (std::uint16_t unit : GetParam().units)
    {
        result = window->handleUnicodeUTF16(unit, 4);
    }
    EXPECT_EQ(GetParam().delivered, callbacks.mCalls);
    EXPECT_EQ(GetParam().lastResult, result);
}

INSTANTIATE_TEST_SUITE_P(
    XeWindow, Utf16Joining,
    testing::Values(Utf16Case{"Pair", {0xD83D, 0xDE00}, {"char 128512 m4"}, true},
                    Utf16Case{
                        "HighHighLow", {0xD83D, 0xD83D, 0xDE00}, {"char 55357 m4", "char 128512 m4"}, true},
                    Utf16Case{"HighThenLetter", {0xD83D, 'a'}, {"char 55357 m4", "char 97 m4"}, true},
                    Utf16Case{"LoneLow", {0xDC00}, {"char 56320 m4"}, true},
                    Utf16Case{"PlainLetter", {'z'}, {"char 122 m4"}, true},
                    Utf16Case{"HighAlone", {0xD800}, {}, false}),
    [](const testing::TestParamInfo<Utf16Case>& info) { return std::string(info.param.name); });

TEST(XeWindow, SurrogateWaitingForItsPartnerDeliversNothingAndReturnsFalse)
{
    RecordingCallbacks callbacks;
    std::unique_ptr<XeWindow> window(makeHeadless(&callbacks));
    // Even a receiver that accepts everything cannot have been told.
    EXPECT_FALSE(window->handleUnicodeUTF16(0xDBFF, 0));
    callbacks.mCharResult = false;
    EXPECT_FALSE(window->handleUnicodeUTF16(0xDFFF, 0));
    EXPECT_EQ(std::vector<std::string>{"char 1114111 m0"}, callbacks.mCalls);
}

TEST(XeWindow, MinimumSizeGrowsOnlyAnUnmaximisedSmallerWindow)
{
    struct Case
    {
        bool maximized;
        bool enforce;
        XeCoordScreen size;
        std::vector<XeCoordScreen> expectedCalls;
    };
    const Case cases[] = {
        {false, true, {500, 900}, {{800, 900}}}, {false, true, {900, 500}, {{900, 600}}},
        {false, true, {800, 600}, {}},           {true, true, {500, 900}, {}},
        {false, false, {500, 900}, {}},
    };
    XeWindowCallbacks callbacks;
    for (const Case& c : cases)
    {
        SizedWindow window(&callbacks);
        window.mMaximized = c.maximized;
        window.mSize = c.size;
        window.setMinSize(800, 600, c.enforce);
        EXPECT_EQ(c.expectedCalls, window.mSizeCalls) << c.size.mX << "x" << c.size.mY;
        EXPECT_EQ(800u, window.getMinWidth());
        EXPECT_EQ(600u, window.getMinHeight());
    }
}

TEST(XeWindow, SetSizeRaisesToTheMinimumUnlessMaximised)
{
    XeWindowCallbacks callbacks;
    SizedWindow window(&callbacks);
    window.setMinSize(800, 600, false);
    window.setSize(XeCoordWindow(300, 700));
    window.mMaximized = true;
    window.setSize(XeCoordWindow(300, 200));
    EXPECT_EQ((std::vector<XeCoordWindow>{{800, 700}, {300, 200}}), window.mClientSizeCalls);
}

TEST(XeWindow, BusyCountNestsAndNeverGoesBelowZero)
{
    XeWindowCallbacks callbacks;
    std::unique_ptr<XeWindow> window(makeHeadless(&callbacks));
    EXPECT_EQ(0, window->endBusy());
    EXPECT_EQ(0, window->getBusyCount());
    window->beginBusy();
    window->beginBusy();
    EXPECT_EQ(1, window->endBusy());
    window->beginBusy();
    window->resetBusy();
    EXPECT_EQ(0, window->getBusyCount());
    window->setCursor(3);
    EXPECT_EQ(3, window->getNextCursor());
    EXPECT_EQ(0, window->getCursor());
}

TEST(XeWindow, FreeConversionsGoThroughTheFirstLiveWindow)
{
    EXPECT_EQ(XeCoordGL(5, 7), XeCoordWindow(5, 7).convertToGL());
    XeWindowCallbacks callbacks;
    SizedWindow window(&callbacks);
    window.mSize = XeCoordScreen(640, 480);
    EXPECT_EQ(XeCoordGL(5, 474), XeCoordWindow(5, 5).convertToGL());
    EXPECT_EQ(XeCoordWindow(5, 479), XeCoordGL(5, 0).convertToWindow());
    // The headless answer is false: the coordinate comes back as it was.
    EXPECT_EQ(XeCoordScreen(5, 0), XeCoordGL(5, 0).convertToScreen());
}

TEST(XeWindowManager, HeadlessWindowIsAlwaysValidAndDestroyedOnce)
{
    XeWindowCallbacks callbacks;
    XeWindow* window =
        XeWindowManager::createWindow(&callbacks, "", "", 0, 0, 100, 100, 0, false, false, false, false);
    ASSERT_NE(nullptr, window);
    EXPECT_TRUE(window->isWindowValid());
    EXPECT_EQ(1.0f, window->getGamma());
    EXPECT_TRUE(window->getNativeKeyData().isMap());
    EXPECT_EQ(0u, window->getNativeKeyData().size());
    // It brings the process's keyboard, which reports to its callbacks.
    RecordingCallbacks recorder;
    XeWindow* second =
        XeWindowManager::createWindow(&recorder, "", "", 0, 0, 1, 1, 0, false, false, false, false);
    ASSERT_NE(nullptr, dynamic_cast<XeKeyboardHeadless*>(gKeyboard));
    gKeyboard->handleTranslatedKeyDown(66, MASK_SHIFT);
    EXPECT_EQ(std::vector<std::string>{"keydown 66 m4"}, recorder.mCalls);
    EXPECT_TRUE(XeWindowManager::destroyWindow(second));
    EXPECT_TRUE(XeWindowManager::destroyWindow(window));
}

TEST(XeWindowManagerDeathTest, DestroyingAWindowItDoesNotHoldIsFatal)
{
    XeWindowCallbacks callbacks;
    std::unique_ptr<XeWindow> stray(makeHeadless(&callbacks));
    EXPECT_DEATH(
        {
            XeError::attachRecorder(std::make_shared<StderrTestRecorder>());
            XeWindowManager::destroyWindow(stray.get());
        },
        "Window pointer not valid, this window doesn't exist!");
}

TEST_F(SplashTest, UpdateCreatesTheSplashAndHideForgetsIt)
{
    XeSplashScreen::hide();
    XeSplashScreen::update("Loading");
    EXPECT_TRUE(XeSplashScreen::isVisible());
    XeSplashScreen::update("More");
    XeSplashScreen::hide();
    EXPECT_FALSE(XeSplashScreen::isVisible());
    XeSplashScreen::hide();
    EXPECT_EQ((std::vector<std::string>{"show", "update Loading", "update More", "hide"}), mSplashLog);
}

TEST_F(SplashTest, MessageBoxHidesTheSplashWhileOpenAndAnswersThroughItsHook)
{
    ScopedLogCapture log;
    std::vector<std::string> seen;
    setOSMessageBoxHook(
        [&](const std::string& text, const std::string& caption, std::uint32_t type)
        {
            seen.push_back(text + "|" + caption + "|" + std::to_string(type) +
                           (XeSplashScreen::isVisible() ? "|splash" : "|nosplash"));
            return OSBTN_NO;
        });
    XeSplashScreen::show();
    EXPECT_EQ(OSBTN_NO, OSMessageBox("Really?", "Question", OSMB_YESNO));
    EXPECT_EQ(std::vector<std::string>{"Really?|Question|2|nosplash"}, seen);
    EXPECT_TRUE(XeSplashScreen::isVisible());
    EXPECT_EQ((std::vector<std::string>{"show", "hide", "show"}), mSplashLog);
    EXPECT_EQ(1u, log.count(XeError::LEVEL_WARN, "OSMessageBox: Really?"));

    // Without a splash screen none is brought up.
    XeSplashScreen::hide();
    mSplashLog.clear();
    OSMessageBox("Again", "", OSMB_OK);
    EXPECT_TRUE(mSplashLog.empty());
}
