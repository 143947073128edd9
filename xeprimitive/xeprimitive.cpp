#include "xeprimitive.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <type_traits>
#include <utility>

#include "xedatapacker.h"
#include "xeerror.h"
#include "xemessagebuilder.h"
#include "xemessagereader.h"
#include "xemessagestringtable.h"
#include "xemessagetemplate.h"
#include "xeprintf.h"
#include "xevolumemgr.h"

XeVolumeMgr* XePrimitive::sVolumeManager = nullptr;

namespace
{
static_assert(std::is_trivially_copyable_v<XeUUID> && sizeof(XeUUID) == 16);
static_assert(std::is_trivially_copyable_v<XeMaterialID> && sizeof(XeMaterialID) == 16);

constexpr float TWO_PI = 6.283185307179586f;
// 32768 / 2 pi and its inverse: rotations travel as signed 16-bit fractions
// of a turn.
constexpr float TE_ROTATION_PACK = 5215.189f;
constexpr float TE_ROTATION_UNPACK = 0.00019174760f;
constexpr float OO_255 = 1.f / 255.f;
constexpr float OO_32767 = 1.f / 32767.f;

// The byte widths and wire types of the eleven sections, in field order.
struct SectionShape
{
    std::uint32_t width;
    EMsgVariableType type;
};
constexpr SectionShape kSections[] = {
    {16, MVT_UUID}, {4, MVT_U8}, {4, MVT_F32}, {4, MVT_F32}, {2, MVT_S16},   {2, MVT_S16},
    {2, MVT_S16},   {1, MVT_U8}, {1, MVT_U8},  {1, MVT_U8},  {16, MVT_UUID},
};
constexpr std::size_t SECTION_COUNT = sizeof(kSections) / sizeof(kSections[0]);

// Bytes of the 7-bit-group bitmask of a mask whose highest bit is face f.
constexpr std::uint32_t maskBytes(std::uint32_t face)
{
    return face / 7 + 1;
}

// The largest field the writer can produce: every face holding a value of
// its own in every section. It exceeds MAX_TE_BUFFER, so the write buffer is
// sized by it.
constexpr std::uint32_t maxPackedSize()
{
    std::uint32_t total = 0;
    for (const SectionShape& s : kSections)
    {
        total += s.width;
        for (std::uint32_t f = 0; f + 1 < MAX_TES; ++f)
        {
            total += maskBytes(f) + s.width;
        }
    }
    return total + static_cast<std::uint32_t>(SECTION_COUNT - 1);
}
constexpr std::uint32_t MAX_TE_PACKED_SIZE = maxPackedSize();
static_assert(MAX_TE_PACKED_SIZE == 4166);

// Received fields up to this size are truncated to MAX_TE_BUFFER - 1 bytes;
// a packer field above it is refused rather than read into an unbounded
// buffer. It holds anything our writer produces.
constexpr std::int32_t MAX_TE_PACKER_FIELD = 2 * MAX_TE_BUFFER;

std::uint8_t* bytesOf(void* array)
{
    return static_cast<std::uint8_t*>(array);
}

// The per-face value arrays of the contents, in section order.
struct SectionArrays
{
    std::uint8_t* data[SECTION_COUNT];
};

SectionArrays sectionArrays(XeTEContents& tec)
{
    return {{bytesOf(tec.imageIds), bytesOf(tec.colors), bytesOf(tec.scaleS), bytesOf(tec.scaleT),
             bytesOf(tec.offsetS), bytesOf(tec.offsetT), bytesOf(tec.rotations),
             bytesOf(tec.bumpShinyFullbright), bytesOf(tec.mediaTexGen), bytesOf(tec.glows),
             bytesOf(tec.materialIds)}};
}

// Writes one section: the last face's value, then each other distinct value
// once with the mask of every lower face holding it. Returns the bytes
// written.
std::uint32_t packTEField(std::uint8_t* cur, const std::uint8_t* values, std::uint32_t width,
                          std::uint32_t last_face, EMsgVariableType type)
{
    std::uint8_t* const start = cur;
    auto value = [&](std::uint32_t face) { return values + face * width; };
    htolememcpy(cur, value(last_face), type, width);
    cur += width;
    for (std::int32_t face = static_cast<std::int32_t>(last_face) - 1; face >= 0; --face)
    {
        const std::uint32_t f = static_cast<std::uint32_t>(face);
        bool written_above = false;
        for (std::uint32_t above = f + 1; above <= last_face && !written_above; ++above)
        {
            written_above = std::memcmp(value(f), value(above), width) == 0;
        }
        if (written_above)
        {
            continue;
        }
        std::uint64_t mask = 0;
        for (std::uint32_t g = 0; g <= f; ++g)
        {
            if (std::memcmp(value(f), value(g), width) == 0)
            {
                mask |= std::uint64_t(1) << g;
            }
        }
        std::uint32_t groups = 1;
        while (groups < 10 && (mask >> (7 * groups)) != 0)
        {
            ++groups;
        }
        for (std::uint32_t g = groups; g-- > 0;)
        {
            const std::uint8_t bits = static_cast<std::uint8_t>((mask >> (7 * g)) & 0x7F);
            *cur++ = g > 0 ? static_cast<std::uint8_t>(bits | 0x80) : bits;
        }
        htolememcpy(cur, value(f), type, width);
        cur += width;
    }
    return static_cast<std::uint32_t>(cur - start);
}

void warnExhausted(std::uint32_t width, std::ptrdiff_t left)
{
    XE_WARNS("TEXTUREENTRY") << "Buffer exhausted! Requires " << width << " + 1 bytes for default, " << left
                             << " bytes remaning.";
}

// Reads one section into the values of faces 0 .. count - 1. Every read is
// bounded by end; on failure cur is left at end.
bool unpack_TEField(std::uint8_t* dest, std::uint32_t count, const std::uint8_t*& cur,
                    const std::uint8_t* end, std::uint32_t width, EMsgVariableType type)
{
    if (end - cur < static_cast<std::ptrdiff_t>(width) + 1)
    {
        warnExhausted(width, end - cur);
        cur = end;
        return false;
    }
    for (std::uint32_t i = 0; i < count; ++i)
    {
        htolememcpy(dest + i * width, cur, type, width);
    }
    cur += width;

    while (cur < end)
    {
        std::uint64_t mask = 0;
        for (;;)
        {
            const std::uint8_t byte = *cur++;
            mask = (mask << 7) | (byte & 0x7F);
            if ((byte & 0x80) == 0)
            {
                break;
            }
            if (cur >= end)
            {
                XE_WARNS("TEXTUREENTRY") << "Buffer exhausted! Reading index flags.";
                cur = end;
                return false;
            }
        }
        if (mask == 0)
        {
            return true;
        }
        if (end - cur < static_cast<std::ptrdiff_t>(width) + 1)
        {
            warnExhausted(width, end - cur);
            cur = end;
            return false;
        }
        for (std::uint32_t i = 0; i < count && i < 64; ++i)
        {
            if (mask & (std::uint64_t(1) << i))
            {
                htolememcpy(dest + i * width, cur, type, width);
            }
        }
        cur += width;
    }
    return true;
}

const char* textureEntryName()
{
    static const char* const name = xe_intern_message_name("TextureEntry");
    return name;
}
} // namespace

