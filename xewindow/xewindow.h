#pragma once

// The platform-neutral face of the native window: the coordinate kinds, the
// abstract window with its operations, the window manager that creates and
// destroys windows, the window without a screen, the operating system's
// message box and the splash-screen facade.
//
// Every XeWindow operation is called on the main thread. Input reaches the
// application through XeWindowCallbacks, also on the main thread, while the
// window gathers input once per frame.

#include "xeinstancetracker.h"
#include "xesd.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class XeWindow;
class XeWindowCallbacks;
enum XeDragNDropAction : std::int32_t;
enum XeDragNDropResult : std::int32_t;
class XePreeditor;
class XeCoordGL;
class XeCoordWindow;
class XeCoordScreen;

// A pair of signed 32-bit integers; the derived kinds say which space.
class XeCoord
{
public:
    XeCoord() = default;
    XeCoord(std::int32_t x, std::int32_t y) : mX(x), mY(y) {}

    void set(std::int32_t x, std::int32_t y)
    {
        mX = x;
        mY = y;
    }

    std::int32_t mX = 0;
    std::int32_t mY = 0;
};

// Origin at the bottom-left of the client area, y grows upwards: everything
// handed to the callbacks.
class XeCoordGL : public XeCoord
{
public:
    using XeCoord::XeCoord;
    bool operator==(const XeCoordGL& other) const { return mX == other.mX && mY == other.mY; }

    // Through the first live window; the coordinate unchanged when there is
    // none or it cannot convert.
    XeCoordWindow convertToWindow() const;
    XeCoordScreen convertToScreen() const;
};

// Origin at the top-left of the client area, y grows downwards: native mouse
// positions and the client size.
class XeCoordWindow : public XeCoord
{
public:
    using XeCoord::XeCoord;
    bool operator==(const XeCoordWindow& other) const { return mX == other.mX && mY == other.mY; }

    // Through the first live window; the coordinate unchanged when there is
    // none or it cannot convert.
    XeCoordGL convertToGL() const;
};

// Origin at the top-left of the virtual desktop, y grows downwards: window
// position and outer size.
class XeCoordScreen : public XeCoord
{
public:
    using XeCoord::XeCoord;
    bool operator==(const XeCoordScreen& other) const { return mX == other.mX && mY == other.mY; }
};

// Kinds of message box and the answers.
enum XeMessageBoxType : std::int32_t
{
    OSMB_OK = 0,
    OSMB_OKCANCEL = 1,
    OSMB_YESNO = 2,
};

enum XeMessageBoxButton : std::int32_t
{
    OSBTN_YES = 0,
    OSBTN_NO = 1,
    OSBTN_OK = 2,
    OSBTN_CANCEL = 3,
};

class XeWindow : public XeInstanceTracker<XeWindow>
{
public:
    // Native handles and GL contexts travel as opaque pointers.
    using NativeHandle = void*;
    using ContextHandle = void*;

    struct Resolution
    {
        std::int32_t mWidth = 0;
        std::int32_t mHeight = 0;
    };

    // Cursor types used by the base operations (the whole list belongs to the
    // cursor code).
    static constexpr std::int32_t UI_CURSOR_ARROW = 0;
    static constexpr std::int32_t UI_CURSOR_WORKING = 11;

    static constexpr std::int32_t UI_CURSOR_IBEAM = 3;
    static constexpr std::int32_t UI_CURSOR_COUNT = 44;

    // The cursor type of a name ("UI_CURSOR_TOOLNO" is 43); the arrow for
    // any other name (exact, case-sensitive).
    static std::int32_t getCursorFromString(const std::string& name);
    // The name of a type; empty outside 0-43.
    static const char* getCursorName(std::int32_t type);

    // Device enumeration callback of enumerateInputDevices.
    using InputDeviceCallback = bool (*)(const void* device, void* context);

    XeWindow(XeWindowCallbacks* callbacks, bool fullscreen, std::uint32_t flags);
    ~XeWindow() override;

    XeWindow(const XeWindow&) = delete;
    XeWindow& operator=(const XeWindow&) = delete;

