#include "xequaternion.h"

#include <cmath>
#include <cstdio>
#include <ostream>

#include "xemath.h"
#include "xematrix3.h"
#include "xesd.h"
#include "xevector3d.h"

const XeQuaternion XeQuaternion::DEFAULT;

namespace
{
// Above this cosine two rotations are close enough that linear weights are
// used instead of sines of a vanishing angle.
constexpr float ONE_PART_IN_A_MILLION = 0.99999f;

// The weights of spherical interpolation for the cosine c (not negative) of
// the half-angle between the two rotations.
void slerp_weights(float c, float t, float* k0, float* k1)
{
    if (c > ONE_PART_IN_A_MILLION)
    {
        *k0 = 1.f - t;
        *k1 = t;
        return;
    }
    const float angle = std::acos(c);
    const float s = std::sin(angle);
    *k0 = std::sin(angle - angle * t) / s;
    *k1 = std::sin(angle * t) / s;
}

XeQuaternion weighted_sum(float k0, const XeQuaternion& p, float k1, const XeQuaternion& q)
{
    return XeQuaternion(k0 * p.x + k1 * q.x, k0 * p.y + k1 * q.y, k0 * p.z + k1 * q.z,
                        k0 * p.w + k1 * q.w);
}
} // namespace

XeQuaternion::XeQuaternion(const XeMatrix3& m)
{
    *this = m.toQuaternion();
    normalize();
}

XeQuaternion::XeQuaternion(const XeVector3& x_axis, const XeVector3& y_axis, const XeVector3& z_axis)
{
    XeMatrix3 m;
    m.setRows(x_axis, y_axis, z_axis);
    *this = m.toQuaternion();
    normalize();
}

bool XeQuaternion::isFinite() const
{
    return std::isfinite(x) && std::isfinite(y) && std::isfinite(z) && std::isfinite(w);
}

float XeQuaternion::normalize()
{
    const float len = std::sqrt(x * x + y * y + z * z + w * w);
    if (len <= FP_MAG_THRESHOLD)
    {
        loadIdentity();
        return len;
    }
    if (std::fabs(len - 1.f) > 0.000001f)
    {
        const float inv = 1.f / len;
        x *= inv;
        y *= inv;
        z *= inv;
        w *= inv;
    }
    return len;
}

const XeQuaternion& XeQuaternion::setAngleAxis(float angle, const XeVector3& axis)
{
    const float len = axis.length();
    if (len <= FP_MAG_THRESHOLD)
    {
        loadIdentity();
        return *this;
    }
    const float s = std::sin(angle * 0.5f) / len;
    set(axis.x * s, axis.y * s, axis.z * s, std::cos(angle * 0.5f));
    return *this;
}

const XeQuaternion& XeQuaternion::setAngleAxis(float angle, float ax, float ay, float az)
{
    return setAngleAxis(angle, XeVector3(ax, ay, az));
}

const XeQuaternion& XeQuaternion::setEulerAngles(float roll, float pitch, float yaw)
{
    const float sr = std::sin(roll * 0.5f), cr = std::cos(roll * 0.5f);
    const float sp = std::sin(pitch * 0.5f), cp = std::cos(pitch * 0.5f);
    const float sy = std::sin(yaw * 0.5f), cy = std::cos(yaw * 0.5f);
    x = cp * sr * cy + sp * cr * sy;
    y = sp * cr * cy - cp * sr * sy;
    z = sp * sr * cy + cp * cr * sy;
    w = cp * cr * cy - sp * sr * sy;
    return *this;
}

const XeQuaternion& XeQuaternion::setEulerAnglesViaMatrix(float roll, float pitch, float yaw)
{
    XeMatrix3 m(roll, pitch, yaw);
    m.orthogonalize();
    *this = m.toQuaternion();
    normalize();
    return *this;
}

XeMatrix3 XeQuaternion::getMatrix3() const
{
    const float xx = x * x, yy = y * y, zz = z * z;
    const float xy = x * y, xz = x * z, yz = y * z;
    const float wx = w * x, wy = w * y, wz = w * z;
    XeMatrix3 m;
    float(&r)[3][3] = m.mMatrix;
    r[0][0] = 1.f - 2.f * (yy + zz);
    r[0][1] = 2.f * (xy + wz);
    r[0][2] = 2.f * (xz - wy);
    r[1][0] = 2.f * (xy - wz);
    r[1][1] = 1.f - 2.f * (xx + zz);
    r[1][2] = 2.f * (yz + wx);
    r[2][0] = 2.f * (xz + wy);
    r[2][1] = 2.f * (yz - wx);
    r[2][2] = 1.f - 2.f * (xx + yy);
    return m;
}

