#include "xematerial.h"

#include <cmath>
#include <limits>

#include "xeerror.h"
#include "xehashblock.h"

namespace
{
const char* const NORMAL_MAP = "NormMap";
const char* const NORMAL_OFFSET_X = "NormOffsetX";
const char* const NORMAL_OFFSET_Y = "NormOffsetY";
const char* const NORMAL_REPEAT_X = "NormRepeatX";
const char* const NORMAL_REPEAT_Y = "NormRepeatY";
const char* const NORMAL_ROTATION = "NormRotation";
const char* const SPECULAR_MAP = "SpecMap";
const char* const SPECULAR_OFFSET_X = "SpecOffsetX";
const char* const SPECULAR_OFFSET_Y = "SpecOffsetY";
const char* const SPECULAR_REPEAT_X = "SpecRepeatX";
const char* const SPECULAR_REPEAT_Y = "SpecRepeatY";
const char* const SPECULAR_ROTATION = "SpecRotation";
const char* const SPECULAR_COLOR = "SpecColor";
const char* const SPECULAR_EXPONENT = "SpecExp";
const char* const ENVIRONMENT_INTENSITY = "EnvIntensity";
const char* const DIFFUSE_ALPHA_MODE = "DiffuseAlphaMode";
const char* const ALPHA_MASK_CUTOFF = "AlphaMaskCutoff";

constexpr float TRANSFORM_SCALE = 10000.f;
constexpr float TRANSFORM_UNIT = 0.0001f;

// Transforms travel as integers of ten-thousandths, rounded half up in
// single precision. Values beyond the 32-bit range (or NaN) would make the
// conversion undefined, so they are held at the range's ends (NaN as 0).
XeSD::Integer transformToInteger(float value)
{
    const float scaled = std::floor(value * TRANSFORM_SCALE + 0.5f);
    if (!(scaled == scaled))
    {
        return 0;
    }
    if (scaled >= 2147483648.f)
    {
        return std::numeric_limits<XeSD::Integer>::max();
    }
    if (scaled < -2147483648.f)
    {
        return std::numeric_limits<XeSD::Integer>::min();
    }
    return static_cast<XeSD::Integer>(scaled);
}

// The value of a key that must be present with the given type; otherwise the
// report and the empty value of that type.
const XeSD& getMaterialField(const XeSD& data, const char* key, XeSD::Type type)
{
    static const XeSD undefined;
    if (!data.hasKey(key) || data.at(key).type() != type)
    {
        XE_WARNS() << "Missing or mistyped field '" << key << "' in material definition";
        return undefined;
    }
    return data.at(key);
}

float getTransform(const XeSD& data, const char* key)
{
    return static_cast<float>(getMaterialField(data, key, XeSD::TypeInteger).toInteger()) * TRANSFORM_UNIT;
}

std::uint8_t getByte(const XeSD& data, const char* key)
{
    return static_cast<std::uint8_t>(getMaterialField(data, key, XeSD::TypeInteger).toInteger());
}

} // namespace

const XeMaterial XeMaterial::null;

XeMaterial::XeMaterial(const XeSD& material_data)
{
    mSpecularLightColor = XeColor4U(0, 0, 0, 255);
    fromXeSD(material_data);
}

XeSD XeMaterial::asXeSD() const
{
    XeSD data = XeSD::newMap();
    data[NORMAL_MAP] = mNormalID;
    data[NORMAL_OFFSET_X] = transformToInteger(mNormalOffsetX);
    data[NORMAL_OFFSET_Y] = transformToInteger(mNormalOffsetY);
    data[NORMAL_REPEAT_X] = transformToInteger(mNormalRepeatX);
    data[NORMAL_REPEAT_Y] = transformToInteger(mNormalRepeatY);
    data[NORMAL_ROTATION] = transformToInteger(mNormalRotation);

    data[SPECULAR_MAP] = mSpecularID;
    data[SPECULAR_OFFSET_X] = transformToInteger(mSpecularOffsetX);
    data[SPECULAR_OFFSET_Y] = transformToInteger(mSpecularOffsetY);
    data[SPECULAR_REPEAT_X] = transformToInteger(mSpecularRepeatX);
    data[SPECULAR_REPEAT_Y] = transformToInteger(mSpecularRepeatY);
    data[SPECULAR_ROTATION] = transformToInteger(mSpecularRotation);

    XeSD color = XeSD::newArray();
    color.pushBack(XeSD::Integer(mSpecularLightColor.r));
    color.pushBack(XeSD::Integer(mSpecularLightColor.g));
    color.pushBack(XeSD::Integer(mSpecularLightColor.b));
    color.pushBack(XeSD::Integer(mSpecularLightColor.a));
    data[SPECULAR_COLOR] = color;
    data[SPECULAR_EXPONENT] = XeSD::Integer(mSpecularLightExponent);
    data[ENVIRONMENT_INTENSITY] = XeSD::Integer(mEnvironmentIntensity);
    data[DIFFUSE_ALPHA_MODE] = XeSD::Integer(mDiffuseAlphaMode);
    data[ALPHA_MASK_CUTOFF] = XeSD::Integer(mAlphaMaskCutoff);
    return data;
}

