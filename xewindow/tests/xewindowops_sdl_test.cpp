#include "xewindowsdl.h"

#include "fakewindowfactory.h"
#include "nativewindowstub.h"
#include "windowtestsupport.h"
#include "xelogcapture.h"
#include "xetesttempdir.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace
{
using Calls = std::vector<std::string>;

class WindowOpsTest : public LogCaptureTest
{
protected:
    void SetUp() override
    {
        LogCaptureTest::SetUp();
        ASSERT_TRUE(mWindow.settle());
        mFactory.clear();
    }
    // The factory calls of the posted work, once it has run.
    Calls native()
    {
        EXPECT_TRUE(mWindow.settle());
        Calls calls = mFactory.calls();
        mFactory.clear();
        return calls;
    }

    FakeWindowFactory mFactory;
    RecordingCallbacks mCallbacks;
    NativeWindowStub mWindow{&mCallbacks};
};

// Starts the stand-in launcher, which writes its arguments to a file.
class LauncherTest : public WindowOpsTest
{
protected:
    void SetUp() override
    {
        WindowOpsTest::SetUp();
        ASSERT_TRUE(mDir.create("launcher"));
        mRecord = mDir.path("argv.txt");
        ASSERT_EQ(0, ::setenv("XE_LAUNCHER_RECORD", mRecord.c_str(), 1));
        XeWindowSDL::setShellLauncher(XE_LAUNCHERSTAND_PATH);
    }
    void TearDown() override
    {
        XeWindowSDL::setShellLauncher("");
        ::unsetenv("XE_LAUNCHER_RECORD");
        WindowOpsTest::TearDown();
    }
    // What the launcher was started with; empty when it never ran.
    std::string recorded() const { return std::filesystem::exists(mRecord) ? readTestFile(mRecord) : ""; }

    TempTestDir mDir;
    std::string mRecord;
};
} // namespace

TEST_F(LauncherTest, OnlyWhitelistedSchemesReachTheLauncherAsOneArgument)
{
    const struct
    {
        const char* url;
        bool opens;
    } cases[] = {
        {"outervale:home", true},
        {"http://a", true},
        {"mailto:a", true},
        {"ftp:", true},
        // Handed over as one argument, never read by a shell.
        {"https://a/?q=1;touch x&$(id) 'b'", true},
        {"HTTP://a", false},
        {"file:///etc/passwd", false},
        {"javascript:alert(1)", false},
        {"ftp", false},
        {"", false},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.url);
        std::filesystem::remove(mRecord);
        const std::string opening = std::string("Opening URL ") + c.url;
        const std::string refused =
            std::string("spawn_web_browser() called for url with protocol not on whitelist: ") + c.url;
        const std::size_t openingBefore = mCapture->count(XeError::LEVEL_INFO, opening);
        const std::size_t refusedBefore = mCapture->count(XeError::LEVEL_WARN, refused);
        mWindow.spawnWebBrowser(c.url, false);
        EXPECT_EQ(c.opens ? std::string(c.url) + "\n" : "", recorded());
        EXPECT_EQ(openingBefore + (c.opens ? 1 : 0), mCapture->count(XeError::LEVEL_INFO, opening));
        EXPECT_EQ(refusedBefore + (c.opens ? 0 : 1), mCapture->count(XeError::LEVEL_WARN, refused));
    }
}

TEST_F(LauncherTest, OnlyAnExistingFolderIsOpened)
{
    const std::string file = mDir.path("program");
    writeTestFile(file, "#!/bin/sh\n");
    mWindow.openFolder(file);
    mWindow.openFolder(mDir.path("missing"));
    mWindow.openFolder("");
    EXPECT_EQ("", recorded());
    EXPECT_EQ(3u, mCapture->count(XeError::LEVEL_WARN, "not a folder"));

    mWindow.openFolder(mDir.dir());
    EXPECT_EQ(mDir.dir() + "\n", recorded());
}

