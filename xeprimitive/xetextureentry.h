#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "xecolor3.h"
#include "xecolor4.h"
#include "xegltfmaterial.h"
#include "xematerial.h"
#include "xematerialid.h"
#include "xemediaentry.h"
#include "xepointer.h"
#include "xesd.h"
#include "xeuuid.h"

// What a per-face setter changed; callers decide from these bits what to
// rebuild.
constexpr std::int32_t TE_CHANGE_NONE = 0;
constexpr std::int32_t TE_CHANGE_COLOR = 1;
constexpr std::int32_t TE_CHANGE_TEXTURE = 2;
constexpr std::int32_t TE_CHANGE_MEDIA = 4;

// The surface of one face of a primitive: texture and its transform, colour,
// bump, shininess and fullbright bits, texture-coordinate generation, glow,
// media, the legacy material and the PBR material with its per-face
// override.
//
// Every setter compares before it stores and returns the change bits (0 when
// nothing changed). The media entry exists exactly while bit 0 of the media
// flags is set.
class XeTextureEntry
{
public:
    // Texture-coordinate generation, held in bits 1-2 of the media flags.
    enum e_texgen : std::uint8_t
    {
        TEX_GEN_DEFAULT = 0x00,
        TEX_GEN_PLANAR = 0x02,
    };

    static constexpr std::uint8_t TEM_MEDIA_MASK = 0x01;
    static constexpr std::uint8_t TEM_TEX_GEN_MASK = 0x06;
    static constexpr std::uint8_t TEM_BUMP_MASK = 0x1F;
    static constexpr std::uint8_t TEM_FULLBRIGHT_MASK = 0x20;
    static constexpr std::uint8_t TEM_SHINY_MASK = 0xC0;
    static constexpr std::uint8_t TEM_BUMP_SHINY_MASK = TEM_BUMP_MASK | TEM_SHINY_MASK;
    static constexpr int TEM_FULLBRIGHT_SHIFT = 5;
    static constexpr int TEM_SHINY_SHIFT = 6;

    static const char* const MEDIA_VERSION_STRING_PREFIX;

    XeTextureEntry();
    // A new copy is not selected, has no pending update and no render
    // material; the rest is copied as by assignment.
    XeTextureEntry(const XeTextureEntry& other);
    // Copies the values, shares the legacy and PBR materials, and deep-copies
    // the media entry and the override. Selection, the pending mark and the
    // render material stay this entry's own.
    XeTextureEntry& operator=(const XeTextureEntry& other);
    virtual ~XeTextureEntry();

    virtual XeTextureEntry* createBlank() const;
    virtual XeTextureEntry* clone() const;
    virtual const XeUUID& getID() const { return mID; }

    float getScaleS() const { return mScaleS; }
    float getScaleT() const { return mScaleT; }
    float getOffsetS() const { return mOffsetS; }
    float getOffsetT() const { return mOffsetT; }
    float getRotation() const { return mRotation; }
    float getGlow() const { return mGlow; }
    const XeColor4& getColor() const { return mColor; }
    std::uint8_t getBumpmap() const { return mBump & TEM_BUMP_MASK; }
    std::uint8_t getFullbright() const { return (mBump & TEM_FULLBRIGHT_MASK) >> TEM_FULLBRIGHT_SHIFT; }
    std::uint8_t getShiny() const { return (mBump & TEM_SHINY_MASK) >> TEM_SHINY_SHIFT; }
    std::uint8_t getBumpShiny() const { return mBump & TEM_BUMP_SHINY_MASK; }
    std::uint8_t getBumpShinyFullbright() const { return mBump; }
    std::uint8_t getTexGen() const { return mMediaFlags & TEM_TEX_GEN_MASK; }
    // The whole media byte: has-media and texture-generation bits.
    std::uint8_t getMediaTexGen() const { return mMediaFlags; }
    bool hasMedia() const { return (mMediaFlags & TEM_MEDIA_MASK) != 0; }
    XeMediaEntry* getMediaData() const { return mMediaEntry.get(); }
    const XeMaterialID& getMaterialID() const { return mMaterialID; }
    const XePointer<XeMaterial>& getMaterialParams() const { return mMaterial; }
    XeGLTFMaterial* getGLTFMaterial() const { return mGLTFMaterial.get(); }
    XeGLTFMaterial* getGLTFMaterialOverride() const { return mGLTFMaterialOverride.get(); }
    // The material drawn: the render material when set, else the PBR one.
    XeGLTFMaterial* getGLTFRenderMaterial() const;
    bool isSelected() const { return mSelected; }
    bool isMaterialUpdatePending() const { return mMaterialUpdatePending; }

