#pragma once

// The native window over SDL. The native window lives on a thread of its own,
// the window thread, which pumps the native events and runs the work the main
// thread posts to it; the window procedure turns events into callables that
// wait in two bounded queues until the main thread drains them, once per
// frame, in gatherInput. Every XeWindow operation runs on the main thread.
//
// Until the window's creation work hands the thread a native window, the
// operations that need one give the answers of a window without it.

#include "threadpool.h"
#include "xedragdropsdl.h"
#include "xewindowsdlfactory.h"
#include "workqueue.h"
#include "xemutex.h"
#include "xethreadsafequeue.h"
#include "xewindow.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>
#include <thread>

union SDL_Event;

class XeWindowSDL : public XeWindowNoDisplay
{
public:
    class XeWindowSDLThread;
    using Work = std::function<void()>;
    using EventQueue = XeThreadSafeQueue<Work>;

    // Capacity of each event queue.
    static constexpr std::size_t EVENT_QUEUE_SIZE = 1024;

    // The arguments of XeWindowManager::createWindow.
    XeWindowSDL(XeWindowCallbacks* callbacks, const std::string& title, const std::string& name,
                std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height, std::uint32_t flags,
                bool fullscreen, bool clearBg, bool enableVSync, bool useGL, bool ignorePixelDepth,
                std::uint32_t fsaaSamples, std::uint32_t maxCores, float maxGLVersion);
    ~XeWindowSDL() override;

    // Cross-thread traffic.
    void close() override;

    // The native window and its GL contexts.
    bool switchContext(bool fullscreen, const XeCoordScreen& size, bool enableVSync,
                       const XeCoordScreen* position = nullptr) override;
    ContextHandle createSharedContext() override;
    void makeContextCurrent(ContextHandle context) override;
    void destroySharedContext(ContextHandle context) override;
    void toggleVSync(bool enableVSync) override;
    void swapBuffers() override;
    void setFSAASamples(std::uint32_t samples) override { mFSAASamples = samples; }
    std::uint32_t getFSAASamples() override { return mFSAASamples; }
    void show() override;
    void minimize() override;
    void restore() override;
    float getMaxGLVersion() const { return mMaxGLVersion; }
    ContextHandle getMainContext() const { return mContext; }

    // Cursors.
    void updateCursor() override;
    void showCursor() override;
    void hideCursor() override;
    void showCursorFromMouseMove() override;
    void hideCursorUntilMouseMove() override;
    // Whether typing hides the pointer until it moves (a user setting).
    void setMouseVanish(bool vanish) { mMouseVanish = vanish; }
    // The folder of the image cursors ("<resource name in lower case>.png").
    static void setCursorDirectory(const std::string& directory);

    // Display modes, aspect ratio and gamma.
    bool setDisplayResolution(std::int32_t width, std::int32_t height, std::int32_t refresh);
    bool resetDisplayResolution();
    Resolution* getSupportedResolutions(std::int32_t& count) override;
    float getNativeAspectRatio() override;
    void setNativeAspectRatio(float aspect) override { mOverrideAspectRatio = aspect; }
    float getPixelAspectRatio() override;
    float getGamma() override { return mCurrentGamma; }
    bool setGamma(float gamma) override;
    bool restoreGamma() override;
    bool getSize(XeCoordScreen* size) override;

    // The pure rules behind the above, for the tests.
    using DisplayMode = XeWindowSDLFactory::DisplayMode;
    using GammaRamp = std::array<std::uint16_t, 768>;
    static constexpr std::int32_t MAX_SUPPORTED_RESOLUTIONS = 32;
    static constexpr std::int32_t MAX_TITLE_UNITS = 255;
    // UTF-8 to at most 255 UTF-16 units, never ending in half a pair;
    // "OpenGL Window" for an empty text.
    static std::u16string convertTitle(const std::string& text);
    // The lowest maxCores bits (at most 64); 0 for no change.
    static std::uint64_t affinityMask(std::uint32_t maxCores);
    // Keeps the window inside the desktop, right and bottom edges first.
    static void clampPosition(const XeWindowSDLFactory::Rect& desktop, std::int32_t borderHeight,
                              std::int32_t& x, std::int32_t& y, std::int32_t width, std::int32_t height);
    // Among the modes of that size (and 32 bits when asked), the lowest
    // refresh not below the current one; 0 when there is none.
    static std::int32_t chooseFullscreenRefresh(const std::vector<DisplayMode>& modes, std::int32_t width,
                                                std::int32_t height, std::int32_t currentRefresh,
                                                bool require32Bits);
    // The same ramp for red, green and blue; the gamma is kept to a range
    // that gives a rising ramp.
    static void buildGammaRamp(float gamma, GammaRamp& ramp);
    // 32-bit modes of at least 800 x 600, each size once, at most 32.
    static std::vector<Resolution> filterResolutions(const std::vector<DisplayMode>& modes);
    void gatherInput() override;
    void delayInputProcessing() override;
    bool getCursorDelta(XeCoordWindow* delta) override;
    bool convertGLToWindow(XeCoordGL from, XeCoordWindow* to) override;
    bool convertWindowToGL(XeCoordWindow from, XeCoordGL* to) override;
    bool isWindowValid() override;

