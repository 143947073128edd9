// The SDL window's native window, GL contexts, cursors, display modes and
// gamma.

#include "xewindowsdl.h"

#include "xeerror.h"
#include "xekeyboard.h"
#include "xeunicode.h"
#include "xeuseralert.h"
#include "xewindowcallbacks.h"
#include "xewindowglsetup.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <future>
#include <memory>
#include <mutex>

namespace
{
// Failures of graphics start-up shown to the user carry this code.
constexpr std::int32_t GRAPHICS_ALERT_CODE = 8;
constexpr std::uint32_t TIMER_PERIOD_MS = 33;

XeWindowSDLFactory& factory()
{
    return XeWindowSDLFactory::get();
}

XeWindowGLSetup& glSetup()
{
    return XeWindowGLSetup::get();
}

struct ImageCursor
{
    const char* mFile;
    std::int32_t mHotX;
    std::int32_t mHotY;
};

// Types 12 to 43: the image file (without ".png") and the hotspot.
constexpr ImageCursor kImageCursors[] = {
    {"toolgrab", 2, 13},        {"toolland", 1, 6},
    {"toolfocus", 8, 5},        {"toolcreate", 7, 7},
    {"arrowdrag", 0, 0},        {"arrowcopy", 0, 0},
    {"arrowdragmulti", 0, 0},   {"arrowcopymulti", 0, 0},
    {"nolocked", 8, 8},         {"arrowlocked", 0, 0},
    {"grablocked", 2, 13},      {"tooltranslate", 0, 0},
    {"toolrotate", 0, 0},       {"toolscale", 0, 0},
    {"toolcamera", 7, 5},       {"toolpan", 7, 5},
    {"toolzoomin", 7, 5},       {"toolzoomout", 12, 10},
    {"toolpickobject3", 0, 0},  {"toolplay", 1, 1},
    {"toolpause", 1, 1},        {"toolmediaopen", 1, 1},
    {"toolpipette", 2, 28},     {"toolsit", 20, 15},
    {"toolbuy", 20, 15},        {"toolopen", 20, 15},
    {"toolpathfinding", 16, 16}, {"toolpathfindingpathstart", 16, 16},
    {"toolpathfindingpathstartadd", 16, 16}, {"toolpathfindingpathend", 16, 16},
    {"toolpathfindingpathendadd", 16, 16}, {"toolno", 8, 8},
};
constexpr std::int32_t SYSTEM_CURSOR_COUNT = 12;
static_assert(SYSTEM_CURSOR_COUNT + std::size(kImageCursors) == XeWindow::UI_CURSOR_COUNT);

std::mutex sCursorDirectoryMutex;
std::string sCursorDirectory = "cursors";

std::string cursorDirectory()
{
    std::lock_guard<std::mutex> lock(sCursorDirectoryMutex);
    return sCursorDirectory;
}

std::vector<XeWindowSDLFactory::DisplayMode> allDisplayModes()
{
    std::vector<XeWindowSDLFactory::DisplayMode> modes;
    XeWindowSDLFactory::DisplayMode mode;
    for (std::int32_t i = 0; factory().getDisplayMode(i, mode); ++i)
    {
        modes.push_back(mode);
    }
    return modes;
}
} // namespace

// ---------------------------------------------------------------------------
// Pure rules

std::u16string XeWindowSDL::convertTitle(const std::string& text)
{
    if (text.empty())
    {
        return u"OpenGL Window";
    }
    std::u16string out;
    for (char32_t c : utf8_to_wstring(text))
    {
        const XeUTF16String units = wstring_to_utf16(&c, 1);
        if (out.size() + units.size() > static_cast<std::size_t>(MAX_TITLE_UNITS))
        {
            break;
        }
        out.append(units.begin(), units.end());
    }
    return out;
}

std::uint64_t XeWindowSDL::affinityMask(std::uint32_t maxCores)
{
    if (maxCores == 0)
    {
        return 0;
    }
    if (maxCores >= 64)
    {
        return ~std::uint64_t{0};
    }
    return (std::uint64_t{1} << maxCores) - 1;
}