XeTEContents::XeTEContents()
{
    for (auto& color : colors)
    {
        color[0] = color[1] = color[2] = 0;
        color[3] = 255;
    }
    std::fill(std::begin(scaleS), std::end(scaleS), 0.f);
    std::fill(std::begin(scaleT), std::end(scaleT), 0.f);
    std::fill(std::begin(offsetS), std::end(offsetS), std::int16_t(0));
    std::fill(std::begin(offsetT), std::end(offsetT), std::int16_t(0));
    std::fill(std::begin(rotations), std::end(rotations), std::int16_t(0));
    std::fill(std::begin(bumpShinyFullbright), std::end(bumpShinyFullbright), std::uint8_t(0));
    std::fill(std::begin(mediaTexGen), std::end(mediaTexGen), std::uint8_t(0));
    std::fill(std::begin(glows), std::end(glows), std::uint8_t(0));
    std::fill(std::begin(packedBuffer), std::end(packedBuffer), std::uint8_t(0));
}

XePrimitive::XePrimitive() = default;

XePrimitive::~XePrimitive()
{
    releaseVolume();
}

void XePrimitive::releaseVolume()
{
    if (mVolumep.notNull() && sVolumeManager)
    {
        sVolumeManager->unrefVolume(mVolumep.get());
    }
    mVolumep = nullptr;
}

