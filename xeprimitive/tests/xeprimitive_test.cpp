#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "../../xemessage/tests/templatemessages.h"
#include "xedatapackerbinarybuffer.h"
#include "xeerror.h"
#include "xelogcapture.h"
#include "xemessagestringtable.h"
#include "xeprimitive.h"
#include "xevolumemgr.h"

namespace
{
using Bytes = std::vector<std::uint8_t>;

const char* kTETemplates = R"(version 2.0
{ TEMsg Low 1 NotTrusted Unencoded { ObjectData Variable { ID U32 } { TextureEntry Variable 2 } } }
)";

XeMaterialID materialID(std::uint8_t first)
{
    const std::uint8_t bytes[2] = {first, 0x5A};
    return XeMaterialID(bytes, 2);
}

// Counts the material id applications that reach the derived class.
class CountingPrimitive : public XePrimitive
{
public:
    std::int32_t setTEMaterialID(std::uint8_t te, const XeMaterialID& id) override
    {
        ++mMaterialCalls;
        return XePrimitive::setTEMaterialID(te, id);
    }
    int mMaterialCalls = 0;
};

// Installs a fresh volume manager for each test and checks that every
// volume went back to it.
class PrimitiveVolume : public testing::Test
{
protected:
    void SetUp() override { XePrimitive::setVolumeManager(new XeVolumeMgr); }
    void TearDown() override
    {
        mPrims.clear();
        EXPECT_TRUE(XePrimitive::cleanupVolumeManager());
        EXPECT_FALSE(XePrimitive::cleanupVolumeManager());
    }
    XePrimitive& prim()
    {
        mPrims.push_back(std::make_unique<XePrimitive>());
        return *mPrims.back();
    }
    std::vector<std::unique_ptr<XePrimitive>> mPrims;
};

// The packed field and the faces it was read into go through a real
// template message.
class TEField : public LogRecordsTest
{
protected:
    Bytes pack(const XePrimitive& p)
    {
        mMessages.newMessage("TEMsg", "ObjectData");
        mMessages.builder().addU32(iname("ID"), 1);
        EXPECT_TRUE(p.packTEMessage(mMessages.builder()));
        Bytes field;
        EXPECT_TRUE(mMessages.receive(
            [&](XeMessageReader& reader)
            {
                const std::int32_t size = reader.getSize(iname("ObjectData"), 0, iname("TextureEntry"));
                field.resize(static_cast<std::size_t>(size));
                if (size > 0)
                {
                    reader.getBinaryData(iname("ObjectData"), iname("TextureEntry"), field.data(), size, 0);
                }
            }));
        return field;
    }

    // Sends the bytes as a field and parses them into the primitive.
    bool parse(XePrimitive& p, const Bytes& field, XeTEContents& tec)
    {
        bool parsed = false;
        send(field,
             [&](XeMessageReader& reader) { parsed = p.parseTEMessage(reader, "ObjectData", 0, tec); });
        return parsed;
    }

    std::int32_t unpack(XePrimitive& p, const Bytes& field)
    {
        std::int32_t bits = -1;
        send(field, [&](XeMessageReader& reader) { bits = p.unpackTEMessage(reader, "ObjectData", -1); });
        return bits;
    }

    void send(const Bytes& field, const std::function<void(XeMessageReader&)>& check)
    {
        mMessages.newMessage("TEMsg", "ObjectData");
        mMessages.builder().addU32(iname("ID"), 1);
        mMessages.builder().addBinaryData(iname("TextureEntry"), field.data(),
                                          static_cast<std::int32_t>(field.size()));
        EXPECT_TRUE(mMessages.receive(check));
    }

    TemplateMessages mMessages{kTETemplates};
};

std::unique_ptr<XePrimitive> withFaces(int count)
{
    auto p = std::make_unique<XePrimitive>();
    p->setNumTEs(static_cast<std::uint8_t>(count));
    return p;
}
} // namespace

