#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "../../xemessage/tests/templatemessages.h"
#include "xedatapackerbinarybuffer.h"
#include "xelogcapture.h"
#include "xevolumemessage.h"
#include "xevolumeparams.h"

namespace
{
const char* kShapeTemplates = R"(version 2.0
{ ShapeMsg Low 2 NotTrusted Unencoded
  { ObjectData Variable { ObjectLocalID U32 }
    { PathCurve U8 } { PathBegin U16 } { PathEnd U16 } { PathScaleX U8 } { PathScaleY U8 }
    { PathShearX U8 } { PathShearY U8 } { PathTwist S8 } { PathTwistBegin S8 } { PathRadiusOffset S8 }
    { PathTaperX S8 } { PathTaperY S8 } { PathRevolutions U8 } { PathSkew S8 }
    { ProfileCurve U8 } { ProfileBegin U16 } { ProfileEnd U16 } { ProfileHollow U16 } } }
)";

// The raw fields of a block, by name; the signed ones as signed values.
using RawFields = std::map<std::string, int>;

const char* const kU8Fields[] = {"PathCurve",  "PathScaleX",      "PathScaleY",  "PathShearX",
                                 "PathShearY", "PathRevolutions", "ProfileCurve"};
const char* const kU16Fields[] = {"PathBegin", "PathEnd", "ProfileBegin", "ProfileEnd", "ProfileHollow"};
const char* const kS8Fields[] = {"PathTwist",  "PathTwistBegin", "PathRadiusOffset",
                                 "PathTaperX", "PathTaperY",     "PathSkew"};

// A box: the fields of the default shape.
RawFields boxFields()
{
    RawFields raw;
    for (const char* f : kU8Fields)
    {
        raw[f] = 0;
    }
    for (const char* f : kU16Fields)
    {
        raw[f] = 0;
    }
    for (const char* f : kS8Fields)
    {
        raw[f] = 0;
    }
    raw["PathCurve"] = 0x10;
    raw["ProfileCurve"] = 0x01;
    raw["PathScaleX"] = 100;
    raw["PathScaleY"] = 100;
    return raw;
}

class VolumeMessage : public LogRecordsTest
{
protected:
    RawFields packed(const XeVolumeParams* params)
    {
        mMessages.newMessage("ShapeMsg", "ObjectData");
        mMessages.builder().addU32(iname("ObjectLocalID"), 7);
        EXPECT_TRUE(XeVolumeMessage::packVolumeParams(params, mMessages.builder()));
        RawFields raw;
        EXPECT_TRUE(mMessages.receive(
            [&](XeMessageReader& r)
            {
                const char* block = iname("ObjectData");
                for (const char* f : kU8Fields)
                {
                    std::uint8_t v = 0;
                    r.getU8(block, iname(f), v, 0);
                    raw[f] = v;
                }
                for (const char* f : kU16Fields)
                {
                    std::uint16_t v = 0;
                    r.getU16(block, iname(f), v, 0);
                    raw[f] = v;
                }
                for (const char* f : kS8Fields)
                {
                    std::int8_t v = 0;
                    r.getS8(block, iname(f), v, 0);
                    raw[f] = v;
                }
            }));
        return raw;
    }

    bool unpacked(const RawFields& raw, XeVolumeParams& params)
    {
        mMessages.newMessage("ShapeMsg", "ObjectData");
        XeMessageBuilder& b = mMessages.builder();
        b.addU32(iname("ObjectLocalID"), 7);
        for (const char* f : kU8Fields)
        {
            b.addU8(iname(f), static_cast<std::uint8_t>(raw.at(f)));
        }
        for (const char* f : kU16Fields)
        {
            b.addU16(iname(f), static_cast<std::uint16_t>(raw.at(f)));
        }
        for (const char* f : kS8Fields)
        {
            b.addS8(iname(f), static_cast<std::int8_t>(raw.at(f)));
        }
        bool ok = false;
        EXPECT_TRUE(
            mMessages.receive([&](XeMessageReader& r)
                              { ok = XeVolumeMessage::unpackVolumeParams(&params, r, "ObjectData", 0); }));
        return ok;
    }

    TemplateMessages mMessages{kShapeTemplates};
};

// The packer form of raw fields: 16 bytes of path, then 7 of profile.
std::vector<std::uint8_t> packerBytes(const RawFields& raw)
{
    std::vector<std::uint8_t> bytes(23);
    XeDataPackerBinaryBuffer dp(bytes.data(), 23);
    auto u8 = [&](const char* f) { dp.packU8(static_cast<std::uint8_t>(raw.at(f)), f); };
    auto u16 = [&](const char* f) { dp.packU16(static_cast<std::uint16_t>(raw.at(f)), f); };
    u8("PathCurve");
    u16("PathBegin");
    u16("PathEnd");
    for (const char* f :
         {"PathScaleX", "PathScaleY", "PathShearX", "PathShearY", "PathTwist", "PathTwistBegin",
          "PathRadiusOffset", "PathTaperX", "PathTaperY", "PathRevolutions", "PathSkew", "ProfileCurve"})
    {
        u8(f);
    }
    u16("ProfileBegin");
    u16("ProfileEnd");
    u16("ProfileHollow");
    EXPECT_EQ(dp.getCurrentSize(), 23);
    return bytes;
}
} // namespace

