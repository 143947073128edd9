#include "xegltfmaterial.h"

#include <algorithm>
#include <climits>
#include <sstream>
#include <vector>

#include <tiny_gltf.h>

#include "xehashblock.h"

const XeGLTFMaterial GLTF_DEFAULT_MATERIAL;

namespace
{
// The smallest step below 1.0 in single precision: a value an override must
// set to its default is moved by it so that it still counts as set.
constexpr float DEFAULT_NUDGE = 1.f / 8388608.f; // 2^-23
constexpr float MAX_OVERRIDE_FACTOR = 1.f - DEFAULT_NUDGE;

const char* const KHR_TEXTURE_TRANSFORM = "KHR_texture_transform";
const char* const OVERRIDE_ALPHA_MODE = "override_alpha_mode";
const char* const OVERRIDE_DOUBLE_SIDED = "override_double_sided";

// Texts deeper than this are refused before the glTF reader sees them: it
// converts "extras" and "extensions" recursively. A material document needs
// a handful of levels.
constexpr int MAX_JSON_NESTING = 64;

// NaN and negatives give 0.
float clampFactor(float value, float high)
{
    if (!(value > 0.f))
    {
        return 0.f;
    }
    return std::min(value, high);
}

const XeGLTFMaterial::TextureTransform& defaultTransform()
{
    return GLTF_DEFAULT_MATERIAL.mTextureTransforms[0];
}

// How deep arrays and objects nest in a JSON text, strings skipped; stops
// counting once past the limit.
bool nestingWithin(const std::string& text, int limit)
{
    int depth = 0;
    bool in_string = false;
    bool escaped = false;
    for (char c : text)
    {
        if (in_string)
        {
            if (escaped)
            {
                escaped = false;
            }
            else if (c == '\\')
            {
                escaped = true;
            }
            else if (c == '"')
            {
                in_string = false;
            }
        }
        else if (c == '"')
        {
            in_string = true;
        }
        else if (c == '[' || c == '{')
        {
            if (++depth > limit)
            {
                return false;
            }
        }
        else if (c == ']' || c == '}')
        {
            --depth;
        }
    }
    return true;
}

// The glTF reader must never touch the file system for what a text names.
bool refuseFileExists(const std::string&, void*)
{
    return false;
}

std::string keepFilePath(const std::string& path, void*)
{
    return path;
}

bool refuseReadFile(std::vector<unsigned char>*, std::string* err, const std::string& path, void*)
{
    if (err)
    {
        *err += "file access refused: " + path;
    }
    return false;
}

bool refuseWriteFile(std::string* err, const std::string& path, const std::vector<unsigned char>&, void*)
{
    if (err)
    {
        *err += "file access refused: " + path;
    }
    return false;
}

// Images are never decoded here: only their uris (texture ids) matter.
bool skipImageData(tinygltf::Image*, const int, std::string*, std::string*, int, int, const unsigned char*, int,
                   void*)
{
    return true;
}

// Images are never written out: the uri stays as it is.
bool skipImageWrite(const std::string*, const std::string*, const tinygltf::Image*, bool, std::string* out_uri,
                    void*)
{
    (void)out_uri;
    return false;
}

void setupReader(tinygltf::TinyGLTF& gltf)
{
    tinygltf::FsCallbacks callbacks{};
    callbacks.FileExists = &refuseFileExists;
    callbacks.ExpandFilePath = &keepFilePath;
    callbacks.ReadWholeFile = &refuseReadFile;
    callbacks.WriteWholeFile = &refuseWriteFile;
    callbacks.user_data = nullptr;
    gltf.SetFsCallbacks(callbacks);
    gltf.SetImageLoader(&skipImageData, nullptr);
    gltf.SetImageWriter(&skipImageWrite, nullptr);
}

// An array of at least two elements whose first two are reals (not
// integers) gives a vector; anything else the fallback.
XeVector2 readVector2(const tinygltf::Value& value, const XeVector2& fallback)
{
    if (!value.IsArray() || value.ArrayLen() < 2 || !value.Get(0).IsReal() || !value.Get(1).IsReal())
    {
        return fallback;
    }
    return XeVector2(static_cast<float>(value.Get(0).Get<double>()),
                     static_cast<float>(value.Get(1).Get<double>()));
}

tinygltf::Value vector2Value(const XeVector2& v)
{
    tinygltf::Value::Array array;
    array.emplace_back(static_cast<double>(v.x));
    array.emplace_back(static_cast<double>(v.y));
    return tinygltf::Value(std::move(array));
}

std::string imageUri(const tinygltf::Model& model, int texture_index)
{
    if (texture_index < 0 || static_cast<std::size_t>(texture_index) >= model.textures.size())
    {
        return std::string();
    }
    const int source = model.textures[texture_index].source;
    if (source < 0 || static_cast<std::size_t>(source) >= model.images.size())
    {
        return std::string();
    }
    return model.images[source].uri;
}

template <class Info>
void readTextureSlot(const tinygltf::Model& model, const Info& info, XeUUID& id,
                     XeGLTFMaterial::TextureTransform& transform)
{
    // An empty uri gives the null id silently, other non-ids with the
    // parser's warning.
    id.set(imageUri(model, info.index), true);

    const auto ext = info.extensions.find(KHR_TEXTURE_TRANSFORM);
    if (ext == info.extensions.end() || !ext->second.IsObject())
    {
        return;
    }
    const tinygltf::Value& khr = ext->second;
    transform.mOffset = readVector2(khr.Get("offset"), defaultTransform().mOffset);
    transform.mScale = readVector2(khr.Get("scale"), defaultTransform().mScale);
    const tinygltf::Value& rotation = khr.Get("rotation");
    transform.mRotation =
        rotation.IsReal() ? static_cast<float>(rotation.Get<double>()) : defaultTransform().mRotation;
}

template <class Info>
void writeTextureSlot(tinygltf::Model& model, Info& info, const XeUUID& id,
                      const XeGLTFMaterial::TextureTransform& transform)
{
    const bool default_transform = transform == defaultTransform();
    if (id.isZero() && default_transform)
    {
        return;
    }
    tinygltf::Image image;
    image.uri = id.asString();
    model.images.push_back(std::move(image));

    tinygltf::Texture texture;
    texture.source = static_cast<int>(model.images.size()) - 1;
    model.textures.push_back(std::move(texture));
    info.index = static_cast<int>(model.textures.size()) - 1;

    if (!default_transform)
    {
        tinygltf::Value::Object khr;
        khr["offset"] = vector2Value(transform.mOffset);
        khr["scale"] = vector2Value(transform.mScale);
        khr["rotation"] = tinygltf::Value(static_cast<double>(transform.mRotation));
        info.extensions[KHR_TEXTURE_TRANSFORM] = tinygltf::Value(std::move(khr));
    }
}

// The glTF texture info of each slot, in slot order.
template <class Material, class Visit>
void forEachTextureSlot(Material& material, Visit&& visit)
{
    auto& pbr = material.pbrMetallicRoughness;
    visit(pbr.baseColorTexture, XeGLTFMaterial::TEXTURE_BASE_COLOR);
    visit(material.normalTexture, XeGLTFMaterial::TEXTURE_NORMAL);
    visit(pbr.metallicRoughnessTexture, XeGLTFMaterial::TEXTURE_METALLIC_ROUGHNESS);
    visit(material.emissiveTexture, XeGLTFMaterial::TEXTURE_EMISSIVE);
}

std::int32_t alphaModeFromName(const std::string& name)
{
    if (name == "MASK")
    {
        return XeGLTFMaterial::ALPHA_MASK;
    }
    if (name == "BLEND")
    {
        return XeGLTFMaterial::ALPHA_BLEND;
    }
    return GLTF_DEFAULT_MATERIAL.mAlphaMode;
}

bool readBoolean(const tinygltf::Value& value)
{
    return value.IsBool() && value.Get<bool>();
}
} // namespace

