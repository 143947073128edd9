#include "xeimagefilter.h"

#include "xelogcapture.h"
#include "xesd.h"
#include "xetesttempdir.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace
{
using Pixels = std::vector<std::uint8_t>;

// One command in the XML form: the name, then reals or strings ("s:" prefix).
std::string command(const std::string& name, const std::vector<std::string>& params = {})
{
    std::string out = "<array><string>" + name + "</string>";
    for (const auto& p : params)
    {
        out += p.rfind("s:", 0) == 0 ? "<string>" + p.substr(2) + "</string>" : "<real>" + p + "</real>";
    }
    return out + "</array>";
}

std::string filterFile(const std::vector<std::string>& commands)
{
    std::string out = "<?xml version=\"1.0\"?><xesd><array>";
    for (const auto& c : commands)
    {
        out += c;
    }
    return out + "</array></xesd>";
}

class ImageFilterTest : public testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(mDir.create("imagefilter")); }

    // Runs the filter text on an image of the given size and pixels (bottom
    // row first) and returns its pixels afterwards.
    Pixels run(const std::string& text, int width, int height, int comps, const Pixels& pixels)
    {
        XeImageFilter filter(write(text));
        return runOn(filter, width, height, comps, pixels);
    }

    Pixels runOn(XeImageFilter& filter, int width, int height, int comps, const Pixels& pixels)
    {
        XePointer<XeImageRaw> image = new XeImageRaw(pixels.data(), static_cast<std::uint16_t>(width),
                                                     static_cast<std::uint16_t>(height),
                                                     static_cast<std::int8_t>(comps));
        filter.executeFilter(image);
        const std::uint8_t* data = image->getData();
        return Pixels(data, data + pixels.size());
    }

    std::string write(const std::string& text)
    {
        const std::string file = mDir.path("filter" + std::to_string(mCount++) + ".xml");
        writeTestFile(file, text);
        return file;
    }

    TempTestDir mDir;
    int mCount = 0;
};

// A w x h RGB image whose every pixel is the given colour.
Pixels uniform(int w, int h, std::uint8_t r, std::uint8_t g, std::uint8_t b)
{
    Pixels out;
    for (int i = 0; i < w * h; ++i)
    {
        out.insert(out.end(), {r, g, b});
    }
    return out;
}

// A w x h RGB image with varied, known values.
Pixels ramp(int w, int h)
{
    Pixels out;
    for (int i = 0; i < w * h * 3; ++i)
    {
        out.push_back(static_cast<std::uint8_t>((i * 37 + 11) % 256));
    }
    return out;
}

struct PixelCase
{
    const char* name;
    std::vector<std::string> commands;
    Pixels before; // one RGB pixel, repeated over a 2 x 2 image
    Pixels after;
};

