#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include <tiny_gltf.h>

#include "xegltfmaterial.h"
#include "xelogcapture.h"
#include "xepointer.h"
#include "xesd.h"
#include "xetesttempdir.h"

namespace
{
const XeUUID kTexA("0a0a0a0a-0000-4000-8000-00000000000a");
const XeUUID kTexB("0b0b0b0b-0000-4000-8000-00000000000b");
const XeUUID kTexC("0c0c0c0c-0000-4000-8000-00000000000c");
const XeUUID kTexD("0d0d0d0d-0000-4000-8000-00000000000d");
const XeUUID kTracking("7e7e7e7e-0000-4000-8000-00000000007e");

constexpr float kBelowOne = 0.99999988f; // 1 - 2^-23
constexpr float kNudge = 1.f / 8388608.f;

using Material = XePointer<XeGLTFMaterial>;

Material make(const std::function<void(XeGLTFMaterial&)>& fill)
{
    Material m = new XeGLTFMaterial();
    fill(*m);
    return m;
}

// A full material with every kind of value away from the defaults.
void fillFull(XeGLTFMaterial& m)
{
    m.assignBaseColorTexture(kTexA);
    m.assignNormalTexture(kTexB);
    m.assignMetallicRoughnessTexture(kTexC);
    m.assignEmissiveTexture(kTexD);
    m.assignBaseColorFactor(XeColor4(0.25f, 0.5f, 0.75f, 0.5f));
    m.assignEmissiveFactor(XeColor3(0.1f, 0.2f, 0.3f));
    m.assignMetallicFactor(0.3f);
    m.assignRoughnessFactor(0.6f);
    m.assignAlphaCutoff(0.25f);
    m.assignAlphaMode(XeGLTFMaterial::ALPHA_BLEND);
    m.assignDoubleSided(true);
    m.mTextureTransforms[XeGLTFMaterial::TEXTURE_NORMAL].mOffset = XeVector2(0.5f, -0.25f);
    m.mTextureTransforms[XeGLTFMaterial::TEXTURE_EMISSIVE].mScale = XeVector2(2.f, 3.f);
    m.mTextureTransforms[XeGLTFMaterial::TEXTURE_BASE_COLOR].mRotation = 1.5f;
}

class GLTFJSON : public LogRecordsTest
{
};
} // namespace

