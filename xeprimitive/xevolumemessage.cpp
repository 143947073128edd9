#include "xevolumemessage.h"

#include <cmath>

#include "xedatapacker.h"
#include "xeerror.h"
#include "xemessagebuilder.h"
#include "xemessagereader.h"
#include "xemessagestringtable.h"
#include "xeprintf.h"
#include "xevolumeparams.h"

namespace
{
constexpr float CUT_QUANTA = 0.00002f;
constexpr float CUT_MULT = 50000.f;
constexpr float SCALE_QUANTA = 0.01f;
constexpr float SCALE_MULT = 100.f;
constexpr float SHEAR_QUANTA = 0.01f;
constexpr float SHEAR_MULT = 100.f;
constexpr float REV_QUANTA = 0.015f;
constexpr float REV_MULT = 66.66667f;

// floor(value x mult + 0.5) in single precision, narrowed by keeping the low
// bits of the integer.
std::int32_t quantize(float value, float mult)
{
    const float scaled = value * mult + 0.5f;
    const float rounded = std::floor(scaled);
    // Out-of-range or non-finite inputs must not reach an undefined
    // conversion; only the low bits are kept anyway.
    if (!(rounded > -2147483648.f && rounded < 2147483648.f))
    {
        return 0;
    }
    return static_cast<std::int32_t>(rounded);
}

std::uint16_t quantizeU16(float value, float mult)
{
    return static_cast<std::uint16_t>(static_cast<std::uint32_t>(quantize(value, mult)));
}

std::uint8_t quantizeU8(float value, float mult)
{
    return static_cast<std::uint8_t>(static_cast<std::uint32_t>(quantize(value, mult)));
}

std::int8_t quantizeS8(float value, float mult)
{
    return static_cast<std::int8_t>(quantizeU8(value, mult));
}

// The raw fields of one shape, as both wire forms carry them.
struct RawPath
{
    std::uint8_t curve = 0;
    std::uint16_t begin = 0;
    std::uint16_t end = 0;
    std::uint8_t scaleX = 0;
    std::uint8_t scaleY = 0;
    std::uint8_t shearX = 0;
    std::uint8_t shearY = 0;
    std::int8_t twist = 0;
    std::int8_t twistBegin = 0;
    std::int8_t radiusOffset = 0;
    std::int8_t taperX = 0;
    std::int8_t taperY = 0;
    std::uint8_t revolutions = 0;
    std::int8_t skew = 0;
};

struct RawProfile
{
    std::uint8_t curve = 0;
    std::uint16_t begin = 0;
    std::uint16_t end = 0;
    std::uint16_t hollow = 0;
};

void applyPath(const RawPath& raw, XePathParams& path)
{
    path.setCurveType(raw.curve);
    path.setBegin(static_cast<float>(raw.begin) * CUT_QUANTA);
    path.setEnd(static_cast<float>(CUT_MULT - static_cast<float>(raw.end)) * CUT_QUANTA);
    path.setScale(static_cast<float>(200 - raw.scaleX) * SCALE_QUANTA,
                  static_cast<float>(200 - raw.scaleY) * SCALE_QUANTA);
    path.setShear(static_cast<float>(static_cast<std::int8_t>(raw.shearX)) * SHEAR_QUANTA,
                  static_cast<float>(static_cast<std::int8_t>(raw.shearY)) * SHEAR_QUANTA);
    path.setTwistEnd(static_cast<float>(raw.twist) * SCALE_QUANTA);
    path.setTwistBegin(static_cast<float>(raw.twistBegin) * SCALE_QUANTA);
    path.setRadiusOffset(static_cast<float>(raw.radiusOffset) * SCALE_QUANTA);
    path.setTaper(static_cast<float>(raw.taperX) * SCALE_QUANTA,
                  static_cast<float>(raw.taperY) * SCALE_QUANTA);
    path.setRevolutions(static_cast<float>(raw.revolutions) * REV_QUANTA + 1.f);
    path.setSkew(static_cast<float>(raw.skew) * SCALE_QUANTA);
}

// A profile value beyond 1 that was replaced.
struct ProfileRepair
{
    const char* what = nullptr;
    float value = 0.f;
    const char* clamp = nullptr;
};

// Decodes the profile, replacing values beyond 1; the callers report the
// repairs, each form in its own words. Returns the number of repairs.
int applyProfile(const RawProfile& raw, XeProfileParams& profile, ProfileRepair (&repairs)[3])
{
    int count = 0;
    profile.setCurveType(raw.curve);

    float begin = static_cast<float>(raw.begin) * CUT_QUANTA;
    if (begin > 1.f)
    {
        repairs[count++] = {"Profile begin out of range: ", begin, "Clamping to 0.0"};
        begin = 0.f;
    }
    profile.setBegin(begin);

    float cut = static_cast<float>(raw.end) * CUT_QUANTA;
    if (cut > 1.f)
    {
        repairs[count++] = {"Profile end out of range: ", 1.f - cut, "Clamping to 1.0"};
        cut = 1.f;
    }
    profile.setEnd(1.f - cut);

    float hollow = static_cast<float>(raw.hollow) * CUT_QUANTA;
    if (hollow > 1.f)
    {
        repairs[count++] = {"Profile hollow out of range: ", hollow, "Clamping to 0.0"};
        hollow = 0.f;
    }
    profile.setHollow(hollow);
    return count;
}

const char* iname(const char* name)
{
    return xe_intern_message_name(name);
}
} // namespace

