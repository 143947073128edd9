#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "xecolor4.h"
#include "xeerror.h"
#include "xelogcapture.h"
#include "xesd.h"

namespace
{
class ColorParse : public LogRecordsTest
{
};

void expectColor(const XeColor4& c, float r, float g, float b, float a, const std::string& what)
{
    SCOPED_TRACE(what);
    EXPECT_NEAR(c.r, r, 1e-6f);
    EXPECT_NEAR(c.g, g, 1e-6f);
    EXPECT_NEAR(c.b, b, 1e-6f);
    EXPECT_NEAR(c.a, a, 1e-6f);
}

const XeColor4 kSentinel(0.1f, 0.2f, 0.3f, 0.4f);
} // namespace

TEST_F(ColorParse, NumbersAreReadAndBytesScaledExceptAlpha)
{
    struct Case
    {
        const char* text;
        float r, g, b, a;
    };
    const Case cases[] = {
        {"255, 128, 0", 1.f, 0.501961f, 0.f, 1.f},
        {"255 128 0 255", 1.f, 0.501961f, 0.f, 255.f},
        {"1, 0.5, 0.25, 0.5", 1.f, 0.5f, 0.25f, 0.5f},
        {"  0.2 ,, 0.4  0.6 ", 0.2f, 0.4f, 0.6f, 1.f},
        // Alpha above 1 alone still marks the colour as bytes.
        {"102 51 0 2", 0.4f, 0.2f, 0.f, 2.f},
        // A fifth number is ignored.
        {"0.1 0.2 0.3 0.4 0.5", 0.1f, 0.2f, 0.3f, 0.4f},
        // Tokens that are not finite floats keep the channel's default.
        {"x 0.5 nan 1e300", 0.f, 0.5f, 0.f, 1.f},
    };
    for (const Case& c : cases)
    {
        XeColor4 out = kSentinel;
        EXPECT_TRUE(XeColor4::parseColor(c.text, &out)) << c.text;
        expectColor(out, c.r, c.g, c.b, c.a, c.text);
    }
    EXPECT_EQ(count(XeError::LEVEL_WARN, "malformed color"), 0);
}

TEST_F(ColorParse, TwoNumbersAreMalformedButStillParse)
{
    XeColor4 out = kSentinel;
    EXPECT_TRUE(XeColor4::parseColor("0.5 0.25", &out));
    expectColor(out, 0.5f, 0.25f, 0.f, 1.f, "two numbers");
    EXPECT_EQ(count(XeError::LEVEL_WARN, "XeColor4::parseColor() malformed color 0.5 0.25"), 1);
}

TEST_F(ColorParse, NamesAreLookedUpExactly)
{
    XeColor4 out = kSentinel;
    EXPECT_TRUE(XeColor4::parseColor("red", &out));
    expectColor(out, 1.f, 0.f, 0.f, 1.f, "red");
    EXPECT_TRUE(XeColor4::parseColor("clear", &out));
    expectColor(out, 0.f, 0.f, 0.f, 0.f, "clear");
    EXPECT_TRUE(XeColor4::parseColor(" smoke,", &out));
    expectColor(out, 0.5f, 0.5f, 0.5f, 0.5f, "smoke");

    // Unknown names (case matters) are reported, leave the output alone,
    // and still count as parsed.
    out = kSentinel;
    EXPECT_TRUE(XeColor4::parseColor("Red", &out));
    EXPECT_EQ(out, kSentinel);
    EXPECT_EQ(count(XeError::LEVEL_WARN, "invalid color Red"), 1);
    EXPECT_TRUE(XeColor4::parseColor("0.5", &out));
    EXPECT_EQ(out, kSentinel);
}

TEST_F(ColorParse, NothingToReadFails)
{
    XeColor4 out = kSentinel;
    for (const char* text : {"", ", ,", "   ", ","})
    {
        EXPECT_FALSE(XeColor4::parseColor(text, &out)) << '"' << text << '"';
    }
    EXPECT_EQ(out, kSentinel);
    EXPECT_FALSE(XeColor4::parseColor("red", nullptr));
    EXPECT_TRUE(warnings().empty());
}

TEST(NamedColors, TableAndConstantsAgree)
{
    struct Case
    {
        const char* name;
        XeColor4 constant;
        XeColor4 expected;
    };
    const Case cases[] = {
        {"red", XeColor4::red, {1.f, 0.f, 0.f, 1.f}},
        {"red5", XeColor4::red5, {0.8f, 0.1f, 0.f, 1.f}},
        {"green6", XeColor4::green6, {0.4f, 0.6f, 0.2f, 1.f}},
        {"blue6", XeColor4::blue6, {0.4f, 0.5f, 1.f, 1.f}},
        {"yellow5", XeColor4::yellow5, {0.6f, 0.4f, 0.2f, 1.f}},
        {"purple6", XeColor4::purple6, {0.8f, 0.f, 0.6f, 1.f}},
        {"pink2", XeColor4::pink2, {1.f, 0.8f, 0.9f, 1.f}},
        {"cyan5", XeColor4::cyan5, {0.2f, 0.6f, 1.f, 1.f}},
        {"grey4", XeColor4::grey4, {0.3f, 0.3f, 0.3f, 1.f}},
        {"orange6", XeColor4::orange6, {1.f, 0.8f, 0.2f, 1.f}},
        {"white", XeColor4::white, {1.f, 1.f, 1.f, 1.f}},
        {"black", XeColor4::black, {0.f, 0.f, 0.f, 1.f}},
        {"smoke", XeColor4::smoke, {0.5f, 0.5f, 0.5f, 0.5f}},
        {"clear", XeColor4::clear, {0.f, 0.f, 0.f, 0.f}},
    };
    for (const Case& c : cases)
    {
        XeColor4 found;
        ASSERT_TRUE(XeColor4::findNamedColor(c.name, &found)) << c.name;
        EXPECT_EQ(found, c.constant) << c.name;
        EXPECT_EQ(found, c.expected) << c.name;
    }
    XeColor4 untouched = kSentinel;
    for (const char* missing : {"", "RED", "red7", "gray", "red "})
    {
        EXPECT_FALSE(XeColor4::findNamedColor(missing, &untouched)) << missing;
    }
    EXPECT_EQ(untouched, kSentinel);
}