TEST(Primitive, NewPrimitiveHasNoFacesAndEverySetterChangesNothing)
{
    XePrimitive p;
    EXPECT_EQ(p.getNumTEs(), 0);
    EXPECT_EQ(p.getTE(0), nullptr);
    EXPECT_EQ(p.getPCode(), 0);
    EXPECT_EQ(p.getMaterial(), 0);
    EXPECT_FLOAT_EQ(p.getScale().x, 1.f);
    const std::function<std::int32_t()> setters[] = {
        [&] { return p.setTEColor(0, XeColor3(0.5f, 0.5f, 0.5f)); },
        [&] { return p.setTEColor(0, XeColor4(0.5f, 0.5f, 0.5f, 0.5f)); },
        [&] { return p.setTEAlpha(0, 0.5f); },
        [&] { return p.setTETexture(0, XeUUID::generateNewID()); },
        [&] { return p.setTEScale(0, 2.f, 2.f); },
        [&] { return p.setTEOffset(0, 0.5f, 0.5f); },
        [&] { return p.setTERotation(0, 1.f); },
        [&] { return p.setTEBumpShinyFullbright(0, 0xFF); },
        [&] { return p.setTEMediaTexGen(0, 0x07); },
        [&] { return p.setTETexGen(0, 0x02); },
        [&] { return p.setTEMediaFlags(0, 1); },
        [&] { return p.setTEGlow(0, 0.5f); },
        [&] { return p.setTEMaterialID(0, materialID(1)); },
        [&] { return p.setTEMaterialParams(0, XePointer<XeMaterial>(new XeMaterial)); },
    };
    for (const auto& setter : setters)
    {
        EXPECT_EQ(setter(), TE_CHANGE_NONE);
    }
    p.setTESelected(0, true);
    EXPECT_TRUE(p.setMaterial(3));
    EXPECT_FALSE(p.setMaterial(3));
}

TEST(Primitive, FaceSettersReportOnlyWhatChanged)
{
    auto p = withFaces(2);
    EXPECT_EQ(p->setTEScale(1, 1.f, 1.f), 0);
    EXPECT_EQ(p->setTEScale(1, 1.f, 3.f), TE_CHANGE_TEXTURE);
    p->setTEColor(0, XeColor4(0.2f, 0.4f, 0.6f, 0.5f));
    EXPECT_EQ(p->setTEColor(0, XeColor3(0.2f, 0.4f, 0.6f)), 0);
    EXPECT_EQ(p->setTEColor(0, XeColor3(0.2f, 0.4f, 0.7f)), TE_CHANGE_COLOR);
    EXPECT_FLOAT_EQ(p->getTE(0)->getColor().a, 0.5f);

    p->setTEMediaTexGen(1, 0x05);
    EXPECT_EQ(p->setTETexGen(1, 0x02), TE_CHANGE_TEXTURE);
    EXPECT_EQ(p->getTE(1)->getMediaTexGen(), 0x03);
    EXPECT_EQ(p->setTETexGen(1, 0x02), 0);
    EXPECT_EQ(p->setTEMediaTexGen(1, 0x02), TE_CHANGE_MEDIA);
    EXPECT_EQ(p->setTEGlow(2, 0.5f), TE_CHANGE_NONE);
}

TEST(Primitive, DeselectingReappliesPendingMaterialThroughDerivedSetter)
{
    CountingPrimitive p;
    p.setNumTEs(2);
    p.setTESelected(0, true);
    p.setTEMaterialID(0, materialID(7));
    ASSERT_TRUE(p.getTE(0)->isMaterialUpdatePending());
    p.mMaterialCalls = 0;

    p.setTESelected(0, false);
    EXPECT_EQ(p.mMaterialCalls, 1);
    EXPECT_FALSE(p.getTE(0)->isMaterialUpdatePending());
    EXPECT_EQ(p.getTE(0)->getMaterialID(), materialID(7));

    // Not selected before: nothing is re-applied.
    p.setTESelected(1, false);
    p.setAllTESelected(false);
    EXPECT_EQ(p.mMaterialCalls, 1);
}

TEST(Primitive, PCodeTextNamesShapesModifiersAndLegacyCodes)
{
    ScopedLogCapture capture;
    const std::pair<std::uint8_t, const char*> cases[] = {
        {0, "null"},         {47, "avatar"},
        {0xFF, "tree"},      {0x1F, "unknown legacy pcode 31"},
        {9, "volume-0"},     {0x19, "volume-hemi"},
        {0x29, "volume-20"}, {0x1E, "app-10"},
        {0x0E, "app-0"},     {0x8F, "particle system"},
        {0x6F, "tree_new"},  {0x11, "cube-hemi"},
    };
    for (const auto& [pcode, text] : cases)
    {
        EXPECT_EQ(XePrimitive::pCodeToString(pcode), text) << static_cast<int>(pcode);
    }
    EXPECT_EQ(capture.count(XeError::LEVEL_WARN), 0u);
    EXPECT_EQ(XePrimitive::pCodeToString(0x18), "-hemi");
    EXPECT_EQ(capture.count(XeError::LEVEL_WARN, "Unknown base mask for pcode: 8"), 1u);
}