void XeWindowSDL::clampPosition(const Rect& desktop, std::int32_t borderHeight, std::int32_t& x, std::int32_t& y,
                                std::int32_t width, std::int32_t height)
{
    const std::int32_t desktopWidth = desktop.mRight - desktop.mLeft;
    const std::int32_t desktopHeight = desktop.mBottom - desktop.mTop;
    x = std::max(x, desktop.mLeft);
    y = std::max(y, desktop.mTop - borderHeight);
    if (x + width > desktop.mLeft + desktopWidth)
    {
        x = desktop.mLeft + desktopWidth - width;
    }
    if (y + height > desktop.mTop + desktopHeight)
    {
        y = desktop.mTop + desktopHeight - height;
    }
}

std::int32_t XeWindowSDL::chooseFullscreenRefresh(const std::vector<DisplayMode>& modes, std::int32_t width,
                                                  std::int32_t height, std::int32_t currentRefresh,
                                                  bool require32Bits)
{
    // Unsigned differences: a slower mode wraps round to a huge distance.
    std::uint32_t best = 0;
    for (const DisplayMode& mode : modes)
    {
        if (mode.mWidth != width || mode.mHeight != height || (require32Bits && mode.mBitsPerPixel != 32))
        {
            continue;
        }
        const auto refresh = static_cast<std::uint32_t>(mode.mRefresh);
        const auto current = static_cast<std::uint32_t>(currentRefresh);
        if (refresh - current < best - current)
        {
            best = refresh;
        }
    }
    return static_cast<std::int32_t>(best);
}

void XeWindowSDL::buildGammaRamp(float gamma, GammaRamp& ramp)
{
    // Above 3.0 the step would fall to zero and below; a negative or huge
    // gamma would overflow the step.
    const float kept = std::isnan(gamma) ? 1.0f : std::clamp(gamma, 0.0f, 3.0f);
    const std::int32_t step = std::max(1, 256 - static_cast<std::int32_t>((kept - 1.0f) * 128.0f));
    for (std::int32_t i = 0; i < 256; ++i)
    {
        const auto value = static_cast<std::uint16_t>(std::min(step * i, 0xFFFF));
        ramp[i] = ramp[256 + i] = ramp[512 + i] = value;
    }
}

std::vector<XeWindow::Resolution> XeWindowSDL::filterResolutions(const std::vector<DisplayMode>& modes)
{
    std::vector<Resolution> out;
    for (const DisplayMode& mode : modes)
    {
        if (mode.mBitsPerPixel != 32 || mode.mWidth < 800 || mode.mHeight < 600)
        {
            continue;
        }
        const bool listed = std::any_of(out.begin(), out.end(), [&](const Resolution& r) {
            return r.mWidth == mode.mWidth && r.mHeight == mode.mHeight;
        });
        if (!listed)
        {
            out.push_back(Resolution{mode.mWidth, mode.mHeight});
        }
        if (static_cast<std::int32_t>(out.size()) >= MAX_SUPPORTED_RESOLUTIONS)
        {
            break;
        }
    }
    return out;
}

// ---------------------------------------------------------------------------
// Window and contexts

std::string XeWindowSDL::translate(const std::string& key)
{
    return mCallbacks ? mCallbacks->translateString(key) : key;
}

void XeWindowSDL::postWork(Work work)
{
    if (mWindowThread->post(work))
    {
        kickWindowThread();
    }
}

void XeWindowSDL::show()
{
    const std::uint32_t handle = mWindowHandle;
    if (handle)
    {
        postWork([handle]() { factory().showWindow(handle); });
    }
}

void XeWindowSDL::recreateWindow(const Rect& rect, bool fullscreen)
{
    const std::uint32_t old = mWindowHandle;
    if (old && getMessageBoxParent() == old)
    {
        setMessageBoxParent(0);
    }
    mWindowHandle = 0;
    auto promise = std::make_shared<std::promise<std::uint32_t>>();
    std::future<std::uint32_t> result = promise->get_future();
    const std::string title = utf16_to_utf8(mTitle.data(), mTitle.size());
    XeWindowSDLThread* thread = mWindowThread.get();
    Work work = [this, thread, old, rect, fullscreen, title, promise]() {
        XE_DEBUGS("Window") << "recreateWindow(): window_work entry";
        thread->setWindowHandle(0);
        thread->setDeviceContext(false);
        if (old)
        {
            factory().destroyWindow(old);
        }
        const std::uint32_t created = factory().createWindow(title, rect, fullscreen);
        thread->setWindowHandle(created);
        thread->setDeviceContext(created != 0);
        updateWindowRect();
        // Logged before the waiting thread goes on, so that the two do not
        // meet at the log.
        XE_DEBUGS("Window") << "recreateWindow(): window_work done";
        promise->set_value(created);
    };
    if (old)
    {
        XE_DEBUGS("Window") << "posting window_work to message queue";
        thread->Post(old, std::move(work));
    }
    else
    {
        XE_DEBUGS("Window") << "posting window_work to WorkQueue";
        thread->post(std::move(work));
    }
    mWindowHandle = result.get();
    setMessageBoxParent(mWindowHandle);
}

