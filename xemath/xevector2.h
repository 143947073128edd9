#pragma once

#include <cmath>
#include <iosfwd>

class XeSD;

// Two 32-bit floats: texture coordinates, path scales, shears and tapers.
class XeVector2
{
public:
    float x = 0.f;
    float y = 0.f;

    XeVector2() = default;
    XeVector2(float vx, float vy) : x(vx), y(vy) {}
    explicit XeVector2(const float* v) : x(v[0]), y(v[1]) {}
    explicit XeVector2(const XeSD& sd) { setValue(sd); }

    void set(float vx, float vy) { x = vx; y = vy; }
    void setZero() { x = y = 0.f; }
    void setValue(const XeSD& sd);
    XeSD getValue() const;

    float operator[](int i) const { return i == 0 ? x : y; }
    float& operator[](int i) { return i == 0 ? x : y; }

    float lengthSquared() const { return x * x + y * y; }
    float length() const { return std::sqrt(lengthSquared()); }

    XeVector2& operator+=(const XeVector2& b) { x += b.x; y += b.y; return *this; }
    XeVector2& operator-=(const XeVector2& b) { x -= b.x; y -= b.y; return *this; }
    XeVector2& operator*=(float s) { x *= s; y *= s; return *this; }
    XeVector2& operator/=(float s) { return *this *= 1.f / s; }

    friend XeVector2 operator+(XeVector2 a, const XeVector2& b) { return a += b; }
    friend XeVector2 operator-(XeVector2 a, const XeVector2& b) { return a -= b; }
    friend XeVector2 operator-(const XeVector2& a) { return XeVector2(-a.x, -a.y); }
    friend XeVector2 operator*(XeVector2 a, float s) { return a *= s; }
    friend XeVector2 operator*(float s, XeVector2 a) { return a *= s; }
    friend XeVector2 operator/(XeVector2 a, float s) { return a /= s; }
    friend bool operator==(const XeVector2& a, const XeVector2& b) { return a.x == b.x && a.y == b.y; }
    friend bool operator!=(const XeVector2& a, const XeVector2& b) { return !(a == b); }
};

inline float dot(const XeVector2& a, const XeVector2& b) { return a.x * b.x + a.y * b.y; }

// The angle between the two directions in radians, 0 to pi. A vector not
// longer than 1e-7 counts as zero, which gives pi / 2.
float angleBetween(const XeVector2& a, const XeVector2& b);
float distSquared(const XeVector2& a, const XeVector2& b);
// a at u = 0, b at u = 1, per component.
XeVector2 lerp(const XeVector2& a, const XeVector2& b, float u);

// "{ x, y }" in the stream's current float formatting.
std::ostream& operator<<(std::ostream& s, const XeVector2& v);
