#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "xelogcapture.h"
#include "xeprofile.h"
#include "xevolumeparams.h"

namespace
{
constexpr float kTol = 1e-5f;

XeProfileParams profileOf(uint8_t curve, float begin = 0.f, float end = 1.f, float hollow = 0.f)
{
    XeProfileParams p;
    p.setCurveType(curve);
    p.setBegin(begin);
    p.setEnd(end);
    p.setHollow(hollow);
    return p;
}

void expectPoint(const XeVector4a& p, float x, float y, float t)
{
    EXPECT_NEAR(p[0], x, kTol);
    EXPECT_NEAR(p[1], y, kTol);
    EXPECT_NEAR(p[2], t, kTol);
    EXPECT_EQ(p[3], 0.f);
}

// Every face names points that exist: the face builder indexes with them.
void expectFacesInRange(const XeProfile& profile)
{
    const int32_t total = profile.getTotal();
    EXPECT_EQ(total, static_cast<int32_t>(profile.getProfile().size()));
    for (const XeProfile::Face& face : profile.getFaces())
    {
        EXPECT_GE(face.mIndex, 0);
        EXPECT_GE(face.mCount, 0);
        if (face.mCap)
        {
            EXPECT_LE(face.mCount, total);
        }
        else if (face.mFaceID == Xe_FACE_PROFILE_BEGIN)
        {
            // The last point and, wrapping round, the first.
            EXPECT_EQ(face.mIndex, total - 1);
            EXPECT_EQ(face.mCount, 2);
        }
        else
        {
            EXPECT_LE(face.mIndex + face.mCount, total) << "face " << face.mFaceID;
        }
        EXPECT_NE(face.mFaceID, 0);
        EXPECT_LE(face.mFaceID, Xe_FACE_OUTER_SIDE_3);
    }
}
} // namespace

class ProfileGenerate : public LogRecordsTest
{
};

TEST_F(ProfileGenerate, FullCircleIsOneClosedSideOfSevenPoints)
{
    XeProfile profile;
    ASSERT_TRUE(profile.generate(profileOf(Xe_PCODE_PROFILE_CIRCLE), false, 1.f));

    ASSERT_EQ(profile.getTotal(), 7);
    const auto& points = profile.getProfile();
    for (int i = 0; i < 6; ++i)
    {
        const float angle = 2.f * 3.14159265f * i / 6.f;
        expectPoint(points[i], 0.525f * std::cos(angle), 0.525f * std::sin(angle), i / 6.f);
    }
    // The last point closes the outline at t = 1.
    expectPoint(points[6], 0.525f, 0.f, 1.f);
    EXPECT_FALSE(profile.isOpen());
    EXPECT_FALSE(profile.isConcave());

    ASSERT_EQ(profile.getFaces().size(), 1u);
    const XeProfile::Face& face = profile.getFaces()[0];
    EXPECT_EQ(face.mIndex, 0);
    EXPECT_EQ(face.mCount, 7);
    EXPECT_EQ(face.mScaleU, 0.f);
    EXPECT_EQ(face.mFaceID, Xe_FACE_OUTER_SIDE_0);
    EXPECT_FALSE(face.mCap);
    EXPECT_FALSE(face.mFlat);
}

TEST_F(ProfileGenerate, SquareSidesAreFlatFacesOfOneUnitEach)
{
    XeProfile profile;
    ASSERT_TRUE(profile.generate(profileOf(Xe_PCODE_PROFILE_SQUARE), false, 1.f, 0));

    ASSERT_EQ(profile.getTotal(), 5);
    const float corners[5][2] = {{-0.5f, -0.5f}, {0.5f, -0.5f}, {0.5f, 0.5f}, {-0.5f, 0.5f}, {-0.5f, -0.5f}};
    for (int i = 0; i < 5; ++i)
    {
        expectPoint(profile.getProfile()[i], corners[i][0], corners[i][1], static_cast<float>(i));
    }
    ASSERT_EQ(profile.getFaces().size(), 4u);
    for (int i = 0; i < 4; ++i)
    {
        const XeProfile::Face& face = profile.getFaces()[i];
        EXPECT_EQ(face.mIndex, i);
        EXPECT_EQ(face.mCount, 2);
        EXPECT_EQ(face.mScaleU, 1.f);
        EXPECT_TRUE(face.mFlat);
        EXPECT_EQ(face.mFaceID, Xe_FACE_OUTER_SIDE_0 << i);
    }
}

