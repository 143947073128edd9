#pragma once

// A stand-in for the native steps of the SDL window: windows are numbers,
// contexts and cursors are tokens, and every call is written down. A test
// sets which requests are refused and which display modes exist.

#include "xewindowglsetup.h"
#include "xewindowsdlfactory.h"

#include <cstdint>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

class FakeWindowFactory : public XeWindowSDLFactory
{
public:
    FakeWindowFactory() { XeWindowSDLFactory::install(this); }
    ~FakeWindowFactory() override { XeWindowSDLFactory::install(nullptr); }
    FakeWindowFactory(const FakeWindowFactory&) = delete;
    FakeWindowFactory& operator=(const FakeWindowFactory&) = delete;

    bool setProcessAffinity(std::uint64_t mask) override
    {
        mAffinity = mask;
        return add("affinity " + std::to_string(mask));
    }
    bool getDesktopBounds(Rect& bounds) override
    {
        bounds = mDesktop;
        return true;
    }
    bool getCurrentDisplayMode(DisplayMode& mode) override
    {
        mode = mCurrent;
        return true;
    }
    bool getDisplayMode(std::int32_t index, DisplayMode& mode) override
    {
        if (index < 0 || index >= static_cast<std::int32_t>(mModes.size()))
        {
            return false;
        }
        mode = mModes[index];
        return true;
    }
    bool setDisplayMode(std::uint32_t, const DisplayMode& mode) override
    {
        add("setDisplayMode " + std::to_string(mode.mWidth) + "x" + std::to_string(mode.mHeight) + "@" +
            std::to_string(mode.mRefresh));
        mCurrent = DisplayMode{mode.mWidth, mode.mHeight, mode.mRefresh, 32};
        return true;
    }
    bool resetDisplayMode(std::uint32_t) override { return add("resetDisplayMode"); }
    bool getGammaRamp(std::uint32_t, std::uint16_t* ramp) override
    {
        add("getGammaRamp");
        for (int i = 0; i < 768; ++i)
        {
            ramp[i] = static_cast<std::uint16_t>(7 * i);
        }
        return mGammaReadable;
    }
    bool setGammaRamp(std::uint32_t, const std::uint16_t* ramp) override
    {
        std::lock_guard<std::mutex> lock(mMutex);
        mLastRamp.assign(ramp, ramp + 768);
        mCalls.push_back("setGammaRamp");
        return true;
    }
    std::int32_t getDisplayCount() override { return 1; }
    std::string getDisplayName(std::int32_t) override { return ""; }

    bool setPixelFormat(const PixelFormat& format) override
    {
        add("format samples " + std::to_string(format.mSamples) + " depth " + std::to_string(format.mDepthBits));
        mLastSamples = format.mSamples;
        return mRefusedSamples.count(format.mSamples) == 0;
    }
    std::uint32_t createWindow(const std::string& title, const Rect& rect, bool) override
    {
        add("createWindow " + std::to_string(rect.mLeft) + "," + std::to_string(rect.mTop) + " " +
            std::to_string(rect.mRight - rect.mLeft) + "x" + std::to_string(rect.mBottom - rect.mTop));
        std::lock_guard<std::mutex> lock(mMutex);
        mTitle = title;
        if (mNoWindows || (mNoMultisampleWindows && mLastSamples != 0))
        {
            return 0;
        }
        return ++mLastWindow;
    }
    void destroyWindow(std::uint32_t window) override { add("destroyWindow " + std::to_string(window)); }
    void showWindow(std::uint32_t window) override { add("showWindow " + std::to_string(window)); }

    Context createContext(std::uint32_t, const ContextRequest& request) override
    {
        add("context " + std::to_string(request.mMajor) + "." + std::to_string(request.mMinor) +
            (request.mShare ? " shared" : ""));
        return request.mMajor * 10 + request.mMinor <= mMaxContextVersion ? token() : nullptr;
    }
    Context createLegacyContext(std::uint32_t) override
    {
        add("legacy context");
        return mLegacyContext ? token() : nullptr;
    }
    bool makeCurrent(std::uint32_t window, Context context) override
    {
        return add("makeCurrent " + std::to_string(window) + (context ? " context" : " none"));
    }
    void deleteContext(Context) override { add("deleteContext"); }
    void swapWindow(std::uint32_t window) override { add("swap " + std::to_string(window)); }
    bool setSwapInterval(std::int32_t interval) override { return add("swapInterval " + std::to_string(interval)); }

