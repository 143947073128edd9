// The native steps of the SDL window, over SDL itself.

#include "xewindowsdlfactory.h"

#include "xeerror.h"

#include <SDL.h>
#include <png.h>
#include <sched.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace
{
XeWindowSDLFactory sDefaultFactory;
XeWindowSDLFactory* sFactory = &sDefaultFactory;

SDL_Window* windowOf(std::uint32_t window)
{
    return window ? SDL_GetWindowFromID(window) : nullptr;
}

XeWindowSDLFactory::DisplayMode fromSDL(const SDL_DisplayMode& mode)
{
    XeWindowSDLFactory::DisplayMode out;
    out.mWidth = mode.w;
    out.mHeight = mode.h;
    out.mRefresh = mode.refresh_rate;
    out.mBitsPerPixel = static_cast<std::int32_t>(SDL_BITSPERPIXEL(mode.format));
    // Formats with padding report 24 bits where a pixel takes 32.
    if (SDL_BYTESPERPIXEL(mode.format) == 4)
    {
        out.mBitsPerPixel = 32;
    }
    return out;
}

Uint32 timerCallback(Uint32 interval, void* param)
{
    SDL_Event event{};
    event.type = XeWindowSDLFactory::timerEventType();
    event.user.windowID = static_cast<Uint32>(reinterpret_cast<std::uintptr_t>(param));
    SDL_PushEvent(&event);
    return interval;
}
} // namespace

XeWindowSDLFactory& XeWindowSDLFactory::get()
{
    return *sFactory;
}

void XeWindowSDLFactory::install(XeWindowSDLFactory* factory)
{
    sFactory = factory ? factory : &sDefaultFactory;
}

std::uint32_t XeWindowSDLFactory::timerEventType()
{
    static const Uint32 type = SDL_RegisterEvents(1);
    return type;
}

bool XeWindowSDLFactory::setProcessAffinity(std::uint64_t mask)
{
    cpu_set_t set;
    CPU_ZERO(&set);
    for (int core = 0; core < 64; ++core)
    {
        if (mask & (std::uint64_t{1} << core))
        {
            CPU_SET(core, &set);
        }
    }
    // pid 0 is the calling thread; threads started later inherit it.
    return sched_setaffinity(0, sizeof(set), &set) == 0;
}

bool XeWindowSDLFactory::getDesktopBounds(Rect& bounds)
{
    const int count = SDL_GetNumVideoDisplays();
    bool any = false;
    for (int i = 0; i < count; ++i)
    {
        SDL_Rect r;
        if (SDL_GetDisplayBounds(i, &r) != 0)
        {
            continue;
        }
        if (!any)
        {
            bounds = Rect{r.x, r.y, r.x + r.w, r.y + r.h};
            any = true;
            continue;
        }
        bounds.mLeft = std::min(bounds.mLeft, r.x);
        bounds.mTop = std::min(bounds.mTop, r.y);
        bounds.mRight = std::max(bounds.mRight, r.x + r.w);
        bounds.mBottom = std::max(bounds.mBottom, r.y + r.h);
    }
    return any;
}

bool XeWindowSDLFactory::getCurrentDisplayMode(DisplayMode& mode)
{
    SDL_DisplayMode current;
    if (SDL_GetCurrentDisplayMode(0, &current) != 0)
    {
        return false;
    }
    mode = fromSDL(current);
    return true;
}

bool XeWindowSDLFactory::getDisplayMode(std::int32_t index, DisplayMode& mode)
{
    SDL_DisplayMode found;
    if (index < 0 || index >= SDL_GetNumDisplayModes(0) || SDL_GetDisplayMode(0, index, &found) != 0)
    {
        return false;
    }
    mode = fromSDL(found);
    return true;
}

bool XeWindowSDLFactory::setDisplayMode(std::uint32_t window, const DisplayMode& mode)
{
    SDL_Window* native = windowOf(window);
    if (!native)
    {
        return false;
    }
    SDL_DisplayMode wanted{};
    wanted.w = mode.mWidth;
    wanted.h = mode.mHeight;
    wanted.refresh_rate = mode.mRefresh;
    return SDL_SetWindowDisplayMode(native, &wanted) == 0 && SDL_SetWindowFullscreen(native, SDL_WINDOW_FULLSCREEN) == 0;
}

