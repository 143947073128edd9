#include "xewindow.h"

#include "xeerror.h"
#include "xekeyboard.h"
#include "xewindowcallbacks.h"
#include "xewindowsdl.h"

#include <algorithm>
#include <map>
#include <mutex>
#include <set>
#include <utility>

namespace
{
// The first live window, or null.
XeWindow* firstLiveWindow()
{
    for (XeWindow& window : XeWindow::instanceSnapshot())
    {
        return &window;
    }
    return nullptr;
}

bool isHighSurrogate(std::uint16_t unit)
{
    return unit >= 0xD800 && unit <= 0xDBFF;
}

bool isLowSurrogate(std::uint16_t unit)
{
    return unit >= 0xDC00 && unit <= 0xDFFF;
}

struct DisplayList
{
    std::mutex mMutex;
    bool mCollected = false;
    std::vector<std::string> mList;
};

DisplayList& displayList()
{
    static DisplayList list;
    return list;
}

// The windows the manager owns, ordered by address. Main thread only.
std::set<XeWindow*>& managedWindows()
{
    static std::set<XeWindow*> windows;
    return windows;
}

struct SplashState
{
    std::unique_ptr<XeSplashScreen> mInstance;
    XeSplashScreen::Factory mFactory;
};

SplashState& splash()
{
    static SplashState state;
    return state;
}

XeMessageBoxHook& messageBoxHook()
{
    static XeMessageBoxHook hook;
    return hook;
}
} // namespace

XeCoordGL XeCoordWindow::convertToGL() const
{
    XeCoordGL out(mX, mY);
    if (XeWindow* window = firstLiveWindow())
    {
        window->convertWindowToGL(*this, &out);
    }
    return out;
}

namespace
{
constexpr const char* kCursorNames[XeWindow::UI_CURSOR_COUNT] = {
    "UI_CURSOR_ARROW",
    "UI_CURSOR_WAIT",
    "UI_CURSOR_HAND",
    "UI_CURSOR_IBEAM",
    "UI_CURSOR_CROSS",
    "UI_CURSOR_SIZENWSE",
    "UI_CURSOR_SIZENESW",
    "UI_CURSOR_SIZEWE",
    "UI_CURSOR_SIZENS",
    "UI_CURSOR_SIZEALL",
    "UI_CURSOR_NO",
    "UI_CURSOR_WORKING",
    "UI_CURSOR_TOOLGRAB",
    "UI_CURSOR_TOOLLAND",
    "UI_CURSOR_TOOLFOCUS",
    "UI_CURSOR_TOOLCREATE",
    "UI_CURSOR_ARROWDRAG",
    "UI_CURSOR_ARROWCOPY",
    "UI_CURSOR_ARROWDRAGMULTI",
    "UI_CURSOR_ARROWCOPYMULTI",
    "UI_CURSOR_NOLOCKED",
    "UI_CURSOR_ARROWLOCKED",
    "UI_CURSOR_GRABLOCKED",
    "UI_CURSOR_TOOLTRANSLATE",
    "UI_CURSOR_TOOLROTATE",
    "UI_CURSOR_TOOLSCALE",
    "UI_CURSOR_TOOLCAMERA",
    "UI_CURSOR_TOOLPAN",
    "UI_CURSOR_TOOLZOOMIN",
    "UI_CURSOR_TOOLZOOMOUT",
    "UI_CURSOR_TOOLPICKOBJECT3",
    "UI_CURSOR_TOOLPLAY",
    "UI_CURSOR_TOOLPAUSE",
    "UI_CURSOR_TOOLMEDIAOPEN",
    "UI_CURSOR_PIPETTE",
    "UI_CURSOR_TOOLSIT",
    "UI_CURSOR_TOOLBUY",
    "UI_CURSOR_TOOLOPEN",
    "UI_CURSOR_TOOLPATHFINDING",
    "UI_CURSOR_TOOLPATHFINDINGPATHSTART",
    "UI_CURSOR_TOOLPATHFINDINGPATHSTARTADD",
    "UI_CURSOR_TOOLPATHFINDINGPATHEND",
    "UI_CURSOR_TOOLPATHFINDINGPATHENDADD",
    "UI_CURSOR_TOOLNO",
};
} // namespace

