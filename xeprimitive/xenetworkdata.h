#pragma once

#include <cstdint>
#include <vector>

#include "xecolor4.h"
#include "xesd.h"
#include "xeuuid.h"
#include "xevector3.h"

class XeDataPacker;

// The optional parameter blocks a prim may carry beside its shape and faces,
// each identified by a 16-bit type code. Blocks travel through a data
// packer; pack and unpack report no failure of their own (the packer warns),
// and a field that could not be read keeps its previous value.
class XeNetworkData
{
public:
    enum : std::uint16_t
    {
        PARAMS_FLEXIBLE = 0x10,
        PARAMS_LIGHT = 0x20,
        PARAMS_SCULPT = 0x30,
        PARAMS_LIGHT_IMAGE = 0x40,
        PARAMS_EXTENDED_MESH = 0x70,
        PARAMS_RENDER_MATERIAL = 0x80,
        PARAMS_REFLECTION_PROBE = 0x90,
    };

    virtual ~XeNetworkData() = default;
    virtual bool pack(XeDataPacker& dp) const = 0;
    virtual bool unpack(XeDataPacker& dp) = 0;
    virtual bool operator==(const XeNetworkData& data) const = 0;
    // Takes every field of a block of the same kind.
    virtual void copy(const XeNetworkData& data) = 0;

    std::uint16_t mType = 0;

protected:
    explicit XeNetworkData(std::uint16_t type) : mType(type) {}
    XeNetworkData(const XeNetworkData&) = default;
    XeNetworkData& operator=(const XeNetworkData&) = default;
};

// A soft-body prim.
class XeFlexibleObjectData : public XeNetworkData
{
public:
    XeFlexibleObjectData() : XeNetworkData(PARAMS_FLEXIBLE) {}

    bool pack(XeDataPacker& dp) const override;
    // The user force is read only while the packer has data left.
    bool unpack(XeDataPacker& dp) override;
    bool operator==(const XeNetworkData& data) const override;
    void copy(const XeNetworkData& data) override;

    XeSD asXeSD() const;
    // Clamps what it reads; false at the first missing key.
    bool fromXeSD(const XeSD& sd);

    std::int32_t mSimulateLOD = 2;
    float mGravity = 0.3f;
    float mAirFriction = 2.0f;
    float mWindSensitivity = 0.0f;
    float mTension = 1.0f;
    XeVector3 mUserForce;
};

// A point light (or, with a light image, a projector).
class XeLightParams : public XeNetworkData
{
public:
    XeLightParams() : XeNetworkData(PARAMS_LIGHT) {}

    bool pack(XeDataPacker& dp) const override;
    bool unpack(XeDataPacker& dp) override;
    bool operator==(const XeNetworkData& data) const override;
    void copy(const XeNetworkData& data) override;

    XeSD asXeSD() const;
    bool fromXeSD(const XeSD& sd);

    // Each component is kept within 0..1.
    void setColor(const XeColor4& color);
    void setRadius(float radius);
    void setFalloff(float falloff);
    void setCutoff(float cutoff);

    XeColor4 mColor{1.f, 1.f, 1.f, 1.f};
    float mRadius = 10.0f;
    float mFalloff = 0.75f;
    float mCutoff = 0.0f;
};

// The texture of a projector light: field of view, focus and ambiance.
class XeLightImageParams : public XeNetworkData
{
public:
    XeLightImageParams() : XeNetworkData(PARAMS_LIGHT_IMAGE) {}

    bool pack(XeDataPacker& dp) const override;
    bool unpack(XeDataPacker& dp) override;
    bool operator==(const XeNetworkData& data) const override;
    void copy(const XeNetworkData& data) override;

    XeSD asXeSD() const;
    bool fromXeSD(const XeSD& sd);

    XeUUID mLightTexture;
    XeVector3 mParams{1.5707964f, 0.f, 0.f};
};