bool XeWindowSDLFactory::resetDisplayMode(std::uint32_t window)
{
    SDL_Window* native = windowOf(window);
    return native && SDL_SetWindowFullscreen(native, 0) == 0;
}

bool XeWindowSDLFactory::getGammaRamp(std::uint32_t window, std::uint16_t* ramp)
{
    SDL_Window* native = windowOf(window);
    return native && SDL_GetWindowGammaRamp(native, ramp, ramp + 256, ramp + 512) == 0;
}

bool XeWindowSDLFactory::setGammaRamp(std::uint32_t window, const std::uint16_t* ramp)
{
    SDL_Window* native = windowOf(window);
    return native && SDL_SetWindowGammaRamp(native, ramp, ramp + 256, ramp + 512) == 0;
}

std::int32_t XeWindowSDLFactory::getDisplayCount()
{
    return std::max(0, SDL_GetNumVideoDisplays());
}

std::string XeWindowSDLFactory::getDisplayName(std::int32_t index)
{
    const char* name = SDL_GetDisplayName(index);
    return name ? name : "";
}

bool XeWindowSDLFactory::setPixelFormat(const PixelFormat& format)
{
    const int colour = format.mColorBits / 3;
    int failures = 0;
    failures += SDL_GL_SetAttribute(SDL_GL_RED_SIZE, colour) != 0;
    failures += SDL_GL_SetAttribute(SDL_GL_GREEN_SIZE, colour) != 0;
    failures += SDL_GL_SetAttribute(SDL_GL_BLUE_SIZE, colour) != 0;
    failures += SDL_GL_SetAttribute(SDL_GL_ALPHA_SIZE, format.mAlphaBits) != 0;
    failures += SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, format.mDepthBits) != 0;
    failures += SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1) != 0;
    failures += SDL_GL_SetAttribute(SDL_GL_MULTISAMPLEBUFFERS, format.mSamples ? 1 : 0) != 0;
    failures += SDL_GL_SetAttribute(SDL_GL_MULTISAMPLESAMPLES, static_cast<int>(format.mSamples)) != 0;
    return failures == 0;
}

std::uint32_t XeWindowSDLFactory::createWindow(const std::string& title, const Rect& rect, bool fullscreen)
{
    Uint32 flags = SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN | SDL_WINDOW_ALLOW_HIGHDPI;
    flags |= fullscreen ? SDL_WINDOW_BORDERLESS : SDL_WINDOW_RESIZABLE;
    SDL_Window* window = SDL_CreateWindow(title.c_str(), rect.mLeft, rect.mTop, rect.mRight - rect.mLeft,
                                          rect.mBottom - rect.mTop, flags);
    if (!window)
    {
        XE_WARNS("Window") << "Window creation failed: " << SDL_GetError();
        return 0;
    }
    return SDL_GetWindowID(window);
}

void XeWindowSDLFactory::destroyWindow(std::uint32_t window)
{
    if (SDL_Window* native = windowOf(window))
    {
        SDL_DestroyWindow(native);
    }
}

void XeWindowSDLFactory::showWindow(std::uint32_t window)
{
    if (SDL_Window* native = windowOf(window))
    {
        SDL_ShowWindow(native);
    }
}

void XeWindowSDLFactory::minimizeWindow(std::uint32_t window)
{
    if (SDL_Window* native = windowOf(window))
    {
        SDL_MinimizeWindow(native);
    }
}

void XeWindowSDLFactory::restoreWindow(std::uint32_t window)
{
    if (SDL_Window* native = windowOf(window))
    {
        SDL_RestoreWindow(native);
    }
}

bool XeWindowSDLFactory::getClientSize(std::uint32_t window, std::int32_t& width, std::int32_t& height)
{
    SDL_Window* native = windowOf(window);
    if (!native)
    {
        return false;
    }
    SDL_GetWindowSize(native, &width, &height);
    return true;
}

