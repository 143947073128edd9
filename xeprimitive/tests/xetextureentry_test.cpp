#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>
#include <memory>
#include <string>

#include "xeerror.h"
#include "xelogcapture.h"
#include "xetextureentry.h"

namespace
{
const XeUUID kTexture("5a5a5a5a-0000-4000-8000-00000000005a");
const XeUUID kAgent("3c3c3c3c-1111-4222-8333-44444444443c");

// Counts the faces that start and stop using it.
class SpyMaterial : public XeGLTFMaterial
{
public:
    void attachFace(XeTextureEntry* face) override { ++mAttached[face]; }
    void detachFace(XeTextureEntry* face) override { ++mDetached[face]; }
    int balance(XeTextureEntry* face) const
    {
        const auto a = mAttached.find(face);
        const auto d = mDetached.find(face);
        return (a == mAttached.end() ? 0 : a->second) - (d == mDetached.end() ? 0 : d->second);
    }
    int total() const
    {
        int n = 0;
        for (const auto& [face, count] : mAttached)
        {
            n += count - (mDetached.count(face) ? mDetached.at(face) : 0);
        }
        return n;
    }
    std::map<XeTextureEntry*, int> mAttached;
    std::map<XeTextureEntry*, int> mDetached;
};

XeMaterialID materialID(std::uint8_t first)
{
    const std::uint8_t bytes[1] = {first};
    return XeMaterialID(bytes, 1);
}

class TextureEntrySD : public LogRecordsTest
{
};
} // namespace

