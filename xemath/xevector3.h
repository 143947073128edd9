#pragma once

#include <cmath>
#include <iosfwd>
#include <string>

class XeSD;
class XeVector2;
class XeVector3d;
class XeVector4;
class XeMatrix3;
class XeQuaternion;

// Three 32-bit floats: positions, directions, scales. Vectors are rows: a
// matrix transforms v as v x M and a quaternion rotates v as v x q.
class XeVector3
{
public:
    float x = 0.f;
    float y = 0.f;
    float z = 0.f;

    XeVector3() = default;
    XeVector3(float vx, float vy, float vz) : x(vx), y(vy), z(vz) {}
    explicit XeVector3(const float* v) : x(v[0]), y(v[1]), z(v[2]) {}
    explicit XeVector3(const XeVector2& v); // z = 0
    explicit XeVector3(const XeVector3d& v); // narrowed
    explicit XeVector3(const XeVector4& v); // x, y, z
    explicit XeVector3(const XeSD& sd) { setValue(sd); }

    void set(float vx, float vy, float vz) { x = vx; y = vy; z = vz; }
    void setZero() { x = y = z = 0.f; }
    // x, y, z from the first three elements of an array (missing ones give 0).
    void setValue(const XeSD& sd);
    XeSD getValue() const;

    float operator[](int i) const { return i == 0 ? x : (i == 1 ? y : z); }
    float& operator[](int i) { return i == 0 ? x : (i == 1 ? y : z); }

    float lengthSquared() const { return x * x + y * y + z * z; }
    float length() const { return std::sqrt(lengthSquared()); }
    bool isFinite() const { return std::isfinite(x) && std::isfinite(y) && std::isfinite(z); }
    bool isExactlyZero() const { return x == 0.f && y == 0.f && z == 0.f; }

    // Scales to unit length and returns the old length; a vector not longer
    // than 1e-7 becomes (0, 0, 0) and 0 is returned.
    float normalize();
    // Limits each component to min..max; true when any moved.
    bool clamp(float min, float max);
    // Shortens the vector to the limit when longer; true when it changed.
    bool clampLength(float limit);
    // Negates negative components; true when any changed.
    bool abs();

    XeVector3& rotVec(const XeMatrix3& m);
    XeVector3& rotVec(const XeQuaternion& q);
    // Nothing happens when the angle is 0 or the axis is all zero.
    XeVector3& rotVec(float angle, const XeVector3& axis);
    XeVector3& rotVec(float angle, float ax, float ay, float az);

    // Component-wise product, in place and as a new vector.
    XeVector3& scaleVec(const XeVector3& v);
    XeVector3 scaledVec(const XeVector3& v) const;

    // Rounds every component to the given number of decimals.
    void snap(int decimals);
    // Passes every component through the 16-bit quantisation of the wire
    // formats: x and y over the xy range, z over the z range.
    void quantize16(float lowerxy, float upperxy, float lowerz, float upperz);

    XeVector3& operator+=(const XeVector3& b) { x += b.x; y += b.y; z += b.z; return *this; }
    XeVector3& operator-=(const XeVector3& b) { x -= b.x; y -= b.y; z -= b.z; return *this; }
    XeVector3& operator*=(float s) { x *= s; y *= s; z *= s; return *this; }
    XeVector3& operator/=(float s) { return *this *= 1.f / s; }
    XeVector3& operator*=(const XeQuaternion& q) { return rotVec(q); }

    friend XeVector3 operator+(XeVector3 a, const XeVector3& b) { return a += b; }
    friend XeVector3 operator-(XeVector3 a, const XeVector3& b) { return a -= b; }
    friend XeVector3 operator-(const XeVector3& a) { return XeVector3(-a.x, -a.y, -a.z); }
    friend XeVector3 operator*(XeVector3 a, float s) { return a *= s; }
    friend XeVector3 operator*(float s, XeVector3 a) { return a *= s; }
    friend XeVector3 operator/(XeVector3 a, float s) { return a /= s; }
    friend bool operator==(const XeVector3& a, const XeVector3& b)
    {
        return a.x == b.x && a.y == b.y && a.z == b.z;
    }
    friend bool operator!=(const XeVector3& a, const XeVector3& b) { return !(a == b); }
};

inline float dot(const XeVector3& a, const XeVector3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
inline XeVector3 cross(const XeVector3& a, const XeVector3& b)
{
    return XeVector3(a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x);
}

// Parses "x y z"; true only when all three numbers were read. The output is
// left unchanged on failure.
bool parseVector3(const std::string& text, XeVector3* out);

// A box given as its minimum and maximum corners (box[0], box[1]): false when
// any value is infinite or not a number, else true when any value is not 0.
bool boxIsFiniteAndNonZero(const XeVector3* box);
// Per axis, how far the point lies outside the box (0 inside it).
XeVector3 pointOffsetFromBox(const XeVector3& point, const XeVector3* box);

// "{ x, y, z }" with the stream's number formatting.
std::ostream& operator<<(std::ostream& s, const XeVector3& v);
