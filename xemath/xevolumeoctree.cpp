#include "xevolumeoctree.h"

#include <cmath>

#include "xeerror.h"
#include "xevolumeface.h"

namespace
{
XeVector4a abs3(const XeVector4a& v)
{
    return XeVector4a(std::fabs(v[0]), std::fabs(v[1]), std::fabs(v[2]), 0.f);
}

// a + (b - a) weights on three values: (1 - u - v) a + u b + v c.
XeVector4a interpolate(const XeVector4a& a, const XeVector4a& b, const XeVector4a& c, float u, float v)
{
    return a * (1.f - u - v) + b * u + c * v;
}
} // namespace

bool segmentBoxIntersect(const XeVector4a& start, const XeVector4a& end, const XeVector4a& center,
                         const XeVector4a& size)
{
    const XeVector4a h = (end - start) * 0.5f;
    const XeVector4a abs_h = abs3(h);
    const XeVector4a m = (start + end) * 0.5f - center;
    for (int i = 0; i < 3; ++i)
    {
        if (std::fabs(m[i]) > size[i] + abs_h[i])
        {
            return false;
        }
    }
    XeVector4a c;
    c.setCross3(h, m);
    if (std::fabs(c[0]) > abs_h[1] * size[2] + abs_h[2] * size[1] ||
        std::fabs(c[1]) > abs_h[0] * size[2] + abs_h[2] * size[0] ||
        std::fabs(c[2]) > abs_h[0] * size[1] + abs_h[1] * size[0])
    {
        return false;
    }
    return true;
}

bool XeTriangleRayIntersect(const XeVector4a& p0, const XeVector4a& p1, const XeVector4a& p2,
                            const XeVector4a& origin, const XeVector4a& dir, float& a, float& b, float& t)
{
    const XeVector4a e1 = p1 - p0;
    const XeVector4a e2 = p2 - p0;
    XeVector4a p;
    p.setCross3(dir, e2);
    const float det = e1.dot3(p)[0];
    if (!(det >= 0.00001f))
    {
        return false;
    }
    const XeVector4a s = origin - p0;
    const float u = s.dot3(p)[0];
    if (!(u >= 0.f && u <= det))
    {
        return false;
    }
    XeVector4a q;
    q.setCross3(s, e1);
    const float v = dir.dot3(q)[0];
    if (!(v >= 0.f && u + v <= det))
    {
        return false;
    }
    t = e2.dot3(q)[0] / det;
    a = u / det;
    b = v / det;
    return true;
}

XeVolumeOctreeListener::XeVolumeOctreeListener(XeTreeNode<XeVolumeTriangle>* node)
{
    node->addListener(this);
}

void XeVolumeOctreeListener::handleChildAddition(const XeTreeNode<XeVolumeTriangle>*,
                                                 XeTreeNode<XeVolumeTriangle>* child)
{
    new XeVolumeOctreeListener(child);
}

XeVolumeOctreeListener* XeVolumeOctreeListener::of(const XeVolumeOctreeNode* node)
{
    return static_cast<XeVolumeOctreeListener*>(node->getListener(0));
}

XeOctreeTriangleRayIntersect::XeOctreeTriangleRayIntersect(const XeVector4a& start, const XeVector4a& dir,
                                                           const XeVolumeFace* face, float* closest_t,
                                                           XeVector4a* intersection, XeVector2* tex_coord,
                                                           XeVector4a* normal, XeVector4a* tangent)
    : mStart(start),
      mDir(dir),
      mEnd(start + dir),
      mIntersection(intersection),
      mTexCoord(tex_coord),
      mNormal(normal),
      mTangent(tangent),
      mClosestT(closest_t),
      mFace(face)
{
}

void XeOctreeTriangleRayIntersect::traverse(const XeVolumeOctreeNode* node)
{
    const XeVolumeOctreeListener* listener = XeVolumeOctreeListener::of(node);
    if (listener && !segmentBoxIntersect(mStart, mEnd, listener->mBounds[0], listener->mBounds[1]))
    {
        return;
    }
    visit(node);
    for (uint32_t i = 0; i < node->getChildCount(); ++i)
    {
        traverse(node->getChild(i));
    }
}

