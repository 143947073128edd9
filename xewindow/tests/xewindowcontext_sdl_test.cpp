#include "xewindowsdl.h"

#include "fakewindowfactory.h"
#include "windowtestsupport.h"
#include "xelogcapture.h"
#include "xetestwait.h"
#include "xeuseralert.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace
{
using DisplayMode = XeWindowSDL::DisplayMode;

// Message keys come back as they are, so that the tests see which one.
class KeyCallbacks : public RecordingCallbacks
{
public:
    std::string translateString(const std::string& key) override { return key; }
    std::string translateStringArgs(const std::string& key, const std::map<std::string, std::string>& args) override
    {
        std::string text = key;
        for (const auto& [name, value] : args)
        {
            text += " " + name + "=" + value;
        }
        return text;
    }
};

// A window built on the fake native steps; the thread still runs, so a
// display is needed for its native event queue.
class WindowContextTest : public LogCaptureTest
{
protected:
    void SetUp() override
    {
        LogCaptureTest::SetUp();
        // Records that meet another thread's at the log are dropped, not
        // waited for; the window thread's debug chatter stays out of the way
        // of the main thread's records these tests look for.
        XeError::setDefaultLogLevel(XeError::LEVEL_INFO);
        setOSMessageBoxHook([this](const std::string& text, const std::string& caption, std::uint32_t) {
            mBoxes.push_back(caption + ": " + text);
            return OSBTN_OK;
        });
        XeError::UserAlert::setHandler([this](const std::string&, const std::string& message, std::int32_t code) {
            mAlerts.push_back(message + " " + std::to_string(code));
        });
    }
    void TearDown() override
    {
        if (mWindow)
        {
            mWindow->close();
            mWindow.reset();
        }
        setOSMessageBoxHook(nullptr);
        XeError::UserAlert::setHandler(nullptr);
        LogCaptureTest::TearDown();
    }

    XeWindowSDL& open(const std::string& title = "Stonebay", std::int32_t x = 10, std::int32_t width = 640,
                      std::uint32_t fsaa = 0, std::uint32_t maxCores = 0, float maxGL = 4.6f)
    {
        // One window thread at a time.
        if (mWindow)
        {
            mWindow->close();
            mWindow.reset();
        }
        mWindow = std::make_unique<XeWindowSDL>(&mCallbacks, title, "", x, 20, width, 480, 0, false, false, false,
                                                true, false, fsaa, maxCores, maxGL);
        return *mWindow;
    }

    // The window thread has run everything posted so far.
    void settle()
    {
        std::atomic<bool> done{false};
        mWindow->getWindowThread()->post([&done]() { done = true; });
        mWindow->kickWindowThread();
        ASSERT_TRUE(waitFor([&]() { return done.load(); }));
    }

    std::size_t count(XeError::ELevel level, const std::string& part) const { return mCapture->count(level, part); }

    FakeWindowFactory mFactory;
    FakeGLSetup mGL;
    KeyCallbacks mCallbacks;
    std::unique_ptr<XeWindowSDL> mWindow;
    std::vector<std::string> mBoxes;
    std::vector<std::string> mAlerts;
};
} // namespace

// ---------------------------------------------------------------------------
// Pure rules

TEST(WindowRules, TitlesAreUTF16WithinTheLimit)
{
    const std::string emoji = "\xF0\x9F\x98\x80";
    const struct
    {
        std::string mText;
        std::u16string mExpected;
    } cases[] = {
        {"", u"OpenGL Window"},
        {"Stonebay", u"Stonebay"},
        {std::string(300, 'a'), std::u16string(255, u'a')},
        // A pair that would not fit whole is left out, not cut.
        {std::string(254, 'a') + emoji, std::u16string(254, u'a')},
        {std::string(253, 'a') + emoji, std::u16string(253, u'a') + u"\U0001F600"},
        {"caf\xC3\xA9", u"caf\u00E9"},
        {"bad\xFF!", u"bad?!"},
        {"cut\xE2\x82", u"cut?"},
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ(c.mExpected, XeWindowSDL::convertTitle(c.mText)) << c.mText;
    }
}

