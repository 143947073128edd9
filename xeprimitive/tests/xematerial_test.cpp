#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <set>
#include <string>
#include <vector>

#include "qdxxhash.h"
#include "xeerror.h"
#include "xelogcapture.h"
#include "xematerial.h"
#include "xepointer.h"
#include "xesd.h"

namespace
{
const XeUUID kNormalMap("11111111-2222-3333-4444-555555555555");
const XeUUID kSpecularMap("aaaaaaaa-bbbb-cccc-dddd-eeeeeeeeeeee");

const char* const kAllKeys[] = {"NormMap",     "NormOffsetX",  "NormOffsetY",  "NormRepeatX",     "NormRepeatY",
                                "NormRotation", "SpecMap",      "SpecOffsetX",  "SpecOffsetY",     "SpecRepeatX",
                                "SpecRepeatY",  "SpecRotation", "SpecColor",    "SpecExp",         "EnvIntensity",
                                "DiffuseAlphaMode", "AlphaMaskCutoff"};

class MaterialForm : public LogRecordsTest
{
};
} // namespace

TEST_F(MaterialForm, DefaultRecordWritesAllKeysAndReadsBackEqual)
{
    const XeMaterial defaults;
    EXPECT_TRUE(defaults.isNull());
    const XeSD data = defaults.asXeSD();
    EXPECT_EQ(data.size(), std::size(kAllKeys));
    for (const char* key : kAllKeys)
    {
        EXPECT_TRUE(data.hasKey(key)) << key;
    }
    EXPECT_EQ(data.at("NormRepeatX").type(), XeSD::TypeInteger);
    EXPECT_EQ(data.at("NormRepeatX").toInteger(), 10000);
    EXPECT_EQ(data.at("NormOffsetX").toInteger(), 0);
    EXPECT_EQ(data.at("SpecExp").toInteger(), 51);
    EXPECT_EQ(data.at("DiffuseAlphaMode").toInteger(), 1);
    ASSERT_EQ(data.at("SpecColor").size(), 4u);
    for (std::size_t i = 0; i < 4; ++i)
    {
        EXPECT_EQ(data.at("SpecColor").at(i).type(), XeSD::TypeInteger);
        EXPECT_EQ(data.at("SpecColor").at(i).toInteger(), 255);
    }

    const XeMaterial read(data);
    EXPECT_TRUE(read == defaults);
    EXPECT_EQ(mRecorder->mRecords.size(), 0u);

    XeMaterial custom;
    custom.setNormalID(kNormalMap);
    custom.setSpecularID(kSpecularMap);
    custom.setNormalRepeat(2.5f, -3.f);
    custom.setSpecularOffsetX(0.125f);
    custom.setSpecularRotation(3.1416f);
    custom.setSpecularLightColor(XeColor4U(1, 2, 3, 4));
    custom.setSpecularLightExponent(200);
    custom.setEnvironmentIntensity(17);
    custom.setDiffuseAlphaMode(XeMaterial::DIFFUSE_ALPHA_MODE_MASK);
    custom.setAlphaMaskCutoff(128);
    XeMaterial back;
    back.fromXeSD(custom.asXeSD());
    EXPECT_TRUE(back == custom);
    EXPECT_FALSE(back.isNull());
}

TEST_F(MaterialForm, TransformsAreRoundedToTenThousandths)
{
    struct Case
    {
        float value;
        XeSD::Integer written;
    };
    const Case cases[] = {
        {1.57079f, 15708},
        {-0.25f, -2500},
        {0.00004f, 0},
        {0.00005f, 1},
        {-0.00006f, -1},
        // Out of the 32-bit range or not a number: held, not undefined.
        {1e30f, std::numeric_limits<XeSD::Integer>::max()},
        {-1e30f, std::numeric_limits<XeSD::Integer>::min()},
        {std::numeric_limits<float>::quiet_NaN(), 0},
    };
    for (const Case& c : cases)
    {
        XeMaterial m;
        m.setNormalRotation(c.value);
        m.setSpecularOffsetY(c.value);
        const XeSD data = m.asXeSD();
        EXPECT_EQ(data.at("NormRotation").toInteger(), c.written) << c.value;
        EXPECT_EQ(data.at("SpecOffsetY").toInteger(), c.written) << c.value;
    }
    XeSD data = XeMaterial().asXeSD();
    data["NormRotation"] = 15708;
    EXPECT_FLOAT_EQ(XeMaterial(data).getNormalRotation(), 15708 * 0.0001f);
}