bool XeVolumeMessage::packPathParams(const XePathParams& params, XeMessageBuilder& builder)
{
    builder.addU8(iname("PathCurve"), params.getCurveType());
    builder.addU16(iname("PathBegin"), quantizeU16(params.getBegin(), CUT_MULT));
    builder.addU16(iname("PathEnd"),
                   static_cast<std::uint16_t>(50000 - quantizeU16(params.getEnd(), CUT_MULT)));
    builder.addU8(iname("PathScaleX"),
                  static_cast<std::uint8_t>(200 - quantizeU8(params.getScaleX(), SCALE_MULT)));
    builder.addU8(iname("PathScaleY"),
                  static_cast<std::uint8_t>(200 - quantizeU8(params.getScaleY(), SCALE_MULT)));
    builder.addU8(iname("PathShearX"), quantizeU8(params.getShearX(), SHEAR_MULT));
    builder.addU8(iname("PathShearY"), quantizeU8(params.getShearY(), SHEAR_MULT));
    builder.addS8(iname("PathTwist"), quantizeS8(params.getTwistEnd(), SCALE_MULT));
    builder.addS8(iname("PathTwistBegin"), quantizeS8(params.getTwistBegin(), SCALE_MULT));
    builder.addS8(iname("PathRadiusOffset"), quantizeS8(params.getRadiusOffset(), SCALE_MULT));
    builder.addS8(iname("PathTaperX"), quantizeS8(params.getTaperX(), SCALE_MULT));
    builder.addS8(iname("PathTaperY"), quantizeS8(params.getTaperY(), SCALE_MULT));
    builder.addU8(iname("PathRevolutions"), quantizeU8(params.getRevolutions() - 1.f, REV_MULT));
    builder.addS8(iname("PathSkew"), quantizeS8(params.getSkew(), SCALE_MULT));
    return true;
}

bool XeVolumeMessage::packProfileParams(const XeProfileParams& params, XeMessageBuilder& builder)
{
    builder.addU8(iname("ProfileCurve"), params.getCurveType());
    builder.addU16(iname("ProfileBegin"), quantizeU16(params.getBegin(), CUT_MULT));
    builder.addU16(iname("ProfileEnd"),
                   static_cast<std::uint16_t>(50000 - quantizeU16(params.getEnd(), CUT_MULT)));
    builder.addU16(iname("ProfileHollow"), quantizeU16(params.getHollow(), CUT_MULT));
    return true;
}

bool XeVolumeMessage::packVolumeParams(const XeVolumeParams* params, XeMessageBuilder& builder)
{
    if (params)
    {
        packPathParams(params->getPathParams(), builder);
        packProfileParams(params->getProfileParams(), builder);
        return true;
    }
    XePathParams path;
    path.setCurveType(Xe_PCODE_PATH_LINE);
    path.setScale(2.f, 2.f);
    XeProfileParams profile;
    profile.setCurveType(0);
    packPathParams(path, builder);
    packProfileParams(profile, builder);
    return true;
}

bool XeVolumeMessage::unpackPathParams(XePathParams* params, XeMessageReader& reader, const char* block_name,
                                       std::int32_t block_num)
{
    const char* block = iname(block_name);
    RawPath raw;
    reader.getU8(block, iname("PathCurve"), raw.curve, block_num);
    reader.getU16(block, iname("PathBegin"), raw.begin, block_num);
    reader.getU16(block, iname("PathEnd"), raw.end, block_num);
    reader.getU8(block, iname("PathScaleX"), raw.scaleX, block_num);
    reader.getU8(block, iname("PathScaleY"), raw.scaleY, block_num);
    reader.getU8(block, iname("PathShearX"), raw.shearX, block_num);
    reader.getU8(block, iname("PathShearY"), raw.shearY, block_num);
    reader.getS8(block, iname("PathTwist"), raw.twist, block_num);
    reader.getS8(block, iname("PathTwistBegin"), raw.twistBegin, block_num);
    reader.getS8(block, iname("PathRadiusOffset"), raw.radiusOffset, block_num);
    reader.getS8(block, iname("PathTaperX"), raw.taperX, block_num);
    reader.getS8(block, iname("PathTaperY"), raw.taperY, block_num);
    reader.getU8(block, iname("PathRevolutions"), raw.revolutions, block_num);
    reader.getS8(block, iname("PathSkew"), raw.skew, block_num);
    applyPath(raw, *params);
    return true;
}

