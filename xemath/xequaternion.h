#pragma once

#include <iosfwd>
#include <string>

#include "xevector3.h"

class XeSD;
class XeVector3d;
class XeMatrix3;

// A rotation as four 32-bit floats x, y, z, w; the identity is (0, 0, 0, 1).
//
// One convention holds everywhere: vectors are rows rotated as v x q (the same
// as v x getMatrix3()), the product p x q applies p first and then q, and
// angle-axis rotations are right-handed (a quarter turn about +z takes +x to
// +y).
class XeQuaternion
{
public:
    // Rotation order codes of the Euler-angle routines: the first letter's
    // rotation is applied first.
    enum Order
    {
        XYZ = 0,
        YZX = 1,
        ZXY = 2,
        XZY = 3,
        YXZ = 4,
        ZYX = 5
    };

    float x = 0.f;
    float y = 0.f;
    float z = 0.f;
    float w = 1.f;

    XeQuaternion() = default;
    XeQuaternion(float qx, float qy, float qz, float qw) : x(qx), y(qy), z(qz), w(qw) {}
    XeQuaternion(float angle, const XeVector3& axis) { setAngleAxis(angle, axis); }
    // Rotation matrix to quaternion, normalised.
    explicit XeQuaternion(const XeMatrix3& m);
    // The rotation whose matrix has these rows, normalised.
    XeQuaternion(const XeVector3& x_axis, const XeVector3& y_axis, const XeVector3& z_axis);
    // x, y, z, w from elements 0 to 3 of an array, as setValue.
    explicit XeQuaternion(const XeSD& sd) { setValue(sd); }

    static const XeQuaternion DEFAULT;

    void set(float qx, float qy, float qz, float qw) { x = qx; y = qy; z = qz; w = qw; }
    void loadIdentity() { set(0.f, 0.f, 0.f, 1.f); }
    bool isIdentity() const { return x == 0.f && y == 0.f && z == 0.f && w == 1.f; }
    bool isFinite() const;
    // x, y, z, w from the first four elements of an array.
    void setValue(const XeSD& sd);

    float operator[](int i) const { return i == 0 ? x : (i == 1 ? y : (i == 2 ? z : w)); }
    float& operator[](int i) { return i == 0 ? x : (i == 1 ? y : (i == 2 ? z : w)); }

    // Scales to unit length and returns the old length. A length of at most
    // 1e-7 gives the identity; a length within 1e-6 of 1 is left alone.
    float normalize();
    XeQuaternion& conjugate() { x = -x; y = -y; z = -z; return *this; }

    // Angle in radians; an axis not longer than 1e-7 gives the identity.
    const XeQuaternion& setAngleAxis(float angle, const XeVector3& axis);
    const XeQuaternion& setAngleAxis(float angle, float ax, float ay, float az);
    // Radians: the product of the rotations about z by yaw, about y by pitch
    // and about x by roll, so yaw is applied first.
    const XeQuaternion& setEulerAngles(float roll, float pitch, float yaw);
    // The same rotation, built through an orthogonalised matrix.
    const XeQuaternion& setEulerAnglesViaMatrix(float roll, float pitch, float yaw);

    XeMatrix3 getMatrix3() const;
    // Angle in 0..pi; the axis is (0, 0, 1) for a rotation too small to name one.
    void getAngleAxis(float* angle, XeVector3* axis) const;
    // The inverse of setEulerAngles.
    void getEulerAngles(float* roll, float* pitch, float* yaw) const;

    // Limits the rotation to at most max_angle radians about its own axis.
    void constrain(float max_angle);
    // The smallest rotation that turns direction a into direction b.
    const XeQuaternion& shortestArc(const XeVector3& a, const XeVector3& b);

    // The compact wire form: x, y, z of the normalised quaternion, with the
    // sign chosen so that w is not negative.
    XeVector3 packToVector3() const;
    void unpackFromVector3(const XeVector3& v);

    friend XeQuaternion operator*(const XeQuaternion& p, const XeQuaternion& q);
    XeQuaternion& operator*=(const XeQuaternion& q) { return *this = *this * q; }
    friend XeQuaternion operator-(const XeQuaternion& q) { return XeQuaternion(-q.x, -q.y, -q.z, -q.w); }
    friend bool operator==(const XeQuaternion& a, const XeQuaternion& b)
    {
        return a.x == b.x && a.y == b.y && a.z == b.z && a.w == b.w;
    }
    friend bool operator!=(const XeQuaternion& a, const XeQuaternion& b) { return !(a == b); }
};

// v x q: the vector rotated by the quaternion.
XeVector3 operator*(const XeVector3& v, const XeQuaternion& q);
// The same, computed in double.
XeVector3d operator*(const XeVector3d& v, const XeQuaternion& q);

// 4D dot product.
float dot(const XeQuaternion& p, const XeQuaternion& q);
// Normalised linear interpolation of the components.
XeQuaternion lerp(float t, const XeQuaternion& p, const XeQuaternion& q);
// Linear when the two lie in the same hemisphere, spherical otherwise.
XeQuaternion nlerp(float t, const XeQuaternion& p, const XeQuaternion& q);
// Spherical interpolation along the shorter arc; not normalised.
XeQuaternion slerp(float t, const XeQuaternion& p, const XeQuaternion& q);

// Euler angles in degrees, applied in the given rotation order; an unknown
// order gives the identity.
XeQuaternion eulerDegreesToQuat(float x, float y, float z, int order);
// The first three characters "XYZ" .. "ZYX" (all upper or all lower case) to
// the order code; anything else gives XYZ.
int rotationOrderFromString(const std::string& text);
// Parses "x y z w" and normalises it; false for empty text, a missing output
// or fewer than four numbers, leaving the output unchanged.
bool parseQuat(const std::string& text, XeQuaternion* out);

// "{ x, y, z, w }" in the stream's current formatting.
std::ostream& operator<<(std::ostream& s, const XeQuaternion& q);
