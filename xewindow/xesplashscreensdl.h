#pragma once

// The splash screen on SDL: a small borderless window in the middle of the
// screen with the application icon and one left-aligned line of progress
// text, drawn into the window's own surface with FreeType (this layer sits
// below the GL font code).

#include "xewindow.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class XeSplashScreenSDL : public XeSplashScreen
{
public:
    // The dialog's size, 264 x 34 dialog units, in pixels.
    static constexpr int WIDTH = 400;
    static constexpr int HEIGHT = 55;
    // The text line, 155 x 8 dialog units at 36, 13.
    static constexpr int TEXT_X = 55;
    static constexpr int TEXT_Y = 21;
    static constexpr int TEXT_WIDTH = 235;
    static constexpr int TEXT_HEIGHT = 14;
    // The icon, 20 x 20 dialog units at 7, 7.
    static constexpr int ICON_X = 11;
    static constexpr int ICON_Y = 11;
    static constexpr int ICON_SIZE = 32;
    // Longer texts (in UTF-16 units) are not shown.
    static constexpr std::size_t MAX_TEXT_UNITS = 1024;
    static constexpr std::uint32_t BACKGROUND = 0xF0F0F0;

    XeSplashScreenSDL();
    ~XeSplashScreenSDL() override;

    // Makes this the implementation behind the XeSplashScreen facade.
    static void installFactory();
    // The font file of the text and the PNG file of the icon; empty (the
    // default icon) shows none.
    static void setFontFile(const std::string& path);
    static void setIconFile(const std::string& path);

    // The native window id, 0 without one.
    std::uint32_t getWindowId() const { return mWindow; }
    const std::string& getText() const { return mText; }

    // Draws the text left-aligned into a WIDTH x HEIGHT RGB buffer (0xRRGGBB
    // per pixel), clipped to the text area. False when no font could be
    // loaded (the line is then left blank).
    static bool drawText(const std::string& utf8, std::vector<std::uint32_t>& pixels);

    // For the facade's tests: the live instance, if any.
    static XeSplashScreenSDL* current();

protected:
    void showImpl() override;
    void updateImpl(const std::string& text) override;
    void hideImpl() override;

private:
    void redraw();

    std::uint32_t mWindow = 0;
    std::string mText;
};
