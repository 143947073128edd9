#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "xedatapackerbinarybuffer.h"
#include "xeerror.h"
#include "xelogcapture.h"
#include "xenetworkdata.h"

namespace
{
using Bytes = std::vector<std::uint8_t>;

Bytes packed(const XeNetworkData& data)
{
    Bytes buffer(512);
    XeDataPackerBinaryBuffer dp(buffer.data(), static_cast<std::int32_t>(buffer.size()));
    EXPECT_TRUE(data.pack(dp));
    buffer.resize(static_cast<std::size_t>(dp.getCurrentSize()));
    return buffer;
}

void unpacked(XeNetworkData& data, Bytes bytes)
{
    XeDataPackerBinaryBuffer dp(bytes.data(), static_cast<std::int32_t>(bytes.size()));
    EXPECT_TRUE(data.unpack(dp));
}

Bytes withFloats(Bytes head, std::initializer_list<float> values)
{
    for (float v : values)
    {
        const auto* p = reinterpret_cast<const std::uint8_t*>(&v);
        head.insert(head.end(), p, p + 4);
    }
    return head;
}

const XeUUID kTexture("0a0b0c0d-1111-4222-8333-444444444444");
const XeUUID kOther("55555555-6666-4777-8888-999999999999");
} // namespace

TEST(ExtraParams, FlexibleBlockBytesAndBack)
{
    XeFlexibleObjectData flex;
    flex.mSimulateLOD = 3;
    flex.mTension = 1.f;
    flex.mAirFriction = 2.f;
    flex.mGravity = 0.3f;
    flex.mWindSensitivity = 0.f;
    Bytes expected = {0x8A, 0x94, 0x67, 0x00};
    expected.resize(16, 0);
    EXPECT_EQ(packed(flex), expected);

    XeFlexibleObjectData back;
    back.mSimulateLOD = 0;
    back.mUserForce.set(1.f, 2.f, 3.f);
    unpacked(back, expected);
    EXPECT_EQ(back.mSimulateLOD, 3);
    EXPECT_FLOAT_EQ(back.mTension, 1.f);
    EXPECT_FLOAT_EQ(back.mAirFriction, 2.f);
    EXPECT_NEAR(back.mGravity, 0.3f, 1e-5f);
    EXPECT_FLOAT_EQ(back.mWindSensitivity, 0.f);
    EXPECT_TRUE(back.mUserForce.isExactlyZero());

    XeFlexibleObjectData with_force = flex;
    with_force.mUserForce.set(0.5f, -1.f, 2.f);
    XeFlexibleObjectData force_back;
    unpacked(force_back, packed(with_force));
    EXPECT_FLOAT_EQ(force_back.mUserForce.y, -1.f);

    // Only the four setting bytes: no user force.
    XeFlexibleObjectData short_block;
    short_block.mUserForce.set(4.f, 4.f, 4.f);
    unpacked(short_block, Bytes(expected.begin(), expected.begin() + 4));
    EXPECT_TRUE(short_block.mUserForce.isExactlyZero());
    EXPECT_EQ(short_block.mSimulateLOD, 3);
}

TEST(ExtraParams, LightAndProbeClampWhatTheyRead)
{
    XeLightParams light;
    light.setColor(XeColor4(1.f, 0.5f, 0.f, 1.f));
    const Bytes bytes = packed(light);
    ASSERT_EQ(bytes.size(), 16u);
    EXPECT_EQ(Bytes(bytes.begin(), bytes.begin() + 4), Bytes({0xFF, 0x80, 0x00, 0xFF}));

    XeLightParams back;
    unpacked(back, withFloats({0x00, 0xFF, 0x33, 0x80}, {50.f, 200.f, -1.f}));
    EXPECT_FLOAT_EQ(back.mRadius, 20.f);
    EXPECT_FLOAT_EQ(back.mCutoff, 180.f);
    EXPECT_FLOAT_EQ(back.mFalloff, 0.f);
    EXPECT_FLOAT_EQ(back.mColor.g, 1.f);
    EXPECT_FLOAT_EQ(back.mColor.b, 0.2f);

    XeLightParams same;
    unpacked(same, packed(back));
    EXPECT_TRUE(same == back);
    light.setColor(XeColor4(2.f, -1.f, 0.5f, 1.f));
    EXPECT_FLOAT_EQ(light.mColor.r, 1.f);
    EXPECT_FLOAT_EQ(light.mColor.g, 0.f);

    XeReflectionProbeParams probe;
    Bytes probe_bytes = withFloats({}, {-1.f, 5000.f});
    probe_bytes.push_back(0x05);
    unpacked(probe, probe_bytes);
    EXPECT_FLOAT_EQ(probe.mAmbiance, 0.f);
    EXPECT_FLOAT_EQ(probe.mClipDistance, 1024.f);
    EXPECT_TRUE(probe.getIsBox());
    EXPECT_FALSE(probe.getIsDynamic());
    EXPECT_TRUE(probe.getIsMirror());
    probe.setIsBox(false);
    probe.setIsDynamic(true);
    EXPECT_EQ(probe.mFlags, 0x06);
    EXPECT_EQ(packed(probe).size(), 9u);
}