TEST_F(WindowOpsTest, ClipboardKeepsLineFeedsAndDropsTheCarriageReturnBeforeOne)
{
    EXPECT_FALSE(mWindow.hasClipboardText());
    std::u32string pasted = U"unchanged";
    EXPECT_FALSE(mWindow.pasteClipboardText(&pasted));
    EXPECT_EQ(U"unchanged", pasted);

    ASSERT_TRUE(mWindow.copyClipboardText(U"a\nb\u00e9"));
    EXPECT_EQ("a\nb\xc3\xa9", *mFactory.mClipboard[0]);
    EXPECT_TRUE(mWindow.hasClipboardText());
    ASSERT_TRUE(mWindow.pasteClipboardText(&pasted));
    EXPECT_EQ(U"a\nb\u00e9", pasted);

    const struct
    {
        const char* clipboard;
        std::u32string pasted;
    } cases[] = {
        {"a\r\nb", U"a\nb"},
        {"a\rb", U"a\rb"},
        {"\r\r\n\r", U"\r\n\r"},
        {"", U""},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.clipboard);
        mFactory.mClipboard[0] = c.clipboard;
        ASSERT_TRUE(mWindow.pasteClipboardText(&pasted));
        EXPECT_EQ(c.pasted, pasted);
    }
    EXPECT_FALSE(mWindow.pasteClipboardText(nullptr));
}

TEST_F(WindowOpsTest, PrimarySelectionIsKeptApartFromTheClipboard)
{
    mFactory.mClipboard[0] = "clip";
    EXPECT_FALSE(mWindow.hasSelectionText());
    ASSERT_TRUE(mWindow.copySelectionText(U"sel\nx"));
    std::u32string text;
    ASSERT_TRUE(mWindow.pasteSelectionText(&text));
    EXPECT_EQ(U"sel\nx", text);
    ASSERT_TRUE(mWindow.pasteClipboardText(&text));
    EXPECT_EQ(U"clip", text);
}

TEST_F(WindowOpsTest, CoordinatesFlipInTheClientAreaAndNeedAWindowAndATarget)
{
    mWindow.setClient(800, 600);
    XeCoordWindow window;
    XeCoordGL gl;
    XeCoordScreen screen;
    ASSERT_TRUE(mWindow.convertGLToWindow(XeCoordGL(5, 0), &window));
    EXPECT_EQ(XeCoordWindow(5, 599), window);
    ASSERT_TRUE(mWindow.convertWindowToGL(XeCoordWindow(5, 0), &gl));
    EXPECT_EQ(XeCoordGL(5, 599), gl);
    ASSERT_TRUE(mWindow.convertGLToScreen(XeCoordGL(5, 0), &screen));
    EXPECT_EQ(XeCoordScreen(105, 649), screen);
    ASSERT_TRUE(mWindow.convertScreenToGL(XeCoordScreen(105, 649), &gl));
    EXPECT_EQ(XeCoordGL(5, 0), gl);
    ASSERT_TRUE(mWindow.convertScreenToWindow(XeCoordScreen(100, 50), &window));
    EXPECT_EQ(XeCoordWindow(0, 0), window);

    EXPECT_FALSE(mWindow.convertGLToWindow(gl, nullptr));
    EXPECT_FALSE(mWindow.convertWindowToGL(window, nullptr));
    EXPECT_FALSE(mWindow.convertWindowToScreen(window, nullptr));
    EXPECT_FALSE(mWindow.convertScreenToWindow(screen, nullptr));
    EXPECT_FALSE(mWindow.convertGLToScreen(gl, nullptr));
    EXPECT_FALSE(mWindow.convertScreenToGL(screen, nullptr));

    mWindow.dropNativeWindow();
    EXPECT_FALSE(mWindow.convertGLToWindow(gl, &window));
    EXPECT_FALSE(mWindow.convertWindowToGL(window, &gl));
    EXPECT_FALSE(mWindow.convertWindowToScreen(window, &screen));
    EXPECT_FALSE(mWindow.convertScreenToWindow(screen, &window));
    EXPECT_FALSE(mWindow.convertGLToScreen(gl, &screen));
    EXPECT_FALSE(mWindow.convertScreenToGL(screen, &gl));
    EXPECT_FALSE(mWindow.setCursorPosition(window));
    EXPECT_FALSE(mWindow.setPosition(screen));
    EXPECT_FALSE(mWindow.maximize());
}