TEST(WindowRules, AffinityAndPlacement)
{
    const struct
    {
        std::uint32_t mCores;
        std::uint64_t mMask;
    } masks[] = {{0, 0}, {1, 1}, {3, 7}, {63, (std::uint64_t{1} << 63) - 1}, {64, ~std::uint64_t{0}}, {100, ~std::uint64_t{0}}};
    for (const auto& m : masks)
    {
        EXPECT_EQ(m.mMask, XeWindowSDL::affinityMask(m.mCores)) << m.mCores;
    }

    const XeWindowSDLFactory::Rect desktop{0, 0, 1280, 1024};
    const struct
    {
        std::int32_t mX, mY, mWidth, mHeight, mExpectedX, mExpectedY;
    } places[] = {
        {-5000, 10, 640, 480, 0, 10},
        {100, -50, 640, 480, 100, 0},
        {100, 10, 1500, 480, -220, 10},
        {1000, 900, 640, 480, 640, 544},
        {10, 10, 640, 480, 10, 10},
    };
    for (const auto& p : places)
    {
        std::int32_t x = p.mX;
        std::int32_t y = p.mY;
        XeWindowSDL::clampPosition(desktop, 0, x, y, p.mWidth, p.mHeight);
        EXPECT_EQ(p.mExpectedX, x) << p.mX << "," << p.mY;
        EXPECT_EQ(p.mExpectedY, y) << p.mX << "," << p.mY;
    }
}

TEST(WindowRules, FullscreenTakesTheLowestRefreshNotBelowTheCurrent)
{
    auto modes = [](std::vector<std::int32_t> rates, std::int32_t bits = 32) {
        std::vector<DisplayMode> out{{1024, 768, 30, 32}};
        for (std::int32_t rate : rates)
        {
            out.push_back(DisplayMode{1920, 1080, rate, bits});
        }
        return out;
    };
    const struct
    {
        std::vector<DisplayMode> mModes;
        bool mRequire32;
        std::int32_t mExpected;
    } cases[] = {
        {modes({59, 75, 144}), true, 75},
        {modes({144, 60, 75}), true, 60},
        {modes({50, 59}), true, 0},
        {modes({75}, 16), true, 0},
        {modes({75}, 16), false, 75},
        {{}, true, 0},
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ(c.mExpected, XeWindowSDL::chooseFullscreenRefresh(c.mModes, 1920, 1080, 60, c.mRequire32));
    }
}

TEST(WindowRules, GammaRamps)
{
    const struct
    {
        float mGamma;
        std::uint16_t mAt1, mAt204, mAt205, mAt255;
    } cases[] = {
        {1.0f, 256, 52224, 52480, 65280},
        {0.5f, 320, 65280, 65535, 65535},
        {2.0f, 128, 26112, 26240, 32640},
        // Beyond 3.0 the ramp would fall; it is kept rising.
        {9.0f, 1, 204, 205, 255},
        {-100.0f, 384, 65535, 65535, 65535},
    };
    for (const auto& c : cases)
    {
        XeWindowSDL::GammaRamp ramp{};
        XeWindowSDL::buildGammaRamp(c.mGamma, ramp);
        EXPECT_EQ(0, ramp[0]) << c.mGamma;
        EXPECT_EQ(c.mAt1, ramp[1]) << c.mGamma;
        EXPECT_EQ(c.mAt204, ramp[204]) << c.mGamma;
        EXPECT_EQ(c.mAt205, ramp[205]) << c.mGamma;
        EXPECT_EQ(c.mAt255, ramp[255]) << c.mGamma;
        EXPECT_EQ(ramp[255], ramp[511]);
        EXPECT_EQ(ramp[255], ramp[767]);
    }
}

TEST(WindowRules, SupportedResolutionsAreLargeDistinctAndFew)
{
    std::vector<DisplayMode> modes{
        {1920, 1080, 60, 32}, {1920, 1080, 144, 32}, {800, 600, 60, 32}, {799, 600, 60, 32},
        {800, 599, 60, 32},   {1024, 768, 60, 16},
    };
    auto list = XeWindowSDL::filterResolutions(modes);
    ASSERT_EQ(2u, list.size());
    EXPECT_EQ(1920, list[0].mWidth);
    EXPECT_EQ(800, list[1].mWidth);
    EXPECT_EQ(600, list[1].mHeight);

    modes.clear();
    for (std::int32_t i = 0; i < 40; ++i)
    {
        modes.push_back(DisplayMode{800 + i, 600, 60, 32});
    }
    list = XeWindowSDL::filterResolutions(modes);
    ASSERT_EQ(32u, list.size());
    EXPECT_EQ(831, list.back().mWidth);
}