bool XeWindowSDL::createWindowWithFormat(const Rect& rect, bool fullscreen)
{
    XeWindowSDLFactory::PixelFormat format;
    format.mSamples = mFSAASamples;
    bool halved = false;
    while (!factory().setPixelFormat(format))
    {
        if (format.mSamples == 0)
        {
            XE_WARNS("Window") << "mFSAASamples: " << format.mSamples;
            close();
            XE_WARNS("Window") << "Error after wglChoosePixelFormatARB 32-bit";
            return false;
        }
        XE_WARNS("Window") << "FSAASamples: " << format.mSamples << " not supported.";
        mFSAASamples = format.mSamples / 2 < 2 ? 0 : format.mSamples / 2;
        format.mSamples = mFSAASamples;
        halved = true;
    }
    if (halved)
    {
        XE_WARNS("Window") << "Only support FSAASamples: " << mFSAASamples;
    }
    recreateWindow(rect, fullscreen);
    if (!mWindowHandle && format.mSamples != 0)
    {
        // The display has no surface with that many samples: go without.
        XE_INFOS("Window") << "No valid pixel format for " << format.mSamples << "x anti-aliasing.";
        format.mSamples = 0;
        if (!factory().setPixelFormat(format))
        {
            close();
            XE_WARNS("Window") << "Error after wglChoosePixelFormatARB 32-bit no AA";
            return false;
        }
        recreateWindow(rect, fullscreen);
    }
    if (!mWindowHandle)
    {
        XE_WARNS("Window") << "Couldn't get 24 bit z-buffer,trying 16 bits instead!";
        format.mDepthBits = 16;
        if (factory().setPixelFormat(format))
        {
            recreateWindow(rect, fullscreen);
        }
    }
    if (!mWindowHandle)
    {
        XE_WARNS("Window") << "Window creation failed";
        close();
        OSMessageBox(translate("MBDevContextErr"), translate("MBError"), OSMB_OK);
        return false;
    }
    XE_INFOS("Window") << "window is created.";
    XE_INFOS("Window") << "pixel formats done.";
    return true;
}

bool XeWindowSDL::enterFullscreen(std::int32_t width, std::int32_t height, std::int32_t refresh)
{
    DisplayMode current;
    if (setDisplayResolution(width, height, refresh) && factory().getCurrentDisplayMode(current))
    {
        mFullscreen = true;
        mFullscreenWidth = current.mWidth;
        mFullscreenHeight = current.mHeight;
        mFullscreenRefresh = current.mRefresh;
        XE_INFOS("Window") << "Running at " << current.mWidth << "x" << current.mHeight << "x"
                           << current.mBitsPerPixel << " @ " << current.mRefresh;
        return true;
    }
    mFullscreen = false;
    mFullscreenWidth = mFullscreenHeight = mFullscreenRefresh = -1;
    XE_INFOS("Window") << "Unable to run fullscreen at " << width << "x" << height;
    return false;
}

