#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "xeerror.h"
#include "xelogcapture.h"
#include "xesd.h"
#include "xeuuid.h"
#include "xevolumeparams.h"

namespace
{
class VolumeParamsLog : public LogRecordsTest
{
protected:
    bool warned(const std::string& text) const { return count(XeError::LEVEL_WARN, text) > 0; }
};

constexpr float kTol = 1e-6f;

XeVolumeParams circlePath()
{
    XeVolumeParams p;
    p.setType(Xe_PCODE_PROFILE_CIRCLE, Xe_PCODE_PATH_CIRCLE);
    return p;
}
} // namespace

TEST(ProfileParams, SettersQuantiseAndRepairEnds)
{
    XeProfileParams profile;
    EXPECT_EQ(profile.getCurveType(), 1);
    struct Case
    {
        float value;
        float begin;
        float end;
        float hollow;
    } cases[] = {
        {0.123456789f, 0.12345f, 0.12345f, 0.12345f},
        {1.f, 0.f, 1.f, 1.f},
        {0.f, 0.f, 1.f, 0.f},
        {-0.5f, -0.5f, 1.f, -0.5f},
        {-0.000019f, -0.00001f, 1.f, -0.00001f},
    };
    for (const Case& c : cases)
    {
        profile.setBegin(c.value);
        profile.setEnd(c.value);
        profile.setHollow(c.value);
        EXPECT_NEAR(profile.getBegin(), c.begin, kTol) << c.value;
        EXPECT_NEAR(profile.getEnd(), c.end, kTol) << c.value;
        EXPECT_NEAR(profile.getHollow(), c.hollow, kTol) << c.value;
    }
    profile.setEnd(1.f);
    EXPECT_EQ(profile.getEnd(), 1.f);
    // A stored value keeps its step when it is set again.
    for (int step = 0; step <= 100000; step += 7)
    {
        profile.setHollow(step * 0.00001f);
        const float once = profile.getHollow();
        profile.setHollow(once);
        ASSERT_EQ(profile.getHollow(), once) << step;
    }
    // Values no integer can hold are kept rather than converted.
    profile.setHollow(1e30f);
    EXPECT_FLOAT_EQ(profile.getHollow(), 1e30f);
}

TEST(VolumeParamsLimits, BeginEndCuts)
{
    struct Case
    {
        float begin, end;
        float stored_begin, stored_end;
        bool legal;
    } cases[] = {
        {0.5f, 0.015f, 0.f, 0.02f, false},
        {0.f, 1.0005f, 0.f, 1.f, true},
        {0.f, 1.002f, 0.f, 1.f, false},
        {0.25f, 0.75f, 0.25f, 0.75f, true},
        {-0.0005f, 1.f, 0.f, 1.f, true},
        {-0.01f, 1.f, 0.f, 1.f, false},
        {0.985f, 1.f, 0.98f, 1.f, false},
        // The begin may sit up to 0.01 past end - 0.02.
        {0.5f, 0.515f, 0.495f, 0.515f, true},
        {0.5f, 0.505f, 0.485f, 0.505f, false},
    };
    for (const Case& c : cases)
    {
        XeVolumeParams p;
        EXPECT_EQ(p.setProfileBeginEnd(c.begin, c.end), c.legal) << c.begin << ", " << c.end;
        EXPECT_NEAR(p.getProfileParams().getBegin(), c.stored_begin, 2e-5f);
        EXPECT_NEAR(p.getProfileParams().getEnd(), c.stored_end, 2e-5f);
    }

    // The raise of an end just short of 0.02 belongs to the profile alone.
    XeVolumeParams p;
    EXPECT_FALSE(p.setPathBeginEnd(0.f, 0.015f));
    EXPECT_FLOAT_EQ(p.getPathParams().getEnd(), 0.02f);
    EXPECT_TRUE(p.setProfileBeginEnd(0.f, 0.015f));
    // Path values are not quantised.
    EXPECT_TRUE(p.setPathBeginEnd(0.123456789f, 0.9f));
    EXPECT_FLOAT_EQ(p.getPathParams().getBegin(), 0.123456789f);
}