TEST_F(ProfileGenerate, SplitAddsPointsWithinEachSide)
{
    XeProfile profile;
    ASSERT_TRUE(profile.generate(profileOf(Xe_PCODE_PROFILE_SQUARE), false, 1.f, 2));

    ASSERT_EQ(profile.getTotal(), 13);
    ASSERT_EQ(profile.getFaces().size(), 4u);
    for (int i = 0; i < 4; ++i)
    {
        EXPECT_EQ(profile.getFaces()[i].mIndex, 3 * i);
        EXPECT_EQ(profile.getFaces()[i].mCount, 4);
    }
    // The split points divide the first side in thirds.
    expectPoint(profile.getProfile()[1], -0.5f + 1.f / 3.f, -0.5f, 1.f / 3.f);
    expectPoint(profile.getProfile()[2], -0.5f + 2.f / 3.f, -0.5f, 2.f / 3.f);
}

TEST_F(ProfileGenerate, CutCircleIsOpenWithCentreAndCutFaces)
{
    XeProfile profile;
    ASSERT_TRUE(profile.generate(profileOf(Xe_PCODE_PROFILE_CIRCLE, 0.25f, 0.75f), false, 1.f));

    EXPECT_TRUE(profile.isOpen());
    EXPECT_FALSE(profile.isConcave());
    const int32_t total = profile.getTotal();
    ASSERT_EQ(total, 6); // begin cut, three corners, end cut, centre
    expectPoint(profile.getProfile()[total - 1], 0.f, 0.f, 0.f);
    EXPECT_NEAR(profile.getProfile()[0][2], 0.25f, kTol);
    EXPECT_NEAR(profile.getProfile()[total - 2][2], 0.75f, kTol);

    const auto& faces = profile.getFaces();
    ASSERT_EQ(faces.size(), 3u);
    EXPECT_EQ(faces[0].mFaceID, Xe_FACE_OUTER_SIDE_0);
    EXPECT_EQ(faces[0].mCount, total - 1);
    EXPECT_EQ(faces[1].mFaceID, Xe_FACE_PROFILE_BEGIN);
    EXPECT_EQ(faces[1].mIndex, total - 1);
    EXPECT_EQ(faces[2].mFaceID, Xe_FACE_PROFILE_END);
    EXPECT_EQ(faces[2].mIndex, total - 2);
    for (int i = 1; i < 3; ++i)
    {
        EXPECT_EQ(faces[i].mCount, 2);
        EXPECT_EQ(faces[i].mScaleU, 0.5f);
        EXPECT_TRUE(faces[i].mFlat);
    }

    XeProfile wide;
    ASSERT_TRUE(wide.generate(profileOf(Xe_PCODE_PROFILE_CIRCLE, 0.f, 0.75f), false, 1.f));
    EXPECT_TRUE(wide.isConcave());
}