bool XeWindowSDL::switchContext(bool fullscreen, const XeCoordScreen& size, bool enableVSync,
                                const XeCoordScreen* position)
{
    const std::int32_t width = size.mX;
    const std::int32_t height = size.mY;
    const bool recreating = mContext != nullptr;
    if (recreating)
    {
        resetDisplayResolution();
    }
    DisplayMode current;
    const std::int32_t refresh = factory().getCurrentDisplayMode(current) ? current.mRefresh : 60;
    mRefreshRate = static_cast<std::uint32_t>(refresh);

    glSetup().shutdown();
    if (mContext)
    {
        if (!factory().makeCurrent(0, nullptr))
        {
            XE_WARNS("Window") << "Release of DC and RC failed";
        }
        factory().deleteContext(mContext);
        mContext = nullptr;
    }
    if (mTimer)
    {
        factory().stopTimer(mTimer);
        mTimer = 0;
    }

    Rect rect{0, 0, width, height};
    std::int32_t fullscreenRefresh = 0;
    if (fullscreen)
    {
        mFullscreen = true;
        fullscreenRefresh = chooseFullscreenRefresh(allDisplayModes(), width, height, refresh, true);
        if (fullscreenRefresh == 0)
        {
            XE_WARNS("Window") << "Couldn't find display mode " << width << " by " << height << " at " << 32
                               << " bits per pixel";
            return false;
        }
    }
    else
    {
        mFullscreen = false;
        if (position)
        {
            rect = Rect{position->mX, position->mY, position->mX + width, position->mY + height};
        }
    }

    mPostQuit = false;
    XE_DEBUGS("Window") << "Creating window with X: " << rect.mLeft << " Y: " << rect.mTop << " Width: "
                        << (rect.mRight - rect.mLeft) << " Height: " << (rect.mBottom - rect.mTop)
                        << " Fullscreen: " << mFullscreen;
    if (!createWindowWithFormat(rect, fullscreen))
    {
        return false;
    }
    XE_INFOS("Window") << "Device context retrieved.";
    if (fullscreen && !enterFullscreen(width, height, fullscreenRefresh))
    {
        return false;
    }

    // Without a main context there is nothing to draw with.
    mContext = createSharedContext();
    if (!mContext)
    {
        close();
        XeError::UserAlert::raise(translate("MBGLContextErr"), GRAPHICS_ALERT_CODE);
        return false;
    }
    if (!factory().makeCurrent(mWindowHandle, mContext))
    {
        XeError::UserAlert::raise(translate("MBGLContextActErr"), GRAPHICS_ALERT_CODE);
        close();
        return false;
    }
    XE_INFOS("Window") << "Drawing context is created.";
    postWork([]() { XeDragDropSDL::enableTextDrops(true); });
    glSetup().initWGL();
    if (!glSetup().initGL())
    {
        XeError::UserAlert::raise(translate("MBVideoDrvErr"), GRAPHICS_ALERT_CODE);
        close();
        return false;
    }

    toggleVSync(enableVSync);
    mTimer = factory().startTimer(mWindowHandle, TIMER_PERIOD_MS);
    mPostQuit = true;
    XeWindowSDLThread* thread = mWindowThread.get();
    postWork([thread]() { thread->setGLReady(true); });

    if (recreating)
    {
        show();
        glSetup().clearColorBuffer();
        swapBuffers();
    }
    return true;
}

XeWindow::ContextHandle XeWindowSDL::createSharedContext()
{
    float version = mMaxGLVersion;
    if (std::isnan(version) || version < 3.0f)
    {
        version = 3.0f;
    }
    version = std::min(version, 4.6f);
    mMaxGLVersion = version;
    auto major = static_cast<std::int32_t>(std::floor(version));
    auto minor = static_cast<std::int32_t>(std::lround((version - static_cast<float>(major)) * 10.0f));

    XeWindowSDLFactory::ContextRequest request;
    request.mCoreProfile = glSetup().useCoreProfile();
    request.mDebug = glSetup().debugContext();
    request.mShare = mContext != nullptr;
    ContextHandle context = nullptr;
    while (true)
    {
        request.mMajor = major;
        request.mMinor = minor;
        context = factory().createContext(mWindowHandle, request);
        if (context)
        {
            char text[32];
            std::snprintf(text, sizeof(text), "%d.%d", major, minor);
            XE_INFOS("Window") << "Created OpenGL " << text << (request.mCoreProfile ? " core" : " compatibility")
                               << " context.";
            break;
        }
        if (minor >= 1)
        {
            --minor;
        }
        else if (major > 3)
        {
            --major;
            minor = 3;
        }
        else
        {
            context = factory().createLegacyContext(mWindowHandle);
            break;
        }
    }
    // Creating a context makes it current; the main context stays the
    // calling thread's.
    if (mContext)
    {
        factory().makeCurrent(mWindowHandle, mContext);
    }
    if (!context)
    {
        XE_WARNS("Window") << "No GL context could be created";
    }
    return context;
}