const XeVolumeParams* XePrimitive::getVolumeParams() const
{
    return mVolumep.notNull() ? &mVolumep->getParams() : nullptr;
}

bool XePrimitive::setVolume(const XeVolumeParams& volume_params, std::int32_t detail, bool unique_volume)
{
    if (detail < 0)
    {
        setChanged(0x10);
        releaseVolume();
        mVolumep = new XeVolume(volume_params, 1.f, true, true);
        setNumTEs(static_cast<std::uint8_t>(mVolumep->getNumFaces()));
        return false;
    }

    const float volume_detail = XeVolumeLODGroup::scaleFromDetail(detail);
    const bool same = mVolumep.notNull() && mVolumep->getParams() == volume_params &&
                      mVolumep->getDetail() == volume_detail;
    if (same)
    {
        return false;
    }

    XePointer<XeVolume> volumep;
    if (unique_volume)
    {
        volumep = new XeVolume(volume_params, volume_detail, false, true);
    }
    else
    {
        if (!sVolumeManager)
        {
            XE_WARNS() << "No volume manager to share a volume from";
            return false;
        }
        volumep = sVolumeManager->refVolume(volume_params, detail);
        if (volumep == mVolumep)
        {
            sVolumeManager->unrefVolume(volumep.get());
            return true;
        }
    }

    setChanged(0x10);
    releaseVolume();
    mVolumep = volumep;
    setNumTEs(static_cast<std::uint8_t>(mVolumep->getNumFaces()));
    return true;
}

void XePrimitive::setNumTEs(std::uint8_t num_tes)
{
    mTextureList.setSize(num_tes);
}

void XePrimitive::setAllTESelected(bool sel)
{
    for (std::uint8_t i = 0, n = getNumTEs(); i < n; ++i)
    {
        setTESelected(i, sel);
    }
}

void XePrimitive::setAllTETextures(const XeUUID& tex_id)
{
    mTextureList.setAllIDs(tex_id);
}

void XePrimitive::setTE(std::uint8_t index, const XeTextureEntry& te)
{
    mTextureList.copyTexture(index, te);
}

std::int32_t XePrimitive::setTEColor(std::uint8_t te, const XeColor3& color)
{
    return mTextureList.setColor(te, color);
}

std::int32_t XePrimitive::setTEColor(std::uint8_t te, const XeColor4& color)
{
    return mTextureList.setColor(te, color);
}

std::int32_t XePrimitive::setTEAlpha(std::uint8_t te, float alpha)
{
    return mTextureList.setAlpha(te, alpha);
}

std::int32_t XePrimitive::setTETexture(std::uint8_t te, const XeUUID& tex_id)
{
    return mTextureList.setID(te, tex_id);
}

std::int32_t XePrimitive::setTEScale(std::uint8_t te, float s, float t)
{
    return mTextureList.setScale(te, s, t);
}

std::int32_t XePrimitive::setTEScaleS(std::uint8_t te, float s)
{
    return mTextureList.setScaleS(te, s);
}

std::int32_t XePrimitive::setTEScaleT(std::uint8_t te, float t)
{
    return mTextureList.setScaleT(te, t);
}

std::int32_t XePrimitive::setTEOffset(std::uint8_t te, float s, float t)
{
    return mTextureList.setOffset(te, s, t);
}

std::int32_t XePrimitive::setTEOffsetS(std::uint8_t te, float s)
{
    return mTextureList.setOffsetS(te, s);
}

std::int32_t XePrimitive::setTEOffsetT(std::uint8_t te, float t)
{
    return mTextureList.setOffsetT(te, t);
}

std::int32_t XePrimitive::setTERotation(std::uint8_t te, float r)
{
    return mTextureList.setRotation(te, r);
}

std::int32_t XePrimitive::setTEBumpShinyFullbright(std::uint8_t te, std::uint8_t bump)
{
    return mTextureList.setBumpShinyFullbright(te, bump);
}

std::int32_t XePrimitive::setTEBumpShiny(std::uint8_t te, std::uint8_t bump)
{
    return mTextureList.setBumpShiny(te, bump);
}

std::int32_t XePrimitive::setTEMediaTexGen(std::uint8_t te, std::uint8_t media)
{
    return mTextureList.setMediaTexGen(te, media);
}

