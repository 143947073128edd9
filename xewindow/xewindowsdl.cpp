#include "xewindowsdl.h"
#include "xedxhardware.h"

#include "xeerror.h"
#include "xekeyboardsdl.h"
#include "xetimer.h"
#include "xewindowcallbacks.h"
#include "xewindowglsetup.h"

#include <SDL.h>
#include <X11/Xlib.h>

#include <algorithm>
#include <chrono>
#include <future>
#include <cstdint>
#include <iomanip>
#include <mutex>
#include <sstream>
#include <utility>
#include <vector>

namespace
{
// What the wake-up and function events carry, so that a stray event of the
// same type is recognised as not ours.
constexpr Sint32 WAKE_UP_CODE = 0xB0B0;
constexpr std::intptr_t WAKE_UP_DATA = 0x1337;
constexpr Sint32 FUNCTION_CODE = 0xF1C;

std::atomic<std::thread::id> sMainThreadId;
std::atomic<std::thread::id> sWindowThreadId;

// Both event types in one registration, made once per process.
Uint32 registeredEventBase()
{
    static const Uint32 base = SDL_RegisterEvents(2);
    return base;
}

// A debug trace of the window thread's loop under the tag "Window": always
// writes, or writes only when the text differs from the last one it wrote.
class LogChange
{
public:
    template <typename... ARGS> void always(const ARGS&... args) { XE_DEBUGS("Window") << format(args...); }

    template <typename... ARGS> void onChange(const ARGS&... args)
    {
        std::string text = format(args...);
        if (text != mLast)
        {
            XE_DEBUGS("Window") << text;
            mLast = std::move(text);
        }
    }

private:
    template <typename... ARGS> static std::string format(const ARGS&... args)
    {
        std::ostringstream out;
        (out << ... << args);
        return out.str();
    }

    std::string mLast;
};

struct Hex
{
    std::uint32_t mValue;
};

std::ostream& operator<<(std::ostream& out, const Hex& hex)
{
    return out << std::hex << hex.mValue << std::dec;
}

// Thread objects given up by wakeAndDestroy. Never destroyed as a whole: a
// given-up thread may still be running at process exit.
std::vector<std::unique_ptr<XeWindowSDL::XeWindowSDLThread>>& detachedThreads()
{
    static auto* threads = new std::vector<std::unique_ptr<XeWindowSDL::XeWindowSDLThread>>();
    return *threads;
}
} // namespace

class XeWindowSDL::XeWindowSDLThread::MessageQueue : public XeThreadSafeQueue<SDL_Event>
{
public:
    MessageQueue() : XeThreadSafeQueue<SDL_Event>(MESSAGE_QUEUE_SIZE) {}
};

//
// XeWindowSDL
//

XeWindowSDL::XeWindowSDL(XeWindowCallbacks* callbacks, std::uint32_t flags, WithoutNativeWindow)
    : XeWindowNoDisplay(callbacks, false, flags)
{
    sMainThreadId = std::this_thread::get_id();
    XeWindowSDLThread::reapDetached();
    mWindowThread = std::make_unique<XeWindowSDLThread>(this);
    xe_install_keyboard(new XeKeyboardSDL(), callbacks);
    // Input methods start closed.
    allowLanguageTextInput(nullptr, false);
}

