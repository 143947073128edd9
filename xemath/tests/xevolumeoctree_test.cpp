#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "xelogcapture.h"
#include "xevolumeface.h"
#include "xevolumeoctree.h"

namespace
{
XeVolumeFace::VertexData vertex(float x, float y, float z, float u = 0.f, float v = 0.f)
{
    XeVolumeFace::VertexData d;
    d.setPosition(XeVector4a(x, y, z));
    d.setNormal(XeVector4a(0.f, 0.f, 1.f));
    d.mTexCoord.set(u, v);
    return d;
}

// A face of triangles in the plane z = height, facing +z, with texture
// coordinates equal to x and y.
void fillTriangles(XeVolumeFace& face, const std::vector<float>& heights)
{
    std::vector<XeVolumeFace::VertexData> vertices;
    std::vector<uint16_t> indices;
    for (float z : heights)
    {
        const uint16_t base = static_cast<uint16_t>(vertices.size());
        vertices.push_back(vertex(-0.4f, -0.4f, z, -0.4f, -0.4f));
        vertices.push_back(vertex(0.4f, -0.4f, z, 0.4f, -0.4f));
        vertices.push_back(vertex(0.f, 0.4f, z, 0.f, 0.4f));
        indices.insert(indices.end(), {base, static_cast<uint16_t>(base + 1), static_cast<uint16_t>(base + 2)});
    }
    face.fillFromLegacyData(vertices, indices);
}

struct Hit
{
    bool hit = false;
    float t = 2.f;
    XeVector4a point;
    XeVector2 tc;
    const XeVolumeTriangle* triangle = nullptr;
};

Hit cast(XeVolumeFace& face, const XeVector4a& start, const XeVector4a& end, float* closest = nullptr)
{
    face.createOctree();
    Hit h;
    float own = 2.f;
    float* t = closest ? closest : &own;
    XeOctreeTriangleRayIntersect intersect(start, end - start, &face, t, &h.point, &h.tc);
    intersect.traverse(face.getOctree());
    h.hit = intersect.mHitFace;
    h.t = *t;
    h.triangle = intersect.mHitTriangle;
    return h;
}
} // namespace

class VolumeOctreeQueries : public LogRecordsTest
{
};

TEST_F(VolumeOctreeQueries, SegmentEndsCount)
{
    XeVolumeFace face;
    fillTriangles(face, {0.f});
    struct Case
    {
        float start_z;
        float end_z;
        bool hit;
    };
    const Case cases[] = {
        {1.f, 0.f, true},       // ends exactly on the triangle: t = 1
        {1.f, 0.001f, false},   // stops short
        {0.f, -1.f, true},      // starts on it: t = 0
        {-1.f, 1.f, false},     // from behind
        {0.5f, 0.5f, false},    // no length
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.start_z);
        const Hit h = cast(face, XeVector4a(0.f, 0.f, c.start_z), XeVector4a(0.f, 0.f, c.end_z));
        EXPECT_EQ(h.hit, c.hit);
        if (c.hit)
        {
            EXPECT_NEAR(h.point[2], 0.f, 1e-6f);
            // Barycentric texture coordinate of the point (0, 0).
            EXPECT_NEAR(h.tc.x, 0.f, 1e-5f);
            EXPECT_NEAR(h.tc.y, 0.f, 1e-5f);
        }
    }
}

TEST_F(VolumeOctreeQueries, TriangleTestIsOneSided)
{
    const XeVector4a p0(0.f, 0.f, 0.f);
    const XeVector4a p1(1.f, 0.f, 0.f);
    const XeVector4a p2(0.f, 1.f, 0.f);
    const XeVector4a origin(0.25f, 0.25f, 1.f);
    const XeVector4a down(0.f, 0.f, -2.f);
    float a;
    float b;
    float t;
    ASSERT_TRUE(XeTriangleRayIntersect(p0, p1, p2, origin, down, a, b, t));
    EXPECT_FLOAT_EQ(a, 0.25f);
    EXPECT_FLOAT_EQ(b, 0.25f);
    EXPECT_FLOAT_EQ(t, 0.5f);
    // The reversed winding is seen from behind.
    EXPECT_FALSE(XeTriangleRayIntersect(p0, p2, p1, origin, down, a, b, t));
    // Edge-on: the determinant is 0.
    EXPECT_FALSE(XeTriangleRayIntersect(p0, p1, p2, origin, XeVector4a(1.f, 0.f, 0.f), a, b, t));
    // Nearly edge-on with a short direction: below the absolute threshold.
    EXPECT_FALSE(XeTriangleRayIntersect(p0, p1, p2, origin, XeVector4a(0.f, 0.f, -0.000005f), a, b, t));
    // Outside the triangle.
    EXPECT_FALSE(XeTriangleRayIntersect(p0, p1, p2, XeVector4a(0.8f, 0.8f, 1.f), down, a, b, t));
}