TEST(ParseColor4, NeedsFourNumbersInOneOfTheTwoForms)
{
    struct Case
    {
        const char* text;
        bool ok;
        XeColor4 expected;
    };
    const Case cases[] = {
        {"0.1, 0.2, 0.3, 0.4", true, {0.1f, 0.2f, 0.3f, 0.4f}},
        {"0.1,0.2,   0.3,0.4", true, {0.1f, 0.2f, 0.3f, 0.4f}},
        {"255 128 0 255", true, {255.f, 128.f, 0.f, 255.f}}, // not scaled
        {" 1\t2\n3 4", true, {1.f, 2.f, 3.f, 4.f}},
        {"1, 2, 3", false, {}},
        {"1 2 3", false, {}},
        {"1 ,2, 3, 4", false, {}}, // comma form stops at the blank, reads one
        {"1, 2, 3 4", false, {}},  // comma form reads three: no second try
        {"red", false, {}},
        {"", false, {}},
    };
    for (const Case& c : cases)
    {
        XeColor4 out = kSentinel;
        EXPECT_EQ(parseColor4(c.text, &out), c.ok) << c.text;
        EXPECT_EQ(out, c.ok ? c.expected : kSentinel) << c.text;
    }
    EXPECT_FALSE(parseColor4("1 2 3 4", nullptr));
}

TEST(Color4U, ParseTextNeedsFourBytes)
{
    struct Case
    {
        const char* text;
        bool ok;
        XeColor4U expected;
    };
    const Case cases[] = {
        {"1, 2, 3, 4", true, {1, 2, 3, 4}},
        {"255 0 128 255", true, {255, 0, 128, 255}},
        {"1 2 3 256", false, {}},
        {"1 2 3 99999999999999999999", false, {}},
        {"1, 2, 3", false, {}},
        {"", false, {}},
    };
    for (const Case& c : cases)
    {
        XeColor4U out(9, 9, 9, 9);
        EXPECT_EQ(XeColor4U::parseText(c.text, &out), c.ok) << c.text;
        EXPECT_EQ(out, c.ok ? c.expected : XeColor4U(9, 9, 9, 9)) << c.text;
    }
    EXPECT_FALSE(XeColor4U::parseText("1 2 3 4", nullptr));
}

TEST(ColorConversion, FloatsToBytesRoundAndClamp)
{
    EXPECT_EQ(toColor4U(XeColor4(1.f, 0.5f, -0.2f, 2.f)), XeColor4U(255, 128, 0, 255));
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    EXPECT_EQ(toColor4U(XeColor4(nan, inf, -inf, 0.001f)), XeColor4U(0, 255, 0, 0));
    // 0.5/255 rounds up, just below it rounds down.
    EXPECT_EQ(toColor4U(XeColor4(0.5f / 255.f, 0.49f / 255.f, 0.f, 1.f)).r, 1);
    EXPECT_EQ(toColor4U(XeColor4(0.5f / 255.f, 0.49f / 255.f, 0.f, 1.f)).g, 0);
}

TEST(ColorConversion, BytesToFloatsAndBackRoundTrip)
{
    const XeColor4 c(XeColor4U(255, 128, 0, 51));
    EXPECT_NEAR(c.r, 1.f, 1e-6f);
    EXPECT_NEAR(c.g, 0.501961f, 1e-6f);
    EXPECT_EQ(c.b, 0.f);
    EXPECT_NEAR(c.a, 0.2f, 1e-6f);
    for (int v = 0; v < 256; ++v)
    {
        const auto byte = static_cast<std::uint8_t>(v);
        ASSERT_EQ(toColor4U(XeColor4(XeColor4U(byte, byte, byte, byte))), XeColor4U(byte, byte, byte, byte));
    }
}

TEST(ColorConversion, StructuredFormAndText)
{
    XeSD sd;
    for (double v : {0.25, 0.5, 0.75, 1.0})
    {
        sd.pushBack(XeSD(v));
    }
    const XeColor4 c(sd);
    EXPECT_EQ(c, XeColor4(0.25f, 0.5f, 0.75f, 1.f));
    const XeSD back = c.getValue();
    ASSERT_EQ(back.size(), 4u);
    for (std::size_t i = 0; i < 4; ++i)
    {
        EXPECT_EQ(back.at(i).type(), XeSD::TypeReal);
        EXPECT_EQ(back.at(i).toReal(), sd.at(i).toReal());
    }

    // Missing elements read as 0.
    XeSD short_sd;
    short_sd.pushBack(XeSD(0.5));
    EXPECT_EQ(XeColor4(short_sd), XeColor4(0.5f, 0.f, 0.f, 0.f));

    std::ostringstream text;
    text << XeColor4(1.f, 0.5f, 0.f, 1.f);
    EXPECT_EQ(text.str(), "{ 1, 0.5, 0, 1 }");
}