TEST(Primitive, TextureAxesOfBoxFaces)
{
    const struct
    {
        std::uint8_t face;
        std::uint32_t s, t;
    } cases[] = {{0, 0, 1}, {1, 0, 2}, {2, 1, 2}, {3, 0, 2}, {4, 1, 2}, {5, 0, 1}, {200, 0, 1}};
    for (const auto& c : cases)
    {
        std::uint32_t s = 9, t = 9;
        EXPECT_TRUE(XePrimitive::getTEAxes(c.face, &s, &t));
        EXPECT_EQ(s, c.s) << static_cast<int>(c.face);
        EXPECT_EQ(t, c.t) << static_cast<int>(c.face);
    }
}

TEST_F(PrimitiveVolume, SharedVolumeIsReplacedOnlyWhenShapeOrDetailChanges)
{
    XeVolumeParams params;
    XePrimitive& a = prim();
    XePrimitive& b = prim();

    EXPECT_TRUE(a.setVolume(params, 0));
    EXPECT_TRUE(a.isChanged(0x10));
    EXPECT_EQ(a.getNumTEs(), a.getVolume()->getNumFaces());
    EXPECT_GT(a.getNumTEs(), 0);
    a.clearChanged();

    EXPECT_FALSE(a.setVolume(params, 0));
    EXPECT_EQ(a.getChanged(), 0u);

    EXPECT_TRUE(b.setVolume(params, 0));
    EXPECT_EQ(a.getVolume(), b.getVolume());

    EXPECT_TRUE(a.setVolume(params, 1));
    EXPECT_TRUE(a.isChanged(0x10));
    EXPECT_NE(a.getVolume(), b.getVolume());
    EXPECT_FLOAT_EQ(a.getVolume()->getDetail(), 1.5f);

    XeVolumeParams hollow = params;
    hollow.setHollow(0.5f);
    EXPECT_TRUE(b.setVolume(hollow, 1));
    EXPECT_NE(a.getVolume(), b.getVolume());
    EXPECT_TRUE(*b.getVolumeParams() == hollow);
}

TEST_F(PrimitiveVolume, UniqueAndDetailNoneVolumesAreOwnAndNeverShared)
{
    XeVolumeParams params;
    XePrimitive& a = prim();
    XePrimitive& b = prim();
    ASSERT_TRUE(b.setVolume(params, 2));

    EXPECT_TRUE(a.setVolume(params, 2, true));
    EXPECT_TRUE(a.getVolume()->isUnique());
    EXPECT_NE(a.getVolume(), b.getVolume());
    a.clearChanged();
    EXPECT_FALSE(a.setVolume(params, 2, true));
    EXPECT_EQ(a.getChanged(), 0u);

    for (int round = 0; round < 2; ++round)
    {
        XeVolume* before = a.getVolume();
        a.clearChanged();
        EXPECT_FALSE(a.setVolume(params, -1));
        EXPECT_TRUE(a.isChanged(0x10));
        EXPECT_NE(a.getVolume(), before);
        EXPECT_TRUE(a.getVolume()->isUnique());
        EXPECT_TRUE(a.getVolume()->getGenerateSingleFace());
        EXPECT_EQ(a.getNumTEs(), a.getVolume()->getNumFaces());
    }
}

TEST(PrimitiveDeathTest, SecondVolumeManagerIsFatal)
{
    EXPECT_DEATH(
        {
            XeError::attachRecorder(std::make_shared<StderrTestRecorder>());
            XePrimitive::setVolumeManager(new XeVolumeMgr);
            XePrimitive::setVolumeManager(new XeVolumeMgr);
        },
        "attempting to be set to NULL or it already has been set");
}

