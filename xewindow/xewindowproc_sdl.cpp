// The SDL window's window procedure: each native event becomes work on the
// window thread and, for what the application must hear about, a callable
// queued for the main thread's gatherInput.

#include "xewindowsdl.h"

#include "xeerror.h"
#include "xefasttimer.h"
#include "xekeyboardsdl.h"
#include "xeunicode.h"
#include "xewindowcallbacks.h"

#include <SDL.h>

#include <algorithm>
#include <cmath>
#include <ios>

bool XeWindowSDL::sHandleLeftUp = true;
bool XeWindowSDL::sHandleDoubleClick = true;

namespace
{
// The native message numbers kept in the native key data.
constexpr std::uint32_t MSG_KEYDOWN = 0x100;
constexpr std::uint32_t MSG_KEYUP = 0x101;
constexpr std::uint32_t MSG_CHAR = 0x102;
constexpr std::uint32_t MSG_SYSKEYDOWN = 0x104;
constexpr std::uint32_t MSG_SYSKEYUP = 0x105;
// Bit 24 of the key message's parameter: a key of the extended set.
constexpr std::uint32_t EXTENDED_KEY_BIT = 1u << 24;
constexpr std::uint32_t EXTENDED_KEY_FLAG = 0x100;
constexpr std::int32_t WHEEL_DELTA = 120;
constexpr std::uint32_t SIZE_RESTORED = 0;
constexpr std::uint32_t SIZE_MINIMIZED = 1;
constexpr std::uint32_t SIZE_MAXIMIZED = 2;

XeTrace::BlockTimerStatHandle& handleMouseTimer()
{
    static XeTrace::BlockTimerStatHandle timer("Handle Mouse");
    return timer;
}

bool isExtendedKey(SDL_Scancode code)
{
    switch (code)
    {
    case SDL_SCANCODE_RCTRL:
    case SDL_SCANCODE_RALT:
    case SDL_SCANCODE_INSERT:
    case SDL_SCANCODE_DELETE:
    case SDL_SCANCODE_HOME:
    case SDL_SCANCODE_END:
    case SDL_SCANCODE_PAGEUP:
    case SDL_SCANCODE_PAGEDOWN:
    case SDL_SCANCODE_LEFT:
    case SDL_SCANCODE_RIGHT:
    case SDL_SCANCODE_UP:
    case SDL_SCANCODE_DOWN:
    case SDL_SCANCODE_KP_ENTER:
    case SDL_SCANCODE_KP_DIVIDE:
    case SDL_SCANCODE_NUMLOCKCLEAR:
    case SDL_SCANCODE_PRINTSCREEN:
        return true;
    default:
        return false;
    }
}

XeWindowCallbacks::MASK mouseMask()
{
    return gKeyboard ? gKeyboard->currentModifierMask(true) : 0;
}

XeWindowCallbacks::MASK keyMask()
{
    return gKeyboard ? gKeyboard->currentModifierMask(false) : 0;
}
} // namespace

void XeWindowSDL::push(EventQueue& queue, Work work)
{
    // A closed queue raises, which the window thread's loop reports.
    queue.push(std::move(work));
}