void XeQuaternion::getAngleAxis(float* angle, XeVector3* axis) const
{
    const float s = std::sqrt(x * x + y * y + z * z);
    if (s > FP_MAG_THRESHOLD)
    {
        // The angle is measured the short way round: a negative w is the same
        // rotation with the axis reversed.
        const float sign = w < 0.f ? -1.f : 1.f;
        const float inv = sign / s;
        axis->set(x * inv, y * inv, z * inv);
        *angle = 2.f * std::atan2(s, std::fabs(w));
        return;
    }
    *angle = 0.f;
    axis->set(0.f, 0.f, 1.f);
}

void XeQuaternion::getEulerAngles(float* roll, float* pitch, float* yaw) const
{
    const float a = 2.f * (x * w - y * z);
    const float b = (w * w - y * y) - (x * x - z * z);
    const float c = std::sqrt(a * a + b * b);
    const float s = 2.f * (y * w + x * z);
    if (c > 0.000436f)
    {
        *roll = std::atan2(a, b);
        *pitch = std::atan2(s, c);
        *yaw = std::atan2(2.f * (w * z - y * x), (x * x - z * z) + (w * w - y * y));
        return;
    }
    // Pitch within a hair of a quarter turn: roll and yaw turn about the same
    // axis, so the whole of that turn is given to yaw.
    *roll = 0.f;
    if (s > 0.f)
    {
        *pitch = F_PI_BY_TWO;
        *yaw = 2.f * std::atan2(z + x, w + y);
    }
    else
    {
        *pitch = -F_PI_BY_TWO;
        *yaw = 2.f * std::atan2(z - x, w - y);
    }
}

void XeQuaternion::constrain(float max_angle)
{
    if (w < 0.f)
    {
        *this = -*this;
    }
    const float cos_limit = std::cos(max_angle * 0.5f);
    if (cos_limit > w)
    {
        w = cos_limit;
        XeVector3 axis(x, y, z);
        // Without an axis there is nothing to turn about; a zero vector stays
        // zero instead of becoming a non-number.
        if (axis.normalize() > 0.f)
        {
            axis *= std::sin(max_angle * 0.5f);
        }
        x = axis.x;
        y = axis.y;
        z = axis.z;
    }
}

const XeQuaternion& XeQuaternion::shortestArc(const XeVector3& a, const XeVector3& b)
{
    const float d = dot(a, b);
    const XeVector3 n = cross(a, b);
    const float nn = n.lengthSquared();
    if (d * d + nn == 0.f)
    {
        loadIdentity();
        return *this;
    }
    if (nn > 0.f)
    {
        const float r = std::sqrt(d * d + nn) + d;
        const float inv = 1.f / std::sqrt(r * r + nn);
        set(n.x * inv, n.y * inv, n.z * inv, r * inv);
        return *this;
    }
    if (d >= 0.f)
    {
        loadIdentity();
        return *this;
    }
    // Opposite directions: any half turn about an axis perpendicular to them
    // will do; this one lies in the xy plane where it can.
    const float e = a.y - b.y;
    const float f = a.x - b.x;
    const float m = std::sqrt(e * e + f * f);
    if (m > FP_MAG_THRESHOLD)
    {
        set(-e / m, f / m, 0.f, 0.f);
    }
    else
    {
        set(1.f, 0.f, 0.f, 0.f);
    }
    return *this;
}

XeVector3 XeQuaternion::packToVector3() const
{
    XeVector3 v(x, y, z);
    const float len = std::sqrt(x * x + y * y + z * z + w * w);
    if (len > FP_MAG_THRESHOLD)
    {
        v /= len;
    }
    if (w < 0.f)
    {
        v = -v;
    }
    return v;
}

void XeQuaternion::unpackFromVector3(const XeVector3& v)
{
    x = v.x;
    y = v.y;
    z = v.z;
    const float t = 1.f - v.lengthSquared();
    w = t > 0.f ? std::sqrt(t) : 0.f;
}

XeQuaternion operator*(const XeQuaternion& p, const XeQuaternion& q)
{
    return XeQuaternion(q.w * p.x + p.w * q.x + q.y * p.z - q.z * p.y,
                        q.w * p.y + p.w * q.y + q.z * p.x - q.x * p.z,
                        q.w * p.z + p.w * q.z + q.x * p.y - q.y * p.x,
                        q.w * p.w - q.x * p.x - q.y * p.y - q.z * p.z);
}