void XeGLTFMaterial::TextureTransform::packFull(float (&packed)[8]) const
{
    packed[0] = mScale.x;
    packed[1] = mScale.y;
    packed[2] = mRotation;
    packed[3] = 0.f;
    packed[4] = mOffset.x;
    packed[5] = mOffset.y;
    packed[6] = 0.f;
    packed[7] = 0.f;
}

void XeGLTFMaterial::TextureTransform::packTight(float (&packed)[5]) const
{
    packed[0] = mScale.x;
    packed[1] = mScale.y;
    packed[2] = mRotation;
    packed[3] = mOffset.x;
    packed[4] = mOffset.y;
}

bool XeGLTFMaterial::TextureTransform::operator==(const TextureTransform& other) const
{
    return mOffset == other.mOffset && mScale == other.mScale && mRotation == other.mRotation;
}

XeGLTFMaterial::XeGLTFMaterial() = default;

XeGLTFMaterial::XeGLTFMaterial(const XeGLTFMaterial& other) : XeRefCount()
{
    *this = other;
}

XeGLTFMaterial::~XeGLTFMaterial() = default;

XeGLTFMaterial& XeGLTFMaterial::operator=(const XeGLTFMaterial& other)
{
    if (this == &other)
    {
        return *this;
    }
    copyValues(other);
    mLocalTextureMap = other.mLocalTextureMap;
    recomputeLocalDigest();
    if (!mLocalTextureMap.empty())
    {
        refreshLocalTracking();
    }
    return *this;
}