std::int32_t XeWindow::getCursorFromString(const std::string& name)
{
    // Built once, on the first look-up, whichever thread makes it.
    static const std::map<std::string, std::int32_t, std::less<>> table = [] {
        std::map<std::string, std::int32_t, std::less<>> map;
        for (std::int32_t type = 0; type < UI_CURSOR_COUNT; ++type)
        {
            map.emplace(kCursorNames[type], type);
        }
        return map;
    }();
    const auto found = table.find(name);
    return found == table.end() ? UI_CURSOR_ARROW : found->second;
}

const char* XeWindow::getCursorName(std::int32_t type)
{
    return type >= 0 && type < UI_CURSOR_COUNT ? kCursorNames[type] : "";
}

XeCoordWindow XeCoordGL::convertToWindow() const
{
    XeCoordWindow out(mX, mY);
    if (XeWindow* window = firstLiveWindow())
    {
        window->convertGLToWindow(*this, &out);
    }
    return out;
}

XeCoordScreen XeCoordGL::convertToScreen() const
{
    XeCoordScreen out(mX, mY);
    if (XeWindow* window = firstLiveWindow())
    {
        window->convertGLToScreen(*this, &out);
    }
    return out;
}

XeWindow::XeWindow(XeWindowCallbacks* callbacks, bool fullscreen, std::uint32_t flags)
    : mCallbacks(callbacks), mFullscreen(fullscreen), mFlags(flags)
{
}

XeWindow::~XeWindow() = default;

void XeWindow::setMinSize(std::uint32_t minWidth, std::uint32_t minHeight, bool enforce)
{
    mMinWindowWidth = minWidth;
    mMinWindowHeight = minHeight;
    XeCoordScreen size;
    if (!enforce || getMaximized() || !getSize(&size))
    {
        return;
    }
    const auto width = static_cast<std::int32_t>(minWidth);
    const auto height = static_cast<std::int32_t>(minHeight);
    if (size.mX < width || size.mY < height)
    {
        setSizeImpl(XeCoordScreen(std::max(size.mX, width), std::max(size.mY, height)));
    }
}

bool XeWindow::setSize(XeCoordWindow size)
{
    if (!getMaximized())
    {
        size.mX = std::max(size.mX, static_cast<std::int32_t>(mMinWindowWidth));
        size.mY = std::max(size.mY, static_cast<std::int32_t>(mMinWindowHeight));
    }
    return setClientSizeImpl(size);
}

void XeWindow::beginBusy()
{
    ++mBusyCount;
}

std::int32_t XeWindow::endBusy()
{
    if (mBusyCount > 0)
    {
        --mBusyCount;
    }
    return mBusyCount;
}

void XeWindow::resetBusy()
{
    mBusyCount = 0;
}

std::int32_t XeWindow::getBusyCount() const
{
    return mBusyCount;
}

void XeWindow::setCursor(std::int32_t cursor)
{
    mNextCursor = cursor;
}

std::int32_t XeWindow::getCursor() const
{
    return mCurrentCursor;
}

std::int32_t XeWindow::getNextCursor() const
{
    return mNextCursor;
}

XeDragNDropResult XeWindow::completeDragNDropRequest(const XeCoordGL& position, std::uint32_t mask,
                                                    XeDragNDropAction action, const std::string& data)
{
    return mCallbacks ? mCallbacks->handleDragNDrop(this, position, mask, action, data) : DROP_NONE;
}

bool XeWindow::handleUnicodeUTF16(std::uint16_t unit, std::uint32_t mask)
{
    bool result = false;
    if (mHighSurrogate == 0)
    {
        if (isHighSurrogate(unit))
        {
            mHighSurrogate = unit;
            return false;
        }
        return mCallbacks->handleUnicodeChar(unit, mask);
    }
    if (isLowSurrogate(unit))
    {
        const char32_t joined =
            ((static_cast<char32_t>(mHighSurrogate) - 0xD800) << 10) + (unit - 0xDC00) + 0x10000;
        mHighSurrogate = 0;
        return mCallbacks->handleUnicodeChar(joined, mask);
    }
    // The pending half never found its partner: it goes alone.
    result = mCallbacks->handleUnicodeChar(mHighSurrogate, mask);
    if (isHighSurrogate(unit))
    {
        mHighSurrogate = unit;
        return result;
    }
    mHighSurrogate = 0;
    return mCallbacks->handleUnicodeChar(unit, mask);
}