void XeWindowSDL::handleNativeEvent(const SDL_Event& event)
{
    if (event.type == XeWindowSDLFactory::timerEventType())
    {
        push(mGeneralEventQueue, [this]() { mCallbacks->handleTimerEvent(this); });
        return;
    }
    switch (event.type)
    {
    case SDL_WINDOWEVENT:
        handleWindowEvent(event);
        return;
    case SDL_QUIT:
        // The last window's close request comes twice; the second is only
        // taken for one when no window close preceded it (a signal, say).
        if (mCloseSeen)
        {
            mCloseSeen = false;
        }
        else
        {
            handleClose();
        }
        return;
    case SDL_DISPLAYEVENT:
        push(mGeneralEventQueue, [this]() { mCallbacks->handleDisplayChanged(); });
        push(mGeneralEventQueue, [this]() { mCallbacks->handleFocus(this); });
        return;
    case SDL_KEYDOWN:
    case SDL_KEYUP:
        handleKey(event);
        return;
    case SDL_TEXTINPUT:
        handleText(event);
        return;
    case SDL_TEXTEDITING:
        handleTextEditing(event);
        return;
    case SDL_MOUSEMOTION:
        handleMouseMotion(event);
        return;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
        handleMouseButton(event);
        return;
    case SDL_MOUSEWHEEL:
        handleWheel(event);
        return;
    case SDL_DROPBEGIN:
    case SDL_DROPTEXT:
    case SDL_DROPFILE:
    case SDL_DROPCOMPLETE:
        handleDrop(event);
        return;
    case SDL_JOYDEVICEADDED:
    case SDL_JOYDEVICEREMOVED:
        push(mGeneralEventQueue, [this]() { mCallbacks->handleDeviceChange(this); });
        return;
    default:
        XE_DEBUGS("Window") << "Unhandled windows message code: 0x" << std::hex << event.type << std::dec;
        return;
    }
}

void XeWindowSDL::handleClose()
{
    push(mGeneralEventQueue, [this]() {
        if (mCallbacks->handleCloseRequest(this))
        {
            mCallbacks->handleQuit(this);
        }
    });
}

void XeWindowSDL::handleWindowEvent(const SDL_Event& event)
{
    switch (event.window.event)
    {
    case SDL_WINDOWEVENT_MOVED:
        updateWindowRect();
        return;
    case SDL_WINDOWEVENT_SIZE_CHANGED:
        updateWindowRect();
        mThreadClientWidth = event.window.data1;
        mThreadClientHeight = event.window.data2;
        // A minimised window reports no size.
        if (mLastSizeType != SIZE_MINIMIZED)
        {
            handleSize(mLastSizeType, mThreadClientWidth, mThreadClientHeight);
        }
        return;
    case SDL_WINDOWEVENT_MINIMIZED:
        updateWindowRect();
        handleSize(SIZE_MINIMIZED, 0, 0);
        return;
    case SDL_WINDOWEVENT_MAXIMIZED:
        updateWindowRect();
        handleSize(SIZE_MAXIMIZED, mThreadClientWidth, mThreadClientHeight);
        return;
    case SDL_WINDOWEVENT_RESTORED:
        updateWindowRect();
        handleSize(SIZE_RESTORED, mThreadClientWidth, mThreadClientHeight);
        return;
    case SDL_WINDOWEVENT_FOCUS_GAINED:
    case SDL_WINDOWEVENT_FOCUS_LOST:
    {
        // The application's only window: its focus is the application's
        // activation.
        const bool gained = event.window.event == SDL_WINDOWEVENT_FOCUS_GAINED;
        push(mGeneralEventQueue, [this, gained]() { activateApp(gained); });
        push(mGeneralEventQueue, [this, gained]() {
            if (gained)
            {
                mCallbacks->handleFocus(this);
            }
            else
            {
                mCallbacks->handleFocusLost(this);
            }
        });
        return;
    }
    case SDL_WINDOWEVENT_EXPOSED:
    {
        const std::int32_t width = mThreadClientWidth;
        const std::int32_t height = mThreadClientHeight;
        push(mGeneralEventQueue, [this, width, height]() { mCallbacks->handlePaint(this, 0, 0, width, height); });
        return;
    }
    case SDL_WINDOWEVENT_CLOSE:
        mCloseSeen = true;
        handleClose();
        return;
    case SDL_WINDOWEVENT_DISPLAY_CHANGED:
    {
        const float scale = XeWindowSDLFactory::get().getDisplayScale(event.window.data1);
        if (scale > 0.0f && scale != mDisplayScale)
        {
            const bool known = mDisplayScale > 0.0f;
            mDisplayScale = scale;
            if (known)
            {
                const std::int32_t width = mThreadClientWidth;
                const std::int32_t height = mThreadClientHeight;
                push(mGeneralEventQueue, [this, scale, width, height]() {
                    mCallbacks->handleDPIChanged(this, scale, width, height);
                });
            }
        }
        return;
    }
    case SDL_WINDOWEVENT_SHOWN:
    case SDL_WINDOWEVENT_HIDDEN:
    case SDL_WINDOWEVENT_ENTER:
    case SDL_WINDOWEVENT_LEAVE:
    case SDL_WINDOWEVENT_TAKE_FOCUS:
    case SDL_WINDOWEVENT_RESIZED:
        // Passed on without a word, like the native system's own chatter.
        return;
    default:
        XE_DEBUGS("Window") << "Unhandled windows message code: 0x" << std::hex << event.type << std::dec;
        return;
    }
}

