#include "xepartdata.h"

#include "templatemessages.h"
#include "xedatapackerbinarybuffer.h"
#include "xelogcapture.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace
{
using Bytes = std::vector<std::uint8_t>;

const char* kPSTemplates = R"(version 2.0
{ PSMsg Low 4 NotTrusted Unencoded { ObjectData Variable { ID U32 } { PSBlock Variable 1 } } }
)";

const XeUUID kImage("11111111-2222-4333-8444-555555555555");

// Writes block fields little-endian, as a sender would.
class BlockWriter
{
public:
    BlockWriter& u8(std::uint8_t v)
    {
        mBytes.push_back(v);
        return *this;
    }
    BlockWriter& u16(std::uint16_t v)
    {
        return u8(static_cast<std::uint8_t>(v)).u8(static_cast<std::uint8_t>(v >> 8));
    }
    BlockWriter& u32(std::uint32_t v)
    {
        return u16(static_cast<std::uint16_t>(v)).u16(static_cast<std::uint16_t>(v >> 16));
    }
    BlockWriter& uuid(const XeUUID& id)
    {
        mBytes.insert(mBytes.end(), id.mData, id.mData + 16);
        return *this;
    }
    // The 68-byte system section.
    BlockWriter& system(std::uint32_t crc, std::uint16_t burst_rate = 0x0080, std::uint16_t angvel_x = 32768)
    {
        u32(crc).u32(0xA5).u8(0x06);
        u16(0x0280).u16(0x0100); // max age 2.5, start age 1
        u8(0x28).u8(0x50);       // angles 1.25, 2.5
        u16(burst_rate).u16(0x0200).u16(0x0100).u16(0x0300);
        u8(3);
        u16(angvel_x).u16(0).u16(32768 + 128);
        u16(32768).u16(32768).u16(32768 - 64);
        return uuid(kImage).uuid(XeUUID::null);
    }
    // The 18-byte particle section.
    BlockWriter& particle(std::uint32_t flags)
    {
        u32(flags).u16(0x0500);
        u8(255).u8(0).u8(51).u8(255);
        u8(0).u8(0).u8(255).u8(0);
        return u8(0x20).u8(0x40).u8(0x10).u8(0x08);
    }
    BlockWriter& extended(std::int32_t part_size, std::uint32_t flags, std::int32_t sys_size = 68)
    {
        u32(static_cast<std::uint32_t>(sys_size)).system(7);
        return u32(static_cast<std::uint32_t>(part_size)).particle(flags);
    }
    Bytes bytes() const { return mBytes; }

private:
    Bytes mBytes;
};

class PartSys : public LogRecordsTest
{
protected:
    void send(const Bytes& field, const std::function<void(XeMessageReader&)>& check)
    {
        mMessages.newMessage("PSMsg", "ObjectData");
        mMessages.builder().addU32(iname("ID"), 1);
        mMessages.builder().addBinaryData(iname("PSBlock"), field.data(),
                                          static_cast<std::int32_t>(field.size()));
        ASSERT_TRUE(mMessages.receive(check));
    }

    bool unpackBlock(XePartSysData& data, const Bytes& field)
    {
        bool ok = false;
        send(field, [&](XeMessageReader& r) { ok = data.unpackBlock(r, 0); });
        return ok;
    }

    bool isNull(const Bytes& field)
    {
        bool null_block = false;
        send(field, [&](XeMessageReader& r) { null_block = XePartSysData::isNullBlock(r, 0); });
        return null_block;
    }

    TemplateMessages mMessages{kPSTemplates};
};
} // namespace