void XeGLTFMaterial::copyValues(const XeGLTFMaterial& other)
{
    std::copy(std::begin(other.mTextureIds), std::end(other.mTextureIds), std::begin(mTextureIds));
    std::copy(std::begin(other.mTextureTransforms), std::end(other.mTextureTransforms),
              std::begin(mTextureTransforms));
    mBaseColorFactor = other.mBaseColorFactor;
    mEmissiveFactor = other.mEmissiveFactor;
    mMetallicFactor = other.mMetallicFactor;
    mRoughnessFactor = other.mRoughnessFactor;
    mAlphaCutoff = other.mAlphaCutoff;
    mAlphaMode = other.mAlphaMode;
    mDoubleSided = other.mDoubleSided;
    mDoubleSidedOverridden = other.mDoubleSidedOverridden;
    mAlphaModeOverridden = other.mAlphaModeOverridden;
}

bool XeGLTFMaterial::operator==(const XeGLTFMaterial& other) const
{
    return std::equal(std::begin(mTextureIds), std::end(mTextureIds), std::begin(other.mTextureIds)) &&
           std::equal(std::begin(mTextureTransforms), std::end(mTextureTransforms),
                      std::begin(other.mTextureTransforms)) &&
           mBaseColorFactor == other.mBaseColorFactor && mEmissiveFactor == other.mEmissiveFactor &&
           mMetallicFactor == other.mMetallicFactor && mRoughnessFactor == other.mRoughnessFactor &&
           mAlphaCutoff == other.mAlphaCutoff && mAlphaMode == other.mAlphaMode &&
           mDoubleSided == other.mDoubleSided && mDoubleSidedOverridden == other.mDoubleSidedOverridden &&
           mAlphaModeOverridden == other.mAlphaModeOverridden;
}

XeUUID XeGLTFMaterial::contentHash() const
{
    XeHashBlock block(200);
    block.addU64(mLocalTextureDigest);
    for (const XeUUID& id : mTextureIds)
    {
        block.addUUID(id);
    }
    for (const TextureTransform& t : mTextureTransforms)
    {
        for (float v : {t.mOffset.x, t.mOffset.y, t.mScale.x, t.mScale.y, t.mRotation})
        {
            block.addF32(v);
        }
    }
    for (float v : {mBaseColorFactor.r, mBaseColorFactor.g, mBaseColorFactor.b, mBaseColorFactor.a,
                    mEmissiveFactor.r, mEmissiveFactor.g, mEmissiveFactor.b, mMetallicFactor, mRoughnessFactor,
                    mAlphaCutoff})
    {
        block.addF32(v);
    }
    block.addU32(static_cast<std::uint32_t>(mAlphaMode));
    block.addU8(mDoubleSided ? 1 : 0);
    block.addU8(mDoubleSidedOverridden ? 1 : 0);
    block.addU8(mAlphaModeOverridden ? 1 : 0);
    block.addU8(0);
    return block.digest();
}