TEST(VolumeParamsLimits, HollowDependsOnProfileAndHole)
{
    struct Case
    {
        uint8_t profile;
        float hollow;
        float stored;
        bool legal;
    } cases[] = {
        {Xe_PCODE_PROFILE_CIRCLE | Xe_PCODE_HOLE_SQUARE, 0.8f, 0.7f, false},
        {Xe_PCODE_PROFILE_CIRCLE | Xe_PCODE_HOLE_CIRCLE, 0.8f, 0.8f, true},
        {Xe_PCODE_PROFILE_EQUALTRI | Xe_PCODE_HOLE_SQUARE, 0.7005f, 0.7f, true},
        {Xe_PCODE_PROFILE_CIRCLE_HALF | Xe_PCODE_HOLE_SQUARE, 0.71f, 0.7f, false},
        {Xe_PCODE_PROFILE_SQUARE | Xe_PCODE_HOLE_SQUARE, 0.9f, 0.9f, true},
        {Xe_PCODE_PROFILE_SQUARE, 0.96f, 0.95f, false},
        {Xe_PCODE_PROFILE_SQUARE, -0.0005f, 0.f, true},
        {Xe_PCODE_PROFILE_SQUARE, -0.002f, 0.f, false},
        {Xe_PCODE_PROFILE_SQUARE, 0.123456f, 0.12345f, true},
    };
    for (const Case& c : cases)
    {
        XeVolumeParams p;
        p.setType(c.profile, Xe_PCODE_PATH_LINE);
        EXPECT_EQ(p.setHollow(c.hollow), c.legal) << int(c.profile) << " " << c.hollow;
        EXPECT_NEAR(p.getProfileParams().getHollow(), c.stored, 2e-5f);
    }
}

TEST(VolumeParamsLimits, PlainRanges)
{
    XeVolumeParams p;
    EXPECT_TRUE(p.setTwistBegin(-1.0005f));
    EXPECT_EQ(p.getPathParams().getTwistBegin(), -1.f);
    EXPECT_FALSE(p.setTwistEnd(1.5f));
    EXPECT_EQ(p.getPathParams().getTwistEnd(), 1.f);
    EXPECT_FALSE(p.setShear(0.6f, -0.2f));
    EXPECT_EQ(p.getPathParams().getShear(), XeVector2(0.5f, -0.2f));
    EXPECT_TRUE(p.setTaperX(-0.3f));
    EXPECT_FALSE(p.setTaperY(-2.f));
    EXPECT_EQ(p.getPathParams().getTaper(), XeVector2(-0.3f, -1.f));
    EXPECT_FALSE(p.setRevolutions(0.5f));
    EXPECT_EQ(p.getPathParams().getRevolutions(), 1.f);
    EXPECT_TRUE(p.setRevolutions(4.0009f));
    EXPECT_EQ(p.getPathParams().getRevolutions(), 4.f);

    // Line paths allow 0..2 on both axes; a circular path a torus hole.
    EXPECT_TRUE(p.setScale(0.f, 2.f));
    EXPECT_FALSE(p.setScale(-0.5f, 1.f));
    EXPECT_EQ(p.getPathParams().getScale(), XeVector2(0.f, 1.f));
    XeVolumeParams torus = circlePath();
    EXPECT_FALSE(torus.setScale(1.f, 0.8f));
    EXPECT_EQ(torus.getPathParams().getScale(), XeVector2(1.f, 0.5f));
    EXPECT_FALSE(torus.setScale(0.f, 0.25f));
    EXPECT_EQ(torus.getPathParams().getScale(), XeVector2(0.05f, 0.25f));
    XeVolumeParams half;
    half.setType(Xe_PCODE_PROFILE_CIRCLE_HALF, Xe_PCODE_PATH_CIRCLE);
    EXPECT_TRUE(half.setScale(2.f, 2.f));

    EXPECT_TRUE(p.setSculptID(XeUUID("01234567-89ab-cdef-0123-456789abcdef"), 0x45));
    EXPECT_TRUE(p.isSculpt());
    EXPECT_TRUE(p.isMeshSculpt());
}