bool XeVolumeMessage::unpackPathParams(XePathParams* params, XeDataPacker& dp)
{
    // A field the packer cannot deliver reads as 0 rather than as whatever
    // the stack held.
    RawPath raw;
    std::uint8_t byte = 0;
    auto s8 = [&](const char* name)
    {
        byte = 0;
        dp.unpackU8(byte, name);
        return static_cast<std::int8_t>(byte);
    };
    dp.unpackU8(raw.curve, "Curve");
    dp.unpackU16(raw.begin, "Begin");
    dp.unpackU16(raw.end, "End");
    dp.unpackU8(raw.scaleX, "ScaleX");
    dp.unpackU8(raw.scaleY, "ScaleY");
    raw.shearX = static_cast<std::uint8_t>(s8("ShearX"));
    raw.shearY = static_cast<std::uint8_t>(s8("ShearY"));
    raw.twist = s8("Twist");
    raw.twistBegin = s8("TwistBegin");
    raw.radiusOffset = s8("RadiusOffset");
    raw.taperX = s8("TaperX");
    raw.taperY = s8("TaperY");
    dp.unpackU8(raw.revolutions, "Revolutions");
    raw.skew = s8("Skew");
    applyPath(raw, *params);
    return true;
}

bool XeVolumeMessage::unpackProfileParams(XeProfileParams* params, XeMessageReader& reader,
                                          const char* block_name, std::int32_t block_num)
{
    const char* block = iname(block_name);
    RawProfile raw;
    reader.getU8(block, iname("ProfileCurve"), raw.curve, block_num);
    reader.getU16(block, iname("ProfileBegin"), raw.begin, block_num);
    reader.getU16(block, iname("ProfileEnd"), raw.end, block_num);
    reader.getU16(block, iname("ProfileHollow"), raw.hollow, block_num);
    ProfileRepair repairs[3];
    const int count = applyProfile(raw, *params, repairs);
    for (int i = 0; i < count; ++i)
    {
        XE_WARNS() << repairs[i].what << repairs[i].value << ". " << repairs[i].clamp << ".";
    }
    return count == 0;
}

bool XeVolumeMessage::unpackProfileParams(XeProfileParams* params, XeDataPacker& dp)
{
    RawProfile raw;
    dp.unpackU8(raw.curve, "Curve");
    dp.unpackU16(raw.begin, "Begin");
    dp.unpackU16(raw.end, "End");
    dp.unpackU16(raw.hollow, "Hollow");
    ProfileRepair repairs[3];
    const int count = applyProfile(raw, *params, repairs);
    for (int i = 0; i < count; ++i)
    {
        XE_WARNS() << repairs[i].what << repairs[i].value;
        XE_WARNS() << repairs[i].clamp;
    }
    return count == 0;
}

bool XeVolumeMessage::constrainVolumeParams(XeVolumeParams& params)
{
    // Copies: each setter may change the values later setters check against.
    const XeProfileParams profile = params.getProfileParams();
    const XePathParams path = params.getPathParams();
    std::uint32_t bad = 0;
    bad |= params.setType(profile.getCurveType(), path.getCurveType()) ? 0 : 0x001;
    bad |= params.setProfileBeginEnd(profile.getBegin(), profile.getEnd()) ? 0 : 0x002;
    bad |= params.setPathBeginEnd(path.getBegin(), path.getEnd()) ? 0 : 0x004;
    bad |= params.setHollow(profile.getHollow()) ? 0 : 0x008;
    bad |= params.setTwistBegin(path.getTwistBegin()) ? 0 : 0x010;
    bad |= params.setTwistEnd(path.getTwistEnd()) ? 0 : 0x020;
    bad |= params.setScale(path.getScaleX(), path.getScaleY()) ? 0 : 0x040;
    bad |= params.setShear(path.getShearX(), path.getShearY()) ? 0 : 0x080;
    const bool taper_x = params.setTaperX(path.getTaperX());
    const bool taper_y = params.setTaperY(path.getTaperY());
    bad |= taper_x && taper_y ? 0 : 0x100;
    bad |= params.setRevolutions(path.getRevolutions()) ? 0 : 0x200;
    bad |= params.setRadiusOffset(path.getRadiusOffset()) ? 0 : 0x400;
    bad |= params.setSkew(path.getSkew()) ? 0 : 0x800;
    if (bad)
    {
        XE_WARNS() << "XeVolumeMessage::constrainVolumeParams() - "
                   << "forced to constrain incoming volume params: " << format_to_string("0x%04x", bad);
    }
    return bad == 0;
}

bool XeVolumeMessage::unpackVolumeParams(XeVolumeParams* params, XeMessageReader& reader,
                                         const char* block_name, std::int32_t block_num)
{
    bool ok = unpackPathParams(&params->getPathParams(), reader, block_name, block_num);
    ok &= unpackProfileParams(&params->getProfileParams(), reader, block_name, block_num);
    ok &= constrainVolumeParams(*params);
    return ok;
}

bool XeVolumeMessage::unpackVolumeParams(XeVolumeParams* params, XeDataPacker& dp)
{
    bool ok = unpackPathParams(&params->getPathParams(), dp);
    ok &= unpackProfileParams(&params->getProfileParams(), dp);
    ok &= constrainVolumeParams(*params);
    return ok;
}