const char* XeGLTFMaterial::alphaModeName(std::int32_t mode)
{
    switch (mode)
    {
    case ALPHA_BLEND:
        return "BLEND";
    case ALPHA_MASK:
        return "MASK";
    default:
        return "OPAQUE";
    }
}

void XeGLTFMaterial::assignBaseColorTexture(const XeUUID& id, bool for_override)
{
    mTextureIds[TEXTURE_BASE_COLOR] = for_override && id.isZero() ? GLTF_CLEARED_TEXTURE_ID : id;
}

void XeGLTFMaterial::assignNormalTexture(const XeUUID& id, bool for_override)
{
    mTextureIds[TEXTURE_NORMAL] = for_override && id.isZero() ? GLTF_CLEARED_TEXTURE_ID : id;
}

void XeGLTFMaterial::assignMetallicRoughnessTexture(const XeUUID& id, bool for_override)
{
    mTextureIds[TEXTURE_METALLIC_ROUGHNESS] = for_override && id.isZero() ? GLTF_CLEARED_TEXTURE_ID : id;
}

void XeGLTFMaterial::assignEmissiveTexture(const XeUUID& id, bool for_override)
{
    mTextureIds[TEXTURE_EMISSIVE] = for_override && id.isZero() ? GLTF_CLEARED_TEXTURE_ID : id;
}

void XeGLTFMaterial::assignBaseColorFactor(const XeColor4& color, bool for_override)
{
    mBaseColorFactor = XeColor4(clampFactor(color.r, 1.f), clampFactor(color.g, 1.f), clampFactor(color.b, 1.f),
                                clampFactor(color.a, 1.f));
    if (for_override && mBaseColorFactor == GLTF_DEFAULT_MATERIAL.mBaseColorFactor)
    {
        mBaseColorFactor.a -= DEFAULT_NUDGE;
    }
}

void XeGLTFMaterial::assignEmissiveFactor(const XeColor3& color, bool for_override)
{
    mEmissiveFactor = XeColor3(clampFactor(color.r, 1.f), clampFactor(color.g, 1.f), clampFactor(color.b, 1.f));
    if (for_override && mEmissiveFactor == GLTF_DEFAULT_MATERIAL.mEmissiveFactor)
    {
        mEmissiveFactor.r += DEFAULT_NUDGE;
    }
}

void XeGLTFMaterial::assignMetallicFactor(float metallic, bool for_override)
{
    mMetallicFactor = clampFactor(metallic, for_override ? MAX_OVERRIDE_FACTOR : 1.f);
}

void XeGLTFMaterial::assignRoughnessFactor(float roughness, bool for_override)
{
    mRoughnessFactor = clampFactor(roughness, for_override ? MAX_OVERRIDE_FACTOR : 1.f);
}

void XeGLTFMaterial::assignAlphaCutoff(float cutoff, bool for_override)
{
    mAlphaCutoff = clampFactor(cutoff, 1.f);
    if (for_override && mAlphaCutoff == GLTF_DEFAULT_MATERIAL.mAlphaCutoff)
    {
        mAlphaCutoff -= DEFAULT_NUDGE;
    }
}

void XeGLTFMaterial::assignAlphaMode(std::int32_t mode, bool for_override)
{
    mAlphaMode = static_cast<GLTFAlphaMode>(std::clamp<std::int32_t>(mode, ALPHA_OPAQUE, ALPHA_MASK));
    mAlphaModeOverridden = for_override && mAlphaMode == GLTF_DEFAULT_MATERIAL.mAlphaMode;
}

void XeGLTFMaterial::assignAlphaMode(const std::string& name, bool for_override)
{
    assignAlphaMode(alphaModeFromName(name), for_override);
}

