#include "xewindowsdl.h"

#include "fakewindowfactory.h"
#include "windowtestsupport.h"
#include "xelogcapture.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace
{
// A window whose native side is a number; the test plays the window thread
// and hands it events directly.
class ProcWindow : public XeWindowSDL
{
public:
    explicit ProcWindow(XeWindowCallbacks* callbacks) : XeWindowSDL(callbacks, 0, WithoutNativeWindow{})
    {
        sHandleLeftUp = true;
        sHandleDoubleClick = true;
        mWindowHandle = 7;
        mClientRect = NativeRect{0, 0, 640, 480};
        mHaveClientRect = true;
    }
    void setFullscreen(std::int32_t width, std::int32_t height, std::int32_t refresh)
    {
        mFullscreen = true;
        mFullscreenWidth = width;
        mFullscreenHeight = height;
        mFullscreenRefresh = refresh;
    }
};

SDL_Event windowEvent(Uint8 which, Sint32 data1 = 0, Sint32 data2 = 0)
{
    SDL_Event event{};
    event.type = SDL_WINDOWEVENT;
    event.window.event = which;
    event.window.data1 = data1;
    event.window.data2 = data2;
    return event;
}

SDL_Event wheel(float y, float x = 0.0f, Sint32 at = 100)
{
    SDL_Event event{};
    event.type = SDL_MOUSEWHEEL;
    event.wheel.preciseY = y;
    event.wheel.preciseX = x;
    event.wheel.mouseX = at;
    event.wheel.mouseY = 100;
    return event;
}

SDL_Event button(Uint32 type, Uint8 which, Uint8 clicks = 1, Sint32 x = 10, Sint32 y = 20)
{
    SDL_Event event{};
    event.type = type;
    event.button.button = which;
    event.button.clicks = clicks;
    event.button.x = x;
    event.button.y = y;
    return event;
}

SDL_Event motion(Sint32 x, Sint32 y, Sint32 dx = 0, Sint32 dy = 0)
{
    SDL_Event event{};
    event.type = SDL_MOUSEMOTION;
    event.motion.x = x;
    event.motion.y = y;
    event.motion.xrel = dx;
    event.motion.yrel = dy;
    return event;
}

class WindowProcTest : public LogCaptureTest
{
protected:
    void SetUp() override
    {
        LogCaptureTest::SetUp();
        // The client size, as the window thread learns it.
        mWindow.handleNativeEvent(windowEvent(SDL_WINDOWEVENT_SIZE_CHANGED, 640, 480));
        frame();
    }

    // Runs one frame's input and returns what the application heard.
    std::vector<std::string> frame()
    {
        mCallbacks.mCalls.clear();
        mWindow.gatherInput();
        return mCallbacks.mCalls;
    }

    std::vector<std::string> feed(const std::vector<SDL_Event>& events)
    {
        for (const SDL_Event& event : events)
        {
            mWindow.handleNativeEvent(event);
        }
        return frame();
    }

    FakeWindowFactory mFactory;
    RecordingCallbacks mCallbacks;
    ProcWindow mWindow{&mCallbacks};
};

using Calls = std::vector<std::string>;
} // namespace

TEST_F(WindowProcTest, WheelDeltasAddUpToWholeClicks)
{
    const struct
    {
        std::vector<SDL_Event> mEvents;
        Calls mExpected;
    } frames[] = {
        {{wheel(40.0f / 120), wheel(40.0f / 120)}, {}},
        {{wheel(40.0f / 120)}, {"wheel -1"}},
        // 250 gives two clicks; the 10 left over are dropped.
        {{wheel(250.0f / 120)}, {"wheel -2"}},
        {{wheel(110.0f / 120)}, {}},
        {{wheel(10.0f / 120)}, {"wheel -1"}},
        {{wheel(-1.0f)}, {"wheel 1"}},
        {{wheel(0.0f, 1.0f)}, {"hwheel 1"}},
        // Outside the client area: swallowed, the sum untouched.
        {{wheel(80.0f / 120), wheel(1.0f, 0.0f, 700), wheel(40.0f / 120)}, {"wheel -1"}},
        // One huge turn neither wraps nor overflows.
        {{wheel(400.0f)}, {"wheel -400"}},
    };
    for (const auto& f : frames)
    {
        EXPECT_EQ(f.mExpected, feed(f.mEvents));
    }
}

