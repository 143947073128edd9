#include "xewindowsdl.h"

#include "xekeyboardsdl.h"

#include "windowtestsupport.h"
#include "xelogcapture.h"
#include "xetestwait.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <X11/Xlib.h>

#include <atomic>
#include <chrono>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace
{
using Thread = XeWindowSDL::XeWindowSDLThread;

// The window with what the window procedure would do made available to the
// tests, and the native events it is handed counted.
class TestWindow : public XeWindowSDL
{
public:
    explicit TestWindow(XeWindowCallbacks* callbacks) : XeWindowSDL(callbacks, 0, WithoutNativeWindow{}) {}

    // A native window the test made, with its client area.
    void attach(std::uint32_t handle, std::int32_t width, std::int32_t height)
    {
        mWindowHandle = handle;
        mClientRect = NativeRect{0, 0, width, height};
        mHaveClientRect = true;
    }

    void pushMove(std::int32_t x, std::int32_t y, std::uint32_t mask)
    {
        mGeneralEventQueue.push(
            [this, x, y, mask]()
            {
                mMouseMask = mask;
                mCursorPosition.set(x, y);
            });
    }
    void pushLeftDown()
    {
        mMouseButtonQueue.push([this]() { mCallbacks->handleMouseDown(this, pointerGL(), mMouseMask); });
    }
    void pushRightDown()
    {
        mGeneralEventQueue.push([this]()
                                { mCallbacks->handleRightMouseDown(this, pointerGL(), mMouseMask); });
    }
    void addRawMotion(std::int32_t dx, std::int32_t dy)
    {
        XeMutexLock lock(&mRawMouseMutex);
        mRawMouseDelta.set(mRawMouseDelta.mX + dx, mRawMouseDelta.mY + dy);
    }
    EventQueue& generalQueue() { return mGeneralEventQueue; }
    std::uint32_t windowHandle() const { return mWindowHandle; }

    void handleNativeEvent(const SDL_Event& event) override
    {
        if (event.type == Thread::wakeUpEventType())
        {
            ++mWakeUps;
        }
    }

    std::atomic<int> mWakeUps{0};

private:
    XeCoordGL pointerGL()
    {
        XeCoordGL position;
        convertWindowToGL(mCursorPosition, &position);
        return position;
    }
};

// Reaches the lock of an event queue, to hold it from another thread.
struct QueueLockAccess : XeWindowSDL::EventQueue
{
    static std::mutex& of(XeWindowSDL::EventQueue& queue)
    {
        return queue.*(&QueueLockAccess::mLock);
    }
};

// Runs the function as work on the window thread and waits for its result.
template <typename FN> auto onWindowThread(XeWindowSDL& window, FN fn) -> decltype(fn())
{
    std::promise<decltype(fn())> promise;
    auto future = promise.get_future();
    window.getWindowThread()->post([&]() { promise.set_value(fn()); });
    if (future.wait_for(std::chrono::seconds(30)) != std::future_status::ready)
    {
        ADD_FAILURE() << "the window thread did not run the work";
        std::abort();
    }
    return future.get();
}

// Opens a hidden native window on the window thread and hands it to the
// thread and the window; 0 when the native video system is not there.
std::uint32_t openNativeWindow(TestWindow& window, bool blocking)
{
    Thread* thread = window.getWindowThread();
    const std::uint32_t handle =
        onWindowThread(window,
                       [thread, blocking]() -> std::uint32_t
                       {
                           if (!thread->videoStarted())
                           {
                               return 0;
                           }
                           SDL_Window* native = SDL_CreateWindow("test", 0, 0, 640, 480, SDL_WINDOW_HIDDEN);
                           if (!native)
                           {
                               return 0;
                           }
                           thread->setWindowHandle(SDL_GetWindowID(native));
                           thread->setDeviceContext(blocking);
                           return SDL_GetWindowID(native);
                       });
    if (handle)
    {
        window.attach(handle, 640, 480);
    }
    return handle;
}

class XeWindowSDLTest : public LogCaptureTest
{
protected:
    void TearDown() override
    {
        XeSplashScreen::hide();
        XeSplashScreen::setFactory({});
        LogCaptureTest::TearDown();
    }

    RecordingCallbacks mCallbacks;
    std::vector<std::string> mSplash;
};

} // namespace