void XeGLTFMaterial::assignDoubleSided(bool double_sided, bool for_override)
{
    mDoubleSided = double_sided;
    mDoubleSidedOverridden = for_override && mDoubleSided == GLTF_DEFAULT_MATERIAL.mDoubleSided;
}

void XeGLTFMaterial::mergeOverride(const XeGLTFMaterial& override_mat)
{
    const XeGLTFMaterial& defaults = GLTF_DEFAULT_MATERIAL;
    for (std::size_t i = 0; i < TEXTURE_COUNT; ++i)
    {
        const XeUUID& id = override_mat.mTextureIds[i];
        if (id == GLTF_CLEARED_TEXTURE_ID)
        {
            mTextureIds[i].clear();
        }
        else if (id.isNonZero())
        {
            mTextureIds[i] = id;
        }
    }
    if (override_mat.mBaseColorFactor != defaults.mBaseColorFactor)
    {
        mBaseColorFactor = override_mat.mBaseColorFactor;
    }
    if (override_mat.mEmissiveFactor != defaults.mEmissiveFactor)
    {
        mEmissiveFactor = override_mat.mEmissiveFactor;
    }
    if (override_mat.mMetallicFactor != defaults.mMetallicFactor)
    {
        mMetallicFactor = override_mat.mMetallicFactor;
    }
    if (override_mat.mRoughnessFactor != defaults.mRoughnessFactor)
    {
        mRoughnessFactor = override_mat.mRoughnessFactor;
    }
    if (override_mat.mAlphaMode != defaults.mAlphaMode || override_mat.mAlphaModeOverridden)
    {
        mAlphaMode = override_mat.mAlphaMode;
    }
    if (override_mat.mAlphaCutoff != defaults.mAlphaCutoff)
    {
        mAlphaCutoff = override_mat.mAlphaCutoff;
    }
    if (override_mat.mDoubleSided != defaults.mDoubleSided || override_mat.mDoubleSidedOverridden)
    {
        mDoubleSided = override_mat.mDoubleSided;
    }
    const TextureTransform& unset = defaultTransform();
    for (std::size_t i = 0; i < TEXTURE_COUNT; ++i)
    {
        const TextureTransform& t = override_mat.mTextureTransforms[i];
        if (t.mOffset != unset.mOffset)
        {
            mTextureTransforms[i].mOffset = t.mOffset;
        }
        if (t.mScale != unset.mScale)
        {
            mTextureTransforms[i].mScale = t.mScale;
        }
        if (t.mRotation != unset.mRotation)
        {
            mTextureTransforms[i].mRotation = t.mRotation;
        }
    }
    if (!override_mat.mLocalTextureMap.empty())
    {
        // The merged slots may now hold the override's local textures: track
        // them here too, so that a change of the file reaches this material.
        for (const auto& [tracking_id, texture_id] : override_mat.mLocalTextureMap)
        {
            mLocalTextureMap[tracking_id] = texture_id;
        }
        recomputeLocalDigest();
        refreshLocalTracking();
    }
}