TEST_F(ProfileGenerate, OpenPathAddsCapsCoveringOutlineAndHole)
{
    // A square's begin cap is set to the final point count; other shapes
    // keep the count doubled by the hole.
    struct Case
    {
        uint8_t curve;
        int32_t outline;
        int32_t begin_cap;
    };
    const Case cases[] = {
        {Xe_PCODE_PROFILE_SQUARE | Xe_PCODE_HOLE_CIRCLE, 5, 12},
        {Xe_PCODE_PROFILE_EQUALTRI | Xe_PCODE_HOLE_CIRCLE, 4, 8},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(static_cast<int>(c.curve));
        XeProfile profile;
        ASSERT_TRUE(profile.generate(profileOf(c.curve, 0.f, 1.f, 0.5f), true, 1.f));
        // The circular hole has 6 sides at detail 1.
        EXPECT_EQ(profile.getTotalOut(), c.outline);
        EXPECT_EQ(profile.getTotal(), c.outline + 7);

        const auto& faces = profile.getFaces();
        ASSERT_GE(faces.size(), 3u);
        EXPECT_TRUE(faces.front().mCap);
        EXPECT_EQ(faces.front().mFaceID, Xe_FACE_PATH_BEGIN);
        EXPECT_EQ(faces.front().mCount, c.begin_cap);
        EXPECT_TRUE(faces.back().mCap);
        EXPECT_EQ(faces.back().mFaceID, Xe_FACE_PATH_END);
        EXPECT_EQ(faces.back().mCount, profile.getTotal());

        const XeProfile::Face& inner = faces[faces.size() - 2];
        EXPECT_EQ(inner.mFaceID, Xe_FACE_INNER_SIDE);
        EXPECT_EQ(inner.mIndex, c.outline);
        EXPECT_EQ(inner.mCount, 7);
        EXPECT_FALSE(inner.mFlat);
        expectFacesInRange(profile);
    }
}

TEST_F(ProfileGenerate, HoleRunsAgainstTheOutlineScaledByHollow)
{
    XeProfile profile;
    ASSERT_TRUE(profile.generate(profileOf(Xe_PCODE_PROFILE_SQUARE, 0.f, 1.f, 0.5f), false, 1.f));

    ASSERT_EQ(profile.getTotalOut(), 5);
    ASSERT_EQ(profile.getTotal(), 10);
    const auto& points = profile.getProfile();
    // The hole's first point is its last corner, scaled (t included).
    expectPoint(points[5], -0.25f, -0.25f, 0.5f);
    expectPoint(points[6], -0.25f, 0.25f, 0.375f);
    expectPoint(points[9], -0.25f, -0.25f, 0.f);
    const XeProfile::Face& inner = profile.getFaces().back();
    EXPECT_EQ(inner.mFaceID, Xe_FACE_INNER_SIDE);
    EXPECT_TRUE(inner.mFlat);
    EXPECT_EQ(inner.mScaleU, 0.f);
}

TEST_F(ProfileGenerate, HollowCutPutsTheEndFaceBeforeTheHole)
{
    XeProfile profile;
    ASSERT_TRUE(profile.generate(profileOf(Xe_PCODE_PROFILE_CIRCLE, 0.25f, 0.75f, 0.3f), false, 1.f));

    EXPECT_TRUE(profile.isOpen());
    const auto& faces = profile.getFaces();
    ASSERT_EQ(faces.size(), 4u);
    EXPECT_EQ(faces[2].mFaceID, Xe_FACE_PROFILE_BEGIN);
    EXPECT_EQ(faces[2].mIndex, profile.getTotal() - 1);
    EXPECT_EQ(faces[3].mFaceID, Xe_FACE_PROFILE_END);
    EXPECT_EQ(faces[3].mIndex, profile.getTotalOut() - 1);
    expectFacesInRange(profile);
}

TEST_F(ProfileGenerate, FullHalfCircleIsClosedByCopyingTheFirstPoint)
{
    XeProfile profile;
    ASSERT_TRUE(profile.generate(profileOf(Xe_PCODE_PROFILE_CIRCLE_HALF), false, 1.f));

    ASSERT_EQ(profile.getTotal(), 6);
    const auto& points = profile.getProfile();
    expectPoint(points[0], -0.525f, 0.f, 0.f);
    expectPoint(points[3], 0.525f, 0.f, 1.f);
    expectPoint(points[4], 0.f, 0.f, 0.f);
    expectPoint(points[5], -0.525f, 0.f, 0.f);
    EXPECT_FALSE(profile.isOpen());

    ASSERT_EQ(profile.getFaces().size(), 1u);
    EXPECT_EQ(profile.getFaces()[0].mFaceID, Xe_FACE_OUTER_SIDE_0);
    EXPECT_EQ(profile.getFaces()[0].mCount, 4);
}