TEST(GLTFMaterialOverride, SettersKeepValuesSetToTheirDefaults)
{
    const XeGLTFMaterial& defaults = GLTF_DEFAULT_MATERIAL;
    EXPECT_EQ(defaults.mBaseColorFactor, XeColor4(1.f, 1.f, 1.f, 1.f));
    EXPECT_EQ(defaults.mAlphaMode, XeGLTFMaterial::ALPHA_OPAQUE);
    EXPECT_EQ(defaults.mAlphaCutoff, 0.5f);

    XeGLTFMaterial plain;
    plain.assignBaseColorFactor(XeColor4(1.f, 1.f, 1.f, 1.f));
    plain.assignMetallicFactor(1.f);
    plain.assignAlphaCutoff(0.5f);
    plain.assignAlphaMode(XeGLTFMaterial::ALPHA_OPAQUE);
    plain.assignDoubleSided(false);
    plain.assignBaseColorTexture(XeUUID::null);
    EXPECT_TRUE(plain == defaults);

    XeGLTFMaterial ov;
    ov.assignBaseColorFactor(XeColor4(1.f, 1.f, 1.f, 1.f), true);
    EXPECT_EQ(ov.mBaseColorFactor.a, kBelowOne);
    EXPECT_EQ(ov.mBaseColorFactor.r, 1.f);
    ov.assignEmissiveFactor(XeColor3(0.f, 0.f, 0.f), true);
    EXPECT_EQ(ov.mEmissiveFactor.r, kNudge);
    ov.assignMetallicFactor(1.f, true);
    EXPECT_EQ(ov.mMetallicFactor, kBelowOne);
    ov.assignRoughnessFactor(5.f, true);
    EXPECT_EQ(ov.mRoughnessFactor, kBelowOne);
    ov.assignAlphaCutoff(0.5f, true);
    EXPECT_EQ(ov.mAlphaCutoff, 0.5f - kNudge);
    ov.assignAlphaMode("OPAQUE", true);
    EXPECT_TRUE(ov.mAlphaModeOverridden);
    ov.assignDoubleSided(false, true);
    EXPECT_TRUE(ov.mDoubleSidedOverridden);
    ov.assignNormalTexture(XeUUID::null, true);
    EXPECT_EQ(ov.mTextureIds[XeGLTFMaterial::TEXTURE_NORMAL], GLTF_CLEARED_TEXTURE_ID);
    EXPECT_EQ(GLTF_CLEARED_TEXTURE_ID.asString(), "ffffffff-ffff-ffff-ffff-ffffffffffff");

    // Clamping, NaN and names.
    struct Case
    {
        float in;
        float plain;
    };
    for (const Case& c : {Case{-0.5f, 0.f}, Case{std::numeric_limits<float>::quiet_NaN(), 0.f}, Case{2.f, 1.f},
                          Case{0.75f, 0.75f}})
    {
        XeGLTFMaterial m;
        m.assignMetallicFactor(c.in);
        m.assignBaseColorFactor(XeColor4(c.in, c.in, c.in, c.in));
        EXPECT_EQ(m.mMetallicFactor, c.plain) << c.in;
        EXPECT_EQ(m.mBaseColorFactor.g, c.plain) << c.in;
    }
    XeGLTFMaterial modes;
    modes.assignAlphaMode(9);
    EXPECT_EQ(modes.mAlphaMode, XeGLTFMaterial::ALPHA_MASK);
    modes.assignAlphaMode("blend", true); // case-sensitive: the default
    EXPECT_EQ(modes.mAlphaMode, XeGLTFMaterial::ALPHA_OPAQUE);
    EXPECT_TRUE(modes.mAlphaModeOverridden);
    modes.assignAlphaMode("BLEND", true);
    EXPECT_EQ(modes.mAlphaMode, XeGLTFMaterial::ALPHA_BLEND);
    EXPECT_FALSE(modes.mAlphaModeOverridden);
    EXPECT_STREQ(XeGLTFMaterial::alphaModeName(7), "OPAQUE");
    EXPECT_STREQ(XeGLTFMaterial::alphaModeName(-1), "OPAQUE");
    EXPECT_STREQ(modes.alphaModeName(), "BLEND");
}