    Cursor createSystemCursor(std::int32_t type) override { return type == 0 || !mSystemCursorsFail ? token() : nullptr; }
    Cursor createImageCursor(const std::string&, std::int32_t, std::int32_t) override { return nullptr; }
    void freeCursor(Cursor) override {}
    void setCursor(Cursor cursor) override
    {
        std::lock_guard<std::mutex> lock(mMutex);
        mCursorsSet.push_back(cursor);
    }
    void showCursor(bool show) override { add(show ? "showCursor" : "hideCursor"); }
    std::uint32_t getWindowState(std::uint32_t) override { return mWindowState; }
    void minimizeWindow(std::uint32_t window) override { add("minimizeWindow " + std::to_string(window)); }
    void restoreWindow(std::uint32_t window) override { add("restoreWindow " + std::to_string(window)); }
    void hideWindow(std::uint32_t window) override { add("hideWindow " + std::to_string(window)); }
    void maximizeWindow(std::uint32_t window) override { add("maximizeWindow " + std::to_string(window)); }
    void raiseWindow(std::uint32_t window) override { add("raiseWindow " + std::to_string(window)); }
    void focusWindow(std::uint32_t window) override { add("focusWindow " + std::to_string(window)); }
    void setWindowTitle(std::uint32_t, const std::string& title) override { add("setWindowTitle " + title); }
    void setWindowPosition(std::uint32_t, std::int32_t x, std::int32_t y) override
    {
        add("setWindowPosition " + std::to_string(x) + "," + std::to_string(y));
    }
    void setWindowSize(std::uint32_t, std::int32_t width, std::int32_t height) override
    {
        add("setWindowSize " + std::to_string(width) + "x" + std::to_string(height));
    }
    void flashWindow(std::uint32_t, std::int32_t count) override { add("flashWindow " + std::to_string(count)); }
    std::int32_t getWindowDisplay(std::uint32_t) override { return mWindowDisplay; }
    float getDisplayDPI(std::int32_t) override { return mDisplayDPI; }
    void warpMouse(std::uint32_t, std::int32_t x, std::int32_t y) override
    {
        add("warpMouse " + std::to_string(x) + "," + std::to_string(y));
    }
    void captureMouse(bool capture) override { add(capture ? "captureMouse" : "releaseMouse"); }
    bool getMouseRect(std::uint32_t, Rect& rect) override
    {
        add("getMouseRect");
        rect = mMouseRect;
        return mHaveMouseRect;
    }
    bool setMouseRect(std::uint32_t, const Rect* rect) override
    {
        add(rect ? "setMouseRect " + rectText(*rect) : std::string("setMouseRect none"));
        return mMouseRectAccepted;
    }
    bool hasClipboardText(bool primary) override
    {
        std::lock_guard<std::mutex> lock(mMutex);
        return mClipboard[primary ? 1 : 0].has_value();
    }
    bool getClipboardText(bool primary, std::string& text) override
    {
        std::lock_guard<std::mutex> lock(mMutex);
        if (!mClipboard[primary ? 1 : 0])
        {
            return false;
        }
        text = *mClipboard[primary ? 1 : 0];
        return true;
    }
    bool setClipboardText(bool primary, const std::string& text) override
    {
        std::lock_guard<std::mutex> lock(mMutex);
        mClipboard[primary ? 1 : 0] = text;
        return true;
    }
    void startTextInput() override { add("startTextInput"); }
    void stopTextInput() override { add("stopTextInput"); }
    void setTextInputRect(const Rect& rect) override { add("setTextInputRect " + rectText(rect)); }
    static std::string rectText(const Rect& rect)
    {
        return std::to_string(rect.mLeft) + "," + std::to_string(rect.mTop) + "," + std::to_string(rect.mRight) +
               "," + std::to_string(rect.mBottom);
    }

