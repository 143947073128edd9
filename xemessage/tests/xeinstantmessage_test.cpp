#include "xeinstantmessage.h"

#include "xelogcapture.h"
#include "xesdmessagebuilder.h"
#include "xevector3.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
class InstantMessageTest : public LogRecordsTest
{
protected:
    // Packs a message with the text and a bucket of the given size.
    XeSD pack(const std::string& text, std::int32_t bucket_size)
    {
        const std::vector<std::uint8_t> bucket(static_cast<size_t>(std::max(bucket_size, 0)), 0xB0);
        XeSDMessageBuilder builder;
        pack_instant_message(builder, mFrom, false, mSession, mTo, "Ann Example", text, 0, 19, mId, 7,
                             mRegion, XeVector3(1.f, 2.f, 3.f), 1234,
                             bucket_size > 0 ? bucket.data() : nullptr, bucket_size);
        EXPECT_STREQ(builder.getMessageName(), "ImprovedInstantMessage");
        return builder.getMessage();
    }

    XeUUID mFrom{"00000000-0000-0000-0000-000000000001"};
    XeUUID mSession{"00000000-0000-0000-0000-000000000002"};
    XeUUID mTo{"00000000-0000-0000-0000-000000000003"};
    XeUUID mId{"00000000-0000-0000-0000-000000000004"};
    XeUUID mRegion{"00000000-0000-0000-0000-000000000005"};
};
} // namespace

TEST_F(InstantMessageTest, TextAndBucketShareTheBudget)
{
    struct Case
    {
        size_t text_length;
        std::int32_t bucket_size;
        size_t sent_text;
        size_t sent_bucket;
        bool truncated;
    };
    const Case cases[] = {
        {1199, 10, 1199, 1, false}, {1200, 10, 1199, 1, true}, {1500, 10, 1199, 1, true},
        {0, 1500, 0, 1200, false},  {100, 50, 100, 50, false}, {100, 2000, 100, 1100, false},
        {5, 0, 5, 1, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(::testing::Message() << c.text_length << " + " << c.bucket_size);
        mRecorder->mRecords.clear();
        const XeSD block = pack(std::string(c.text_length, 'm'), c.bucket_size).get("MessageBlock").get(0);
        EXPECT_EQ(block.get("Message").toString().size(), c.sent_text);
        EXPECT_EQ(block.get("BinaryBucket").toBinary().size(), c.sent_bucket);
        EXPECT_EQ(count(XeError::LEVEL_WARN, "pack_instant_message_block: message truncated: "),
                  c.truncated ? 1u : 0u);
    }
}

TEST_F(InstantMessageTest, FieldsGoIntoTheirBlocks)
{
    const XeSD message = pack("hello", 0);
    const XeSD agent = message.get("AgentData").get(0);
    EXPECT_EQ(agent.get("AgentID").toUUID(), mFrom);
    EXPECT_EQ(agent.get("SessionID").toUUID(), mSession);
    const XeSD block = message.get("MessageBlock").get(0);
    EXPECT_FALSE(block.get("FromGroup").toBoolean());
    EXPECT_EQ(block.get("ToAgentID").toUUID(), mTo);
    EXPECT_EQ(block.get("RegionID").toUUID(), mRegion);
    EXPECT_EQ(block.get("ID").toUUID(), mId);
    EXPECT_EQ(block.get("Dialog").toInteger(), 19);
    EXPECT_EQ(block.get("FromAgentName").toString(), "Ann Example");
    EXPECT_EQ(block.get("Position").get(2).toReal(), 3.0);
    EXPECT_EQ(block.get("BinaryBucket").toBinary(), XeSD::Binary{0}) << "no bucket: one zero";
}

TEST(ClassifiedFlags, QueryFlagsAndTests)
{
    struct Case
    {
        bool auto_renew, pg, mature, adult;
        std::uint8_t flags;
    };
    const Case cases[] = {
        {false, true, false, false, 0x06},
        {false, true, true, true, 0x4C},
        {true, false, true, false, 0x28},
        {false, false, false, false, 0x00},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(pack_classified_query_flags(c.auto_renew, c.pg, c.mature, c.adult), c.flags);
    }
    EXPECT_TRUE(is_classified_auto_renew(0x20));
    EXPECT_FALSE(is_classified_auto_renew(0x08));
    EXPECT_TRUE(is_classified_mature(0x02));
    EXPECT_TRUE(is_classified_mature(0x08));
    EXPECT_FALSE(is_classified_mature(0x24));
}
