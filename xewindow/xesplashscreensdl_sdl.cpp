#include "xesplashscreensdl.h"

#include "xeerror.h"
#include "xeunicode.h"
#include "xewindowsdlfactory.h"

#include <SDL.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include <X11/Xlib.h>

#include <algorithm>
#include <cstring>
#include <mutex>

namespace
{
const char* const CAPTION = "Tivra";
const char* const INITIAL_TEXT = "Loading Stonebay Ruva ZAMIQ...";
// Close to the 8-point dialog font.
constexpr int FONT_PIXELS = 11;

struct SplashFiles
{
    std::mutex mMutex;
    std::string mFont = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
    std::string mIcon;
};

SplashFiles& files()
{
    static SplashFiles state;
    return state;
}

XeSplashScreenSDL* sCurrent = nullptr;

std::uint32_t blend(std::uint32_t background, std::uint8_t coverage)
{
    // Black text over the background, weighted by the glyph's coverage.
    std::uint32_t out = 0;
    for (int shift = 0; shift <= 16; shift += 8)
    {
        const std::uint32_t channel = (background >> shift) & 0xff;
        out |= ((channel * (255u - coverage)) / 255u) << shift;
    }
    return out;
}

// The icon scaled into its square by nearest sampling; nothing when the file
// is missing or not a PNG of sane size.
void drawIcon(const std::string& path, std::vector<std::uint32_t>& pixels)
{
    if (path.empty())
    {
        return;
    }
    std::vector<std::uint8_t> rgba;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    if (!xe_read_png_rgba(path, 1024, rgba, width, height))
    {
        return;
    }
    const int size = XeSplashScreenSDL::ICON_SIZE;
    for (int y = 0; y < size; ++y)
    {
        for (int x = 0; x < size; ++x)
        {
            const std::size_t sx = static_cast<std::size_t>(x) * width / size;
            const std::size_t sy = static_cast<std::size_t>(y) * height / size;
            const std::uint8_t* p = &rgba[(sy * width + sx) * 4];
            std::uint32_t& dst = pixels[static_cast<std::size_t>(XeSplashScreenSDL::ICON_Y + y) *
                                            XeSplashScreenSDL::WIDTH +
                                        XeSplashScreenSDL::ICON_X + x];
            std::uint32_t out = 0;
            for (int c = 0; c < 3; ++c)
            {
                const int shift = 16 - 8 * c;
                const std::uint32_t under = (dst >> shift) & 0xff;
                out |= ((p[c] * p[3] + under * (255u - p[3])) / 255u) << shift;
            }
            dst = out;
        }
    }
}
} // namespace

XeSplashScreenSDL::XeSplashScreenSDL()
{
    sCurrent = this;
}

XeSplashScreenSDL::~XeSplashScreenSDL()
{
    if (mWindow)
    {
        hideImpl();
    }
    if (sCurrent == this)
    {
        sCurrent = nullptr;
    }
}

XeSplashScreenSDL* XeSplashScreenSDL::current()
{
    return sCurrent;
}

void XeSplashScreenSDL::installFactory()
{
    XeSplashScreen::setFactory([]() -> XeSplashScreen* { return new XeSplashScreenSDL(); });
}

void XeSplashScreenSDL::setFontFile(const std::string& path)
{
    std::lock_guard<std::mutex> lock(files().mMutex);
    files().mFont = path;
}

void XeSplashScreenSDL::setIconFile(const std::string& path)
{
    std::lock_guard<std::mutex> lock(files().mMutex);
    files().mIcon = path;
}

