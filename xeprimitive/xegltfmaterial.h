#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "xecolor3.h"
#include "xecolor4.h"
#include "xerefcount.h"
#include "xesd.h"
#include "xeuuid.h"
#include "xevector2.h"

namespace tinygltf
{
class Model;
}

class XeTextureEntry;

// The physically based (PBR) material of a face, with the fields and
// defaults of a glTF 2.0 material.
//
// One class serves two roles: a full material (an asset, or one being
// edited), and an override, a sparse material whose values equal to
// GLTF_DEFAULT_MATERIAL count as unset and whose other values are laid over
// a full material by mergeOverride. A value that an override must set to its
// default is therefore stored nudged by 2^-23 (see the override setters).
//
// Always held through XePointer; the reference count is not atomic.
class XeGLTFMaterial : public XeRefCount
{
public:
    enum TextureInfo : std::uint32_t
    {
        TEXTURE_BASE_COLOR = 0,
        TEXTURE_NORMAL = 1,
        TEXTURE_METALLIC_ROUGHNESS = 2,
        TEXTURE_EMISSIVE = 3,
        TEXTURE_COUNT = 4,
    };

    // Blend is 1 and mask 2. An override read from the compact map may
    // hold any other value: consumers must not index tables by it.
    enum GLTFAlphaMode : std::int32_t
    {
        ALPHA_OPAQUE = 0,
        ALPHA_BLEND = 1,
        ALPHA_MASK = 2,
    };

    struct TextureTransform
    {
        XeVector2 mOffset{0.f, 0.f};
        XeVector2 mScale{1.f, 1.f};
        float mRotation = 0.f;

        // scale x, scale y, rotation, 0, offset x, offset y, 0, 0
        void packFull(float (&packed)[8]) const;
        // scale x, scale y, rotation, offset x, offset y
        void packTight(float (&packed)[5]) const;

        bool operator==(const TextureTransform& other) const;
        bool operator!=(const TextureTransform& other) const { return !(*this == other); }
    };

    // Tracking id of a local (file-based) texture -> the texture id that
    // currently stands for it.
    using LocalTextureMap = std::map<XeUUID, XeUUID>;

    XeGLTFMaterial();
    XeGLTFMaterial(const XeGLTFMaterial& other);
    XeGLTFMaterial& operator=(const XeGLTFMaterial& other);
    ~XeGLTFMaterial() override;

    // Texture ids, transforms, colours, factors, alpha mode and cutoff,
    // double-sidedness and both overridden flags; not the local tracking.
    bool operator==(const XeGLTFMaterial& other) const;
    bool operator!=(const XeGLTFMaterial& other) const { return !(*this == other); }

    // The 128-bit fast hash of the value fields (local tracking digest
    // included), the key that batches faces with equal materials.
    XeUUID contentHash() const;

    static const char* alphaModeName(std::int32_t mode);
    const char* alphaModeName() const { return alphaModeName(mAlphaMode); }

    // Setters of the editor and the face panel. The plain form edits a full
    // material; the override form keeps a value set to its default "set".
    void assignBaseColorTexture(const XeUUID& id, bool for_override = false);
    void assignNormalTexture(const XeUUID& id, bool for_override = false);
    void assignMetallicRoughnessTexture(const XeUUID& id, bool for_override = false);
    void assignEmissiveTexture(const XeUUID& id, bool for_override = false);
    void assignBaseColorFactor(const XeColor4& color, bool for_override = false);
    void assignEmissiveFactor(const XeColor3& color, bool for_override = false);
    void assignMetallicFactor(float metallic, bool for_override = false);
    void assignRoughnessFactor(float roughness, bool for_override = false);
    void assignAlphaCutoff(float cutoff, bool for_override = false);
    void assignAlphaMode(std::int32_t mode, bool for_override = false);
    void assignAlphaMode(const std::string& name, bool for_override = false);
    void assignDoubleSided(bool double_sided, bool for_override = false);

    // Lays the override's set values over this material.
    virtual void mergeOverride(const XeGLTFMaterial& override_mat);

    // Describes override_mat in the compact map form ("tex", "bc", "ec",
    // "mf", "rf", "am", "ac", "ds", "ti") against this base material; data
    // stays undefined when nothing is set.
    void overrideToSD(const XeGLTFMaterial& override_mat, XeSD& data) const;
    // Reads the compact map form into this override; keys of another type
    // are skipped.
    void mergeOverrideSD(const XeSD& data);

    // Keeps only the texture transforms; true when that changed anything.
    bool keepTransformsOnly();
    void resetTransforms();

    // Material material_index of a glTF document; an index out of range
    // changes nothing.
    void readFromGLTFModel(const tinygltf::Model& model, int material_index);
    void writeIntoGLTFModel(tinygltf::Model& model, int material_index) const;

    // The one-material glTF 2.0 JSON document of this material.
    std::string toJSONText(bool prettyprint = false) const;
    // Reads such a document (text from the network included: no file is
    // opened and no image is decoded). On failure the material is unchanged
    // and the reader's messages are returned.
    bool parseJSONText(const std::string& json, std::string& warn_msg, std::string& error_msg);

    // Faces (texture entries) starting and stopping to use this material;
    // materials that keep their faces override these.
    virtual void attachFace(XeTextureEntry* face);
    virtual void detachFace(XeTextureEntry* face);

    void trackLocalTexture(const XeUUID& tracking_id, const XeUUID& texture_id);
    void untrackLocalTexture(const XeUUID& tracking_id);
    // Replaces old_id by new_id in every slot; true when a slot holds
    // new_id afterwards. The tracking entry follows (set or erased).
    virtual bool swapLocalTexture(const XeUUID& tracking_id, const XeUUID& old_id, const XeUUID& new_id);
    // Registers the material for changes of its local textures; the base
    // class has nothing to register.
    virtual void refreshLocalTracking();
    void recomputeLocalDigest();

    LocalTextureMap mLocalTextureMap;
    std::uint64_t mLocalTextureDigest = 0;

    XeUUID mTextureIds[TEXTURE_COUNT];
    TextureTransform mTextureTransforms[TEXTURE_COUNT];

    XeColor4 mBaseColorFactor{1.f, 1.f, 1.f, 1.f};
    XeColor3 mEmissiveFactor{0.f, 0.f, 0.f};
    float mMetallicFactor = 1.f;
    float mRoughnessFactor = 1.f;
    float mAlphaCutoff = 0.5f;
    GLTFAlphaMode mAlphaMode = ALPHA_OPAQUE;
    bool mDoubleSided = false;
    // The override sets these explicitly, even to their defaults.
    bool mDoubleSidedOverridden = false;
    bool mAlphaModeOverridden = false;

private:
    void copyValues(const XeGLTFMaterial& other);
};

// Every "unset" test of an override compares against this material.
extern const XeGLTFMaterial GLTF_DEFAULT_MATERIAL;

// In an override, a slot holding this id removes the base texture; a null id
// keeps it.
inline constexpr XeUUID GLTF_CLEARED_TEXTURE_ID = []() constexpr {
    XeUUID id;
    for (unsigned char& byte : id.mData)
    {
        byte = 0xff;
    }
    return id;
}();
