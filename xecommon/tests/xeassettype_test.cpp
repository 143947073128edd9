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

TEST_F(AssetTypeTest, EveryEntryRoundTripsThroughItsNames)
{
    // Whatever the table holds, each of its names leads back to its code
    // through the look-ups the rest of the program uses.
    const XeAssetDictionary* dict = XeAssetDictionary::getInstance();
    for (const auto& [type, entry] : *dict)
    {
        SCOPED_TRACE(entry->mTypeName);
        EXPECT_EQ(XeAssetType::lookup(XeAssetType::lookup(type)), type);
        EXPECT_EQ(dict->lookup(XeAssetType::getDesc(type)), type);
        if (type != XeAssetType::AT_UNKNOWN && type != XeAssetType::AT_NONE)
        {
            ASSERT_NE(XeAssetType::lookupHumanReadable(type), nullptr);
            EXPECT_STRNE(XeAssetType::lookupHumanReadable(type), "");
        }
    }
}

TEST_F(AssetTypeTest, NamesThatMatterElsewhere)
{
    // Type names stored in files and sent to services.
    const std::pair<XeAssetType::EType, const char*> stored[] = {
        {XeAssetType::AT_TEXTURE, "texture"},    {XeAssetType::AT_SOUND, "sound"},
        {XeAssetType::AT_LINK, "link"},          {XeAssetType::AT_LINK_FOLDER, "link_f"},
        {XeAssetType::AT_UNKNOWN, "invalid"},    {XeAssetType::AT_NONE, "-1"},
    };
    for (const auto& [type, name] : stored)
    {
        EXPECT_STREQ(XeAssetType::lookup(type), name);
    }
    // Two codes share a human name; their type names tell them apart.
    EXPECT_STREQ(XeAssetType::lookupHumanReadable(code(17)), "sound");
    EXPECT_STREQ(XeAssetType::lookupHumanReadable(XeAssetType::AT_SOUND), "sound");
    EXPECT_EQ(XeAssetType::lookup("snd_wav"), code(17));
    EXPECT_EQ(XeAssetType::lookup("sound"), XeAssetType::AT_SOUND);
    // 255 has an entry without a human name.
    EXPECT_EQ(XeAssetType::lookupHumanReadable(XeAssetType::AT_UNKNOWN), nullptr);
    EXPECT_EQ(XeAssetType::getDesc(XeAssetType::AT_NONE), "NONE");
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
