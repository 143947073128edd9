#pragma once

#include <cstdint>

#include "xecolor4u.h"
#include "xerefcount.h"
#include "xesd.h"
#include "xeuuid.h"

// The legacy (pre-PBR) material of a face: a normal map and a specular map,
// each with its own texture transform, the specular light colour and
// exponent, the environment reflection intensity and the use of the diffuse
// texture's alpha channel. Records are shared by reference count; faces
// refer to them by their material id.
class XeMaterial : public XeRefCount
{
public:
    enum EDiffuseAlphaMode : std::uint8_t
    {
        DIFFUSE_ALPHA_MODE_NONE = 0,
        DIFFUSE_ALPHA_MODE_BLEND = 1,
        DIFFUSE_ALPHA_MODE_MASK = 2,
        // Only an argument of getShaderMask: take the record's own mode.
        DIFFUSE_ALPHA_MODE_DEFAULT = 4,
    };

    // The size of the field block that getHash digests.
    static constexpr std::size_t HASH_BLOCK_SIZE = 80;

    XeMaterial() = default;
    // Every field from the map form; a missing or mistyped key is reported
    // and gives its type's empty value (so not the default).
    explicit XeMaterial(const XeSD& material_data);

    // The map form with all seventeen keys; transforms as integers of
    // ten-thousandths.
    XeSD asXeSD() const;
    void fromXeSD(const XeSD& material_data);

    const XeUUID& getNormalID() const { return mNormalID; }
    float getNormalOffsetX() const { return mNormalOffsetX; }
    float getNormalOffsetY() const { return mNormalOffsetY; }
    float getNormalRepeatX() const { return mNormalRepeatX; }
    float getNormalRepeatY() const { return mNormalRepeatY; }
    float getNormalRotation() const { return mNormalRotation; }
    void getNormalOffset(float& x, float& y) const { x = mNormalOffsetX; y = mNormalOffsetY; }
    void getNormalRepeat(float& x, float& y) const { x = mNormalRepeatX; y = mNormalRepeatY; }

    const XeUUID& getSpecularID() const { return mSpecularID; }
    float getSpecularOffsetX() const { return mSpecularOffsetX; }
    float getSpecularOffsetY() const { return mSpecularOffsetY; }
    float getSpecularRepeatX() const { return mSpecularRepeatX; }
    float getSpecularRepeatY() const { return mSpecularRepeatY; }
    float getSpecularRotation() const { return mSpecularRotation; }
    void getSpecularOffset(float& x, float& y) const { x = mSpecularOffsetX; y = mSpecularOffsetY; }
    void getSpecularRepeat(float& x, float& y) const { x = mSpecularRepeatX; y = mSpecularRepeatY; }

    XeColor4U getSpecularLightColor() const { return mSpecularLightColor; }
    std::uint8_t getSpecularLightExponent() const { return mSpecularLightExponent; }
    std::uint8_t getEnvironmentIntensity() const { return mEnvironmentIntensity; }
    std::uint8_t getDiffuseAlphaMode() const { return mDiffuseAlphaMode; }
    std::uint8_t getAlphaMaskCutoff() const { return mAlphaMaskCutoff; }

    void setNormalID(const XeUUID& id) { mNormalID = id; }
    void setNormalOffsetX(float v) { mNormalOffsetX = v; }
    void setNormalOffsetY(float v) { mNormalOffsetY = v; }
    void setNormalRepeatX(float v) { mNormalRepeatX = v; }
    void setNormalRepeatY(float v) { mNormalRepeatY = v; }
    void setNormalRotation(float v) { mNormalRotation = v; }
    void setNormalRepeat(float x, float y) { mNormalRepeatX = x; mNormalRepeatY = y; }

    void setSpecularID(const XeUUID& id) { mSpecularID = id; }
    void setSpecularOffsetX(float v) { mSpecularOffsetX = v; }
    void setSpecularOffsetY(float v) { mSpecularOffsetY = v; }
    void setSpecularRepeatX(float v) { mSpecularRepeatX = v; }
    void setSpecularRepeatY(float v) { mSpecularRepeatY = v; }
    void setSpecularRotation(float v) { mSpecularRotation = v; }
    void setSpecularRepeat(float x, float y) { mSpecularRepeatX = x; mSpecularRepeatY = y; }

    void setSpecularLightColor(const XeColor4U& color) { mSpecularLightColor = color; }
    void setSpecularLightExponent(std::uint8_t v) { mSpecularLightExponent = v; }
    void setEnvironmentIntensity(std::uint8_t v) { mEnvironmentIntensity = v; }
    void setDiffuseAlphaMode(std::uint8_t v) { mDiffuseAlphaMode = v; }
    void setAlphaMaskCutoff(std::uint8_t v) { mAlphaMaskCutoff = v; }

    // The material shader variant, 0-15: the alpha mode (mode 4 means the
    // record's own, a blend then counting only when the face is really
    // transparent), plus 4 for a specular map and 8 for a normal map.
    std::uint32_t getShaderMask(std::uint32_t alpha_mode, bool is_alpha) const;

    // The 128-bit XXH3 digest of the 80-byte field block; the renderer's
    // batching key.
    XeUUID getHash() const;

    bool operator==(const XeMaterial& other) const;
    bool operator!=(const XeMaterial& other) const { return !(*this == other); }
    bool isNull() const;

    static const XeMaterial null;

    ~XeMaterial() override = default;

private:
    XeUUID mNormalID;
    float mNormalOffsetX = 0.f;
    float mNormalOffsetY = 0.f;
    float mNormalRepeatX = 1.f;
    float mNormalRepeatY = 1.f;
    float mNormalRotation = 0.f;

    XeUUID mSpecularID;
    float mSpecularOffsetX = 0.f;
    float mSpecularOffsetY = 0.f;
    float mSpecularRepeatX = 1.f;
    float mSpecularRepeatY = 1.f;
    float mSpecularRotation = 0.f;

    XeColor4U mSpecularLightColor{255, 255, 255, 255};
    std::uint8_t mSpecularLightExponent = 51;
    std::uint8_t mEnvironmentIntensity = 0;
    std::uint8_t mDiffuseAlphaMode = DIFFUSE_ALPHA_MODE_BLEND;
    std::uint8_t mAlphaMaskCutoff = 0;
};