void XeGLTFMaterial::overrideToSD(const XeGLTFMaterial& override_mat, XeSD& data) const
{
    const XeGLTFMaterial& defaults = GLTF_DEFAULT_MATERIAL;
    for (std::size_t i = 0; i < TEXTURE_COUNT; ++i)
    {
        const XeUUID& id = override_mat.mTextureIds[i];
        if (id.isNonZero() && id != mTextureIds[i])
        {
            data["tex"][i] = id;
        }
    }
    if (override_mat.mBaseColorFactor != defaults.mBaseColorFactor)
    {
        data["bc"] = override_mat.mBaseColorFactor.getValue();
    }
    if (override_mat.mEmissiveFactor != defaults.mEmissiveFactor)
    {
        data["ec"] = override_mat.mEmissiveFactor.getValue();
    }
    if (override_mat.mMetallicFactor != defaults.mMetallicFactor)
    {
        data["mf"] = XeSD::Real(override_mat.mMetallicFactor);
    }
    if (override_mat.mRoughnessFactor != defaults.mRoughnessFactor)
    {
        data["rf"] = XeSD::Real(override_mat.mRoughnessFactor);
    }
    if (override_mat.mAlphaMode != defaults.mAlphaMode || override_mat.mAlphaModeOverridden)
    {
        data["am"] = XeSD::Integer(override_mat.mAlphaMode);
    }
    if (override_mat.mAlphaCutoff != defaults.mAlphaCutoff)
    {
        data["ac"] = XeSD::Real(override_mat.mAlphaCutoff);
    }
    if (override_mat.mDoubleSided != defaults.mDoubleSided || override_mat.mDoubleSidedOverridden)
    {
        data["ds"] = override_mat.mDoubleSided;
    }
    const TextureTransform& unset = defaultTransform();
    for (std::size_t i = 0; i < TEXTURE_COUNT; ++i)
    {
        const TextureTransform& t = override_mat.mTextureTransforms[i];
        if (t.mOffset != unset.mOffset)
        {
            data["ti"][i]["o"] = t.mOffset.getValue();
        }
        if (t.mScale != unset.mScale)
        {
            data["ti"][i]["s"] = t.mScale.getValue();
        }
        if (t.mRotation != unset.mRotation)
        {
            data["ti"][i]["r"] = XeSD::Real(t.mRotation);
        }
    }
}

void XeGLTFMaterial::mergeOverrideSD(const XeSD& data)
{
    const XeGLTFMaterial& defaults = GLTF_DEFAULT_MATERIAL;
    const XeSD& tex = data.at("tex");
    if (tex.isArray())
    {
        const std::size_t count = std::min<std::size_t>(tex.size(), TEXTURE_COUNT);
        for (std::size_t i = 0; i < count; ++i)
        {
            mTextureIds[i] = tex.at(i).toUUID();
        }
    }
    if (data.at("bc").isDefined())
    {
        mBaseColorFactor.setValue(data.at("bc"));
        if (mBaseColorFactor == defaults.mBaseColorFactor)
        {
            mBaseColorFactor.a -= DEFAULT_NUDGE;
        }
    }
    if (data.at("ec").isDefined())
    {
        mEmissiveFactor.setValue(data.at("ec"));
        if (mEmissiveFactor == defaults.mEmissiveFactor)
        {
            mEmissiveFactor.r += DEFAULT_NUDGE;
        }
    }
    if (data.at("mf").isReal())
    {
        mMetallicFactor = static_cast<float>(data.at("mf").toReal());
        if (mMetallicFactor == defaults.mMetallicFactor)
        {
            mMetallicFactor -= DEFAULT_NUDGE;
        }
    }
    if (data.at("rf").isReal())
    {
        mRoughnessFactor = static_cast<float>(data.at("rf").toReal());
        if (mRoughnessFactor == defaults.mRoughnessFactor)
        {
            mRoughnessFactor -= DEFAULT_NUDGE;
        }
    }
    if (data.at("am").isInteger())
    {
        mAlphaMode = static_cast<GLTFAlphaMode>(data.at("am").toInteger());
        mAlphaModeOverridden = true;
    }
    if (data.at("ac").isReal())
    {
        mAlphaCutoff = static_cast<float>(data.at("ac").toReal());
        if (mAlphaCutoff == defaults.mAlphaCutoff)
        {
            mAlphaCutoff -= DEFAULT_NUDGE;
        }
    }
    if (data.at("ds").isBoolean())
    {
        mDoubleSided = data.at("ds").toBoolean();
        mDoubleSidedOverridden = true;
    }
    const XeSD& transforms = data.at("ti");
    if (transforms.isArray())
    {
        for (std::size_t i = 0; i < TEXTURE_COUNT; ++i)
        {
            const XeSD& t = transforms.at(i);
            if (t.at("o").isDefined())
            {
                mTextureTransforms[i].mOffset.setValue(t.at("o"));
            }
            if (t.at("s").isDefined())
            {
                mTextureTransforms[i].mScale.setValue(t.at("s"));
            }
            if (t.at("r").isReal())
            {
                mTextureTransforms[i].mRotation = static_cast<float>(t.at("r").toReal());
            }
        }
    }
}