TEST(ExtraParams, SculptKeepsOnlyValidTypes)
{
    const struct
    {
        std::uint8_t type;
        bool kept;
    } cases[] = {{0x05, true},  {0x45, true},  {0x81, true}, {0x00, true},
                 {0x07, false}, {0x08, false}, {0x21, false}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(static_cast<int>(c.type));
        const XeUUID expect_texture = c.kept ? kTexture : XeSculptParams::DEFAULT_SCULPT_TEXTURE;
        const std::uint8_t expect_type = c.kept ? c.type : 1;

        Bytes bytes(kTexture.mData, kTexture.mData + 16);
        bytes.push_back(c.type);
        XeSculptParams read;
        unpacked(read, bytes);
        EXPECT_EQ(read.getSculptTexture(), expect_texture);
        EXPECT_EQ(read.getSculptType(), expect_type);

        XeSD sd = XeSD::newMap();
        sd["texture"] = XeSD(kTexture);
        sd["type"] = XeSD(static_cast<XeSD::Integer>(c.type));
        XeSculptParams from_sd;
        EXPECT_TRUE(from_sd.fromXeSD(sd));
        EXPECT_TRUE(from_sd == read);
    }
    XeSculptParams fresh;
    EXPECT_EQ(fresh.getSculptTexture(), XeSculptParams::DEFAULT_SCULPT_TEXTURE);
    EXPECT_EQ(packed(fresh).size(), 17u);

    XeSD no_type = XeSD::newMap();
    no_type["texture"] = XeSD(kOther);
    EXPECT_FALSE(fresh.fromXeSD(no_type));
    EXPECT_EQ(fresh.getSculptTexture(), XeSculptParams::DEFAULT_SCULPT_TEXTURE);
}

TEST(ExtraParams, RenderMaterialEntriesCountAndCompareByFace)
{
    XeRenderMaterialParams empty;
    EXPECT_EQ(packed(empty), Bytes({0}));

    XeRenderMaterialParams full;
    for (std::uint8_t te = 0; te < 15; ++te)
    {
        full.setMaterial(te, te == 3 ? kOther : kTexture);
    }
    const Bytes bytes = packed(full);
    ASSERT_EQ(bytes.size(), 1u + 17u * 14u);
    EXPECT_EQ(bytes[0], 14);
    EXPECT_EQ(bytes[1 + 17 * 13], 13);

    XeRenderMaterialParams back;
    back.setMaterial(40, kOther);
    unpacked(back, bytes);
    ASSERT_EQ(back.mEntries.size(), 14u);
    EXPECT_EQ(back.getMaterial(3), kOther);
    EXPECT_EQ(back.getMaterial(14), XeUUID::null);
    EXPECT_EQ(back.getMaterial(40), XeUUID::null);

    XeRenderMaterialParams a;
    a.setMaterial(3, kTexture);
    a.setMaterial(5, kOther);
    XeRenderMaterialParams b;
    b.setMaterial(5, kOther);
    b.setMaterial(3, kTexture);
    EXPECT_TRUE(a == b);
    b.setMaterial(6, kOther);
    EXPECT_FALSE(a == b);
    EXPECT_FALSE(b == a);

    a.setMaterial(3, XeUUID::null);
    EXPECT_EQ(a.mEntries.size(), 1u);
    a.setMaterial(3, XeUUID::null);
    ASSERT_EQ(a.mEntries.size(), 2u);
    EXPECT_EQ(a.mEntries[1].te_idx, 3);
    EXPECT_TRUE(a.mEntries[1].id.isZero());

    XeRenderMaterialParams copy;
    copy.copy(b);
    EXPECT_TRUE(copy == b);
    copy.copy(copy);
    EXPECT_TRUE(copy == b);
}

