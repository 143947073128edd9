#pragma once

// An SDL window whose native side is only a number: the window thread runs
// (so posted work reaches the installed factory) but no native window
// exists, and the test sets the cached rectangles itself.

#include "xewindowsdl.h"

class NativeWindowStub : public XeWindowSDL
{
public:
    explicit NativeWindowStub(XeWindowCallbacks* callbacks) : XeWindowSDL(callbacks, 0, WithoutNativeWindow{})
    {
        mWindowHandle = 7;
        setClient(640, 480);
    }

    // A client area of that size at (100, 50) on the screen, with a 2-pixel
    // frame and a 20-pixel title bar around it.
    void setClient(std::int32_t width, std::int32_t height)
    {
        mClientRect = NativeRect{0, 0, width, height};
        mRect = NativeRect{98, 30, 100 + width + 2, 50 + height + 2};
        mClientOrigin = XeCoordScreen(100, 50);
        mHaveClientRect = true;
    }
    void dropNativeWindow() { mWindowHandle = 0; }

    // Returns once everything posted before has run on the window thread.
    bool settle()
    {
        return callOnWindowThread<bool>([]() { return true; }, false);
    }
    void feed(const SDL_Event& event) { handleNativeEvent(event); }
};