TEST_F(PartSys, LegacyBlockDecodesEveryEncoding)
{
    const Bytes legacy = BlockWriter().system(0x1234).particle(0x10003).bytes();
    ASSERT_EQ(legacy.size(), 86u);
    XePartSysData data;
    data.mPartData.mStartGlow = 0.5f;
    EXPECT_TRUE(unpackBlock(data, legacy));
    EXPECT_EQ(data.mCRC, 0x1234u);
    EXPECT_EQ(data.mFlags, 0xA5u);
    EXPECT_EQ(data.mPattern, 0x06);
    EXPECT_FLOAT_EQ(data.mMaxAge, 2.5f);
    EXPECT_FLOAT_EQ(data.mStartAge, 1.f);
    EXPECT_FLOAT_EQ(data.mInnerAngle, 1.25f);
    EXPECT_FLOAT_EQ(data.mOuterAngle, 2.5f);
    EXPECT_FLOAT_EQ(data.mBurstRate, 0.5f);
    EXPECT_FLOAT_EQ(data.mBurstRadius, 2.f);
    EXPECT_FLOAT_EQ(data.mBurstSpeedMax, 3.f);
    EXPECT_EQ(data.mBurstPartCount, 3);
    EXPECT_FLOAT_EQ(data.mAngularVelocity.x, 0.f);
    EXPECT_FLOAT_EQ(data.mAngularVelocity.y, -256.f);
    EXPECT_FLOAT_EQ(data.mAngularVelocity.z, 1.f);
    EXPECT_FLOAT_EQ(data.mAcceleration.z, -0.5f);
    EXPECT_EQ(data.mPartImageID, kImage);
    EXPECT_EQ(data.mPartData.mFlags, 0x10003u);
    EXPECT_FLOAT_EQ(data.mPartData.mMaxAge, 5.f);
    EXPECT_FLOAT_EQ(data.mPartData.mStartColor.b, 0.2f);
    EXPECT_FLOAT_EQ(data.mPartData.mEndColor.b, 1.f);
    EXPECT_FLOAT_EQ(data.mPartData.mStartScale.x, 1.f);
    EXPECT_FLOAT_EQ(data.mPartData.mEndScale.y, 0.25f);
    // The legacy layout carries no glow or blend, whatever the flags say.
    EXPECT_FLOAT_EQ(data.mPartData.mStartGlow, 0.f);
    EXPECT_EQ(data.mPartData.mBlendSource, 7);
    EXPECT_EQ(data.mPartData.mBlendDest, 9);

    XePartSysData slow;
    EXPECT_TRUE(unpackBlock(slow, BlockWriter().system(1, 0).particle(0).bytes()));
    EXPECT_FLOAT_EQ(slow.mBurstRate, 0.01f);
}

TEST_F(PartSys, ExtendedBlocksReadTheOptionalPartsTheyAnnounce)
{
    constexpr std::uint32_t GLOW = XePartData::Xe_PART_DATA_GLOW;
    constexpr std::uint32_t BLEND = XePartData::Xe_PART_DATA_BLEND;
    struct Case
    {
        const char* what;
        Bytes field;
        bool ok;
        float start_glow, end_glow;
        std::uint8_t source, dest;
    };
    const Case cases[] = {
        {"plain, 94 bytes", BlockWriter().extended(18, 0).bytes(), true, 0.f, 0.f, 7, 9},
        {"glow, 96 bytes", BlockWriter().extended(20, GLOW).u8(255).u8(0).bytes(), true, 1.f, 0.f, 7, 9},
        {"glow and blend, 98 bytes",
         BlockWriter().extended(22, GLOW | BLEND).u8(0).u8(255).u8(2).u8(3).bytes(), true, 0.f, 1.f, 2, 3},
        {"blend announced without room",
         BlockWriter().extended(20, GLOW | BLEND).u8(255).u8(255).u8(2).u8(3).bytes(), false, 1.f, 1.f, 7, 9},
        {"longer particle section", BlockWriter().extended(20, 0).u8(1).u8(2).bytes(), false, 0.f, 0.f, 7, 9},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        XePartSysData data;
        EXPECT_EQ(unpackBlock(data, c.field), c.ok);
        EXPECT_EQ(data.mCRC, 7u);
        EXPECT_FLOAT_EQ(data.mPartData.mStartGlow, c.start_glow);
        EXPECT_FLOAT_EQ(data.mPartData.mEndGlow, c.end_glow);
        EXPECT_EQ(data.mPartData.mBlendSource, c.source);
        EXPECT_EQ(data.mPartData.mBlendDest, c.dest);
    }
}