bool XeSplashScreenSDL::drawText(const std::string& utf8, std::vector<std::uint32_t>& pixels)
{
    std::string fontFile;
    {
        std::lock_guard<std::mutex> lock(files().mMutex);
        fontFile = files().mFont;
    }
    FT_Library library = nullptr;
    if (FT_Init_FreeType(&library) != 0)
    {
        return false;
    }
    FT_Face face = nullptr;
    if (FT_New_Face(library, fontFile.c_str(), 0, &face) != 0 || FT_Set_Pixel_Sizes(face, 0, FONT_PIXELS) != 0)
    {
        if (face)
        {
            FT_Done_Face(face);
        }
        FT_Done_FreeType(library);
        return false;
    }
    const int baseline = TEXT_Y + static_cast<int>(face->size->metrics.ascender >> 6);
    int penX = TEXT_X;
    for (char32_t code : utf8_to_wstring(utf8))
    {
        if (penX >= TEXT_X + TEXT_WIDTH)
        {
            break;
        }
        if (FT_Load_Char(face, code, FT_LOAD_RENDER) != 0)
        {
            continue;
        }
        const FT_GlyphSlot glyph = face->glyph;
        const FT_Bitmap& bitmap = glyph->bitmap;
        for (unsigned row = 0; row < bitmap.rows; ++row)
        {
            const int y = baseline - glyph->bitmap_top + static_cast<int>(row);
            if (y < TEXT_Y || y >= TEXT_Y + TEXT_HEIGHT)
            {
                continue;
            }
            for (unsigned col = 0; col < bitmap.width; ++col)
            {
                const int x = penX + glyph->bitmap_left + static_cast<int>(col);
                if (x < TEXT_X || x >= TEXT_X + TEXT_WIDTH)
                {
                    continue;
                }
                const std::uint8_t coverage = bitmap.buffer[row * static_cast<unsigned>(std::abs(bitmap.pitch)) + col];
                std::uint32_t& dst = pixels[static_cast<std::size_t>(y) * WIDTH + x];
                dst = blend(dst, coverage);
            }
        }
        penX += static_cast<int>(glyph->advance.x >> 6);
    }
    FT_Done_Face(face);
    FT_Done_FreeType(library);
    return true;
}

void XeSplashScreenSDL::showImpl()
{
    if (mWindow && SDL_GetWindowFromID(mWindow))
    {
        // Shown again while it exists: bring it up rather than make another.
        SDL_RaiseWindow(SDL_GetWindowFromID(mWindow));
        return;
    }
    if (!SDL_WasInit(SDL_INIT_VIDEO))
    {
        // The window thread later shares the display connection; Xlib
        // must be made thread-aware before its first use, which may be ours.
        static std::once_flag threadsOnce;
        std::call_once(threadsOnce, []() { XInitThreads(); });
        if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0)
        {
            XE_WARNS("Window") << "No splash screen: " << SDL_GetError();
            return;
        }
    }
    SDL_Window* window = SDL_CreateWindow(CAPTION, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, WIDTH, HEIGHT,
                                          SDL_WINDOW_BORDERLESS | SDL_WINDOW_SKIP_TASKBAR | SDL_WINDOW_HIDDEN);
    if (!window)
    {
        XE_WARNS("Window") << "No splash screen: " << SDL_GetError();
        return;
    }
    mWindow = SDL_GetWindowID(window);
    mText = INITIAL_TEXT;
    SDL_ShowWindow(window);
    SDL_SetWindowTitle(window, CAPTION);
    redraw();
}

void XeSplashScreenSDL::updateImpl(const std::string& text)
{
    if (!mWindow)
    {
        return;
    }
    if (utf8_to_utf16(text).size() > MAX_TEXT_UNITS)
    {
        return;
    }
    mText = text;
    redraw();
}

void XeSplashScreenSDL::hideImpl()
{
    if (!mWindow)
    {
        return;
    }
    SDL_Window* window = SDL_GetWindowFromID(mWindow);
    if (window)
    {
        SDL_DestroyWindow(window);
    }
    else
    {
        XE_WARNS("Window") << "Failed to properly close splash screen window!";
    }
    mWindow = 0;
    // The video system started for the splash stays up: the main window
    // follows, and stopping it would unload the display libraries under
    // the allocations they still hold.
}

void XeSplashScreenSDL::redraw()
{
    SDL_Window* window = SDL_GetWindowFromID(mWindow);
    if (!window)
    {
        return;
    }
    std::vector<std::uint32_t> pixels(static_cast<std::size_t>(WIDTH) * HEIGHT, BACKGROUND);
    std::string icon;
    {
        std::lock_guard<std::mutex> lock(files().mMutex);
        icon = files().mIcon;
    }
    drawIcon(icon, pixels);
    if (!drawText(mText, pixels))
    {
        XE_WARNS_ONCE("Window") << "Splash screen font could not be loaded; text not shown";
    }
    SDL_Surface* surface = SDL_GetWindowSurface(window);
    if (!surface)
    {
        return;
    }
    SDL_Surface* source = SDL_CreateRGBSurfaceWithFormatFrom(pixels.data(), WIDTH, HEIGHT, 32, WIDTH * 4,
                                                             SDL_PIXELFORMAT_RGB888);
    if (source)
    {
        SDL_BlitSurface(source, nullptr, surface, nullptr);
        SDL_FreeSurface(source);
    }
    SDL_UpdateWindowSurface(window);
}