TEST_F(XeWindowSDLTest, OneFrameReportsGeneralEventsThenOneMoveThenButtons)
{
    TestWindow window(&mCallbacks);
    window.attach(99, 640, 480);
    window.pushMove(10, 10, 0);
    window.pushMove(20, 20, 0);
    window.pushLeftDown();
    window.pushMove(30, 40, 4);
    window.pushRightDown();
    window.gatherInput();
    EXPECT_EQ((std::vector<std::string>{"rdown 30,439 m4", "move 30,439 m4", "down 30,439 m4"}),
              mCallbacks.mCalls);

    // Nothing moved since: no report.
    mCallbacks.mCalls.clear();
    window.gatherInput();
    EXPECT_TRUE(mCallbacks.mCalls.empty());
}

TEST_F(XeWindowSDLTest, BusyQueueIsSkippedWithoutWaitingAndDrainedNextFrame)
{
    TestWindow window(&mCallbacks);
    window.attach(99, 640, 480);
    window.pushMove(5, 5, 0);
    std::atomic<bool> held{false};
    std::atomic<bool> release{false};
    std::thread holder(
        [&]()
        {
            std::mutex& lock = QueueLockAccess::of(window.generalQueue());
            lock.lock();
            held = true;
            waitFor([&]() { return release.load(); });
            lock.unlock();
        });
    ASSERT_TRUE(waitFor([&]() { return held.load(); }));
    window.gatherInput();
    EXPECT_TRUE(mCallbacks.mCalls.empty());
    release = true;
    holder.join();
    window.gatherInput();
    EXPECT_EQ(std::vector<std::string>{"move 5,474 m0"}, mCallbacks.mCalls);
}

TEST_F(XeWindowSDLTest, RawMotionOfAFrameIsHandedOverOnce)
{
    TestWindow window(&mCallbacks);
    window.addRawMotion(3, -2);
    window.addRawMotion(4, 1);
    XeCoordWindow delta;
    window.gatherInput();
    ASSERT_TRUE(window.getCursorDelta(&delta));
    EXPECT_EQ(XeCoordWindow(7, -1), delta);
    window.gatherInput();
    ASSERT_TRUE(window.getCursorDelta(&delta));
    EXPECT_EQ(XeCoordWindow(0, 0), delta);
    EXPECT_FALSE(window.getCursorDelta(nullptr));
}

TEST_F(XeWindowSDLTest, WithoutANativeWindowConversionsFailAndCloseOnlyLogs)
{
    TestWindow window(&mCallbacks);
    // The idle thread writes its traces once, before it runs this work; the
    // records are read only after that.
    XeError::setDefaultLogLevel(XeError::LEVEL_DEBUG);
    onWindowThread(window, []() { return 0; });
    XeCoordGL gl;
    EXPECT_FALSE(window.convertWindowToGL(XeCoordWindow(1, 1), &gl));
    EXPECT_FALSE(window.isWindowValid());
    window.close();
    EXPECT_EQ(1u, mCapture->count("Closing XeWindowWin32"));
    EXPECT_EQ(0u, mCapture->count("Closing window's pool queue"));
}

TEST_F(XeWindowSDLTest, WorkPostedDuringTheBlockingWaitRunsAfterTheFramesWakeUp)
{
    TestWindow window(&mCallbacks);
    ASSERT_NE(0u, openNativeWindow(window, true))
        << "the window thread needs a display (DISPLAY): " << SDL_GetError();
    const int wakeUpsBefore = window.mWakeUps;
    std::atomic<bool> ran{false};
    window.getWindowThread()->post([&]() { ran = true; });
    window.gatherInput();
    EXPECT_TRUE(waitFor([&]() { return ran.load(); }));
    EXPECT_TRUE(waitFor([&]() { return window.mWakeUps > wakeUpsBefore; }));
}