TEST_F(ProfileGenerate, BeginAtEndWarnsAndLeavesAnEmptyProfile)
{
    XeProfile profile;
    EXPECT_FALSE(profile.generate(profileOf(Xe_PCODE_PROFILE_SQUARE, 0.5f, 0.505f), true, 1.f));
    EXPECT_EQ(count(XeError::LEVEL_WARN, "XeProfile::generate() assertion failed (begin >= end)"), 1);
    EXPECT_TRUE(profile.getProfile().empty());
    EXPECT_TRUE(profile.getFaces().empty());
    EXPECT_EQ(profile.getTotal(), 0);

    // The failed build still cleared the dirty flag.
    EXPECT_FALSE(profile.isDirty());
    EXPECT_FALSE(profile.generate(profileOf(Xe_PCODE_PROFILE_SQUARE), true, 1.f));
    profile.setDirty();
    EXPECT_TRUE(profile.generate(profileOf(Xe_PCODE_PROFILE_SQUARE), true, 1.f));
}

TEST_F(ProfileGenerate, UnknownShapeBuildsNothingAndSaysSo)
{
    XeProfile profile;
    ASSERT_TRUE(profile.generate(profileOf(Xe_PCODE_PROFILE_CIRCLE), true, 1.f));
    profile.setDirty();

    // Shape 7 with a hole: only a record filled without the type check.
    EXPECT_FALSE(profile.generate(profileOf(0x17), true, 1.f));
    EXPECT_EQ(count(XeError::LEVEL_WARN, "Unknown profile: getCurveType()="), 1);
    EXPECT_EQ(profile.getTotal(), 0);
    EXPECT_EQ(profile.getTotalOut(), 0);
    EXPECT_TRUE(profile.getProfile().empty());
    EXPECT_TRUE(profile.getFaces().empty());
    EXPECT_FALSE(profile.isOpen());
    EXPECT_EQ(XeProfile::getNumPoints(profileOf(0x17), true, 1.f), 0);
}

TEST_F(ProfileGenerate, NegativeDetailIsClampedWithANotice)
{
    XeProfile profile;
    ASSERT_TRUE(profile.generate(profileOf(Xe_PCODE_PROFILE_SQUARE), false, -1.f));
    EXPECT_EQ(count(XeError::LEVEL_INFO, "Generating profile with LOD < MIN_LOD.  CLAMPING"), 1);
    EXPECT_EQ(profile.getTotal(), 5);

    // A circle at detail 0 has no sides to speak of, yet stays consistent.
    profile.setDirty();
    ASSERT_TRUE(profile.generate(profileOf(Xe_PCODE_PROFILE_CIRCLE), true, 0.f));
    EXPECT_GE(profile.getTotal(), 1);
    expectFacesInRange(profile);
}

TEST_F(ProfileGenerate, OnlyDirtyOrSculptedProfilesRebuild)
{
    XeProfile profile;
    EXPECT_TRUE(profile.isDirty());
    EXPECT_EQ(profile.getTotal(), 2);
    ASSERT_TRUE(profile.generate(profileOf(Xe_PCODE_PROFILE_CIRCLE), false, 1.f));
    EXPECT_FALSE(profile.generate(profileOf(Xe_PCODE_PROFILE_CIRCLE), false, 2.f));
    EXPECT_EQ(profile.getTotal(), 7);

    // A sculpt always rebuilds, with the sculpt size as the side count.
    ASSERT_TRUE(profile.generate(profileOf(Xe_PCODE_PROFILE_CIRCLE), false, 1.f, 0, true, 10));
    EXPECT_EQ(profile.getTotal(), 11);
}

