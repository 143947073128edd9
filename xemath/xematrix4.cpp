#include "xematrix4.h"

#include <cstddef>
#include <ostream>
#include <utility>

#include "xequaternion.h"
#include "xesd.h"

namespace
{
    // Writes a 3x3 block into rows 0 to 2 and makes the rest an affine frame
    // with the given translation.
    void setAffine(XeMatrix4& m, const XeMatrix3& block, const XeVector3& t)
    {
        for (int r = 0; r < 3; ++r)
        {
            for (int c = 0; c < 3; ++c)
            {
                m.mMatrix[r][c] = block.mMatrix[r][c];
            }
            m.mMatrix[r][3] = 0.f;
        }
        m.mMatrix[3][0] = t.x;
        m.mMatrix[3][1] = t.y;
        m.mMatrix[3][2] = t.z;
        m.mMatrix[3][3] = 1.f;
    }

    // Determinant of the 3x3 minor that leaves out row 0 and column col.
    float minorOfRow0(const float (&m)[4][4], int col)
    {
        int c[3];
        for (int i = 0, n = 0; i < 4; ++i)
        {
            if (i != col)
            {
                c[n++] = i;
            }
        }
        return m[1][c[0]] * (m[2][c[1]] * m[3][c[2]] - m[2][c[2]] * m[3][c[1]]) -
               m[1][c[1]] * (m[2][c[0]] * m[3][c[2]] - m[2][c[2]] * m[3][c[0]]) +
               m[1][c[2]] * (m[2][c[0]] * m[3][c[1]] - m[2][c[1]] * m[3][c[0]]);
    }

    constexpr float F_EPSILON = 1.1920929e-7f; // 2^-23
} // namespace

XeMatrix4::XeMatrix4(const XeMatrix3& m)
{
    setAffine(*this, m, XeVector3());
}

XeMatrix4::XeMatrix4(const XeQuaternion& q)
{
    setRotation(q);
}

XeMatrix4::XeMatrix4(const XeQuaternion& q, const XeVector4& position)
{
    setRotationTranslation(q, XeVector3(position.x, position.y, position.z));
}

XeMatrix4::XeMatrix4(float angle, const XeVector4& axis)
{
    setRotation(XeQuaternion(angle, XeVector3(axis.x, axis.y, axis.z)));
}

const XeMatrix4& XeMatrix4::setIdentity()
{
    for (int r = 0; r < 4; ++r)
    {
        for (int c = 0; c < 4; ++c)
        {
            mMatrix[r][c] = r == c ? 1.f : 0.f;
        }
    }
    return *this;
}

const XeMatrix4& XeMatrix4::setZero()
{
    for (auto& row : mMatrix)
    {
        for (float& e : row)
        {
            e = 0.f;
        }
    }
    return *this;
}

const XeMatrix4& XeMatrix4::setRotation(const XeQuaternion& q)
{
    setAffine(*this, q.getMatrix3(), XeVector3());
    return *this;
}

const XeMatrix4& XeMatrix4::setRotation(float roll, float pitch, float yaw)
{
    setAffine(*this, XeMatrix3(roll, pitch, yaw), XeVector3());
    return *this;
}

const XeMatrix4& XeMatrix4::setRotationTranslation(const XeQuaternion& q, const XeVector3& position)
{
    setAffine(*this, q.getMatrix3(), position);
    return *this;
}

const XeMatrix4& XeMatrix4::setRotationTranslation(float angle, const XeVector3& axis,
                                                   const XeVector3& position)
{
    setAffine(*this, XeMatrix3(angle, axis), position);
    return *this;
}

const XeMatrix4& XeMatrix4::setScaleRotationTranslation(const XeVector3& scale, const XeQuaternion& q,
                                                        const XeVector3& position)
{
    const XeMatrix3 rot = q.getMatrix3();
    for (int r = 0; r < 3; ++r)
    {
        for (int c = 0; c < 3; ++c)
        {
            mMatrix[r][c] = scale[r] * rot.mMatrix[r][c];
        }
    }
    mMatrix[3][0] = position.x;
    mMatrix[3][1] = position.y;
    mMatrix[3][2] = position.z;
    mMatrix[3][3] = 1.f;
    return *this;
}

