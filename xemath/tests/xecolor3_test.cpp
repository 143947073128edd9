#include <gtest/gtest.h>

#include "xecolor3.h"
#include "xecolor4.h"
#include "xesd.h"

namespace
{
struct HslCase
{
    XeColor3 rgb;
    float h, s, l;
};

// Hues are fractions of the circle: red 0, green 1/3, blue 2/3.
const HslCase kHslCases[] = {
    {{1.f, 0.f, 0.f}, 0.f, 1.f, 0.5f},
    {{0.f, 1.f, 0.f}, 1.f / 3.f, 1.f, 0.5f},
    {{0.f, 0.f, 1.f}, 2.f / 3.f, 1.f, 0.5f},
    {{1.f, 1.f, 0.f}, 1.f / 6.f, 1.f, 0.5f},
    {{1.f, 0.f, 1.f}, 5.f / 6.f, 1.f, 0.5f},  // red maximum, hue wraps
    {{0.5f, 0.25f, 0.25f}, 0.f, 1.f / 3.f, 0.375f},
    {{0.8f, 0.9f, 0.6f}, 0.2222222f, 0.6f, 0.75f}, // lightness above 0.5
    {{0.4f, 0.4f, 0.4f}, 0.f, 0.f, 0.4f}, // grey: no hue or saturation
};
} // namespace

TEST(ColorHsl, KnownColoursConvertBothWays)
{
    for (const HslCase& c : kHslCases)
    {
        SCOPED_TRACE(::testing::Message() << c.rgb);
        float h = -1.f, s = -1.f, l = -1.f;
        c.rgb.getHSL(&h, &s, &l);
        EXPECT_NEAR(h, c.h, 1e-5f);
        EXPECT_NEAR(s, c.s, 1e-5f);
        EXPECT_NEAR(l, c.l, 1e-5f);

        XeColor3 back;
        back.setHSL(c.h, c.s, c.l);
        EXPECT_NEAR(back.r, c.rgb.r, 1e-5f);
        EXPECT_NEAR(back.g, c.rgb.g, 1e-5f);
        EXPECT_NEAR(back.b, c.rgb.b, 1e-5f);
    }
}

TEST(ColorHsl, OutputsMayBeOmitted)
{
    float l = -1.f;
    XeColor3(0.f, 0.f, 1.f).getHSL(nullptr, nullptr, &l);
    EXPECT_FLOAT_EQ(l, 0.5f);
    float h = -1.f;
    XeColor3(0.f, 0.f, 1.f).getHSL(&h, nullptr, nullptr);
    EXPECT_NEAR(h, 2.f / 3.f, 1e-6f);
}

TEST(ColorHsl, HueToRgbWrapsAndFollowsTheRamp)
{
    // lo 0.2, hi 0.8: rising sixth, plateau, falling sixth, floor.
    EXPECT_NEAR(hueToRgb(0.2f, 0.8f, 1.f / 12.f), 0.5f, 1e-6f);
    EXPECT_FLOAT_EQ(hueToRgb(0.2f, 0.8f, 0.3f), 0.8f);
    EXPECT_NEAR(hueToRgb(0.2f, 0.8f, 7.f / 12.f), 0.5f, 1e-6f);
    EXPECT_FLOAT_EQ(hueToRgb(0.2f, 0.8f, 0.9f), 0.2f);
    // Out-of-range hues wrap once.
    EXPECT_NEAR(hueToRgb(0.2f, 0.8f, 1.f / 12.f - 1.f), 0.5f, 1e-6f);
    EXPECT_FLOAT_EQ(hueToRgb(0.2f, 0.8f, 1.3f), 0.8f);
}

TEST(Color3, ConvertsWithColor4)
{
    const XeColor4 c4(XeColor3(0.1f, 0.2f, 0.3f));
    EXPECT_EQ(c4, XeColor4(0.1f, 0.2f, 0.3f, 1.f));
    EXPECT_EQ(XeColor3(XeColor4(0.1f, 0.2f, 0.3f, 0.5f)), XeColor3(0.1f, 0.2f, 0.3f));
    EXPECT_EQ(XeColor3(XeColor3(0.5f, 0.f, 1.f).getValue()), XeColor3(0.5f, 0.f, 1.f));
}
