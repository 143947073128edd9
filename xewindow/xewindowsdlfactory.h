#pragma once

// The native steps of the SDL window: window creation, GL attributes and
// contexts, display modes, gamma, cursors and process affinity. The window
// calls them through this interface so that a test can put a recorder in
// front of the real calls or refuse some of them; the default forwards to
// SDL.
//
// Which thread calls what: createWindow, destroyWindow, showWindow,
// setCursor and showCursor run on the window thread, everything else on
// the main thread.

#include <cstdint>
#include <string>
#include <vector>

class XeWindowSDLFactory
{
public:
    using Context = void*;
    using Cursor = void*;

    struct DisplayMode
    {
        std::int32_t mWidth = 0;
        std::int32_t mHeight = 0;
        std::int32_t mRefresh = 0;
        std::int32_t mBitsPerPixel = 0;
    };

    struct Rect
    {
        std::int32_t mLeft = 0;
        std::int32_t mTop = 0;
        std::int32_t mRight = 0;
        std::int32_t mBottom = 0;
    };

    // The frame-buffer format asked for before a window is created.
    struct PixelFormat
    {
        std::int32_t mDepthBits = 24;
        std::int32_t mColorBits = 24;
        std::int32_t mAlphaBits = 0;
        // 0: no multisampling.
        std::uint32_t mSamples = 0;
    };

    struct ContextRequest
    {
        std::int32_t mMajor = 0;
        std::int32_t mMinor = 0;
        bool mCoreProfile = false;
        bool mDebug = false;
        // Share objects with the context current on the calling thread.
        bool mShare = false;
    };

    virtual ~XeWindowSDLFactory() = default;

    // Process affinity: the lowest bits of the mask are the allowed cores.
    virtual bool setProcessAffinity(std::uint64_t mask);

    // The union of the displays' rectangles; false when unknown.
    virtual bool getDesktopBounds(Rect& bounds);
    virtual bool getCurrentDisplayMode(DisplayMode& mode);
    // Mode `index` of the first display; false past the last one.
    virtual bool getDisplayMode(std::int32_t index, DisplayMode& mode);
    // Full screen in that mode on the given window; then back to the desktop
    // mode and a window.
    virtual bool setDisplayMode(std::uint32_t window, const DisplayMode& mode);
    virtual bool resetDisplayMode(std::uint32_t window);
    // 3 x 256 entries: red, green, blue.
    virtual bool getGammaRamp(std::uint32_t window, std::uint16_t* ramp);
    virtual bool setGammaRamp(std::uint32_t window, const std::uint16_t* ramp);
    // The names of the displays (device name and description) for the log.
    virtual std::int32_t getDisplayCount();
    virtual std::string getDisplayName(std::int32_t index);

    // Global GL attributes for the next window; false when refused.
    virtual bool setPixelFormat(const PixelFormat& format);
    // A native window with a GL surface, hidden until shown; 0 on failure.
    virtual std::uint32_t createWindow(const std::string& title, const Rect& rect, bool fullscreen);
    virtual void destroyWindow(std::uint32_t window);
    virtual void showWindow(std::uint32_t window);
    virtual void minimizeWindow(std::uint32_t window);
    virtual void restoreWindow(std::uint32_t window);
    // The client size of a window; false when unknown.
    virtual bool getClientSize(std::uint32_t window, std::int32_t& width, std::int32_t& height);
    // Horizontal DPI of a display divided by 96; 0 when unknown.
    virtual float getDisplayScale(std::int32_t display);

    // Created current on the calling thread; null on failure.
    virtual Context createContext(std::uint32_t window, const ContextRequest& request);
    // The context the driver gives without a version request.
    virtual Context createLegacyContext(std::uint32_t window);
    virtual bool makeCurrent(std::uint32_t window, Context context);
    virtual void deleteContext(Context context);
    // Frees what the native layer keeps for the calling thread (a GL worker
    // that is done with its context).
    virtual void releaseThread();
    virtual void swapWindow(std::uint32_t window);
    virtual bool setSwapInterval(std::int32_t interval);

    // A shape of the system's own set (index 0-11 of the cursor table); an
    // image cursor from an RGBA PNG file with its hotspot. Null on failure.
    virtual Cursor createSystemCursor(std::int32_t type);
    virtual Cursor createImageCursor(const std::string& pngFile, std::int32_t hotX, std::int32_t hotY);
    virtual void freeCursor(Cursor cursor);
    virtual void setCursor(Cursor cursor);
    virtual void showCursor(bool show);

    // Window placement and state, on the window thread. Positions and sizes
    // are those of the outer rectangle, decorations included.
    static constexpr std::uint32_t STATE_VISIBLE = 1;
    static constexpr std::uint32_t STATE_MINIMIZED = 2;
    static constexpr std::uint32_t STATE_MAXIMIZED = 4;
    virtual std::uint32_t getWindowState(std::uint32_t window);
    virtual void hideWindow(std::uint32_t window);
    virtual void maximizeWindow(std::uint32_t window);
    virtual void raiseWindow(std::uint32_t window);
    virtual void focusWindow(std::uint32_t window);
    virtual void setWindowTitle(std::uint32_t window, const std::string& title);
    virtual void setWindowPosition(std::uint32_t window, std::int32_t x, std::int32_t y);
    virtual void setWindowSize(std::uint32_t window, std::int32_t width, std::int32_t height);
    // Draws attention to the window; count is the number of flashes asked
    // for (0: none).
    virtual void flashWindow(std::uint32_t window, std::int32_t count);
    // The display that holds most of the window; -1 when unknown.
    virtual std::int32_t getWindowDisplay(std::uint32_t window);
    // Horizontal DPI of a display; 0 when unknown.
    virtual float getDisplayDPI(std::int32_t display);

    // Pointer, on the window thread. The confinement rectangle is in client
    // coordinates; null or an empty one frees the pointer.
    virtual void warpMouse(std::uint32_t window, std::int32_t x, std::int32_t y);
    virtual void captureMouse(bool capture);
    // False when the pointer is not confined.
    virtual bool getMouseRect(std::uint32_t window, Rect& rect);
    virtual bool setMouseRect(std::uint32_t window, const Rect* rect);

    // Clipboard (or, with primary, the selection), UTF-8, on the window
    // thread since reading it pumps the display connection.
    virtual bool hasClipboardText(bool primary);
    virtual bool getClipboardText(bool primary, std::string& text);
    virtual bool setClipboardText(bool primary, const std::string& text);

    // Text input through the input method, on the window thread. The
    // rectangle is where the composition shows, in client coordinates.
    virtual void startTextInput();
    virtual void stopTextInput();
    virtual void setTextInputRect(const Rect& rect);

    // Starts the native timer that reports to the window every period; 0 on
    // failure.
    virtual std::int32_t startTimer(std::uint32_t window, std::uint32_t periodMs);
    virtual void stopTimer(std::int32_t timer);
    // The native event type the timer's reports carry.
    static std::uint32_t timerEventType();

    // The factory the windows use; install null to get the SDL one back.
    static XeWindowSDLFactory& get();
    static void install(XeWindowSDLFactory* factory);
};

// Reads a PNG file as RGBA rows; false when it is missing, not a PNG, empty
// or larger than maxSide on either side.
bool xe_read_png_rgba(const std::string& file, std::uint32_t maxSide, std::vector<std::uint8_t>& pixels,
                      std::uint32_t& width, std::uint32_t& height);