std::int32_t XePrimitive::setTEBumpmap(std::uint8_t te, std::uint8_t bump)
{
    return mTextureList.setBumpmap(te, bump);
}

std::int32_t XePrimitive::setTETexGen(std::uint8_t te, std::uint8_t texgen)
{
    return mTextureList.setTexGen(te, texgen);
}

std::int32_t XePrimitive::setTEShiny(std::uint8_t te, std::uint8_t shiny)
{
    return mTextureList.setShiny(te, shiny);
}

std::int32_t XePrimitive::setTEFullbright(std::uint8_t te, std::uint8_t fullbright)
{
    return mTextureList.setFullbright(te, fullbright);
}

std::int32_t XePrimitive::setTEMediaFlags(std::uint8_t te, std::uint8_t flags)
{
    return mTextureList.setMediaFlags(te, flags);
}

std::int32_t XePrimitive::setTEGlow(std::uint8_t te, float glow)
{
    return mTextureList.setGlow(te, glow);
}

std::int32_t XePrimitive::setTEMaterialID(std::uint8_t te, const XeMaterialID& material_id)
{
    return mTextureList.setMaterialID(te, material_id);
}

std::int32_t XePrimitive::setTEMaterialParams(std::uint8_t index, const XePointer<XeMaterial>& params)
{
    return mTextureList.setMaterialParams(index, params);
}

bool XePrimitive::setMaterial(std::uint8_t material)
{
    if (material == mMaterial)
    {
        return false;
    }
    mMaterial = material;
    return true;
}

void XePrimitive::setTESelected(std::uint8_t te, bool sel)
{
    XeTextureEntry* tep = getTE(te);
    if (!tep)
    {
        return;
    }
    const bool was_selected = tep->setSelected(sel);
    if (was_selected && !sel && tep->isMaterialUpdatePending())
    {
        // Copied first: the derived setter may replace the entry's id.
        const XeMaterialID material_id = tep->getMaterialID();
        setTEMaterialID(te, material_id);
    }
}

std::string XePrimitive::pCodeToString(std::uint8_t pcode)
{
    if (pcode == Xe_PCODE_NULL)
    {
        return "null";
    }
    const std::uint8_t base = pcode & Xe_PCODE_BASE_MASK;
    if (base == Xe_PCODE_LEGACY)
    {
        static const std::pair<std::uint8_t, const char*> legacy[] = {
            {Xe_PCODE_LEGACY_AVATAR, "avatar"},
            {Xe_PCODE_LEGACY_GRASS, "grass"},
            {Xe_PCODE_TREE_NEW, "tree_new"},
            {Xe_PCODE_LEGACY_PART_SYS, "particle system"},
            {Xe_PCODE_LEGACY_TEXT_BUBBLE, "text bubble"},
            {Xe_PCODE_LEGACY_TREE, "tree"},
        };
        for (const auto& [code, text] : legacy)
        {
            if (code == pcode)
            {
                return text;
            }
        }
        return format_to_string("unknown legacy pcode %i", static_cast<int>(pcode));
    }

    // Shape texts by base code; the empty ones have no name.
    static const char* const shapes[16] = {
        "", "cube", "prism", "tetrahedron", "pyramid", "cylinder", "cone", "sphere", "", "volume", "",
        "", "",     "",      "app",         ""};
    const char* shape = shapes[base];
    if (*shape == 0)
    {
        XE_WARNS() << "Unknown base mask for pcode: " << static_cast<int>(base);
    }

    const unsigned modifier = pcode & 0xF0;
    const std::string mod_text = base != Xe_PCODE_APP && (pcode & Xe_PCODE_HEMI_MASK)
                                     ? std::string("hemi")
                                     : format_to_string("%x", modifier);
    return format_to_string("%s-%s", shape, mod_text.c_str());
}

bool XePrimitive::getTEAxes(std::uint8_t face, std::uint32_t* s_axis, std::uint32_t* t_axis)
{
    if (face == 1 || face == 3)
    {
        *s_axis = 0;
        *t_axis = 2;
    }
    else if (face == 2 || face == 4)
    {
        *s_axis = 1;
        *t_axis = 2;
    }
    else
    {
        *s_axis = 0;
        *t_axis = 1;
    }
    return true;
}

