#include "xematrix3.h"

#include <cmath>
#include <utility>

#include "xequaternion.h"

XeMatrix3::XeMatrix3(const XeQuaternion& q)
{
    *this = q.getMatrix3();
}

XeMatrix3::XeMatrix3(float angle, const XeVector3& axis)
{
    *this = XeQuaternion(angle, axis).getMatrix3();
}

XeMatrix3::XeMatrix3(float angle, const XeVector3d& axis)
{
    *this = XeQuaternion(angle, XeVector3(axis)).getMatrix3();
}

XeMatrix3::XeMatrix3(float roll, float pitch, float yaw)
{
    const float cr = std::cos(roll), sr = std::sin(roll);
    const float cp = std::cos(pitch), sp = std::sin(pitch);
    const float cy = std::cos(yaw), sy = std::sin(yaw);

    mMatrix[0][0] = cp * cy;
    mMatrix[0][1] = cr * sy + sr * sp * cy;
    mMatrix[0][2] = sr * sy - cr * sp * cy;

    mMatrix[1][0] = -cp * sy;
    mMatrix[1][1] = cr * cy - sr * sp * sy;
    mMatrix[1][2] = sr * cy + cr * sp * sy;

    mMatrix[2][0] = sp;
    mMatrix[2][1] = -sr * cp;
    mMatrix[2][2] = cr * cp;
}

const XeMatrix3& XeMatrix3::setIdentity()
{
    for (int r = 0; r < 3; ++r)
    {
        for (int c = 0; c < 3; ++c)
        {
            mMatrix[r][c] = r == c ? 1.f : 0.f;
        }
    }
    return *this;
}

const XeMatrix3& XeMatrix3::setRows(const XeVector3& x_axis, const XeVector3& y_axis,
                                    const XeVector3& z_axis)
{
    const XeVector3* rows[3] = {&x_axis, &y_axis, &z_axis};
    for (int r = 0; r < 3; ++r)
    {
        mMatrix[r][0] = rows[r]->x;
        mMatrix[r][1] = rows[r]->y;
        mMatrix[r][2] = rows[r]->z;
    }
    return *this;
}

const XeMatrix3& XeMatrix3::transpose()
{
    std::swap(mMatrix[0][1], mMatrix[1][0]);
    std::swap(mMatrix[0][2], mMatrix[2][0]);
    std::swap(mMatrix[1][2], mMatrix[2][1]);
    return *this;
}

const XeMatrix3& XeMatrix3::invert()
{
    const auto& m = mMatrix;
    // Cofactors of row 0 give the determinant before anything is divided.
    const float c00 = m[1][1] * m[2][2] - m[2][1] * m[1][2];
    const float c01 = m[1][2] * m[2][0] - m[1][0] * m[2][2];
    const float c02 = m[2][1] * m[1][0] - m[1][1] * m[2][0];
    const float det = m[0][0] * c00 + m[0][1] * c01 + m[0][2] * c02;
    if (!(std::fabs(det) > 1e-6f))
    {
        return *this;
    }
    const float inv = 1.f / det;
    XeMatrix3 r;
    // The adjugate is the transposed cofactor matrix.
    r.mMatrix[0][0] = c00 * inv;
    r.mMatrix[1][0] = c01 * inv;
    r.mMatrix[2][0] = c02 * inv;
    r.mMatrix[0][1] = (m[2][1] * m[0][2] - m[0][1] * m[2][2]) * inv;
    r.mMatrix[1][1] = (m[0][0] * m[2][2] - m[2][0] * m[0][2]) * inv;
    r.mMatrix[2][1] = (m[2][0] * m[0][1] - m[0][0] * m[2][1]) * inv;
    r.mMatrix[0][2] = (m[0][1] * m[1][2] - m[1][1] * m[0][2]) * inv;
    r.mMatrix[1][2] = (m[1][0] * m[0][2] - m[0][0] * m[1][2]) * inv;
    r.mMatrix[2][2] = (m[0][0] * m[1][1] - m[1][0] * m[0][1]) * inv;
    *this = r;
    return *this;
}

const XeMatrix3& XeMatrix3::orthogonalize()
{
    XeVector3 x_axis = getForwardRow();
    XeVector3 y_axis = getLeftRow();
    x_axis.normalize();
    y_axis -= x_axis * dot(x_axis, y_axis);
    y_axis.normalize();
    return setRows(x_axis, y_axis, cross(x_axis, y_axis));
}

XeQuaternion XeMatrix3::toQuaternion() const
{
    const auto& m = mMatrix;
    XeQuaternion q;
    const float trace = m[0][0] + m[1][1] + m[2][2];
    if (trace > 0.f)
    {
        float s = std::sqrt(trace + 1.f);
        q.w = s * 0.5f;
        s = 0.5f / s;
        q.x = (m[1][2] - m[2][1]) * s;
        q.y = (m[2][0] - m[0][2]) * s;
        q.z = (m[0][1] - m[1][0]) * s;
        return q;
    }

    static const int next[3] = {1, 2, 0};
    int i = 0;
    if (m[1][1] > m[0][0])
    {
        i = 1;
    }
    if (m[2][2] > m[i][i])
    {
        i = 2;
    }
    const int j = next[i];
    const int k = next[j];
    float s = std::sqrt(m[i][i] - (m[j][j] + m[k][k]) + 1.f);
    q[i] = s * 0.5f;
    if (s != 0.f)
    {
        s = 0.5f / s;
    }
    q.w = (m[j][k] - m[k][j]) * s;
    q[j] = (m[i][j] + m[j][i]) * s;
    q[k] = (m[i][k] + m[k][i]) * s;
    q.normalize();
    return q;
}

XeMatrix3& XeMatrix3::operator*=(const XeMatrix3& b)
{
    return *this = *this * b;
}

XeMatrix3 operator*(const XeMatrix3& a, const XeMatrix3& b)
{
    XeMatrix3 r;
    for (int i = 0; i < 3; ++i)
    {
        for (int j = 0; j < 3; ++j)
        {
            r.mMatrix[i][j] = a.mMatrix[i][0] * b.mMatrix[0][j] + a.mMatrix[i][1] * b.mMatrix[1][j] +
                              a.mMatrix[i][2] * b.mMatrix[2][j];
        }
    }
    return r;
}

bool operator!=(const XeMatrix3& a, const XeMatrix3& b)
{
    for (int i = 0; i < 3; ++i)
    {
        for (int j = 0; j < 3; ++j)
        {
            // Both orderings are false when either side is not a number.
            const float x = a.mMatrix[i][j], y = b.mMatrix[i][j];
            if (x < y || x > y)
            {
                return true;
            }
        }
    }
    return false;
}

XeVector3 operator*(const XeVector3& v, const XeMatrix3& m)
{
    const auto& r = m.mMatrix;
    return XeVector3(v.x * r[0][0] + v.y * r[1][0] + v.z * r[2][0],
                     v.x * r[0][1] + v.y * r[1][1] + v.z * r[2][1],
                     v.x * r[0][2] + v.y * r[1][2] + v.z * r[2][2]);
}

XeVector3d operator*(const XeVector3d& v, const XeMatrix3& m)
{
    const auto& r = m.mMatrix;
    return XeVector3d(v.x * r[0][0] + v.y * r[1][0] + v.z * r[2][0],
                      v.x * r[0][1] + v.y * r[1][1] + v.z * r[2][1],
                      v.x * r[0][2] + v.y * r[1][2] + v.z * r[2][2]);
}
