#include <gtest/gtest.h>

#include <cmath>

#include "xelogcapture.h"
#include "xepath.h"
#include "xevolumeparams.h"

namespace
{
constexpr float kTol = 1e-5f;
constexpr float kPi = 3.14159265f;

XePathParams pathOf(uint8_t curve)
{
    XePathParams p;
    p.setCurveType(curve);
    return p;
}

void expectVec(const XeVector4a& v, float x, float y, float z, float w, float tol = kTol)
{
    EXPECT_NEAR(v[0], x, tol);
    EXPECT_NEAR(v[1], y, tol);
    EXPECT_NEAR(v[2], z, tol);
    EXPECT_NEAR(v[3], w, tol);
}

void expectIdentity(const XePath::PathPt& pt)
{
    expectVec(pt.mRot[0], 1.f, 0.f, 0.f, 0.f);
    expectVec(pt.mRot[1], 0.f, 1.f, 0.f, 0.f);
    expectVec(pt.mRot[2], 0.f, 0.f, 1.f, 0.f);
    expectVec(pt.mRot[3], 0.f, 0.f, 0.f, 1.f);
}
} // namespace

class PathGenerate : public LogRecordsTest
{
};

TEST_F(PathGenerate, DefaultLineRunsAlongZ)
{
    XePath path;
    ASSERT_TRUE(path.generate(XePathParams(), 1.f, 0));

    ASSERT_EQ(path.getPathLength(), 2);
    EXPECT_TRUE(path.isOpen());
    const auto& pts = path.getPath();
    expectVec(pts[0].mPos, 0.f, 0.f, -0.5f, 0.f);
    expectVec(pts[1].mPos, 0.f, 0.f, 0.5f, 0.f);
    EXPECT_EQ(pts[0].mTexT, 0.f);
    EXPECT_EQ(pts[1].mTexT, 1.f);
    for (const auto& pt : pts)
    {
        expectIdentity(pt);
        expectVec(pt.mScale, 1.f, 1.f, 0.f, 1.f);
    }
}

TEST_F(PathGenerate, LineSplitAddsEvenlySpacedPoints)
{
    XePath path;
    ASSERT_TRUE(path.generate(XePathParams(), 1.f, 2));
    ASSERT_EQ(path.getPathLength(), 4);
    EXPECT_NEAR(path.getStep(), 1.f / 3.f, kTol);
    for (int i = 0; i < 4; ++i)
    {
        EXPECT_NEAR(path.getPath()[i].mTexT, i / 3.f, kTol);
        EXPECT_NEAR(path.getPath()[i].mPos[2], i / 3.f - 0.5f, kTol);
    }
}

TEST_F(PathGenerate, TwistedLineGetsPointsByDetailAndRotatesAboutZ)
{
    XePathParams params;
    params.setTwistEnd(1.f);
    XePath path;
    ASSERT_TRUE(path.generate(params, 4.f, 0));

    // floor(1 x 3.5 x 3.5) = 12 inner points.
    ASSERT_EQ(path.getPathLength(), 14);
    expectIdentity(path.getPath().front());
    const XePath::PathPt& last = path.getPath().back();
    expectVec(last.mRot[0], -1.f, 0.f, 0.f, 0.f);
    expectVec(last.mRot[1], 0.f, -1.f, 0.f, 0.f);
    expectVec(last.mRot[2], 0.f, 0.f, 1.f, 0.f);
}

TEST_F(PathGenerate, LineScaleTapersBeginAndEnd)
{
    XePathParams params;
    params.setScale(0.5f, 1.5f);
    params.setShear(0.2f, -0.1f);
    params.setBegin(0.25f);
    XePath path;
    ASSERT_TRUE(path.generate(params, 1.f, 0));

    ASSERT_EQ(path.getPathLength(), 2);
    // The scales follow the path parameter s, which starts at the cut.
    const auto& first = path.getPath()[0];
    const auto& last = path.getPath()[1];
    expectVec(first.mScale, 1.f - 0.5f * 0.25f, 0.5f + 0.5f * 0.25f, 0.f, 1.f);
    expectVec(last.mScale, 0.5f, 1.f, 0.f, 1.f);
    expectVec(first.mPos, 0.2f * 0.25f, -0.1f * 0.25f, -0.25f, 0.f);
    expectVec(last.mPos, 0.2f, -0.1f, 0.5f, 0.f);
    EXPECT_NEAR(first.mTexT, 0.25f, kTol);

    XePathParams full;
    full.setScale(0.5f, 1.5f);
    XePath uncut;
    ASSERT_TRUE(uncut.generate(full, 1.f, 0));
    expectVec(uncut.getPath()[0].mScale, 1.f, 0.5f, 0.f, 1.f);
    expectVec(uncut.getPath()[1].mScale, 0.5f, 1.f, 0.f, 1.f);
}

