#pragma once

#include "xequaternion.h"
#include "xevector3.h"

// A box with its own frame: an axis-aligned extent (minimum and maximum
// corner) in local coordinates, placed in agent coordinates by a position
// and a rotation (assumed to be of unit length). Local to agent is
// p x R(rotation) + position; agent to local undoes it with the conjugate.
//
// A new box is empty: the first point added sets both corners.
class XeBoundingBox
{
public:
    XeBoundingBox() = default;
    XeBoundingBox(const XeVector3& agent_position, const XeQuaternion& rotation,
                  const XeVector3& local_min, const XeVector3& local_max);

    XeVector3 toAgentPoint(const XeVector3& local_point) const;
    XeVector3 toAgentDirection(const XeVector3& local_direction) const;
    XeVector3 toLocalPoint(const XeVector3& agent_point) const;
    XeVector3 toLocalDirection(const XeVector3& agent_direction) const;

    XeVector3 getMinCornerAgent() const { return toAgentPoint(mLocalMin); }
    XeVector3 getMaxCornerAgent() const { return toAgentPoint(mLocalMax); }

    // Grows the box to contain the local point.
    void addLocalPoint(const XeVector3& local_point);
    // Grows the box to contain the other box's eight corners. An empty box
    // first moves to the other's position and rotation. The other's own empty
    // flag is not consulted: its corners are added as they stand.
    void addBox(const XeBoundingBox& other);

    // True when the point lies within the corners on every local axis, both
    // ends included. The empty flag is not consulted.
    bool containsAgentPoint(const XeVector3& agent_point) const;

    // A box at the same position with the identity rotation that contains
    // this box's position and all of its corners.
    XeBoundingBox makeAxisAligned() const;

    const XeVector3& getMinLocal() const { return mLocalMin; }
    const XeVector3& getMaxLocal() const { return mLocalMax; }
    void setMinLocal(const XeVector3& local_min) { mLocalMin = local_min; }
    void setMaxLocal(const XeVector3& local_max) { mLocalMax = local_max; }
    const XeVector3& getPositionAgent() const { return mAgentPosition; }
    void setPositionAgent(const XeVector3& position) { mAgentPosition = position; }
    const XeQuaternion& getRotation() const { return mRotation; }
    void setRotation(const XeQuaternion& rotation) { mRotation = rotation; }
    bool isEmpty() const { return mIsEmpty; }
    void setEmpty(bool empty) { mIsEmpty = empty; }

private:
    XeVector3 mLocalMin;
    XeVector3 mLocalMax;
    XeVector3 mAgentPosition;
    XeQuaternion mRotation;
    bool mIsEmpty = true;
};