TEST_F(MaterialForm, MistypedOrMissingFieldsAreReportedAndGiveEmptyValues)
{
    XeSD data = XeMaterial().asXeSD();
    data["NormRepeatX"] = 1.0;
    XeSD color = XeSD::newArray();
    color.pushBack(256 + 7);
    color.pushBack(-1);
    color.pushBack(9);
    data["SpecColor"] = color;
    data["SpecMap"] = kSpecularMap.asString(); // a string is not a UUID value
    const XeMaterial m(data);
    EXPECT_EQ(m.getNormalRepeatX(), 0.f);
    EXPECT_EQ(m.getNormalRepeatY(), 1.f);
    EXPECT_TRUE(m.getSpecularID().isZero());
    EXPECT_EQ(m.getSpecularLightColor(), XeColor4U(7, 255, 9, 0));
    EXPECT_EQ(count(XeError::LEVEL_WARN, "Missing or mistyped field 'NormRepeatX' in material definition"), 1u);
    EXPECT_EQ(count(XeError::LEVEL_WARN, "Missing or mistyped field 'SpecMap' in material definition"), 1u);
    EXPECT_EQ(warnings().size(), 2u);
}

TEST_F(MaterialForm, EmptyMapGivesSeventeenReportsAndZeroes)
{
    for (const XeSD& input : {XeSD::newMap(), XeSD(), XeSD("text")})
    {
        mRecorder->mRecords.clear();
        const XeMaterial m(input);
        EXPECT_EQ(warnings().size(), 17u);
        for (const char* key : kAllKeys)
        {
            EXPECT_EQ(count(XeError::LEVEL_WARN, std::string("field '") + key + "'"), 1u) << key;
        }
        EXPECT_TRUE(m.getNormalID().isZero());
        EXPECT_TRUE(m.getSpecularID().isZero());
        for (float v : {m.getNormalOffsetX(), m.getNormalOffsetY(), m.getNormalRepeatX(), m.getNormalRepeatY(),
                        m.getNormalRotation(), m.getSpecularOffsetX(), m.getSpecularOffsetY(),
                        m.getSpecularRepeatX(), m.getSpecularRepeatY(), m.getSpecularRotation()})
        {
            EXPECT_EQ(v, 0.f);
        }
        EXPECT_EQ(m.getSpecularLightColor(), XeColor4U(0, 0, 0, 0));
        EXPECT_EQ(m.getSpecularLightExponent(), 0);
        EXPECT_EQ(m.getEnvironmentIntensity(), 0);
        EXPECT_EQ(m.getDiffuseAlphaMode(), 0);
        EXPECT_EQ(m.getAlphaMaskCutoff(), 0);
    }
}

