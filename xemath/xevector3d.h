#pragma once

#include <cmath>
#include <iosfwd>
#include <string>

class XeSD;
class XeVector3;
class XeMatrix3;
class XeQuaternion;

// Three 64-bit floats, for global positions that single precision cannot hold.
class XeVector3d
{
public:
    double x = 0.0;
    double y = 0.0;
    double z = 0.0;

    XeVector3d() = default;
    XeVector3d(double vx, double vy, double vz) : x(vx), y(vy), z(vz) {}
    explicit XeVector3d(const double* v) : x(v[0]), y(v[1]), z(v[2]) {}
    explicit XeVector3d(const XeVector3& v);

    void set(double vx, double vy, double vz) { x = vx; y = vy; z = vz; }
    void setZero() { x = y = z = 0.0; }
    XeSD getValue() const;
    void setValue(const XeSD& sd);

    double operator[](int i) const { return i == 0 ? x : (i == 1 ? y : z); }
    double& operator[](int i) { return i == 0 ? x : (i == 1 ? y : z); }

    double lengthSquared() const { return x * x + y * y + z * z; }
    double length() const { return std::sqrt(lengthSquared()); }

    // As XeVector3::normalize, in double.
    double normalize();
    bool abs();

    // Rotations computed in double.
    XeVector3d& rotVec(const XeMatrix3& m);
    XeVector3d& rotVec(const XeQuaternion& q);
    XeVector3d& rotVec(double angle, const XeVector3d& axis);
    XeVector3d& rotVec(double angle, double ax, double ay, double az);

    XeVector3d& operator+=(const XeVector3d& b) { x += b.x; y += b.y; z += b.z; return *this; }
    XeVector3d& operator-=(const XeVector3d& b) { x -= b.x; y -= b.y; z -= b.z; return *this; }
    XeVector3d& operator*=(double s) { x *= s; y *= s; z *= s; return *this; }
    XeVector3d& operator/=(double s) { return *this *= 1.0 / s; }

    friend XeVector3d operator+(XeVector3d a, const XeVector3d& b) { return a += b; }
    friend XeVector3d operator-(XeVector3d a, const XeVector3d& b) { return a -= b; }
    friend XeVector3d operator-(const XeVector3d& a) { return XeVector3d(-a.x, -a.y, -a.z); }
    friend XeVector3d operator*(XeVector3d a, double s) { return a *= s; }
    friend XeVector3d operator*(double s, XeVector3d a) { return a *= s; }
    friend XeVector3d operator/(XeVector3d a, double s) { return a /= s; }
    friend bool operator==(const XeVector3d& a, const XeVector3d& b)
    {
        return a.x == b.x && a.y == b.y && a.z == b.z;
    }
    friend bool operator!=(const XeVector3d& a, const XeVector3d& b) { return !(a == b); }
};

inline double dot(const XeVector3d& a, const XeVector3d& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
inline XeVector3d cross(const XeVector3d& a, const XeVector3d& b)
{
    return XeVector3d(a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x);
}

// Parses "x y z" in double; true only when all three numbers were read.
bool parseVector3d(const std::string& text, XeVector3d* out);

// "{ x, y, z }" in the stream's current formatting.
std::ostream& operator<<(std::ostream& s, const XeVector3d& v);