TEST(TextureEntrySetters, ReturnChangeBitsOnlyWhenSomethingChanged)
{
    struct Case
    {
        const char* what;
        std::function<std::int32_t(XeTextureEntry&)> first;
        std::int32_t firstBits;
        std::function<bool(const XeTextureEntry&)> holds;
    };
    const float inf = std::numeric_limits<float>::infinity();
    const Case cases[] = {
        {"id", [](XeTextureEntry& te) { return te.setID(kTexture); }, TE_CHANGE_TEXTURE,
         [](const XeTextureEntry& te) { return te.getID() == kTexture; }},
        {"colour 4", [](XeTextureEntry& te) { return te.setColor(XeColor4(1, 1, 1, 0.5f)); }, TE_CHANGE_COLOR,
         [](const XeTextureEntry& te) { return te.getColor().a == 0.5f; }},
        {"colour 3 keeps alpha",
         [](XeTextureEntry& te) { te.setAlpha(0.25f); return te.setColor(XeColor3(0.5f, 1, 1)); }, TE_CHANGE_COLOR,
         [](const XeTextureEntry& te) { return te.getColor() == XeColor4(0.5f, 1, 1, 0.25f); }},
        {"scale t only", [](XeTextureEntry& te) { return te.setScale(1.f, 2.f); }, TE_CHANGE_TEXTURE,
         [](const XeTextureEntry& te) { return te.getScaleS() == 1.f && te.getScaleT() == 2.f; }},
        {"offset", [](XeTextureEntry& te) { return te.setOffset(0.5f, 0.f); }, TE_CHANGE_TEXTURE,
         [](const XeTextureEntry& te) { return te.getOffsetS() == 0.5f; }},
        {"infinite rotation", [&](XeTextureEntry& te) { te.setRotation(1.f); return te.setRotation(inf); },
         TE_CHANGE_NONE, [](const XeTextureEntry& te) { return te.getRotation() == 1.f; }},
        {"NaN rotation", [](XeTextureEntry& te) { return te.setRotation(std::nanf("")); }, TE_CHANGE_NONE,
         [](const XeTextureEntry& te) { return te.getRotation() == 0.f; }},
        {"bumpmap 0xFF on 0xE0",
         [](XeTextureEntry& te) { te.setBumpShinyFullbright(0xE0); return te.setBumpmap(0xFF); }, TE_CHANGE_TEXTURE,
         [](const XeTextureEntry& te) { return te.getBumpShinyFullbright() == 0xFF; }},
        {"bump-shiny 0x1F on 0xE0",
         [](XeTextureEntry& te) { te.setBumpShinyFullbright(0xE0); return te.setBumpShiny(0x1F); },
         TE_CHANGE_TEXTURE, [](const XeTextureEntry& te) { return te.getBumpShinyFullbright() == 0x3F; }},
        {"shiny 5 stores 1", [](XeTextureEntry& te) { return te.setShiny(5); }, TE_CHANGE_TEXTURE,
         [](const XeTextureEntry& te) { return te.getShiny() == 1 && te.getBumpShinyFullbright() == 0x40; }},
        {"fullbright bit 0", [](XeTextureEntry& te) { return te.setFullbright(3); }, TE_CHANGE_TEXTURE,
         [](const XeTextureEntry& te) { return te.getFullbright() == 1 && te.getBumpShinyFullbright() == 0x20; }},
        {"tex gen keeps media", [](XeTextureEntry& te) { te.setMediaFlags(1); return te.setTexGen(0xFF); },
         TE_CHANGE_TEXTURE,
         [](const XeTextureEntry& te) { return te.getTexGen() == 0x06 && te.hasMedia() && te.getMediaData(); }},
        {"media flags only bit 0", [](XeTextureEntry& te) { return te.setMediaFlags(0x02); }, TE_CHANGE_NONE,
         [](const XeTextureEntry& te) { return te.getMediaTexGen() == 0 && !te.getMediaData(); }},
        {"media tex gen 0x07", [](XeTextureEntry& te) { return te.setMediaTexGen(0x07); },
         TE_CHANGE_TEXTURE | TE_CHANGE_MEDIA,
         [](const XeTextureEntry& te) { return te.hasMedia() && te.getMediaData() && te.getTexGen() == 0x06; }},
        {"media tex gen back to 0",
         [](XeTextureEntry& te) { te.setMediaTexGen(0x07); return te.setMediaTexGen(0x00); },
         TE_CHANGE_TEXTURE | TE_CHANGE_MEDIA,
         [](const XeTextureEntry& te) { return !te.hasMedia() && !te.getMediaData(); }},
        {"glow", [](XeTextureEntry& te) { return te.setGlow(0.5f); }, TE_CHANGE_TEXTURE,
         [](const XeTextureEntry& te) { return te.getGlow() == 0.5f; }},
        {"same material params", [](XeTextureEntry& te) {
             XePointer<XeMaterial> m = new XeMaterial();
             te.setMaterialParams(m);
             return te.setMaterialParams(m);
         }, TE_CHANGE_TEXTURE, [](const XeTextureEntry& te) { return te.getMaterialParams().notNull(); }},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        XeTextureEntry te;
        EXPECT_EQ(c.first(te), c.firstBits);
        EXPECT_TRUE(c.holds(te));
        EXPECT_EQ(te.hasMedia(), te.getMediaData() != nullptr);
        // The same call again changes nothing (except the always-reporting one).
        XeTextureEntry again(te);
        const std::int32_t repeat = c.first(again);
        if (std::string(c.what) != "same material params")
        {
            EXPECT_EQ(repeat & ~c.firstBits, 0);
        }
    }

    XeTextureEntry te;
    EXPECT_EQ(te.setID(XeUUID::null), TE_CHANGE_NONE);
    EXPECT_EQ(te.setColor(XeColor4(1, 1, 1, 1)), TE_CHANGE_NONE);
    EXPECT_EQ(te.setScale(1.f, 1.f), TE_CHANGE_NONE);
    EXPECT_EQ(te.setGlow(0.f), TE_CHANGE_NONE);
    EXPECT_EQ(te.setMaterialID(XeMaterialID()), TE_CHANGE_NONE);
}

