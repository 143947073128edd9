#include "xesplashscreensdl.h"

#include "xelogcapture.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdlib>

namespace
{
// Opens up the protected operations for the cases the facade cannot reach.
class OpenSplash : public XeSplashScreenSDL
{
public:
    using XeSplashScreenSDL::hideImpl;
    using XeSplashScreenSDL::showImpl;
    using XeSplashScreenSDL::updateImpl;
};

class SplashScreenSDLTest : public LogCaptureTest
{
protected:
    void SetUp() override
    {
        LogCaptureTest::SetUp();
        ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "the splash screen tests need a display (DISPLAY)";
        XeSplashScreenSDL::installFactory();
    }
    void TearDown() override
    {
        XeSplashScreen::hide();
        XeSplashScreen::setFactory({});
        setOSMessageBoxHook({});
        // The video system keeps per-thread state for the test's thread.
        SDL_TLSCleanup();
        LogCaptureTest::TearDown();
    }

    static SDL_Window* window()
    {
        XeSplashScreenSDL* splash = XeSplashScreenSDL::current();
        return splash ? SDL_GetWindowFromID(splash->getWindowId()) : nullptr;
    }
};

bool anyDarker(const std::vector<std::uint32_t>& pixels, int x0, int y0, int x1, int y1)
{
    for (int y = y0; y < y1; ++y)
    {
        for (int x = x0; x < x1; ++x)
        {
            if (pixels[static_cast<std::size_t>(y) * XeSplashScreenSDL::WIDTH + x] != XeSplashScreenSDL::BACKGROUND)
            {
                return true;
            }
        }
    }
    return false;
}

TEST(SplashScreenText, DrawsOnlyInsideTheTextLine)
{
    using S = XeSplashScreenSDL;
    std::vector<std::uint32_t> blank(static_cast<std::size_t>(S::WIDTH) * S::HEIGHT, S::BACKGROUND);
    std::vector<std::uint32_t> pixels = blank;
    ASSERT_TRUE(S::drawText("", pixels));
    EXPECT_EQ(pixels, blank);

    // A line far too long for the area is clipped, not wrapped.
    const std::string longLine(300, 'W');
    ASSERT_TRUE(S::drawText("Loading " + longLine, pixels));
    EXPECT_TRUE(anyDarker(pixels, S::TEXT_X, S::TEXT_Y, S::TEXT_X + 20, S::TEXT_Y + S::TEXT_HEIGHT));
    EXPECT_FALSE(anyDarker(pixels, 0, 0, S::WIDTH, S::TEXT_Y));
    EXPECT_FALSE(anyDarker(pixels, 0, S::TEXT_Y + S::TEXT_HEIGHT, S::WIDTH, S::HEIGHT));
    EXPECT_FALSE(anyDarker(pixels, 0, 0, S::TEXT_X, S::HEIGHT));
    EXPECT_FALSE(anyDarker(pixels, S::TEXT_X + S::TEXT_WIDTH, 0, S::WIDTH, S::HEIGHT));
}

TEST(SplashScreenText, MissingFontFails)
{
    XeSplashScreenSDL::setFontFile("/nonexistent/font.ttf");
    std::vector<std::uint32_t> pixels(static_cast<std::size_t>(XeSplashScreenSDL::WIDTH) * XeSplashScreenSDL::HEIGHT);
    EXPECT_FALSE(XeSplashScreenSDL::drawText("x", pixels));
    XeSplashScreenSDL::setFontFile("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf");
}

TEST_F(SplashScreenSDLTest, UpdateBeforeShowCreatesABorderlessCentredWindow)
{
    XeSplashScreen::update("Initializing cache...");
    SDL_Window* splash = window();
    ASSERT_NE(splash, nullptr);
    const std::uint32_t flags = SDL_GetWindowFlags(splash);
    EXPECT_TRUE(flags & SDL_WINDOW_SHOWN);
    EXPECT_TRUE(flags & SDL_WINDOW_BORDERLESS);
    EXPECT_STREQ(SDL_GetWindowTitle(splash), "Tivra");
    EXPECT_EQ(XeSplashScreenSDL::current()->getText(), "Initializing cache...");
    int w = 0, h = 0;
    SDL_GetWindowSize(splash, &w, &h);
    EXPECT_EQ(w, XeSplashScreenSDL::WIDTH);
    EXPECT_EQ(h, XeSplashScreenSDL::HEIGHT);

    // Showing again keeps the one window.
    const std::uint32_t id = XeSplashScreenSDL::current()->getWindowId();
    XeSplashScreen::show();
    EXPECT_EQ(XeSplashScreenSDL::current()->getWindowId(), id);

    XeSplashScreen::hide();
    EXPECT_EQ(SDL_GetWindowFromID(id), nullptr);
    EXPECT_FALSE(XeSplashScreen::isVisible());
}

TEST_F(SplashScreenSDLTest, TextsOverTheUnitLimitAreIgnored)
{
    XeSplashScreen::show();
    ASSERT_NE(window(), nullptr);
    EXPECT_EQ(XeSplashScreenSDL::current()->getText(), "Loading Stonebay Ruva ZAMIQ...");
    std::string astral512;
    for (int i = 0; i < 512; ++i)
    {
        astral512 += "\xF0\x9F\x98\x80"; // two UTF-16 units each
    }
    struct Case
    {
        std::string text;
        bool shown;
    };
    const Case cases[] = {
        {"Step one", true},
        {std::string(1025, 'a'), false},
        {std::string(1024, 'b'), true},
        {astral512 + "\xF0\x9F\x98\x80", false},
        {astral512, true},
    };
    std::string expected;
    for (const Case& c : cases)
    {
        XeSplashScreen::update(c.text);
        if (c.shown)
        {
            expected = c.text;
        }
        EXPECT_EQ(XeSplashScreenSDL::current()->getText(), expected) << c.text.size();
    }
}

TEST_F(SplashScreenSDLTest, HideWithoutWindowDoesNothingAndLostWindowWarns)
{
    {
        OpenSplash splash;
        splash.hideImpl();
        splash.updateImpl("nothing to show it in");
        EXPECT_EQ(splash.getWindowId(), 0u);
    }
    EXPECT_EQ(mCapture->count("Failed to properly close splash screen window!"), 0u);

    OpenSplash splash;
    splash.showImpl();
    ASSERT_NE(splash.getWindowId(), 0u);
    SDL_DestroyWindow(SDL_GetWindowFromID(splash.getWindowId()));
    splash.hideImpl();
    EXPECT_EQ(splash.getWindowId(), 0u);
    EXPECT_EQ(mCapture->count(XeError::LEVEL_WARN, "Failed to properly close splash screen window!"), 1u);
}

TEST_F(SplashScreenSDLTest, MessageBoxHidesItAndBringsAFreshOneBack)
{
    XeSplashScreen::update("Connecting...");
    ASSERT_NE(window(), nullptr);
    bool visibleDuringBox = true;
    setOSMessageBoxHook(
        [&visibleDuringBox](const std::string&, const std::string&, std::uint32_t)
        {
            visibleDuringBox = XeSplashScreen::isVisible();
            return XeMessageBoxButton{};
        });
    OSMessageBox("Something happened", "Alert", 0);
    EXPECT_FALSE(visibleDuringBox);
    ASSERT_NE(window(), nullptr);
    // The fresh one shows its first text, not the last update.
    EXPECT_EQ(XeSplashScreenSDL::current()->getText(), "Loading Stonebay Ruva ZAMIQ...");
}
} // namespace