void XeWindowSDL::makeContextCurrent(ContextHandle context)
{
    factory().makeCurrent(mWindowHandle, context);
    // A worker giving its context up is done with GL on this window; what
    // the native layer keeps per thread would otherwise outlive the thread.
    const std::thread::id self = std::this_thread::get_id();
    if (!context && self != getMainThreadId() && self != getWindowThreadId())
    {
        factory().releaseThread();
    }
}

void XeWindowSDL::destroySharedContext(ContextHandle context)
{
    factory().deleteContext(context);
}

void XeWindowSDL::toggleVSync(bool enableVSync)
{
    XE_INFOS("Window") << (enableVSync ? "Enabling vertical sync" : "Disabling vertical sync");
    if (!factory().setSwapInterval(enableVSync ? 1 : 0))
    {
        XE_INFOS("Window") << "VSync: swap interval could not be set";
    }
}

void XeWindowSDL::swapBuffers()
{
    if (mWindowHandle)
    {
        factory().swapWindow(mWindowHandle);
    }
}

void XeWindowSDL::logDisplayDevices()
{
    const std::int32_t count = factory().getDisplayCount();
    for (std::int32_t i = 0; i < count; ++i)
    {
        std::string name = factory().getDisplayName(i);
        if (name.empty())
        {
            name = "???";
        }
        char text[512];
        std::snprintf(text, sizeof(text), "Display Device %d: %s, %s", i, name.c_str(), name.c_str());
        XE_INFOS("Window") << text;
    }
    XE_INFOS("Window") << "Total Display Devices: " << count;
}

// ---------------------------------------------------------------------------
// Cursors

void XeWindowSDL::setCursorDirectory(const std::string& directory)
{
    std::lock_guard<std::mutex> lock(sCursorDirectoryMutex);
    sCursorDirectory = directory;
}

void XeWindowSDL::loadCursors()
{
    // Cursors belong to the thread that runs the native video system.
    auto loaded = std::make_shared<std::promise<void>>();
    std::future<void> done = loaded->get_future();
    const std::string directory = cursorDirectory();
    const bool posted = mWindowThread->post([this, directory, loaded]() {
        for (std::int32_t type = 0; type < CURSOR_COUNT; ++type)
        {
            if (type < SYSTEM_CURSOR_COUNT)
            {
                mCursors[type] = factory().createSystemCursor(type);
            }
            else
            {
                const ImageCursor& image = kImageCursors[type - SYSTEM_CURSOR_COUNT];
                mCursors[type] = factory().createImageCursor(directory + "/" + image.mFile + ".png",
                                                             image.mHotX, image.mHotY);
            }
            mCursorOwned[type] = mCursors[type] != nullptr;
        }
        for (std::int32_t type = 1; type < CURSOR_COUNT; ++type)
        {
            if (!mCursors[type])
            {
                mCursors[type] = mCursors[UI_CURSOR_ARROW];
            }
        }
        loaded->set_value();
    });
    if (posted)
    {
        kickWindowThread();
        done.wait();
    }
}

void XeWindowSDL::updateCursor()
{
    if (mNextCursor == UI_CURSOR_ARROW && mBusyCount > 0)
    {
        mNextCursor = UI_CURSOR_WORKING;
    }
    if (mCurrentCursor == mNextCursor)
    {
        return;
    }
    mCurrentCursor = mNextCursor;
    if (mCurrentCursor < 0 || mCurrentCursor >= CURSOR_COUNT)
    {
        return;
    }
    XeWindowSDLFactory::Cursor cursor = mCursors[mCurrentCursor];
    postWork([cursor]() { factory().setCursor(cursor); });
}

void XeWindowSDL::showCursor()
{
    postWork([]() { factory().showCursor(true); });
    mCursorHidden = false;
    mHideCursorPermanent = false;
}

void XeWindowSDL::hideCursor()
{
    postWork([]() { factory().showCursor(false); });
    mCursorHidden = true;
    mHideCursorPermanent = true;
}

void XeWindowSDL::showCursorFromMouseMove()
{
    if (!mHideCursorPermanent)
    {
        showCursor();
    }
}