TEST(TextureEntrySetters, MaterialIDWaitsWhileTheFaceIsSelected)
{
    XeTextureEntry te;
    EXPECT_FALSE(te.setSelected(true));
    EXPECT_EQ(te.setMaterialID(materialID(1)), TE_CHANGE_TEXTURE);
    EXPECT_TRUE(te.isMaterialUpdatePending());
    EXPECT_EQ(te.setMaterialID(materialID(1)), TE_CHANGE_NONE);
    EXPECT_TRUE(te.setSelected(false));
    EXPECT_EQ(te.setMaterialID(materialID(1)), TE_CHANGE_TEXTURE);
    EXPECT_FALSE(te.isMaterialUpdatePending());
    EXPECT_EQ(te.setMaterialID(materialID(1)), TE_CHANGE_NONE);
    EXPECT_EQ(te.getMaterialID(), materialID(1));

    // Material records mark the face pending only while selected.
    te.setMaterialParams(new XeMaterial());
    EXPECT_FALSE(te.isMaterialUpdatePending());
    te.setSelected(true);
    te.setMaterialParams(nullptr);
    EXPECT_TRUE(te.isMaterialUpdatePending());
}

TEST(TextureEntryOwnership, CopiesShareMaterialsAndOwnMediaAndOverride)
{
    XePointer<SpyMaterial> pbr = new SpyMaterial();
    XePointer<XeMaterial> legacy = new XeMaterial();
    {
        auto source = std::make_unique<XeTextureEntry>();
        source->setGLTFMaterial(pbr.get());
        source->setMaterialParams(legacy);
        source->setMediaTexGen(0x01);
        XeSD media = XeSD::newMap();
        media["current_url"] = "http://source.test/";
        source->mergeIntoMediaData(media);
        XeGLTFMaterial* ov = new XeGLTFMaterial();
        ov->assignMetallicFactor(0.5f, true);
        source->setGLTFMaterialOverride(ov);
        source->setSelected(true);
        source->setGLTFRenderMaterial(new XeGLTFMaterial());
        EXPECT_EQ(pbr->balance(source.get()), 1);

        std::unique_ptr<XeTextureEntry> copy(source->clone());
        EXPECT_EQ(pbr->balance(copy.get()), 1);
        EXPECT_EQ(copy->getGLTFMaterial(), pbr.get());
        EXPECT_EQ(copy->getMaterialParams(), legacy);
        EXPECT_FALSE(copy->isSelected());
        EXPECT_EQ(copy->getGLTFRenderMaterial(), pbr.get()); // not copied: falls back to the PBR one
        ASSERT_NE(copy->getMediaData(), nullptr);
        EXPECT_NE(copy->getMediaData(), source->getMediaData());
        ASSERT_NE(copy->getGLTFMaterialOverride(), nullptr);
        EXPECT_NE(copy->getGLTFMaterialOverride(), source->getGLTFMaterialOverride());
        EXPECT_TRUE(*copy->getGLTFMaterialOverride() == *source->getGLTFMaterialOverride());

        XeSD other = XeSD::newMap();
        other["current_url"] = "http://copy.test/";
        copy->mergeIntoMediaData(other);
        copy->getGLTFMaterialOverride()->assignRoughnessFactor(0.1f);
        EXPECT_EQ(source->getMediaData()->getCurrentURL(), "http://source.test/");
        EXPECT_EQ(source->getGLTFMaterialOverride()->mRoughnessFactor, 1.f);

        // Assignment to an entry using the same material, and to itself,
        // keeps one attachment each.
        *copy = *source;
        EXPECT_EQ(pbr->balance(copy.get()), 1);
        XeTextureEntry& self = *source;
        *source = self;
        EXPECT_EQ(pbr->balance(source.get()), 1);
        EXPECT_EQ(pbr->total(), 2);

        // An entry without media or override clears them on assignment.
        XeTextureEntry plain;
        *copy = plain;
        EXPECT_EQ(copy->getMediaData(), nullptr);
        EXPECT_EQ(copy->getGLTFMaterialOverride(), nullptr);
        EXPECT_EQ(copy->getGLTFMaterial(), nullptr);
        EXPECT_EQ(pbr->balance(copy.get()), 0);

        copy->setGLTFMaterial(pbr.get());
        copy->setGLTFRenderMaterial(new XeGLTFMaterial());
        copy->setGLTFMaterial(nullptr);
        EXPECT_EQ(copy->getGLTFRenderMaterial(), nullptr);
    }
    // Both destructors detached.
    EXPECT_EQ(pbr->total(), 0);
    EXPECT_EQ(pbr->getNumRefs(), 1);
    EXPECT_EQ(legacy->getNumRefs(), 1);
}