void XePrimitive::setVolumeManager(XeVolumeMgr* volume_manager)
{
    if (!volume_manager || sVolumeManager)
    {
        XE_ERRS() << "XePrimitive::sVolumeManager attempting to be set to NULL or it already has been set.";
    }
    sVolumeManager = volume_manager;
}

bool XePrimitive::cleanupVolumeManager()
{
    if (!sVolumeManager)
    {
        return false;
    }
    const bool clean = sVolumeManager->cleanup();
    delete sVolumeManager;
    sVolumeManager = nullptr;
    return clean;
}

bool XePrimitive::packTEMessage(XeMessageBuilder& builder) const
{
    const std::uint32_t count = std::min<std::uint32_t>(getNumTEs(), MAX_TES);
    if (count == 0)
    {
        builder.addBinaryData(textureEntryName(), nullptr, 0);
        return true;
    }

    XeTEContents values;
    for (std::uint32_t face = 0; face < count; ++face)
    {
        const XeTextureEntry& te = getTERef(static_cast<std::uint8_t>(face));
        values.imageIds[face] = te.getID();
        const XeColor4U color = toColor4U(te.getColor());
        values.colors[face][0] = static_cast<std::uint8_t>(255 - color.r);
        values.colors[face][1] = static_cast<std::uint8_t>(255 - color.g);
        values.colors[face][2] = static_cast<std::uint8_t>(255 - color.b);
        values.colors[face][3] = static_cast<std::uint8_t>(255 - color.a);
        values.scaleS[face] = te.getScaleS();
        values.scaleT[face] = te.getScaleT();
        values.offsetS[face] =
            static_cast<std::int16_t>(std::floor(std::clamp(te.getOffsetS(), -1.f, 1.f) * 32767.f + 0.5f));
        values.offsetT[face] =
            static_cast<std::int16_t>(std::floor(std::clamp(te.getOffsetT(), -1.f, 1.f) * 32767.f + 0.5f));
        const float turns = std::fmod(te.getRotation(), TWO_PI) * TE_ROTATION_PACK + 0.5f;
        // Kept to 16 bits: a full half turn (32768) wraps to -32768.
        values.rotations[face] = static_cast<std::int16_t>(
            static_cast<std::uint16_t>(static_cast<std::int32_t>(std::floor(turns))));
        values.bumpShinyFullbright[face] = te.getBumpShinyFullbright();
        values.mediaTexGen[face] = te.getMediaTexGen();
        values.glows[face] =
            static_cast<std::uint8_t>(std::floor(std::clamp(te.getGlow(), 0.f, 1.f) * 255.f + 0.5f));
        values.materialIds[face] = te.getMaterialID();
    }

    const SectionArrays arrays = sectionArrays(values);
    std::uint8_t packed[MAX_TE_PACKED_SIZE];
    std::uint8_t* cur = packed;
    for (std::size_t section = 0; section < SECTION_COUNT; ++section)
    {
        if (section > 0)
        {
            *cur++ = 0;
        }
        cur += packTEField(cur, arrays.data[section], kSections[section].width, count - 1,
                           kSections[section].type);
    }
    builder.addBinaryData(textureEntryName(), packed, static_cast<std::int32_t>(cur - packed));
    return true;
}

bool XePrimitive::unpackTEFields(XeTEContents& tec)
{
    tec.faceCount = std::min<std::uint32_t>(getNumTEs(), MAX_TES);
    const SectionArrays arrays = sectionArrays(tec);
    const std::uint8_t* cur = tec.packedBuffer;
    const std::uint8_t* const end = tec.packedBuffer + tec.size;
    for (std::size_t section = 0; section + 1 < SECTION_COUNT; ++section)
    {
        if (!unpack_TEField(arrays.data[section], tec.faceCount, cur, end, kSections[section].width,
                            kSections[section].type))
        {
            XE_WARNS("TEXTUREENTRY") << "Failure parsing Texture Entry Message due to malformed TE Field! "
                                        "Dropping changes on the floor. ";
            return false;
        }
    }
    const SectionShape& last = kSections[SECTION_COUNT - 1];
    if (cur >= end ||
        !unpack_TEField(bytesOf(tec.materialIds), tec.faceCount, cur, end, last.width, last.type))
    {
        for (std::uint32_t i = 0; i < tec.faceCount; ++i)
        {
            tec.materialIds[i].clear();
        }
    }
    return true;
}