    std::int32_t setID(const XeUUID& id);
    std::int32_t setColor(const XeColor4& color);
    std::int32_t setColor(const XeColor3& color);
    std::int32_t setAlpha(float alpha);
    std::int32_t setScale(float s, float t);
    std::int32_t setScaleS(float s);
    std::int32_t setScaleT(float t);
    std::int32_t setOffset(float s, float t);
    std::int32_t setOffsetS(float s);
    std::int32_t setOffsetT(float t);
    // A value that is not finite is ignored.
    std::int32_t setRotation(float rotation);
    std::int32_t setBumpmap(std::uint8_t bump);
    std::int32_t setFullbright(std::uint8_t fullbright);
    std::int32_t setShiny(std::uint8_t shiny);
    std::int32_t setBumpShiny(std::uint8_t bump_shiny);
    std::int32_t setBumpShinyFullbright(std::uint8_t bump);
    std::int32_t setTexGen(std::uint8_t tex_gen);
    // Bit 0 only; the media entry is made or dropped with it.
    std::int32_t setMediaFlags(std::uint8_t media_flags);
    std::int32_t setMediaTexGen(std::uint8_t media);
    std::int32_t setGlow(float glow);
    // While the face is selected a change is marked pending; the first call
    // after deselection clears the mark (and reports a change) even for the
    // same id.
    std::int32_t setMaterialID(const XeMaterialID& id);
    // Always reports a change.
    std::int32_t setMaterialParams(const XePointer<XeMaterial>& material);
    std::int32_t setGLTFMaterialOverride(XeGLTFMaterial* material);
    std::int32_t setGLTFRenderMaterial(XeGLTFMaterial* material);
    // Reduces the override to its texture transforms, dropping it when
    // nothing else is left.
    std::int32_t setBaseMaterial();
    // Detaches this face from the old material and attaches it to the new.
    void setGLTFMaterial(XeGLTFMaterial* material);
    // Returns the previous value.
    bool setSelected(bool selected);

    // Undefined drops the media; anything else replaces all media fields.
    bool updateMediaData(const XeSD& media_data);
    // Changes only the media fields whose keys the value has.
    bool mergeIntoMediaData(const XeSD& media_fields);

    XeSD asXeSD() const;
    void asXeSD(XeSD& sd) const;
    // False at the first missing required key, with the values before it
    // applied.
    bool fromXeSD(const XeSD& sd);

    // "x-mv:" + decimal version + "/" + agent id.
    static bool isMediaVersionString(const std::string& version_string);
    static std::uint32_t getMediaVersionFromString(const std::string& version_string);
    static XeUUID getMediaAgentIDFromString(const std::string& version_string);

private:
    void syncMediaEntry();

    float mScaleS = 1.f;
    float mScaleT = 1.f;
    float mOffsetS = 0.f;
    float mOffsetT = 0.f;
    float mRotation = 0.f;
    bool mSelected = false;
    XeUUID mID;
    XeColor4 mColor{1.f, 1.f, 1.f, 1.f};
    std::uint8_t mBump = 0;
    std::uint8_t mMediaFlags = 0;
    float mGlow = 0.f;
    bool mMaterialUpdatePending = false;
    XeMaterialID mMaterialID;
    XePointer<XeMaterial> mMaterial;
    XePointer<XeGLTFMaterial> mGLTFMaterial;
    XePointer<XeGLTFMaterial> mGLTFMaterialOverride;
    XePointer<XeGLTFMaterial> mGLTFRenderMaterial;
    std::unique_ptr<XeMediaEntry> mMediaEntry;
};

// One texture entry per face of a primitive, in face order. Face indices
// are 8-bit; out-of-range indices change nothing.
class XePrimTextureList
{
public:
    using TextureEntryFactory = XeTextureEntry* (*)();
    // Makes the entries setSize adds when there is nothing to copy.
    static TextureEntryFactory sTextureEntryFactory;

    XePrimTextureList() = default;
    XePrimTextureList(const XePrimTextureList&) = delete;
    XePrimTextureList& operator=(const XePrimTextureList&) = delete;
    virtual ~XePrimTextureList() = default;