// The counts that a level of detail would give agree with what generation
// builds, including cuts, hollows of the outline's own shape (the count
// takes any hole to be as long as the outline) and the closed half circle.
TEST(ProfileCounts, AgreeWithGeneration)
{
    struct Case
    {
        uint8_t curve;
        float begin, end, hollow, detail;
    };
    const Case cases[] = {
        {Xe_PCODE_PROFILE_CIRCLE, 0.f, 1.f, 0.f, 1.f},
        {Xe_PCODE_PROFILE_CIRCLE, 0.f, 1.f, 0.f, 2.5f},
        {Xe_PCODE_PROFILE_CIRCLE, 0.1f, 0.65f, 0.f, 4.f},
        {Xe_PCODE_PROFILE_CIRCLE, 0.f, 1.f, 0.5f, 1.5f},
        {Xe_PCODE_PROFILE_CIRCLE | Xe_PCODE_HOLE_CIRCLE, 0.2f, 0.9f, 0.5f, 1.5f},
        {Xe_PCODE_PROFILE_SQUARE, 0.f, 1.f, 0.f, 1.f},
        {Xe_PCODE_PROFILE_SQUARE, 0.3f, 0.9f, 0.f, 1.f},
        {Xe_PCODE_PROFILE_SQUARE, 0.125f, 0.875f, 0.25f, 1.f},
        {Xe_PCODE_PROFILE_ISOTRI, 0.f, 1.f, 0.f, 1.f},
        {Xe_PCODE_PROFILE_RIGHTTRI, 0.2f, 0.7f, 0.4f, 2.5f},
        {Xe_PCODE_PROFILE_CIRCLE_HALF, 0.f, 1.f, 0.f, 1.f},
        {Xe_PCODE_PROFILE_CIRCLE_HALF, 0.f, 1.f, 0.f, 4.f},
        {Xe_PCODE_PROFILE_CIRCLE_HALF, 0.2f, 0.8f, 0.f, 2.5f},
        {Xe_PCODE_PROFILE_CIRCLE_HALF, 0.f, 1.f, 0.3f, 2.5f},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(::testing::Message() << "curve " << static_cast<int>(c.curve) << " cut " << c.begin << ".."
                                          << c.end << " hollow " << c.hollow << " detail " << c.detail);
        const XeProfileParams params = profileOf(c.curve, c.begin, c.end, c.hollow);
        XeProfile profile;
        ASSERT_TRUE(profile.generate(params, true, c.detail));
        EXPECT_EQ(XeProfile::getNumPoints(params, true, c.detail), profile.getTotal());
        expectFacesInRange(profile);
    }
}

// Profile values read from structured data are not range-checked; whatever
// they hold, point counts stay bounded and faces stay within the points.
TEST(ProfileBounds, HostileValuesGiveBoundedConsistentProfiles)
{
    struct Case
    {
        uint8_t curve;
        float begin, end, hollow, detail;
        int32_t split;
    };
    const Case cases[] = {
        {Xe_PCODE_PROFILE_CIRCLE, 0.f, 1.f, 0.f, 1e9f, 0},
        {Xe_PCODE_PROFILE_CIRCLE_HALF, 0.f, 1.f, 0.5f, 1e9f, 0},
        {Xe_PCODE_PROFILE_SQUARE, 0.f, 5.f, 0.f, 1.f, 0},
        {Xe_PCODE_PROFILE_SQUARE | Xe_PCODE_HOLE_TRIANGLE, 0.f, 7.f, 0.9f, 1.f, 1000000},
        {Xe_PCODE_PROFILE_EQUALTRI, -3.f, 2.f, 0.f, 1.f, 2},
        {Xe_PCODE_PROFILE_CIRCLE, 0.f, 1.f, 0.f, std::nanf(""), 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(::testing::Message() << "curve " << static_cast<int>(c.curve) << " end " << c.end);
        XeProfile profile;
        profile.generate(profileOf(c.curve, c.begin, c.end, c.hollow), true, c.detail, c.split);
        EXPECT_LE(profile.getTotal(), 2 * (XeProfile::MAX_SIDES + 2));
        expectFacesInRange(profile);
    }

    XeProfile circle;
    ASSERT_TRUE(circle.generate(profileOf(Xe_PCODE_PROFILE_CIRCLE), false, 1e9f));
    EXPECT_EQ(circle.getTotal(), XeProfile::MAX_SIDES + 1);
    EXPECT_EQ(XeProfile::getNumPoints(profileOf(Xe_PCODE_PROFILE_CIRCLE), false, 1e9f), XeProfile::MAX_SIDES + 1);
}