TEST(VolumeParamsLimits, RadiusOffsetAndSkew)
{
    XeVolumeParams line;
    EXPECT_TRUE(line.setRadiusOffset(0.7f));
    EXPECT_EQ(line.getPathParams().getRadiusOffset(), 0.f);

    struct Case
    {
        float scale_y, taper_y, offset;
        float stored;
        bool legal;
    } offsets[] = {
        // hole 0.25, no taper: max = 1 - 0.25 / 0.75.
        {0.25f, 0.f, 0.5f, 0.5f, true},
        {0.25f, 0.f, 0.75f, 2.f / 3.f, true},
        {0.25f, 0.f, -0.9f, -2.f / 3.f, false},
        // hole 0.5: max = taper; a taper against the offset gives no room.
        {0.5f, 0.4f, 0.3f, 0.3f, true},
        {0.5f, -0.4f, 0.3f, 0.f, false},
        {0.5f, 0.f, 0.05f, 0.f, true},
        // A hole as large as the torus leaves no room instead of infinity.
        {1.f, 0.f, 0.05f, 0.f, true},
    };
    for (const Case& c : offsets)
    {
        XeVolumeParams p = circlePath();
        p.getPathParams().setScaleY(c.scale_y);
        p.getPathParams().setTaperY(c.taper_y);
        EXPECT_EQ(p.setRadiusOffset(c.offset), c.legal) << c.scale_y << " " << c.taper_y << " " << c.offset;
        EXPECT_NEAR(p.getPathParams().getRadiusOffset(), c.stored, 1e-6f);
    }

    XeVolumeParams p = circlePath();
    p.getPathParams().setRevolutions(2.f);
    p.getPathParams().setScaleX(1.f);
    EXPECT_FALSE(p.setSkew(0.1f));
    EXPECT_NEAR(p.getPathParams().getSkew(), 0.666667f, 1e-6f);
    EXPECT_TRUE(p.setSkew(-0.66f));
    EXPECT_NEAR(p.getPathParams().getSkew(), -0.666667f, 1e-6f);
    EXPECT_TRUE(p.setSkew(0.9f));
    EXPECT_FLOAT_EQ(p.getPathParams().getSkew(), 0.9f);
    p.getPathParams().setRevolutions(1.f);
    EXPECT_TRUE(p.setSkew(0.1f));
    EXPECT_FLOAT_EQ(p.getPathParams().getSkew(), 0.1f);
    EXPECT_TRUE(p.setSkew(2.f));
    EXPECT_FLOAT_EQ(p.getPathParams().getSkew(), 0.95f);
}

TEST_F(VolumeParamsLog, SetTypeRepairsBadBytes)
{
    struct Case
    {
        uint8_t profile, path;
        uint8_t stored_profile, stored_path;
        bool result;
        bool profile_warning, hole_warning, path_warning;
    } cases[] = {
        {0x46, 0x10, 0x01, 0x10, false, true, false, false},
        {0x41, 0x90, 0x01, 0x10, false, false, true, true},
        {0x35, 0x8f, 0x35, 0x8f, true, false, false, false},
        {0x00, 0x0f, 0x00, 0x10, false, false, false, true},
        {0x20, 0x20, 0x20, 0x20, true, false, false, false},
    };
    for (const Case& c : cases)
    {
        mRecorder->mRecords.clear();
        XeVolumeParams p;
        EXPECT_EQ(p.setType(c.profile, c.path), c.result);
        EXPECT_EQ(p.getProfileParams().getCurveType(), c.stored_profile);
        EXPECT_EQ(p.getPathParams().getCurveType(), c.stored_path);
        EXPECT_EQ(warned("changing bad profile type"), c.profile_warning);
        EXPECT_EQ(warned("changing bad hole type"), c.hole_warning);
        EXPECT_EQ(warned("changing bad path"), c.path_warning);
        EXPECT_EQ(warnings().size(),
                  size_t(c.profile_warning) + c.hole_warning + c.path_warning);
    }
    // The offending value is written as its raw byte.
    mRecorder->mRecords.clear();
    XeVolumeParams p;
    p.setType(0x01, 0x9a);
    EXPECT_TRUE(warned(std::string("XeVolumeParams::setType changing bad path (\x9a) to be Xe_PCODE_PATH_LINE")));
}