TEST_F(VolumeOctreeQueries, ClosestDistanceIsSharedAcrossFaces)
{
    XeVolumeFace near_face;
    fillTriangles(near_face, {0.25f});
    XeVolumeFace far_face;
    fillTriangles(far_face, {-0.25f});
    const XeVector4a start(0.f, 0.f, 1.f);
    const XeVector4a end(0.f, 0.f, -1.f);

    // Nearer face first: the farther one finds nothing closer and leaves
    // the outputs alone.
    float closest = 2.f;
    const Hit first = cast(near_face, start, end, &closest);
    EXPECT_TRUE(first.hit);
    XeVector4a point = first.point;
    XeVolumeFace& f = far_face;
    f.createOctree();
    XeOctreeTriangleRayIntersect second(start, end - start, &f, &closest, &point);
    second.traverse(f.getOctree());
    EXPECT_FALSE(second.mHitFace);
    EXPECT_NEAR(point[2], 0.25f, 1e-6f);
    EXPECT_NEAR(closest, 0.375f, 1e-6f);

    // The other order: the nearer face takes over.
    closest = 2.f;
    EXPECT_TRUE(cast(far_face, start, end, &closest).hit);
    const Hit nearer = cast(near_face, start, end, &closest);
    EXPECT_TRUE(nearer.hit);
    EXPECT_NEAR(nearer.point[2], 0.25f, 1e-6f);
}

TEST_F(VolumeOctreeQueries, OfTwoHitsAtTheSameDistanceTheFirstStays)
{
    XeVolumeFace face;
    fillTriangles(face, {0.f, 0.f});
    const Hit h = cast(face, XeVector4a(0.f, 0.f, 1.f), XeVector4a(0.f, 0.f, -1.f));
    ASSERT_TRUE(h.hit);
    ASSERT_NE(h.triangle, nullptr);
    EXPECT_EQ(h.triangle->mIndex[0], 0u);
}

TEST_F(VolumeOctreeQueries, SegmentBoxTest)
{
    const XeVector4a center(0.f, 0.f, 0.f);
    const XeVector4a half(1.f, 1.f, 1.f);
    struct Case
    {
        XeVector4a start;
        XeVector4a end;
        bool meets;
    };
    const Case cases[] = {
        {XeVector4a(-3.f, 0.f, 0.f), XeVector4a(3.f, 0.f, 0.f), true},   // through
        {XeVector4a(2.f, 2.f, 2.f), XeVector4a(1.f, 1.f, 1.f), true},    // ends on a corner
        {XeVector4a(3.f, 1.f, 0.f), XeVector4a(1.f, 3.f, 0.f), false},   // passes the corner
        {XeVector4a(2.f, 0.f, 0.f), XeVector4a(3.f, 0.f, 0.f), false},   // stops short
        {XeVector4a(0.5f, 0.f, 0.f), XeVector4a(0.5f, 0.f, 0.f), true}, // a point inside
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(segmentBoxIntersect(c.start, c.end, center, half), c.meets);
        EXPECT_EQ(XeLineSegmentBoxIntersect(c.start, c.end, center, half), c.meets);
    }
}

TEST_F(VolumeOctreeQueries, ListenersCarryEveryNodesBox)
{
    XeVolumeFace face;
    std::vector<float> heights;
    for (int i = 0; i < 40; ++i)
    {
        heights.push_back(-0.45f + 0.02f * static_cast<float>(i));
    }
    fillTriangles(face, heights);
    XeVolumeFace::setDebugOctrees(true);
    face.createOctree();
    XeVolumeFace::setDebugOctrees(false);
    // A sound tree passes its own check.
    EXPECT_EQ(count(XeError::LEVEL_WARN, "Bad bounding box data found."), 0);
    EXPECT_EQ(count(XeError::LEVEL_WARN, "protrudes"), 0);

    const XeVolumeOctree* root = face.getOctree();
    ASSERT_NE(root, nullptr);
    XeVolumeOctreeListener* listener = XeVolumeOctreeListener::of(root);
    ASSERT_NE(listener, nullptr);
    EXPECT_NEAR(listener->mExtents[0][2], -0.45f, 1e-5f);
    EXPECT_NEAR(listener->mExtents[1][2], 0.33f, 1e-5f);
    EXPECT_NEAR(listener->mBounds[0][0], 0.f, 1e-6f);
    EXPECT_NEAR(listener->mBounds[1][0], 0.4f, 1e-6f);

    // A box that drifted from its extents is reported, as a warning.
    listener->mBounds[1] = listener->mBounds[1] + XeVector4a(0.002f, 0.f, 0.f);
    XeVolumeOctreeValidate validate;
    validate.traverse(root);
    EXPECT_EQ(count(XeError::LEVEL_WARN, "Bad bounding box data found."), 1);
}
