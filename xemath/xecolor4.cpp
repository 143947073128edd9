#include "xecolor4.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstddef>
#include <ostream>
#include <string_view>
#include <vector>

#include "xeerror.h"
#include "xesd.h"
#include "xestringutil.h"

namespace
{
constexpr float kByteToUnit = 0.003921569f; // 1/255

struct NamedColor
{
    std::string_view name;
    XeColor4 color;
};

#define XE_NAMED_COLOR(n) NamedColor{#n, XeColor4::n}
constexpr NamedColor kNamedColors[] = {
    XE_NAMED_COLOR(red),
    XE_NAMED_COLOR(red1),
    XE_NAMED_COLOR(red2),
    XE_NAMED_COLOR(red3),
    XE_NAMED_COLOR(red4),
    XE_NAMED_COLOR(red5),
    XE_NAMED_COLOR(green),
    XE_NAMED_COLOR(green1),
    XE_NAMED_COLOR(green2),
    XE_NAMED_COLOR(green3),
    XE_NAMED_COLOR(green4),
    XE_NAMED_COLOR(green5),
    XE_NAMED_COLOR(green6),
    XE_NAMED_COLOR(blue),
    XE_NAMED_COLOR(blue1),
    XE_NAMED_COLOR(blue2),
    XE_NAMED_COLOR(blue3),
    XE_NAMED_COLOR(blue4),
    XE_NAMED_COLOR(blue5),
    XE_NAMED_COLOR(blue6),
    XE_NAMED_COLOR(black),
    XE_NAMED_COLOR(white),
    XE_NAMED_COLOR(yellow),
    XE_NAMED_COLOR(yellow1),
    XE_NAMED_COLOR(yellow2),
    XE_NAMED_COLOR(yellow3),
    XE_NAMED_COLOR(yellow4),
    XE_NAMED_COLOR(yellow5),
    XE_NAMED_COLOR(yellow6),
    XE_NAMED_COLOR(magenta),
    XE_NAMED_COLOR(magenta1),
    XE_NAMED_COLOR(magenta2),
    XE_NAMED_COLOR(magenta3),
    XE_NAMED_COLOR(magenta4),
    XE_NAMED_COLOR(purple),
    XE_NAMED_COLOR(purple1),
    XE_NAMED_COLOR(purple2),
    XE_NAMED_COLOR(purple3),
    XE_NAMED_COLOR(purple4),
    XE_NAMED_COLOR(purple5),
    XE_NAMED_COLOR(purple6),
    XE_NAMED_COLOR(pink),
    XE_NAMED_COLOR(pink1),
    XE_NAMED_COLOR(pink2),
    XE_NAMED_COLOR(cyan),
    XE_NAMED_COLOR(cyan1),
    XE_NAMED_COLOR(cyan2),
    XE_NAMED_COLOR(cyan3),
    XE_NAMED_COLOR(cyan4),
    XE_NAMED_COLOR(cyan5),
    XE_NAMED_COLOR(cyan6),
    XE_NAMED_COLOR(smoke),
    XE_NAMED_COLOR(grey),
    XE_NAMED_COLOR(grey1),
    XE_NAMED_COLOR(grey2),
    XE_NAMED_COLOR(grey3),
    XE_NAMED_COLOR(grey4),
    XE_NAMED_COLOR(orange),
    XE_NAMED_COLOR(orange1),
    XE_NAMED_COLOR(orange2),
    XE_NAMED_COLOR(orange3),
    XE_NAMED_COLOR(orange4),
    XE_NAMED_COLOR(orange5),
    XE_NAMED_COLOR(orange6),
    XE_NAMED_COLOR(clear),
};
#undef XE_NAMED_COLOR

// Reads up to four numbers the way scanf reads "%f, %f, %f, %f" (separator
// ',') or "%f %f %f %f" (separator 0): white space may precede each number,
// and a separator must follow the previous number at once. Returns how many
// numbers were read before the first mismatch. The conversions go through
// strtof/strtoul, whose out-of-range results are defined, unlike scanf's.
template <typename T, typename Convert>
int scanFour(const std::string& text, char separator, T (&out)[4], Convert convert)
{
    const char* p = text.c_str();
    int n = 0;
    for (; n < 4; ++n)
    {
        if (n > 0 && separator != 0)
        {
            if (*p != separator)
            {
                break;
            }
            ++p;
        }
        char* end = nullptr;
        const T value = convert(p, &end);
        if (end == p)
        {
            break;
        }
        out[n] = value;
        p = end;
    }
    return n;
}

// The comma form first; when it stops after one number the text is read again
// as the blank form. Only four numbers count.
template <typename T, typename Convert>
bool scanFourNumbers(const std::string& text, T (&out)[4], Convert convert)
{
    int n = scanFour(text, ',', out, convert);
    if (n == 1)
    {
        n = scanFour(text, 0, out, convert);
    }
    return n == 4;
}

float toFloat(const char* p, char** end)
{
    return std::strtof(p, end);
}

unsigned long toUnsigned(const char* p, char** end)
{
    return std::strtoul(p, end, 10);
}

std::uint8_t toByte(float c)
{
    const float v = std::floor(c * 255.f + 0.5f);
    if (!(v > 0.f))
    {
        return 0; // also not a number
    }
    return v >= 255.f ? 255 : static_cast<std::uint8_t>(v);
}

// Splits at every comma and blank, dropping empty tokens.
std::vector<std::string> colorTokens(const std::string& text)
{
    std::vector<std::string> tokens;
    std::string current;
    for (char c : text)
    {
        if (c == ',' || c == ' ')
        {
            if (!current.empty())
            {
                tokens.push_back(std::move(current));
                current.clear();
            }
        }
        else
        {
            current.push_back(c);
        }
    }
    if (!current.empty())
    {
        tokens.push_back(std::move(current));
    }
    return tokens;
}

// Two to four numbers; a token that does not read as a finite float keeps
// its channel's default.
XeColor4 numericColor(const std::string& text, const std::vector<std::string>& tokens)
{
    XeColor4 color(0.f, 0.f, 0.f, 1.f);
    const size_t count = std::min<size_t>(tokens.size(), 4);
    for (size_t i = 0; i < count; ++i)
    {
        XeStringUtil::parseF32(tokens[i], color[static_cast<int>(i)]);
    }
    if (tokens.size() == 2)
    {
        XE_WARNS() << "XeColor4::parseColor() malformed color " << text;
    }
    // Numbers above 1 anywhere mean the colour was written in bytes.
    if (color.r > 1.f || color.g > 1.f || color.b > 1.f || color.a > 1.f)
    {
        color.r *= kByteToUnit;
        color.g *= kByteToUnit;
        color.b *= kByteToUnit;
    }
    return color;
}
} // namespace

