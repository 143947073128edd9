#include "xevector3d.h"

#include <cstdio>
#include <ostream>

#include "xemath.h"
#include "xematrix3.h"
#include "xequaternion.h"
#include "xesd.h"
#include "xevector3.h"

XeVector3d::XeVector3d(const XeVector3& v) : x(v.x), y(v.y), z(v.z) {}

double XeVector3d::normalize()
{
    const double len = length();
    if (len > FP_MAG_THRESHOLD)
    {
        *this *= 1.0 / len;
        return len;
    }
    setZero();
    return 0.0;
}

bool XeVector3d::abs()
{
    bool changed = false;
    for (double* c : {&x, &y, &z})
    {
        if (*c < 0.0)
        {
            *c = -*c;
            changed = true;
        }
    }
    return changed;
}

XeVector3d& XeVector3d::rotVec(const XeMatrix3& m)
{
    return *this = *this * m;
}

XeVector3d& XeVector3d::rotVec(const XeQuaternion& q)
{
    return *this = *this * q;
}

XeVector3d& XeVector3d::rotVec(double angle, const XeVector3d& axis)
{
    if (angle != 0.0 && (axis.x != 0.0 || axis.y != 0.0 || axis.z != 0.0))
    {
        rotVec(XeQuaternion(static_cast<float>(angle), XeVector3(axis)));
    }
    return *this;
}

XeVector3d& XeVector3d::rotVec(double angle, double ax, double ay, double az)
{
    return rotVec(angle, XeVector3d(ax, ay, az));
}

bool parseVector3d(const std::string& text, XeVector3d* out)
{
    if (text.empty() || !out)
    {
        return false;
    }
    XeVector3d v;
    if (std::sscanf(text.c_str(), "%lf %lf %lf", &v.x, &v.y, &v.z) != 3)
    {
        return false;
    }
    *out = v;
    return true;
}

std::ostream& operator<<(std::ostream& s, const XeVector3d& v)
{
    return s << "{ " << v.x << ", " << v.y << ", " << v.z << " }";
}

void XeVector3d::setValue(const XeSD& sd)
{
    x = sd.at(std::size_t(0)).toReal();
    y = sd.at(std::size_t(1)).toReal();
    z = sd.at(std::size_t(2)).toReal();
}

XeSD XeVector3d::getValue() const
{
    XeSD sd;
    for (double c : {x, y, z})
    {
        sd.pushBack(XeSD(c));
    }
    return sd;
}
