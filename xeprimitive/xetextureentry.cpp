#include "xetextureentry.h"

#include <cmath>
#include <cstdlib>

#include "xeerror.h"
#include "xeprintf.h"

namespace
{
const char* const IMAGE_ID_KEY = "imageid";
const char* const COLORS_KEY = "colors";
const char* const SCALE_S_KEY = "scales";
const char* const SCALE_T_KEY = "scalet";
const char* const OFFSET_S_KEY = "offsets";
const char* const OFFSET_T_KEY = "offsett";
const char* const ROTATION_KEY = "imagerot";
const char* const BUMP_KEY = "bump";
const char* const FULLBRIGHT_KEY = "fullbright";
const char* const MEDIA_FLAGS_KEY = "media_flags";
const char* const MEDIA_DATA_KEY = "media_data";
const char* const GLOW_KEY = "glow";
const char* const GLTF_OVERRIDE_KEY = "gltf_override";

// Stores the value when it differs; the given bits when it did.
template <class T>
std::int32_t store(T& field, const T& value, std::int32_t change)
{
    if (field == value)
    {
        return TE_CHANGE_NONE;
    }
    field = value;
    return change;
}

// Replaces the masked bits of a byte by those of the value.
std::int32_t storeBits(std::uint8_t& field, std::uint8_t value, std::uint8_t mask)
{
    return store(field, static_cast<std::uint8_t>((field & ~mask) | (value & mask)), TE_CHANGE_TEXTURE);
}

XeTextureEntry* makeDefaultEntry()
{
    return new XeTextureEntry();
}
} // namespace

const char* const XeTextureEntry::MEDIA_VERSION_STRING_PREFIX = "x-mv:";

XePrimTextureList::TextureEntryFactory XePrimTextureList::sTextureEntryFactory = &makeDefaultEntry;

XeTextureEntry::XeTextureEntry() = default;

XeTextureEntry::XeTextureEntry(const XeTextureEntry& other)
{
    *this = other;
}

XeTextureEntry& XeTextureEntry::operator=(const XeTextureEntry& other)
{
    if (this == &other)
    {
        return *this;
    }
    mID = other.mID;
    mScaleS = other.mScaleS;
    mScaleT = other.mScaleT;
    mOffsetS = other.mOffsetS;
    mOffsetT = other.mOffsetT;
    mRotation = other.mRotation;
    mColor = other.mColor;
    mBump = other.mBump;
    mMediaFlags = other.mMediaFlags;
    mGlow = other.mGlow;
    mMaterialID = other.mMaterialID;
    mMaterial = other.mMaterial;

    mMediaEntry.reset(other.mMediaEntry ? new XeMediaEntry(*other.mMediaEntry) : nullptr);

    // Attach again even to the same material: every entry that uses it
    // holds exactly one attachment.
    if (mGLTFMaterial)
    {
        mGLTFMaterial->detachFace(this);
    }
    mGLTFMaterial = other.mGLTFMaterial;
    if (mGLTFMaterial)
    {
        mGLTFMaterial->attachFace(this);
    }

    mGLTFMaterialOverride =
        other.mGLTFMaterialOverride ? new XeGLTFMaterial(*other.mGLTFMaterialOverride) : nullptr;
    return *this;
}

XeTextureEntry::~XeTextureEntry()
{
    if (mGLTFMaterial)
    {
        mGLTFMaterial->detachFace(this);
    }
}

XeTextureEntry* XeTextureEntry::createBlank() const
{
    return new XeTextureEntry();
}

XeTextureEntry* XeTextureEntry::clone() const
{
    return new XeTextureEntry(*this);
}

XeGLTFMaterial* XeTextureEntry::getGLTFRenderMaterial() const
{
    return mGLTFRenderMaterial ? mGLTFRenderMaterial.get() : mGLTFMaterial.get();
}

std::int32_t XeTextureEntry::setID(const XeUUID& id)
{
    return store(mID, id, TE_CHANGE_TEXTURE);
}

std::int32_t XeTextureEntry::setColor(const XeColor4& color)
{
    return store(mColor, color, TE_CHANGE_COLOR);
}

std::int32_t XeTextureEntry::setColor(const XeColor3& color)
{
    return store(mColor, XeColor4(color, mColor.a), TE_CHANGE_COLOR);
}

std::int32_t XeTextureEntry::setAlpha(float alpha)
{
    return store(mColor.a, alpha, TE_CHANGE_COLOR);
}

std::int32_t XeTextureEntry::setScale(float s, float t)
{
    return setScaleS(s) | setScaleT(t);
}

std::int32_t XeTextureEntry::setScaleS(float s)
{
    return store(mScaleS, s, TE_CHANGE_TEXTURE);
}