TEST_F(XeWindowSDLTest, PostedFunctionRunsOnTheWindowThread)
{
    TestWindow window(&mCallbacks);
    const std::uint32_t handle = openNativeWindow(window, false);
    ASSERT_NE(0u, handle) << "the window thread needs a display (DISPLAY)";
    std::atomic<bool> ran{false};
    std::thread::id ranOn;
    window.getWindowThread()->Post(handle,
                                   [&]()
                                   {
                                       ranOn = std::this_thread::get_id();
                                       ran = true;
                                   });
    ASSERT_TRUE(waitFor([&]() { return ran.load(); }));
    EXPECT_EQ(XeWindowSDL::getWindowThreadId(), ranOn);
    EXPECT_NE(XeWindowSDL::getMainThreadId(), ranOn);
}

TEST_F(XeWindowSDLTest, DisplaysAreListedAsWidthByHeight)
{
    TestWindow window(&mCallbacks);
    ASSERT_TRUE(onWindowThread(window, [&]() { return window.getWindowThread()->videoStarted(); }))
        << "the window thread needs a display (DISPLAY)";
    const std::vector<std::string> displays = XeWindow::getDisplaysResolutionList();
    ASSERT_FALSE(displays.empty());
    for (const std::string& display : displays)
    {
        const std::size_t by = display.find('x');
        ASSERT_NE(std::string::npos, by) << display;
        EXPECT_GT(std::stoi(display.substr(0, by)), 0) << display;
        EXPECT_GT(std::stoi(display.substr(by + 1)), 0) << display;
        EXPECT_EQ(display, std::to_string(std::stoi(display.substr(0, by))) + "x" +
                               std::to_string(std::stoi(display.substr(by + 1))));
    }
}

TEST_F(XeWindowSDLTest, DestroyEndsTheThreadAndASecondDestroyOnlyWarns)
{
    TestWindow window(&mCallbacks);
    ASSERT_NE(0u, openNativeWindow(window, true)) << "the window thread needs a display (DISPLAY)";
    Thread* thread = window.getWindowThread();
    const std::size_t warningsBefore = mCapture->count(XeError::LEVEL_WARN, "");
    // From here on the records are read only once the thread has ended.
    XeError::setDefaultLogLevel(XeError::LEVEL_DEBUG);
    window.close();
    EXPECT_TRUE(thread->isFinished());
    EXPECT_FALSE(thread->isDetached());
    EXPECT_EQ(0u, thread->getWindowHandle());
    EXPECT_FALSE(window.isWindowValid());
    EXPECT_EQ(1u, mCapture->count("thread pool shutdown complete"));
    EXPECT_EQ(warningsBefore, mCapture->count(XeError::LEVEL_WARN, ""));

    thread->wakeAndDestroy();
    EXPECT_EQ("Tried to close Queue. Win32 thread Queue already closed.", messages().back());
    EXPECT_EQ(warningsBefore + 1, mCapture->count(XeError::LEVEL_WARN, ""));
    EXPECT_EQ(1u, mCapture->count("thread pool shutdown complete"));
}

TEST_F(XeWindowSDLTest, FrozenThreadIsGivenUpAndShutdownStillFinishes)
{
    auto window = std::make_unique<TestWindow>(&mCallbacks);
    ASSERT_NE(0u, openNativeWindow(*window, true)) << "the window thread needs a display (DISPLAY)";
    Thread* thread = window->getWindowThread();
    std::atomic<bool> entered{false};
    std::atomic<bool> release{false};
    thread->post(
        [&]()
        {
            entered = true;
            waitFor([&]() { return release.load(); }, std::chrono::seconds(120));
        });
    ASSERT_TRUE(waitFor([&]() { return entered.load(); }));

    window->close();
    // Returned while the thread is still stuck.
    EXPECT_FALSE(thread->isFinished());
    EXPECT_TRUE(thread->isDetached());
    EXPECT_EQ(1u, mCapture->count(XeError::LEVEL_WARN, "Window is frozen, couldn't perform clean exit"));
    window.reset();

    // The given-up thread still finds everything it uses once it goes on.
    release = true;
    EXPECT_TRUE(waitFor([&]() { return thread->isFinished(); }));
}