TEST(WindowRules, CursorNames)
{
    const struct
    {
        const char* mName;
        std::int32_t mType;
    } cases[] = {
        {"UI_CURSOR_TOOLNO", 43}, {"UI_CURSOR_ARROW", 0}, {"UI_CURSOR_IBEAM", 3}, {"UI_CURSOR_WORKING", 11},
        {"UI_CURSOR_PIPETTE", 34}, {"ui_cursor_toolno", 0}, {"", 0},           {"UI_CURSOR_TOOLNO ", 0},
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ(c.mType, XeWindow::getCursorFromString(c.mName)) << c.mName;
    }
    for (std::int32_t type = 0; type < XeWindow::UI_CURSOR_COUNT; ++type)
    {
        EXPECT_EQ(type, XeWindow::getCursorFromString(XeWindow::getCursorName(type)));
    }
}

// ---------------------------------------------------------------------------
// Construction and context creation on the fake native steps

TEST_F(WindowContextTest, ConstructionOpensAWindowWithACurrentContext)
{
    XeWindowSDL& window = open("", -5000, 640, 0, 100);
    ASSERT_TRUE(window.isWindowValid());
    EXPECT_EQ("OpenGL Window", mFactory.mTitle);
    EXPECT_EQ(~std::uint64_t{0}, mFactory.mAffinity);
    EXPECT_EQ(std::vector<std::string>{"createWindow 0,20 640x480"}, mFactory.calls("createWindow"));
    EXPECT_EQ((std::vector<std::string>{"shutdown", "initWGL", "initGL"}), mGL.mLog);
    EXPECT_EQ(std::vector<std::string>{"context 4.6"}, mFactory.calls("context"));
    EXPECT_EQ(1u, mFactory.calls("makeCurrent 1 context").size());
    EXPECT_EQ(1u, mFactory.calls("timer 33").size());
    EXPECT_EQ(1u, count(XeError::LEVEL_INFO, "Created OpenGL 4.6 compatibility context."));
    EXPECT_TRUE(waitFor([&]() { return window.getWindowThread()->isGLReady(); }));
    EXPECT_EQ(60u, window.getRefreshRate());

    window.close();
    EXPECT_FALSE(window.isWindowValid());
    EXPECT_EQ(std::vector<std::string>{"deleteContext"}, mFactory.calls("deleteContext"));
    EXPECT_TRUE(mBoxes.empty());
    EXPECT_TRUE(mAlerts.empty());
}

TEST_F(WindowContextTest, NoAffinityChangeWithoutACoreLimit)
{
    open();
    EXPECT_TRUE(mFactory.calls("affinity").empty());
}

TEST_F(WindowContextTest, RefusedMultisamplingFallsBackByHalves)
{
    const struct
    {
        std::uint32_t mAsked;
        std::vector<std::uint32_t> mRefused;
        std::vector<std::string> mFormats;
        std::uint32_t mStored;
    } cases[] = {
        {16, {16, 8, 4, 2},
         {"format samples 16 depth 24", "format samples 8 depth 24", "format samples 4 depth 24",
          "format samples 2 depth 24", "format samples 0 depth 24"},
         0},
        {3, {3}, {"format samples 3 depth 24", "format samples 0 depth 24"}, 0},
        {8, {8}, {"format samples 8 depth 24", "format samples 4 depth 24"}, 4},
    };
    for (const auto& c : cases)
    {
        mFactory.clear();
        mFactory.mRefusedSamples = std::set<std::uint32_t>(c.mRefused.begin(), c.mRefused.end());
        mCapture->mRecords.clear();
        XeWindowSDL& window = open("t", 10, 640, c.mAsked);
        EXPECT_TRUE(window.isWindowValid()) << c.mAsked;
        EXPECT_EQ(c.mFormats, mFactory.calls("format")) << c.mAsked;
        EXPECT_EQ(c.mStored, window.getFSAASamples()) << c.mAsked;
        for (std::uint32_t refused : c.mRefused)
        {
            EXPECT_EQ(1u, count(XeError::LEVEL_WARN, "FSAASamples: " + std::to_string(refused) + " not supported."));
        }
        EXPECT_EQ(1u, count(XeError::LEVEL_WARN, "Only support FSAASamples: " + std::to_string(c.mStored)));
        mWindow->close();
        mWindow.reset();
    }
}