std::int32_t XeTextureEntry::setScaleT(float t)
{
    return store(mScaleT, t, TE_CHANGE_TEXTURE);
}

std::int32_t XeTextureEntry::setOffset(float s, float t)
{
    return setOffsetS(s) | setOffsetT(t);
}

std::int32_t XeTextureEntry::setOffsetS(float s)
{
    return store(mOffsetS, s, TE_CHANGE_TEXTURE);
}

std::int32_t XeTextureEntry::setOffsetT(float t)
{
    return store(mOffsetT, t, TE_CHANGE_TEXTURE);
}

std::int32_t XeTextureEntry::setRotation(float rotation)
{
    if (!std::isfinite(rotation))
    {
        return TE_CHANGE_NONE;
    }
    return store(mRotation, rotation, TE_CHANGE_TEXTURE);
}

std::int32_t XeTextureEntry::setBumpmap(std::uint8_t bump)
{
    return storeBits(mBump, bump, TEM_BUMP_MASK);
}

std::int32_t XeTextureEntry::setFullbright(std::uint8_t fullbright)
{
    return storeBits(mBump, static_cast<std::uint8_t>((fullbright & 1) << TEM_FULLBRIGHT_SHIFT), TEM_FULLBRIGHT_MASK);
}

std::int32_t XeTextureEntry::setShiny(std::uint8_t shiny)
{
    return storeBits(mBump, static_cast<std::uint8_t>((shiny & 3) << TEM_SHINY_SHIFT), TEM_SHINY_MASK);
}

std::int32_t XeTextureEntry::setBumpShiny(std::uint8_t bump_shiny)
{
    return storeBits(mBump, bump_shiny, TEM_BUMP_SHINY_MASK);
}

std::int32_t XeTextureEntry::setBumpShinyFullbright(std::uint8_t bump)
{
    return store(mBump, bump, TE_CHANGE_TEXTURE);
}

std::int32_t XeTextureEntry::setTexGen(std::uint8_t tex_gen)
{
    return storeBits(mMediaFlags, tex_gen, TEM_TEX_GEN_MASK);
}

std::int32_t XeTextureEntry::setMediaFlags(std::uint8_t media_flags)
{
    if ((mMediaFlags & TEM_MEDIA_MASK) == (media_flags & TEM_MEDIA_MASK))
    {
        return TE_CHANGE_NONE;
    }
    mMediaFlags = static_cast<std::uint8_t>((mMediaFlags & ~TEM_MEDIA_MASK) | (media_flags & TEM_MEDIA_MASK));
    syncMediaEntry();
    return TE_CHANGE_MEDIA;
}

std::int32_t XeTextureEntry::setMediaTexGen(std::uint8_t media)
{
    const std::int32_t changed = setTexGen(media);
    return changed | setMediaFlags(media);
}

std::int32_t XeTextureEntry::setGlow(float glow)
{
    return store(mGlow, glow, TE_CHANGE_TEXTURE);
}

std::int32_t XeTextureEntry::setMaterialID(const XeMaterialID& id)
{
    if (mMaterialID == id && (!mMaterialUpdatePending || mSelected))
    {
        return TE_CHANGE_NONE;
    }
    mMaterialUpdatePending = mSelected;
    mMaterialID = id;
    return TE_CHANGE_TEXTURE;
}

std::int32_t XeTextureEntry::setMaterialParams(const XePointer<XeMaterial>& material)
{
    if (mSelected)
    {
        mMaterialUpdatePending = true;
    }
    mMaterial = material;
    return TE_CHANGE_TEXTURE;
}

std::int32_t XeTextureEntry::setGLTFMaterialOverride(XeGLTFMaterial* material)
{
    if (mGLTFMaterialOverride == material)
    {
        return TE_CHANGE_NONE;
    }
    mGLTFMaterialOverride = material;
    return TE_CHANGE_TEXTURE;
}

std::int32_t XeTextureEntry::setGLTFRenderMaterial(XeGLTFMaterial* material)
{
    if (mGLTFRenderMaterial == material)
    {
        return TE_CHANGE_NONE;
    }
    mGLTFRenderMaterial = material;
    return TE_CHANGE_TEXTURE;
}

std::int32_t XeTextureEntry::setBaseMaterial()
{
    if (!mGLTFMaterialOverride)
    {
        return TE_CHANGE_NONE;
    }
    std::int32_t changed = mGLTFMaterialOverride->keepTransformsOnly() ? TE_CHANGE_TEXTURE : TE_CHANGE_NONE;
    if (*mGLTFMaterialOverride == GLTF_DEFAULT_MATERIAL)
    {
        mGLTFMaterialOverride = nullptr;
        changed = TE_CHANGE_TEXTURE;
    }
    return changed;
}

