#include "xefoldertype.h"

#include "xecontrol.h"
#include "xelogcapture.h"
#include "xesd.h"

#include <gtest/gtest.h>

namespace
{
using FT = XeFolderType;

const XeUUID kFolder("0f0f0f0f-0000-4000-8000-00000000000f");
const XeUUID kOther("1e1e1e1e-0000-4000-8000-00000000001e");

TEST(FolderType, NamesAndCodesMapBothWays)
{
    const struct
    {
        std::int32_t code;
        const char* name;
    } byCode[] = {{0, "texture"},
                  {2, "callcard"},
                  {4, "xefoldertype_bad_lookup"},
                  {8, "root_inv"},
                  {16, "lstndfnd"},
                  {26, "ensemble"},
                  {45, "ensemble"},
                  {48, "my_otfts"},
                  {53, "merchant"},
                  {57, "material"},
                  {100, "xefoldertype_bad_lookup"},
                  {-1, "-1"}};
    for (const auto& c : byCode)
    {
        EXPECT_EQ(FT::lookupName(static_cast<FT::EType>(c.code)), c.name) << c.code;
    }

    const struct
    {
        const char* name;
        std::int32_t code;
    } byName[] = {{"ensemble", 26}, {"trash", 14},   {"Trash", -1}, {"-1", -1},
                  {"current", 46},  {"version", 55}, {"", -1},      {"xefoldertype_bad_lookup", -1}};
    for (const auto& c : byName)
    {
        EXPECT_EQ(FT::lookupType(c.name), c.code) << c.name;
    }
}

TEST(FolderType, FlagsComeFromTheRowAndDefaultToTrueWithoutOne)
{
    const struct
    {
        std::int32_t code;
        bool automatic;
        bool unique;
        bool ensemble;
    } cases[] = {{0, true, true, false},    {2, true, false, false},  {3, false, false, false},
                 {9, true, true, false},    {14, false, true, false}, {25, true, true, false},
                 {26, false, false, true},  {45, false, false, true}, {46, false, true, false},
                 {47, false, false, false}, {-1, false, false, false}};
    for (const auto& c : cases)
    {
        const auto type = static_cast<FT::EType>(c.code);
        EXPECT_EQ(FT::isAutomatic(type), c.automatic) << c.code;
        EXPECT_EQ(FT::isUnique(type), c.unique) << c.code;
        EXPECT_EQ(FT::isEnsemble(type), c.ensemble) << c.code;
    }
}

TEST(FolderType, AssetTypeConversionKeepsTheNumberAndWarnsForUnknownFolders)
{
    ScopedLogCapture log;
    EXPECT_EQ(FT::assetTypeToFolderType(XeAssetType::AT_MESH), FT::FT_MESH);
    EXPECT_EQ(log.count(XeError::LEVEL_WARN), 0u);
    EXPECT_EQ(FT::assetTypeToFolderType(static_cast<XeAssetType::EType>(9)), 9);
    EXPECT_EQ(log.count(XeError::LEVEL_WARN, "Converting to unknown folder type 9"), 1u);
}

class ProtectedFolders : public testing::Test
{
protected:
    void TearDown() override { XeUserProtectedFolders::getInstance()->setFromXeSD(XeSD::newArray()); }
};

TEST_F(ProtectedFolders, OrdinaryFoldersAreProtectedOnlyWhenTheUserSaysSo)
{
    auto* user = XeUserProtectedFolders::getInstance();
    user->setFromXeSD(XeSD::newArray());
    EXPECT_FALSE(FT::isProtected(FT::FT_NONE, kFolder));
    EXPECT_TRUE(FT::isProtected(static_cast<FT::EType>(4), kFolder)); // no row
    EXPECT_FALSE(FT::isProtected(FT::FT_OUTFIT, kFolder));
    EXPECT_TRUE(FT::isProtected(FT::FT_TRASH, kFolder));

    // Strings, null ids and repeats do not count.
    XeSD folders = XeSD::newArray();
    folders.pushBack(XeSD(kFolder.str()));
    folders.pushBack(XeSD(XeUUID()));
    folders.pushBack(XeSD(kFolder));
    folders.pushBack(XeSD(kFolder));
    user->setFromXeSD(folders);
    EXPECT_TRUE(FT::isProtected(FT::FT_NONE, kFolder));
    EXPECT_FALSE(FT::isProtected(FT::FT_NONE, kOther));
    ASSERT_EQ(user->asXeSD().size(), 1u);
    EXPECT_EQ(user->asXeSD().at(0).toUUID(), kFolder);
}

TEST_F(ProtectedFolders, TheSetLivesInThePerAccountSetting)
{
    XeControlGroup account("PerAccountProtectedTest");
    XeSD saved = XeSD::newArray();
    saved.pushBack(XeSD(kOther));
    account.declareXeSD(XeUserProtectedFolders::SETTING_NAME, saved, "test");

    auto* user = XeUserProtectedFolders::getInstance();
    user->loadFromSettings(account);
    EXPECT_TRUE(user->contains(kOther));

    user->setProtected(account, kFolder, true);
    user->setProtected(account, kOther, false);
    const XeSD written = account.getXeSD(XeUserProtectedFolders::SETTING_NAME);
    ASSERT_EQ(written.size(), 1u);
    EXPECT_EQ(written.at(0).toUUID(), kFolder);

    // What was written loads back as the same set.
    user->setFromXeSD(XeSD::newArray());
    user->loadFromSettings(account);
    EXPECT_TRUE(user->contains(kFolder));
    EXPECT_FALSE(user->contains(kOther));
}
} // namespace