    // Placement and state. Reads and native calls that touch the display
    // connection run on the window thread; the getters wait for it, the
    // rest is posted.
    void hide() override;
    bool getVisible() override;
    bool getMinimized() override;
    bool getMaximized() override;
    bool maximize() override;
    bool getPosition(XeCoordScreen* position) override;
    bool getClientSize(XeCoordWindow* size) override;
    bool setPosition(XeCoordScreen position) override;
    bool setSizeImpl(XeCoordScreen size) override;
    bool setClientSizeImpl(XeCoordWindow size) override;
    void bringToFront() override;
    void focusClient() override;
    void flashIcon(float seconds) override;
    void setTitle(const std::string& title) override;
    NativeHandle getPlatformWindow() override;

    // Pointer and coordinates.
    bool setCursorPosition(XeCoordWindow position) override;
    bool getCursorPosition(XeCoordWindow* position) override;
    void captureMouse() override;
    void releaseMouse() override;
    void setMouseClipping(bool clip) override;
    bool convertWindowToScreen(XeCoordWindow from, XeCoordScreen* to) override;
    bool convertScreenToWindow(XeCoordScreen from, XeCoordWindow* to) override;
    bool convertGLToScreen(XeCoordGL from, XeCoordScreen* to) override;
    bool convertScreenToGL(XeCoordScreen from, XeCoordGL* to) override;

    // Clipboard, primary selection, shell and dialogs.
    bool hasClipboardText() override;
    bool pasteClipboardText(std::u32string* text) override;
    bool copyClipboardText(const std::u32string& text) override;
    bool hasSelectionText() override;
    bool pasteSelectionText(std::u32string* text) override;
    bool copySelectionText(const std::u32string& text) override;
    void spawnWebBrowser(const std::string& url, bool async) override;
    void openFolder(const std::string& path) override;
    // There is no system colour dialog: false, the values unchanged.
    bool dialogColorPicker(float* red, float* green, float* blue) override;
    void* getDirectInput8() override;
    bool enumerateInputDevices(std::int32_t deviceType, void* functionObject, InputDeviceCallback callback,
                               void* context) override;

    // DPI: the process needs no declaration; the scale is that of the
    // window's display, 1.0 when unknown.
    static void setDPIAwareness();
    float getSystemUISize() override;

    // Input method.
    void allowLanguageTextInput(XePreeditor* preeditor, bool allow) override;
    void setLanguageTextInput(const XeCoordGL& position) override;
    void updateLanguageTextInputArea() override;
    void interruptLanguageTextInput() override;
    XePreeditor* getPreeditor() const { return mPreeditor; }
    bool getLanguageTextInputAllowed() const { return mLanguageTextInputAllowed; }

    // One report of the input method, on the main thread: committed text
    // and/or the new preedit with the caret in characters (-1: at its end).
    struct ImeComposition
    {
        bool mHasResult = false;
        std::u32string mResult;
        bool mHasPreedit = false;
        std::u32string mPreedit;
        std::int32_t mCaret = -1;
    };
    void handleImeComposition(const ImeComposition& composition);

