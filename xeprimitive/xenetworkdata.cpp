#include "xenetworkdata.h"

#include <algorithm>
#include <cmath>

#include "xecolor4u.h"
#include "xedatapacker.h"
#include "xeerror.h"
#include "xevector2.h"

namespace
{
// Limits to min..max; values in range (and non-numbers) pass unchanged.
float limit(float value, float min, float max)
{
    if (value < min)
    {
        return min;
    }
    return value > max ? max : value;
}

// The low byte of the truncated product; a value no integer can hold gives
// 0 instead of an undefined conversion.
std::uint8_t truncByte(float value)
{
    if (!(value > -2147483648.f && value < 2147483648.f))
    {
        return 0;
    }
    return static_cast<std::uint8_t>(static_cast<std::uint32_t>(static_cast<std::int32_t>(value)));
}

constexpr float FLEXIBLE_PACK = 10.01f;
constexpr float FLEXIBLE_UNPACK = 0.1f;

template <class T> const T* sameKind(const XeNetworkData& self, const XeNetworkData& data)
{
    return data.mType == self.mType ? dynamic_cast<const T*>(&data) : nullptr;
}

XeSD realSD(float value)
{
    return XeSD(static_cast<XeSD::Real>(value));
}

float readReal(const XeSD& sd, const char* key)
{
    return static_cast<float>(sd.at(key).toReal());
}
} // namespace

// Flexible ------------------------------------------------------------------

bool XeFlexibleObjectData::pack(XeDataPacker& dp) const
{
    const std::uint8_t lod_high = (mSimulateLOD & 2) ? 0x80 : 0;
    const std::uint8_t lod_low = (mSimulateLOD & 1) ? 0x80 : 0;
    dp.packU8(static_cast<std::uint8_t>(truncByte(mTension * FLEXIBLE_PACK) + lod_high), "tension");
    dp.packU8(static_cast<std::uint8_t>(truncByte(mAirFriction * FLEXIBLE_PACK) + lod_low), "drag");
    dp.packU8(truncByte((mGravity + 10.f) * FLEXIBLE_PACK), "gravity");
    dp.packU8(truncByte(mWindSensitivity * FLEXIBLE_PACK), "wind");
    dp.packVector3(mUserForce, "userforce");
    return true;
}

bool XeFlexibleObjectData::unpack(XeDataPacker& dp)
{
    std::uint8_t tension = 0;
    std::uint8_t drag = 0;
    std::uint8_t gravity = 0;
    std::uint8_t wind = 0;
    const bool have_tension = dp.unpackU8(tension, "tension");
    const bool have_drag = dp.unpackU8(drag, "drag");
    if (have_tension)
    {
        mTension = static_cast<float>(tension & 0x7F) * FLEXIBLE_UNPACK;
    }
    if (have_drag)
    {
        mAirFriction = static_cast<float>(drag & 0x7F) * FLEXIBLE_UNPACK;
    }
    if (have_tension && have_drag)
    {
        mSimulateLOD = ((tension & 0x80) ? 2 : 0) + ((drag & 0x80) ? 1 : 0);
    }
    if (dp.unpackU8(gravity, "gravity"))
    {
        mGravity = static_cast<float>(gravity) * FLEXIBLE_UNPACK - 10.f;
    }
    if (dp.unpackU8(wind, "wind"))
    {
        mWindSensitivity = static_cast<float>(wind) * FLEXIBLE_UNPACK;
    }
    if (dp.hasNext())
    {
        dp.unpackVector3(mUserForce, "userforce");
    }
    else
    {
        mUserForce.setZero();
    }
    return true;
}

bool XeFlexibleObjectData::operator==(const XeNetworkData& data) const
{
    const auto* other = sameKind<XeFlexibleObjectData>(*this, data);
    return other && mSimulateLOD == other->mSimulateLOD && mGravity == other->mGravity &&
           mAirFriction == other->mAirFriction && mWindSensitivity == other->mWindSensitivity &&
           mTension == other->mTension && mUserForce.x == other->mUserForce.x &&
           mUserForce.y == other->mUserForce.y && mUserForce.z == other->mUserForce.z;
}

void XeFlexibleObjectData::copy(const XeNetworkData& data)
{
    if (const auto* other = sameKind<XeFlexibleObjectData>(*this, data))
    {
        *this = *other;
    }
}

