// The remaining window operations over SDL: placement and state, the pointer
// and its confinement, coordinate conversions, clipboard and primary
// selection, opening URLs and folders, and the display scale.

#include "xewindowsdl.h"

#include "xeerror.h"
#include "xeunicode.h"
#include "xewindowcallbacks.h"

#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <mutex>
#include <system_error>

extern char** environ;

namespace
{
XeWindowSDLFactory& factory()
{
    return XeWindowSDLFactory::get();
}

// How long a caller waits for the window thread to answer before it takes
// the fall-back (a thread stuck on a full event queue must not hang the
// main thread for ever).
constexpr auto WINDOW_THREAD_ANSWER = std::chrono::seconds(2);

// Schemes that may be handed to the launcher, compared case-sensitively.
constexpr const char* URL_WHITELIST[] = {"outervale:", "http:", "https:", "ftp:", "data:", "mailto:"};

std::mutex sLauncherMutex;
std::string sLauncher = "xdg-open";

std::string launcherProgram()
{
    std::lock_guard<std::mutex> lock(sLauncherMutex);
    return sLauncher;
}
} // namespace

template <typename T>
T XeWindowSDL::callOnWindowThread(std::function<T()> work, T fallback)
{
    if (std::this_thread::get_id() == getWindowThreadId())
    {
        return work();
    }
    auto promise = std::make_shared<std::promise<T>>();
    std::future<T> result = promise->get_future();
    if (!mWindowThread->post([promise, work]() { promise->set_value(work()); }))
    {
        return fallback;
    }
    kickWindowThread();
    if (result.wait_for(WINDOW_THREAD_ANSWER) != std::future_status::ready)
    {
        XE_WARNS("Window") << "The window thread did not answer in time";
        return fallback;
    }
    return result.get();
}

template bool XeWindowSDL::callOnWindowThread<bool>(std::function<bool()>, bool);
template float XeWindowSDL::callOnWindowThread<float>(std::function<float()>, float);
template std::uint32_t XeWindowSDL::callOnWindowThread<std::uint32_t>(std::function<std::uint32_t()>,
                                                                      std::uint32_t);

bool XeWindowSDL::postToWindow(std::function<void(std::uint32_t)> work)
{
    const std::uint32_t handle = mWindowHandle;
    if (!handle)
    {
        return false;
    }
    postWork([handle, work]() { work(handle); });
    return true;
}

std::vector<std::string> XeWindow::getPlatformFallbackFonts()
{
    return {};
}

// ---------------------------------------------------------------------------
// Placement and state

void XeWindowSDL::hide()
{
    setMouseClipping(false);
    postToWindow([](std::uint32_t handle) { factory().hideWindow(handle); });
}

bool XeWindowSDL::hasWindowState(std::uint32_t state)
{
    const std::uint32_t handle = mWindowHandle;
    return handle &&
           (callOnWindowThread<std::uint32_t>([handle]() { return factory().getWindowState(handle); }, 0) & state);
}

bool XeWindowSDL::getVisible()
{
    return hasWindowState(XeWindowSDLFactory::STATE_VISIBLE);
}

bool XeWindowSDL::getMinimized()
{
    return hasWindowState(XeWindowSDLFactory::STATE_MINIMIZED);
}

bool XeWindowSDL::getMaximized()
{
    return hasWindowState(XeWindowSDLFactory::STATE_MAXIMIZED);
}

bool XeWindowSDL::maximize()
{
    return postToWindow([](std::uint32_t handle) { factory().maximizeWindow(handle); });
}

bool XeWindowSDL::getPosition(XeCoordScreen* position)
{
    if (!mWindowHandle || !mHaveClientRect || !position)
    {
        return false;
    }
    position->set(mRect.mLeft, mRect.mTop);
    return true;
}

bool XeWindowSDL::getClientSize(XeCoordWindow* size)
{
    if (!mWindowHandle || !mHaveClientRect || !size)
    {
        return false;
    }
    size->set(mClientRect.mRight - mClientRect.mLeft, mClientRect.mBottom - mClientRect.mTop);
    return true;
}

