#include "xecolor3.h"

#include <algorithm>
#include <cstddef>
#include <ostream>

#include "xecolor4.h"
#include "xesd.h"

XeColor3::XeColor3(const XeColor4& c) : r(c.r), g(c.g), b(c.b)
{
}

void XeColor3::setValue(const XeSD& sd)
{
    r = static_cast<float>(sd.at(std::size_t(0)).toReal());
    g = static_cast<float>(sd.at(std::size_t(1)).toReal());
    b = static_cast<float>(sd.at(std::size_t(2)).toReal());
}

XeSD XeColor3::getValue() const
{
    XeSD sd;
    for (float c : {r, g, b})
    {
        sd.pushBack(XeSD(static_cast<XeSD::Real>(c)));
    }
    return sd;
}

void XeColor3::getHSL(float* hue, float* saturation, float* lightness) const
{
    const float max = std::max({r, g, b});
    const float min = std::min({r, g, b});
    const float l = (max + min) * 0.5f;
    float h = 0.f;
    float s = 0.f;
    if (max != min)
    {
        const float d = max - min;
        s = l < 0.5f ? d / (max + min) : d / (2.f - max - min);

        // Each channel's distance from the maximum, as a fraction of the
        // hue circle; the hue is read off the two channels that are not it.
        const float dr = ((max - r) / 6.f + d / 2.f) / d;
        const float dg = ((max - g) / 6.f + d / 2.f) / d;
        const float db = ((max - b) / 6.f + d / 2.f) / d;
        if (r == max)
        {
            h = db - dg;
        }
        else if (g == max)
        {
            h = 1.f / 3.f + dr - db;
        }
        else
        {
            h = 2.f / 3.f + dg - dr;
        }
        if (h < 0.f)
        {
            h += 1.f;
        }
        if (h > 1.f)
        {
            h -= 1.f;
        }
    }
    if (hue)
    {
        *hue = h;
    }
    if (saturation)
    {
        *saturation = s;
    }
    if (lightness)
    {
        *lightness = l;
    }
}

XeColor3& XeColor3::setHSL(float hue, float saturation, float lightness)
{
    if (saturation < 0.00001f)
    {
        r = g = b = lightness;
        return *this;
    }
    const float hi = lightness < 0.5f ? lightness * (1.f + saturation)
                                      : lightness + saturation - saturation * lightness;
    const float lo = 2.f * lightness - hi;
    r = hueToRgb(lo, hi, hue + 1.f / 3.f);
    g = hueToRgb(lo, hi, hue);
    b = hueToRgb(lo, hi, hue - 1.f / 3.f);
    return *this;
}

float hueToRgb(float lo, float hi, float hue)
{
    if (hue < 0.f)
    {
        hue += 1.f;
    }
    if (hue > 1.f)
    {
        hue -= 1.f;
    }
    if (6.f * hue < 1.f)
    {
        return lo + (hi - lo) * 6.f * hue;
    }
    if (2.f * hue < 1.f)
    {
        return hi;
    }
    if (3.f * hue < 2.f)
    {
        return lo + (hi - lo) * (2.f / 3.f - hue) * 6.f;
    }
    return lo;
}

std::ostream& operator<<(std::ostream& s, const XeColor3& c)
{
    return s << "{ " << c.r << ", " << c.g << ", " << c.b << " }";
}
