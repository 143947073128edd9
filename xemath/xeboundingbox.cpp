#include "xeboundingbox.h"

#include <algorithm>

#include "xematrix4.h"
#include "xevector4.h"

namespace
{
XeQuaternion inverseOf(const XeQuaternion& rotation)
{
    XeQuaternion inverse = rotation;
    // For a unit rotation the conjugate is the inverse.
    return inverse.conjugate();
}
} // namespace

XeBoundingBox::XeBoundingBox(const XeVector3& agent_position, const XeQuaternion& rotation,
                             const XeVector3& local_min, const XeVector3& local_max)
    : mLocalMin(local_min),
      mLocalMax(local_max),
      mAgentPosition(agent_position),
      mRotation(rotation),
      mIsEmpty(false)
{
}

XeVector3 XeBoundingBox::toAgentPoint(const XeVector3& local_point) const
{
    return local_point * mRotation + mAgentPosition;
}

XeVector3 XeBoundingBox::toAgentDirection(const XeVector3& local_direction) const
{
    return local_direction * mRotation;
}

XeVector3 XeBoundingBox::toLocalPoint(const XeVector3& agent_point) const
{
    return (agent_point - mAgentPosition) * inverseOf(mRotation);
}

XeVector3 XeBoundingBox::toLocalDirection(const XeVector3& agent_direction) const
{
    return agent_direction * inverseOf(mRotation);
}

void XeBoundingBox::addLocalPoint(const XeVector3& local_point)
{
    if (mIsEmpty)
    {
        mLocalMin = local_point;
        mLocalMax = local_point;
        mIsEmpty = false;
        return;
    }
    for (int i = 0; i < 3; ++i)
    {
        mLocalMin[i] = std::min(mLocalMin[i], local_point[i]);
        mLocalMax[i] = std::max(mLocalMax[i], local_point[i]);
    }
}

void XeBoundingBox::addBox(const XeBoundingBox& other)
{
    if (mIsEmpty)
    {
        // Taking the other's frame keeps its box tight; the box stays empty,
        // so the first corner below sets both corners.
        mAgentPosition = other.mAgentPosition;
        mRotation = other.mRotation;
        mLocalMin.setZero();
        mLocalMax.setZero();
    }

    // The other box's local frame, through agent coordinates, into this one's.
    XeMatrix4 other_to_this;
    other_to_this.setRotation(other.mRotation);
    other_to_this.translate(other.mAgentPosition);
    other_to_this.translate(-mAgentPosition);
    XeMatrix4 to_this_rotation;
    to_this_rotation.setRotation(inverseOf(mRotation));
    other_to_this *= to_this_rotation;

    const XeVector3& lo = other.mLocalMin;
    const XeVector3& hi = other.mLocalMax;
    const XeVector3 corners[8] = {
        XeVector3(lo.x, lo.y, lo.z), XeVector3(lo.x, lo.y, hi.z),
        XeVector3(lo.x, hi.y, lo.z), XeVector3(lo.x, hi.y, hi.z),
        XeVector3(hi.x, lo.y, lo.z), XeVector3(hi.x, lo.y, hi.z),
        XeVector3(hi.x, hi.y, lo.z), XeVector3(hi.x, hi.y, hi.z),
    };
    for (const XeVector3& corner : corners)
    {
        addLocalPoint(XeVector3(XeVector4(corner, 1.f) * other_to_this));
    }
}

bool XeBoundingBox::containsAgentPoint(const XeVector3& agent_point) const
{
    const XeVector3 p = toLocalPoint(agent_point);
    for (int i = 0; i < 3; ++i)
    {
        if (p[i] < mLocalMin[i] || p[i] > mLocalMax[i])
        {
            return false;
        }
    }
    return true;
}

XeBoundingBox XeBoundingBox::makeAxisAligned() const
{
    XeBoundingBox aligned;
    aligned.mAgentPosition = mAgentPosition;
    aligned.addLocalPoint(XeVector3());
    aligned.addBox(*this);
    return aligned;
}
