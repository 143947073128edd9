#pragma once

#include <cstdint>

#include "xevector4a.h"

// What the rigged meshes of one object do to one joint: whether any rigged
// vertex moves with it, and the extents (minimum and maximum corner) of those
// vertices in the joint's frame.
class XeJointRigExtent
{
public:
    bool isRigged() const { return mIsRigged; }
    void setRigged(bool rigged) { mIsRigged = rigged; }

    // mExtents[0] is the minimum corner, mExtents[1] the maximum.
    XeVector4a* getRiggedExtents() { return mExtents; }
    const XeVector4a* getRiggedExtents() const { return mExtents; }

private:
    XeVector4a mExtents[2];
    bool mIsRigged = false;
};

// Per-joint rigging extents of an object, indexed by joint number, in one
// 16-byte aligned block. An avatar merges the tables of its rigged parts.
class XeJointRigTable
{
public:
    XeJointRigTable() = default;
    ~XeJointRigTable();
    XeJointRigTable(const XeJointRigTable&) = delete;
    XeJointRigTable& operator=(const XeJointRigTable&) = delete;

    // Frees the entries; the length becomes 0.
    void clear();
    // A new set of n cleared entries (corners zero, not rigged); the old
    // entries are never kept. The same length changes nothing. A length
    // below 1, or an allocation that fails, leaves the table empty.
    void resize(int32_t n);
    // Takes the other table's rigged entries into this one: when the other
    // is longer this table is first resized to its length (losing its own
    // entries); then, up to the shorter length, an entry rigged on both
    // sides grows to the union of the two boxes and one rigged only on the
    // other side takes its box.
    void merge(const XeJointRigTable& other);

    int32_t size() const { return mSize; }
    XeJointRigExtent& operator[](int32_t i) { return mRigInfoPtr[i]; }
    const XeJointRigExtent& operator[](int32_t i) const { return mRigInfoPtr[i]; }

    bool needsUpdate() const { return mNeedsUpdate; }
    void setNeedsUpdate(bool needs_update) { mNeedsUpdate = needs_update; }

private:
    XeJointRigExtent* mRigInfoPtr = nullptr;
    int32_t mSize = 0;
    bool mNeedsUpdate = true;
};