    // The header of a reconversion record; the text (UTF-16, terminated)
    // follows at the string offset. All sizes and offsets are bytes except
    // the lengths, which count UTF-16 units.
    struct ImeReconvertString
    {
        std::uint32_t mSize = 0;
        std::uint32_t mVersion = 0;
        std::uint32_t mStrLen = 0;
        std::uint32_t mStrOffset = 0;
        std::uint32_t mCompStrLen = 0;
        std::uint32_t mCompStrOffset = 0;
        std::uint32_t mTargetStrLen = 0;
        std::uint32_t mTargetStrOffset = 0;
    };
    static constexpr std::int32_t IME_CONTEXT_CHARS = 30;
    // The text around focus .. focus + length: at most 30 characters on each
    // side, not across a line feed; start receives where it begins.
    static std::u32string findImeContext(const std::u32string& text, std::int32_t focus, std::int32_t length,
                                         std::int32_t* start);
    // The record's size (2 x UTF-16 length + 34); fills the record at data
    // only when its declared size (the first field) is at least that.
    static std::uint32_t fillImeReconvertString(const std::u32string& context, std::int32_t focus,
                                                std::int32_t length, void* data);

    // The pure rules behind the above, for the tests.
    // R | G << 8 | B << 16 of components 0..1.
    static std::uint32_t packColor(float red, float green, float blue);
    static std::int32_t flashCount(float seconds);
    static float scaleForDPI(float dpi);
    // Clipboard text as the application keeps it: CR LF becomes LF.
    static std::u32string pastedText(const std::string& utf8);
    static bool urlOnWhitelist(const std::string& url);
    // The program that opens URLs and folders ("xdg-open").
    static void setShellLauncher(const std::string& program);

    bool isCursorHidden() override { return mCursorHidden; }
    // "scan_code" and "virtual_key" as integers; "msg", "w_param" and
    // "l_param" as 4-byte big-endian binaries.
    XeSD getNativeKeyData() override;

    // Main thread, from the window procedure's key jobs: the data of the last
    // key message (a key event clears the character code) and of the last
    // character message (scan code and virtual key stay).
    void recordKeyMessage(std::uint32_t scanCode, std::uint32_t virtualKey, std::uint32_t msg,
                          std::uint32_t wParam, std::uint32_t lParam, bool keyDown);
    void recordCharMessage(std::uint32_t charCode, std::uint32_t msg, std::uint32_t wParam,
                           std::uint32_t lParam);

    // Posts the wake-up event that ends the window thread's blocking wait, for
    // the given native window (0: this window's own). Nothing without one.
    void kickWindowThread(std::uint32_t handle = 0);

    // Window thread: reads the outer and client rectangles of the native
    // window and has the main thread cache them.
    void updateWindowRect();

    // Window thread: the window procedure for one native event.
    virtual void handleNativeEvent(const SDL_Event& event);

    XeWindowSDLThread* getWindowThread() { return mWindowThread.get(); }

    // The window that owns the native message boxes (0 for none).
    static void setMessageBoxParent(std::uint32_t handle);
    static std::uint32_t getMessageBoxParent();

    static std::thread::id getMainThreadId();
    static std::thread::id getWindowThreadId();

protected:
    using Rect = XeWindowSDLFactory::Rect;

    // Only the window thread and the keyboard: for a window whose native
    // side is attached from outside.
    struct WithoutNativeWindow
    {
    };
    XeWindowSDL(XeWindowCallbacks* callbacks, std::uint32_t flags, WithoutNativeWindow);
    // Waits until the window thread has tried to start the native video
    // system; true when it runs.
    bool waitForNativeVideo();
    // The full-screen size at construction: the requested one when a mode
    // offers it, else the current mode's when it has 32 bits per pixel.
    bool chooseFullscreenSize(const DisplayMode& current, bool haveCurrent, std::int32_t& width,
                              std::int32_t& height);

    // Destroys the current native window and creates one for the rectangle
    // on the window thread; the calling thread waits for the result.
    void recreateWindow(const Rect& rect, bool fullscreen);
    // Sets the frame-buffer format with the multisample fall-backs and
    // creates the window; false (window closed) when nothing worked.
    bool createWindowWithFormat(const Rect& rect, bool fullscreen);
    bool enterFullscreen(std::int32_t width, std::int32_t height, std::int32_t refresh);
    // Posts work to the window thread and wakes it.
    void postWork(Work work);
    void loadCursors();
    void logDisplayDevices();
    std::string translate(const std::string& key);

    static constexpr std::int32_t CURSOR_COUNT = 44;