TEST_F(PartSys, UnknownOrBrokenSizesAreSkippedWithinTheData)
{
    struct Case
    {
        const char* what;
        Bytes field;
    };
    const Case cases[] = {
        {"system size 72", BlockWriter().u32(72).system(7).u32(0).u32(18).particle(0).bytes()},
        {"negative system size", BlockWriter().u32(0xFFFFFFF0u).system(7).bytes()},
        {"huge particle size", BlockWriter().u32(4).u32(9).u32(0x7FFFFFFF).particle(0).bytes()},
        {"negative particle size", BlockWriter().u32(2).u16(5).u32(0x80000000u).particle(0).bytes()},
        {"cut short", BlockWriter().u32(68).system(7).bytes()},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        XePartSysData data;
        EXPECT_FALSE(unpackBlock(data, c.field));
        if (c.field.size() > 8 && c.field[0] != 68)
        {
            EXPECT_EQ(data.mCRC, 0u);
            EXPECT_FLOAT_EQ(data.mBurstRate, 0.1f);
        }
    }

    XePartSysData data;
    EXPECT_FALSE(unpackBlock(data, Bytes(99, 1)));
    EXPECT_FALSE(unpackBlock(data, Bytes()));
    EXPECT_EQ(data.mCRC, 0u);
}

TEST_F(PartSys, NullBlocksHoldNoSystem)
{
    const struct
    {
        const char* what;
        Bytes field;
        bool null_block;
    } cases[] = {
        {"empty", Bytes(), true},
        {"99 bytes", Bytes(99, 1), true},
        {"system size 72", BlockWriter().u32(72).system(7).u32(18).particle(0).bytes(), true},
        {"zero checksum", BlockWriter().system(0).particle(0).bytes(), true},
        {"extended with zero checksum", BlockWriter().u32(68).system(0).u32(18).particle(0).bytes(), true},
        {"legacy system", BlockWriter().system(5).particle(0).bytes(), false},
        {"extended system", BlockWriter().extended(18, 0).bytes(), false},
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ(isNull(c.field), c.null_block) << c.what;
    }
}

TEST(PartSysForms, StructuredFormAndDump)
{
    XePartSysData data;
    std::ostringstream dump;
    dump << data;
    EXPECT_EQ(dump.str(),
              "Flags: 0Pattern: 1\nSource Age: [0, 0]\nParticle Age: 10\nAngle: [0, 0]\nBurst Rate: 0.1\n"
              "Burst Radius: 0\nBurst Speed: [1, 1]\nBurst Part Count: 1\nAngular Velocity: { 0, 0, 0 }\n"
              "Accel: { 0, 0, 0 }");

    data.mFlags = 0x1F;
    data.mBurstPartCount = 26;
    std::ostringstream hex;
    hex << data;
    EXPECT_EQ(hex.str().rfind("Flags: 1fPattern: 1\n", 0), 0u);
    EXPECT_NE(hex.str().find("Burst Part Count: 1a\n"), std::string::npos);

    data.mPattern =
        XePartSysData::Xe_PART_SRC_PATTERN_ANGLE_CONE | XePartSysData::Xe_PART_SRC_PATTERN_EXPLODE;
    data.mPartData.mFlags =
        XePartData::Xe_PART_BEAM_MASK | XePartData::Xe_PART_BOUNCE_MASK | XePartData::Xe_PART_DATA_GLOW;
    data.mPartImageID = kImage;
    data.mAngularVelocity.set(1.f, 2.f, 3.f);
    const XeSD sd = data.toSD();
    EXPECT_EQ(sd.at("Xe_PART_BEAM_MASK").toInteger(), 1);
    EXPECT_EQ(sd.at("Xe_PART_BOUNCE_MASK").toInteger(), 1);
    EXPECT_EQ(sd.at("Xe_PART_WIND_MASK").toInteger(), 0);
    EXPECT_EQ(sd.at("Xe_PART_SRC_PATTERN_ANGLE_CONE").toInteger(), 1);
    EXPECT_EQ(sd.at("Xe_PART_SRC_PATTERN_DROP").toInteger(), 0);
    EXPECT_EQ(sd.at("PartImageID").toString(), kImage.asString());
    EXPECT_EQ(sd.at("TargetId").toString(), XeUUID::null.asString());
    EXPECT_DOUBLE_EQ(sd.at("AngularVelocity").at(2).toReal(), 3.0);
    EXPECT_DOUBLE_EQ(sd.at("BurstRate").toReal(), static_cast<double>(0.1f));
    EXPECT_EQ(sd.at("BurstPartCount").toInteger(), 26);
    EXPECT_EQ(sd.at("StartColor").size(), 4u);
    EXPECT_EQ(sd.at("EndScale").size(), 2u);
    EXPECT_FALSE(sd.hasKey("CRC"));
    EXPECT_FALSE(sd.hasKey("Acceleration"));
    EXPECT_EQ(sd.size(), 32u);
}