XeSD XeFlexibleObjectData::asXeSD() const
{
    XeSD sd = XeSD::newMap();
    sd["air_friction"] = realSD(mAirFriction);
    sd["gravity"] = realSD(mGravity);
    sd["simulate_lod"] = XeSD(static_cast<XeSD::Integer>(mSimulateLOD));
    sd["tension"] = realSD(mTension);
    sd["user_force"] = mUserForce.getValue();
    sd["wind_sensitivity"] = realSD(mWindSensitivity);
    return sd;
}

bool XeFlexibleObjectData::fromXeSD(const XeSD& sd)
{
    if (!sd.hasKey("air_friction"))
    {
        return false;
    }
    mAirFriction = limit(readReal(sd, "air_friction"), 0.f, 10.f);
    if (!sd.hasKey("gravity"))
    {
        return false;
    }
    mGravity = limit(readReal(sd, "gravity"), -10.f, 10.f);
    if (!sd.hasKey("simulate_lod"))
    {
        return false;
    }
    mSimulateLOD = std::clamp<std::int32_t>(sd.at("simulate_lod").toInteger(), 0, 3);
    if (!sd.hasKey("tension"))
    {
        return false;
    }
    mTension = limit(readReal(sd, "tension"), 0.f, 10.f);
    if (!sd.hasKey("user_force"))
    {
        return false;
    }
    mUserForce.setValue(sd.at("user_force"));
    if (!sd.hasKey("wind_sensitivity"))
    {
        return false;
    }
    mWindSensitivity = limit(readReal(sd, "wind_sensitivity"), 0.f, 10.f);
    return true;
}

// Light ---------------------------------------------------------------------

void XeLightParams::setColor(const XeColor4& color)
{
    mColor = color;
    for (int i = 0; i < 4; ++i)
    {
        mColor[i] = limit(mColor[i], 0.f, 1.f);
    }
}

void XeLightParams::setRadius(float radius)
{
    mRadius = limit(radius, 0.f, 20.f);
}

void XeLightParams::setFalloff(float falloff)
{
    mFalloff = limit(falloff, 0.f, 2.f);
}

void XeLightParams::setCutoff(float cutoff)
{
    mCutoff = limit(cutoff, 0.f, 180.f);
}

bool XeLightParams::pack(XeDataPacker& dp) const
{
    dp.packColor4U(toColor4U(mColor), "color");
    dp.packF32(mRadius, "radius");
    dp.packF32(mCutoff, "cutoff");
    dp.packF32(mFalloff, "falloff");
    return true;
}

bool XeLightParams::unpack(XeDataPacker& dp)
{
    XeColor4U color;
    if (dp.unpackColor4U(color, "color"))
    {
        setColor(XeColor4(color));
    }
    float value = 0.f;
    if (dp.unpackF32(value, "radius"))
    {
        setRadius(value);
    }
    if (dp.unpackF32(value, "cutoff"))
    {
        setCutoff(value);
    }
    if (dp.unpackF32(value, "falloff"))
    {
        setFalloff(value);
    }
    return true;
}

bool XeLightParams::operator==(const XeNetworkData& data) const
{
    const auto* other = sameKind<XeLightParams>(*this, data);
    return other && mColor.r == other->mColor.r && mColor.g == other->mColor.g &&
           mColor.b == other->mColor.b && mColor.a == other->mColor.a && mRadius == other->mRadius &&
           mCutoff == other->mCutoff && mFalloff == other->mFalloff;
}

void XeLightParams::copy(const XeNetworkData& data)
{
    if (const auto* other = sameKind<XeLightParams>(*this, data))
    {
        *this = *other;
    }
}

XeSD XeLightParams::asXeSD() const
{
    XeSD sd = XeSD::newMap();
    sd["color"] = mColor.getValue();
    sd["radius"] = realSD(mRadius);
    sd["falloff"] = realSD(mFalloff);
    sd["cutoff"] = realSD(mCutoff);
    return sd;
}

bool XeLightParams::fromXeSD(const XeSD& sd)
{
    if (!sd.hasKey("color"))
    {
        return false;
    }
    setColor(XeColor4(sd.at("color")));
    if (!sd.hasKey("radius"))
    {
        return false;
    }
    setRadius(readReal(sd, "radius"));
    if (!sd.hasKey("falloff"))
    {
        return false;
    }
    setFalloff(readReal(sd, "falloff"));
    if (!sd.hasKey("cutoff"))
    {
        return false;
    }
    setCutoff(readReal(sd, "cutoff"));
    return true;
}