TEST_F(TEField, OneFaceFieldHoldsElevenDefaultsAndSeparators)
{
    auto p = withFaces(1);
    p->setTEColor(0, XeColor4(1.f, 1.f, 1.f, 1.f));
    p->setTEOffset(0, -1.f, -3.f);
    p->setTERotation(0, static_cast<float>(M_PI));
    p->setTEGlow(0, 0.5f);
    p->setTEBumpShinyFullbright(0, 0x21);
    p->setTEMediaTexGen(0, 0x02);
    p->setTEScale(0, 2.f, 0.5f);
    const Bytes field = pack(*p);
    ASSERT_EQ(field.size(), 63u);

    for (std::size_t sep : {16u, 21u, 26u, 31u, 34u, 37u, 40u, 42u, 44u, 46u})
    {
        EXPECT_EQ(field[sep], 0) << sep;
    }
    const Bytes colour(field.begin() + 17, field.begin() + 21);
    EXPECT_EQ(colour, Bytes({0, 0, 0, 0}));
    float scale_s = 0.f;
    std::memcpy(&scale_s, &field[22], 4);
    EXPECT_EQ(scale_s, 2.f);
    auto s16 = [&](std::size_t at) { return static_cast<std::int16_t>(field[at] | (field[at + 1] << 8)); };
    EXPECT_EQ(s16(32), -32767);
    EXPECT_EQ(s16(35), -32767);
    EXPECT_EQ(s16(38), 16384);
    EXPECT_EQ(field[41], 0x21);
    EXPECT_EQ(field[43], 0x02);
    EXPECT_EQ(field[45], 128);
}

TEST_F(TEField, ExceptionsCarryMasksOfTheFacesSharingAValue)
{
    // Two faces differing only in colour.
    auto two = withFaces(2);
    two->setTEColor(0, XeColor4(1.f, 0.f, 0.f, 1.f));
    two->setTEColor(1, XeColor4(0.f, 0.f, 1.f, 1.f));
    const Bytes two_field = pack(*two);
    ASSERT_EQ(two_field.size(), 68u);
    const Bytes colour_section(two_field.begin() + 17, two_field.begin() + 27);
    EXPECT_EQ(colour_section, Bytes({255, 255, 0, 0, 0x01, 0, 255, 255, 0, 0}));

    // Faces 0, 2, 4 glow; 1, 3, 5 do not: one exception with mask 0x15.
    auto six = withFaces(6);
    for (std::uint8_t f = 0; f < 6; f += 2)
    {
        six->setTEGlow(f, 1.f);
    }
    const Bytes six_field = pack(*six);
    const Bytes glow_tail(six_field.end() - 20, six_field.end() - 16);
    EXPECT_EQ(glow_tail, Bytes({0, 0x15, 255, 0}));

    // Face 7 alone needs a two-byte mask.
    auto nine = withFaces(9);
    nine->setTEGlow(7, 1.f);
    const Bytes nine_field = pack(*nine);
    const Bytes face7_tail(nine_field.end() - 21, nine_field.end() - 16);
    EXPECT_EQ(face7_tail, Bytes({0, 0x81, 0x00, 255, 0}));

    auto readback = withFaces(9);
    EXPECT_EQ(unpack(*readback, nine_field), TE_CHANGE_TEXTURE);
    for (std::uint8_t f = 0; f < 9; ++f)
    {
        EXPECT_FLOAT_EQ(readback->getTE(f)->getGlow(), f == 7 ? 1.f : 0.f) << static_cast<int>(f);
    }
    // Bits of faces the object does not have are ignored.
    auto three = withFaces(3);
    EXPECT_EQ(unpack(*three, nine_field), 0);
    EXPECT_EQ(unpack(*three, six_field), TE_CHANGE_TEXTURE);
    EXPECT_FLOAT_EQ(three->getTE(2)->getGlow(), 1.f);
    EXPECT_FLOAT_EQ(three->getTE(1)->getGlow(), 0.f);
}