void XeOctreeTriangleRayIntersect::visit(const XeVolumeOctreeNode* node)
{
    for (uint32_t k = 0; k < node->getElementCount(); ++k)
    {
        const XeVolumeTriangle* tri = node->getElement(k);
        float a;
        float b;
        float t;
        if (!XeTriangleRayIntersect(*tri->mV[0], *tri->mV[1], *tri->mV[2], mStart, mDir, a, b, t))
        {
            continue;
        }
        if (!(t >= 0.f && t <= 1.f) || !(t < *mClosestT))
        {
            continue;
        }
        *mClosestT = t;
        mHitFace = true;
        mHitTriangle = tri;

        if (mIntersection)
        {
            *mIntersection = mStart + mDir * t;
        }
        const uint32_t i0 = tri->mIndex[0];
        const uint32_t i1 = tri->mIndex[1];
        const uint32_t i2 = tri->mIndex[2];
        if (mTexCoord && mFace->mTexCoords)
        {
            const XeVector2* tc = mFace->mTexCoords;
            *mTexCoord = tc[i0] * (1.f - a - b) + tc[i1] * a + tc[i2] * b;
        }
        if (mNormal && mFace->mNormals)
        {
            const XeVector4a* n = mFace->mNormals;
            *mNormal = interpolate(n[i0], n[i1], n[i2], a, b);
        }
        if (mTangent && mFace->mTangents)
        {
            const XeVector4a* tn = mFace->mTangents;
            *mTangent = interpolate(tn[i0], tn[i1], tn[i2], a, b);
        }
    }
}

void XeVolumeOctreeRebound::traverse(const XeVolumeOctreeNode* node)
{
    for (uint32_t i = 0; i < node->getChildCount(); ++i)
    {
        traverse(node->getChild(i));
    }
    visit(node);
}

void XeVolumeOctreeRebound::visit(const XeVolumeOctreeNode* node)
{
    XeVolumeOctreeListener* listener = XeVolumeOctreeListener::of(node);
    if (!listener)
    {
        return;
    }
    XeVector4a lo;
    XeVector4a hi;
    bool have_box = false;
    for (uint32_t k = 0; k < node->getElementCount(); ++k)
    {
        const XeVolumeTriangle* tri = node->getElement(k);
        for (const XeVector4a* v : tri->mV)
        {
            if (!have_box)
            {
                lo = *v;
                hi = *v;
                have_box = true;
            }
            lo.setMin(lo, *v);
            hi.setMax(hi, *v);
        }
    }
    for (uint32_t i = 0; i < node->getChildCount(); ++i)
    {
        const XeVolumeOctreeListener* child = XeVolumeOctreeListener::of(node->getChild(i));
        if (!child)
        {
            continue;
        }
        if (!have_box)
        {
            lo = child->mExtents[0];
            hi = child->mExtents[1];
            have_box = true;
        }
        lo.setMin(lo, child->mExtents[0]);
        hi.setMax(hi, child->mExtents[1]);
    }
    if (!have_box)
    {
        return;
    }
    listener->mExtents[0] = lo;
    listener->mExtents[1] = hi;
    listener->mBounds[0] = (lo + hi) * 0.5f;
    listener->mBounds[1] = (hi - lo) * 0.5f;
}

void XeVolumeOctreeValidate::visit(const XeVolumeOctreeNode* node)
{
    const XeVolumeOctreeListener* listener = XeVolumeOctreeListener::of(node);
    if (!listener)
    {
        return;
    }
    const XeVector4a& center = listener->mBounds[0];
    const XeVector4a& size = listener->mBounds[1];
    const XeVector4a min = center - size;
    const XeVector4a max = center + size;
    for (int i = 0; i < 3; ++i)
    {
        if (std::fabs(min[i] - listener->mExtents[0][i]) >= 0.001f ||
            std::fabs(max[i] - listener->mExtents[1][i]) >= 0.001f)
        {
            XE_WARNS("XeVolumeOctreeValidate::visit") << "Bad bounding box data found.";
            break;
        }
    }

    const XeVector4a slack(0.001f, 0.001f, 0.001f, 0.f);
    const XeVector4a lo = min - slack;
    const XeVector4a hi = max + slack;
    auto outside = [&lo, &hi](const XeVector4a& a, const XeVector4a& b) {
        for (int i = 0; i < 3; ++i)
        {
            if (a[i] < lo[i] || b[i] > hi[i])
            {
                return true;
            }
        }
        return false;
    };

    for (uint32_t i = 0; i < node->getChildCount(); ++i)
    {
        const XeVolumeOctreeListener* child = XeVolumeOctreeListener::of(node->getChild(i));
        if (child && outside(child->mExtents[0], child->mExtents[1]))
        {
            XE_WARNS("XeVolumeOctreeValidate::visit") << "Child protrudes from bounding box.";
        }
    }
    for (uint32_t k = 0; k < node->getElementCount(); ++k)
    {
        const XeVolumeTriangle* tri = node->getElement(k);
        for (const XeVector4a* v : tri->mV)
        {
            if (outside(*v, *v))
            {
                XE_WARNS("XeVolumeOctreeValidate::visit") << "Triangle protrudes from node.";
            }
        }
    }
}