void XeWindowSDL::handleSize(std::uint32_t sizeType, std::int32_t width, std::int32_t height)
{
    if (sizeType == SIZE_MINIMIZED)
    {
        if (mLastSizeType != SIZE_MINIMIZED)
        {
            push(mGeneralEventQueue, [this]() { mCallbacks->handleActivate(this, false); });
        }
        mLastSizeType = SIZE_MINIMIZED;
        return;
    }
    if (mLastSizeType != sizeType)
    {
        push(mGeneralEventQueue, [this]() { mCallbacks->handleActivate(this, true); });
    }
    push(mGeneralEventQueue, [this, width, height]() { mCallbacks->handleResize(this, width, height); });
    mLastSizeType = sizeType;
}

void XeWindowSDL::activateApp(bool activating)
{
    if (mFullscreen)
    {
        if (activating)
        {
            setDisplayResolution(mFullscreenWidth, mFullscreenHeight, mFullscreenRefresh);
            restore();
        }
        else
        {
            minimize();
            resetDisplayResolution();
            sHandleDoubleClick = false;
        }
    }
    else if (!activating)
    {
        sHandleDoubleClick = false;
    }
    mCallbacks->handleActivateApp(this, activating);
}

void XeWindowSDL::minimize()
{
    const std::uint32_t handle = mWindowHandle;
    if (handle)
    {
        postWork([handle]() { XeWindowSDLFactory::get().minimizeWindow(handle); });
    }
}

void XeWindowSDL::restore()
{
    const std::uint32_t handle = mWindowHandle;
    if (handle)
    {
        postWork([handle]() { XeWindowSDLFactory::get().restoreWindow(handle); });
    }
}

void XeWindowSDL::handleKey(const SDL_Event& event)
{
    const SDL_Keysym& key = event.key.keysym;
    const bool down = event.type == SDL_KEYDOWN;
    const bool numLock = (key.mod & KMOD_NUM) != 0;
    const std::uint16_t virtualKey = XeKeyboardSDL::virtualKeyFromSDL(key.sym, numLock);
    const bool extended = isExtendedKey(key.scancode);
    // Alt or F10 make the system variant of the key message.
    const bool system = (key.mod & KMOD_ALT) != 0 || key.sym == SDLK_F10;
    const std::uint32_t msg = down ? (system ? MSG_SYSKEYDOWN : MSG_KEYDOWN) : (system ? MSG_SYSKEYUP : MSG_KEYUP);
    const std::uint32_t scanCode = static_cast<std::uint32_t>(key.scancode) & 0xFF;
    const std::uint32_t lParam = 1 | (scanCode << 16) | (extended ? EXTENDED_KEY_BIT : 0) |
                                 (event.key.repeat ? (1u << 30) : 0) | (down ? 0 : (3u << 30));
    push(mGeneralEventQueue, [this, virtualKey, extended, msg, scanCode, lParam, down]() {
        recordKeyMessage(scanCode, virtualKey, msg, virtualKey, lParam, down);
        if (!gKeyboard)
        {
            return;
        }
        const XeWindowCallbacks::MASK flag = extended ? EXTENDED_KEY_FLAG : 0;
        if (down)
        {
            gKeyboard->handleKeyDown(virtualKey, flag);
        }
        else
        {
            gKeyboard->handleKeyUp(virtualKey, flag);
        }
    });
}