void XeWindowSDL::moveWindow(XeCoordScreen position, XeCoordScreen size)
{
    // The confinement rectangle is relative to the window, so it moves with
    // it; only the native move is left.
    postToWindow([position, size](std::uint32_t handle) {
        factory().setWindowSize(handle, size.mX, size.mY);
        factory().setWindowPosition(handle, position.mX, position.mY);
    });
}

bool XeWindowSDL::setPosition(XeCoordScreen position)
{
    if (!mWindowHandle)
    {
        return false;
    }
    XeCoordScreen size;
    getSize(&size);
    moveWindow(position, size);
    return true;
}

bool XeWindowSDL::setSizeImpl(XeCoordScreen size)
{
    XeCoordScreen position;
    getPosition(&position);
    if (!mWindowHandle)
    {
        return false;
    }
    postToWindow([](std::uint32_t handle) { factory().restoreWindow(handle); });
    moveWindow(position, size);
    return true;
}

bool XeWindowSDL::setClientSizeImpl(XeCoordWindow size)
{
    // The decorations add what the cached outer rectangle has beyond the
    // client's.
    std::int32_t extraWidth = 0;
    std::int32_t extraHeight = 0;
    if (mHaveClientRect)
    {
        extraWidth = (mRect.mRight - mRect.mLeft) - (mClientRect.mRight - mClientRect.mLeft);
        extraHeight = (mRect.mBottom - mRect.mTop) - (mClientRect.mBottom - mClientRect.mTop);
    }
    return setSizeImpl(XeCoordScreen(size.mX + extraWidth, size.mY + extraHeight));
}

void XeWindowSDL::bringToFront()
{
    postToWindow([](std::uint32_t handle) { factory().raiseWindow(handle); });
}

void XeWindowSDL::focusClient()
{
    postToWindow([](std::uint32_t handle) { factory().focusWindow(handle); });
}

std::int32_t XeWindowSDL::flashCount(float seconds)
{
    const float count = seconds * 2.0f;
    if (!(count > 0.0f))
    {
        return 0;
    }
    return count >= 1.0e6f ? 1000000 : static_cast<std::int32_t>(count);
}

void XeWindowSDL::flashIcon(float seconds)
{
    const std::int32_t count = flashCount(seconds);
    postToWindow([count](std::uint32_t handle) { factory().flashWindow(handle, count); });
}

void XeWindowSDL::setTitle(const std::string& title)
{
    mTitle = convertTitle(title);
    const std::string text = utf16_to_utf8(mTitle);
    postToWindow([text](std::uint32_t handle) { factory().setWindowTitle(handle, text); });
}

XeWindow::NativeHandle XeWindowSDL::getPlatformWindow()
{
    return reinterpret_cast<NativeHandle>(static_cast<std::uintptr_t>(mWindowHandle));
}

// ---------------------------------------------------------------------------
// Pointer and coordinates

bool XeWindowSDL::setCursorPosition(XeCoordWindow position)
{
    if (!mWindowHandle)
    {
        return false;
    }
    XeCoordGL gl(position.mX, position.mY);
    convertWindowToGL(position, &gl);
    mCursorPosition = position;
    mLastCursorPosition = position;
    if (mCallbacks)
    {
        mCallbacks->handleMouseMove(this, gl, 0);
    }
    postToWindow([position](std::uint32_t handle) { factory().warpMouse(handle, position.mX, position.mY); });
    return true;
}

bool XeWindowSDL::getCursorPosition(XeCoordWindow* position)
{
    if (!position)
    {
        return false;
    }
    *position = mCursorPosition;
    return true;
}

void XeWindowSDL::captureMouse()
{
    postToWindow([](std::uint32_t) { factory().captureMouse(true); });
}

void XeWindowSDL::releaseMouse()
{
    postToWindow([](std::uint32_t) { factory().captureMouse(false); });
}