XeColor4::XeColor4(const XeColor4U& c)
    : r(c.r * kByteToUnit), g(c.g * kByteToUnit), b(c.b * kByteToUnit), a(c.a * kByteToUnit)
{
}

void XeColor4::setValue(const XeSD& sd)
{
    r = static_cast<float>(sd.at(std::size_t(0)).toReal());
    g = static_cast<float>(sd.at(std::size_t(1)).toReal());
    b = static_cast<float>(sd.at(std::size_t(2)).toReal());
    a = static_cast<float>(sd.at(std::size_t(3)).toReal());
}

XeSD XeColor4::getValue() const
{
    XeSD sd;
    for (float c : {r, g, b, a})
    {
        sd.pushBack(XeSD(static_cast<XeSD::Real>(c)));
    }
    return sd;
}

bool XeColor4::findNamedColor(const std::string& name, XeColor4* out)
{
    for (const NamedColor& entry : kNamedColors)
    {
        if (entry.name == name)
        {
            if (out)
            {
                *out = entry.color;
            }
            return true;
        }
    }
    return false;
}

bool XeColor4::parseColor(const std::string& text, XeColor4* out)
{
    if (text.empty() || !out)
    {
        return false;
    }
    const std::vector<std::string> tokens = colorTokens(text);
    if (tokens.empty())
    {
        return false;
    }
    if (tokens.size() >= 2)
    {
        *out = numericColor(text, tokens);
        return true;
    }
    if (!findNamedColor(tokens[0], out))
    {
        XE_WARNS() << "invalid color " << tokens[0];
    }
    return true;
}

XeColor4U toColor4U(const XeColor4& c)
{
    return XeColor4U(toByte(c.r), toByte(c.g), toByte(c.b), toByte(c.a));
}

bool parseColor4(const std::string& text, XeColor4* out)
{
    if (text.empty() || !out)
    {
        return false;
    }
    float v[4] = {0.f, 0.f, 0.f, 1.f};
    if (!scanFourNumbers(text, v, toFloat))
    {
        return false;
    }
    out->set(v[0], v[1], v[2], v[3]);
    return true;
}

bool XeColor4U::parseText(const std::string& text, XeColor4U* out)
{
    if (text.empty() || !out)
    {
        return false;
    }
    unsigned long v[4] = {0, 0, 0, 0};
    if (!scanFourNumbers(text, v, toUnsigned))
    {
        return false;
    }
    for (unsigned long c : v)
    {
        if (c > 255)
        {
            return false;
        }
    }
    *out = XeColor4U(static_cast<std::uint8_t>(v[0]), static_cast<std::uint8_t>(v[1]),
                     static_cast<std::uint8_t>(v[2]), static_cast<std::uint8_t>(v[3]));
    return true;
}

std::ostream& operator<<(std::ostream& s, const XeColor4& c)
{
    return s << "{ " << c.r << ", " << c.g << ", " << c.b << ", " << c.a << " }";
}