// Light image -----------------------------------------------------------------

bool XeLightImageParams::pack(XeDataPacker& dp) const
{
    dp.packUUID(mLightTexture, "texture");
    dp.packVector3(mParams, "params");
    return true;
}

bool XeLightImageParams::unpack(XeDataPacker& dp)
{
    dp.unpackUUID(mLightTexture, "texture");
    dp.unpackVector3(mParams, "params");
    return true;
}

bool XeLightImageParams::operator==(const XeNetworkData& data) const
{
    const auto* other = sameKind<XeLightImageParams>(*this, data);
    return other && mLightTexture == other->mLightTexture && mParams.x == other->mParams.x &&
           mParams.y == other->mParams.y && mParams.z == other->mParams.z;
}

void XeLightImageParams::copy(const XeNetworkData& data)
{
    if (const auto* other = sameKind<XeLightImageParams>(*this, data))
    {
        *this = *other;
    }
}

XeSD XeLightImageParams::asXeSD() const
{
    XeSD sd = XeSD::newMap();
    sd["texture"] = XeSD(mLightTexture);
    sd["params"] = mParams.getValue();
    return sd;
}

bool XeLightImageParams::fromXeSD(const XeSD& sd)
{
    if (!sd.hasKey("texture"))
    {
        return false;
    }
    mLightTexture = sd.at("texture").toUUID();
    mParams.setValue(sd.hasKey("params") ? sd.at("params") : XeSD());
    return true;
}

// Sculpt ----------------------------------------------------------------------

const XeUUID XeSculptParams::DEFAULT_SCULPT_TEXTURE("be293869-d0d9-0a69-5989-ad27f1946fd4");

XeSculptParams::XeSculptParams() : XeNetworkData(PARAMS_SCULPT), mSculptTexture(DEFAULT_SCULPT_TEXTURE) {}

void XeSculptParams::setSculptTexture(const XeUUID& texture_id, std::uint8_t sculpt_type)
{
    const std::uint8_t kind = sculpt_type & 0x07;
    if ((sculpt_type & 0x38) != 0 || kind > 6)
    {
        mSculptTexture = DEFAULT_SCULPT_TEXTURE;
        mSculptType = 1;
        return;
    }
    mSculptTexture = texture_id;
    mSculptType = sculpt_type;
}

bool XeSculptParams::pack(XeDataPacker& dp) const
{
    dp.packUUID(mSculptTexture, "texture");
    dp.packU8(mSculptType, "type");
    return true;
}

bool XeSculptParams::unpack(XeDataPacker& dp)
{
    XeUUID texture = mSculptTexture;
    std::uint8_t type = mSculptType;
    dp.unpackUUID(texture, "texture");
    dp.unpackU8(type, "type");
    setSculptTexture(texture, type);
    return true;
}

bool XeSculptParams::operator==(const XeNetworkData& data) const
{
    const auto* other = sameKind<XeSculptParams>(*this, data);
    return other && mSculptTexture == other->mSculptTexture && mSculptType == other->mSculptType;
}

void XeSculptParams::copy(const XeNetworkData& data)
{
    if (const auto* other = sameKind<XeSculptParams>(*this, data))
    {
        setSculptTexture(other->mSculptTexture, other->mSculptType);
    }
}

XeSD XeSculptParams::asXeSD() const
{
    XeSD sd = XeSD::newMap();
    sd["texture"] = XeSD(mSculptTexture);
    sd["type"] = XeSD(static_cast<XeSD::Integer>(mSculptType));
    return sd;
}

bool XeSculptParams::fromXeSD(const XeSD& sd)
{
    if (!sd.hasKey("type") || !sd.hasKey("texture"))
    {
        return false;
    }
    setSculptTexture(sd.at("texture").toUUID(), static_cast<std::uint8_t>(sd.at("type").toInteger()));
    return true;
}

// Extended mesh -----------------------------------------------------------------

bool XeExtendedMeshParams::pack(XeDataPacker& dp) const
{
    dp.packU32(mFlags, "flags");
    return true;
}

bool XeExtendedMeshParams::unpack(XeDataPacker& dp)
{
    dp.unpackU32(mFlags, "flags");
    return true;
}