XeVector3 operator*(const XeVector3& v, const XeQuaternion& q)
{
    return v * q.getMatrix3();
}

XeVector3d operator*(const XeVector3d& v, const XeQuaternion& q)
{
    // The matrix in double, so that large coordinates keep their precision.
    const double x = q.x, y = q.y, z = q.z, w = q.w;
    const double m[3][3] = {
        {1.0 - 2.0 * (y * y + z * z), 2.0 * (x * y + w * z), 2.0 * (x * z - w * y)},
        {2.0 * (x * y - w * z), 1.0 - 2.0 * (x * x + z * z), 2.0 * (y * z + w * x)},
        {2.0 * (x * z + w * y), 2.0 * (y * z - w * x), 1.0 - 2.0 * (x * x + y * y)},
    };
    return XeVector3d(v.x * m[0][0] + v.y * m[1][0] + v.z * m[2][0],
                      v.x * m[0][1] + v.y * m[1][1] + v.z * m[2][1],
                      v.x * m[0][2] + v.y * m[1][2] + v.z * m[2][2]);
}

float dot(const XeQuaternion& p, const XeQuaternion& q)
{
    return p.x * q.x + p.y * q.y + p.z * q.z + p.w * q.w;
}

XeQuaternion lerp(float t, const XeQuaternion& p, const XeQuaternion& q)
{
    XeQuaternion r = weighted_sum(1.f - t, p, t, q);
    r.normalize();
    return r;
}

XeQuaternion nlerp(float t, const XeQuaternion& p, const XeQuaternion& q)
{
    const float d = dot(p, q);
    if (d >= 0.f)
    {
        return lerp(t, p, q);
    }
    float k0, k1;
    slerp_weights(-d, t, &k0, &k1);
    return weighted_sum(-k0, p, k1, q);
}

XeQuaternion slerp(float t, const XeQuaternion& p, const XeQuaternion& q)
{
    const float c = dot(p, q);
    float k0, k1;
    slerp_weights(std::fabs(c), t, &k0, &k1);
    if (c < 0.f)
    {
        k0 = -k0;
    }
    return weighted_sum(k0, p, k1, q);
}

XeQuaternion eulerDegreesToQuat(float x, float y, float z, int order)
{
    const XeQuaternion qx(x * DEG_TO_RAD, XeVector3(1.f, 0.f, 0.f));
    const XeQuaternion qy(y * DEG_TO_RAD, XeVector3(0.f, 1.f, 0.f));
    const XeQuaternion qz(z * DEG_TO_RAD, XeVector3(0.f, 0.f, 1.f));
    switch (order)
    {
    case XeQuaternion::XYZ: return qx * qy * qz;
    case XeQuaternion::YZX: return qy * qz * qx;
    case XeQuaternion::ZXY: return qz * qx * qy;
    case XeQuaternion::XZY: return qx * qz * qy;
    case XeQuaternion::YXZ: return qy * qx * qz;
    case XeQuaternion::ZYX: return qz * qy * qx;
    default: return XeQuaternion();
    }
}

int rotationOrderFromString(const std::string& text)
{
    static const char* const upper[] = {"XYZ", "YZX", "ZXY", "XZY", "YXZ", "ZYX"};
    static const char* const lower[] = {"xyz", "yzx", "zxy", "xzy", "yxz", "zyx"};
    const std::string head = text.substr(0, 3);
    for (int i = 0; i < 6; ++i)
    {
        if (head == upper[i] || head == lower[i])
        {
            return i;
        }
    }
    return XeQuaternion::XYZ;
}

bool parseQuat(const std::string& text, XeQuaternion* out)
{
    if (text.empty() || !out)
    {
        return false;
    }
    XeQuaternion q;
    if (std::sscanf(text.c_str(), "%f %f %f %f", &q.x, &q.y, &q.z, &q.w) != 4)
    {
        return false;
    }
    q.normalize();
    *out = q;
    return true;
}

std::ostream& operator<<(std::ostream& s, const XeQuaternion& q)
{
    return s << "{ " << q.x << ", " << q.y << ", " << q.z << ", " << q.w << " }";
}

void XeQuaternion::setValue(const XeSD& sd)
{
    x = static_cast<float>(sd.at(std::size_t(0)).toReal());
    y = static_cast<float>(sd.at(std::size_t(1)).toReal());
    z = static_cast<float>(sd.at(std::size_t(2)).toReal());
    w = static_cast<float>(sd.at(std::size_t(3)).toReal());
}
