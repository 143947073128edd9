#include "xeassettype.h"

#include "xelogcapture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>

namespace
{
class AssetTypeTest : public LogCaptureTest
{
protected:
    void TearDown() override
    {
        XeSingletonBase::deleteAllSingletons();
        LogCaptureTest::TearDown();
    }

    static XeAssetType::EType code(int value) { return static_cast<XeAssetType::EType>(value); }
};

TEST_F(AssetTypeTest, TableHoldsThirtyTypesWithDistinctTypeNames)
{
    const XeAssetDictionary* dict = XeAssetDictionary::getInstance();
    EXPECT_EQ(dict->size(), 30u);
    std::set<std::string> typeNames;
    for (const auto& item : *dict)
    {
        typeNames.insert(item.second->mTypeName);
        // Each type name leads back to its own code.
        EXPECT_EQ(XeAssetType::lookup(item.second->mTypeName), item.first) << item.second->mTypeName;
    }
    EXPECT_EQ(typeNames.size(), 30u);
}

TEST_F(AssetTypeTest, RowsCarryTheirNamesAndFlags)
{
    struct Row
    {
        int code;
        const char* desc;
        const char* type;
        const char* human;
        bool link, fetch, know;
    };
    const Row rows[] = {
        {0, "TEXTURE", "texture", "texture", true, false, true},
        {1, "SOUND", "sound", "sound", true, true, true},
        {2, "CALLINGCARD", "callcard", "calling card", true, false, false},
        {4, "SCRIPT", "script", "legacy script", true, false, false},
        {7, "NOTECARD", "notecard", "note card", true, false, true},
        {8, "CATEGORY", "category", "folder", true, false, false},
        {10, "MSL_TEXT", "msltext", "msl2 script", true, false, false},
        {17, "SOUND_WAV", "snd_wav", "sound", true, false, false},
        {20, "ANIMATION", "animatn", "animation", true, true, true},
        {22, "SIMSTATE", "simstate", "simstate", false, false, false},
        {24, "LINK", "link", "sym link", false, false, true},
        {25, "FOLDER_LINK", "link_f", "sym folder link", false, false, true},
        {45, "PERSON", "person", "person", false, false, false},
        {49, "MESH", "mesh", "mesh", false, false, false},
        {56, "SETTINGS", "settings", "settings blob", true, true, true},
        {58, "GLTF", "gltf", "GLTF", true, true, true},
        {59, "GLTF_BIN", "glbin", "GLTF binary", true, true, true},
        {255, "UNKNOWN", "invalid", nullptr, false, false, false},
        {-1, "NONE", "-1", nullptr, false, false, false},
    };
    for (const Row& r : rows)
    {
        SCOPED_TRACE(r.code);
        EXPECT_STREQ(XeAssetType::lookup(code(r.code)), r.type);
        EXPECT_EQ(XeAssetType::getDesc(code(r.code)), r.desc);
        EXPECT_STREQ(XeAssetType::lookupHumanReadable(code(r.code)), r.human);
        EXPECT_EQ(XeAssetType::lookupCanLink(code(r.code)), r.link);
        EXPECT_EQ(XeAssetType::lookupFetchByIDAllowed(code(r.code)), r.fetch);
        EXPECT_EQ(XeAssetType::lookupAssetIDKnowable(code(r.code)), r.know);
    }
}

TEST_F(AssetTypeTest, LookupByTypeNameIsExact)
{
    const std::pair<const char*, int> cases[] = {
        {"texture", 0}, {"Texture", 255}, {"texture ", 255}, {"invalid", 255}, {"-1", -1},    {"snd_wav", 17},
        {"sound", 1},   {"", 255},        {"TEXTURE", 255},  {"link_f", 25},   {"glbin", 59},
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ(XeAssetType::lookup(c.first), code(c.second)) << c.first;
        EXPECT_EQ(XeAssetType::lookup(std::string(c.first)), code(c.second)) << c.first;
    }
    EXPECT_EQ(XeAssetType::lookup(static_cast<const char*>(nullptr)), XeAssetType::AT_UNKNOWN);
}

TEST_F(AssetTypeTest, CodesWithoutEntryGiveBadLookupAndFalse)
{
    XeAssetDictionary::getInstance();
    mCapture->mRecords.clear(); // only what the lookups write
    for (int value : {9, 14, 16, 23, 26, 39, 41, 50, 60, 254, 256, -2, 100000})
    {
        SCOPED_TRACE(value);
        EXPECT_STREQ(XeAssetType::lookup(code(value)), "xeassettype_bad_lookup");
        EXPECT_STREQ(XeAssetType::lookupHumanReadable(code(value)), "xeassettype_bad_lookup");
        EXPECT_EQ(XeAssetType::getDesc(code(value)), "xeassettype_bad_lookup");
        EXPECT_FALSE(XeAssetType::lookupCanLink(code(value)));
        EXPECT_FALSE(XeAssetType::lookupFetchByIDAllowed(code(value)));
        EXPECT_FALSE(XeAssetType::lookupAssetIDKnowable(code(value)));
    }
    // One shared text for every miss.
    EXPECT_EQ(XeAssetType::lookup(code(9)), XeAssetType::lookup(code(14)));
    // 255 has an entry, but no human name.
    EXPECT_EQ(XeAssetType::lookupHumanReadable(XeAssetType::AT_UNKNOWN), nullptr);
    for (const auto& record : mCapture->mRecords)
    {
        EXPECT_LT(record.first, XeError::LEVEL_WARN) << record.second; // a miss is not a failure
    }
}

TEST_F(AssetTypeTest, OnlyTheTwoLinkCodesAreLinkTypes)
{
    for (int value : {-1, 0, 8, 23, 24, 25, 26, 255})
    {
        EXPECT_EQ(XeAssetType::lookupIsLinkType(code(value)), value == 24 || value == 25) << value;
    }
}

TEST_F(AssetTypeTest, EntriesCarryCapitalizedDescriptiveNames)
{
    const XeAssetDictionary* dict = XeAssetDictionary::getInstance();
    EXPECT_EQ(dict->lookup(XeAssetType::AT_LINK_FOLDER)->mCapitalizedName, "FOLDER LINK");
    EXPECT_EQ(dict->lookup(XeAssetType::AT_MSL_BYTECODE)->mCapitalizedName, "MSL BYTECODE");
    // The dictionary's own lookup by descriptive name.
    EXPECT_EQ(dict->lookup(std::string("FOLDER_LINK")), XeAssetType::AT_LINK_FOLDER);
    EXPECT_EQ(dict->lookup(std::string("folder_link")), XeAssetType::AT_NONE);
}
} // namespace