TEST_F(PathGenerate, FullCircleIsClosedRingOfSides)
{
    XePathParams params = pathOf(Xe_PCODE_PATH_CIRCLE);
    params.setScale(1.f, 0.25f);
    XePath path;
    ASSERT_TRUE(path.generate(params, 1.f, 0));

    ASSERT_EQ(path.getPathLength(), 7);
    EXPECT_EQ(path.getTotal(), 7);
    EXPECT_FALSE(path.isOpen());
    const float radius = 0.525f * (1.f - 0.25f);
    for (int i = 0; i < 7; ++i)
    {
        const XePath::PathPt& pt = path.getPath()[i];
        const float a = 2.f * kPi * i / 6.f;
        EXPECT_NEAR(pt.mTexT, i / 6.f, kTol);
        expectVec(pt.mPos, 0.f, std::cos(a) * radius, std::sin(a) * radius, 0.f);
        expectVec(pt.mScale, 1.f, 0.25f, 0.f, 1.f);
    }
    // At t = 0 the frame is turned half round z (no twist) and not about x.
    const XePath::PathPt& first = path.getPath()[0];
    expectVec(first.mRot[0], -1.f, 0.f, 0.f, 0.f);
    expectVec(first.mRot[1], 0.f, -1.f, 0.f, 0.f);
    expectVec(first.mRot[2], 0.f, 0.f, 1.f, 0.f);
    // Along the ring the frame's z row follows the ring's tangent.
    for (int i = 0; i < 7; ++i)
    {
        const float a = 2.f * kPi * i / 6.f;
        expectVec(path.getPath()[i].mRot[2], 0.f, -std::sin(a), std::cos(a), 0.f);
    }
}

TEST_F(PathGenerate, CircleCutSnapsInnerPointsToTheSideGrid)
{
    XePathParams params = pathOf(Xe_PCODE_PATH_CIRCLE);
    params.setScale(1.f, 0.25f);
    params.setBegin(0.1f);
    params.setEnd(0.5f);
    XePath path;
    ASSERT_TRUE(path.generate(params, 1.f, 0));

    EXPECT_TRUE(path.isOpen());
    const float expected[] = {0.1f, 1.f / 6.f, 2.f / 6.f, 0.5f};
    ASSERT_EQ(path.getPathLength(), 4);
    for (int i = 0; i < 4; ++i)
    {
        EXPECT_NEAR(path.getPath()[i].mTexT, expected[i], kTol);
    }
    EXPECT_EQ(path.getPath().back().mTexT, 0.5f);
}

TEST_F(PathGenerate, CircleOpensOnSkewTaperOrRadiusOffset)
{
    struct Case
    {
        const char* what;
        float skew, taper_x, radius_offset;
    };
    const Case cases[] = {{"skew", 0.2f, 0.f, 0.f}, {"taper", 0.f, 0.3f, 0.f}, {"radius offset", 0.f, 0.f, -0.2f}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        XePathParams params = pathOf(Xe_PCODE_PATH_CIRCLE);
        params.setScale(1.f, 0.25f);
        params.setSkew(c.skew);
        params.setTaper(c.taper_x, 0.f);
        params.setRadiusOffset(c.radius_offset);
        XePath path;
        ASSERT_TRUE(path.generate(params, 1.f, 0));
        EXPECT_TRUE(path.isOpen());
    }
}

TEST_F(PathGenerate, TestPathHasFivePointsAtAnyDetail)
{
    for (float detail : {0.f, 1.f, 4.f})
    {
        XePath path;
        ASSERT_TRUE(path.generate(pathOf(Xe_PCODE_PATH_TEST), detail, 3));
        ASSERT_EQ(path.getPathLength(), 5);
        for (int i = 0; i < 5; ++i)
        {
            EXPECT_NEAR(path.getPath()[i].mTexT, 0.25f * i, kTol);
        }
        expectVec(path.getPath()[0].mPos, 0.f, 0.f, -0.5f, 0.f);
        expectVec(path.getPath()[4].mPos, 0.f, 0.f, 0.5f, 0.f);
    }
}

TEST_F(PathGenerate, Circle2AlternatesSides)
{
    XePath path;
    ASSERT_TRUE(path.generate(pathOf(Xe_PCODE_PATH_CIRCLE2), 1.f, 0));
    ASSERT_EQ(path.getPathLength(), 7);
    for (int i = 0; i < 7; ++i)
    {
        EXPECT_EQ(path.getPath()[i].mPos[0], i % 2 == 0 ? 0.5f : -0.5f);
    }
}