TEST_F(WindowProcTest, MinimisingAndRestoring)
{
    EXPECT_EQ(Calls{"activate 0"}, feed({windowEvent(SDL_WINDOWEVENT_MINIMIZED)}));
    EXPECT_EQ(Calls{}, feed({windowEvent(SDL_WINDOWEVENT_MINIMIZED)}));
    EXPECT_EQ((Calls{"activate 1", "resize 640x480"}), feed({windowEvent(SDL_WINDOWEVENT_RESTORED)}));
    EXPECT_EQ((Calls{"resize 800x600"}), feed({windowEvent(SDL_WINDOWEVENT_SIZE_CHANGED, 800, 600)}));
    EXPECT_EQ((Calls{"activate 1", "resize 800x600"}), feed({windowEvent(SDL_WINDOWEVENT_MAXIMIZED)}));
}

TEST_F(WindowProcTest, RightPressesComeFirstAndAtThePointer)
{
    // Window (10, 20) is GL (10, 459) in a 480-high client area.
    const Calls calls = feed({motion(10, 20), button(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_LEFT),
                              button(SDL_MOUSEBUTTONUP, SDL_BUTTON_LEFT, 1, 12, 22),
                              button(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_RIGHT),
                              button(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_X2)});
    EXPECT_EQ((Calls{"move 10,459 m0", "rdown 10,459 m0", "move 10,459 m0", "move 10,459 m0",
                     "down 10,459 m0", "up 12,457 m0", "xdown5 12,457 m0"}),
              calls);
    // The release moved the pointer; the next frame reports it first.
    EXPECT_EQ((Calls{"move 12,457 m0", "rup 12,457 m0", "mdown 12,457 m0", "xup4 12,457 m0"}),
              feed({button(SDL_MOUSEBUTTONUP, SDL_BUTTON_RIGHT), button(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_MIDDLE),
                    button(SDL_MOUSEBUTTONUP, SDL_BUTTON_X1)}));
}

TEST_F(WindowProcTest, LeavingTheApplicationSwallowsTheNextDoubleClick)
{
    EXPECT_EQ((Calls{"activateapp 0", "focuslost"}), feed({windowEvent(SDL_WINDOWEVENT_FOCUS_LOST)}));
    EXPECT_EQ(Calls{}, feed({button(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_LEFT, 2)}));
    EXPECT_EQ(Calls{"dblclick 10,459 m0"}, feed({button(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_LEFT, 2)}));
    EXPECT_EQ((Calls{"activateapp 1", "focus", "move 10,459 m0"}), feed({windowEvent(SDL_WINDOWEVENT_FOCUS_GAINED)}));
}

TEST_F(WindowProcTest, FullscreenActivationSwitchesTheDisplayMode)
{
    mWindow.setFullscreen(1920, 1080, 75);
    feed({windowEvent(SDL_WINDOWEVENT_FOCUS_LOST)});
    EXPECT_EQ(Calls{"resetDisplayMode"}, mFactory.calls("resetDisplayMode"));
    feed({windowEvent(SDL_WINDOWEVENT_FOCUS_GAINED)});
    EXPECT_EQ(Calls{"setDisplayMode 1920x1080@75"}, mFactory.calls("setDisplayMode"));
}