TEST_F(VolumeMessage, PackingQuantisesEachField)
{
    XeVolumeParams box;
    EXPECT_EQ(packed(&box), boxFields());

    RawFields null_shape = boxFields();
    null_shape["ProfileCurve"] = 0;
    null_shape["PathScaleX"] = 0;
    null_shape["PathScaleY"] = 0;
    EXPECT_EQ(packed(nullptr), null_shape);

    XeVolumeParams shaped;
    XePathParams& path = shaped.getPathParams();
    path.setEnd(0.5f);
    path.setScale(0.5f, 1.5f);
    path.setShear(-0.5f, 0.25f);
    path.setTwistEnd(-1.f);
    path.setTwistBegin(0.5f);
    path.setRevolutions(4.f);
    path.setTaper(-0.3f, 1.f);
    shaped.getProfileParams().setBegin(0.25f);
    shaped.getProfileParams().setHollow(0.95f);
    const RawFields raw = packed(&shaped);
    EXPECT_EQ(raw.at("PathEnd"), 25000);
    EXPECT_EQ(raw.at("PathScaleX"), 150);
    EXPECT_EQ(raw.at("PathScaleY"), 50);
    EXPECT_EQ(raw.at("PathShearX"), 0xCE);
    EXPECT_EQ(raw.at("PathShearY"), 25);
    EXPECT_EQ(raw.at("PathTwist"), -100);
    EXPECT_EQ(raw.at("PathTwistBegin"), 50);
    EXPECT_EQ(raw.at("PathRevolutions"), 200);
    EXPECT_EQ(raw.at("PathTaperX"), -30);
    EXPECT_EQ(raw.at("PathTaperY"), 100);
    EXPECT_EQ(raw.at("ProfileBegin"), 12500);
    EXPECT_EQ(raw.at("ProfileHollow"), 47500);
}

TEST_F(VolumeMessage, PackThenUnpackStaysWithinOneStep)
{
    XeVolumeParams params;
    params.setType(Xe_PCODE_PROFILE_CIRCLE | Xe_PCODE_HOLE_SQUARE, Xe_PCODE_PATH_CIRCLE);
    params.setProfileBeginEnd(0.1234f, 0.8766f);
    params.setPathBeginEnd(0.05f, 0.93f);
    params.setHollow(0.4321f);
    params.setScale(1.f, 0.33f);
    params.setTwistBegin(-0.37f);
    params.setTwistEnd(0.63f);
    params.setRevolutions(2.3f);
    params.setTaperX(0.2f);
    params.setTaperY(-0.12f);
    params.setRadiusOffset(0.1f);
    params.setSkew(0.05f);

    XeVolumeParams back;
    EXPECT_TRUE(unpacked(packed(&params), back));
    const XePathParams& a = params.getPathParams();
    const XePathParams& b = back.getPathParams();
    EXPECT_EQ(a.getCurveType(), b.getCurveType());
    EXPECT_EQ(params.getProfileParams().getCurveType(), back.getProfileParams().getCurveType());
    EXPECT_NEAR(a.getBegin(), b.getBegin(), 0.00002f);
    EXPECT_NEAR(a.getEnd(), b.getEnd(), 0.00002f);
    EXPECT_NEAR(a.getScaleY(), b.getScaleY(), 0.01f);
    EXPECT_NEAR(a.getTwistBegin(), b.getTwistBegin(), 0.01f);
    EXPECT_NEAR(a.getTwistEnd(), b.getTwistEnd(), 0.01f);
    EXPECT_NEAR(a.getRevolutions(), b.getRevolutions(), 0.015f);
    EXPECT_NEAR(a.getTaperX(), b.getTaperX(), 0.01f);
    EXPECT_NEAR(a.getTaperY(), b.getTaperY(), 0.01f);
    EXPECT_NEAR(a.getRadiusOffset(), b.getRadiusOffset(), 0.01f);
    EXPECT_NEAR(a.getSkew(), b.getSkew(), 0.01f);
    EXPECT_NEAR(params.getProfileParams().getBegin(), back.getProfileParams().getBegin(), 0.00002f);
    EXPECT_NEAR(params.getProfileParams().getEnd(), back.getProfileParams().getEnd(), 0.00002f);
    EXPECT_NEAR(params.getProfileParams().getHollow(), back.getProfileParams().getHollow(), 0.00002f);
    EXPECT_TRUE(warnings().empty());
}