XeWindowSDL::XeWindowSDL(XeWindowCallbacks* callbacks, const std::string& title, const std::string& name,
                         std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height,
                         std::uint32_t flags, bool fullscreen, bool, bool enableVSync, bool, bool,
                         std::uint32_t fsaaSamples, std::uint32_t maxCores, float maxGLVersion)
    : XeWindowNoDisplay(callbacks, fullscreen, flags)
{
    sMainThreadId = std::this_thread::get_id();
    mMaxCores = std::min<std::uint32_t>(maxCores, 64);
    mMaxGLVersion = maxGLVersion;
    // Before any thread of the window starts: threads inherit the mask.
    if (const std::uint64_t mask = affinityMask(maxCores))
    {
        if (!XeWindowSDLFactory::get().setProcessAffinity(mask))
        {
            XE_WARNS("Window") << "Could not set the process affinity";
        }
    }
    XeWindowSDLThread::reapDetached();
    mWindowThread = std::make_unique<XeWindowSDLThread>(this);
    // Input methods start closed.
    allowLanguageTextInput(nullptr, false);
    mFSAASamples = fsaaSamples;
    xe_install_keyboard(new XeKeyboardSDL(), callbacks);
    mTitle = convertTitle(title);
    mClassName = convertTitle(name);
    if (!waitForNativeVideo())
    {
        OSMessageBox(translate("MBRegClassFailed"), translate("MBError"), OSMB_OK);
        return;
    }

    Rect desktop;
    if (XeWindowSDLFactory::get().getDesktopBounds(desktop))
    {
        clampPosition(desktop, 0, x, y, width, height);
    }
    DisplayMode current;
    const bool haveCurrent = XeWindowSDLFactory::get().getCurrentDisplayMode(current);
    if (haveCurrent && current.mHeight > 0)
    {
        mNativeAspectRatio = static_cast<float>(current.mWidth) / static_cast<float>(current.mHeight);
    }
    mRefreshRate = haveCurrent ? static_cast<std::uint32_t>(current.mRefresh) : 60;
    if (mFullscreen && !chooseFullscreenSize(current, haveCurrent, width, height))
    {
        mFullscreen = false;
        mFullscreenWidth = mFullscreenHeight = mFullscreenRefresh = -1;
        const std::string text = mCallbacks->translateStringArgs(
            "MBFullScreenErr", {{"[WIDTH]", std::to_string(width)}, {"[HEIGHT]", std::to_string(height)}});
        OSMessageBox(text, translate("MBError"), OSMB_OK);
    }
    logDisplayDevices();

    const XeCoordScreen size(width, height);
    const XeCoordScreen position(x, y);
    if (switchContext(mFullscreen, size, enableVSync, &position))
    {
        loadCursors();
        setCursor(UI_CURSOR_ARROW);
    }
}

bool XeWindowSDL::chooseFullscreenSize(const DisplayMode& current, bool haveCurrent, std::int32_t& width,
                                       std::int32_t& height)
{
    std::vector<DisplayMode> modes;
    DisplayMode mode;
    for (std::int32_t i = 0; XeWindowSDLFactory::get().getDisplayMode(i, mode); ++i)
    {
        modes.push_back(mode);
    }
    if (chooseFullscreenRefresh(modes, width, height, static_cast<std::int32_t>(mRefreshRate), false) != 0)
    {
        return true;
    }
    XE_WARNS("Window") << "Couldn't find display mode " << width << " by " << height << " at " << 32
                       << " bits per pixel";
    if (haveCurrent && current.mBitsPerPixel == 32)
    {
        XE_WARNS("Window") << "Current BBP is OK falling back to that";
        width = current.mWidth;
        height = current.mHeight;
        return true;
    }
    XE_WARNS("Window") << "Current BBP is BAD";
    return false;
}

bool XeWindowSDL::waitForNativeVideo()
{
    // Posted work runs once the thread has started its native side.
    auto started = std::make_shared<std::promise<void>>();
    std::future<void> done = started->get_future();
    if (!mWindowThread->post([started]() { started->set_value(); }))
    {
        return false;
    }
    done.wait();
    return mWindowThread->videoStarted();
}

XeWindowSDL::~XeWindowSDL()
{
    // The thread goes before anything it might still reach.
    if (mWindowThread && mWindowThread->isDetached())
    {
        XeWindowSDLThread::retainDetached(std::move(mWindowThread));
    }
    mWindowThread.reset();
}

std::thread::id XeWindowSDL::getMainThreadId()
{
    return sMainThreadId;
}

std::thread::id XeWindowSDL::getWindowThreadId()
{
    return sWindowThreadId;
}

