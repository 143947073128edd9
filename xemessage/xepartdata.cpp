#include "xepartdata.h"

#include <algorithm>
#include <ostream>

#include "xecolor4u.h"
#include "xedatapacker.h"
#include "xedatapackerbinarybuffer.h"
#include "xemessagereader.h"
#include "xemessagestringtable.h"

namespace
{
constexpr float MIN_BURST_RATE = 0.01f;

// The three fixed-point encodings of the block. A field the packer cannot
// deliver keeps its value.
void unpackFixedField(XeDataPacker& dp, float& field, const char* name, bool is_signed,
                      std::uint32_t int_bits, std::uint32_t frac_bits)
{
    float value = 0.f;
    if (dp.unpackFixed(value, name, is_signed, int_bits, frac_bits))
    {
        field = value;
    }
}

void unpackU88(XeDataPacker& dp, float& field, const char* name)
{
    unpackFixedField(dp, field, name, false, 8, 8);
}

void unpackU35(XeDataPacker& dp, float& field, const char* name)
{
    unpackFixedField(dp, field, name, false, 3, 5);
}

void unpackS87(XeDataPacker& dp, float& field, const char* name)
{
    unpackFixedField(dp, field, name, true, 8, 7);
}

void unpackColor(XeDataPacker& dp, XeColor4& field, const char* name)
{
    XeColor4U color;
    if (dp.unpackColor4U(color, name))
    {
        field = XeColor4(color);
    }
}

// Reads and drops up to count bytes, never past the end of the data; a
// negative count (from a broken sender) skips nothing.
void skipBytes(XeDataPacker& dp, std::int32_t count)
{
    std::uint8_t byte = 0;
    for (std::int32_t i = 0; i < count && dp.hasNext(); ++i)
    {
        if (!dp.unpackU8(byte, "skip"))
        {
            return;
        }
    }
}

const char* blockName()
{
    static const char* const name = xe_intern_message_name("ObjectData");
    return name;
}

const char* fieldName()
{
    static const char* const name = xe_intern_message_name("PSBlock");
    return name;
}

XeSD flag(std::uint32_t bits, std::uint32_t mask)
{
    return XeSD(static_cast<XeSD::Integer>((bits & mask) ? 1 : 0));
}

XeSD real(float value)
{
    return XeSD(static_cast<XeSD::Real>(value));
}
} // namespace

bool XePartData::unpackLegacy(XeDataPacker& dp)
{
    dp.unpackU32(mFlags, "pdflags");
    unpackU88(dp, mMaxAge, "pdmaxage");
    unpackColor(dp, mStartColor, "pdstartcolor");
    unpackColor(dp, mEndColor, "pdendcolor");
    unpackU35(dp, mStartScale.x, "pdstartscalex");
    unpackU35(dp, mStartScale.y, "pdstartscaley");
    unpackU35(dp, mEndScale.x, "pdendscalex");
    unpackU35(dp, mEndScale.y, "pdendscaley");
    mStartGlow = 0.f;
    mEndGlow = 0.f;
    mBlendSource = 7;
    mBlendDest = 9;
    return true;
}

bool XePartSysData::unpackSystem(XeDataPacker& dp)
{
    dp.unpackU32(mCRC, "pscrc");
    dp.unpackU32(mFlags, "psflags");
    dp.unpackU8(mPattern, "pspattern");
    unpackU88(dp, mMaxAge, "psmaxage");
    unpackU88(dp, mStartAge, "psstartage");
    unpackU35(dp, mInnerAngle, "psinnerangle");
    unpackU35(dp, mOuterAngle, "psouterangle");
    unpackU88(dp, mBurstRate, "psburstrate");
    mBurstRate = std::max(mBurstRate, MIN_BURST_RATE);
    unpackU88(dp, mBurstRadius, "psburstradius");
    unpackU88(dp, mBurstSpeedMin, "psburstspeedmin");
    unpackU88(dp, mBurstSpeedMax, "psburstspeedmax");
    dp.unpackU8(mBurstPartCount, "psburstpartcount");
    unpackS87(dp, mAngularVelocity.x, "psangvelx");
    unpackS87(dp, mAngularVelocity.y, "psangvely");
    unpackS87(dp, mAngularVelocity.z, "psangvelz");
    unpackS87(dp, mAcceleration.x, "psaccelx");
    unpackS87(dp, mAcceleration.y, "psaccely");
    unpackS87(dp, mAcceleration.z, "psaccelz");
    dp.unpackUUID(mPartImageID, "psuuid");
    dp.unpackUUID(mTargetID, "pstargetuuid");
    return true;
}

