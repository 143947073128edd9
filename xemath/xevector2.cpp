#include "xevector2.h"

#include <ostream>

#include "xemath.h"
#include "xesd.h"

namespace
{
XeVector2 normalized(const XeVector2& v)
{
    const float length = v.length();
    if (length <= FP_MAG_THRESHOLD)
    {
        return XeVector2();
    }
    return v * (1.f / length);
}
} // namespace

std::ostream& operator<<(std::ostream& s, const XeVector2& v)
{
    return s << "{ " << v.x << ", " << v.y << " }";
}

void XeVector2::setValue(const XeSD& sd)
{
    x = static_cast<float>(sd.at(std::size_t(0)).toReal());
    y = static_cast<float>(sd.at(std::size_t(1)).toReal());
}

XeSD XeVector2::getValue() const
{
    XeSD sd;
    sd.pushBack(XeSD(static_cast<XeSD::Real>(x)));
    sd.pushBack(XeSD(static_cast<XeSD::Real>(y)));
    return sd;
}

float angleBetween(const XeVector2& a, const XeVector2& b)
{
    const float cosine = dot(normalized(a), normalized(b));
    // Rounding can leave the cosine of parallel vectors just outside -1..1,
    // where acos has no value.
    if (cosine >= 1.f)
    {
        return 0.f;
    }
    if (cosine > -1.f)
    {
        return std::acos(cosine);
    }
    return F_PI;
}

float distSquared(const XeVector2& a, const XeVector2& b)
{
    const float dx = a.x - b.x;
    const float dy = a.y - b.y;
    return dx * dx + dy * dy;
}

XeVector2 lerp(const XeVector2& a, const XeVector2& b, float u)
{
    return XeVector2(a.x + (b.x - a.x) * u, a.y + (b.y - a.y) * u);
}