TEST_F(WindowContextTest, NoSurfaceWithSamplesGoesWithoutAndKeepsTheCount)
{
    mFactory.mNoMultisampleWindows = true;
    XeWindowSDL& window = open("t", 10, 640, 4);
    ASSERT_TRUE(window.isWindowValid());
    EXPECT_EQ(1u, count(XeError::LEVEL_INFO, "No valid pixel format for 4x anti-aliasing."));
    EXPECT_EQ((std::vector<std::string>{"format samples 4 depth 24", "format samples 0 depth 24"}),
              mFactory.calls("format"));
    EXPECT_EQ(4u, window.getFSAASamples());
}

TEST_F(WindowContextTest, NoWindowAtAllIsReportedAndLeavesNoWindow)
{
    mFactory.mNoWindows = true;
    XeWindowSDL& window = open();
    EXPECT_FALSE(window.isWindowValid());
    EXPECT_EQ(std::vector<std::string>{"MBError: MBDevContextErr"}, mBoxes);
    EXPECT_TRUE(mFactory.calls("context").empty());
}

TEST_F(WindowContextTest, ContextVersionsFallBackFromTheClampedMaximum)
{
    const struct
    {
        float mMax;
        std::int32_t mAccepted;
        std::vector<std::string> mRequests;
        float mStored;
        bool mCreatedLine;
    } cases[] = {
        {5.0f, 46, {"context 4.6"}, 4.6f, true},
        {2.1f, 46, {"context 3.0"}, 3.0f, true},
        {4.3f, 40, {"context 4.3", "context 4.2", "context 4.1", "context 4.0"}, 4.3f, true},
        {4.6f, 0,
         {"context 4.6", "context 4.5", "context 4.4", "context 4.3", "context 4.2", "context 4.1", "context 4.0",
          "context 3.3", "context 3.2", "context 3.1", "context 3.0"},
         4.6f, false},
    };
    for (const auto& c : cases)
    {
        mFactory.clear();
        mFactory.mMaxContextVersion = c.mAccepted;
        mCapture->mRecords.clear();
        XeWindowSDL& window = open("t", 10, 640, 0, 0, c.mMax);
        EXPECT_TRUE(window.isWindowValid()) << c.mMax;
        EXPECT_EQ(c.mRequests, mFactory.calls("context")) << c.mMax;
        EXPECT_FLOAT_EQ(c.mStored, window.getMaxGLVersion());
        EXPECT_EQ(c.mCreatedLine ? 1u : 0u, count(XeError::LEVEL_INFO, "Created OpenGL"));
        EXPECT_EQ(c.mCreatedLine ? 0u : 1u, mFactory.calls("legacy context").size());
        mWindow->close();
        mWindow.reset();
    }
}

TEST_F(WindowContextTest, MissingMainContextClosesTheWindowButAFailedSharedOneDoesNot)
{
    mFactory.mMaxContextVersion = 0;
    mFactory.mLegacyContext = false;
    XeWindowSDL& first = open();
    EXPECT_FALSE(first.isWindowValid());
    EXPECT_EQ(std::vector<std::string>{"MBGLContextErr 8"}, mAlerts);
    EXPECT_TRUE(std::find(mGL.mLog.begin(), mGL.mLog.end(), "initGL") == mGL.mLog.end());

    mAlerts.clear();
    mFactory.mMaxContextVersion = 46;
    mFactory.mLegacyContext = true;
    XeWindowSDL& window = open();
    ASSERT_TRUE(window.isWindowValid());
    mFactory.mMaxContextVersion = 0;
    mFactory.mLegacyContext = false;
    mFactory.clear();
    EXPECT_EQ(nullptr, window.createSharedContext());
    EXPECT_TRUE(window.isWindowValid());
    EXPECT_TRUE(mAlerts.empty());
    // The main context is made current again after each attempt.
    const auto current = mFactory.calls("makeCurrent");
    ASSERT_EQ(1u, current.size());
    EXPECT_NE(std::string::npos, current[0].find(" context"));
    EXPECT_EQ("context 4.6 shared", mFactory.calls("context").front());
}