TEST(VolumeParamsOrder, PathFirstThenProfileThenSculpt)
{
    XeVolumeParams a, b;
    a.setSculptID(XeUUID("00000000-0000-0000-0000-000000000001"), 1);
    b.setSculptID(XeUUID("00000000-0000-0000-0000-000000000001"), 2);
    EXPECT_TRUE(a < b);
    EXPECT_FALSE(b < a);
    EXPECT_NE(a, b);

    // A lesser path wins over a greater profile.
    XeVolumeParams c, d;
    c.getPathParams().setSkew(-0.1f);
    c.getProfileParams().setCurveType(5);
    d.getProfileParams().setCurveType(0);
    EXPECT_TRUE(c < d);
    EXPECT_FALSE(d < c);

    // Same path: the profile decides before the sculpt id.
    XeVolumeParams e, f;
    e.setHollow(0.2f);
    f.setSculptID(XeUUID("ffffffff-0000-0000-0000-000000000000"), 0);
    EXPECT_TRUE(f < e);

    // Path items in their order: scale comes before begin.
    XePathParams g, h;
    g.setScale(0.5f, 1.f);
    h.setBegin(-1.f);
    EXPECT_TRUE(g < h);
    EXPECT_FALSE(h < g);
    EXPECT_FALSE(g < g);
    XePathParams i, j;
    i.setCurveType(0x10);
    j.setCurveType(0x20);
    j.setScale(0.f, 0.f);
    EXPECT_TRUE(i < j);

    XeVolumeParams same1, same2;
    EXPECT_EQ(same1, same2);
    EXPECT_FALSE(same1 < same2);
}

TEST(VolumeParamsPredicates, ScalesAndConvexity)
{
    XePathParams path;
    path.setScale(1.5f, 0.25f);
    EXPECT_EQ(path.getBeginScale(), XeVector2(0.5f, 1.f));
    EXPECT_EQ(path.getEndScale(), XeVector2(1.f, 0.25f));

    XeVolumeParams box;
    EXPECT_TRUE(box.isConvex());
    EXPECT_FALSE(box.isSculpt());

    XeVolumeParams hollow_box = box;
    hollow_box.setHollow(0.5f);
    EXPECT_FALSE(hollow_box.isConvex());

    XeVolumeParams twisted = box;
    twisted.setTwistEnd(0.5f);
    EXPECT_FALSE(twisted.isConvex());

    XeVolumeParams cut = box;
    cut.setProfileBeginEnd(0.f, 0.5f); // half the outline stays convex
    EXPECT_TRUE(cut.isConvex());
    cut.setProfileBeginEnd(0.f, 0.75f);
    EXPECT_FALSE(cut.isConvex());

    XeVolumeParams sculpt = box;
    sculpt.setSculptID(XeUUID("00000000-0000-0000-0000-0000000000aa"), Xe_SCULPT_TYPE_SPHERE);
    EXPECT_FALSE(sculpt.isConvex());

    // Circular paths: a whole torus is not convex, a thin slice is.
    XeVolumeParams torus = circlePath();
    EXPECT_FALSE(torus.isConvex());
    torus.setPathBeginEnd(0.f, 0.1f);
    EXPECT_TRUE(torus.isConvex());
    XeVolumeParams half_circle;
    half_circle.setType(Xe_PCODE_PROFILE_CIRCLE_HALF, Xe_PCODE_PATH_CIRCLE);
    EXPECT_TRUE(half_circle.isConvex());
    half_circle.setPathBeginEnd(0.f, 0.75f);
    EXPECT_FALSE(half_circle.isConvex());
}