std::uint32_t XeWindowSDLFactory::getWindowState(std::uint32_t window)
{
    SDL_Window* native = windowOf(window);
    if (!native)
    {
        return 0;
    }
    const Uint32 flags = SDL_GetWindowFlags(native);
    std::uint32_t state = 0;
    if ((flags & SDL_WINDOW_SHOWN) && !(flags & SDL_WINDOW_HIDDEN))
    {
        state |= STATE_VISIBLE;
    }
    if (flags & SDL_WINDOW_MINIMIZED)
    {
        state |= STATE_MINIMIZED;
    }
    if (flags & SDL_WINDOW_MAXIMIZED)
    {
        state |= STATE_MAXIMIZED;
    }
    return state;
}

void XeWindowSDLFactory::hideWindow(std::uint32_t window)
{
    if (SDL_Window* native = windowOf(window))
    {
        SDL_HideWindow(native);
    }
}

void XeWindowSDLFactory::maximizeWindow(std::uint32_t window)
{
    if (SDL_Window* native = windowOf(window))
    {
        SDL_MaximizeWindow(native);
    }
}

void XeWindowSDLFactory::raiseWindow(std::uint32_t window)
{
    if (SDL_Window* native = windowOf(window))
    {
        SDL_RaiseWindow(native);
    }
}

void XeWindowSDLFactory::focusWindow(std::uint32_t window)
{
    if (SDL_Window* native = windowOf(window))
    {
        SDL_SetWindowInputFocus(native);
    }
}

void XeWindowSDLFactory::setWindowTitle(std::uint32_t window, const std::string& title)
{
    if (SDL_Window* native = windowOf(window))
    {
        SDL_SetWindowTitle(native, title.c_str());
    }
}

namespace
{
// The decoration sizes; zero when the system does not say.
void bordersOf(SDL_Window* native, int& top, int& left, int& bottom, int& right)
{
    if (SDL_GetWindowBordersSize(native, &top, &left, &bottom, &right) != 0)
    {
        top = left = bottom = right = 0;
    }
}
} // namespace

void XeWindowSDLFactory::setWindowPosition(std::uint32_t window, std::int32_t x, std::int32_t y)
{
    if (SDL_Window* native = windowOf(window))
    {
        // The native position is the client area's.
        int top = 0, left = 0, bottom = 0, right = 0;
        bordersOf(native, top, left, bottom, right);
        SDL_SetWindowPosition(native, x + left, y + top);
    }
}

void XeWindowSDLFactory::setWindowSize(std::uint32_t window, std::int32_t width, std::int32_t height)
{
    if (SDL_Window* native = windowOf(window))
    {
        int top = 0, left = 0, bottom = 0, right = 0;
        bordersOf(native, top, left, bottom, right);
        SDL_SetWindowSize(native, std::max(1, width - left - right), std::max(1, height - top - bottom));
    }
}

void XeWindowSDLFactory::flashWindow(std::uint32_t window, std::int32_t count)
{
    SDL_Window* native = windowOf(window);
    if (native && count > 0)
    {
        // The system has no flash count: the task bar entry asks for
        // attention until the user comes back.
        SDL_FlashWindow(native, SDL_FLASH_UNTIL_FOCUSED);
    }
}

std::int32_t XeWindowSDLFactory::getWindowDisplay(std::uint32_t window)
{
    SDL_Window* native = windowOf(window);
    return native ? SDL_GetWindowDisplayIndex(native) : -1;
}

float XeWindowSDLFactory::getDisplayDPI(std::int32_t display)
{
    float horizontal = 0.0f;
    if (display < 0 || SDL_GetDisplayDPI(display, nullptr, &horizontal, nullptr) != 0)
    {
        return 0.0f;
    }
    return horizontal;
}

void XeWindowSDLFactory::warpMouse(std::uint32_t window, std::int32_t x, std::int32_t y)
{
    if (SDL_Window* native = windowOf(window))
    {
        SDL_WarpMouseInWindow(native, x, y);
    }
}

void XeWindowSDLFactory::captureMouse(bool capture)
{
    SDL_CaptureMouse(capture ? SDL_TRUE : SDL_FALSE);
}