TEST_F(WindowOpsTest, ClippingSavesTheEarlierConfinementOnceAndPutsItBack)
{
    mFactory.mMouseRect = XeWindowSDLFactory::Rect{1, 2, 3, 4};
    mFactory.mHaveMouseRect = true;
    mWindow.setMouseClipping(true);
    mWindow.setMouseClipping(true);
    EXPECT_EQ((Calls{"getMouseRect", "setMouseRect 0,0,640,480"}), native());
    mWindow.setMouseClipping(false);
    mWindow.setMouseClipping(false);
    EXPECT_EQ((Calls{"setMouseRect 1,2,3,4"}), native());

    // Refused: the flag stays off, so the next call tries again; nothing
    // saved frees the pointer on the way back.
    mFactory.mHaveMouseRect = false;
    mFactory.mMouseRectAccepted = false;
    mWindow.setMouseClipping(true);
    mFactory.mMouseRectAccepted = true;
    mWindow.setMouseClipping(true);
    mWindow.hide();
    EXPECT_EQ((Calls{"getMouseRect", "setMouseRect 0,0,640,480", "getMouseRect", "setMouseRect 0,0,640,480",
                     "setMouseRect none", "hideWindow 7"}),
              native());
}

TEST_F(WindowOpsTest, MovingThePointerReportsItInGLCoordinates)
{
    mWindow.setClient(800, 600);
    mCallbacks.mCalls.clear();
    ASSERT_TRUE(mWindow.setCursorPosition(XeCoordWindow(10, 0)));
    EXPECT_EQ(Calls{"move 10,599 m0"}, mCallbacks.mCalls);
    XeCoordWindow position;
    ASSERT_TRUE(mWindow.getCursorPosition(&position));
    EXPECT_EQ(XeCoordWindow(10, 0), position);
    EXPECT_FALSE(mWindow.getCursorPosition(nullptr));
    mWindow.captureMouse();
    mWindow.releaseMouse();
    EXPECT_EQ((Calls{"warpMouse 10,0", "captureMouse", "releaseMouse"}), native());
}

TEST_F(WindowOpsTest, PlacementKeepsTheOtherHalfOfTheRectangle)
{
    XeCoordScreen position;
    XeCoordScreen size;
    XeCoordWindow client;
    ASSERT_TRUE(mWindow.getPosition(&position));
    ASSERT_TRUE(mWindow.getSize(&size));
    ASSERT_TRUE(mWindow.getClientSize(&client));
    EXPECT_EQ(XeCoordScreen(98, 30), position);
    EXPECT_EQ(XeCoordScreen(644, 502), size);
    EXPECT_EQ(XeCoordWindow(640, 480), client);

    ASSERT_TRUE(mWindow.setPosition(XeCoordScreen(5, 6)));
    EXPECT_EQ((Calls{"setWindowSize 644x502", "setWindowPosition 5,6"}), native());
    // The client size gets the frame added; the window is restored first.
    ASSERT_TRUE(mWindow.setClientSizeImpl(XeCoordWindow(800, 600)));
    EXPECT_EQ((Calls{"restoreWindow 7", "setWindowSize 804x622", "setWindowPosition 98,30"}), native());
    ASSERT_TRUE(mWindow.maximize());
    mWindow.bringToFront();
    mWindow.focusClient();
    mWindow.setTitle("Stonebay \xe2\x80\x94 test");
    mWindow.flashIcon(2.6f);
    EXPECT_EQ((Calls{"maximizeWindow 7", "raiseWindow 7", "focusWindow 7", "setWindowTitle Stonebay \xe2\x80\x94 test",
                     "flashWindow 5"}),
              native());

    mFactory.mWindowState = XeWindowSDLFactory::STATE_VISIBLE | XeWindowSDLFactory::STATE_MAXIMIZED;
    EXPECT_TRUE(mWindow.getVisible());
    EXPECT_FALSE(mWindow.getMinimized());
    EXPECT_TRUE(mWindow.getMaximized());
}