TEST(TextureEntryOwnership, BaseMaterialKeepsOnlyOverrideTransforms)
{
    XeTextureEntry te;
    EXPECT_EQ(te.setBaseMaterial(), TE_CHANGE_NONE);

    XeGLTFMaterial* ov = new XeGLTFMaterial();
    ov->assignBaseColorTexture(kTexture, true);
    ov->mTextureTransforms[0].mRotation = 1.f;
    te.setGLTFMaterialOverride(ov);
    EXPECT_EQ(te.setBaseMaterial(), TE_CHANGE_TEXTURE);
    ASSERT_NE(te.getGLTFMaterialOverride(), nullptr);
    EXPECT_TRUE(te.getGLTFMaterialOverride()->mTextureIds[0].isZero());
    EXPECT_EQ(te.getGLTFMaterialOverride()->mTextureTransforms[0].mRotation, 1.f);
    EXPECT_EQ(te.setBaseMaterial(), TE_CHANGE_NONE);

    te.setGLTFMaterialOverride(new XeGLTFMaterial());
    EXPECT_EQ(te.setBaseMaterial(), TE_CHANGE_TEXTURE);
    EXPECT_EQ(te.getGLTFMaterialOverride(), nullptr);
}

TEST_F(TextureEntrySD, MapFormRoundTripsAndRequiresItsKeys)
{
    XeTextureEntry source;
    const XeSD plain = source.asXeSD();
    EXPECT_FALSE(plain.hasKey("media_data"));
    EXPECT_FALSE(plain.hasKey("gltf_override"));
    XeTextureEntry fromDefault;
    fromDefault.setID(kTexture);
    EXPECT_TRUE(fromDefault.fromXeSD(plain));
    EXPECT_EQ(fromDefault.asXeSD().toXMLRPCValue(), plain.toXMLRPCValue());

    source.setID(kTexture);
    source.setColor(XeColor4(0.5f, 0.25f, 1.f, 0.75f));
    source.setScale(2.f, 3.f);
    source.setOffset(-0.5f, 0.25f);
    source.setRotation(1.25f);
    source.setBumpShinyFullbright(0xFF);
    source.setMediaTexGen(0x03);
    XeSD media = XeSD::newMap();
    media["home_url"] = "http://home.test/";
    source.mergeIntoMediaData(media);
    source.setGlow(0.5f);
    XeGLTFMaterial* ov = new XeGLTFMaterial();
    ov->assignAlphaMode(XeGLTFMaterial::ALPHA_OPAQUE, true);
    ov->mTextureTransforms[1].mScale = XeVector2(2.f, 2.f);
    source.setGLTFMaterialOverride(ov);

    const XeSD full = source.asXeSD();
    EXPECT_EQ(full.at("bump").toInteger(), 0xDF);
    EXPECT_EQ(full.at("fullbright").toInteger(), 1);
    EXPECT_EQ(full.at("media_flags").toInteger(), 3);
    EXPECT_TRUE(full.at("gltf_override").isString());
    XeTextureEntry back;
    EXPECT_TRUE(back.fromXeSD(full));
    EXPECT_EQ(back.asXeSD().toXMLRPCValue(), full.toXMLRPCValue());
    ASSERT_NE(back.getGLTFMaterialOverride(), nullptr);
    EXPECT_TRUE(*back.getGLTFMaterialOverride() == *ov);
    ASSERT_NE(back.getMediaData(), nullptr);
    EXPECT_EQ(*back.getMediaData(), *source.getMediaData());
    EXPECT_EQ(warnings().size(), 0u);

    // Missing "imagerot": false, with everything before it applied.
    XeSD partial = full;
    partial.erase("imagerot");
    XeTextureEntry cut;
    EXPECT_FALSE(cut.fromXeSD(partial));
    EXPECT_EQ(cut.getID(), kTexture);
    EXPECT_EQ(cut.getColor(), XeColor4(0.5f, 0.25f, 1.f, 0.75f));
    EXPECT_EQ(cut.getScaleT(), 3.f);
    EXPECT_EQ(cut.getOffsetS(), -0.5f);
    EXPECT_EQ(cut.getRotation(), 0.f);
    EXPECT_EQ(cut.getBumpShinyFullbright(), 0);
    for (const char* required : {"imageid", "colors", "scales", "scalet", "offsets", "offsett", "bump",
                                 "fullbright", "media_flags"})
    {
        XeSD missing = full;
        missing.erase(required);
        XeTextureEntry te;
        EXPECT_FALSE(te.fromXeSD(missing)) << required;
    }
}