// The sculpt map or mesh asset of a prim.
class XeSculptParams : public XeNetworkData
{
public:
    static const XeUUID DEFAULT_SCULPT_TEXTURE;

    XeSculptParams();

    bool pack(XeDataPacker& dp) const override;
    bool unpack(XeDataPacker& dp) override;
    bool operator==(const XeNetworkData& data) const override;
    void copy(const XeNetworkData& data) override;

    XeSD asXeSD() const;
    bool fromXeSD(const XeSD& sd);

    // An invalid type (bits 0x38, or kind 7) gives the default texture and
    // type 1 instead of the arguments.
    void setSculptTexture(const XeUUID& texture_id, std::uint8_t sculpt_type);
    const XeUUID& getSculptTexture() const { return mSculptTexture; }
    std::uint8_t getSculptType() const { return mSculptType; }

private:
    XeUUID mSculptTexture;
    std::uint8_t mSculptType = 1;
};

class XeExtendedMeshParams : public XeNetworkData
{
public:
    static constexpr std::uint32_t ANIMATED_MESH_ENABLED_FLAG = 0x1;

    XeExtendedMeshParams() : XeNetworkData(PARAMS_EXTENDED_MESH) {}

    bool pack(XeDataPacker& dp) const override;
    bool unpack(XeDataPacker& dp) override;
    bool operator==(const XeNetworkData& data) const override;
    void copy(const XeNetworkData& data) override;

    std::uint32_t mFlags = 0;
};

// The render material asset of each listed face.
class XeRenderMaterialParams : public XeNetworkData
{
public:
    // The most entries one block carries.
    static constexpr std::size_t MAX_ENTRIES = 14;

    struct Entry
    {
        std::uint8_t te_idx = 0;
        XeUUID id;
    };

    XeRenderMaterialParams() : XeNetworkData(PARAMS_RENDER_MATERIAL) {}

    bool pack(XeDataPacker& dp) const override;
    bool unpack(XeDataPacker& dp) override;
    // Same length, and each entry's id found for its face in the other.
    bool operator==(const XeNetworkData& data) const override;
    void copy(const XeNetworkData& data) override;

    // A null id removes the face's entry; a face without one gets a new
    // entry, even for a null id.
    void setMaterial(std::uint8_t te, const XeUUID& id);
    const XeUUID& getMaterial(std::uint8_t te) const;

    std::vector<Entry> mEntries;
};

class XeReflectionProbeParams : public XeNetworkData
{
public:
    enum : std::uint8_t
    {
        FLAG_BOX_VOLUME = 0x01,
        FLAG_DYNAMIC = 0x02,
        FLAG_MIRROR = 0x04,
    };

    XeReflectionProbeParams() : XeNetworkData(PARAMS_REFLECTION_PROBE) {}

    bool pack(XeDataPacker& dp) const override;
    bool unpack(XeDataPacker& dp) override;
    bool operator==(const XeNetworkData& data) const override;
    void copy(const XeNetworkData& data) override;

    void setAmbiance(float ambiance);
    void setClipDistance(float distance);
    void setIsBox(bool is_box) { setFlag(FLAG_BOX_VOLUME, is_box); }
    void setIsDynamic(bool is_dynamic) { setFlag(FLAG_DYNAMIC, is_dynamic); }
    void setIsMirror(bool is_mirror) { setFlag(FLAG_MIRROR, is_mirror); }
    bool getIsBox() const { return (mFlags & FLAG_BOX_VOLUME) != 0; }
    bool getIsDynamic() const { return (mFlags & FLAG_DYNAMIC) != 0; }
    bool getIsMirror() const { return (mFlags & FLAG_MIRROR) != 0; }

    float mAmbiance = 0.f;
    float mClipDistance = 0.f;
    std::uint8_t mFlags = 0;

private:
    void setFlag(std::uint8_t flag, bool on) { mFlags = on ? (mFlags | flag) : (mFlags & ~flag); }
};
