#pragma once

#include <iosfwd>

class XeSD;
class XeColor4;

// An opaque colour: three 32-bit floats r, g, b, normally in 0..1.
class XeColor3
{
public:
    float r = 0.f;
    float g = 0.f;
    float b = 0.f;

    constexpr XeColor3() = default;
    constexpr XeColor3(float red, float green, float blue) : r(red), g(green), b(blue) {}
    // r, g, b of the colour; alpha is dropped.
    explicit XeColor3(const XeColor4& c);
    explicit XeColor3(const XeSD& sd) { setValue(sd); }

    void set(float red, float green, float blue) { r = red; g = green; b = blue; }
    // r, g, b from the first three elements of an array, read as reals.
    void setValue(const XeSD& sd);
    XeSD getValue() const;

    // Hue, saturation and lightness, each in 0..1 for a colour in 0..1. Any
    // output may be null.
    void getHSL(float* hue, float* saturation, float* lightness) const;
    // The colour of the given hue, saturation and lightness.
    XeColor3& setHSL(float hue, float saturation, float lightness);

    float operator[](int i) const { return i == 0 ? r : (i == 1 ? g : b); }
    float& operator[](int i) { return i == 0 ? r : (i == 1 ? g : b); }

    friend bool operator==(const XeColor3& a, const XeColor3& c)
    {
        return a.r == c.r && a.g == c.g && a.b == c.b;
    }
    friend bool operator!=(const XeColor3& a, const XeColor3& c) { return !(a == c); }
};

// One channel of an HSL colour: the channel's hue offset (wrapped once into
// 0..1) placed on the ramp between lo and hi.
float hueToRgb(float lo, float hi, float hue);

// "{ r, g, b }" in the stream's current formatting.
std::ostream& operator<<(std::ostream& s, const XeColor3& c);