void XeWindowSDL::close()
{
    XE_DEBUGS("Window") << "Closing XeWindowWin32";
    if (!mWindowHandle)
    {
        return;
    }
    if (mFullscreen)
    {
        resetDisplayResolution();
    }
    showCursor();
    setMouseClipping(false);
    if (gKeyboard)
    {
        gKeyboard->resetKeys();
    }
    if (XeWindowGLSetup::get().isInitialized())
    {
        XE_INFOS("Window") << "Cleaning up GL";
        XeWindowGLSetup::get().shutdown();
    }
    XE_DEBUGS("Window") << "Releasing Context";
    if (mContext)
    {
        if (!XeWindowSDLFactory::get().makeCurrent(0, nullptr))
        {
            XE_WARNS("Window") << "Release of DC and RC failed";
        }
        XeWindowSDLFactory::get().deleteContext(mContext);
        mContext = nullptr;
    }
    if (mTimer)
    {
        XeWindowSDLFactory::get().stopTimer(mTimer);
        mTimer = 0;
    }
    restoreGamma();
    postWork([]() { XeDragDropSDL::enableTextDrops(false); });
    // The cursors go on the thread that made them, before the window; the
    // work holds its own list, as a frozen thread may run it after this
    // object is gone.
    std::vector<XeWindowSDLFactory::Cursor> owned;
    for (std::int32_t type = 0; type < CURSOR_COUNT; ++type)
    {
        if (mCursorOwned[type])
        {
            owned.push_back(mCursors[type]);
        }
    }
    mCursors.fill(nullptr);
    mCursorOwned.fill(false);
    if (!owned.empty())
    {
        postWork([owned]() {
            for (XeWindowSDLFactory::Cursor cursor : owned)
            {
                XeWindowSDLFactory::get().freeCursor(cursor);
            }
        });
    }
    XE_DEBUGS("Window") << "Destroying Window";
    if (getMessageBoxParent() == mWindowHandle)
    {
        setMessageBoxParent(0);
    }
    mWindowHandle = 0;
    mWindowThread->wakeAndDestroy();
}

bool XeWindowSDL::isWindowValid()
{
    return mWindowHandle != 0;
}

void XeWindowSDL::drainQueue(EventQueue& queue)
{
    // A busy queue is left for the next frame rather than waited for.
    for (Work work; queue.tryPop(work);)
    {
        work();
    }
}

void XeWindowSDL::gatherInput()
{
    {
        XeMutexLock lock(&mRawMouseMutex);
        mLastRawMouseDelta = mRawMouseDelta;
        mRawMouseDelta.set(0, 0);
    }
    if (mWindowThread->pendingWork() > 0)
    {
        kickWindowThread();
    }
    mWindowThread->discardMessageCopies();
    // The main thread has no native messages of its own to dispatch here.
    drainQueue(mGeneralEventQueue);
    if (mCursorPosition.mX != mLastCursorPosition.mX || mCursorPosition.mY != mLastCursorPosition.mY)
    {
        // Many native moves in one frame make one report.
        XeCoordGL position(mCursorPosition.mX, mCursorPosition.mY);
        convertWindowToGL(mCursorPosition, &position);
        mCallbacks->handleMouseMove(this, position, mMouseMask);
    }
    mLastCursorPosition = mCursorPosition;
    drainQueue(mMouseButtonQueue);
    mInputProcessingPaused = false;
    updateCursor();
}

void XeWindowSDL::delayInputProcessing()
{
    mInputProcessingPaused = true;
}

bool XeWindowSDL::getCursorDelta(XeCoordWindow* delta)
{
    if (!delta)
    {
        return false;
    }
    *delta = mLastRawMouseDelta;
    return true;
}

bool XeWindowSDL::convertGLToWindow(XeCoordGL from, XeCoordWindow* to)
{
    if (!mWindowHandle || !mHaveClientRect || !to)
    {
        return false;
    }
    to->set(from.mX, mClientRect.mBottom - from.mY - 1);
    return true;
}

bool XeWindowSDL::convertWindowToGL(XeCoordWindow from, XeCoordGL* to)
{
    if (!mWindowHandle || !mHaveClientRect || !to)
    {
        return false;
    }
    to->set(from.mX, mClientRect.mBottom - from.mY - 1);
    return true;
}

XeSD XeWindowSDL::getNativeKeyData()
{
    auto bigEndian = [](std::uint32_t value)
    {
        return XeSD(XeSD::Binary{static_cast<std::uint8_t>(value >> 24),
                                 static_cast<std::uint8_t>(value >> 16),
                                 static_cast<std::uint8_t>(value >> 8), static_cast<std::uint8_t>(value)});
    };
    XeSD data = XeSD::newMap();
    data["scan_code"] = static_cast<XeSD::Integer>(mKeyScanCode);
    data["virtual_key"] = static_cast<XeSD::Integer>(mKeyVirtualKey);
    data["msg"] = bigEndian(mRawMsg);
    data["w_param"] = bigEndian(mRawWParam);
    data["l_param"] = bigEndian(mRawLParam);
    return data;
}

