#include "xevector3.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <ostream>

#include "xemath.h"
#include "xematrix3.h"
#include "xequaternion.h"
#include "xesd.h"
#include "xevector2.h"
#include "xevector3d.h"
#include "xevector4.h"

XeVector3::XeVector3(const XeVector2& v) : x(v.x), y(v.y), z(0.f) {}

XeVector3::XeVector3(const XeVector3d& v)
    : x(static_cast<float>(v.x)), y(static_cast<float>(v.y)), z(static_cast<float>(v.z))
{
}

XeVector3::XeVector3(const XeVector4& v) : x(v.x), y(v.y), z(v.z) {}

float XeVector3::normalize()
{
    const float len = length();
    if (len > FP_MAG_THRESHOLD)
    {
        *this *= 1.f / len;
        return len;
    }
    setZero();
    return 0.f;
}

bool XeVector3::clamp(float min, float max)
{
    bool changed = false;
    for (float* c : {&x, &y, &z})
    {
        if (*c < min)
        {
            *c = min;
            changed = true;
        }
        if (*c > max)
        {
            *c = max;
            changed = true;
        }
    }
    return changed;
}

bool XeVector3::clampLength(float limit)
{
    const float target = std::max(limit, 0.f);
    const float len = length();
    if (std::isfinite(len))
    {
        if (len > limit)
        {
            normalize();
            *this *= target;
            return true;
        }
        return false;
    }

    // The squared length overflowed (or a component is not a number).
    if (!isFinite())
    {
        setZero();
        return true;
    }
    // Every component is finite: scale by the largest one first so that the
    // length can be taken. The vector was longer than any float, so it
    // always changes here.
    const float largest = std::max({std::fabs(x), std::fabs(y), std::fabs(z)});
    *this /= largest;
    normalize();
    *this *= target;
    return true;
}

bool XeVector3::abs()
{
    bool changed = false;
    for (float* c : {&x, &y, &z})
    {
        if (*c < 0.f)
        {
            *c = -*c;
            changed = true;
        }
    }
    return changed;
}

XeVector3& XeVector3::rotVec(const XeMatrix3& m)
{
    return *this = *this * m;
}

XeVector3& XeVector3::rotVec(const XeQuaternion& q)
{
    return *this = *this * q;
}

XeVector3& XeVector3::rotVec(float angle, const XeVector3& axis)
{
    if (angle != 0.f && !axis.isExactlyZero())
    {
        rotVec(XeQuaternion(angle, axis));
    }
    return *this;
}

XeVector3& XeVector3::rotVec(float angle, float ax, float ay, float az)
{
    return rotVec(angle, XeVector3(ax, ay, az));
}

XeVector3& XeVector3::scaleVec(const XeVector3& v)
{
    x *= v.x;
    y *= v.y;
    z *= v.z;
    return *this;
}

XeVector3 XeVector3::scaledVec(const XeVector3& v) const
{
    XeVector3 r(*this);
    return r.scaleVec(v);
}

void XeVector3::snap(int decimals)
{
    x = roundToDecimals(x, decimals);
    y = roundToDecimals(y, decimals);
    z = roundToDecimals(z, decimals);
}

namespace
{
// One component through a 16-bit code and back. Values within one step of 0
// come back as exactly 0, so that a quantised zero stays zero.
float quantize_component(float v, float lower, float upper)
{
    const float range = upper - lower;
    if (!(range > 0.f))
    {
        // An empty or inverted range has no steps to quantise into.
        return lower;
    }
    // A value that is not a number has no place in the range; it takes the
    // lower end rather than an undefined code.
    v = std::isnan(v) ? lower : std::clamp(v, lower, upper);
    const auto code = static_cast<uint16_t>(std::floor((v - lower) / range * 65535.f));
    v = code * (1.f / 65535.f) * range + lower;
    if (std::fabs(v) < range * (1.f / 65535.f))
    {
        v = 0.f;
    }
    return v;
}
} // namespace

void XeVector3::quantize16(float lowerxy, float upperxy, float lowerz, float upperz)
{
    x = quantize_component(x, lowerxy, upperxy);
    y = quantize_component(y, lowerxy, upperxy);
    z = quantize_component(z, lowerz, upperz);
}

bool parseVector3(const std::string& text, XeVector3* out)
{
    if (text.empty() || !out)
    {
        return false;
    }
    XeVector3 v;
    if (std::sscanf(text.c_str(), "%f %f %f", &v.x, &v.y, &v.z) != 3)
    {
        return false;
    }
    *out = v;
    return true;
}

bool boxIsFiniteAndNonZero(const XeVector3* box)
{
    if (!box[0].isFinite() || !box[1].isFinite())
    {
        return false;
    }
    return !box[0].isExactlyZero() || !box[1].isExactlyZero();
}

XeVector3 pointOffsetFromBox(const XeVector3& point, const XeVector3* box)
{
    XeVector3 offset;
    for (int i = 0; i < 3; ++i)
    {
        if (point[i] < box[0][i])
        {
            offset[i] = point[i] - box[0][i];
        }
        else if (point[i] > box[1][i])
        {
            offset[i] = point[i] - box[1][i];
        }
    }
    return offset;
}

void XeVector3::setValue(const XeSD& sd)
{
    x = static_cast<float>(sd.at(std::size_t(0)).toReal());
    y = static_cast<float>(sd.at(std::size_t(1)).toReal());
    z = static_cast<float>(sd.at(std::size_t(2)).toReal());
}

XeSD XeVector3::getValue() const
{
    XeSD sd;
    for (float c : {x, y, z})
    {
        sd.pushBack(XeSD(static_cast<XeSD::Real>(c)));
    }
    return sd;
}

std::ostream& operator<<(std::ostream& s, const XeVector3& v)
{
    return s << "{ " << v.x << ", " << v.y << ", " << v.z << " }";
}
