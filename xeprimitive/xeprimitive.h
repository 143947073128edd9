#pragma once

#include <cstdint>
#include <string>

#include "xecolor3.h"
#include "xecolor4.h"
#include "xematerial.h"
#include "xematerialid.h"
#include "xepointer.h"
#include "xetextureentry.h"
#include "xeuuid.h"
#include "xevector3.h"
#include "xevolume.h"
#include "xevolumeparams.h"
#include "xexform.h"

class XeDataPacker;
class XeMessageBuilder;
class XeMessageReader;
class XeVolumeMgr;

// A packed texture entry field could not be read.
constexpr std::int32_t TE_INVALID = 0x8;

// Primitive codes: the low nibble is the base shape; base 15 marks a legacy
// code whose whole byte is the code, otherwise the high nibble modifies.
constexpr std::uint8_t Xe_PCODE_NULL = 0x00;
constexpr std::uint8_t Xe_PCODE_CUBE = 1;
constexpr std::uint8_t Xe_PCODE_PRISM = 2;
constexpr std::uint8_t Xe_PCODE_TETRAHEDRON = 3;
constexpr std::uint8_t Xe_PCODE_PYRAMID = 4;
constexpr std::uint8_t Xe_PCODE_CYLINDER = 5;
constexpr std::uint8_t Xe_PCODE_CONE = 6;
constexpr std::uint8_t Xe_PCODE_SPHERE = 7;
constexpr std::uint8_t Xe_PCODE_VOLUME = 9;
constexpr std::uint8_t Xe_PCODE_APP = 14;
constexpr std::uint8_t Xe_PCODE_LEGACY = 15;
constexpr std::uint8_t Xe_PCODE_BASE_MASK = 0x0F;
constexpr std::uint8_t Xe_PCODE_HEMI_MASK = 0x10;
constexpr std::uint8_t Xe_PCODE_LEGACY_AVATAR = 0x2F;
constexpr std::uint8_t Xe_PCODE_LEGACY_GRASS = 0x5F;
constexpr std::uint8_t Xe_PCODE_TREE_NEW = 0x6F;
constexpr std::uint8_t Xe_PCODE_LEGACY_PART_SYS = 0x8F;
constexpr std::uint8_t Xe_PCODE_LEGACY_TEXT_BUBBLE = 0xEF;
constexpr std::uint8_t Xe_PCODE_LEGACY_TREE = 0xFF;

// Faces one packed texture entry field describes, and its size limit: at
// most MAX_TE_BUFFER - 1 received bytes plus an appended zero.
constexpr std::uint32_t MAX_TES = 45;
constexpr std::uint32_t MAX_TE_BUFFER = 4096;

// The decoded form of one packed "TextureEntry" field. Fixed-size so that
// decoding allocates nothing. Colours keep their wire form (255 - byte).
struct XeTEContents
{
    XeTEContents();

    XeUUID imageIds[MAX_TES];
    std::uint8_t colors[MAX_TES][4];
    float scaleS[MAX_TES];
    float scaleT[MAX_TES];
    std::int16_t offsetS[MAX_TES];
    std::int16_t offsetT[MAX_TES];
    std::int16_t rotations[MAX_TES];
    std::uint8_t bumpShinyFullbright[MAX_TES];
    std::uint8_t mediaTexGen[MAX_TES];
    std::uint8_t glows[MAX_TES];
    XeMaterialID materialIds[MAX_TES];
    std::uint8_t packedBuffer[MAX_TE_BUFFER];
    std::uint32_t size = 0;
    std::uint32_t faceCount = 0;
};

// The common base of in-world objects: kind code, motion, shape and one
// texture entry per face. The set-TE operations are the one road by which
// face parameters change; each returns the change bits of what it changed,
// nothing for a face index outside the face list.
class XePrimitive : public XeXform
{
public:
    XePrimitive();
    ~XePrimitive() override;

    XePrimitive(const XePrimitive&) = delete;
    XePrimitive& operator=(const XePrimitive&) = delete;

