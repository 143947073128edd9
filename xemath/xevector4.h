#pragma once

#include <cmath>

class XeSD;
class XeVector3;

// Four 32-bit floats (homogeneous points, planes, colour-like quadruples).
class XeVector4
{
public:
    float x = 0.f;
    float y = 0.f;
    float z = 0.f;
    float w = 0.f;

    XeVector4() = default;
    XeVector4(float vx, float vy, float vz, float vw) : x(vx), y(vy), z(vz), w(vw) {}
    explicit XeVector4(const float* v) : x(v[0]), y(v[1]), z(v[2]), w(v[3]) {}
    XeVector4(const XeVector3& v, float vw);

    void set(float vx, float vy, float vz, float vw) { x = vx; y = vy; z = vz; w = vw; }
    void setZero() { x = y = z = w = 0.f; }
    XeSD getValue() const;
    void setValue(const XeSD& sd);

    float operator[](int i) const { return i == 0 ? x : (i == 1 ? y : (i == 2 ? z : w)); }
    float& operator[](int i) { return i == 0 ? x : (i == 1 ? y : (i == 2 ? z : w)); }

    // Multiplies the four components pairwise by the other's, in place.
    const XeVector4& scaleByVector(const XeVector4& s)
    {
        x *= s.x; y *= s.y; z *= s.z; w *= s.w;
        return *this;
    }

    float lengthSquared() const { return x * x + y * y + z * z + w * w; }
    float length() const { return std::sqrt(lengthSquared()); }

    XeVector4& operator+=(const XeVector4& b) { x += b.x; y += b.y; z += b.z; w += b.w; return *this; }
    XeVector4& operator-=(const XeVector4& b) { x -= b.x; y -= b.y; z -= b.z; w -= b.w; return *this; }
    XeVector4& operator*=(float s) { x *= s; y *= s; z *= s; w *= s; return *this; }

    friend XeVector4 operator+(XeVector4 a, const XeVector4& b) { return a += b; }
    friend XeVector4 operator-(XeVector4 a, const XeVector4& b) { return a -= b; }
    friend XeVector4 operator*(XeVector4 a, float s) { return a *= s; }
    friend XeVector4 operator*(float s, XeVector4 a) { return a *= s; }
    friend bool operator==(const XeVector4& a, const XeVector4& b)
    {
        return a.x == b.x && a.y == b.y && a.z == b.z && a.w == b.w;
    }
    friend bool operator!=(const XeVector4& a, const XeVector4& b) { return !(a == b); }
};

inline float dot(const XeVector4& a, const XeVector4& b)
{
    return a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w;
}
// Cross product over x, y, z; w of the result is 0.
inline XeVector4 cross(const XeVector4& a, const XeVector4& b)
{
    return XeVector4(a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x, 0.f);
}
