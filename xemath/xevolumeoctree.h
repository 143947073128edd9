#pragma once

// The triangle octree of a volume face: its element (one triangle of the
// face), the listener that carries each node's bounding box, the traveller
// that intersects a line segment with the face, and the debugging checks.

#include <cstdint>

#include "xeoctree.h"
#include "xerefcount.h"
#include "xevector2.h"
#include "xevector4a.h"

class XeVolumeFace;

// One triangle of a face, placed in the octree by the centre of its bounding
// box and a radius from its diagonal. The vertex pointers point into the
// face's position array, so the tree must go before that array changes.
class alignas(16) XeVolumeTriangle : public XeRefCount
{
public:
    XeVolumeTriangle() = default;
    XeVolumeTriangle(const XeVolumeTriangle& rhs)
        : XeRefCount(rhs),
          mPositionGroup(rhs.mPositionGroup),
          mV{rhs.mV[0], rhs.mV[1], rhs.mV[2]},
          mIndex{rhs.mIndex[0], rhs.mIndex[1], rhs.mIndex[2]},
          mRadius(rhs.mRadius)
    {
    }
    XeVolumeTriangle& operator=(const XeVolumeTriangle&) = delete;
    // Public: triangles live in arrays owned by their face, not by references.
    ~XeVolumeTriangle() override = default;

    virtual const XeVector4a& getPositionGroup() const { return mPositionGroup; }
    virtual const float& getBinRadius() const { return mRadius; }

    int32_t getBinIndex() const { return mBinIndex; }
    void setBinIndex(int32_t index) { mBinIndex = index; }

    XeVector4a mPositionGroup;
    const XeVector4a* mV[3] = {nullptr, nullptr, nullptr};
    uint32_t mIndex[3] = {0, 0, 0};
    float mRadius = 0.f;
    int32_t mBinIndex = -1;
};

// Faces hold their triangles in an array, so the tree holds plain pointers.
typedef XeOctreePlainHolder<XeVolumeTriangle> XeVolumeTriangleHolder;
typedef XeOctreeNode<XeVolumeTriangle, XeVolumeTriangleHolder> XeVolumeOctreeNode;
typedef XeOctreeTraveler<XeVolumeTriangle, XeVolumeTriangleHolder> XeVolumeOctreeTraveler;

class XeVolumeOctree : public XeOctreeRoot<XeVolumeTriangle, XeVolumeTriangleHolder>, public XeRefCount
{
public:
    XeVolumeOctree(const XeVector4a& center, const XeVector4a& size, XeVolumeOctreeNode* parent)
        : XeOctreeRoot<XeVolumeTriangle, XeVolumeTriangleHolder>(center, size, parent)
    {
    }

protected:
    ~XeVolumeOctree() override = default;
};

// Attached to every node of a face octree: the node's box as centre and
// half-size (bounds) and as minimum and maximum corners (extents). Spreads
// itself to every child node that is added.
class alignas(16) XeVolumeOctreeListener : public XeOctreeListener<XeVolumeTriangle>
{
public:
    explicit XeVolumeOctreeListener(XeTreeNode<XeVolumeTriangle>* node);

    void handleInsertion(const XeTreeNode<XeVolumeTriangle>*, XeVolumeTriangle*) override {}
    void handleRemoval(const XeTreeNode<XeVolumeTriangle>*, XeVolumeTriangle*) override {}
    void handleDestruction(const XeTreeNode<XeVolumeTriangle>*) override {}
    void handleStateChange(const XeTreeNode<XeVolumeTriangle>*) override {}
    void handleChildAddition(const XeTreeNode<XeVolumeTriangle>* parent,
                             XeTreeNode<XeVolumeTriangle>* child) override;
    void handleChildRemoval(const XeTreeNode<XeVolumeTriangle>*, const XeTreeNode<XeVolumeTriangle>*) override {}

    // The node's listener 0, which on a face octree is always this kind.
    static XeVolumeOctreeListener* of(const XeVolumeOctreeNode* node);

    XeVector4a mBounds[2];  // centre, half-size
    XeVector4a mExtents[2]; // minimum, maximum

protected:
    ~XeVolumeOctreeListener() override = default;
};

// Intersects the segment start .. start + dir with the triangles of one face,
// pruning subtrees whose boxes the segment misses. The closest t is shared
// with the caller (and across faces): only a hit strictly nearer than it is
// recorded, and each record rewrites the given outputs.
class XeOctreeTriangleRayIntersect : public XeVolumeOctreeTraveler
{
public:
    XeOctreeTriangleRayIntersect(const XeVector4a& start, const XeVector4a& dir, const XeVolumeFace* face,
                                 float* closest_t, XeVector4a* intersection = nullptr,
                                 XeVector2* tex_coord = nullptr, XeVector4a* normal = nullptr,
                                 XeVector4a* tangent = nullptr);

    void traverse(const XeVolumeOctreeNode* node) override;
    void visit(const XeVolumeOctreeNode* node) override;

    XeVector4a mStart;
    XeVector4a mDir;
    XeVector4a mEnd;
    XeVector4a* mIntersection;
    XeVector2* mTexCoord;
    XeVector4a* mNormal;
    XeVector4a* mTangent;
    float* mClosestT;
    const XeVolumeFace* mFace;
    bool mHitFace = false;
    const XeVolumeTriangle* mHitTriangle = nullptr;
};

// Fills every listener's box from its node's triangles and its children's
// boxes, children first.
class XeVolumeOctreeRebound : public XeVolumeOctreeTraveler
{
public:
    void traverse(const XeVolumeOctreeNode* node) override;
    void visit(const XeVolumeOctreeNode* node) override;
};

// Checks a finished tree's boxes: bounds against extents, children and
// triangles inside their node (with 0.001 of slack). Problems are logged as
// warnings: malformed geometry from outside can trip them.
class XeVolumeOctreeValidate : public XeVolumeOctreeTraveler
{
public:
    void visit(const XeVolumeOctreeNode* node) override;
};

// Separating-axis test of the segment start .. end against the axis-aligned
// box of the given centre and half-size, on x, y and z. Touching counts.
bool segmentBoxIntersect(const XeVector4a& start, const XeVector4a& end, const XeVector4a& center,
                         const XeVector4a& size);

inline bool XeLineSegmentBoxIntersect(const XeVector4a& start, const XeVector4a& end, const XeVector4a& center,
                                      const XeVector4a& size)
{
    return segmentBoxIntersect(start, end, center, size);
}

// One-sided ray test against the triangle p0, p1, p2: only a triangle whose
// normal (p1 - p0) x (p2 - p0) points against dir is hit, and an edge-on one
// is missed (the determinant must reach 0.00001; dir is not normalised).
// a and b are the weights of p1 and p2, t the distance in units of dir.
bool XeTriangleRayIntersect(const XeVector4a& p0, const XeVector4a& p1, const XeVector4a& p2,
                            const XeVector4a& origin, const XeVector4a& dir, float& a, float& b, float& t);