    std::int32_t size() const { return static_cast<std::int32_t>(mEntryList.size()); }
    XeTextureEntry* getTexture(std::uint8_t index) const;
    // The caller must pass an index below the count; any other is fatal.
    XeTextureEntry& getTextureRef(std::uint8_t index) const;
    // Replaces the entry at the index by a clone of te.
    std::int32_t copyTexture(std::uint8_t index, const XeTextureEntry& te);
    // New slots get clones of the last entry there was (or factory entries);
    // a negative size counts as 0.
    void setSize(std::int32_t new_size);
    void setAllIDs(const XeUUID& id);

    std::int32_t setID(std::uint8_t index, const XeUUID& id) { return forward(index, &XeTextureEntry::setID, id); }
    std::int32_t setColor(std::uint8_t index, const XeColor3& color)
    {
        return forward(index, static_cast<std::int32_t (XeTextureEntry::*)(const XeColor3&)>(&XeTextureEntry::setColor),
                       color);
    }
    std::int32_t setColor(std::uint8_t index, const XeColor4& color)
    {
        return forward(index, static_cast<std::int32_t (XeTextureEntry::*)(const XeColor4&)>(&XeTextureEntry::setColor),
                       color);
    }
    std::int32_t setAlpha(std::uint8_t index, float alpha) { return forward(index, &XeTextureEntry::setAlpha, alpha); }
    std::int32_t setScale(std::uint8_t index, float s, float t) { return forward(index, &XeTextureEntry::setScale, s, t); }
    std::int32_t setScaleS(std::uint8_t index, float s) { return forward(index, &XeTextureEntry::setScaleS, s); }
    std::int32_t setScaleT(std::uint8_t index, float t) { return forward(index, &XeTextureEntry::setScaleT, t); }
    std::int32_t setOffset(std::uint8_t index, float s, float t)
    {
        return forward(index, &XeTextureEntry::setOffset, s, t);
    }
    std::int32_t setOffsetS(std::uint8_t index, float s) { return forward(index, &XeTextureEntry::setOffsetS, s); }
    std::int32_t setOffsetT(std::uint8_t index, float t) { return forward(index, &XeTextureEntry::setOffsetT, t); }
    std::int32_t setRotation(std::uint8_t index, float r) { return forward(index, &XeTextureEntry::setRotation, r); }
    std::int32_t setBumpShinyFullbright(std::uint8_t index, std::uint8_t v)
    {
        return forward(index, &XeTextureEntry::setBumpShinyFullbright, v);
    }
    std::int32_t setBumpShiny(std::uint8_t index, std::uint8_t v)
    {
        return forward(index, &XeTextureEntry::setBumpShiny, v);
    }
    std::int32_t setBumpmap(std::uint8_t index, std::uint8_t v) { return forward(index, &XeTextureEntry::setBumpmap, v); }
    std::int32_t setMediaTexGen(std::uint8_t index, std::uint8_t v)
    {
        return forward(index, &XeTextureEntry::setMediaTexGen, v);
    }
    std::int32_t setTexGen(std::uint8_t index, std::uint8_t v) { return forward(index, &XeTextureEntry::setTexGen, v); }
    std::int32_t setShiny(std::uint8_t index, std::uint8_t v) { return forward(index, &XeTextureEntry::setShiny, v); }
    std::int32_t setFullbright(std::uint8_t index, std::uint8_t v)
    {
        return forward(index, &XeTextureEntry::setFullbright, v);
    }
    std::int32_t setMediaFlags(std::uint8_t index, std::uint8_t v)
    {
        return forward(index, &XeTextureEntry::setMediaFlags, v);
    }
    std::int32_t setGlow(std::uint8_t index, float glow) { return forward(index, &XeTextureEntry::setGlow, glow); }
    std::int32_t setMaterialID(std::uint8_t index, const XeMaterialID& id)
    {
        return forward(index, &XeTextureEntry::setMaterialID, id);
    }
    std::int32_t setMaterialParams(std::uint8_t index, const XePointer<XeMaterial>& material)
    {
        return forward(index, &XeTextureEntry::setMaterialParams, material);
    }

    std::vector<std::unique_ptr<XeTextureEntry>> mEntryList;

private:
    template <class Setter, class... Args>
    std::int32_t forward(std::uint8_t index, Setter setter, const Args&... args)
    {
        XeTextureEntry* te = getTexture(index);
        return te ? (te->*setter)(args...) : TE_CHANGE_NONE;
    }
};