void XeWindowSDL::hideCursorUntilMouseMove()
{
    if (!mHideCursorPermanent && mMouseVanish)
    {
        hideCursor();
        mHideCursorPermanent = false;
    }
}

// ---------------------------------------------------------------------------
// Display modes, aspect ratio and gamma

bool XeWindowSDL::setDisplayResolution(std::int32_t width, std::int32_t height, std::int32_t refresh)
{
    DisplayMode current;
    if (factory().getCurrentDisplayMode(current) && current.mWidth == width && current.mHeight == height &&
        current.mRefresh == refresh)
    {
        return true;
    }
    DisplayMode wanted{width, height, refresh, 32};
    if (factory().setDisplayMode(mWindowHandle, wanted))
    {
        return true;
    }
    XE_WARNS("Window") << "setDisplayResolution failed, " << width << "x" << height << " @ " << refresh;
    return false;
}

bool XeWindowSDL::resetDisplayResolution()
{
    XE_DEBUGS("Window") << "resetDisplayResolution START";
    const bool done = factory().resetDisplayMode(mWindowHandle);
    if (!done)
    {
        XE_WARNS("Window") << "resetDisplayResolution failed";
    }
    XE_DEBUGS("Window") << "resetDisplayResolution END";
    return done;
}

XeWindow::Resolution* XeWindowSDL::getSupportedResolutions(std::int32_t& count)
{
    if (!mSupportedResolutions)
    {
        const std::vector<Resolution> list = filterResolutions(allDisplayModes());
        mSupportedResolutions = std::make_unique<Resolution[]>(MAX_SUPPORTED_RESOLUTIONS);
        std::copy(list.begin(), list.end(), mSupportedResolutions.get());
        mNumSupportedResolutions = static_cast<std::int32_t>(list.size());
    }
    count = mNumSupportedResolutions;
    return mSupportedResolutions.get();
}

float XeWindowSDL::getNativeAspectRatio()
{
    if (mOverrideAspectRatio > 0.0f)
    {
        return mOverrideAspectRatio;
    }
    if (mNativeAspectRatio > 0.0f)
    {
        return mNativeAspectRatio;
    }
    std::int32_t count = 0;
    Resolution* list = getSupportedResolutions(count);
    if (count == 0 || list[count - 1].mHeight == 0)
    {
        // Nothing to measure: a square display.
        return 1.0f;
    }
    return static_cast<float>(list[count - 1].mWidth) / static_cast<float>(list[count - 1].mHeight);
}

float XeWindowSDL::getPixelAspectRatio()
{
    if (!mFullscreen)
    {
        return 1.0f;
    }
    XeCoordScreen size;
    if (!getSize(&size) || size.mX == 0)
    {
        return 1.0f;
    }
    return getNativeAspectRatio() * static_cast<float>(size.mY) / static_cast<float>(size.mX);
}

bool XeWindowSDL::getSize(XeCoordScreen* size)
{
    if (!mWindowHandle || !mHaveClientRect || !size)
    {
        return false;
    }
    size->set(mRect.mRight - mRect.mLeft, mRect.mBottom - mRect.mTop);
    return true;
}

bool XeWindowSDL::setGamma(float gamma)
{
    mCurrentGamma = gamma;
    if (!mCustomGammaSet)
    {
        if (!glSetup().isIntelAdapter())
        {
            XE_DEBUGS("Window") << "Getting the previous gamma ramp to restore later";
            if (!factory().getGammaRamp(mWindowHandle, mPrevGammaRamp.data()))
            {
                XE_WARNS("Window") << "Failed to get the previous gamma ramp";
                return false;
            }
        }
        mCustomGammaSet = true;
    }
    XE_DEBUGS("Window") << "Setting gamma to " << gamma;
    buildGammaRamp(gamma, mCurrentGammaRamp);
    return factory().setGammaRamp(mWindowHandle, mCurrentGammaRamp.data());
}

bool XeWindowSDL::restoreGamma()
{
    if (!mCustomGammaSet)
    {
        return true;
    }
    XE_DEBUGS("Window") << "Restoring gamma";
    mCustomGammaSet = false;
    if (glSetup().isIntelAdapter())
    {
        return true;
    }
    return factory().setGammaRamp(mWindowHandle, mPrevGammaRamp.data());
}
