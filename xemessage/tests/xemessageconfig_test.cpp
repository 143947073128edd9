#include "xemessageconfig.h"

#include "xelogcapture.h"
#include "xemessagetestutil.h"
#include "xetesttempdir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>

namespace
{
const char* kConfig = R"(<?xml version="1.0" ?>
<xesd><map>
  <key>serverDefaults</key><map><key>viewer</key><string>template</string>
                               <key>simulator</key><string>xesd</string></map>
  <key>messages</key><map>
    <key>StructuredOne</key><map><key>flavor</key><string>xesd</string>
                                 <key>trusted-sender</key><boolean>false</boolean></map>
    <key>TemplateOne</key><map><key>flavor</key><string>template</string>
                               <key>trusted-sender</key><boolean>true</boolean></map>
    <key>Listed</key><map></map>
    <key>OddFlavor</key><map><key>flavor</key><string>XESD</string></map>
  </map>
  <key>capBans</key><map><key>SomeCap</key><boolean>true</boolean></map>
  <key>messageBans</key><map>
    <key>trusted</key><map><key>Banned</key><boolean>true</boolean></map>
    <key>untrusted</key><map><key>Other</key><boolean>true</boolean></map>
  </map>
</map></xesd>
)";

const char* kNewerConfig = R"(<?xml version="1.0" ?>
<xesd><map>
  <key>messages</key><map><key>NewOne</key><map><key>flavor</key><string>xesd</string></map></map>
  <key>maxQueuedEvents</key><integer>7</integer>
</map></xesd>
)";

class MessageConfigTest : public LogRecordsTest
{
protected:
    void SetUp() override
    {
        LogRecordsTest::SetUp();
        ASSERT_TRUE(mDir.create("messageconfig"));
        mPath = mDir.path("message.xml");
        XeMessageConfig::setMessageBansSetter(
            [this](const XeSD& trusted, const XeSD& untrusted)
            {
                ++mBanCalls;
                mTrustedBans = trusted;
                mUntrustedBans = untrusted;
            });
    }
    void TearDown() override
    {
        XeMessageConfig::setMessageBansSetter(nullptr);
        LogRecordsTest::TearDown();
    }

    // Writes the file and gives it a modification time seconds_ahead of
    // now, so that each rewrite is seen as newer.
    void write(const std::string& text, int seconds_ahead)
    {
        writeTestFile(mPath, text);
        std::filesystem::last_write_time(mPath, std::filesystem::file_time_type::clock::now() +
                                                    std::chrono::seconds(seconds_ahead));
    }

    TempTestDir mDir;
    std::string mPath;
    int mBanCalls = 0;
    XeSD mTrustedBans;
    XeSD mUntrustedBans;
};
} // namespace

TEST_F(MessageConfigTest, LookUpsAnswerFromTheFile)
{
    write(kConfig, 0);
    XeMessageConfig::initClass("viewer", mDir.dir());
    EXPECT_EQ(XeMessageConfig::getServerDefaultFlavor(), XeMessageConfig::TEMPLATE_FLAVOR);

    struct Case
    {
        const char* name;
        XeMessageConfig::Flavor flavor;
        XeMessageConfig::SenderTrust trust;
        bool valid;
    };
    const Case cases[] = {
        {"StructuredOne", XeMessageConfig::XESD_FLAVOR, XeMessageConfig::UNTRUSTED, true},
        {"TemplateOne", XeMessageConfig::TEMPLATE_FLAVOR, XeMessageConfig::TRUSTED, true},
        {"Listed", XeMessageConfig::NO_FLAVOR, XeMessageConfig::NOT_SET, true},
        {"OddFlavor", XeMessageConfig::NO_FLAVOR, XeMessageConfig::NOT_SET, true},
        {"Unlisted", XeMessageConfig::NO_FLAVOR, XeMessageConfig::NOT_SET, false},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(XeMessageConfig::getMessageFlavor(c.name), c.flavor) << c.name;
        EXPECT_EQ(XeMessageConfig::getSenderTrustedness(c.name), c.trust) << c.name;
        EXPECT_EQ(XeMessageConfig::isValidMessage(c.name), c.valid)
            << c.name << ": asking never lists a message";
    }
    EXPECT_EQ(mBanCalls, 1);
    EXPECT_TRUE(mTrustedBans.get("Banned").toBoolean());
    EXPECT_TRUE(mUntrustedBans.get("Other").toBoolean());

    XeMessageConfig::initClass("simulator", mDir.dir());
    EXPECT_EQ(XeMessageConfig::getServerDefaultFlavor(), XeMessageConfig::XESD_FLAVOR);
}

TEST_F(MessageConfigTest, NewerFileReplacesAndBrokenFileKeepsTheConfiguration)
{
    write(kConfig, 0);
    XeMessageConfig::initClass("viewer", mDir.dir());
    XeMessageConfigFile file(mPath, 0.f);
    EXPECT_EQ(file.getMaxQueuedEvents(), 100) << "absent means 100";
    EXPECT_EQ(file.getCapBans().size(), 1u);

    write(kNewerConfig, 10);
    file.checkAndReload();
    EXPECT_TRUE(file.getMessages().hasKey("NewOne"));
    EXPECT_FALSE(file.getMessages().hasKey("TemplateOne"));
    EXPECT_EQ(file.getMaxQueuedEvents(), 7);
    EXPECT_EQ(file.getServerDefaultFlavor(), "");
    EXPECT_EQ(file.getCapBans().size(), 1u) << "a missing section keeps the old bans";
    EXPECT_EQ(count(XeError::LEVEL_INFO, "XeMessageConfigFile::loadCapBans: missing capBans section"), 1u);
    EXPECT_EQ(count(XeError::LEVEL_INFO, "XeMessageConfigFile::loadMessageBans: missing messageBans section"),
              1u);

    for (const char* broken : {"<xesd><map><key>messages</key>", "<xesd><string>x</string></xesd>"})
    {
        mRecorder->mRecords.clear();
        write(broken, 20);
        file.checkAndReload();
        EXPECT_TRUE(file.getMessages().hasKey("NewOne")) << broken;
        EXPECT_EQ(count(XeError::LEVEL_INFO, "XeMessageConfigFile::loadFile: file missing, ill-formed,"
                                             " or simply undefined; not changing the file"),
                  1u)
            << broken;
    }
}

TEST_F(MessageConfigTest, ShippedFileListsTheEventQueueMessages)
{
    XeMessageConfig::initClass("viewer", XE_SOURCE_ROOT "/app_settings");
    EXPECT_EQ(XeMessageConfig::getServerDefaultFlavor(), XeMessageConfig::TEMPLATE_FLAVOR);
    for (const char* name : {"EstablishAgentCommunication", "TeleportFinish", "ParcelVoiceInfo"})
    {
        EXPECT_TRUE(XeMessageConfig::isValidMessage(name)) << name;
        EXPECT_EQ(XeMessageConfig::getSenderTrustedness(name), XeMessageConfig::TRUSTED) << name;
    }
    EXPECT_EQ(mBanCalls, 1);
    EXPECT_EQ(count(XeError::LEVEL_INFO, "not changing the file"), 0u);
}

TEST(MessageConfigDeathTest, ValidityBeforeInitIsAProgrammingError)
{
    // A fresh process, whatever earlier tests of this one configured.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH((recordToStderr(), XeMessageConfig::isValidMessage("Any")),
                 "XeMessageConfig::initClass\\(\\) not called");
}
