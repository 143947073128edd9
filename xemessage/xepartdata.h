#pragma once

// The particle system a script set on a prim, as object updates carry it in
// the "PSBlock" field: the emitter's parameters and those every particle is
// born with. Emitting and simulating belong elsewhere.

#include <cstdint>
#include <iosfwd>

#include "xecolor4.h"
#include "xesd.h"
#include "xeuuid.h"
#include "xevector2.h"
#include "xevector3.h"

class XeDataPacker;
class XeMessageReader;

class XePartData
{
public:
    enum
    {
        Xe_PART_INTERP_COLOR_MASK = 0x01,
        Xe_PART_INTERP_SCALE_MASK = 0x02,
        Xe_PART_BOUNCE_MASK = 0x04,
        Xe_PART_WIND_MASK = 0x08,
        Xe_PART_FOLLOW_SRC_MASK = 0x10,
        Xe_PART_FOLLOW_VELOCITY_MASK = 0x20,
        Xe_PART_TARGET_POS_MASK = 0x40,
        Xe_PART_TARGET_LINEAR_MASK = 0x080,
        Xe_PART_EMISSIVE_MASK = 0x100,
        Xe_PART_BEAM_MASK = 0x200,
        // The extended block carries the glow, respectively blend, bytes.
        Xe_PART_DATA_GLOW = 0x10000,
        Xe_PART_DATA_BLEND = 0x20000,
    };

    // The bytes of the particle section without its optional parts.
    static constexpr std::int32_t PS_LEGACY_PART_DATA_BLOCK_SIZE = 18;

    XePartData() = default;
    virtual ~XePartData() = default;

    // Reads the particle section; glow and blend go back to their defaults.
    bool unpackLegacy(XeDataPacker& dp);

    std::uint32_t mFlags = 0;
    float mMaxAge = 10.f;
    XeColor4 mStartColor{1.f, 1.f, 1.f, 1.f};
    XeColor4 mEndColor{1.f, 1.f, 1.f, 1.f};
    XeVector2 mStartScale{1.f, 1.f};
    XeVector2 mEndScale{1.f, 1.f};
    XeVector3 mOffset;
    float mParameter = 0.f;
    float mStartGlow = 0.f;
    float mEndGlow = 0.f;
    std::uint8_t mBlendSource = 7;
    std::uint8_t mBlendDest = 9;
};

class XePartSysData
{
public:
    enum
    {
        Xe_PART_SRC_PATTERN_DROP = 0x01,
        Xe_PART_SRC_PATTERN_EXPLODE = 0x02,
        Xe_PART_SRC_PATTERN_ANGLE = 0x04,
        Xe_PART_SRC_PATTERN_ANGLE_CONE = 0x08,
        Xe_PART_SRC_PATTERN_ANGLE_CONE_EMPTY = 0x10,
    };

    static constexpr std::int32_t PS_SYS_DATA_BLOCK_SIZE = 68;
    static constexpr std::int32_t PS_LEGACY_DATA_BLOCK_SIZE = 86;
    static constexpr std::int32_t PS_MAX_DATA_BLOCK_SIZE = 98;

    XePartSysData() = default;

    // Whether "PSBlock" of the given "ObjectData" block holds no system.
    static bool isNullBlock(XeMessageReader& reader, std::int32_t block_num);
    // Reads "PSBlock" of the given "ObjectData" block in either layout.
    bool unpackBlock(XeMessageReader& reader, std::int32_t block_num);
    // The extended layout; false when a part was skipped or cut short.
    bool unpack(XeDataPacker& dp);
    bool unpackLegacy(XeDataPacker& dp);
    bool unpackSystem(XeDataPacker& dp);

    XeSD toSD() const;

    std::uint32_t mCRC = 0;
    std::uint32_t mFlags = 0;
    std::uint8_t mPattern = Xe_PART_SRC_PATTERN_DROP;
    float mInnerAngle = 0.f;
    float mOuterAngle = 0.f;
    XeVector3 mAngularVelocity;
    float mBurstRate = 0.1f;
    std::uint8_t mBurstPartCount = 1;
    float mBurstRadius = 0.f;
    float mBurstSpeedMin = 1.f;
    float mBurstSpeedMax = 1.f;
    float mMaxAge = 0.f;
    XeUUID mTargetID;
    float mStartAge = 0.f;
    XeVector3 mAcceleration;
    XeUUID mPartImageID;
    XePartData mPartData;
};

// A readable dump for an object's debug text.
std::ostream& operator<<(std::ostream& s, const XePartSysData& data);
