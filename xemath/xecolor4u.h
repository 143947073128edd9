#pragma once

#include <cstdint>
#include <string>

// A colour as four bytes r, g, b, a; the default is opaque black.
class XeColor4U
{
public:
    std::uint8_t r = 0;
    std::uint8_t g = 0;
    std::uint8_t b = 0;
    std::uint8_t a = 255;

    constexpr XeColor4U() = default;
    constexpr XeColor4U(std::uint8_t red, std::uint8_t green, std::uint8_t blue, std::uint8_t alpha = 255)
        : r(red), g(green), b(blue), a(alpha)
    {
    }

    // Four numbers "r, g, b, a", or failing that "r g b a", each at most 255;
    // the output is written only then. False for empty text or a null output.
    static bool parseText(const std::string& text, XeColor4U* out);

    friend bool operator==(const XeColor4U& x, const XeColor4U& y)
    {
        return x.r == y.r && x.g == y.g && x.b == y.b && x.a == y.a;
    }
    friend bool operator!=(const XeColor4U& x, const XeColor4U& y) { return !(x == y); }
};