TEST(GLTFMaterialOverride, CompactFormDescribesOnlySetValuesAndReadsBack)
{
    XeSD none;
    GLTF_DEFAULT_MATERIAL.overrideToSD(GLTF_DEFAULT_MATERIAL, none);
    EXPECT_TRUE(none.isUndefined());

    const std::vector<std::function<void(XeGLTFMaterial&)>> overrides = {
        [](XeGLTFMaterial& o) { o.assignBaseColorFactor(XeColor4(1.f, 1.f, 1.f, 1.f), true); },
        [](XeGLTFMaterial& o) { o.assignEmissiveFactor(XeColor3(0.f, 0.f, 0.f), true); },
        [](XeGLTFMaterial& o) { o.assignMetallicFactor(1.f, true); o.assignRoughnessFactor(0.f, true); },
        [](XeGLTFMaterial& o) { o.assignAlphaMode(XeGLTFMaterial::ALPHA_OPAQUE, true); },
        [](XeGLTFMaterial& o) { o.assignAlphaCutoff(0.5f, true); },
        [](XeGLTFMaterial& o) { o.assignDoubleSided(false, true); },
        [](XeGLTFMaterial& o) { o.assignNormalTexture(kTexB, true); o.assignEmissiveTexture(XeUUID::null, true); },
        [](XeGLTFMaterial& o) {
            o.mTextureTransforms[2].mOffset = XeVector2(0.f, 0.5f);
            o.mTextureTransforms[3].mRotation = -1.f;
            o.mTextureTransforms[0].mScale = XeVector2(4.f, 1.f);
        },
        // Plain setters: reading marks alpha mode and sides as set.
        fillFull,
    };
    const XeGLTFMaterial base;
    XeGLTFMaterial target;
    target.assignBaseColorTexture(kTexC);
    target.assignBaseColorFactor(XeColor4(0.5f, 0.5f, 0.5f, 0.5f));
    target.assignEmissiveFactor(XeColor3(0.5f, 0.5f, 0.5f));
    target.assignMetallicFactor(0.5f);
    target.assignAlphaMode(XeGLTFMaterial::ALPHA_MASK);
    target.assignAlphaCutoff(0.9f);
    target.assignDoubleSided(true);
    target.mTextureTransforms[2].mOffset = XeVector2(0.1f, 0.1f);
    for (std::size_t i = 0; i < overrides.size(); ++i)
    {
        SCOPED_TRACE(i);
        const Material ov = make(overrides[i]);
        XeSD data;
        base.overrideToSD(*ov, data);
        ASSERT_TRUE(data.isMap());
        Material back = new XeGLTFMaterial();
        back->mergeOverrideSD(data);
        if (i + 1 < overrides.size())
        {
            EXPECT_TRUE(*back == *ov) << data.size();
        }
        XeGLTFMaterial viaOverride(target);
        XeGLTFMaterial viaMap(target);
        viaOverride.mergeOverride(*ov);
        viaMap.mergeOverride(*back);
        EXPECT_TRUE(viaOverride == viaMap);
        EXPECT_FALSE(viaOverride == target);
    }

    // The nudged value travels, so a base colour set to white still applies.
    const Material white = make([](XeGLTFMaterial& o) { o.assignBaseColorFactor(XeColor4(1, 1, 1, 1), true); });
    XeSD data;
    base.overrideToSD(*white, data);
    ASSERT_TRUE(data.hasKey("bc"));
    XeGLTFMaterial tinted;
    tinted.assignBaseColorFactor(XeColor4(0.5f, 0.5f, 0.5f, 0.5f));
    tinted.mergeOverride(*white);
    EXPECT_EQ(tinted.mBaseColorFactor, XeColor4(1.f, 1.f, 1.f, kBelowOne));

    // A texture already on the base is not repeated.
    const Material sameTex = make([](XeGLTFMaterial& o) { o.assignBaseColorTexture(kTexA, true); });
    XeGLTFMaterial withA;
    withA.assignBaseColorTexture(kTexA);
    XeSD sameData;
    withA.overrideToSD(*sameTex, sameData);
    EXPECT_TRUE(sameData.isUndefined());
}