const XeMatrix4& XeMatrix4::setRows(const XeVector4& row0, const XeVector4& row1, const XeVector4& row2,
                                    const XeVector4& row3)
{
    const XeVector4* rows[4] = {&row0, &row1, &row2, &row3};
    for (int r = 0; r < 4; ++r)
    {
        for (int c = 0; c < 4; ++c)
        {
            mMatrix[r][c] = (*rows[r])[c];
        }
    }
    return *this;
}

const XeMatrix4& XeMatrix4::setScale(const XeVector3& scale)
{
    setIdentity();
    mMatrix[0][0] = scale.x;
    mMatrix[1][1] = scale.y;
    mMatrix[2][2] = scale.z;
    return *this;
}

XeMatrix3 XeMatrix4::getRotationBlock() const
{
    XeMatrix3 m;
    for (int r = 0; r < 3; ++r)
    {
        for (int c = 0; c < 3; ++c)
        {
            m.mMatrix[r][c] = mMatrix[r][c];
        }
    }
    return m;
}

const XeMatrix4& XeMatrix4::setForwardRow(const XeVector3& row)
{
    mMatrix[0][0] = row.x;
    mMatrix[0][1] = row.y;
    mMatrix[0][2] = row.z;
    return *this;
}

const XeMatrix4& XeMatrix4::setLeftRow(const XeVector3& row)
{
    mMatrix[1][0] = row.x;
    mMatrix[1][1] = row.y;
    mMatrix[1][2] = row.z;
    return *this;
}

const XeMatrix4& XeMatrix4::setUpRow(const XeVector3& row)
{
    mMatrix[2][0] = row.x;
    mMatrix[2][1] = row.y;
    mMatrix[2][2] = row.z;
    return *this;
}

const XeMatrix4& XeMatrix4::setForwardColumn(const XeVector3& column)
{
    mMatrix[0][0] = column.x;
    mMatrix[1][0] = column.y;
    mMatrix[2][0] = column.z;
    return *this;
}

const XeMatrix4& XeMatrix4::setLeftColumn(const XeVector3& column)
{
    mMatrix[0][1] = column.x;
    mMatrix[1][1] = column.y;
    mMatrix[2][1] = column.z;
    return *this;
}

const XeMatrix4& XeMatrix4::setUpColumn(const XeVector3& column)
{
    mMatrix[0][2] = column.x;
    mMatrix[1][2] = column.y;
    mMatrix[2][2] = column.z;
    return *this;
}

const XeMatrix4& XeMatrix4::setTranslation(const XeVector3& t)
{
    return setTranslation(t.x, t.y, t.z);
}

const XeMatrix4& XeMatrix4::setTranslation(float tx, float ty, float tz)
{
    mMatrix[3][0] = tx;
    mMatrix[3][1] = ty;
    mMatrix[3][2] = tz;
    return *this;
}

const XeMatrix4& XeMatrix4::translate(const XeVector3& t)
{
    mMatrix[3][0] += t.x;
    mMatrix[3][1] += t.y;
    mMatrix[3][2] += t.z;
    return *this;
}

XeMatrix4& XeMatrix4::operator*=(const XeMatrix4& b)
{
    // The product goes through a temporary, so b may be this matrix.
    const XeMatrix4 product = *this * b;
    *this = product;
    return *this;
}

const XeMatrix4& XeMatrix4::rotate(const XeQuaternion& q)
{
    *this *= XeMatrix4(q);
    return *this;
}

XeVector3 XeMatrix4::rotateVector(const XeVector3& v) const
{
    return v * getRotationBlock();
}

float XeMatrix4::determinant() const
{
    float det = 0.f;
    float sign = 1.f;
    for (int c = 0; c < 4; ++c)
    {
        det += sign * mMatrix[0][c] * minorOfRow0(mMatrix, c);
        sign = -sign;
    }
    return det;
}

