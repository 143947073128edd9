#include "xecoordframe.h"

#include <cmath>

#include "xeerror.h"
#include "xemath.h"
#include "xematrix3.h"
#include "xematrix4.h"
#include "xequaternion.h"

namespace
{
    // Scales to unit length; a vector not longer than the threshold is left
    // as it is, so a rotation never turns a tiny axis into a zero one.
    void normalizeIfLong(XeVector3& v)
    {
        const float len = v.length();
        if (len > FP_MAG_THRESHOLD)
        {
            v *= 1.f / len;
        }
    }

    // Scales to unit length; a vector not longer than the threshold becomes
    // zero. A non-finite vector stays non-finite, so that the caller's
    // finite-value test still sees it.
    void normalizeOrZero(XeVector3& v)
    {
        const float len = v.length();
        if (len <= FP_MAG_THRESHOLD)
        {
            v.setZero();
        }
        else
        {
            v *= 1.f / len;
        }
    }

    void writeGLColumns(const XeVector3& x, const XeVector3& y, const XeVector3& z, float out[16])
    {
        out[0] = x.x;
        out[4] = x.y;
        out[8] = x.z;
        out[1] = y.x;
        out[5] = y.y;
        out[9] = y.z;
        out[2] = z.x;
        out[6] = z.y;
        out[10] = z.z;
        out[3] = out[7] = out[11] = 0.f;
        out[15] = 1.f;
    }
} // namespace

void XeCoordFrame::reset()
{
    *this = XeCoordFrame();
}

void XeCoordFrame::checkOrigin()
{
    if (!mOrigin.isFinite())
    {
        reset();
        XE_WARNS() << "Non Finite " << "mOrigin";
    }
}

void XeCoordFrame::checkAll()
{
    if (!isFinite())
    {
        reset();
        XE_WARNS() << "Non Finite in XeCoordFrame ";
    }
}

void XeCoordFrame::setOrigin(const XeVector3& origin)
{
    mOrigin = origin;
    checkOrigin();
}

void XeCoordFrame::setOrigin(float x, float y, float z)
{
    setOrigin(XeVector3(x, y, z));
}

void XeCoordFrame::setOrigin(const XeCoordFrame& frame)
{
    setOrigin(frame.mOrigin);
}

void XeCoordFrame::setAxes(const XeVector3& x_axis, const XeVector3& y_axis, const XeVector3& z_axis)
{
    mXAxis = x_axis;
    mYAxis = y_axis;
    mZAxis = z_axis;
    checkAll();
}

void XeCoordFrame::setAxes(const XeCoordFrame& frame)
{
    setAxes(frame.mXAxis, frame.mYAxis, frame.mZAxis);
}

void XeCoordFrame::rotate(const XeMatrix3& m)
{
    mXAxis = mXAxis * m;
    mYAxis = mYAxis * m;

    // Re-orthonormalise so that rounding does not accumulate over many
    // small turns; Z follows from the other two.
    normalizeIfLong(mXAxis);
    mYAxis -= mXAxis * dot(mXAxis, mYAxis);
    normalizeIfLong(mYAxis);
    mZAxis = cross(mXAxis, mYAxis);
    checkAll();
}

// The forms below all end in the matrix form, whose check resets a bad frame
// first; their own checks then see the finite default, so a failing call
// warns once.
void XeCoordFrame::rotate(const XeQuaternion& q)
{
    rotate(q.getMatrix3());
    checkAll();
}

void XeCoordFrame::rotate(float angle, const XeVector3& axis)
{
    rotate(XeQuaternion(angle, axis));
    checkAll();
}

void XeCoordFrame::rotate(float angle, float x, float y, float z)
{
    rotate(angle, XeVector3(x, y, z));
}

void XeCoordFrame::pitch(float angle)
{
    rotate(XeMatrix3(angle, mYAxis));
    checkAll();
}

void XeCoordFrame::yaw(float angle)
{
    rotate(XeMatrix3(angle, mZAxis));
    checkAll();
}

void XeCoordFrame::lookAt(const XeVector3& origin, const XeVector3& point_of_interest,
                          const XeVector3& up_direction)
{
    setOrigin(origin);
    XeVector3 at = point_of_interest - origin;
    normalizeOrZero(at);
    lookAlong(at, up_direction);
}

void XeCoordFrame::lookAlong(const XeVector3& at, const XeVector3& up_direction)
{
    XeVector3 left = cross(up_direction, at);
    // Looking (almost) along the up hint leaves "left" undefined: nudge the
    // direction sideways to pick one. The NaN case takes the same path.
    if (!(left.lengthSquared() >= 1e-5f))
    {
        XeVector3 nudged = at + XeVector3(0.01f, 0.f, 0.f);
        normalizeOrZero(nudged);
        left = cross(up_direction, nudged);
    }
    normalizeOrZero(left);
    const XeVector3 up = cross(at, left);

    if (!at.isFinite() || !left.isFinite() || !up.isFinite())
    {
        return;
    }
    setAxes(at, left, up);
}

bool XeCoordFrame::isFinite() const
{
    return mOrigin.isFinite() && mXAxis.isFinite() && mYAxis.isFinite() && mZAxis.isFinite();
}

XeVector3 XeCoordFrame::rotateToParent(const XeVector3& v) const
{
    return v.x * mXAxis + v.y * mYAxis + v.z * mZAxis;
}

XeVector3 XeCoordFrame::rotateToLocal(const XeVector3& v) const
{
    return XeVector3(dot(v, mXAxis), dot(v, mYAxis), dot(v, mZAxis));
}

XeVector3 XeCoordFrame::transformToParent(const XeVector3& p) const
{
    return mOrigin + rotateToParent(p);
}

XeQuaternion XeCoordFrame::getQuaternion() const
{
    return XeQuaternion(mXAxis, mYAxis, mZAxis);
}

void XeCoordFrame::toLocalMatrix(XeMatrix4& m) const
{
    m.setForwardColumn(mXAxis);
    m.setLeftColumn(mYAxis);
    m.setUpColumn(mZAxis);
    m.mMatrix[3][0] = -dot(mXAxis, mOrigin);
    m.mMatrix[3][1] = -dot(mYAxis, mOrigin);
    m.mMatrix[3][2] = -dot(mZAxis, mOrigin);
}

void XeCoordFrame::toOpenGLViewMatrix(float out[16]) const
{
    writeGLColumns(mXAxis, mYAxis, mZAxis, out);
    out[12] = -dot(mXAxis, mOrigin);
    out[13] = -dot(mYAxis, mOrigin);
    out[14] = -dot(mZAxis, mOrigin);
}

void XeCoordFrame::toOpenGLRotationMatrix(float out[16]) const
{
    writeGLColumns(mXAxis, mYAxis, mZAxis, out);
    out[12] = out[13] = out[14] = 0.f;
}

void XeCoordFrame::toGLAxesMatrix(XeMatrix4& m) const
{
    m.setForwardRow(-mYAxis);
    m.setLeftRow(mZAxis);
    m.setUpRow(-mXAxis);
}