TEST_F(WindowProcTest, KeysAndTextReachTheKeyboardAndTheApplication)
{
    SDL_Event key{};
    key.type = SDL_KEYDOWN;
    key.key.keysym.sym = SDLK_a;
    key.key.keysym.scancode = SDL_SCANCODE_A;
    const Calls calls = feed({key});
    ASSERT_EQ(1u, calls.size());
    EXPECT_EQ(0u, calls[0].rfind("keydown 65 ", 0));
    XeSD data = mWindow.getNativeKeyData();
    EXPECT_EQ(65, data["virtual_key"].toInteger());
    EXPECT_EQ(SDL_SCANCODE_A, data["scan_code"].toInteger());
    EXPECT_EQ((XeSD::Binary{0, 0, 1, 0}), data["msg"].toBinary());

    SDL_Event text{};
    text.type = SDL_TEXTINPUT;
    std::strcpy(text.text.text, "\xF0\x9F\x98\x80");
    EXPECT_EQ(Calls{"char 128512 m0"}, feed({text}));
}

TEST_F(WindowProcTest, WindowLifeEvents)
{
    SDL_Event quit{};
    quit.type = SDL_QUIT;
    SDL_Event device{};
    device.type = SDL_JOYDEVICEADDED;
    SDL_Event timer{};
    timer.type = XeWindowSDLFactory::timerEventType();
    SDL_Event display{};
    display.type = SDL_DISPLAYEVENT;
    const struct
    {
        std::vector<SDL_Event> mEvents;
        Calls mExpected;
    } cases[] = {
        // The quit that echoes a window close is not a second request.
        {{windowEvent(SDL_WINDOWEVENT_CLOSE), quit}, {"closerequest", "quit"}},
        {{quit}, {"closerequest", "quit"}},
        {{windowEvent(SDL_WINDOWEVENT_EXPOSED)}, {"paint 0,0 640x480"}},
        {{device, timer, display}, {"device", "timer", "display", "focus"}},
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ(c.mExpected, feed(c.mEvents));
    }
    mCallbacks.mCloseResult = false;
    EXPECT_EQ(Calls{"closerequest"}, feed({windowEvent(SDL_WINDOWEVENT_CLOSE)}));
}

TEST_F(WindowProcTest, RelativeMotionIsSummedWithYUp)
{
    feed({motion(1, 1, 5, 3), motion(2, 2, -1, 4)});
    XeCoordWindow delta;
    ASSERT_TRUE(mWindow.getCursorDelta(&delta));
    EXPECT_EQ(XeCoordWindow(4, -7), delta);
}

TEST_F(WindowProcTest, UnhandledEventsAreLoggedInHexadecimal)
{
    XeError::setDefaultLogLevel(XeError::LEVEL_DEBUG);
    SDL_Event event{};
    event.type = SDL_CLIPBOARDUPDATE;
    feed({event});
    EXPECT_EQ(1u, mCapture->count(XeError::LEVEL_DEBUG, "Unhandled windows message code: 0x900"));
}

TEST_F(WindowProcTest, DroppedTextIsADropAtThePointerAndDroppedFilesAreLeft)
{
    feed({motion(15, 40)});
    auto dropOf = [](Uint32 type, const char* text) {
        SDL_Event event{};
        event.type = type;
        event.drop.file = text ? SDL_strdup(text) : nullptr;
        return event;
    };
    EXPECT_EQ(Calls{}, feed({dropOf(SDL_DROPBEGIN, nullptr), dropOf(SDL_DROPFILE, "/tmp/picture.png"),
                             dropOf(SDL_DROPCOMPLETE, nullptr)}));
    const Calls dropped = feed({dropOf(SDL_DROPBEGIN, nullptr), dropOf(SDL_DROPTEXT, "https://example.org/x"),
                                dropOf(SDL_DROPCOMPLETE, nullptr)});
    ASSERT_EQ(dropped.size(), 1u);
    EXPECT_EQ(dropped[0].rfind("drag3 15,", 0), 0u) << dropped[0];
    EXPECT_NE(dropped[0].find(" https://example.org/x"), std::string::npos) << dropped[0];
}