TEST_F(VolumeMessage, ReceivedValuesAreRepairedAndReported)
{
    struct Case
    {
        const char* what;
        RawFields changes;
        bool ok;
        float begin, end, hollow;
        std::vector<std::string> warnings;
    };
    const Case cases[] = {
        {"begin of exactly one", {{"ProfileBegin", 50000}}, true, 0.f, 1.f, 0.f, {}},
        {"begin beyond one",
         {{"ProfileBegin", 50001}},
         false,
         0.f,
         1.f,
         0.f,
         {"Profile begin out of range: 1.00002. Clamping to 0.0."}},
        {"end raw 0", {{"ProfileEnd", 0}}, true, 0.f, 1.f, 0.f, {}},
        {"full cut", {{"ProfileEnd", 50000}}, true, 0.f, 1.f, 0.f, {}},
        {"cut beyond one",
         {{"ProfileEnd", 60000}},
         false,
         0.f,
         1.f,
         0.f,
         {"Profile end out of range: -0.2. Clamping to 1.0."}},
        {"hollow beyond one",
         {{"ProfileHollow", 65535}},
         false,
         0.f,
         1.f,
         0.f,
         {"Profile hollow out of range: 1.3107. Clamping to 0.0."}},
        {"path begin above end",
         {{"PathBegin", 40000}, {"PathEnd", 40000}},
         false,
         0.f,
         1.f,
         0.f,
         {"XeVolumeMessage::constrainVolumeParams() - forced to constrain incoming volume params: 0x0004"}},
        {"bad profile and path cuts",
         {{"ProfileBegin", 40000}, {"ProfileEnd", 40000}, {"PathBegin", 40000}, {"PathEnd", 40000}},
         false,
         -1.f,
         -1.f,
         0.f,
         {"XeVolumeMessage::constrainVolumeParams() - forced to constrain incoming volume params: 0x0006"}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        mRecorder->mRecords.clear();
        RawFields raw = boxFields();
        for (const auto& [field, value] : c.changes)
        {
            raw[field] = value;
        }
        XeVolumeParams params;
        EXPECT_EQ(unpacked(raw, params), c.ok);
        if (c.begin >= 0.f)
        {
            EXPECT_FLOAT_EQ(params.getProfileParams().getBegin(), c.begin);
            EXPECT_FLOAT_EQ(params.getProfileParams().getEnd(), c.end);
        }
        EXPECT_FLOAT_EQ(params.getProfileParams().getHollow(), c.hollow);
        std::vector<std::string> texts;
        for (const std::string& w : warnings())
        {
            texts.push_back(messageOf(w));
            // Records name the function that repaired the value.
            EXPECT_TRUE(w.find("unpackProfileParams") != std::string::npos ||
                        w.find("constrainVolumeParams") != std::string::npos)
                << w;
        }
        EXPECT_EQ(texts, c.warnings);

        // The packer form reads the same bytes to the same shape, reporting
        // each profile value in two records.
        mRecorder->mRecords.clear();
        std::vector<std::uint8_t> bytes = packerBytes(raw);
        XeDataPackerBinaryBuffer dp(bytes.data(), static_cast<std::int32_t>(bytes.size()));
        XeVolumeParams from_packer;
        EXPECT_EQ(XeVolumeMessage::unpackVolumeParams(&from_packer, dp), c.ok);
        EXPECT_TRUE(from_packer == params);
        if (!c.warnings.empty() && c.warnings[0].rfind("Profile", 0) == 0)
        {
            ASSERT_EQ(warnings().size(), 2u);
            EXPECT_EQ(c.warnings[0].rfind(messageOf(warnings()[0]) + ". ", 0), 0u);
            EXPECT_EQ(c.warnings[0].find(messageOf(warnings()[1])), c.warnings[0].size() - 16);
        }
    }
}

TEST_F(VolumeMessage, ShortPackerLeavesDefinedValues)
{
    RawFields raw = boxFields();
    raw["PathTwist"] = 30;
    raw["ProfileHollow"] = 20000;
    std::vector<std::uint8_t> bytes = packerBytes(raw);

    // Two shapes with different histories read the same cut-short data to
    // the same result: unread fields do not keep stale or random values.
    XeVolumeParams a;
    XeVolumeParams b;
    b.setHollow(0.7f);
    b.setRevolutions(3.f);
    b.setTwistEnd(0.9f);
    for (XeVolumeParams* p : {&a, &b})
    {
        XeDataPackerBinaryBuffer dp(bytes.data(), 10);
        XeVolumeMessage::unpackVolumeParams(p, dp);
    }
    EXPECT_TRUE(a == b);
    EXPECT_FLOAT_EQ(a.getProfileParams().getHollow(), 0.f);
    EXPECT_FLOAT_EQ(a.getPathParams().getRevolutions(), 1.f);
    EXPECT_FLOAT_EQ(a.getPathParams().getTwistEnd(), 0.3f);
}