TEST_F(TEField, MalformedFieldsAreDroppedOrPartlyAppliedWithWarnings)
{
    auto source = withFaces(1);
    source->setTEGlow(0, 1.f);
    source->setTEMaterialID(0, materialID(3));
    const Bytes good = pack(*source);

    struct Case
    {
        const char* what;
        Bytes field;
        bool parsed;
        const char* warning;
    };
    const Case cases[] = {
        {"ends after the glow section", Bytes(good.begin(), good.begin() + 46), true, nullptr},
        {"unfinished bitmask",
         [&]
         {
             Bytes b(good.begin(), good.begin() + 16);
             b.push_back(0x81);
             return b;
         }(),
         false, "Buffer exhausted! Requires 16 + 1 bytes for default, 0 bytes remaning."},
        {"cut default", Bytes(good.begin(), good.begin() + 18), false,
         "Buffer exhausted! Requires 4 + 1 bytes for default, 2 bytes remaning."},
        {"empty", Bytes(), false, nullptr},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        mRecorder->mRecords.clear();
        auto p = withFaces(1);
        p->setTEMaterialID(0, materialID(9));
        XeTEContents tec;
        EXPECT_EQ(parse(*p, c.field, tec), c.parsed);
        if (c.warning)
        {
            EXPECT_EQ(count(XeError::LEVEL_WARN, c.warning), 1u);
            EXPECT_EQ(count(XeError::LEVEL_WARN,
                            "Failure parsing Texture Entry Message due to malformed TE Field! "
                            "Dropping changes on the floor."),
                      1u);
        }
        const std::int32_t bits = unpack(*p, c.field);
        if (c.parsed)
        {
            EXPECT_TRUE(tec.materialIds[0].isNull());
            EXPECT_EQ(bits, TE_CHANGE_TEXTURE);
            EXPECT_FLOAT_EQ(p->getTE(0)->getGlow(), 1.f);
            EXPECT_TRUE(p->getTE(0)->getMaterialID().isNull());
        }
        else
        {
            EXPECT_EQ(bits, 0);
            EXPECT_FLOAT_EQ(p->getTE(0)->getGlow(), 0.f);
            EXPECT_EQ(p->getTE(0)->getMaterialID(), materialID(9));
        }
    }
}

TEST_F(TEField, OversizedFieldsAreTruncatedAndRefusingPackersInvalid)
{
    auto source = withFaces(1);
    source->setTEGlow(0, 1.f);
    Bytes big = pack(*source);
    big.resize(5000, 0);

    auto p = withFaces(1);
    XeTEContents tec;
    EXPECT_TRUE(parse(*p, big, tec));
    EXPECT_EQ(tec.size, 4096u);
    EXPECT_EQ(count(XeError::LEVEL_WARN, "Excessive buffer size detected in Texture Entry! Truncating."), 1u);

    std::vector<std::uint8_t> buffer(6000);
    XeDataPackerBinaryBuffer writer(buffer.data(), 6000);
    ASSERT_TRUE(writer.packBinaryData(big.data(), 5000, "TextureEntry"));
    ASSERT_TRUE(writer.packU8(0x7E, "after"));
    XeDataPackerBinaryBuffer reader(buffer.data(), 6000);
    EXPECT_EQ(p->unpackTEMessage(reader), TE_CHANGE_TEXTURE);
    EXPECT_FLOAT_EQ(p->getTE(0)->getGlow(), 1.f);
    std::uint8_t after = 0;
    EXPECT_TRUE(reader.unpackU8(after, "after"));
    EXPECT_EQ(after, 0x7E);

    std::uint8_t two[2] = {};
    XeDataPackerBinaryBuffer refusing(two, 2);
    EXPECT_EQ(p->unpackTEMessage(refusing), TE_INVALID);
    EXPECT_EQ(count(XeError::LEVEL_WARN, "Bad texture entry block!  Abort!"), 1u);

    // A size far beyond anything a writer produces is refused, not read.
    std::uint8_t huge[8] = {0xFF, 0xFF, 0x00, 0x00};
    XeDataPackerBinaryBuffer oversized(huge, 8);
    EXPECT_EQ(p->unpackTEMessage(oversized), TE_INVALID);

    std::uint8_t empty_field[4] = {};
    XeDataPackerBinaryBuffer empty(empty_field, 4);
    EXPECT_EQ(p->unpackTEMessage(empty), 0);
}