void XeWindowSDL::recordKeyMessage(std::uint32_t scanCode, std::uint32_t virtualKey, std::uint32_t msg,
                                   std::uint32_t wParam, std::uint32_t lParam, bool keyDown)
{
    if (keyDown)
    {
        mKeyCharCode = 0;
    }
    mKeyScanCode = scanCode;
    mKeyVirtualKey = virtualKey;
    mRawMsg = msg;
    mRawWParam = wParam;
    mRawLParam = lParam;
}

void XeWindowSDL::recordCharMessage(std::uint32_t charCode, std::uint32_t msg, std::uint32_t wParam,
                                    std::uint32_t lParam)
{
    mKeyCharCode = charCode;
    mRawMsg = msg;
    mRawWParam = wParam;
    mRawLParam = lParam;
}

void XeWindowSDL::kickWindowThread(std::uint32_t handle)
{
    if (!handle)
    {
        handle = mWindowHandle;
    }
    if (!handle)
    {
        return;
    }
    XE_DEBUGS("Window") << "PostMessage(" << handle << ", 417, b0b0)";
    XeWindowSDLThread::pushWakeUp(handle);
}

void XeWindowSDL::updateWindowRect()
{
    SDL_Window* window = SDL_GetWindowFromID(mWindowThread->getWindowHandle());
    if (!window)
    {
        return;
    }
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    SDL_GetWindowPosition(window, &x, &y);
    SDL_GetWindowSize(window, &width, &height);
    int top = 0;
    int left = 0;
    int bottom = 0;
    int right = 0;
    if (SDL_GetWindowBordersSize(window, &top, &left, &bottom, &right) != 0)
    {
        // Without decorations known, the outer rectangle is the client's.
        top = left = bottom = right = 0;
    }
    NativeRect outer{x - left, y - top, x + width + right, y + height + bottom};
    NativeRect client{0, 0, width, height};
    const XeCoordScreen origin(x, y);
    mGeneralEventQueue.push(
        [this, outer, client, origin]()
        {
            mClientOrigin = origin;
            mRect = outer;
            mClientRect = client;
            mHaveClientRect = true;
        });
}

//
// XeWindowSDL::XeWindowSDLThread
//

XeWindowSDL::XeWindowSDLThread::XeWindowSDLThread(XeWindowSDL* window)
    : Xe::ThreadPoolUsing<Xe::WorkQueue>("Window Thread", 1, WORK_QUEUE_SIZE), mWindow(window),
      mMessageCopies(std::make_unique<MessageQueue>())
{
    registeredEventBase();
    start();
}

XeWindowSDL::XeWindowSDLThread::~XeWindowSDLThread()
{
    if (!mDetached)
    {
        closeAndWake();
        ThreadPoolBase::close();
    }
}

std::uint32_t XeWindowSDL::XeWindowSDLThread::wakeUpEventType()
{
    return registeredEventBase();
}

std::uint32_t XeWindowSDL::XeWindowSDLThread::functionEventType()
{
    return registeredEventBase() + 1;
}

void XeWindowSDL::XeWindowSDLThread::pushWakeUp(std::uint32_t handle)
{
    SDL_Event event{};
    event.type = wakeUpEventType();
    event.user.windowID = handle;
    event.user.code = WAKE_UP_CODE;
    event.user.data1 = reinterpret_cast<void*>(WAKE_UP_DATA);
    // Before the thread's event system runs there is no wait to end.
    SDL_PushEvent(&event);
}

void XeWindowSDL::XeWindowSDLThread::Post(std::uint32_t handle, Work work)
{
    auto* callable = new Work(std::move(work));
    XE_DEBUGS("Window") << "PostMessage(" << handle << ", 418, f1c)";
    SDL_Event event{};
    event.type = functionEventType();
    event.user.windowID = handle;
    event.user.code = FUNCTION_CODE;
    event.user.data1 = callable;
    if (SDL_PushEvent(&event) <= 0)
    {
        XE_WARNS("Window") << "Could not post work to the window thread: " << SDL_GetError();
        delete callable;
    }
}