TEST(VolumeParamsForms, TextForm)
{
    XeVolumeParams p;
    std::ostringstream s;
    s << p;
    EXPECT_EQ(s.str(),
              "{profileparams = {type=1, begin=0, end=1, hollow=0}, pathparams = {type=16, begin=0, "
              "end=1, twist=0, scale={ 1, 1 }, shear={ 0, 0 }, twist_begin=0, radius_offset=0, "
              "taper={ 0, 0 }, revolutions=1, skew=0}}");

    XeVolumeParams q = circlePath();
    q.setHollow(0.25f);
    q.setTwistBegin(-0.5f);
    q.setTwistEnd(0.75f);
    q.setSculptID(XeUUID("00000000-0000-0000-0000-0000000000aa"), 3);
    std::ostringstream t;
    t << q.getPathParams() << ' ' << q.getProfileParams();
    EXPECT_EQ(t.str(),
              "{type=32, begin=0, end=1, twist=0.75, scale={ 1, 1 }, shear={ 0, 0 }, "
              "twist_begin=-0.5, radius_offset=0, taper={ 0, 0 }, revolutions=1, skew=0} "
              "{type=0, begin=0, end=1, hollow=0.25}");
}

TEST(VolumeParamsForms, StructuredRoundTrip)
{
    XeVolumeParams p;
    p.setType(Xe_PCODE_PROFILE_EQUALTRI | Xe_PCODE_HOLE_CIRCLE, Xe_PCODE_PATH_CIRCLE2);
    p.setProfileBeginEnd(0.1f, 0.9f);
    p.setHollow(0.33333f);
    p.setPathBeginEnd(0.2f, 0.8f);
    p.setScale(0.3f, 0.4f);
    p.setShear(0.1f, -0.1f);
    p.setTwistBegin(-0.25f);
    p.setTwistEnd(0.5f);
    p.setTaperX(0.2f);
    p.setTaperY(-0.3f);
    p.setRevolutions(2.5f);
    p.getPathParams().setRadiusOffset(0.125f);
    p.getPathParams().setSkew(0.7f);
    p.setSculptID(XeUUID("0123abcd-0000-1111-2222-333344445555"), Xe_SCULPT_TYPE_TORUS | Xe_SCULPT_FLAG_MIRROR);

    const XeSD sd = p.asXeSD();
    EXPECT_EQ(sd.at("path").at("curve").toInteger(), 0x30);
    EXPECT_DOUBLE_EQ(sd.at("path").at("twist").toReal(), 0.5);
    EXPECT_DOUBLE_EQ(sd.at("path").at("twist_begin").toReal(), -0.25);
    EXPECT_EQ(sd.at("sculpt").at("type").toInteger(), 0x82);
    EXPECT_EQ(sd.at("sculpt").at("id").toUUID(), p.getSculptID());

    XeVolumeParams back;
    EXPECT_TRUE(back.fromXeSD(sd));
    EXPECT_EQ(back, p);
    EXPECT_FALSE(back < p);
    EXPECT_FALSE(p < back);

    // Reading truncates the curve integer to a byte, stores path values
    // unchecked and passes the profile through its quantising setters.
    XeSD raw = sd;
    raw["path"]["curve"] = XeSD(XeSD::Integer(0x120));
    raw["path"]["skew"] = XeSD(5.0);
    raw["profile"]["begin"] = XeSD(0.123456789);
    raw["profile"]["end"] = XeSD(-1.0);
    XeVolumeParams odd;
    EXPECT_TRUE(odd.fromXeSD(raw));
    EXPECT_EQ(odd.getPathParams().getCurveType(), 0x20);
    EXPECT_EQ(odd.getPathParams().getSkew(), 5.f);
    EXPECT_NEAR(odd.getProfileParams().getBegin(), 0.12345f, 1e-7f);
    EXPECT_EQ(odd.getProfileParams().getEnd(), 1.f);

    // Missing keys read as zeros; an empty value is not a failure.
    XeVolumeParams empty;
    EXPECT_TRUE(empty.fromXeSD(XeSD()));
    EXPECT_EQ(empty.getPathParams().getRevolutions(), 0.f);
    EXPECT_EQ(empty.getProfileParams().getEnd(), 1.f);
    EXPECT_TRUE(empty.getSculptID().isZero());
}