TEST_F(TEField, RandomFacesSurviveTheRoundTripQuantised)
{
    std::mt19937 rng(87);
    auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
    const XeUUID textures[] = {XeUUID::generateNewID(), XeUUID::generateNewID(), XeUUID::generateNewID()};
    for (int faces : {1, 7, 20, 45})
    {
        SCOPED_TRACE(faces);
        auto p = withFaces(faces);
        for (std::uint8_t f = 0; f < faces; ++f)
        {
            p->setTETexture(f, textures[pick(3)]);
            p->setTEColor(f, XeColor4(pick(256) / 255.f, pick(2), 0.5f, pick(4) / 3.f));
            p->setTEScale(f, 0.25f * pick(8), -1.5f * pick(3));
            p->setTEOffset(f, (pick(201) - 100) / 100.f, pick(2) * 0.3f);
            p->setTERotation(f, (pick(13) - 6) * 0.5f);
            p->setTEBumpShinyFullbright(f, static_cast<std::uint8_t>(pick(256)));
            p->setTEMediaTexGen(f, static_cast<std::uint8_t>(pick(2) * 2));
            p->setTEGlow(f, pick(5) / 4.f);
            p->setTEMaterialID(f, materialID(static_cast<std::uint8_t>(pick(3))));
        }
        const Bytes field = pack(*p);
        ASSERT_LE(field.size(), MAX_TE_BUFFER - 1);

        auto q = withFaces(faces);
        XeTEContents tec;
        ASSERT_TRUE(parse(*q, field, tec));
        ASSERT_EQ(tec.faceCount, static_cast<std::uint32_t>(faces));
        const std::int32_t bits = q->applyParsedTEMessage(tec);
        EXPECT_TRUE(bits & TE_CHANGE_TEXTURE);
        EXPECT_TRUE(bits & TE_CHANGE_COLOR);
        for (std::uint8_t f = 0; f < faces; ++f)
        {
            const XeTextureEntry& a = *p->getTE(f);
            const XeTextureEntry& b = *q->getTE(f);
            EXPECT_EQ(a.getID(), b.getID());
            EXPECT_TRUE(toColor4U(a.getColor()) == toColor4U(b.getColor()));
            EXPECT_EQ(a.getScaleS(), b.getScaleS());
            EXPECT_EQ(a.getScaleT(), b.getScaleT());
            EXPECT_NEAR(a.getOffsetS(), b.getOffsetS(), 1.f / 32767);
            EXPECT_NEAR(a.getOffsetT(), b.getOffsetT(), 1.f / 32767);
            EXPECT_NEAR(std::fmod(a.getRotation(), 6.2831853f), b.getRotation(), 0.0002f);
            EXPECT_EQ(a.getBumpShinyFullbright(), b.getBumpShinyFullbright());
            EXPECT_EQ(a.getMediaTexGen(), b.getMediaTexGen());
            EXPECT_NEAR(a.getGlow(), b.getGlow(), 1.f / 255);
            EXPECT_EQ(a.getMaterialID(), b.getMaterialID());
        }
        // The same field again changes nothing.
        EXPECT_EQ(unpack(*q, field), 0);
    }
}

TEST_F(TEField, OnlyTheFirstFortyFiveFacesTravelAndTheWorstCaseFits)
{
    auto fifty = withFaces(50);
    for (std::uint8_t f = 0; f < 50; ++f)
    {
        fifty->setTEGlow(f, (f + 1) / 255.f);
    }
    auto q = withFaces(50);
    EXPECT_EQ(unpack(*q, pack(*fifty)), TE_CHANGE_TEXTURE);
    for (std::uint8_t f = 0; f < 50; ++f)
    {
        EXPECT_FLOAT_EQ(q->getTE(f)->getGlow(), f < 45 ? (f + 1) / 255.f : 0.f) << static_cast<int>(f);
    }

    // Every face different in every section but the media byte, which keeps
    // only three bits: 4166 bytes for all-different sections, less the 154
    // that the media section's eight shared values save. The writer stays
    // inside its buffer, and the field is larger than a receiver keeps.
    auto worst = withFaces(45);
    for (std::uint8_t f = 0; f < 45; ++f)
    {
        worst->setTETexture(f, XeUUID::generateNewID());
        worst->setTEColor(f, XeColor4(f / 255.f, 0.f, 0.f, 1.f));
        worst->setTEScale(f, f + 1.f, f + 2.f);
        worst->setTEOffset(f, f / 100.f, -f / 100.f);
        worst->setTERotation(f, f / 10.f);
        worst->setTEBumpShinyFullbright(f, f);
        worst->setTEMediaTexGen(f, f);
        worst->setTEGlow(f, f / 255.f);
        worst->setTEMaterialID(f, materialID(f));
    }
    const Bytes worst_field = pack(*worst);
    EXPECT_EQ(worst_field.size(), 4166u - 154u);
    auto worst_read = withFaces(45);
    XeTEContents tec;
    EXPECT_TRUE(parse(*worst_read, worst_field, tec));
    worst_read->applyParsedTEMessage(tec);
    EXPECT_EQ(worst_read->getTE(44)->getID(), worst->getTE(44)->getID());
    EXPECT_EQ(worst_read->getTE(0)->getMaterialID(), worst->getTE(0)->getMaterialID());

    XePrimitive none;
    const Bytes empty = pack(none);
    EXPECT_TRUE(empty.empty());
    auto one = withFaces(1);
    XePrimitive faceless;
    EXPECT_EQ(unpack(faceless, pack(*one)), 0);
}