void XeWindowSDL::XeWindowSDLThread::discardMessageCopies()
{
    for (SDL_Event copy; mMessageCopies->tryPop(copy);)
    {
    }
}

namespace
{
// The display server refuses a request now and then in ordinary running: an
// event sent to a window that another thread has just destroyed is one.
// The default handler ends the process for any of them; the viewer logs the
// refusal and goes on.
int onNativeRequestRefused(Display*, XErrorEvent* error)
{
    XE_WARNS("Window") << "Display server refused a request: error " << static_cast<int>(error->error_code)
                       << ", request " << static_cast<int>(error->request_code) << "."
                       << static_cast<int>(error->minor_code) << ", resource " << error->resourceid;
    return 0;
}
} // namespace

void XeWindowSDL::XeWindowSDLThread::startNativeEvents()
{
    // The main thread will make GL calls on the window's display as well.
    static std::once_flag threadsOnce;
    std::call_once(threadsOnce, []() { XInitThreads(); });
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) == 0)
    {
        // After the video start, which puts in a handler of its own.
        XSetErrorHandler(onNativeRequestRefused);
        mVideoStarted = true;
        mEventsStarted = true;
        std::vector<std::string> displays;
        const int count = SDL_GetNumVideoDisplays();
        for (int i = 0; i < count; ++i)
        {
            SDL_Rect bounds;
            if (SDL_GetDisplayBounds(i, &bounds) == 0)
            {
                displays.push_back(std::to_string(bounds.w) + "x" + std::to_string(bounds.h));
            }
        }
        XeWindow::setDisplaysResolutionList(displays);
        return;
    }
    XE_WARNS("Window") << "Native video did not start: " << SDL_GetError();
    // The wake-up and function events still need an event queue.
    if (SDL_InitSubSystem(SDL_INIT_EVENTS) == 0)
    {
        mEventsStarted = true;
    }
}

void XeWindowSDL::XeWindowSDLThread::stopNativeEvents()
{
    if (mEventsStarted)
    {
        // Work posted as function events that never ran is freed, not run.
        SDL_Event events[16];
        const Uint32 type = functionEventType();
        for (int n; (n = SDL_PeepEvents(events, 16, SDL_GETEVENT, type, type)) > 0;)
        {
            for (int i = 0; i < n; ++i)
            {
                if (events[i].user.code == FUNCTION_CODE)
                {
                    delete static_cast<Work*>(events[i].user.data1);
                }
            }
        }
        SDL_QuitSubSystem(mVideoStarted ? SDL_INIT_VIDEO : SDL_INIT_EVENTS);
    }
    // SDL keeps per-thread error texts that only it can free.
    SDL_TLSCleanup();
}

bool XeWindowSDL::XeWindowSDLThread::pumpEvents()
{
    static thread_local LogChange waitLog;
    const std::uint32_t handle = mWindowHandle;
    if (!handle || !mEventsStarted)
    {
        return false;
    }
    SDL_Event event;
    int got = 0;
    if (mDeviceContext)
    {
        waitLog.always("GetMessage(", handle, ")");
        got = SDL_WaitEventTimeout(&event, WAIT_TIMEOUT_MS);
    }
    else
    {
        waitLog.onChange("PeekMessage(", handle, ")");
        got = SDL_PollEvent(&event);
    }
    if (got > 0)
    {
        const std::uint32_t code =
            event.type >= SDL_USEREVENT ? static_cast<std::uint32_t>(event.user.code) : 0;
        waitLog.always("got MSG (", handle, ", ", Hex{event.type}, ", ", Hex{code}, ")");
        dispatch(event);
        // Only kept so that the main thread sees the traffic; never waits
        // once the queue is closed for shutdown.
        mMessageCopies->pushIf(event);
    }
    return true;
}

void XeWindowSDL::XeWindowSDLThread::dispatch(const SDL_Event& event)
{
    if (event.type == functionEventType() && event.user.code == FUNCTION_CODE)
    {
        std::unique_ptr<Work> work(static_cast<Work*>(event.user.data1));
        (*work)();
        return;
    }
    XeWindowSDL* window = mWindow;
    if (!window)
    {
        XE_DEBUGS("Window") << "No window implementation to handle message with, message code: "
                            << event.type;
        return;
    }
    window->handleNativeEvent(event);
}