    // The window procedure's parts, on the window thread.
    void handleWindowEvent(const SDL_Event& event);
    void handleSize(std::uint32_t sizeType, std::int32_t width, std::int32_t height);
    void handleKey(const SDL_Event& event);
    void handleText(const SDL_Event& event);
    void handleTextEditing(const SDL_Event& event);
    void handleMouseMotion(const SDL_Event& event);
    void handleMouseButton(const SDL_Event& event);
    void handleWheel(const SDL_Event& event);
    // Text dropped from another program (the event's text is freed here);
    // other drop events are logged and left.
    void handleDrop(const SDL_Event& event);
    void handleClose();
    // Main thread: the full-screen side of activation, then the callback.
    void activateApp(bool activating);
    void push(EventQueue& queue, Work work);

    // Window thread state.
    std::uint32_t mLastSizeType = 0;
    std::int32_t mThreadClientWidth = 0;
    std::int32_t mThreadClientHeight = 0;
    // Wheel deltas not yet reported (120 per click).
    std::int32_t mWheelAccumulator = 0;
    std::int32_t mHWheelAccumulator = 0;
    float mDisplayScale = 0.0f;
    // A close event arrived and the quit event that follows it is its echo.
    bool mCloseSeen = false;
    // Main thread: while false, the next left release or left double click
    // is swallowed.
    static bool sHandleLeftUp;
    static bool sHandleDoubleClick;

    std::u16string mTitle;
    std::u16string mClassName;
    ContextHandle mContext = nullptr;
    std::uint32_t mFSAASamples = 0;
    std::uint32_t mMaxCores = 0;
    float mMaxGLVersion = 4.6f;
    float mOverrideAspectRatio = 0.0f;
    float mNativeAspectRatio = 0.0f;
    float mCurrentGamma = 1.0f;
    GammaRamp mCurrentGammaRamp{};
    GammaRamp mPrevGammaRamp{};
    bool mCustomGammaSet = false;
    bool mMouseVanish = true;
    std::int32_t mTimer = 0;
    std::array<XeWindowSDLFactory::Cursor, CURSOR_COUNT> mCursors{};
    std::array<bool, CURSOR_COUNT> mCursorOwned{};

    struct NativeRect
    {
        std::int32_t mLeft = 0;
        std::int32_t mTop = 0;
        std::int32_t mRight = 0;
        std::int32_t mBottom = 0;
    };

    // Runs the work on the window thread and waits for its result; the
    // fall-back when the thread does not take it in time.
    template <typename T>
    T callOnWindowThread(std::function<T()> work, T fallback);
    // Posts the work with the current native window, when there is one.
    bool postToWindow(std::function<void(std::uint32_t)> work);
    void moveWindow(XeCoordScreen position, XeCoordScreen size);
    // Whether the native window shows any of the state bits.
    bool hasWindowState(std::uint32_t state);
    bool copyText(bool primary, const std::u32string& text);
    bool pasteText(bool primary, std::u32string* text);
    // Starts the launcher with one argument; waits for it unless async.
    static void launch(const std::string& argument, bool async);

    // Input-method state, main thread.
    XePreeditor* mPreeditor = nullptr;
    bool mLanguageTextInputAllowed = true;
    XeCoordWindow mLastImePosition{-1, -1};
    std::u32string mShownPreedit;
    // Pointer confinement found when clipping started.
    Rect mSavedClipRect;
    bool mHaveSavedClipRect = false;
    // Screen position of the client area's top-left corner.
    XeCoordScreen mClientOrigin;

    // Runs the callables of a queue until it is empty or busy.
    static void drainQueue(EventQueue& queue);

    // The native window (SDL window id), 0 while there is none.
    std::uint32_t mWindowHandle = 0;
    // Guards the two raw-motion pairs.
    XeMutex mRawMouseMutex;
    XeCoordWindow mRawMouseDelta;
    XeCoordWindow mLastRawMouseDelta;
    // Last pointer position from a native event or setCursorPosition, the
    // position of the last mouse-move report, and the mask that came with it.
    XeCoordWindow mCursorPosition;
    XeCoordWindow mLastCursorPosition;
    // The drop target: registered after each context creation, revoked on
    // close.
    XeDragDropSDL mDragDrop{this};
    std::uint32_t mMouseMask = 0;
    bool mInputProcessingPaused = false;
    // Cached on the main thread from updateWindowRect.
    NativeRect mRect;
    NativeRect mClientRect;
    bool mHaveClientRect = false;
    // The last key or character message.
    std::uint32_t mKeyCharCode = 0;
    std::uint32_t mKeyScanCode = 0;
    std::uint32_t mKeyVirtualKey = 0;
    std::uint32_t mRawMsg = 0;
    std::uint32_t mRawWParam = 0;
    std::uint32_t mRawLParam = 0;
    EventQueue mGeneralEventQueue{EVENT_QUEUE_SIZE};
    EventQueue mMouseButtonQueue{EVENT_QUEUE_SIZE};
    // Last: it goes first, before the queues its work fills.
    std::unique_ptr<XeWindowSDLThread> mWindowThread;
};