TEST_F(WindowContextTest, FailedGLStartClosesWithTheDriverMessage)
{
    mGL.mInitGLResult = false;
    XeWindowSDL& window = open();
    EXPECT_FALSE(window.isWindowValid());
    EXPECT_EQ(std::vector<std::string>{"MBVideoDrvErr 8"}, mAlerts);
}

TEST_F(WindowContextTest, SecondSwitchShowsClearsAndSwapsOnce)
{
    XeWindowSDL& window = open();
    ASSERT_TRUE(window.isWindowValid());
    EXPECT_TRUE(mFactory.calls("swap ").empty());
    mFactory.clear();
    mGL.mLog.clear();

    ASSERT_TRUE(window.switchContext(false, XeCoordScreen(800, 600), true));
    settle();
    EXPECT_EQ(std::vector<std::string>{"destroyWindow 1"}, mFactory.calls("destroyWindow"));
    EXPECT_EQ(std::vector<std::string>{"showWindow 2"}, mFactory.calls("showWindow"));
    EXPECT_EQ(std::vector<std::string>{"swap 2"}, mFactory.calls("swap "));
    EXPECT_EQ((std::vector<std::string>{"shutdown", "initWGL", "initGL", "clear"}), mGL.mLog);
    EXPECT_EQ(std::vector<std::string>{"swapInterval 1"}, mFactory.calls("swapInterval"));
    EXPECT_EQ(1u, mFactory.calls("resetDisplayMode").size());
}

TEST_F(WindowContextTest, FullscreenWithoutAFastEnoughModeCreatesNothing)
{
    XeWindowSDL& window = open();
    mFactory.mModes = {{1920, 1080, 50, 32}, {1920, 1080, 59, 32}, {1920, 1080, 75, 16}};
    mFactory.clear();
    EXPECT_FALSE(window.switchContext(true, XeCoordScreen(1920, 1080), false));
    EXPECT_EQ(1u, count(XeError::LEVEL_WARN, "Couldn't find display mode 1920 by 1080 at 32 bits per pixel"));
    EXPECT_TRUE(mFactory.calls("createWindow").empty());

    mFactory.mModes.push_back({1920, 1080, 75, 32});
    mFactory.clear();
    EXPECT_TRUE(window.switchContext(true, XeCoordScreen(1920, 1080), false));
    EXPECT_EQ(std::vector<std::string>{"setDisplayMode 1920x1080@75"}, mFactory.calls("setDisplayMode"));
    EXPECT_EQ(1u, count(XeError::LEVEL_INFO, "Running at 1920x1080x32 @ 75"));
    EXPECT_TRUE(window.getFullscreen());
}

// ---------------------------------------------------------------------------
// Cursors

TEST_F(WindowContextTest, CursorFollowsTheBusyRuleAndPostsOnlyChanges)
{
    XeWindowSDL& window = open();
    ASSERT_TRUE(window.isWindowValid());
    settle();
    const std::size_t before = mFactory.cursorSets();

    window.beginBusy();
    window.setCursor(XeWindow::UI_CURSOR_ARROW);
    window.updateCursor();
    window.updateCursor();
    EXPECT_EQ(XeWindow::UI_CURSOR_WORKING, window.getCursor());
    EXPECT_EQ(XeWindow::UI_CURSOR_WORKING, window.getNextCursor());
    settle();
    EXPECT_EQ(before + 1, mFactory.cursorSets());

    window.setCursor(XeWindow::UI_CURSOR_IBEAM);
    window.updateCursor();
    EXPECT_EQ(XeWindow::UI_CURSOR_IBEAM, window.getCursor());
    settle();
    EXPECT_EQ(before + 2, mFactory.cursorSets());
    EXPECT_NE(nullptr, mFactory.lastCursorSet());
}