TEST(GLTFMaterialOverride, MergeFollowsSetValuesAlphaModeAndTextureSlots)
{
    // {"am": 0}: an explicit opaque turns a blend material opaque.
    XeSD am = XeSD::newMap();
    am["am"] = 0;
    Material opaque = new XeGLTFMaterial();
    opaque->mergeOverrideSD(am);
    EXPECT_EQ(opaque->mAlphaMode, XeGLTFMaterial::ALPHA_OPAQUE);
    EXPECT_TRUE(opaque->mAlphaModeOverridden);
    XeGLTFMaterial blend;
    blend.assignAlphaMode(XeGLTFMaterial::ALPHA_BLEND);
    blend.mergeOverride(*opaque);
    EXPECT_EQ(blend.mAlphaMode, XeGLTFMaterial::ALPHA_OPAQUE);
    EXPECT_FALSE(blend.mAlphaModeOverridden);

    // "am" is kept as received; its name falls back to opaque.
    XeSD odd = XeSD::newMap();
    odd["am"] = 7;
    XeGLTFMaterial oddMode;
    oddMode.mergeOverrideSD(odd);
    EXPECT_EQ(static_cast<int>(oddMode.mAlphaMode), 7);
    EXPECT_STREQ(oddMode.alphaModeName(), "OPAQUE");

    // "tex" [undefined, X]: only the normal slot is set.
    XeSD tex = XeSD::newMap();
    tex["tex"][1] = kTexB;
    for (int extra = 0; extra < 4; ++extra)
    {
        tex["tex"].pushBack(kTexD); // beyond the four slots: ignored
    }
    XeGLTFMaterial normalOnly;
    normalOnly.mergeOverrideSD(tex);
    EXPECT_TRUE(normalOnly.mTextureIds[0].isZero());
    EXPECT_EQ(normalOnly.mTextureIds[1], kTexB);
    EXPECT_EQ(normalOnly.mTextureIds[2], kTexD);
    EXPECT_EQ(normalOnly.mTextureIds[3], kTexD);

    // Cleared removes the base texture; null keeps it.
    XeGLTFMaterial full;
    fillFull(full);
    XeGLTFMaterial slots;
    slots.mTextureIds[0] = GLTF_CLEARED_TEXTURE_ID;
    slots.mTextureIds[1] = kTexC;
    full.mergeOverride(slots);
    EXPECT_TRUE(full.mTextureIds[0].isZero());
    EXPECT_EQ(full.mTextureIds[1], kTexC);
    EXPECT_EQ(full.mTextureIds[2], kTexC);
    EXPECT_EQ(full.mTextureIds[3], kTexD);

    // Wrongly typed keys are skipped.
    XeSD wrong = XeSD::newMap();
    wrong["mf"] = 1;           // integer, not real
    wrong["am"] = 1.0;         // real, not integer
    wrong["ds"] = 1;           // integer, not boolean
    wrong["tex"] = "text";
    wrong["ti"] = XeSD::newMap();
    XeGLTFMaterial untouched;
    untouched.mergeOverrideSD(wrong);
    EXPECT_TRUE(untouched == GLTF_DEFAULT_MATERIAL);

    // A default override changes nothing; transforms merge per part.
    XeGLTFMaterial kept;
    fillFull(kept);
    const XeGLTFMaterial before(kept);
    kept.mergeOverride(GLTF_DEFAULT_MATERIAL);
    EXPECT_TRUE(kept == before);
    XeGLTFMaterial scaleOnly;
    scaleOnly.mTextureTransforms[1].mScale = XeVector2(5.f, 5.f);
    kept.mergeOverride(scaleOnly);
    EXPECT_EQ(kept.mTextureTransforms[1].mScale, XeVector2(5.f, 5.f));
    EXPECT_EQ(kept.mTextureTransforms[1].mOffset, XeVector2(0.5f, -0.25f));
}

TEST(GLTFMaterialOverride, KeepTransformsOnlyDropsEverythingElse)
{
    XeGLTFMaterial ov;
    fillFull(ov);
    const XeGLTFMaterial before(ov);
    EXPECT_TRUE(ov.keepTransformsOnly());
    for (std::size_t i = 0; i < XeGLTFMaterial::TEXTURE_COUNT; ++i)
    {
        EXPECT_TRUE(ov.mTextureIds[i].isZero());
        EXPECT_EQ(ov.mTextureTransforms[i], before.mTextureTransforms[i]);
    }
    EXPECT_EQ(ov.mBaseColorFactor, GLTF_DEFAULT_MATERIAL.mBaseColorFactor);
    EXPECT_FALSE(ov.keepTransformsOnly());
    ov.resetTransforms();
    EXPECT_TRUE(ov == GLTF_DEFAULT_MATERIAL);

    float full[8];
    float tight[5];
    before.mTextureTransforms[XeGLTFMaterial::TEXTURE_NORMAL].packFull(full);
    before.mTextureTransforms[XeGLTFMaterial::TEXTURE_NORMAL].packTight(tight);
    const float wantFull[8] = {1.f, 1.f, 0.f, 0.f, 0.5f, -0.25f, 0.f, 0.f};
    const float wantTight[5] = {1.f, 1.f, 0.f, 0.5f, -0.25f};
    for (int i = 0; i < 8; ++i)
    {
        EXPECT_EQ(full[i], wantFull[i]) << i;
    }
    for (int i = 0; i < 5; ++i)
    {
        EXPECT_EQ(tight[i], wantTight[i]) << i;
    }
}