TEST(WindowOpsRules, ColourPackingFlashCountAndDisplayScale)
{
    const struct
    {
        float red, green, blue;
        std::uint32_t packed;
    } colours[] = {
        {1.0f, 0.5f, 0.0f, 255u | 127u << 8},
        {0.0f, 0.0f, 1.0f, 255u << 16},
        // Beyond 1.0 only the low 8 bits are kept.
        {2.0f, 0.0f, 0.0f, 254u},
    };
    for (const auto& c : colours)
    {
        EXPECT_EQ(c.packed, XeWindowSDL::packColor(c.red, c.green, c.blue)) << c.red << " " << c.green;
    }
    const struct
    {
        float seconds;
        std::int32_t count;
    } flashes[] = {{2.6f, 5}, {0.4f, 0}, {0.0f, 0}, {-3.0f, 0}, {NAN, 0}};
    for (const auto& f : flashes)
    {
        EXPECT_EQ(f.count, XeWindowSDL::flashCount(f.seconds)) << f.seconds;
    }
    EXPECT_NEAR(1.5f, XeWindowSDL::scaleForDPI(144.0f), 1.5f * 4 * std::numeric_limits<float>::epsilon());
    EXPECT_FLOAT_EQ(1.0f, XeWindowSDL::scaleForDPI(96.0f));
}

TEST_F(WindowOpsTest, SystemUISizeFollowsTheWindowsDisplayAndFallsBackToOne)
{
    mFactory.mDisplayDPI = 144.0f;
    EXPECT_NEAR(1.5f, mWindow.getSystemUISize(), 1.5f * 4 * std::numeric_limits<float>::epsilon());
    EXPECT_EQ(0u, mCapture->count(XeError::LEVEL_WARN, "DPI"));

    mFactory.mWindowDisplay = -1;
    EXPECT_EQ(1.0f, mWindow.getSystemUISize());
    mFactory.mWindowDisplay = 0;
    mFactory.mDisplayDPI = 0.0f;
    EXPECT_EQ(1.0f, mWindow.getSystemUISize());
    EXPECT_EQ(2u, mCapture->count(XeError::LEVEL_WARN,
                                  "Could not determine DPI for monitor. Setting scale to default 100 %"));
    XeWindowSDL::setDPIAwareness();
}

TEST_F(WindowOpsTest, ServicesThisPlatformLacksGiveTheirFixedAnswers)
{
    float red = 0.25f, green = 0.5f, blue = 0.75f;
    EXPECT_FALSE(mWindow.dialogColorPicker(&red, &green, &blue));
    EXPECT_EQ(0.25f, red);
    EXPECT_EQ(0.5f, green);
    EXPECT_EQ(0.75f, blue);
    ASSERT_NE(nullptr, mWindow.getDirectInput8());
    EXPECT_EQ(nullptr, *static_cast<void**>(mWindow.getDirectInput8()));
    EXPECT_FALSE(mWindow.enumerateInputDevices(0, nullptr, nullptr, nullptr));
    EXPECT_TRUE(XeWindow::getPlatformFallbackFonts().empty());
}

TEST(WindowOpsNative, ClipboardRoundTripsThroughTheDisplayOnTheWindowThread)
{
    RecordingCallbacks callbacks;
    NativeWindowStub window(&callbacks);
    ASSERT_TRUE(window.settle());
    ASSERT_TRUE(window.copyClipboardText(U"one\ntwo \u00e9 \U0001F600"))
        << "the window thread needs a display (DISPLAY): " << SDL_GetError();
    EXPECT_TRUE(window.hasClipboardText());
    std::u32string text;
    ASSERT_TRUE(window.pasteClipboardText(&text));
    EXPECT_EQ(U"one\ntwo \u00e9 \U0001F600", text);
}