    std::int32_t startTimer(std::uint32_t, std::uint32_t period) override
    {
        add("timer " + std::to_string(period));
        return 1;
    }
    void stopTimer(std::int32_t) override {}

    std::vector<std::string> calls()
    {
        std::lock_guard<std::mutex> lock(mMutex);
        return mCalls;
    }
    // The calls that start with the prefix.
    std::vector<std::string> calls(const std::string& prefix)
    {
        std::vector<std::string> out;
        for (const std::string& call : calls())
        {
            if (call.rfind(prefix, 0) == 0)
            {
                out.push_back(call);
            }
        }
        return out;
    }
    std::size_t cursorSets()
    {
        std::lock_guard<std::mutex> lock(mMutex);
        return mCursorsSet.size();
    }
    Cursor lastCursorSet()
    {
        std::lock_guard<std::mutex> lock(mMutex);
        return mCursorsSet.empty() ? nullptr : mCursorsSet.back();
    }
    void clear()
    {
        std::lock_guard<std::mutex> lock(mMutex);
        mCalls.clear();
    }

    Rect mDesktop{0, 0, 1280, 1024};
    DisplayMode mCurrent{1280, 1024, 60, 32};
    std::vector<DisplayMode> mModes{{1280, 1024, 60, 32}, {1024, 768, 75, 32}};
    std::set<std::uint32_t> mRefusedSamples;
    bool mNoMultisampleWindows = false;
    bool mNoWindows = false;
    // Highest context version (major * 10 + minor) that is made.
    std::int32_t mMaxContextVersion = 46;
    bool mLegacyContext = true;
    bool mGammaReadable = true;
    bool mSystemCursorsFail = false;
    std::uint64_t mAffinity = 0;
    std::string mTitle;
    std::vector<std::uint16_t> mLastRamp;
    std::uint32_t mWindowState = 0;
    std::int32_t mWindowDisplay = 0;
    float mDisplayDPI = 96.0f;
    Rect mMouseRect;
    bool mHaveMouseRect = false;
    bool mMouseRectAccepted = true;
    // Index 0 the clipboard, 1 the primary selection.
    std::optional<std::string> mClipboard[2];

private:
    bool add(const std::string& call)
    {
        std::lock_guard<std::mutex> lock(mMutex);
        mCalls.push_back(call);
        return true;
    }
    void* token()
    {
        std::lock_guard<std::mutex> lock(mMutex);
        return reinterpret_cast<void*>(static_cast<std::uintptr_t>(0x1000 + 16 * mCalls.size()));
    }

    std::mutex mMutex;
    std::vector<std::string> mCalls;
    std::vector<Cursor> mCursorsSet;
    std::uint32_t mLastWindow = 0;
    std::uint32_t mLastSamples = 0;
};

// Records the GL layer's part of context creation.
class FakeGLSetup : public XeWindowGLSetup
{
public:
    FakeGLSetup() { XeWindowGLSetup::install(this); }
    ~FakeGLSetup() override { XeWindowGLSetup::install(nullptr); }
    FakeGLSetup(const FakeGLSetup&) = delete;
    FakeGLSetup& operator=(const FakeGLSetup&) = delete;

    void shutdown() override
    {
        mLog.push_back("shutdown");
        mInitialized = false;
    }
    bool isInitialized() override { return mInitialized; }
    void initWGL() override { mLog.push_back("initWGL"); }
    bool initGL() override
    {
        mLog.push_back("initGL");
        mInitialized = mInitGLResult;
        return mInitGLResult;
    }
    bool isIntelAdapter() override { return mIntel; }
    void clearColorBuffer() override { mLog.push_back("clear"); }

    std::vector<std::string> mLog;
    bool mInitialized = false;
    bool mInitGLResult = true;
    bool mIntel = false;
};