TEST_F(ImageFilterTest, CommandsOnUniformPixels)
{
    const PixelCase cases[] = {
        {"empty list", {}, {12, 200, 99}, {12, 200, 99}},
        {"grayscale truncates 0.2125 x 255", {command("grayscale")}, {255, 0, 0}, {54, 54, 54}},
        {"brighten red only", {command("brighten", {"0.5", "1", "0", "0"})}, {10, 20, 30}, {137, 20, 30}},
        {"brighten clamps", {command("brighten", {"0.5", "1", "1", "1"})}, {200, 0, 255}, {255, 127, 255}},
        {"darken", {command("darken", {"0.5", "1", "1", "1"})}, {200, 100, 255}, {73, 0, 128}},
        {"contrast slope 2", {command("contrast", {"2", "1", "1", "1"})}, {100, 128, 200}, {72, 128, 255}},
        {"colorize half way to white", {command("colorize", {"1", "1", "1", "0.5", "0.5", "0.5"})},
         {0, 100, 255}, {127, 177, 255}},
        {"gamma 1 changes nothing", {command("gamma", {"1", "1", "1", "1"})}, {3, 128, 250}, {3, 128, 250}},
        {"sepia", {command("sepia")}, {200, 100, 50}, {149, 124, 99}},
        {"colortransform swaps red and blue",
         {command("colortransform", {"0", "0", "1", "0", "1", "0", "1", "0", "0"})},
         {10, 20, 30},
         {30, 20, 10}},
        {"unknown command is skipped", {command("nonsense"), command("grayscale")}, {255, 0, 0}, {54, 54, 54}},
        {"fade stencil with zero alpha blacks out",
         {command("stencil", {"s:uniform", "s:fade", "0", "0"}), command("gamma", {"1", "1", "1", "1"})},
         {80, 160, 240},
         {0, 0, 0}},
        {"add stencil adds the new value", {command("stencil", {"s:uniform", "s:add", "0", "1"}),
                                             command("brighten", {"0", "1", "1", "1"})},
         {10, 100, 200}, {20, 200, 255}},
        {"stencil below zero alpha is clamped, not wrapped",
         {command("stencil", {"s:uniform", "s:blend", "-1", "-1"}), command("brighten", {"1", "1", "1", "1"})},
         {200, 10, 0},
         {145, 0, 0}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        Pixels before;
        Pixels after;
        for (int i = 0; i < 4; ++i)
        {
            before.insert(before.end(), c.before.begin(), c.before.end());
            after.insert(after.end(), c.after.begin(), c.after.end());
        }
        ScopedLogCapture log;
        EXPECT_EQ(run(filterFile(c.commands), 2, 2, 3, before), after);
    }
}

TEST_F(ImageFilterTest, UnknownCommandIsNamedInWarning)
{
    ScopedLogCapture log;
    run(filterFile({command("nonsense")}), 1, 1, 3, {1, 2, 3});
    EXPECT_EQ(log.count(XeError::LEVEL_WARN, "Filter unknown, cannot execute filter command : nonsense"), 1u);
}

TEST_F(ImageFilterTest, ChromaMatricesKeepGreyAndScaleColour)
{
    const Pixels colour3 = {200, 60, 30};
    const Pixels flat = run(filterFile({command("saturate", {"0"})}), 1, 1, 3, colour3);
    EXPECT_NEAR(flat[0], flat[1], 1);
    EXPECT_NEAR(flat[1], flat[2], 1);
    const Pixels same = run(filterFile({command("saturate", {"1"})}), 1, 1, 3, colour3);
    for (std::size_t i = 0; i < 3; ++i)
    {
        EXPECT_NEAR(same[i], colour3[i], 1) << i;
    }

    const Pixels colour = {200, 60, 30, 200, 60, 30};
    const Pixels grey = {120, 120, 120, 120, 120, 120};
    const Pixels turned = run(filterFile({command("rotate", {"360"})}), 2, 1, 3, colour);
    for (std::size_t i = 0; i < colour.size(); ++i)
    {
        EXPECT_NEAR(turned[i], colour[i], 2) << i;
    }
    const Pixels half = run(filterFile({command("rotate", {"180"})}), 2, 1, 3, colour);
    EXPECT_LT(half[0], half[2]); // red and blue trade places roughly
    const Pixels greyTurned = run(filterFile({command("rotate", {"90"})}), 2, 1, 3, grey);
    for (std::size_t i = 0; i < grey.size(); ++i)
    {
        EXPECT_NEAR(greyTurned[i], grey[i], 1) << i;
    }
}

TEST_F(ImageFilterTest, FourthComponentIsCarriedUnchanged)
{
    const Pixels rgba = {255, 0, 0, 7, 255, 0, 0, 9};
    EXPECT_EQ(run(filterFile({command("grayscale")}), 2, 1, 4, rgba), (Pixels{54, 54, 54, 7, 54, 54, 54, 9}));
}

TEST_F(ImageFilterTest, PosterizeAndLinearizeUseHistogramTakenOnce)
{
    const Pixels image = ramp(8, 8);
    // One level acts as two: every value ends 0 or 255.
    for (std::uint8_t v : run(filterFile({command("posterize", {"1", "1", "1", "1"})}), 8, 8, 3, image))
    {
        EXPECT_TRUE(v == 0 || v == 255) << int(v);
    }
    // A posterize after a linearize gives the same as a posterize of the
    // linearized image with the histogram of the original image.
    const std::string post = command("posterize", {"4", "1", "1", "1"});
    const std::string lin = command("linearize", {"0.1", "1", "1", "1"});
    const Pixels linearized = run(filterFile({lin}), 8, 8, 3, image);
    ASSERT_NE(linearized, image);

    XeImageFilter primed(write(filterFile({post})));
    runOn(primed, 8, 8, 3, image); // counts the original image
    const Pixels expected = runOn(primed, 8, 8, 3, linearized);
    const Pixels fresh = run(filterFile({post}), 8, 8, 3, linearized);
    ASSERT_NE(expected, fresh) << "the two histograms must lead to different results";
    EXPECT_EQ(run(filterFile({lin, post}), 8, 8, 3, image), expected);
}

TEST_F(ImageFilterTest, LinearizeStretchesToFullRange)
{
    // Brightness values 50 and 150 only: after the stretch, 0 and 255.
    Pixels image = uniform(2, 1, 50, 50, 50);
    image.insert(image.end(), {150, 150, 150, 150, 150, 150});
    EXPECT_EQ(run(filterFile({command("linearize", {"0.25", "1", "1", "1"})}), 4, 1, 3, image),
              (Pixels{0, 0, 0, 0, 0, 0, 255, 255, 255, 255, 255, 255}));
}

TEST_F(ImageFilterTest, ConvolutionBlacksBorderAndWeighsNeighbourhood)
{
    const int w = 5;
    const int h = 5;
    const Pixels image = ramp(w, h);
    auto at = [&](const Pixels& p, int x, int y, int ch) { return p[(y * w + x) * 3 + ch]; };

    const Pixels blurred = run(filterFile({command("blur")}), w, h, 3, image);
    for (int y = 0; y < h; ++y)
    {
        for (int x = 0; x < w; ++x)
        {
            if (x == 0 || y == 0 || x == w - 1 || y == h - 1)
            {
                EXPECT_EQ(at(blurred, x, y, 0) + at(blurred, x, y, 1) + at(blurred, x, y, 2), 0) << x << "," << y;
            }
        }
    }
    for (int ch = 0; ch < 3; ++ch)
    {
        int sum = 0;
        for (int dy = -1; dy <= 1; ++dy)
        {
            for (int dx = -1; dx <= 1; ++dx)
            {
                sum += at(image, 2 + dx, 2 + dy, ch);
            }
        }
        EXPECT_EQ(at(blurred, 2, 2, ch), sum / 9) << ch;
    }

    // Kernel row 0 weighs the row below in storage (y - 1), weight 0 of a row
    // the pixel to the left: only the pixel at (x - 1, y - 1) counts.
    const Pixels picked = run(filterFile({command("convolve", {"0", "0", "1", "0", "0", "0", "0", "0", "0", "0", "0"})}),
                              w, h, 3, image);
    for (int ch = 0; ch < 3; ++ch)
    {
        EXPECT_EQ(at(picked, 2, 2, ch), at(image, 1, 1, ch)) << ch;
    }
    const Pixels upperRight = run(filterFile({command("convolve", {"0", "0", "0", "0", "0", "0", "0", "0", "0", "0", "1"})}),
                                  w, h, 3, image);
    for (int ch = 0; ch < 3; ++ch)
    {
        EXPECT_EQ(at(upperRight, 2, 2, ch), at(image, 3, 3, ch)) << ch;
    }
}

TEST_F(ImageFilterTest, GradientStencilRunsFromNoEffectToFullEffect)
{
    // From the left edge (p0 = -W/H) to the last pixel (p2 = (W - 2)/H)
    // along the row: alpha 0 at x = 0 and 1 at x = W - 1.
    const int w = 9;
    const int h = 1;
    const Pixels image = uniform(w, h, 255, 0, 0);
    const std::string stencil =
        command("stencil", {"s:gradient", "s:blend", "0", "1", "-9", "0", "7", "0"});
    const Pixels out = run(filterFile({stencil, command("grayscale")}), w, h, 3, image);
    EXPECT_EQ(out[0], 255); // start: unchanged
    EXPECT_EQ(out[1], 0);
    EXPECT_GT(out[3], 54); // partly grey
    EXPECT_LT(out[3], 255);
    EXPECT_EQ(out[(w - 1) * 3], 54); // end: full effect
    for (int x = 1; x < w; ++x)
    {
        EXPECT_LE(out[x * 3], out[(x - 1) * 3]) << x;
    }
}

TEST_F(ImageFilterTest, DegenerateStencilsAndScreensHaveNoEffect)
{
    const Pixels image = ramp(4, 4);
    const std::vector<std::string> degenerate[] = {
        {command("stencil", {"s:vignette", "s:fade"}), command("grayscale")},
        {command("stencil", {"s:gradient", "s:fade", "0", "1"}), command("grayscale")},
        {command("stencil", {"s:gradient", "s:fade", "0", "1", "nan", "0", "0", "0"}), command("grayscale")},
        {command("screen", {"s:line"})},
        {command("screen", {"s:2Dsine", "0", "45"})},
    };
    for (const auto& commands : degenerate)
    {
        SCOPED_TRACE(filterFile(commands));
        EXPECT_EQ(run(filterFile(commands), 4, 4, 3, image), image);
    }
}

TEST_F(ImageFilterTest, BadInputIsRefusedWithWarning)
{
    struct Case
    {
        const char* name;
        std::string text;
        int comps;
    };
    const Case cases[] = {
        {"not XML", "stencil fade", 3},
        {"map instead of array", "<xesd><map><key>a</key><real>1</real></map></xesd>", 3},
        {"command not an array", "<xesd><array><string>grayscale</string></array></xesd>", 3},
        {"two components", filterFile({command("grayscale")}), 2},
        {"one component", filterFile({command("blur")}), 1},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        Pixels image(static_cast<std::size_t>(3 * 3 * c.comps), 200);
        ScopedLogCapture log;
        EXPECT_EQ(run(c.text, 3, 3, c.comps, image), image);
        EXPECT_GE(log.count(XeError::LEVEL_WARN), 1u);
    }
    ScopedLogCapture log;
    XeImageFilter missing(mDir.path("absent.xml"));
    EXPECT_EQ(missing.getFilterList().size(), 0u);
}

TEST_F(ImageFilterTest, ShippedFilterFilesParseAndRun)
{
    const std::filesystem::path folder = std::filesystem::path(XE_SOURCE_ROOT) / "app_settings" / "filters";
    std::size_t files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
    {
        SCOPED_TRACE(entry.path().string());
        ++files;
        ScopedLogCapture log;
        XeImageFilter filter(entry.path().string());
        const XeSD& list = filter.getFilterList();
        ASSERT_GE(list.size(), 1u);
        for (std::size_t i = 0; i < list.size(); ++i)
        {
            EXPECT_TRUE(list.at(i).isArray());
            EXPECT_TRUE(list.at(i).at(0).isString());
        }
        const Pixels image = ramp(16, 16);
        EXPECT_NE(runOn(filter, 16, 16, 3, image), image);
        EXPECT_EQ(log.count(XeError::LEVEL_WARN), 0u);
    }
    EXPECT_GE(files, 3u);
    EXPECT_LE(files, 6u);
}
} // namespace