void XeWindowSDL::setMouseClipping(bool clip)
{
    if (clip == mIsMouseClipping)
    {
        return;
    }
    const std::uint32_t handle = mWindowHandle;
    bool done = false;
    if (clip)
    {
        auto saved = std::make_shared<Rect>();
        const bool haveSaved = handle && callOnWindowThread<bool>(
                                             [handle, saved]() { return factory().getMouseRect(handle, *saved); },
                                             false);
        mSavedClipRect = haveSaved ? *saved : Rect{};
        mHaveSavedClipRect = haveSaved;
        if (!handle || !mHaveClientRect)
        {
            return;
        }
        const Rect client{mClientRect.mLeft, mClientRect.mTop, mClientRect.mRight, mClientRect.mBottom};
        done = callOnWindowThread<bool>([handle, client]() { return factory().setMouseRect(handle, &client); },
                                        false);
    }
    else
    {
        const Rect saved = mSavedClipRect;
        const bool haveSaved = mHaveSavedClipRect;
        done = handle && callOnWindowThread<bool>(
                             [handle, saved, haveSaved]() {
                                 return factory().setMouseRect(handle, haveSaved ? &saved : nullptr);
                             },
                             false);
        mSavedClipRect = Rect{};
        mHaveSavedClipRect = false;
    }
    if (done)
    {
        mIsMouseClipping = clip;
    }
}

bool XeWindowSDL::convertWindowToScreen(XeCoordWindow from, XeCoordScreen* to)
{
    if (!mWindowHandle || !mHaveClientRect || !to)
    {
        return false;
    }
    to->set(from.mX + mClientOrigin.mX, from.mY + mClientOrigin.mY);
    return true;
}

bool XeWindowSDL::convertScreenToWindow(XeCoordScreen from, XeCoordWindow* to)
{
    if (!mWindowHandle || !mHaveClientRect || !to)
    {
        return false;
    }
    to->set(from.mX - mClientOrigin.mX, from.mY - mClientOrigin.mY);
    return true;
}

bool XeWindowSDL::convertGLToScreen(XeCoordGL from, XeCoordScreen* to)
{
    if (!mWindowHandle || !to)
    {
        return false;
    }
    XeCoordWindow window;
    convertGLToWindow(from, &window);
    convertWindowToScreen(window, to);
    return true;
}

bool XeWindowSDL::convertScreenToGL(XeCoordScreen from, XeCoordGL* to)
{
    if (!mWindowHandle || !to)
    {
        return false;
    }
    XeCoordWindow window;
    convertScreenToWindow(from, &window);
    convertWindowToGL(window, to);
    return true;
}

// ---------------------------------------------------------------------------
// Clipboard and primary selection

std::u32string XeWindowSDL::pastedText(const std::string& utf8)
{
    const std::u32string text = utf8_to_wstring(utf8);
    std::u32string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i)
    {
        if (text[i] == U'\r' && i + 1 < text.size() && text[i + 1] == U'\n')
        {
            continue;
        }
        out.push_back(text[i]);
    }
    return out;
}

bool XeWindowSDL::copyText(bool primary, const std::u32string& text)
{
    // Plain line feeds: the convention of this platform's clipboard.
    const std::string utf8 = wstring_to_utf8(text);
    return callOnWindowThread<bool>([primary, utf8]() { return factory().setClipboardText(primary, utf8); }, false);
}

bool XeWindowSDL::pasteText(bool primary, std::u32string* text)
{
    if (!text)
    {
        return false;
    }
    auto read = std::make_shared<std::string>();
    if (!callOnWindowThread<bool>([primary, read]() { return factory().getClipboardText(primary, *read); }, false))
    {
        return false;
    }
    *text = pastedText(*read);
    return true;
}

bool XeWindowSDL::hasClipboardText()
{
    return callOnWindowThread<bool>([]() { return factory().hasClipboardText(false); }, false);
}

bool XeWindowSDL::pasteClipboardText(std::u32string* text)
{
    return pasteText(false, text);
}

bool XeWindowSDL::copyClipboardText(const std::u32string& text)
{
    return copyText(false, text);
}

bool XeWindowSDL::hasSelectionText()
{
    return callOnWindowThread<bool>([]() { return factory().hasClipboardText(true); }, false);
}

bool XeWindowSDL::pasteSelectionText(std::u32string* text)
{
    return pasteText(true, text);
}

bool XeWindowSDL::copySelectionText(const std::u32string& text)
{
    return copyText(true, text);
}

// ---------------------------------------------------------------------------
// Shell and dialogs