TEST(GLTFMaterialHash, EqualValuesHashEqualAndTrackingChangesTheHash)
{
    XeGLTFMaterial a;
    XeGLTFMaterial b;
    fillFull(a);
    fillFull(b);
    EXPECT_EQ(a.contentHash(), b.contentHash());
    EXPECT_NE(a.contentHash(), GLTF_DEFAULT_MATERIAL.contentHash());

    const std::vector<std::function<void(XeGLTFMaterial&)>> changes = {
        [](XeGLTFMaterial& m) { m.mTextureIds[3] = kTexA; },
        [](XeGLTFMaterial& m) { m.mTextureTransforms[3].mRotation = 2.f; },
        [](XeGLTFMaterial& m) { m.mEmissiveFactor.b = 0.9f; },
        [](XeGLTFMaterial& m) { m.mAlphaCutoff = 0.7f; },
        [](XeGLTFMaterial& m) { m.mAlphaModeOverridden = true; },
        [](XeGLTFMaterial& m) { m.mDoubleSidedOverridden = true; },
    };
    for (std::size_t i = 0; i < changes.size(); ++i)
    {
        XeGLTFMaterial c(a);
        changes[i](c);
        EXPECT_NE(c.contentHash(), a.contentHash()) << i;
        EXPECT_FALSE(c == a) << i;
    }

    // Tracking is outside equality but inside the hash.
    b.trackLocalTexture(kTracking, kTexA);
    EXPECT_TRUE(a == b);
    EXPECT_NE(a.contentHash(), b.contentHash());
    EXPECT_NE(b.mLocalTextureDigest, 0u);
    XeGLTFMaterial copied(b);
    EXPECT_EQ(copied.mLocalTextureMap, b.mLocalTextureMap);
    EXPECT_EQ(copied.contentHash(), b.contentHash());
    EXPECT_EQ(copied.getNumRefs(), 0);
    b.untrackLocalTexture(kTracking);
    EXPECT_EQ(b.mLocalTextureDigest, 0u);
    EXPECT_EQ(a.contentHash(), b.contentHash());
}

TEST(GLTFMaterialLocal, SwapLocalTextureFollowsTheSlots)
{
    XeGLTFMaterial m;
    fillFull(m);
    m.trackLocalTexture(kTracking, kTexB);

    const XeUUID fresh("0f0f0f0f-0000-4000-8000-00000000000f");
    EXPECT_TRUE(m.swapLocalTexture(kTracking, kTexB, fresh));
    EXPECT_EQ(m.mTextureIds[XeGLTFMaterial::TEXTURE_NORMAL], fresh);
    EXPECT_EQ(m.mLocalTextureMap.at(kTracking), fresh);
    const std::uint64_t digest = m.mLocalTextureDigest;
    EXPECT_NE(digest, 0u);

    // Already swapped: still a hit.
    EXPECT_TRUE(m.swapLocalTexture(kTracking, kTexB, fresh));

    const XeUUID nowhere("01010101-0000-4000-8000-000000000001");
    EXPECT_FALSE(m.swapLocalTexture(kTracking, nowhere, XeUUID("02020202-0000-4000-8000-000000000002")));
    EXPECT_EQ(m.mLocalTextureMap.count(kTracking), 0u);
    EXPECT_EQ(m.mLocalTextureDigest, 0u);
}