TEST(ExtraParamsDeathTest, RenderMaterialCopyFromAnotherKindIsFatal)
{
    XeRenderMaterialParams target;
    XeLightParams light;
    EXPECT_DEATH(
        {
            XeError::attachRecorder(std::make_shared<StderrTestRecorder>());
            target.copy(light);
        },
        "ASSERT \\(data.mType == PARAMS_RENDER_MATERIAL\\)");
}

TEST(ExtraParams, BlocksCompareAndCopyOnlyWithinTheirKind)
{
    XeLightImageParams image;
    image.mLightTexture = kTexture;
    image.mParams.set(1.f, 2.f, 0.5f);
    XeLightImageParams image_back;
    unpacked(image_back, packed(image));
    EXPECT_TRUE(image_back == image);
    EXPECT_EQ(packed(image).size(), 28u);

    XeExtendedMeshParams mesh;
    mesh.mFlags = XeExtendedMeshParams::ANIMATED_MESH_ENABLED_FLAG;
    XeExtendedMeshParams mesh_back;
    unpacked(mesh_back, packed(mesh));
    EXPECT_TRUE(mesh_back == mesh);
    EXPECT_EQ(packed(mesh), Bytes({1, 0, 0, 0}));

    XeFlexibleObjectData flex;
    XeLightParams light;
    // Held as the object holds them: by the base.
    const XeNetworkData& flex_block = flex;
    const XeNetworkData& light_block = light;
    EXPECT_FALSE(flex_block == light_block);
    EXPECT_FALSE(light_block == flex_block);
    light.mRadius = 3.f;
    light.copy(flex);
    EXPECT_FLOAT_EQ(light.mRadius, 3.f);
    XeLightParams other;
    other.copy(light);
    EXPECT_TRUE(other == light);

    XeSculptParams sculpt;
    sculpt.setSculptTexture(kTexture, 4);
    XeSculptParams sculpt_copy;
    sculpt_copy.copy(sculpt);
    EXPECT_TRUE(sculpt_copy == sculpt);
}

TEST(ExtraParams, StructuredFormsStopAtTheFirstMissingKey)
{
    XeLightParams light;
    light.mCutoff = 12.f;
    XeSD sd = XeSD::newMap();
    XeSD colour = XeSD::newArray();
    for (double c : {0.5, 2.0, 0.25, 1.0})
    {
        colour.pushBack(XeSD(c));
    }
    sd["color"] = colour;
    sd["radius"] = XeSD(30.0);
    sd["cutoff"] = XeSD(45.0);
    EXPECT_FALSE(light.fromXeSD(sd));
    EXPECT_FLOAT_EQ(light.mColor.g, 1.f);
    EXPECT_FLOAT_EQ(light.mRadius, 20.f);
    EXPECT_FLOAT_EQ(light.mCutoff, 12.f);
    sd["falloff"] = XeSD(1.5);
    EXPECT_TRUE(light.fromXeSD(sd));
    XeLightParams light_back;
    EXPECT_TRUE(light_back.fromXeSD(light.asXeSD()));
    EXPECT_TRUE(light_back == light);

    XeFlexibleObjectData flex;
    flex.mSimulateLOD = 1;
    flex.mUserForce.set(1.f, 0.f, -2.f);
    XeSD flex_sd = flex.asXeSD();
    flex_sd["tension"] = XeSD(40.0);
    flex_sd["gravity"] = XeSD(-20.0);
    XeFlexibleObjectData flex_back;
    EXPECT_TRUE(flex_back.fromXeSD(flex_sd));
    EXPECT_FLOAT_EQ(flex_back.mTension, 10.f);
    EXPECT_FLOAT_EQ(flex_back.mGravity, -10.f);
    EXPECT_EQ(flex_back.mSimulateLOD, 1);
    EXPECT_FLOAT_EQ(flex_back.mUserForce.z, -2.f);

    XeLightImageParams image;
    XeSD image_sd = XeSD::newMap();
    image_sd["texture"] = XeSD(kTexture);
    EXPECT_TRUE(image.fromXeSD(image_sd));
    EXPECT_EQ(image.mLightTexture, kTexture);
    EXPECT_TRUE(image.mParams.isExactlyZero());
    EXPECT_FALSE(image.fromXeSD(XeSD::newMap()));
}