    virtual void show() = 0;
    virtual void hide() = 0;
    virtual void close() = 0;
    virtual bool getVisible() = 0;
    virtual bool getMinimized() = 0;
    virtual bool getMaximized() = 0;
    virtual bool maximize() = 0;
    virtual void minimize() = 0;
    virtual void restore() = 0;
    virtual bool getPosition(XeCoordScreen* position) = 0;
    virtual bool getClientSize(XeCoordWindow* size) = 0;
    virtual bool getSize(XeCoordScreen* size) = 0;
    virtual bool setPosition(XeCoordScreen position) = 0;
    // Stores the minimums; with enforce, grows a smaller, unmaximised window.
    virtual void setMinSize(std::uint32_t minWidth, std::uint32_t minHeight, bool enforce = true);
    virtual bool switchContext(bool fullscreen, const XeCoordScreen& size, bool enableVSync,
                               const XeCoordScreen* position = nullptr) = 0;
    virtual ContextHandle createSharedContext() = 0;
    virtual void makeContextCurrent(ContextHandle context) = 0;
    virtual void destroySharedContext(ContextHandle context) = 0;
    virtual void toggleVSync(bool enableVSync) = 0;
    virtual bool setCursorPosition(XeCoordWindow position) = 0;
    virtual bool getCursorPosition(XeCoordWindow* position) = 0;
    virtual bool getCursorDelta(XeCoordWindow* delta) = 0;
    virtual void showCursor() = 0;
    virtual void hideCursor() = 0;
    virtual bool isCursorHidden() = 0;
    virtual void showCursorFromMouseMove() = 0;
    virtual void hideCursorUntilMouseMove() = 0;
    virtual void setTitle(const std::string& title) = 0;
    virtual void beginBusy();
    virtual std::int32_t endBusy();
    virtual void resetBusy();
    virtual std::int32_t getBusyCount() const;
    virtual void setCursor(std::int32_t cursor);
    virtual std::int32_t getCursor() const;
    virtual std::int32_t getNextCursor() const;
    virtual void updateCursor() = 0;
    virtual void captureMouse() = 0;
    virtual void releaseMouse() = 0;
    virtual void setMouseClipping(bool clip) = 0;
    virtual bool hasClipboardText() = 0;
    virtual bool pasteClipboardText(std::u32string* text) = 0;
    virtual bool copyClipboardText(const std::u32string& text) = 0;
    // The primary selection does not exist on this platform's windows.
    virtual bool hasSelectionText() { return false; }
    virtual bool pasteSelectionText(std::u32string*) { return false; }
    virtual bool copySelectionText(const std::u32string&) { return false; }
    virtual void flashIcon(float seconds) = 0;
    virtual float getGamma() = 0;
    virtual bool setGamma(float gamma) = 0;
    virtual void setFSAASamples(std::uint32_t samples) = 0;
    virtual std::uint32_t getFSAASamples() = 0;
    virtual bool restoreGamma() = 0;
    virtual std::int32_t getSwapMethod() { return mSwapMethod; }
    virtual void processMiscNativeEvents() {}
    virtual void gatherInput() = 0;
    virtual void delayInputProcessing() = 0;
    virtual void swapBuffers() = 0;
    virtual void bringToFront() = 0;
    virtual void focusClient() = 0;
    virtual void reservedHookA() {}
    virtual bool convertGLToScreen(XeCoordGL from, XeCoordScreen* to) = 0;
    virtual bool convertScreenToGL(XeCoordScreen from, XeCoordGL* to) = 0;
    virtual bool convertGLToWindow(XeCoordGL from, XeCoordWindow* to) = 0;
    virtual bool convertWindowToGL(XeCoordWindow from, XeCoordGL* to) = 0;
    virtual bool convertWindowToScreen(XeCoordWindow from, XeCoordScreen* to) = 0;
    virtual bool convertScreenToWindow(XeCoordScreen from, XeCoordWindow* to) = 0;
    virtual Resolution* getSupportedResolutions(std::int32_t& count) = 0;
    virtual float getNativeAspectRatio() = 0;
    virtual float getPixelAspectRatio() = 0;
    virtual void setNativeAspectRatio(float aspect) = 0;
    virtual void reservedHookB() {}
    virtual void reservedHookC() {}
    virtual bool dialogColorPicker(float* red, float* green, float* blue) = 0;
    virtual NativeHandle getPlatformWindow() = 0;
    virtual NativeHandle getMediaWindow() { return getPlatformWindow(); }
    virtual void allowLanguageTextInput(XePreeditor* preeditor, bool allow) = 0;
    virtual void setLanguageTextInput(const XeCoordGL& position) = 0;
    virtual void updateLanguageTextInputArea() = 0;
    virtual void interruptLanguageTextInput() = 0;
    virtual void spawnWebBrowser(const std::string& url, bool async) = 0;
    virtual void openFolder(const std::string& path) = 0;
    virtual XeSD getNativeKeyData() = 0;
    virtual float getSystemUISize() = 0;
    virtual void* getDirectInput8() = 0;
    virtual bool enumerateInputDevices(std::int32_t deviceType, void* functionObject,
                                       InputDeviceCallback callback, void* context) = 0;
    virtual std::uint32_t getRefreshRate() { return mRefreshRate; }
    virtual bool isWindowValid() = 0;
    virtual bool reservedCheck() { return true; }
    virtual bool setClientSizeImpl(XeCoordWindow size) = 0;
    virtual bool setSizeImpl(XeCoordScreen size) = 0;