TEST_F(GLTFJSON, TextRoundTripsMaterials)
{
    const std::vector<std::function<void(XeGLTFMaterial&)>> materials = {
        [](XeGLTFMaterial&) {},
        fillFull,
        [](XeGLTFMaterial& m) {
            m.assignAlphaMode(XeGLTFMaterial::ALPHA_OPAQUE, true);
            m.assignDoubleSided(false, true);
            m.assignAlphaCutoff(0.5f, true);
            m.assignMetallicFactor(1.f, true);
        },
        [](XeGLTFMaterial& m) {
            // A transform on a slot without a texture, and a mask.
            m.mTextureTransforms[XeGLTFMaterial::TEXTURE_METALLIC_ROUGHNESS].mScale = XeVector2(0.5f, 8.f);
            m.assignAlphaMode(XeGLTFMaterial::ALPHA_MASK);
            m.assignEmissiveFactor(XeColor3(0.f, 0.f, 0.f), true);
        },
        [](XeGLTFMaterial& m) { m.mTextureIds[0] = GLTF_CLEARED_TEXTURE_ID; },
    };
    for (std::size_t i = 0; i < materials.size(); ++i)
    {
        SCOPED_TRACE(i);
        XeGLTFMaterial source;
        materials[i](source);
        for (bool pretty : {false, true})
        {
            const std::string text = source.toJSONText(pretty);
            XeGLTFMaterial read;
            std::string warn;
            std::string err;
            ASSERT_TRUE(read.parseJSONText(text, warn, err)) << err << "\n" << text;
            EXPECT_TRUE(read == source) << text;
            EXPECT_EQ(read.contentHash(), source.contentHash());
        }
    }
    EXPECT_EQ(warnings().size(), 0u);
}

TEST_F(GLTFJSON, DefaultMaterialWritesABareOpaqueDocument)
{
    tinygltf::Model model;
    GLTF_DEFAULT_MATERIAL.writeIntoGLTFModel(model, 0);
    ASSERT_EQ(model.materials.size(), 1u);
    EXPECT_TRUE(model.images.empty());
    EXPECT_TRUE(model.textures.empty());
    EXPECT_EQ(model.materials[0].alphaMode, "OPAQUE");
    EXPECT_EQ(model.asset.version, "2.0");
    EXPECT_FALSE(model.materials[0].extras.IsObject());

    // Every slot writes its own image and texture; occlusion shares the
    // metallic-roughness one.
    XeGLTFMaterial full;
    fillFull(full);
    tinygltf::Model written;
    full.writeIntoGLTFModel(written, 2);
    ASSERT_EQ(written.materials.size(), 3u);
    EXPECT_EQ(written.images.size(), 5u);
    const tinygltf::Material& mat = written.materials[2];
    const int occlusion = mat.occlusionTexture.index;
    ASSERT_GE(occlusion, 0);
    EXPECT_EQ(written.images[written.textures[occlusion].source].uri, kTexC.asString());
    EXPECT_EQ(mat.alphaMode, "BLEND");

    // Reading an index out of range changes nothing.
    XeGLTFMaterial untouched;
    untouched.readFromGLTFModel(written, 3);
    untouched.readFromGLTFModel(written, -1);
    EXPECT_TRUE(untouched == GLTF_DEFAULT_MATERIAL);
}

TEST_F(GLTFJSON, TransformMembersMustBeRealNumbers)
{
    const std::string text = R"({"asset":{"version":"2.0"},
        "images":[{"uri":")" + kTexA.asString() + R"("}],
        "textures":[{"source":0}],
        "materials":[{"normalTexture":{"index":0,"extensions":{"KHR_texture_transform":
            {"offset":[0.5,0.25],"scale":[2,3],"rotation":1}}},
          "pbrMetallicRoughness":{"baseColorTexture":{"index":0,"extensions":{"KHR_texture_transform":
            {"offset":[1,2],"scale":[2.0,3.0],"rotation":0.5}}},
           "metallicRoughnessTexture":{"index":5}},
          "emissiveTexture":{"index":0,"extensions":{"KHR_texture_transform":"nope"}},
          "extras":{"override_alpha_mode":true,"override_double_sided":1}}]})";
    XeGLTFMaterial m;
    m.mTextureTransforms[XeGLTFMaterial::TEXTURE_EMISSIVE].mRotation = 9.f; // kept: no usable extension
    std::string warn;
    std::string err;
    ASSERT_TRUE(m.parseJSONText(text, warn, err)) << err;
    const auto& normal = m.mTextureTransforms[XeGLTFMaterial::TEXTURE_NORMAL];
    EXPECT_EQ(normal.mOffset, XeVector2(0.5f, 0.25f));
    EXPECT_EQ(normal.mScale, XeVector2(1.f, 1.f));
    EXPECT_EQ(normal.mRotation, 0.f);
    const auto& base = m.mTextureTransforms[XeGLTFMaterial::TEXTURE_BASE_COLOR];
    EXPECT_EQ(base.mOffset, XeVector2(0.f, 0.f));
    EXPECT_EQ(base.mScale, XeVector2(2.f, 3.f));
    EXPECT_EQ(base.mRotation, 0.5f);
    EXPECT_EQ(m.mTextureTransforms[XeGLTFMaterial::TEXTURE_EMISSIVE].mRotation, 9.f);
    EXPECT_EQ(m.mTextureIds[XeGLTFMaterial::TEXTURE_NORMAL], kTexA);
    EXPECT_TRUE(m.mTextureIds[XeGLTFMaterial::TEXTURE_METALLIC_ROUGHNESS].isZero());
    EXPECT_TRUE(m.mAlphaModeOverridden);
    EXPECT_FALSE(m.mDoubleSidedOverridden);
}