bool XePartSysData::unpackLegacy(XeDataPacker& dp)
{
    unpackSystem(dp);
    mPartData.unpackLegacy(dp);
    return true;
}

bool XePartSysData::unpack(XeDataPacker& dp)
{
    std::int32_t sys_size = 0;
    if (!dp.unpackS32(sys_size, "syssize"))
    {
        return false;
    }
    std::int32_t part_size = 0;
    if (sys_size != PS_SYS_DATA_BLOCK_SIZE)
    {
        // A layout this version does not know: step over it untouched.
        skipBytes(dp, sys_size);
        if (dp.unpackS32(part_size, "partsize"))
        {
            skipBytes(dp, part_size);
        }
        return false;
    }

    unpackSystem(dp);
    if (!dp.unpackS32(part_size, "partsize"))
    {
        return false;
    }
    mPartData.unpackLegacy(dp);
    std::int32_t remaining = part_size - XePartData::PS_LEGACY_PART_DATA_BLOCK_SIZE;

    if (mPartData.mFlags & XePartData::Xe_PART_DATA_GLOW)
    {
        if (remaining < 2)
        {
            return false;
        }
        std::uint8_t glow = 0;
        if (dp.unpackU8(glow, "pdstartglow"))
        {
            mPartData.mStartGlow = glow / 255.f;
        }
        if (dp.unpackU8(glow, "pdendglow"))
        {
            mPartData.mEndGlow = glow / 255.f;
        }
        remaining -= 2;
    }
    if (mPartData.mFlags & XePartData::Xe_PART_DATA_BLEND)
    {
        if (remaining < 2)
        {
            return false;
        }
        dp.unpackU8(mPartData.mBlendSource, "pdblendsource");
        dp.unpackU8(mPartData.mBlendDest, "pdblenddest");
        remaining -= 2;
    }
    if (remaining > 0)
    {
        // Written by a newer sender: read as far as this version knows.
        skipBytes(dp, remaining);
        return false;
    }
    return true;
}

bool XePartSysData::isNullBlock(XeMessageReader& reader, std::int32_t block_num)
{
    const std::int32_t size = reader.getSize(blockName(), block_num, fieldName());
    if (size <= 0 || size > PS_MAX_DATA_BLOCK_SIZE)
    {
        return true;
    }
    std::uint8_t data[PS_MAX_DATA_BLOCK_SIZE];
    reader.getBinaryData(blockName(), fieldName(), data, size, block_num, PS_MAX_DATA_BLOCK_SIZE);
    XeDataPackerBinaryBuffer dp(data, size);
    if (size > PS_LEGACY_DATA_BLOCK_SIZE)
    {
        std::int32_t sys_size = 0;
        dp.unpackS32(sys_size, "syssize");
        if (sys_size > PS_SYS_DATA_BLOCK_SIZE)
        {
            return true;
        }
    }
    std::uint32_t crc = 0;
    dp.unpackU32(crc, "crc");
    return crc == 0;
}

bool XePartSysData::unpackBlock(XeMessageReader& reader, std::int32_t block_num)
{
    const std::int32_t size = reader.getSize(blockName(), block_num, fieldName());
    if (size <= 0 || size > PS_MAX_DATA_BLOCK_SIZE)
    {
        return false;
    }
    std::uint8_t data[PS_MAX_DATA_BLOCK_SIZE];
    reader.getBinaryData(blockName(), fieldName(), data, size, block_num, PS_MAX_DATA_BLOCK_SIZE);
    XeDataPackerBinaryBuffer dp(data, size);
    if (size == PS_LEGACY_DATA_BLOCK_SIZE)
    {
        return unpackLegacy(dp);
    }
    return unpack(dp);
}