bool XeWindowSDLFactory::getMouseRect(std::uint32_t window, Rect& rect)
{
    SDL_Window* native = windowOf(window);
    const SDL_Rect* current = native ? SDL_GetWindowMouseRect(native) : nullptr;
    if (!current)
    {
        rect = Rect{};
        return false;
    }
    rect = Rect{current->x, current->y, current->x + current->w, current->y + current->h};
    return true;
}

bool XeWindowSDLFactory::setMouseRect(std::uint32_t window, const Rect* rect)
{
    SDL_Window* native = windowOf(window);
    if (!native)
    {
        return false;
    }
    if (!rect || rect->mRight <= rect->mLeft || rect->mBottom <= rect->mTop)
    {
        return SDL_SetWindowMouseRect(native, nullptr) == 0;
    }
    const SDL_Rect area{rect->mLeft, rect->mTop, rect->mRight - rect->mLeft, rect->mBottom - rect->mTop};
    return SDL_SetWindowMouseRect(native, &area) == 0;
}

bool XeWindowSDLFactory::hasClipboardText(bool primary)
{
    return (primary ? SDL_HasPrimarySelectionText() : SDL_HasClipboardText()) == SDL_TRUE;
}

bool XeWindowSDLFactory::getClipboardText(bool primary, std::string& text)
{
    if (!hasClipboardText(primary))
    {
        return false;
    }
    char* native = primary ? SDL_GetPrimarySelectionText() : SDL_GetClipboardText();
    if (!native)
    {
        return false;
    }
    text = native;
    SDL_free(native);
    return true;
}

bool XeWindowSDLFactory::setClipboardText(bool primary, const std::string& text)
{
    return (primary ? SDL_SetPrimarySelectionText(text.c_str()) : SDL_SetClipboardText(text.c_str())) == 0;
}

void XeWindowSDLFactory::startTextInput()
{
    SDL_StartTextInput();
}

void XeWindowSDLFactory::stopTextInput()
{
    SDL_StopTextInput();
}

void XeWindowSDLFactory::setTextInputRect(const Rect& rect)
{
    SDL_Rect area{rect.mLeft, rect.mTop, rect.mRight - rect.mLeft, rect.mBottom - rect.mTop};
    SDL_SetTextInputRect(&area);
}

float XeWindowSDLFactory::getDisplayScale(std::int32_t display)
{
    float horizontal = 0.0f;
    if (SDL_GetDisplayDPI(display, nullptr, &horizontal, nullptr) != 0)
    {
        return 0.0f;
    }
    return horizontal / 96.0f;
}

XeWindowSDLFactory::Context XeWindowSDLFactory::createContext(std::uint32_t window, const ContextRequest& request)
{
    SDL_Window* native = windowOf(window);
    if (!native)
    {
        return nullptr;
    }
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, request.mMajor);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, request.mMinor);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK,
                        request.mCoreProfile ? SDL_GL_CONTEXT_PROFILE_CORE : SDL_GL_CONTEXT_PROFILE_COMPATIBILITY);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_FLAGS, request.mDebug ? SDL_GL_CONTEXT_DEBUG_FLAG : 0);
    SDL_GL_SetAttribute(SDL_GL_SHARE_WITH_CURRENT_CONTEXT, request.mShare ? 1 : 0);
    return SDL_GL_CreateContext(native);
}

XeWindowSDLFactory::Context XeWindowSDLFactory::createLegacyContext(std::uint32_t window)
{
    SDL_Window* native = windowOf(window);
    if (!native)
    {
        return nullptr;
    }
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 2);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 1);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, 0);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_FLAGS, 0);
    SDL_GL_SetAttribute(SDL_GL_SHARE_WITH_CURRENT_CONTEXT, 0);
    return SDL_GL_CreateContext(native);
}

bool XeWindowSDLFactory::makeCurrent(std::uint32_t window, Context context)
{
    return SDL_GL_MakeCurrent(windowOf(window), static_cast<SDL_GLContext>(context)) == 0;
}

void XeWindowSDLFactory::deleteContext(Context context)
{
    if (context)
    {
        SDL_GL_DeleteContext(static_cast<SDL_GLContext>(context));
    }
}

void XeWindowSDLFactory::releaseThread()
{
    SDL_TLSCleanup();
}