    // Replaces the shape: a shared volume of the manager at the detail, a
    // unique one, or with detail -1 a unique single-face one (which reports
    // false although it replaced the shape). True when the shape changed.
    virtual bool setVolume(const XeVolumeParams& volume_params, std::int32_t detail,
                           bool unique_volume = false);
    virtual void setNumTEs(std::uint8_t num_tes);
    virtual void setAllTESelected(bool sel);
    virtual void setAllTETextures(const XeUUID& tex_id);
    virtual void setTE(std::uint8_t index, const XeTextureEntry& te);
    virtual std::int32_t setTEColor(std::uint8_t te, const XeColor3& color);
    virtual std::int32_t setTEColor(std::uint8_t te, const XeColor4& color);
    virtual std::int32_t setTEAlpha(std::uint8_t te, float alpha);
    virtual std::int32_t setTETexture(std::uint8_t te, const XeUUID& tex_id);
    virtual std::int32_t setTEScale(std::uint8_t te, float s, float t);
    virtual std::int32_t setTEScaleS(std::uint8_t te, float s);
    virtual std::int32_t setTEScaleT(std::uint8_t te, float t);
    virtual std::int32_t setTEOffset(std::uint8_t te, float s, float t);
    virtual std::int32_t setTEOffsetS(std::uint8_t te, float s);
    virtual std::int32_t setTEOffsetT(std::uint8_t te, float t);
    virtual std::int32_t setTERotation(std::uint8_t te, float r);
    virtual std::int32_t setTEBumpShinyFullbright(std::uint8_t te, std::uint8_t bump);
    virtual std::int32_t setTEBumpShiny(std::uint8_t te, std::uint8_t bump);
    virtual std::int32_t setTEMediaTexGen(std::uint8_t te, std::uint8_t media);
    virtual std::int32_t setTEBumpmap(std::uint8_t te, std::uint8_t bump);
    virtual std::int32_t setTETexGen(std::uint8_t te, std::uint8_t texgen);
    virtual std::int32_t setTEShiny(std::uint8_t te, std::uint8_t shiny);
    virtual std::int32_t setTEFullbright(std::uint8_t te, std::uint8_t fullbright);
    virtual std::int32_t setTEMediaFlags(std::uint8_t te, std::uint8_t flags);
    virtual std::int32_t setTEGlow(std::uint8_t te, float glow);
    virtual std::int32_t setTEMaterialID(std::uint8_t te, const XeMaterialID& material_id);
    virtual std::int32_t setTEMaterialParams(std::uint8_t index, const XePointer<XeMaterial>& params);
    // Stores the physical material code; true when it changed.
    virtual bool setMaterial(std::uint8_t material);
    // Deselecting a face with a pending material update applies its
    // material id again, through the derived class's setter.
    virtual void setTESelected(std::uint8_t te, bool sel);

    std::uint8_t getNumTEs() const { return static_cast<std::uint8_t>(mTextureList.size()); }
    XeTextureEntry* getTE(std::uint8_t te_num) const { return mTextureList.getTexture(te_num); }
    // The index must be below getNumTEs().
    XeTextureEntry& getTERef(std::uint8_t te_num) const { return mTextureList.getTextureRef(te_num); }

    void setPCode(std::uint8_t p_code) { mPrimitiveCode = p_code; }
    std::uint8_t getPCode() const { return mPrimitiveCode; }
    std::string getPCodeString() const { return pCodeToString(mPrimitiveCode); }
    const XeVector3& getVelocity() const { return mVelocity; }
    const XeVector3& getAcceleration() const { return mAcceleration; }
    const XeVector3& getAngularVelocity() const { return mAngularVelocity; }
    void setVelocity(const XeVector3& v) { mVelocity = v; }
    void setAcceleration(const XeVector3& a) { mAcceleration = a; }
    void setAngularVelocity(const XeVector3& a) { mAngularVelocity = a; }
    XeVolume* getVolume() const { return mVolumep.get(); }
    const XeVolumeParams* getVolumeParams() const;
    std::uint8_t getMaterial() const { return mMaterial; }
    const XePrimTextureList& getTextureList() const { return mTextureList; }

    // Adds the faces' packed "TextureEntry" field to the current block.
    bool packTEMessage(XeMessageBuilder& builder) const;
    // Decodes the field of a received message without touching the faces. A
    // negative block number reads the first block.
    bool parseTEMessage(XeMessageReader& reader, const char* block_name, std::int32_t block_num,
                        XeTEContents& tec);
    std::int32_t applyParsedTEMessage(XeTEContents& tec);
    std::int32_t unpackTEMessage(XeMessageReader& reader, const char* block_name, std::int32_t block_num);
    // The field as the packer's size-prefixed binary data.
    std::int32_t unpackTEMessage(XeDataPacker& dp);

    static std::string pCodeToString(std::uint8_t pcode);
    // The world axes (0 X, 1 Y, 2 Z) along which planar s and t run on a
    // face of a box-like prim.
    static bool getTEAxes(std::uint8_t face, std::uint32_t* s_axis, std::uint32_t* t_axis);

    // The one volume manager of the process, installed once at start-up.
    static void setVolumeManager(XeVolumeMgr* volume_manager);
    // Deletes the manager; the result of its cleanup, false without one.
    static bool cleanupVolumeManager();
    static XeVolumeMgr* getVolumeManager() { return sVolumeManager; }

protected:
    std::uint8_t mPrimitiveCode = 0;
    XeVector3 mVelocity;
    XeVector3 mAcceleration;
    XeVector3 mAngularVelocity;
    XePointer<XeVolume> mVolumep;
    XePrimTextureList mTextureList;
    std::uint8_t mMaterial = 0;

    static XeVolumeMgr* sVolumeManager;

private:
    // Reads sections 1 to 11 of a field already in tec.packedBuffer.
    bool unpackTEFields(XeTEContents& tec);
    void releaseVolume();
};