    // Unless maximised, raises each dimension to the minimum size, then sets
    // the client size.
    bool setSize(XeCoordWindow size);

    // Joins UTF-16 units, one per call, into characters for the callbacks'
    // handleUnicodeChar. The result is that of the last delivery; false when
    // nothing was delivered.
    bool handleUnicodeUTF16(std::uint16_t unit, std::uint32_t mask);

    // Passes a drag on to the callbacks' handleDragNDrop and returns their
    // answer; no effect without callbacks.
    XeDragNDropResult completeDragNDropRequest(const XeCoordGL& position, std::uint32_t mask,
                                               XeDragNDropAction action, const std::string& data);

    XeWindowCallbacks* getCallbacks() const { return mCallbacks; }
    bool getFullscreen() const { return mFullscreen; }
    std::uint32_t getMinWidth() const { return mMinWindowWidth; }
    std::uint32_t getMinHeight() const { return mMinWindowHeight; }

    // Extra font files the platform offers the font registry as fall-backs.
    static std::vector<std::string> getPlatformFallbackFonts();

    // One "<width>x<height>" text per display, collected once by the first
    // window system to start; empty before that.
    static std::vector<std::string> getDisplaysResolutionList();
    // Stores the list, unless one was stored before.
    static void setDisplaysResolutionList(const std::vector<std::string>& list);

protected:
    XeWindowCallbacks* mCallbacks;
    bool mPostQuit = true;
    bool mFullscreen;
    std::int32_t mFullscreenWidth = 0;
    std::int32_t mFullscreenHeight = 0;
    std::int32_t mFullscreenRefresh = 0;
    std::unique_ptr<Resolution[]> mSupportedResolutions;
    std::int32_t mNumSupportedResolutions = 0;
    std::int32_t mCurrentCursor = UI_CURSOR_ARROW;
    std::int32_t mNextCursor = UI_CURSOR_ARROW;
    bool mCursorHidden = false;
    std::int32_t mBusyCount = 0;
    bool mIsMouseClipping = false;
    // 0 undefined, 1 exchange, 2 copy.
    std::int32_t mSwapMethod = 0;
    bool mHideCursorPermanent = false;
    std::uint32_t mFlags;
    std::uint16_t mHighSurrogate = 0;
    std::uint32_t mMinWindowWidth = 0;
    std::uint32_t mMinWindowHeight = 0;
    std::uint32_t mRefreshRate = 0;
};

// A window without a native window: every operation that needs one gives its
// fixed answer (false, 0, null, 1.0 or nothing).
class XeWindowNoDisplay : public XeWindow
{
public:
    void show() override {}
    void hide() override {}
    void close() override {}
    bool getVisible() override { return false; }
    bool getMinimized() override { return false; }
    bool getMaximized() override { return false; }
    bool maximize() override { return false; }
    void minimize() override {}
    void restore() override {}
    bool getPosition(XeCoordScreen*) override { return false; }
    bool getClientSize(XeCoordWindow*) override { return false; }
    bool getSize(XeCoordScreen*) override { return false; }
    bool setPosition(XeCoordScreen) override { return false; }
    bool switchContext(bool, const XeCoordScreen&, bool, const XeCoordScreen*) override { return false; }
    ContextHandle createSharedContext() override { return nullptr; }
    void makeContextCurrent(ContextHandle) override {}
    void destroySharedContext(ContextHandle) override {}
    void toggleVSync(bool) override {}
    bool setCursorPosition(XeCoordWindow) override { return false; }
    bool getCursorPosition(XeCoordWindow*) override { return false; }
    bool getCursorDelta(XeCoordWindow*) override { return false; }
    void showCursor() override {}
    void hideCursor() override {}
    bool isCursorHidden() override { return false; }
    void showCursorFromMouseMove() override {}
    void hideCursorUntilMouseMove() override {}
    void setTitle(const std::string&) override {}
    void updateCursor() override {}
    void captureMouse() override {}
    void releaseMouse() override {}
    void setMouseClipping(bool) override {}
    bool hasClipboardText() override { return false; }
    bool pasteClipboardText(std::u32string*) override { return false; }
    bool copyClipboardText(const std::u32string&) override { return false; }
    void flashIcon(float) override {}
    float getGamma() override { return 1.0f; }
    bool setGamma(float) override { return false; }
    void setFSAASamples(std::uint32_t) override {}
    std::uint32_t getFSAASamples() override { return 0; }
    bool restoreGamma() override { return false; }
    void gatherInput() override {}
    void delayInputProcessing() override {}
    void swapBuffers() override {}
    void bringToFront() override {}
    void focusClient() override {}
    bool convertGLToScreen(XeCoordGL, XeCoordScreen*) override { return false; }
    bool convertScreenToGL(XeCoordScreen, XeCoordGL*) override { return false; }
    bool convertGLToWindow(XeCoordGL, XeCoordWindow*) override { return false; }
    bool convertWindowToGL(XeCoordWindow, XeCoordGL*) override { return false; }
    bool convertWindowToScreen(XeCoordWindow, XeCoordScreen*) override { return false; }
    bool convertScreenToWindow(XeCoordScreen, XeCoordWindow*) override { return false; }
    Resolution* getSupportedResolutions(std::int32_t& count) override
    {
        count = 0;
        return nullptr;
    }
    float getNativeAspectRatio() override { return 1.0f; }
    float getPixelAspectRatio() override { return 1.0f; }
    void setNativeAspectRatio(float) override {}
    bool dialogColorPicker(float*, float*, float*) override { return false; }
    NativeHandle getPlatformWindow() override { return nullptr; }
    void allowLanguageTextInput(XePreeditor*, bool) override {}
    void setLanguageTextInput(const XeCoordGL&) override {}
    void updateLanguageTextInputArea() override {}
    void interruptLanguageTextInput() override {}
    void spawnWebBrowser(const std::string&, bool) override {}
    void openFolder(const std::string&) override {}
    XeSD getNativeKeyData() override { return XeSD::newMap(); }
    float getSystemUISize() override { return 1.0f; }
    void* getDirectInput8() override { return nullptr; }
    bool enumerateInputDevices(std::int32_t, void*, InputDeviceCallback, void*) override { return false; }
    bool isWindowValid() override { return false; }
    bool setClientSizeImpl(XeCoordWindow) override { return false; }
    bool setSizeImpl(XeCoordScreen) override { return false; }

protected:
    using XeWindow::XeWindow;
};