TEST_F(PathGenerate, UnknownTypesBuildALine)
{
    for (uint8_t curve : {uint8_t(0x50), uint8_t(0x80), uint8_t(0x00), uint8_t(0xf0)})
    {
        XePath path;
        ASSERT_TRUE(path.generate(pathOf(curve), 1.f, 0));
        ASSERT_EQ(path.getPathLength(), 2);
        EXPECT_EQ(path.getPath()[0].mPos[2], -0.5f);
        EXPECT_EQ(path.getPath()[1].mPos[2], 0.5f);
    }
}

TEST_F(PathGenerate, RebuildsOnlyWhenDirtyOrSculpted)
{
    XePath path;
    ASSERT_TRUE(path.generate(XePathParams(), 1.f, 0));
    EXPECT_FALSE(path.generate(XePathParams(), 1.f, 2));
    EXPECT_EQ(path.getPathLength(), 2);

    // A sculpt asks a circle for its own number of sides.
    ASSERT_TRUE(path.generate(pathOf(Xe_PCODE_PATH_CIRCLE), 1.f, 0, true, 10));
    EXPECT_EQ(path.getPathLength(), 11);
    path.setDirty();
    ASSERT_TRUE(path.generate(XePathParams(), 1.f, 2));
    EXPECT_EQ(path.getPathLength(), 4);
}

TEST_F(PathGenerate, NegativeDetailIsClampedWithANotice)
{
    XePath path;
    ASSERT_TRUE(path.generate(pathOf(Xe_PCODE_PATH_CIRCLE), -1.f, 0));
    EXPECT_EQ(count(XeError::LEVEL_INFO, "Generating path with LOD < MIN!  Clamping to 1"), 1);
    // No sides at detail 0: the circle is empty.
    EXPECT_EQ(path.getPathLength(), 0);
}

// Revolutions, twists and cuts read from structured data are not
// range-checked; they must not be able to demand huge point lists.
TEST(PathBounds, HostileValuesGiveBoundedPaths)
{
    struct Case
    {
        uint8_t curve;
        float revolutions, twist_end, begin, end;
    };
    const float nan = std::nanf("");
    const Case cases[] = {
        {Xe_PCODE_PATH_CIRCLE, 1e9f, 0.f, 0.f, 1.f},
        {Xe_PCODE_PATH_CIRCLE, nan, 0.f, 0.f, 1.f},
        {Xe_PCODE_PATH_CIRCLE, 1.f, 1e9f, 0.f, 1.f},
        {Xe_PCODE_PATH_CIRCLE, 4.f, 1.f, 0.f, 1e9f},
        {Xe_PCODE_PATH_CIRCLE, 4.f, 1.f, nan, nan},
        {Xe_PCODE_PATH_LINE, 1.f, 1e9f, 0.f, 1.f},
        {Xe_PCODE_PATH_LINE, 1.f, nan, 0.f, 1.f},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(::testing::Message() << "curve " << static_cast<int>(c.curve) << " rev " << c.revolutions
                                          << " twist " << c.twist_end << " end " << c.end);
        XePathParams params = pathOf(c.curve);
        params.setScale(1.f, 0.25f);
        params.setRevolutions(c.revolutions);
        params.setTwistEnd(c.twist_end);
        params.setBegin(c.begin);
        params.setEnd(c.end);
        XePath path;
        path.generate(params, 4.f, 0);
        EXPECT_LE(path.getPathLength(), XePath::MAX_SIDES + 2);
    }
}

TEST(DynamicPath, KeepsWrittenPointsAndSeedsAnEmptyOne)
{
    XeDynamicPath empty;
    ASSERT_TRUE(empty.generate(XePathParams(), 1.f, 3));
    EXPECT_TRUE(empty.isOpen());
    ASSERT_EQ(empty.getPathLength(), 2);
    for (const auto& pt : empty.getPath())
    {
        expectIdentity(pt);
        expectVec(pt.mPos, 0.f, 0.f, 0.f, 0.f);
        expectVec(pt.mScale, 1.f, 1.f, 0.f, 1.f);
        EXPECT_EQ(pt.mTexT, 0.f);
    }

    XeDynamicPath written;
    written.resizePath(3);
    for (int i = 0; i < 3; ++i)
    {
        written.getPath()[i].mPos.set(1.f, 2.f, static_cast<float>(i), 0.f);
        written.getPath()[i].mTexT = 0.5f * i;
    }
    ASSERT_TRUE(written.generate(XePathParams(), 1.f, 0));
    ASSERT_TRUE(written.generate(XePathParams(), 1.f, 0));
    ASSERT_EQ(written.getPathLength(), 3);
    for (int i = 0; i < 3; ++i)
    {
        expectVec(written.getPath()[i].mPos, 1.f, 2.f, static_cast<float>(i), 0.f);
        EXPECT_EQ(written.getPath()[i].mTexT, 0.5f * i);
    }
    written.resizePath(-4);
    EXPECT_EQ(written.getPathLength(), 0);
}