void XeWindowSDL::handleText(const SDL_Event& event)
{
    const std::string text = event.text.text;
    push(mGeneralEventQueue, [this, text]() {
        // While a composition shows, the text is its result and goes to the
        // widget that shows it.
        if (mPreeditor && !mShownPreedit.empty())
        {
            ImeComposition commit;
            commit.mHasResult = true;
            commit.mResult = utf8_to_wstring(text);
            commit.mHasPreedit = true;
            handleImeComposition(commit);
            return;
        }
        for (char16_t unit : utf8_to_utf16(text))
        {
            recordCharMessage(unit, MSG_CHAR, unit, 0);
            handleUnicodeUTF16(unit, keyMask());
        }
    });
}

void XeWindowSDL::handleTextEditing(const SDL_Event& event)
{
    ImeComposition composition;
    composition.mHasPreedit = true;
    composition.mPreedit = utf8_to_wstring(event.edit.text);
    // The system counts the caret in characters.
    composition.mCaret = event.edit.start;
    push(mGeneralEventQueue, [this, composition]() { handleImeComposition(composition); });
}

void XeWindowSDL::handleMouseMotion(const SDL_Event& event)
{
    const std::int32_t x = event.motion.x;
    const std::int32_t y = event.motion.y;
    push(mGeneralEventQueue, [this, x, y]() {
        mMouseMask = mouseMask();
        mCursorPosition.set(x, y);
    });
    // The relative motion, with y upwards as in GL.
    XeMutexLock lock(&mRawMouseMutex);
    mRawMouseDelta.mX += event.motion.xrel;
    mRawMouseDelta.mY -= event.motion.yrel;
}

void XeWindowSDL::handleMouseButton(const SDL_Event& event)
{
    const bool down = event.type == SDL_MOUSEBUTTONDOWN;
    const XeCoordWindow click(event.button.x, event.button.y);
    const auto glOf = [this](const XeCoordWindow& at) {
        XeCoordGL out(at.mX, at.mY);
        convertWindowToGL(at, &out);
        return out;
    };
    switch (event.button.button)
    {
    case SDL_BUTTON_LEFT:
        if (down && event.button.clicks >= 2 && event.button.clicks % 2 == 0)
        {
            push(mMouseButtonQueue, [this, click, glOf]() {
                if (sHandleDoubleClick)
                {
                    mCursorPosition = click;
                    mCallbacks->handleDoubleClick(this, glOf(click), mouseMask());
                }
                else
                {
                    sHandleDoubleClick = true;
                }
            });
        }
        else if (down)
        {
            XeTrace::BlockTimer timer(handleMouseTimer());
            push(mMouseButtonQueue, [this, glOf]() {
                sHandleLeftUp = true;
                const XeCoordGL at = glOf(mCursorPosition);
                mCallbacks->handleMouseMove(this, at, mouseMask());
                mCallbacks->handleMouseDown(this, at, mouseMask());
            });
        }
        else
        {
            push(mMouseButtonQueue, [this, click, glOf]() {
                XeTrace::BlockTimer timer(handleMouseTimer());
                if (sHandleLeftUp)
                {
                    sHandleDoubleClick = true;
                    mCursorPosition = click;
                    mCallbacks->handleMouseUp(this, glOf(click), mouseMask());
                }
                else
                {
                    sHandleLeftUp = true;
                }
            });
        }
        return;
    case SDL_BUTTON_RIGHT:
    {
        XeTrace::BlockTimer timer(handleMouseTimer());
        if (down)
        {
            // Through the general queue: ahead of the frame's left, middle
            // and extra buttons.
            push(mGeneralEventQueue, [this, glOf]() {
                const XeCoordGL at = glOf(mCursorPosition);
                mCallbacks->handleMouseMove(this, at, mouseMask());
                mCallbacks->handleRightMouseDown(this, at, mouseMask());
            });
        }
        else
        {
            push(mMouseButtonQueue,
                 [this, glOf]() { mCallbacks->handleRightMouseUp(this, glOf(mCursorPosition), mouseMask()); });
        }
        return;
    }
    case SDL_BUTTON_MIDDLE:
    {
        XeTrace::BlockTimer timer(handleMouseTimer());
        push(mMouseButtonQueue, [this, down, glOf]() {
            if (down)
            {
                mCallbacks->handleMiddleMouseDown(this, glOf(mCursorPosition), mouseMask());
            }
            else
            {
                mCallbacks->handleMiddleMouseUp(this, glOf(mCursorPosition), mouseMask());
            }
        });
        return;
    }
    case SDL_BUTTON_X1:
    case SDL_BUTTON_X2:
    {
        const std::int32_t button = event.button.button == SDL_BUTTON_X1 ? 4 : 5;
        push(mMouseButtonQueue, [this, down, button, glOf]() {
            XeTrace::BlockTimer timer(handleMouseTimer());
            if (down)
            {
                mCallbacks->handleOtherMouseDown(this, glOf(mCursorPosition), mouseMask(), button);
            }
            else
            {
                mCallbacks->handleOtherMouseUp(this, glOf(mCursorPosition), mouseMask(), button);
            }
        });
        return;
    }
    default:
        XE_DEBUGS("Window") << "Unhandled windows message code: 0x" << std::hex << event.type << std::dec;
        return;
    }
}