TEST(MaterialShader, MaskCombinesAlphaModeAndMaps)
{
    struct Case
    {
        bool specular;
        bool normal;
        std::uint8_t own_mode;
        std::uint32_t mode;
        bool is_alpha;
        std::uint32_t mask;
    };
    const Case cases[] = {
        {false, false, 1, 4, true, 1},   // own blend, really transparent
        {false, false, 1, 4, false, 0},  // own blend, opaque face
        {true, false, 1, 4, false, 4},
        {false, true, 2, 4, false, 10},  // own mask stays a mask
        {true, true, 1, 2, false, 14},
        {true, true, 1, 1, false, 13},   // an explicit blend is kept
        {false, false, 3, 4, false, 3},
        {false, false, 1, 0, true, 0},
    };
    for (const Case& c : cases)
    {
        XeMaterial m;
        if (c.specular)
        {
            m.setSpecularID(kSpecularMap);
        }
        if (c.normal)
        {
            m.setNormalID(kNormalMap);
        }
        m.setDiffuseAlphaMode(c.own_mode);
        EXPECT_EQ(m.getShaderMask(c.mode, c.is_alpha), c.mask)
            << c.specular << c.normal << int(c.own_mode) << " " << c.mode << c.is_alpha;
    }
}

TEST(MaterialHash, EveryFieldTakesPartInEqualityAndHash)
{
    const std::vector<std::function<void(XeMaterial&)>> changes = {
        [](XeMaterial& m) { m.setNormalID(kNormalMap); },
        [](XeMaterial& m) { m.setNormalOffsetX(0.5f); },
        [](XeMaterial& m) { m.setNormalOffsetY(0.5f); },
        [](XeMaterial& m) { m.setNormalRepeatX(2.f); },
        [](XeMaterial& m) { m.setNormalRepeatY(2.f); },
        [](XeMaterial& m) { m.setNormalRotation(0.5f); },
        [](XeMaterial& m) { m.setSpecularID(kNormalMap); },
        [](XeMaterial& m) { m.setSpecularOffsetX(0.5f); },
        [](XeMaterial& m) { m.setSpecularOffsetY(0.5f); },
        [](XeMaterial& m) { m.setSpecularRepeatX(2.f); },
        [](XeMaterial& m) { m.setSpecularRepeatY(2.f); },
        [](XeMaterial& m) { m.setSpecularRotation(0.5f); },
        [](XeMaterial& m) { m.setSpecularLightColor(XeColor4U(254, 255, 255, 255)); },
        [](XeMaterial& m) { m.setSpecularLightColor(XeColor4U(255, 255, 255, 254)); },
        [](XeMaterial& m) { m.setSpecularLightExponent(50); },
        [](XeMaterial& m) { m.setEnvironmentIntensity(1); },
        [](XeMaterial& m) { m.setDiffuseAlphaMode(2); },
        [](XeMaterial& m) { m.setAlphaMaskCutoff(1); },
    };
    const XeMaterial defaults;
    std::set<XeUUID> hashes = {defaults.getHash()};
    for (std::size_t i = 0; i < changes.size(); ++i)
    {
        XeMaterial changed;
        changes[i](changed);
        EXPECT_FALSE(changed == defaults) << "change " << i;
        EXPECT_FALSE(changed.isNull()) << "change " << i;
        EXPECT_TRUE(hashes.insert(changed.getHash()).second) << "change " << i;

        XeMaterial same;
        changes[i](same);
        EXPECT_TRUE(same == changed);
        EXPECT_EQ(same.getHash(), changed.getHash());
    }
    // The digest covers the fields in their fixed little-endian layout.
    const std::uint8_t one[4] = {0x00, 0x00, 0x80, 0x3f}; // 1.0f
    std::uint8_t block[80] = {};
    for (int half : {0, 36})
    {
        std::memcpy(block + half + 16 + 8, one, 4);  // repeat x
        std::memcpy(block + half + 16 + 12, one, 4); // repeat y
    }
    const std::uint8_t tail[8] = {255, 255, 255, 255, 51, 0, 1, 0};
    std::memcpy(block + 72, tail, 8);
    EXPECT_EQ(defaults.getHash(), QDXXH128::digest(block, sizeof(block)));

    // Shared records live by their count.
    XePointer<XeMaterial> shared = new XeMaterial(defaults);
    XePointer<XeMaterial> other = shared;
    EXPECT_EQ(shared->getNumRefs(), 2);
}