void XeTextureEntry::setGLTFMaterial(XeGLTFMaterial* material)
{
    if (mGLTFMaterial == material)
    {
        return;
    }
    if (mGLTFMaterial)
    {
        mGLTFMaterial->detachFace(this);
    }
    mGLTFMaterial = material;
    if (mGLTFMaterial)
    {
        mGLTFMaterial->attachFace(this);
    }
    else
    {
        mGLTFRenderMaterial = nullptr;
    }
}

bool XeTextureEntry::setSelected(bool selected)
{
    const bool previous = mSelected;
    mSelected = selected;
    return previous;
}

void XeTextureEntry::syncMediaEntry()
{
    if (hasMedia() && !mMediaEntry)
    {
        mMediaEntry = std::make_unique<XeMediaEntry>();
    }
    else if (!hasMedia())
    {
        mMediaEntry.reset();
    }
}

bool XeTextureEntry::updateMediaData(const XeSD& media_data)
{
    if (media_data.isUndefined())
    {
        mMediaFlags &= static_cast<std::uint8_t>(~TEM_MEDIA_MASK);
        syncMediaEntry();
        return false;
    }
    mMediaFlags |= TEM_MEDIA_MASK;
    syncMediaEntry();
    // The caller only learns that media is present; refused fields keep
    // their values inside the entry.
    mMediaEntry->readSD(media_data);
    return true;
}

bool XeTextureEntry::mergeIntoMediaData(const XeSD& media_fields)
{
    mMediaFlags |= TEM_MEDIA_MASK;
    syncMediaEntry();
    return mMediaEntry->mergeSD(media_fields);
}

XeSD XeTextureEntry::asXeSD() const
{
    XeSD sd = XeSD::newMap();
    asXeSD(sd);
    return sd;
}

void XeTextureEntry::asXeSD(XeSD& sd) const
{
    sd[IMAGE_ID_KEY] = mID;
    sd[COLORS_KEY] = mColor.getValue();
    sd[SCALE_S_KEY] = XeSD::Real(mScaleS);
    sd[SCALE_T_KEY] = XeSD::Real(mScaleT);
    sd[OFFSET_S_KEY] = XeSD::Real(mOffsetS);
    sd[OFFSET_T_KEY] = XeSD::Real(mOffsetT);
    sd[ROTATION_KEY] = XeSD::Real(mRotation);
    sd[BUMP_KEY] = XeSD::Integer(getBumpShiny());
    sd[FULLBRIGHT_KEY] = XeSD::Integer(getFullbright());
    sd[MEDIA_FLAGS_KEY] = XeSD::Integer(mMediaFlags);
    if (hasMedia())
    {
        sd[MEDIA_DATA_KEY] = mMediaEntry ? mMediaEntry->toSD() : XeSD();
    }
    sd[GLOW_KEY] = XeSD::Real(mGlow);
    if (mGLTFMaterialOverride)
    {
        sd[GLTF_OVERRIDE_KEY] = mGLTFMaterialOverride->toJSONText(false);
    }
}