// The window thread: a pool of one thread, "Window Thread", whose loop pumps
// the native events of its window and runs the posted work.
class XeWindowSDL::XeWindowSDLThread : public Xe::ThreadPoolUsing<Xe::WorkQueue>
{
public:
    static constexpr std::size_t WORK_QUEUE_SIZE = 2048;
    static constexpr std::size_t MESSAGE_QUEUE_SIZE = 1024;
    // How long the thread may block in its wait before it looks at its work
    // queue anyway, should a wake-up ever go missing.
    static constexpr int WAIT_TIMEOUT_MS = 500;
    // How long wakeAndDestroy waits for the thread.
    static constexpr float DESTROY_TIMEOUT_SECONDS = 2.0f;

    // Starts the thread at once.
    explicit XeWindowSDLThread(XeWindowSDL* window);
    ~XeWindowSDLThread() override;

    // Closing without wakeAndDestroy: warns, joins and brings the splash
    // screen back.
    void close() override;
    void run() override;

    // Posts work; false once the queue is closed.
    bool post(const Work& work) { return getQueue().post(work); }
    std::size_t pendingWork() { return getQueue().size(); }

    // Runs the callable on the window thread from within its event dispatch
    // (the function event), for the given native window.
    void Post(std::uint32_t handle, Work work);

    // Destroys the native window on its thread and ends the thread, waiting
    // at most DESTROY_TIMEOUT_SECONDS for it; a thread that does not get
    // there in time is given up (detached).
    void wakeAndDestroy();

    // Window-thread state, set by the window's creation work.
    void setWindowHandle(std::uint32_t handle) { mWindowHandle = handle; }
    std::uint32_t getWindowHandle() const { return mWindowHandle; }
    // While set (and there is a window), the thread blocks in its wait.
    void setDeviceContext(bool ready) { mDeviceContext = ready; }
    bool hasDeviceContext() const { return mDeviceContext; }
    void setGLReady(bool ready) { mGLReady = ready; }
    bool isGLReady() const { return mGLReady; }
    // Once after GL is first ready: raises the GL manager's video-memory
    // figure to the adapter's budget; never again in this thread's life.
    void checkDXMem();

    // Whether the native video system started on the thread.
    bool videoStarted() const { return mVideoStarted; }
    // Whether the thread has left its loop for good.
    bool isFinished() const { return mFinished; }
    // Whether wakeAndDestroy had to give the thread up.
    bool isDetached() const { return mDetached; }

    // Main thread: drops the copies of dispatched events, without waiting.
    void discardMessageCopies();

    // The registered event types of the wake-up and function events.
    static std::uint32_t wakeUpEventType();
    static std::uint32_t functionEventType();
    // Pushes the wake-up event for the window.
    static void pushWakeUp(std::uint32_t handle);

    // Keeps a given-up thread object alive for as long as its thread may run,
    // and frees those whose threads have ended.
    static void retainDetached(std::unique_ptr<XeWindowSDLThread> thread);
    static void reapDetached();

private:
    class MessageQueue;

    void startNativeEvents();
    void stopNativeEvents();
    // One turn of the loop's event part; false when the thread is idle.
    bool pumpEvents();
    void dispatch(const SDL_Event& event);
    void destroyWindowWork();
    // Closes the work queue and ends a blocking wait.
    void closeAndWake();

    std::atomic<XeWindowSDL*> mWindow;
    std::unique_ptr<MessageQueue> mMessageCopies;
    std::atomic<std::uint32_t> mWindowHandle{0};
    std::atomic<bool> mDeviceContext{false};
    std::atomic<bool> mGLReady{false};
    // Only touched on the window thread.
    bool mDXMemDone = false;
    std::atomic<bool> mVideoStarted{false};
    std::atomic<bool> mEventsStarted{false};
    std::atomic<bool> mFinished{false};
    std::atomic<bool> mDetached{false};
};