TEST_F(TextureEntrySD, MediaKeyWinsAndBadOverridesAreDropped)
{
    XeSD flagsOnly = XeTextureEntry().asXeSD();
    flagsOnly["media_flags"] = 1;
    XeTextureEntry te;
    EXPECT_TRUE(te.fromXeSD(flagsOnly));
    EXPECT_FALSE(te.hasMedia());
    EXPECT_EQ(te.getMediaData(), nullptr);
    EXPECT_EQ(count(XeError::LEVEL_WARN, "XeTextureEntry::fromXeSD: media_flags (1) does not match presence of "
                                          "media_data (0).  Fixing."),
              1u);

    XeSD dataOnly = XeTextureEntry().asXeSD();
    dataOnly["media_data"]["width_pixels"] = 640;
    EXPECT_TRUE(te.fromXeSD(dataOnly));
    EXPECT_TRUE(te.hasMedia());
    ASSERT_NE(te.getMediaData(), nullptr);
    EXPECT_EQ(te.getMediaData()->getWidthPixels(), 640);
    EXPECT_EQ(count(XeError::LEVEL_WARN, "media_flags (0) does not match presence of media_data (1)"), 1u);

    // Absent: the override stays; invalid: it goes, with two warnings.
    XeGLTFMaterial* ov = new XeGLTFMaterial();
    ov->assignDoubleSided(true);
    te.setGLTFMaterialOverride(ov);
    EXPECT_TRUE(te.fromXeSD(XeTextureEntry().asXeSD()));
    EXPECT_EQ(te.getGLTFMaterialOverride(), ov);
    mRecorder->mRecords.clear();
    XeSD bad = XeTextureEntry().asXeSD();
    bad["gltf_override"] = "{ this is not json";
    EXPECT_TRUE(te.fromXeSD(bad));
    EXPECT_EQ(te.getGLTFMaterialOverride(), nullptr);
    EXPECT_EQ(count(XeError::LEVEL_WARN, "Failed to parse GLTF json: "), 1u);
    EXPECT_EQ(count(XeError::LEVEL_WARN, "{ this is not json"), 1u); // the text itself
    EXPECT_EQ(warnings().size(), 2u);
}