void XeWindowSDL::setShellLauncher(const std::string& program)
{
    std::lock_guard<std::mutex> lock(sLauncherMutex);
    sLauncher = program.empty() ? std::string("xdg-open") : program;
}

bool XeWindowSDL::urlOnWhitelist(const std::string& url)
{
    for (const char* entry : URL_WHITELIST)
    {
        if (url.rfind(entry, 0) == 0)
        {
            return true;
        }
    }
    return false;
}

void XeWindowSDL::launch(const std::string& argument, bool async)
{
    // An argument array and no shell: nothing in the text can become a
    // command.
    const std::string program = launcherProgram();
    std::vector<char> programBuffer(program.begin(), program.end());
    programBuffer.push_back('\0');
    std::vector<char> argumentBuffer(argument.begin(), argument.end());
    argumentBuffer.push_back('\0');
    char* argv[] = {programBuffer.data(), argumentBuffer.data(), nullptr};
    pid_t pid = 0;
    const int error = posix_spawnp(&pid, programBuffer.data(), nullptr, nullptr, argv, environ);
    if (error != 0)
    {
        XE_WARNS("Window") << "Could not start " << program << ": " << std::generic_category().message(error);
        return;
    }
    if (async)
    {
        // Reaped without holding up the caller.
        std::thread([pid]() {
            int status = 0;
            waitpid(pid, &status, 0);
        }).detach();
        return;
    }
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR)
    {
    }
}

void XeWindowSDL::spawnWebBrowser(const std::string& url, bool async)
{
    if (!urlOnWhitelist(url))
    {
        XE_WARNS("Window") << "spawn_web_browser() called for url with protocol not on whitelist: " << url;
        return;
    }
    XE_INFOS("Window") << "Opening URL " << url;
    launch(url, async);
}

void XeWindowSDL::openFolder(const std::string& path)
{
    // Only a folder: opening a file could run it.
    std::error_code error;
    const std::filesystem::path folder = std::filesystem::u8path(path);
    if (path.empty() || !std::filesystem::is_directory(folder, error))
    {
        XE_WARNS("Window") << "openFolder() called for a path that is not a folder: " << path;
        return;
    }
    // Absolute, so that it cannot be read as an option.
    const std::filesystem::path absolute = std::filesystem::absolute(folder, error);
    launch(error ? folder.string() : absolute.string(), false);
}

std::uint32_t XeWindowSDL::packColor(float red, float green, float blue)
{
    auto component = [](float value) -> std::uint32_t {
        const float scaled = value * 255.0f;
        // Out-of-range values keep their low 8 bits, as an integer cast
        // would; NaN and huge values give 0.
        if (!(scaled > -2147483648.0f && scaled < 2147483648.0f))
        {
            return 0;
        }
        return static_cast<std::uint32_t>(static_cast<std::int32_t>(scaled)) & 0xFF;
    };
    return component(red) | component(green) << 8 | component(blue) << 16;
}

bool XeWindowSDL::dialogColorPicker(float*, float*, float*)
{
    return false;
}

void* XeWindowSDL::getDirectInput8()
{
    // No DirectInput here; the address of a pointer that stays null.
    static void* directInput = nullptr;
    return &directInput;
}

bool XeWindowSDL::enumerateInputDevices(std::int32_t, void*, InputDeviceCallback, void*)
{
    return false;
}

// ---------------------------------------------------------------------------
// DPI

void XeWindowSDL::setDPIAwareness()
{
    // Nothing to declare: the scale is read from the display each time.
}

float XeWindowSDL::scaleForDPI(float dpi)
{
    return dpi * 0.010416667f;
}

float XeWindowSDL::getSystemUISize()
{
    const std::uint32_t handle = mWindowHandle;
    if (!handle)
    {
        return 1.0f;
    }
    const float dpi = callOnWindowThread<float>(
        [handle]() {
            const std::int32_t display = factory().getWindowDisplay(handle);
            return display < 0 ? 0.0f : factory().getDisplayDPI(display);
        },
        0.0f);
    if (!(dpi > 0.0f))
    {
        XE_WARNS("Window") << "Could not determine DPI for monitor. Setting scale to default 100 %";
        return 1.0f;
    }
    return scaleForDPI(dpi);
}