XeSD XePartSysData::toSD() const
{
    XeSD sd = XeSD::newMap();
    const std::uint32_t pflags = mPartData.mFlags;
    sd["Xe_PART_INTERP_COLOR_MASK"] = flag(pflags, XePartData::Xe_PART_INTERP_COLOR_MASK);
    sd["Xe_PART_INTERP_SCALE_MASK"] = flag(pflags, XePartData::Xe_PART_INTERP_SCALE_MASK);
    sd["Xe_PART_BOUNCE_MASK"] = flag(pflags, XePartData::Xe_PART_BOUNCE_MASK);
    sd["Xe_PART_WIND_MASK"] = flag(pflags, XePartData::Xe_PART_WIND_MASK);
    sd["Xe_PART_FOLLOW_SRC_MASK"] = flag(pflags, XePartData::Xe_PART_FOLLOW_SRC_MASK);
    sd["Xe_PART_FOLLOW_VELOCITY_MASK"] = flag(pflags, XePartData::Xe_PART_FOLLOW_VELOCITY_MASK);
    sd["Xe_PART_TARGET_POS_MASK"] = flag(pflags, XePartData::Xe_PART_TARGET_POS_MASK);
    sd["Xe_PART_TARGET_LINEAR_MASK"] = flag(pflags, XePartData::Xe_PART_TARGET_LINEAR_MASK);
    sd["Xe_PART_EMISSIVE_MASK"] = flag(pflags, XePartData::Xe_PART_EMISSIVE_MASK);
    sd["Xe_PART_BEAM_MASK"] = flag(pflags, XePartData::Xe_PART_BEAM_MASK);
    sd["ParticleMaxAge"] = real(mPartData.mMaxAge);
    sd["StartColor"] = mPartData.mStartColor.getValue();
    sd["EndColor"] = mPartData.mEndColor.getValue();
    sd["StartScale"] = mPartData.mStartScale.getValue();
    sd["EndScale"] = mPartData.mEndScale.getValue();
    sd["SourceMaxAge"] = real(mMaxAge);
    sd["SourceStartAge"] = real(mStartAge);
    sd["Xe_PART_SRC_PATTERN_DROP"] = flag(mPattern, Xe_PART_SRC_PATTERN_DROP);
    sd["Xe_PART_SRC_PATTERN_EXPLODE"] = flag(mPattern, Xe_PART_SRC_PATTERN_EXPLODE);
    sd["Xe_PART_SRC_PATTERN_ANGLE"] = flag(mPattern, Xe_PART_SRC_PATTERN_ANGLE);
    sd["Xe_PART_SRC_PATTERN_ANGLE_CONE"] = flag(mPattern, Xe_PART_SRC_PATTERN_ANGLE_CONE);
    sd["Xe_PART_SRC_PATTERN_ANGLE_CONE_EMPTY"] = flag(mPattern, Xe_PART_SRC_PATTERN_ANGLE_CONE_EMPTY);
    sd["InnerAngle"] = real(mInnerAngle);
    sd["OuterAngle"] = real(mOuterAngle);
    sd["AngularVelocity"] = mAngularVelocity.getValue();
    sd["BurstRate"] = real(mBurstRate);
    sd["BurstPartCount"] = XeSD(static_cast<XeSD::Integer>(mBurstPartCount));
    sd["BurstSpeedMin"] = real(mBurstSpeedMin);
    sd["BurstSpeedMax"] = real(mBurstSpeedMax);
    sd["BurstRadius"] = real(mBurstRadius);
    sd["PartImageID"] = XeSD(mPartImageID.asString());
    sd["TargetId"] = XeSD(mTargetID.asString());
    return sd;
}

std::ostream& operator<<(std::ostream& s, const XePartSysData& data)
{
    s << "Flags: " << std::hex << data.mFlags;
    s << "Pattern: " << static_cast<unsigned>(data.mPattern) << "\n";
    s << "Source Age: [" << data.mStartAge << ", " << data.mMaxAge << "]\n";
    s << "Particle Age: " << data.mPartData.mMaxAge << "\n";
    s << "Angle: [" << data.mInnerAngle << ", " << data.mOuterAngle << "]\n";
    s << "Burst Rate: " << data.mBurstRate << "\n";
    s << "Burst Radius: " << data.mBurstRadius << "\n";
    s << "Burst Speed: [" << data.mBurstSpeedMin << ", " << data.mBurstSpeedMax << "]\n";
    s << "Burst Part Count: " << static_cast<unsigned>(data.mBurstPartCount) << "\n";
    s << "Angular Velocity: " << data.mAngularVelocity << "\n";
    s << "Accel: " << data.mAcceleration;
    return s;
}