bool XePrimitive::parseTEMessage(XeMessageReader& reader, const char* block_name, std::int32_t block_num,
                                 XeTEContents& tec)
{
    const char* block = xe_intern_message_name(block_name);
    const std::int32_t block_index = block_num < 0 ? 0 : block_num;
    std::int32_t size = reader.getSize(block, block_index, textureEntryName());
    if (size <= 0)
    {
        tec.faceCount = 0;
        return false;
    }
    if (size >= static_cast<std::int32_t>(MAX_TE_BUFFER))
    {
        XE_WARNS("TEXTUREENTRY") << "Excessive buffer size detected in Texture Entry! Truncating.";
        size = MAX_TE_BUFFER - 1;
    }
    // Size 0 asks for no length check; the maximum bounds the copy.
    reader.getBinaryData(block, textureEntryName(), tec.packedBuffer, 0, block_index, size);
    tec.packedBuffer[size] = 0;
    tec.size = static_cast<std::uint32_t>(size) + 1;
    XE_DEBUGS("TEXTUREENTRY") << "Texture Entry with buffere sized: " << tec.size;
    return unpackTEFields(tec);
}

std::int32_t XePrimitive::applyParsedTEMessage(XeTEContents& tec)
{
    std::int32_t retval = 0;
    for (std::uint32_t face = 0; face < tec.faceCount && face < MAX_TES; ++face)
    {
        const std::uint8_t i = static_cast<std::uint8_t>(face);
        retval |= setTETexture(i, tec.imageIds[face]);
        retval |= setTEScale(i, tec.scaleS[face], tec.scaleT[face]);
        retval |= setTEOffset(i, static_cast<float>(tec.offsetS[face]) * OO_32767,
                              static_cast<float>(tec.offsetT[face]) * OO_32767);
        retval |= setTERotation(i, static_cast<float>(tec.rotations[face]) * TE_ROTATION_UNPACK);
        retval |= setTEBumpShinyFullbright(i, tec.bumpShinyFullbright[face]);
        retval |= setTEMediaTexGen(i, tec.mediaTexGen[face]);
        retval |= setTEGlow(i, static_cast<float>(tec.glows[face]) * OO_255);
        retval |= setTEMaterialID(i, tec.materialIds[face]);
        const std::uint8_t* c = tec.colors[face];
        retval |= setTEColor(
            i, XeColor4(static_cast<float>(255 - c[0]) * OO_255, static_cast<float>(255 - c[1]) * OO_255,
                        static_cast<float>(255 - c[2]) * OO_255, static_cast<float>(255 - c[3]) * OO_255));
    }
    return retval;
}

std::int32_t XePrimitive::unpackTEMessage(XeMessageReader& reader, const char* block_name,
                                          std::int32_t block_num)
{
    XeTEContents tec;
    if (!parseTEMessage(reader, block_name, block_num, tec))
    {
        return 0;
    }
    return applyParsedTEMessage(tec);
}

std::int32_t XePrimitive::unpackTEMessage(XeDataPacker& dp)
{
    std::uint8_t field[MAX_TE_PACKER_FIELD];
    std::int32_t size = 0;
    if (!dp.unpackBinaryData(field, size, "TextureEntry", MAX_TE_PACKER_FIELD))
    {
        XE_WARNS() << "Bad texture entry block!  Abort!";
        return TE_INVALID;
    }
    if (size <= 0)
    {
        return 0;
    }
    if (size >= static_cast<std::int32_t>(MAX_TE_BUFFER))
    {
        XE_WARNS("TEXTUREENTRY") << "Excessive buffer size detected in Texture Entry! Truncating.";
        size = MAX_TE_BUFFER - 1;
    }
    XeTEContents tec;
    std::memcpy(tec.packedBuffer, field, static_cast<std::size_t>(size));
    tec.packedBuffer[size] = 0;
    tec.size = static_cast<std::uint32_t>(size) + 1;
    XE_DEBUGS("TEXTUREENTRY") << "Texture Entry with buffer sized: " << tec.size;
    if (!unpackTEFields(tec) || tec.faceCount == 0)
    {
        return 0;
    }
    return applyParsedTEMessage(tec);
}