void XeMaterial::fromXeSD(const XeSD& data)
{
    mNormalID = getMaterialField(data, NORMAL_MAP, XeSD::TypeUUID).toUUID();
    mNormalOffsetX = getTransform(data, NORMAL_OFFSET_X);
    mNormalOffsetY = getTransform(data, NORMAL_OFFSET_Y);
    mNormalRotation = getTransform(data, NORMAL_ROTATION);
    mNormalRepeatX = getTransform(data, NORMAL_REPEAT_X);
    mNormalRepeatY = getTransform(data, NORMAL_REPEAT_Y);

    mSpecularID = getMaterialField(data, SPECULAR_MAP, XeSD::TypeUUID).toUUID();
    mSpecularOffsetX = getTransform(data, SPECULAR_OFFSET_X);
    mSpecularOffsetY = getTransform(data, SPECULAR_OFFSET_Y);
    mSpecularRotation = getTransform(data, SPECULAR_ROTATION);
    mSpecularRepeatX = getTransform(data, SPECULAR_REPEAT_X);
    mSpecularRepeatY = getTransform(data, SPECULAR_REPEAT_Y);

    const XeSD& color = getMaterialField(data, SPECULAR_COLOR, XeSD::TypeArray);
    mSpecularLightColor.r = static_cast<std::uint8_t>(color.at(std::size_t(0)).toInteger());
    mSpecularLightColor.g = static_cast<std::uint8_t>(color.at(std::size_t(1)).toInteger());
    mSpecularLightColor.b = static_cast<std::uint8_t>(color.at(std::size_t(2)).toInteger());
    mSpecularLightColor.a = static_cast<std::uint8_t>(color.at(std::size_t(3)).toInteger());

    mSpecularLightExponent = getByte(data, SPECULAR_EXPONENT);
    mEnvironmentIntensity = getByte(data, ENVIRONMENT_INTENSITY);
    mDiffuseAlphaMode = getByte(data, DIFFUSE_ALPHA_MODE);
    mAlphaMaskCutoff = getByte(data, ALPHA_MASK_CUTOFF);
}

std::uint32_t XeMaterial::getShaderMask(std::uint32_t alpha_mode, bool is_alpha) const
{
    if (alpha_mode == DIFFUSE_ALPHA_MODE_DEFAULT)
    {
        alpha_mode = mDiffuseAlphaMode;
        if (alpha_mode == DIFFUSE_ALPHA_MODE_BLEND && !is_alpha)
        {
            alpha_mode = DIFFUSE_ALPHA_MODE_NONE;
        }
    }
    std::uint32_t mask = alpha_mode;
    if (mSpecularID.isNonZero())
    {
        mask |= 4;
    }
    if (mNormalID.isNonZero())
    {
        mask |= 8;
    }
    return mask;
}

XeUUID XeMaterial::getHash() const
{
    XeHashBlock block(HASH_BLOCK_SIZE);
    block.addUUID(mNormalID);
    for (float v : {mNormalOffsetX, mNormalOffsetY, mNormalRepeatX, mNormalRepeatY, mNormalRotation})
    {
        block.addF32(v);
    }
    block.addUUID(mSpecularID);
    for (float v : {mSpecularOffsetX, mSpecularOffsetY, mSpecularRepeatX, mSpecularRepeatY, mSpecularRotation})
    {
        block.addF32(v);
    }
    for (std::uint8_t v : {mSpecularLightColor.r, mSpecularLightColor.g, mSpecularLightColor.b, mSpecularLightColor.a,
                           mSpecularLightExponent, mEnvironmentIntensity, mDiffuseAlphaMode, mAlphaMaskCutoff})
    {
        block.addU8(v);
    }
    return block.digest();
}

bool XeMaterial::operator==(const XeMaterial& other) const
{
    return mNormalID == other.mNormalID && mNormalOffsetX == other.mNormalOffsetX &&
           mNormalOffsetY == other.mNormalOffsetY && mNormalRepeatX == other.mNormalRepeatX &&
           mNormalRepeatY == other.mNormalRepeatY && mNormalRotation == other.mNormalRotation &&
           mSpecularID == other.mSpecularID && mSpecularOffsetX == other.mSpecularOffsetX &&
           mSpecularOffsetY == other.mSpecularOffsetY && mSpecularRepeatX == other.mSpecularRepeatX &&
           mSpecularRepeatY == other.mSpecularRepeatY && mSpecularRotation == other.mSpecularRotation &&
           mSpecularLightColor == other.mSpecularLightColor &&
           mSpecularLightExponent == other.mSpecularLightExponent &&
           mEnvironmentIntensity == other.mEnvironmentIntensity &&
           mDiffuseAlphaMode == other.mDiffuseAlphaMode && mAlphaMaskCutoff == other.mAlphaMaskCutoff;
}

bool XeMaterial::isNull() const
{
    return *this == null;
}