bool XeGLTFMaterial::keepTransformsOnly()
{
    const XeGLTFMaterial before(*this);
    *this = GLTF_DEFAULT_MATERIAL;
    std::copy(std::begin(before.mTextureTransforms), std::end(before.mTextureTransforms),
              std::begin(mTextureTransforms));
    return *this != before;
}

void XeGLTFMaterial::resetTransforms()
{
    for (TextureTransform& t : mTextureTransforms)
    {
        t = defaultTransform();
    }
}

void XeGLTFMaterial::readFromGLTFModel(const tinygltf::Model& model, int material_index)
{
    if (material_index < 0 || static_cast<std::size_t>(material_index) >= model.materials.size())
    {
        return;
    }
    const tinygltf::Material& material = model.materials[material_index];
    const tinygltf::PbrMetallicRoughness& pbr = material.pbrMetallicRoughness;
    forEachTextureSlot(material, [&](const auto& info, TextureInfo slot) {
        readTextureSlot(model, info, mTextureIds[slot], mTextureTransforms[slot]);
    });

    mAlphaMode = static_cast<GLTFAlphaMode>(alphaModeFromName(material.alphaMode));
    mAlphaModeOverridden = false;
    mAlphaCutoff = clampFactor(static_cast<float>(material.alphaCutoff), 1.f);
    for (std::size_t i = 0; i < std::min<std::size_t>(4, pbr.baseColorFactor.size()); ++i)
    {
        mBaseColorFactor[static_cast<int>(i)] = static_cast<float>(pbr.baseColorFactor[i]);
    }
    for (std::size_t i = 0; i < std::min<std::size_t>(3, material.emissiveFactor.size()); ++i)
    {
        mEmissiveFactor[static_cast<int>(i)] = static_cast<float>(material.emissiveFactor[i]);
    }
    mMetallicFactor = clampFactor(static_cast<float>(pbr.metallicFactor), 1.f);
    mRoughnessFactor = clampFactor(static_cast<float>(pbr.roughnessFactor), 1.f);
    mDoubleSided = material.doubleSided;

    if (material.extras.IsObject())
    {
        if (material.extras.Has(OVERRIDE_ALPHA_MODE))
        {
            mAlphaModeOverridden = readBoolean(material.extras.Get(OVERRIDE_ALPHA_MODE));
        }
        if (material.extras.Has(OVERRIDE_DOUBLE_SIDED))
        {
            mDoubleSidedOverridden = readBoolean(material.extras.Get(OVERRIDE_DOUBLE_SIDED));
        }
    }
}

void XeGLTFMaterial::writeIntoGLTFModel(tinygltf::Model& model, int material_index) const
{
    if (material_index < 0)
    {
        return;
    }
    if (model.materials.size() <= static_cast<std::size_t>(material_index))
    {
        model.materials.resize(material_index + 1);
    }
    tinygltf::Material& material = model.materials[material_index];
    tinygltf::PbrMetallicRoughness& pbr = material.pbrMetallicRoughness;
    forEachTextureSlot(material, [&](auto& info, TextureInfo slot) {
        writeTextureSlot(model, info, mTextureIds[slot], mTextureTransforms[slot]);
    });
    // Occlusion shares the metallic-roughness texture (its red channel).
    writeTextureSlot(model, material.occlusionTexture, mTextureIds[TEXTURE_METALLIC_ROUGHNESS],
                     mTextureTransforms[TEXTURE_METALLIC_ROUGHNESS]);

    material.alphaMode = alphaModeName();
    material.alphaCutoff = mAlphaCutoff;
    for (std::size_t i = 0; i < std::min<std::size_t>(4, pbr.baseColorFactor.size()); ++i)
    {
        pbr.baseColorFactor[i] = mBaseColorFactor[static_cast<int>(i)];
    }
    if (mEmissiveFactor != GLTF_DEFAULT_MATERIAL.mEmissiveFactor)
    {
        material.emissiveFactor.resize(3);
        for (int i = 0; i < 3; ++i)
        {
            material.emissiveFactor[i] = mEmissiveFactor[i];
        }
    }
    pbr.metallicFactor = mMetallicFactor;
    pbr.roughnessFactor = mRoughnessFactor;
    material.doubleSided = mDoubleSided;

    tinygltf::Value::Object extras;
    if (mAlphaModeOverridden && mAlphaMode == GLTF_DEFAULT_MATERIAL.mAlphaMode)
    {
        extras[OVERRIDE_ALPHA_MODE] = tinygltf::Value(true);
    }
    if (mDoubleSidedOverridden && mDoubleSided == GLTF_DEFAULT_MATERIAL.mDoubleSided)
    {
        extras[OVERRIDE_DOUBLE_SIDED] = tinygltf::Value(true);
    }
    if (!extras.empty())
    {
        material.extras = tinygltf::Value(std::move(extras));
    }
    model.asset.version = "2.0";
}