TEST_F(WindowContextTest, FailedCursorsShowAsTheArrow)
{
    mFactory.mSystemCursorsFail = true;
    XeWindowSDL& window = open();
    ASSERT_TRUE(window.isWindowValid());
    window.setCursor(XeWindow::UI_CURSOR_IBEAM);
    window.updateCursor();
    settle();
    void* ibeam = mFactory.lastCursorSet();
    window.setCursor(43);
    window.updateCursor();
    settle();
    EXPECT_NE(nullptr, ibeam);
    EXPECT_EQ(ibeam, mFactory.lastCursorSet());
}

TEST_F(WindowContextTest, HidingUntilTheMouseMoves)
{
    XeWindowSDL& window = open();
    window.setMouseVanish(false);
    window.hideCursorUntilMouseMove();
    EXPECT_FALSE(window.isCursorHidden());

    window.setMouseVanish(true);
    window.hideCursorUntilMouseMove();
    EXPECT_TRUE(window.isCursorHidden());
    window.showCursorFromMouseMove();
    EXPECT_FALSE(window.isCursorHidden());

    window.hideCursor();
    window.showCursorFromMouseMove();
    EXPECT_TRUE(window.isCursorHidden());
    window.showCursor();
    EXPECT_FALSE(window.isCursorHidden());
    settle();
    EXPECT_EQ((std::vector<std::string>{"hideCursor", "showCursor", "hideCursor", "showCursor"}),
              [&] {
                  auto calls = mFactory.calls();
                  std::vector<std::string> shown;
                  for (const auto& call : calls)
                  {
                      if (call == "hideCursor" || call == "showCursor")
                      {
                          shown.push_back(call);
                      }
                  }
                  return shown;
              }());
}

// ---------------------------------------------------------------------------
// Display modes and gamma

TEST_F(WindowContextTest, DisplayModesAndAspect)
{
    XeWindowSDL& window = open();
    mFactory.clear();
    EXPECT_TRUE(window.setDisplayResolution(1280, 1024, 60));
    EXPECT_TRUE(mFactory.calls("setDisplayMode").empty());
    EXPECT_TRUE(window.setDisplayResolution(1024, 768, 75));
    EXPECT_EQ(1u, mFactory.calls("setDisplayMode").size());

    std::int32_t count = 0;
    XeWindow::Resolution* list = window.getSupportedResolutions(count);
    ASSERT_EQ(2, count);
    EXPECT_EQ(1024, list[1].mWidth);
    EXPECT_FLOAT_EQ(1.25f, window.getNativeAspectRatio());
    window.setNativeAspectRatio(1.5f);
    EXPECT_FLOAT_EQ(1.5f, window.getNativeAspectRatio());
    EXPECT_FLOAT_EQ(1.0f, window.getPixelAspectRatio());
}

TEST_F(WindowContextTest, GammaIsSavedOnceAndRestored)
{
    XeWindowSDL& window = open();
    mFactory.clear();
    EXPECT_TRUE(window.restoreGamma());
    EXPECT_TRUE(window.restoreGamma());
    EXPECT_TRUE(mFactory.calls().empty());

    EXPECT_TRUE(window.setGamma(1.0f));
    EXPECT_TRUE(window.setGamma(0.5f));
    EXPECT_FLOAT_EQ(0.5f, window.getGamma());
    EXPECT_EQ((std::vector<std::string>{"getGammaRamp", "setGammaRamp", "setGammaRamp"}), mFactory.calls());
    EXPECT_EQ(320, mFactory.mLastRamp[1]);
    EXPECT_TRUE(window.restoreGamma());
    EXPECT_EQ(7, mFactory.mLastRamp[1]);
    EXPECT_EQ(4u, mFactory.calls().size());

    // An unreadable ramp installs nothing.
    mFactory.mGammaReadable = false;
    mFactory.clear();
    EXPECT_FALSE(window.setGamma(2.0f));
    EXPECT_EQ(std::vector<std::string>{"getGammaRamp"}, mFactory.calls());
    EXPECT_TRUE(window.restoreGamma());

    // Some adapters are never read back.
    mGL.mIntel = true;
    mFactory.clear();
    EXPECT_TRUE(window.setGamma(2.0f));
    EXPECT_TRUE(window.restoreGamma());
    EXPECT_EQ(std::vector<std::string>{"setGammaRamp"}, mFactory.calls());
}