void XeWindowSDLFactory::swapWindow(std::uint32_t window)
{
    if (SDL_Window* native = windowOf(window))
    {
        SDL_GL_SwapWindow(native);
    }
}

bool XeWindowSDLFactory::setSwapInterval(std::int32_t interval)
{
    return SDL_GL_SetSwapInterval(interval) == 0;
}

XeWindowSDLFactory::Cursor XeWindowSDLFactory::createSystemCursor(std::int32_t type)
{
    static constexpr SDL_SystemCursor kShapes[] = {
        SDL_SYSTEM_CURSOR_ARROW,    SDL_SYSTEM_CURSOR_WAIT,     SDL_SYSTEM_CURSOR_HAND,
        SDL_SYSTEM_CURSOR_IBEAM,    SDL_SYSTEM_CURSOR_CROSSHAIR, SDL_SYSTEM_CURSOR_SIZENWSE,
        SDL_SYSTEM_CURSOR_SIZENESW, SDL_SYSTEM_CURSOR_SIZEWE,   SDL_SYSTEM_CURSOR_SIZENS,
        SDL_SYSTEM_CURSOR_SIZEALL,  SDL_SYSTEM_CURSOR_NO,       SDL_SYSTEM_CURSOR_WAITARROW,
    };
    if (type < 0 || type >= static_cast<std::int32_t>(std::size(kShapes)))
    {
        return nullptr;
    }
    return SDL_CreateSystemCursor(kShapes[type]);
}

bool xe_read_png_rgba(const std::string& file, std::uint32_t maxSide, std::vector<std::uint8_t>& pixels,
                      std::uint32_t& width, std::uint32_t& height)
{
    png_image image;
    std::memset(&image, 0, sizeof(image));
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, file.c_str()))
    {
        return false;
    }
    if (image.width == 0 || image.height == 0 || image.width > maxSide || image.height > maxSide)
    {
        png_image_free(&image);
        return false;
    }
    image.format = PNG_FORMAT_RGBA;
    pixels.assign(PNG_IMAGE_SIZE(image), 0);
    if (!png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr))
    {
        png_image_free(&image);
        return false;
    }
    width = image.width;
    height = image.height;
    return true;
}

XeWindowSDLFactory::Cursor XeWindowSDLFactory::createImageCursor(const std::string& pngFile, std::int32_t hotX,
                                                                 std::int32_t hotY)
{
    std::vector<std::uint8_t> pixels;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    // Cursors are small; anything larger is not one.
    if (!xe_read_png_rgba(pngFile, 256, pixels, width, height))
    {
        return nullptr;
    }
    SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormatFrom(pixels.data(), static_cast<int>(width),
                                                              static_cast<int>(height), 32,
                                                              static_cast<int>(width * 4), SDL_PIXELFORMAT_RGBA32);
    if (!surface)
    {
        return nullptr;
    }
    SDL_Cursor* cursor = SDL_CreateColorCursor(surface, hotX, hotY);
    SDL_FreeSurface(surface);
    return cursor;
}

void XeWindowSDLFactory::freeCursor(Cursor cursor)
{
    if (cursor)
    {
        SDL_FreeCursor(static_cast<SDL_Cursor*>(cursor));
    }
}

void XeWindowSDLFactory::setCursor(Cursor cursor)
{
    if (cursor)
    {
        SDL_SetCursor(static_cast<SDL_Cursor*>(cursor));
    }
}

void XeWindowSDLFactory::showCursor(bool show)
{
    SDL_ShowCursor(show ? SDL_ENABLE : SDL_DISABLE);
}

std::int32_t XeWindowSDLFactory::startTimer(std::uint32_t window, std::uint32_t periodMs)
{
    if (!SDL_WasInit(SDL_INIT_TIMER) && SDL_InitSubSystem(SDL_INIT_TIMER) != 0)
    {
        return 0;
    }
    return SDL_AddTimer(periodMs, timerCallback, reinterpret_cast<void*>(static_cast<std::uintptr_t>(window)));
}

void XeWindowSDLFactory::stopTimer(std::int32_t timer)
{
    if (timer)
    {
        SDL_RemoveTimer(timer);
    }
}