std::vector<std::string> XeWindow::getDisplaysResolutionList()
{
    DisplayList& list = displayList();
    std::lock_guard<std::mutex> lock(list.mMutex);
    return list.mList;
}

void XeWindow::setDisplaysResolutionList(const std::vector<std::string>& resolutions)
{
    DisplayList& list = displayList();
    std::lock_guard<std::mutex> lock(list.mMutex);
    if (!list.mCollected)
    {
        list.mCollected = true;
        list.mList = resolutions;
    }
}

XeWindowHeadless::XeWindowHeadless(XeWindowCallbacks* callbacks, const std::string&, const std::string&,
                                   std::int32_t, std::int32_t, std::int32_t, std::int32_t,
                                   std::uint32_t flags, bool fullscreen, bool, bool, bool)
    : XeWindowNoDisplay(callbacks, fullscreen, flags)
{
    xe_install_keyboard(new XeKeyboardHeadless(), callbacks);
}

XeWindow* XeWindowManager::createWindow(XeWindowCallbacks* callbacks, const std::string& title,
                                        const std::string& name, std::int32_t x, std::int32_t y,
                                        std::int32_t width, std::int32_t height, std::uint32_t flags,
                                        bool fullscreen, bool clearBg, bool enableVSync, bool useGL,
                                        bool ignorePixelDepth, std::uint32_t fsaaSamples,
                                        std::uint32_t maxCores, float maxGLVersion)
{
    XeWindow* window = nullptr;
    if (useGL)
    {
        window = new XeWindowSDL(callbacks, title, name, x, y, width, height, flags, fullscreen, clearBg,
                                 enableVSync, useGL, ignorePixelDepth, fsaaSamples, maxCores, maxGLVersion);
    }
    else
    {
        window = new XeWindowHeadless(callbacks, title, name, x, y, width, height, flags, fullscreen, clearBg,
                                      enableVSync, ignorePixelDepth);
    }
    if (!window->isWindowValid())
    {
        delete window;
        XE_WARNS("Window") << "XeWindowManager::create() : Error creating window.";
        return nullptr;
    }
    managedWindows().insert(window);
    return window;
}

bool XeWindowManager::destroyWindow(XeWindow* window)
{
    auto found = managedWindows().find(window);
    if (found == managedWindows().end())
    {
        XE_ERRS("Window")
            << "XeWindowManager::destroyWindow() : Window pointer not valid, this window doesn't exist!";
        return false;
    }
    window->close();
    managedWindows().erase(found);
    delete window;
    return true;
}

XeMessageBoxButton OSMessageBox(const std::string& text, const std::string& caption, std::uint32_t type)
{
    const bool hadSplash = XeSplashScreen::isVisible();
    if (hadSplash)
    {
        XeSplashScreen::hide();
    }
    XE_WARNS() << "OSMessageBox: " << text;
    const XeMessageBoxHook& hook = messageBoxHook();
    XeMessageBoxButton answer = hook ? hook(text, caption, type) : OSMessageBoxNative(text, caption, type);
    if (hadSplash)
    {
        XeSplashScreen::show();
    }
    return answer;
}

void setOSMessageBoxHook(XeMessageBoxHook hook)
{
    messageBoxHook() = std::move(hook);
}

void XeSplashScreen::show()
{
    SplashState& state = splash();
    if (!state.mInstance && state.mFactory)
    {
        state.mInstance.reset(state.mFactory());
    }
    if (state.mInstance)
    {
        state.mInstance->showImpl();
    }
}

void XeSplashScreen::update(const std::string& text)
{
    SplashState& state = splash();
    if (!state.mInstance)
    {
        show();
    }
    if (state.mInstance)
    {
        state.mInstance->updateImpl(text);
    }
}

void XeSplashScreen::hide()
{
    SplashState& state = splash();
    if (state.mInstance)
    {
        state.mInstance->hideImpl();
        state.mInstance.reset();
    }
}

bool XeSplashScreen::isVisible()
{
    return splash().mInstance != nullptr;
}

void XeSplashScreen::setFactory(Factory factory)
{
    splash().mFactory = std::move(factory);
}