void XeWindowSDL::XeWindowSDLThread::run()
{
    sWindowThreadId = std::this_thread::get_id();
    LogChange pendingLog;
    startNativeEvents();
    while (!getQueue().done())
    {
        try
        {
            checkDXMem();
            const bool pumped = pumpEvents();
            pendingLog.onChange("runPending()");
            if (!pumped && getQueue().size() == 0)
            {
                // No native window to wait on: look at the queue again soon.
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            getQueue().runPending();
        }
        catch (const XeThreadSafeQueueInterrupt& error)
        {
            // An event queue closed under teardown: the event is lost, the
            // thread goes on to its end.
            XE_WARNS("Window") << "Window thread dropped an event: " << error.what();
        }
    }
    stopNativeEvents();
    mFinished = true;
}

void XeWindowSDL::XeWindowSDLThread::checkDXMem()
{
    gDXHardware.checkDXMem(mGLReady, mDXMemDone);
}

void XeWindowSDL::XeWindowSDLThread::closeAndWake()
{
    getQueue().close();
    mMessageCopies->close();
    const std::uint32_t handle = mWindowHandle;
    if (handle)
    {
        XE_DEBUGS("Window") << "PostMessage(" << handle << ", 417, b0b0)";
        pushWakeUp(handle);
    }
}

void XeWindowSDL::XeWindowSDLThread::close()
{
    if (getQueue().isClosed())
    {
        return;
    }
    XE_WARNS("Window") << "Closing window thread without using destroy_window_handler";
    closeAndWake();
    ThreadPoolBase::close();
    XeSplashScreen::show();
    XeSplashScreen::update("...");
}

void XeWindowSDL::XeWindowSDLThread::destroyWindowWork()
{
    // Destroying the native window also hides it.
    SDL_Window* window = SDL_GetWindowFromID(mWindowHandle);
    if (window)
    {
        SDL_DestroyWindow(window);
    }
    else
    {
        XE_WARNS("Window") << "Failed to destroy Window, invalid handle!";
    }
    mWindowHandle = 0;
    mDeviceContext = false;
    mGLReady = false;
}

void XeWindowSDL::XeWindowSDLThread::wakeAndDestroy()
{
    if (getQueue().isClosed())
    {
        XE_WARNS("Window") << "Tried to close Queue. Win32 thread Queue already closed.";
        return;
    }
    post([this]() { destroyWindowWork(); });
    XE_DEBUGS("Window") << "Closing window's pool queue";
    closeAndWake();

    XeTimer timer;
    timer.setExpiry(DESTROY_TIMEOUT_SECONDS);
    while (!getQueue().done() && !timer.isExpired() && mWindowHandle != 0)
    {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    XeTimer* clock = XeTimer::getGlobalTimer();
    const float sincePost = clock ? clock->elapsedSeconds() : 0.0f;
    if (getQueue().done() || mWindowHandle == 0)
    {
        if (mWindowHandle != 0)
        {
            XE_INFOS("Window") << "Window is closing, waiting on pool's thread to join, time since post: "
                               << sincePost << "s";
        }
        else
        {
            XE_DEBUGS("Window") << "Waiting on pool's thread, time since post: " << sincePost << "s";
        }
        ThreadPoolBase::close();
    }
    else
    {
        // No thread on this platform can be ended safely from outside (it
        // may hold locks): give it up, and keep everything it uses alive.
        XE_WARNS("Window") << "Window is frozen, couldn't perform clean exit";
        mWindow = nullptr;
        mDetached = true;
        detachThreads();
    }
    XE_DEBUGS("Window") << "thread pool shutdown complete";
}

void XeWindowSDL::XeWindowSDLThread::retainDetached(std::unique_ptr<XeWindowSDLThread> thread)
{
    detachedThreads().push_back(std::move(thread));
}

void XeWindowSDL::XeWindowSDLThread::reapDetached()
{
    auto& threads = detachedThreads();
    std::erase_if(threads,
                  [](const std::unique_ptr<XeWindowSDLThread>& thread) { return thread->isFinished(); });
    if (!threads.empty())
    {
        XE_WARNS("Window") << threads.size() << " frozen window thread(s) still running";
    }
}
