#pragma once

#include "xematrix4.h"
#include "xevector4a.h"

// A 4x4 matrix of four aligned rows, for transforming many points quickly.
// Points are rows: p x M = x row0 + y row1 + z row2 + row3.
class alignas(16) XeMatrix4a
{
public:
    XeVector4a mMatrix[4];

    // The identity.
    XeMatrix4a() { setIdentity(); }
    explicit XeMatrix4a(const XeMatrix4& m) { loadu(m); }

    void setIdentity()
    {
        mMatrix[0].set(1.f, 0.f, 0.f, 0.f);
        mMatrix[1].set(0.f, 1.f, 0.f, 0.f);
        mMatrix[2].set(0.f, 0.f, 1.f, 0.f);
        mMatrix[3].set(0.f, 0.f, 0.f, 1.f);
    }

    void loadu(const XeMatrix4& m)
    {
        for (int i = 0; i < 4; ++i)
        {
            mMatrix[i].loadua(m.mMatrix[i]);
        }
    }

    void setRow(int i, const XeVector4a& row) { mMatrix[i & 3] = row; }
    const XeVector4a& getRow(int i) const { return mMatrix[i & 3]; }

    // x row0 + y row1 + z row2 + row3: the point moved by the whole transform.
    void affineTransform(const XeVector4a& v, XeVector4a& res) const
    {
        XeVector4a sum = mMatrix[3];
        sum.add(mMatrix[0] * v[0]);
        sum.add(mMatrix[1] * v[1]);
        sum.add(mMatrix[2] * v[2]);
        res = sum;
    }

    // x row0 + y row1 + z row2: a direction, without the translation.
    void rotate(const XeVector4a& v, XeVector4a& res) const
    {
        XeVector4a sum = mMatrix[0] * v[0];
        sum.add(mMatrix[1] * v[1]);
        sum.add(mMatrix[2] * v[2]);
        res = sum;
    }
};