TEST(TextureEntryMediaVersion, VersionAndAgentComeFromTheString)
{
    struct Case
    {
        std::string text;
        bool isVersion;
        std::uint32_t version;
        XeUUID agent;
    };
    const Case cases[] = {
        {"x-mv:0000000007/" + kAgent.asString(), true, 7, kAgent},
        {"x-mv:12", true, 12, XeUUID::null},
        {"x-mv:12/not-an-id", true, 12, XeUUID::null},
        {"", false, 0, XeUUID::null},
        {"no prefix/" + kAgent.asString(), false, 0, XeUUID::null},
        // The number is read after the first five characters, wherever the
        // prefix is.
        {"abcde42x-mv:9/" + kAgent.asString(), true, 42, kAgent},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(XeTextureEntry::isMediaVersionString(c.text), c.isVersion) << c.text;
        EXPECT_EQ(XeTextureEntry::getMediaVersionFromString(c.text), c.version) << c.text;
        EXPECT_EQ(XeTextureEntry::getMediaAgentIDFromString(c.text), c.agent) << c.text;
    }
}

TEST(PrimTextureList, SizeCopiesAndForwards)
{
    ScopedLogCapture capture;
    XePrimTextureList list;
    list.setSize(3);
    ASSERT_EQ(list.size(), 3);
    for (std::uint8_t i = 0; i < 3; ++i)
    {
        EXPECT_TRUE(list.getTexture(i)->getID().isZero());
        EXPECT_EQ(list.getTexture(i)->getScaleS(), 1.f);
    }
    EXPECT_EQ(list.setID(2, kTexture), TE_CHANGE_TEXTURE);
    EXPECT_EQ(list.setMediaTexGen(2, 0x01), TE_CHANGE_MEDIA);
    list.setSize(5);
    ASSERT_EQ(list.size(), 5);
    for (std::uint8_t i : {3, 4})
    {
        EXPECT_EQ(list.getTexture(i)->getID(), kTexture);
        ASSERT_NE(list.getTexture(i)->getMediaData(), nullptr);
        EXPECT_NE(list.getTexture(i)->getMediaData(), list.getTexture(2)->getMediaData());
    }
    EXPECT_NE(list.getTexture(3), list.getTexture(4));
    EXPECT_TRUE(list.getTexture(1)->getID().isZero());

    EXPECT_EQ(list.copyTexture(0, *list.getTexture(2)), TE_CHANGE_TEXTURE);
    EXPECT_EQ(list.getTextureRef(0).getID(), kTexture);
    EXPECT_NE(list.getTexture(0), list.getTexture(2));

    list.setSize(3);
    EXPECT_EQ(list.copyTexture(3, XeTextureEntry()), TE_CHANGE_NONE);
    EXPECT_EQ(capture.count(XeError::LEVEL_WARN, "ignore copy of index = 3 into texture entry list of size = 3"),
              1u);
    EXPECT_EQ(list.getTexture(3), nullptr);
    EXPECT_EQ(list.setGlow(200, 0.5f), TE_CHANGE_NONE);
    EXPECT_EQ(list.setColor(1, XeColor3(0.f, 0.f, 0.f)), TE_CHANGE_COLOR);
    EXPECT_EQ(list.setMaterialParams(1, nullptr), TE_CHANGE_TEXTURE);

    const XeUUID other("6b6b6b6b-0000-4000-8000-00000000006b");
    list.setAllIDs(other);
    for (std::uint8_t i = 0; i < 3; ++i)
    {
        EXPECT_EQ(list.getTexture(i)->getID(), other);
    }
    list.setSize(-1);
    EXPECT_EQ(list.size(), 0);
}

TEST(PrimTextureListDeathTest, ReferenceOutOfRangeIsFatal)
{
    XePrimTextureList list;
    list.setSize(2);
    EXPECT_DEATH(
        {
            // Error records end the process; stderr is where the test looks.
            XeError::attachRecorder(std::make_shared<StderrTestRecorder>());
            list.getTextureRef(2);
        },
        "Texture index out of bounds, index: 2 mEntryList.size\\(\\): 2");
}