bool XeExtendedMeshParams::operator==(const XeNetworkData& data) const
{
    const auto* other = sameKind<XeExtendedMeshParams>(*this, data);
    return other && mFlags == other->mFlags;
}

void XeExtendedMeshParams::copy(const XeNetworkData& data)
{
    if (const auto* other = sameKind<XeExtendedMeshParams>(*this, data))
    {
        mFlags = other->mFlags;
    }
}

// Render material -----------------------------------------------------------------

bool XeRenderMaterialParams::pack(XeDataPacker& dp) const
{
    const std::size_t count = std::min(mEntries.size(), MAX_ENTRIES);
    dp.packU8(static_cast<std::uint8_t>(count), "count");
    for (std::size_t i = 0; i < count; ++i)
    {
        dp.packU8(mEntries[i].te_idx, "te_idx");
        dp.packUUID(mEntries[i].id, "id");
    }
    return true;
}

bool XeRenderMaterialParams::unpack(XeDataPacker& dp)
{
    std::uint8_t count = 0;
    if (!dp.unpackU8(count, "count"))
    {
        return true;
    }
    // At most 255 entries: the count is one byte.
    mEntries.resize(count);
    for (Entry& entry : mEntries)
    {
        dp.unpackU8(entry.te_idx, "te_idx");
        dp.unpackUUID(entry.id, "te_id");
    }
    return true;
}

bool XeRenderMaterialParams::operator==(const XeNetworkData& data) const
{
    const auto* other = sameKind<XeRenderMaterialParams>(*this, data);
    if (!other || mEntries.size() != other->mEntries.size())
    {
        return false;
    }
    for (const Entry& entry : mEntries)
    {
        if (other->getMaterial(entry.te_idx) != entry.id)
        {
            return false;
        }
    }
    return true;
}

void XeRenderMaterialParams::copy(const XeNetworkData& data)
{
    XE_ASSERT(data.mType == PARAMS_RENDER_MATERIAL);
    if (&data == this)
    {
        return;
    }
    if (const auto* other = dynamic_cast<const XeRenderMaterialParams*>(&data))
    {
        mEntries = other->mEntries;
    }
}

void XeRenderMaterialParams::setMaterial(std::uint8_t te, const XeUUID& id)
{
    for (auto it = mEntries.begin(); it != mEntries.end(); ++it)
    {
        if (it->te_idx == te)
        {
            if (id.isZero())
            {
                mEntries.erase(it);
            }
            else
            {
                it->id = id;
            }
            return;
        }
    }
    mEntries.push_back({te, id});
}

const XeUUID& XeRenderMaterialParams::getMaterial(std::uint8_t te) const
{
    for (const Entry& entry : mEntries)
    {
        if (entry.te_idx == te)
        {
            return entry.id;
        }
    }
    return XeUUID::null;
}

// Reflection probe -----------------------------------------------------------------

void XeReflectionProbeParams::setAmbiance(float ambiance)
{
    mAmbiance = limit(ambiance, 0.f, 100.f);
}

void XeReflectionProbeParams::setClipDistance(float distance)
{
    mClipDistance = limit(distance, 0.f, 1024.f);
}

bool XeReflectionProbeParams::pack(XeDataPacker& dp) const
{
    dp.packF32(mAmbiance, "ambiance");
    dp.packF32(mClipDistance, "clip_distance");
    dp.packU8(mFlags, "flags");
    return true;
}

bool XeReflectionProbeParams::unpack(XeDataPacker& dp)
{
    float value = 0.f;
    if (dp.unpackF32(value, "ambiance"))
    {
        setAmbiance(value);
    }
    if (dp.unpackF32(value, "clip_distance"))
    {
        setClipDistance(value);
    }
    dp.unpackU8(mFlags, "flags");
    return true;
}

bool XeReflectionProbeParams::operator==(const XeNetworkData& data) const
{
    const auto* other = sameKind<XeReflectionProbeParams>(*this, data);
    return other && mAmbiance == other->mAmbiance && mClipDistance == other->mClipDistance &&
           mFlags == other->mFlags;
}

void XeReflectionProbeParams::copy(const XeNetworkData& data)
{
    if (const auto* other = sameKind<XeReflectionProbeParams>(*this, data))
    {
        *this = *other;
    }
}