std::string XeGLTFMaterial::toJSONText(bool prettyprint) const
{
    tinygltf::Model model;
    writeIntoGLTFModel(model, 0);

    tinygltf::TinyGLTF gltf;
    setupReader(gltf);
    std::ostringstream text;
    gltf.WriteGltfSceneToStream(&model, text, prettyprint, false);
    return text.str();
}

bool XeGLTFMaterial::parseJSONText(const std::string& json, std::string& warn_msg, std::string& error_msg)
{
    warn_msg.clear();
    error_msg.clear();
    if (json.size() > UINT_MAX)
    {
        error_msg = "JSON text too long";
        return false;
    }
    if (!nestingWithin(json, MAX_JSON_NESTING))
    {
        error_msg = "JSON text nests deeper than " + std::to_string(MAX_JSON_NESTING) + " levels";
        return false;
    }

    tinygltf::TinyGLTF gltf;
    setupReader(gltf);
    tinygltf::Model model;
    if (!gltf.LoadASCIIFromString(&model, &error_msg, &warn_msg, json.data(),
                                  static_cast<unsigned int>(json.size()), std::string()))
    {
        return false;
    }
    readFromGLTFModel(model, 0);
    return true;
}

void XeGLTFMaterial::attachFace(XeTextureEntry*)
{
}

void XeGLTFMaterial::detachFace(XeTextureEntry*)
{
}

void XeGLTFMaterial::trackLocalTexture(const XeUUID& tracking_id, const XeUUID& texture_id)
{
    mLocalTextureMap[tracking_id] = texture_id;
    recomputeLocalDigest();
}

void XeGLTFMaterial::untrackLocalTexture(const XeUUID& tracking_id)
{
    mLocalTextureMap.erase(tracking_id);
    recomputeLocalDigest();
}

bool XeGLTFMaterial::swapLocalTexture(const XeUUID& tracking_id, const XeUUID& old_id, const XeUUID& new_id)
{
    bool hit = false;
    for (XeUUID& id : mTextureIds)
    {
        if (id == old_id)
        {
            id = new_id;
            hit = true;
        }
        else if (id == new_id)
        {
            hit = true;
        }
    }
    if (hit)
    {
        mLocalTextureMap[tracking_id] = new_id;
    }
    else
    {
        mLocalTextureMap.erase(tracking_id);
    }
    recomputeLocalDigest();
    return hit;
}

void XeGLTFMaterial::refreshLocalTracking()
{
}

void XeGLTFMaterial::recomputeLocalDigest()
{
    mLocalTextureDigest = 0;
    for (const auto& [tracking_id, texture_id] : mLocalTextureMap)
    {
        mLocalTextureDigest ^= XeHashBlock::readU64(tracking_id.mData) ^ XeHashBlock::readU64(tracking_id.mData + 8) ^
                               XeHashBlock::readU64(texture_id.mData) ^ XeHashBlock::readU64(texture_id.mData + 8);
    }
}