TEST_F(XeWindowSDLTest, ClosingThePoolDirectlyWarnsAndBringsBackTheSplash)
{
    XeSplashScreen::setFactory([this]() { return new SplashRecorder(&mSplash); });
    TestWindow window(&mCallbacks);
    // A starting thread writes its first traces; a statement that meets
    // them is dropped, so the warning is looked for once the thread idles.
    onWindowThread(window, []() { return 0; });
    window.getWindowThread()->close();
    EXPECT_EQ(1u, mCapture->count(XeError::LEVEL_WARN,
                                  "Closing window thread without using destroy_window_handler"));
    EXPECT_EQ((std::vector<std::string>{"show", "update ..."}), mSplash);
    EXPECT_TRUE(window.getWindowThread()->isFinished());
    // Closed once is closed: nothing more is said.
    window.getWindowThread()->close();
    EXPECT_EQ(1u, mCapture->count(XeError::LEVEL_WARN, "Closing window thread"));
}

TEST_F(XeWindowSDLTest, RefusedDisplayRequestIsLoggedAndTheProcessGoesOn)
{
    TestWindow window(&mCallbacks);
    ASSERT_TRUE(onWindowThread(window, [&]() { return window.getWindowThread()->videoStarted(); }))
        << "the window thread needs a display (DISPLAY)";
    // A request on a window that does not exist, as when an event is sent
    // to a window another thread has just destroyed.
    Display* display = XOpenDisplay(nullptr);
    ASSERT_NE(nullptr, display);
    XUnmapWindow(display, static_cast<Window>(0x7ffffff0));
    XSync(display, False);
    XCloseDisplay(display);
    EXPECT_EQ(1u, mCapture->count(XeError::LEVEL_WARN, "Display server refused a request: error 3, request 10.0"));
}

TEST_F(XeWindowSDLTest, ClosedEventQueueInAWorkItemDoesNotEndTheThread)
{
    TestWindow window(&mCallbacks);
    std::atomic<bool> after{false};
    window.getWindowThread()->post([]() { throw XeThreadSafeQueueInterrupt(); });
    window.getWindowThread()->post([&]() { after = true; });
    ASSERT_TRUE(waitFor([&]() { return after.load(); }));
    EXPECT_EQ(1u, mCapture->count(XeError::LEVEL_WARN, "queue operation interrupted"));
}

TEST_F(XeWindowSDLTest, NativeKeyDataCarriesTheLastKeyMessage)
{
    TestWindow window(&mCallbacks);
    window.recordKeyMessage(30, 65, 0x100, 65, 0x001E0001, true);
    XeSD data = window.getNativeKeyData();
    EXPECT_EQ(5u, data.size());
    EXPECT_EQ(30, data["scan_code"].toInteger());
    EXPECT_EQ(65, data["virtual_key"].toInteger());
    EXPECT_EQ((XeSD::Binary{0x00, 0x1E, 0x00, 0x01}), data["l_param"].toBinary());
    EXPECT_EQ((XeSD::Binary{0x00, 0x00, 0x01, 0x00}), data["msg"].toBinary());
    EXPECT_EQ((XeSD::Binary{0x00, 0x00, 0x00, 0x41}), data["w_param"].toBinary());

    // A character message leaves the key's scan code and virtual key.
    window.recordCharMessage(0x1F600, 0x102, 0xFFFFFFFF, 0x80000000);
    data = window.getNativeKeyData();
    EXPECT_EQ(30, data["scan_code"].toInteger());
    EXPECT_EQ(65, data["virtual_key"].toInteger());
    EXPECT_EQ((XeSD::Binary{0xFF, 0xFF, 0xFF, 0xFF}), data["w_param"].toBinary());
    EXPECT_EQ((XeSD::Binary{0x80, 0x00, 0x00, 0x00}), data["l_param"].toBinary());
}

TEST_F(XeWindowSDLTest, WindowInstallsTheProcessKeyboardWithItsCallbacks)
{
    TestWindow window(&mCallbacks);
    ASSERT_NE(nullptr, dynamic_cast<XeKeyboardSDL*>(gKeyboard));
    gKeyboard->handleKeyDown(65, 0);
    EXPECT_EQ(std::vector<std::string>{"keydown 65 m0"}, mCallbacks.mCalls);
}