void XeWindowSDL::handleWheel(const SDL_Event& event)
{
    if (mThreadClientWidth <= 0 || mThreadClientHeight <= 0)
    {
        XeWindowSDLFactory::get().getClientSize(mWindowThread->getWindowHandle(), mThreadClientWidth,
                                                mThreadClientHeight);
    }
    const std::int32_t x = event.wheel.mouseX;
    const std::int32_t y = event.wheel.mouseY;
    if (mThreadClientWidth > 0 && mThreadClientHeight > 0 &&
        (x < 0 || y < 0 || x > mThreadClientWidth || y > mThreadClientHeight))
    {
        return;
    }
    const float flip = event.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -1.0f : 1.0f;
    const auto toDelta = [flip](float clicks) {
        // Whole deltas; a huge one is held to what 32 bits can sum.
        const float delta = std::clamp(clicks * flip * WHEEL_DELTA, -1.0e6f, 1.0e6f);
        return static_cast<std::int32_t>(std::lround(delta));
    };
    if (event.wheel.preciseY != 0.0f)
    {
        mWheelAccumulator += toDelta(event.wheel.preciseY);
        if (mWheelAccumulator >= WHEEL_DELTA || mWheelAccumulator <= -WHEEL_DELTA)
        {
            const std::int32_t clicks = mWheelAccumulator / -WHEEL_DELTA;
            mWheelAccumulator = 0;
            push(mGeneralEventQueue, [this, clicks]() { mCallbacks->handleScrollWheel(this, clicks); });
        }
    }
    if (event.wheel.preciseX != 0.0f)
    {
        mHWheelAccumulator += toDelta(event.wheel.preciseX);
        if (mHWheelAccumulator >= WHEEL_DELTA || mHWheelAccumulator <= -WHEEL_DELTA)
        {
            const std::int32_t clicks = mHWheelAccumulator / WHEEL_DELTA;
            mHWheelAccumulator = 0;
            push(mGeneralEventQueue, [this, clicks]() { mCallbacks->handleScrollHWheel(this, clicks); });
        }
    }
}

void XeWindowSDL::handleDrop(const SDL_Event& event)
{
    if (event.type != SDL_DROPTEXT && event.type != SDL_DROPFILE)
    {
        XE_DEBUGS("Window") << "Drop event 0x" << std::hex << event.type << std::dec;
        return;
    }
    // SDL hands the text over; it is ours to free.
    std::string text = event.drop.file ? event.drop.file : "";
    SDL_free(event.drop.file);
    if (event.type == SDL_DROPFILE)
    {
        XE_DEBUGS("Window") << "Dropped file left to the file-drop path";
        return;
    }
    push(mGeneralEventQueue, [this, text = std::move(text)]() {
        // SDL gives drops no position: the pointer's last one stands in.
        const XeCoordWindow client = mCursorPosition;
        XeCoordScreen raw(client.mX, client.mY);
        convertWindowToScreen(client, &raw);
        mDragDrop.drop(text, client, raw, mouseMask());
    });
}