TEST_F(GLTFJSON, RefusedTextLeavesTheMaterialUnchanged)
{
    TempTestDir dir;
    ASSERT_TRUE(dir.create("gltfjson"));
    const std::string onDisk = dir.path("buffer.bin");
    writeTestFile(onDisk, "0123456789abcdef");

    struct Case
    {
        const char* what;
        std::string text;
    };
    // Well-formed, but deep enough to exhaust the stack of a recursive reader.
    const std::string deep = std::string(100000, '[') + std::string(100000, ']');
    const Case cases[] = {
        {"not JSON", "{\"asset\": {\"version\": \"2.0\"}, \"materials\": [ {"},
        {"too short", "{}"},
        {"no version", R"({"materials":[{"alphaMode":"MASK"}]})"},
        {"root not an object", "[1, 2, 3, 4]"},
        // A buffer naming a real file: no file is opened for network text.
        {"external buffer",
         R"({"asset":{"version":"2.0"},"buffers":[{"uri":")" + onDisk + R"(","byteLength":16}],
             "materials":[{"alphaMode":"MASK"}]})"},
        {"deep nesting", R"({"asset":{"version":"2.0"},"materials":[{"extras":)" + deep + "}]}"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        XeGLTFMaterial m;
        fillFull(m);
        const XeGLTFMaterial before(m);
        std::string warn;
        std::string err = "stale";
        EXPECT_FALSE(m.parseJSONText(c.text, warn, err));
        EXPECT_FALSE(err.empty());
        EXPECT_NE(err, "stale");
        EXPECT_TRUE(m == before);
    }
}

TEST_F(GLTFJSON, ImageUrisAreNeverOpened)
{
    TempTestDir dir;
    ASSERT_TRUE(dir.create("gltfjson"));
    const std::string onDisk = dir.path("image.png");
    writeTestFile(onDisk, "not really a png");
    const std::string text = R"({"asset":{"version":"2.0"},
        "images":[{"uri":")" + kTexB.asString() + R"("},{"uri":")" + onDisk + R"("},
                  {"uri":"data:image/png;base64,AAAA"}],
        "textures":[{"source":0},{"source":1},{"source":2}],
        "materials":[{"pbrMetallicRoughness":{"baseColorTexture":{"index":0},
                                             "metallicRoughnessTexture":{"index":2}},
                      "normalTexture":{"index":1}}]})";
    XeGLTFMaterial m;
    std::string warn;
    std::string err;
    ASSERT_TRUE(m.parseJSONText(text, warn, err)) << err;
    EXPECT_EQ(m.mTextureIds[XeGLTFMaterial::TEXTURE_BASE_COLOR], kTexB);
    // A path is no texture id (the id parser warns about it).
    EXPECT_TRUE(m.mTextureIds[XeGLTFMaterial::TEXTURE_NORMAL].isZero());
    EXPECT_TRUE(m.mTextureIds[XeGLTFMaterial::TEXTURE_METALLIC_ROUGHNESS].isZero());
    EXPECT_NE(warn.find("File not found"), std::string::npos) << warn;
    EXPECT_GE(warnings().size(), 1u);
}