// The window for running without a display. Creating one also creates the
// process-wide keyboard for it.
class XeWindowHeadless : public XeWindowNoDisplay
{
public:
    // Only the callbacks, fullscreen and flags are kept.
    XeWindowHeadless(XeWindowCallbacks* callbacks, const std::string& title, const std::string& name,
                     std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height,
                     std::uint32_t flags, bool fullscreen, bool clearBg, bool enableVSync,
                     bool ignorePixelDepth);

    // Always usable: there is nothing to fail.
    bool isWindowValid() override { return true; }
};

// Creates and destroys the process's windows and owns them in between.
class XeWindowManager
{
public:
    // A window with a GL context when useGL is set, else a headless one;
    // null (with a warning) when the window could not be made.
    static XeWindow* createWindow(XeWindowCallbacks* callbacks, const std::string& title,
                                  const std::string& name, std::int32_t x, std::int32_t y, std::int32_t width,
                                  std::int32_t height, std::uint32_t flags = 0, bool fullscreen = false,
                                  bool clearBg = false, bool enableVSync = false, bool useGL = true,
                                  bool ignorePixelDepth = false, std::uint32_t fsaaSamples = 0,
                                  std::uint32_t maxCores = 0, float maxGLVersion = 4.6f);
    // Closes and deletes a window created here; any other pointer is a fatal
    // programming error.
    static bool destroyWindow(XeWindow* window);
};

// A modal message box of the operating system (UTF-8 texts). Hides the splash
// screen while it is open.
XeMessageBoxButton OSMessageBox(const std::string& text, const std::string& caption, std::uint32_t type);

// What shows the box and returns the answer. The default shows a native box
// (no answer without a display gives cancel); tests and unattended runs
// install their own so that nothing waits for a person.
using XeMessageBoxHook = std::function<XeMessageBoxButton(const std::string& text, const std::string& caption,
                                                          std::uint32_t type)>;
// Installs a hook; an empty one restores the native box.
void setOSMessageBoxHook(XeMessageBoxHook hook);
// The native box (the default hook).
XeMessageBoxButton OSMessageBoxNative(const std::string& text, const std::string& caption,
                                      std::uint32_t type);

// The process-wide splash screen, one at most. The platform supplies the
// implementation through the factory; without one the facade does nothing.
class XeSplashScreen
{
public:
    virtual ~XeSplashScreen() = default;

    static void show();
    // Creates and shows the splash screen first when there is none.
    static void update(const std::string& text);
    static void hide();
    static bool isVisible();

    using Factory = std::function<XeSplashScreen*()>;
    static void setFactory(Factory factory);

protected:
    virtual void showImpl() = 0;
    virtual void updateImpl(const std::string& text) = 0;
    virtual void hideImpl() = 0;
};