bool XeTextureEntry::fromXeSD(const XeSD& sd)
{
    if (!sd.hasKey(IMAGE_ID_KEY))
    {
        return false;
    }
    setID(sd.at(IMAGE_ID_KEY).toUUID());
    if (!sd.hasKey(COLORS_KEY))
    {
        return false;
    }
    setColor(XeColor4(sd.at(COLORS_KEY)));
    if (!sd.hasKey(SCALE_S_KEY) || !sd.hasKey(SCALE_T_KEY))
    {
        return false;
    }
    setScale(static_cast<float>(sd.at(SCALE_S_KEY).toReal()), static_cast<float>(sd.at(SCALE_T_KEY).toReal()));
    if (!sd.hasKey(OFFSET_S_KEY) || !sd.hasKey(OFFSET_T_KEY))
    {
        return false;
    }
    setOffset(static_cast<float>(sd.at(OFFSET_S_KEY).toReal()), static_cast<float>(sd.at(OFFSET_T_KEY).toReal()));
    if (!sd.hasKey(ROTATION_KEY))
    {
        return false;
    }
    setRotation(static_cast<float>(sd.at(ROTATION_KEY).toReal()));
    if (!sd.hasKey(BUMP_KEY))
    {
        return false;
    }
    setBumpShiny(static_cast<std::uint8_t>(sd.at(BUMP_KEY).toInteger()));
    if (!sd.hasKey(FULLBRIGHT_KEY))
    {
        return false;
    }
    setFullbright(static_cast<std::uint8_t>(sd.at(FULLBRIGHT_KEY).toInteger()));
    if (!sd.hasKey(MEDIA_FLAGS_KEY))
    {
        return false;
    }
    setMediaTexGen(static_cast<std::uint8_t>(sd.at(MEDIA_FLAGS_KEY).toInteger() & 0x07));

    const bool has_media_data = sd.hasKey(MEDIA_DATA_KEY);
    if (hasMedia() != has_media_data)
    {
        XE_WARNS() << "XeTextureEntry::fromXeSD: media_flags (" << (hasMedia() ? 1 : 0)
                   << ") does not match presence of media_data (" << (has_media_data ? 1 : 0) << ").  Fixing.";
    }
    updateMediaData(sd.at(MEDIA_DATA_KEY));

    if (sd.hasKey(GLOW_KEY))
    {
        setGlow(static_cast<float>(sd.at(GLOW_KEY).toReal()));
    }

    if (sd.hasKey(GLTF_OVERRIDE_KEY))
    {
        if (!mGLTFMaterialOverride)
        {
            mGLTFMaterialOverride = new XeGLTFMaterial();
        }
        const std::string json = sd.at(GLTF_OVERRIDE_KEY).toString();
        std::string warn_msg;
        std::string error_msg;
        if (!mGLTFMaterialOverride->parseJSONText(json, warn_msg, error_msg))
        {
            XE_WARNS() << format_to_string("Failed to parse GLTF json: %s -- %s", warn_msg.c_str(),
                                           error_msg.c_str());
            XE_WARNS() << json;
            mGLTFMaterialOverride = nullptr;
        }
    }
    return true;
}

bool XeTextureEntry::isMediaVersionString(const std::string& version_string)
{
    return version_string.find(MEDIA_VERSION_STRING_PREFIX) != std::string::npos;
}

std::uint32_t XeTextureEntry::getMediaVersionFromString(const std::string& version_string)
{
    if (!isMediaVersionString(version_string))
    {
        return 0;
    }
    // The number is read right after the prefix's length from the start,
    // wherever the prefix was found; strtoul stops at the "/".
    const std::size_t prefix_length = std::char_traits<char>::length(MEDIA_VERSION_STRING_PREFIX);
    return static_cast<std::uint32_t>(std::strtoul(version_string.c_str() + prefix_length, nullptr, 10));
}

XeUUID XeTextureEntry::getMediaAgentIDFromString(const std::string& version_string)
{
    XeUUID id;
    const std::size_t prefix_at = version_string.find(MEDIA_VERSION_STRING_PREFIX);
    if (prefix_at == std::string::npos)
    {
        return id;
    }
    const std::size_t slash = version_string.find('/', prefix_at + 5);
    if (slash != std::string::npos)
    {
        id.set(version_string.substr(slash + 1), false);
    }
    return id;
}

XeTextureEntry* XePrimTextureList::getTexture(std::uint8_t index) const
{
    return index < mEntryList.size() ? mEntryList[index].get() : nullptr;
}

XeTextureEntry& XePrimTextureList::getTextureRef(std::uint8_t index) const
{
    if (index >= mEntryList.size())
    {
        XE_ERRS() << "Texture index out of bounds, index: " << static_cast<int>(index)
                  << " mEntryList.size(): " << mEntryList.size();
    }
    return *mEntryList[index];
}

std::int32_t XePrimTextureList::copyTexture(std::uint8_t index, const XeTextureEntry& te)
{
    if (index >= mEntryList.size())
    {
        XE_WARNS() << "ignore copy of index = " << static_cast<int>(index)
                   << " into texture entry list of size = " << mEntryList.size();
        return TE_CHANGE_NONE;
    }
    mEntryList[index].reset(te.clone());
    return TE_CHANGE_TEXTURE;
}

void XePrimTextureList::setSize(std::int32_t new_size)
{
    const std::size_t wanted = new_size < 0 ? 0 : static_cast<std::size_t>(new_size);
    const std::size_t count = mEntryList.size();
    if (wanted > count)
    {
        const XeTextureEntry* last = count > 0 ? mEntryList[count - 1].get() : nullptr;
        mEntryList.reserve(wanted);
        for (std::size_t i = count; i < wanted; ++i)
        {
            mEntryList.emplace_back(last ? last->clone() : sTextureEntryFactory());
        }
    }
    else
    {
        mEntryList.resize(wanted);
    }
}

void XePrimTextureList::setAllIDs(const XeUUID& id)
{
    for (auto& te : mEntryList)
    {
        if (te)
        {
            te->setID(id);
        }
    }
}