const XeMatrix4& XeMatrix4::invertRigid()
{
    const XeVector3 t(mMatrix[3][0], mMatrix[3][1], mMatrix[3][2]);
    const XeMatrix3 old = getRotationBlock();
    std::swap(mMatrix[0][1], mMatrix[1][0]);
    std::swap(mMatrix[0][2], mMatrix[2][0]);
    std::swap(mMatrix[1][2], mMatrix[2][1]);
    for (int i = 0; i < 3; ++i)
    {
        mMatrix[3][i] = -(t.x * old.mMatrix[i][0] + t.y * old.mMatrix[i][1] + t.z * old.mMatrix[i][2]);
        mMatrix[i][3] = 0.f;
    }
    return *this;
}

const XeMatrix4& XeMatrix4::transpose()
{
    for (int r = 0; r < 4; ++r)
    {
        for (int c = r + 1; c < 4; ++c)
        {
            std::swap(mMatrix[r][c], mMatrix[c][r]);
        }
    }
    return *this;
}

XeQuaternion XeMatrix4::toQuaternion() const
{
    // The 3x3 conversion leaves its positive-trace result unnormalised; here
    // both branches end normalised.
    XeQuaternion q = getRotationBlock().toQuaternion();
    q.normalize();
    return q;
}

void XeMatrix4::clearTinyRotationValues()
{
    for (int r = 0; r < 3; ++r)
    {
        for (int c = 0; c < 3; ++c)
        {
            float& e = mMatrix[r][c];
            if (e > -F_EPSILON && e < F_EPSILON)
            {
                e = 0.f;
            }
        }
    }
}

XeSD XeMatrix4::getValue() const
{
    XeSD sd;
    for (const auto& row : mMatrix)
    {
        for (float e : row)
        {
            sd.pushBack(XeSD(static_cast<XeSD::Real>(e)));
        }
    }
    return sd;
}

void XeMatrix4::setValue(const XeSD& sd)
{
    for (std::size_t i = 0; i < 16; ++i)
    {
        mMatrix[i / 4][i % 4] = static_cast<float>(sd.at(i).toReal());
    }
}

XeMatrix4 operator*(const XeMatrix4& a, const XeMatrix4& b)
{
    XeMatrix4 r;
    for (int i = 0; i < 4; ++i)
    {
        for (int j = 0; j < 4; ++j)
        {
            r.mMatrix[i][j] = a.mMatrix[i][0] * b.mMatrix[0][j] + a.mMatrix[i][1] * b.mMatrix[1][j] +
                              a.mMatrix[i][2] * b.mMatrix[2][j] + a.mMatrix[i][3] * b.mMatrix[3][j];
        }
    }
    return r;
}

XeVector4 operator*(const XeVector4& v, const XeMatrix4& m)
{
    XeVector4 r;
    for (int c = 0; c < 4; ++c)
    {
        r[c] = v.x * m.mMatrix[0][c] + v.y * m.mMatrix[1][c] + v.z * m.mMatrix[2][c] +
               v.w * m.mMatrix[3][c];
    }
    return r;
}

bool operator<(const XeMatrix4& a, const XeMatrix4& b)
{
    for (int r = 0; r < 4; ++r)
    {
        for (int c = 0; c < 4; ++c)
        {
            const float x = a.mMatrix[r][c], y = b.mMatrix[r][c];
            if (x < y)
            {
                return true;
            }
            if (x > y)
            {
                return false;
            }
        }
    }
    return false;
}

std::ostream& operator<<(std::ostream& s, const XeMatrix4& m)
{
    s << "{ ";
    for (int r = 0; r < 4; ++r)
    {
        if (r > 0)
        {
            s << "; ";
        }
        for (int c = 0; c < 4; ++c)
        {
            if (c > 0)
            {
                s << ", ";
            }
            s << m.mMatrix[r][c];
        }
    }
    return s << " }";
}
