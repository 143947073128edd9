#include "xetemplatemessagebuilder.h"

#include "messagetestfixture.h"
#include "xelogcapture.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace
{
using Bytes = std::vector<std::uint8_t>;

// The packet from byte 6 (the message number) onward.
Bytes body(const Bytes& packet)
{
    return Bytes(packet.begin() + 6, packet.end());
}
} // namespace

TEST_F(MessageTest, WireBytesOfBuiltMessages)
{
    struct Case
    {
        const char* label;
        std::function<void(XeTemplateMessageBuilder&)> fill;
        Bytes expected; // from byte 6
    };
    auto u8 = [](const char* message) {
        return [message](XeTemplateMessageBuilder& b) {
            b.newMessage(iname(message));
            b.nextBlock(iname("B"));
            b.addU8(iname("V"), 0x2A);
        };
    };
    auto strings = [](const char* one, const std::string& two) {
        return [one, two](XeTemplateMessageBuilder& b) {
            b.newMessage(iname("Strings"));
            b.nextBlock(iname("S"));
            b.addString(iname("One"), one);
            b.addString(iname("Two"), two);
        };
    };
    const Case cases[] = {
        {"high 4", u8("High4"), {0x04, 0x2A}},
        {"medium 4", u8("Medium4"), {0xFF, 0x04, 0x2A}},
        {"low 260", u8("Low260"), {0xFF, 0xFF, 0x01, 0x04, 0x2A}},
        {"fixed 0xFFFFFFFB", u8("FixedFB"), {0xFF, 0xFF, 0xFF, 0xFB, 0x2A}},
        {"string ab and empty", strings("ab", ""),
         {0xFF, 0xFF, 0x00, 0x0A, 0x03, 0x61, 0x62, 0x00, 0x00, 0x00}},
        {"null C string and 2-byte prefix", strings(nullptr, "xy"),
         {0xFF, 0xFF, 0x00, 0x0A, 0x00, 0x03, 0x00, 0x78, 0x79, 0x00}},
        {"port big-endian, U16 little-endian",
         [](XeTemplateMessageBuilder& b) {
             b.newMessage(iname("Ports"));
             b.nextBlock(iname("P"));
             b.addIPPort(iname("Port"), 13000);
             b.addU16(iname("Num"), 13000);
         },
         {0xFF, 0xFF, 0x00, 0x0B, 0x32, 0xC8, 0xC8, 0x32}},
        {"variable block with no instances", [](XeTemplateMessageBuilder& b) { b.newMessage(iname("Counted")); },
         {0xFF, 0xFF, 0x00, 0x0C, 0x00}},
        {"variable block with two instances",
         [](XeTemplateMessageBuilder& b) {
             b.newMessage(iname("Counted"));
             for (std::uint32_t id : {0x01020304u, 5u})
             {
                 b.nextBlock(iname("Items"));
                 b.addU32(iname("Id"), id);
             }
         },
         {0xFF, 0xFF, 0x00, 0x0C, 0x02, 0x04, 0x03, 0x02, 0x01, 0x05, 0x00, 0x00, 0x00}},
        {"single block never started", [](XeTemplateMessageBuilder& b) { b.newMessage(iname("High4")); },
         {0x04}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.label);
        c.fill(mBuilder);
        const Bytes packet = build();
        EXPECT_EQ(packet[5], 0);
        EXPECT_EQ(body(packet), c.expected);
        EXPECT_TRUE(mBuilder.isBuilt());
    }
}

TEST_F(MessageTest, OneBytePrefixedFieldIsClampedTo255Bytes)
{
    ScopedLogCapture capture;
    mBuilder.newMessage(iname("Strings"));
    mBuilder.nextBlock(iname("S"));
    mBuilder.addString(iname("One"), std::string(300, 'z'));
    mBuilder.addString(iname("Two"), std::string(300, 'y'));
    EXPECT_EQ(capture.count(XeError::LEVEL_WARN,
                            "Field One is a Variable 1 but program attempted to stuff more than 255 "
                            "bytes in (301).  Clamping size and truncating data."),
              1u);
    EXPECT_EQ(mBuilder.getMessageSize(), 255 + 301);
    const Bytes packet = build();
    ASSERT_EQ(packet.size(), 10u + 1 + 255 + 2 + 301);
    EXPECT_EQ(packet[10], 255);
    EXPECT_EQ(packet[11], 'z');
    EXPECT_EQ(packet[10 + 254], 'z');
    EXPECT_EQ(packet[10 + 255], 0); // the 255th byte
    EXPECT_EQ(packet[10 + 256], 0x2D);
    EXPECT_EQ(packet[10 + 257], 0x01);
}

TEST_F(MessageTest, MessageIsFullAfter1200DataBytesOrAtTheBlockLimit)
{
    mBuilder.newMessage(iname("Full"));
    mBuilder.nextBlock(iname("B"));
    const std::string data(1199, 'd');
    mBuilder.addString(iname("A"), data); // 1200 bytes with the terminator
    EXPECT_EQ(mBuilder.getMessageSize(), 1200);
    EXPECT_FALSE(mBuilder.isMessageFull(nullptr));
    mBuilder.addU8(iname("C"), 1);
    EXPECT_TRUE(mBuilder.isMessageFull(nullptr));

    mBuilder.newMessage(iname("Counted"));
    EXPECT_FALSE(mBuilder.isMessageFull(iname("Items")));
    for (int i = 0; i < 255; ++i)
    {
        EXPECT_FALSE(mBuilder.isMessageFull(iname("Items"))) << i;
        mBuilder.nextBlock(iname("Items"));
        mBuilder.addU32(iname("Id"), static_cast<std::uint32_t>(i));
    }
    EXPECT_TRUE(mBuilder.isMessageFull(iname("Items")));
    const Bytes packet = build();
    EXPECT_EQ(packet[10], 0xFF);
    EXPECT_EQ(packet.size(), 11u + 255 * 4);
    EXPECT_DEATH(
        {
            recordToStderr();
            mBuilder.nextBlock(iname("Items"));
        },
        "Trying to pack too many blocks into MBT_VARIABLE type \\(limited to 255\\)");

    mBuilder.newMessage(iname("Pairs"));
    mBuilder.nextBlock(iname("Pair"));
    mBuilder.addS32(iname("N"), -1);
    EXPECT_FALSE(mBuilder.isMessageFull(iname("Pair")));
    mBuilder.nextBlock(iname("Pair"));
    mBuilder.addS32(iname("N"), 2);
    EXPECT_TRUE(mBuilder.isMessageFull(iname("Pair")));
}

TEST_F(MessageTest, RemoveLastBlockKeepsTheOnlyInstance)
{
    ScopedLogCapture capture;
    mBuilder.newMessage(iname("Counted"));
    EXPECT_FALSE(mBuilder.removeLastBlock());
    mBuilder.nextBlock(iname("Items"));
    mBuilder.addU32(iname("Id"), 7);
    EXPECT_FALSE(mBuilder.removeLastBlock());
    EXPECT_EQ(capture.count(XeError::LEVEL_WARN,
                            "not blowing away the only block of message Counted. Block: Items. Number: 1"),
              1u);
    mBuilder.nextBlock(iname("Items"));
    mBuilder.addU32(iname("Id"), 8);
    EXPECT_EQ(mBuilder.getMessageSize(), 8);
    EXPECT_TRUE(mBuilder.removeLastBlock());
    EXPECT_EQ(mBuilder.getMessageSize(), 4);
    EXPECT_EQ(body(build()), (Bytes{0xFF, 0xFF, 0x00, 0x0C, 0x01, 0x07, 0x00, 0x00, 0x00}));
}

TEST_F(MessageTest, ZeroCodingOfBuiltPackets)
{
    struct Case
    {
        const char* label;
        const char* message;
        Bytes body; // from byte 6
        Bytes expected;
        bool encoded;
    };
    Bytes zeros256(256, 0);
    const Case cases[] = {
        {"run of three", "Zeros", {0x00, 0x00, 0x00, 0x07}, {0x00, 0x03, 0x07}, true},
        {"no gain", "Zeros", {0x01, 0x00, 0x02}, {0x01, 0x00, 0x02}, false},
        {"256 zeros", "Zeros", zeros256, {0x00, 0xFF, 0x00, 0x01}, true},
        {"255 zeros then data", "Zeros", [] { Bytes b(255, 0); b.push_back(9); return b; }(),
         {0x00, 0xFF, 0x09}, true},
        {"unencoded template", "Plain", {0x00, 0x00, 0x00, 0x07}, {0x00, 0x00, 0x00, 0x07}, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.label);
        mBuilder.newMessage(iname(c.message));
        Bytes packet = {0x40, 0, 0, 0, 1, 0};
        packet.insert(packet.end(), c.body.begin(), c.body.end());
        std::uint8_t* data = packet.data();
        std::int32_t size = static_cast<std::int32_t>(packet.size());
        mBuilder.zeroCodeCompress(&data, &size);
        EXPECT_EQ(data != packet.data(), c.encoded);
        ASSERT_EQ(size, static_cast<std::int32_t>(6 + c.expected.size()));
        EXPECT_EQ(Bytes(data + 6, data + size), c.expected);
        EXPECT_EQ(data[0], c.encoded ? 0xC0 : 0x40);
        EXPECT_EQ(Bytes(data + 1, data + 6), (Bytes{0, 0, 0, 1, 0}));
    }
}

TEST_F(MessageTest, ProgrammingErrorsOfTheCallerAreFatal)
{
    struct Case
    {
        const char* label;
        std::function<void(XeTemplateMessageBuilder&)> act;
        const char* error;
    };
    const Case cases[] = {
        {"unknown message", [](XeTemplateMessageBuilder& b) { b.newMessage(iname("Nope")); },
         "newMessage - Message Nope not registered"},
        {"block before message", [](XeTemplateMessageBuilder& b) { b.nextBlock(iname("B")); },
         "newMessage not called prior to setBlock"},
        {"unknown block",
         [](XeTemplateMessageBuilder& b) {
             b.newMessage(iname("High4"));
             b.nextBlock(iname("Nope"));
         },
         "XeTemplateMessageBuilder::nextBlock Nope not a block in High4"},
        {"single twice",
         [](XeTemplateMessageBuilder& b) {
             b.newMessage(iname("High4"));
             b.nextBlock(iname("B"));
             b.nextBlock(iname("B"));
         },
         "nextBlock called multiple times for B but is type MBT_SINGLE"},
        {"multiple over its count",
         [](XeTemplateMessageBuilder& b) {
             b.newMessage(iname("Pairs"));
             for (int i = 0; i < 3; ++i)
             {
                 b.nextBlock(iname("Pair"));
             }
         },
         "nextBlock called 2 times for Pair exceeding 2 specified in type MBT_MULTIPLE."},
        {"data before block",
         [](XeTemplateMessageBuilder& b) {
             b.newMessage(iname("High4"));
             b.addU8(iname("V"), 1);
         },
         "setBlock not called prior to addData"},
        {"wrong fixed size",
         [](XeTemplateMessageBuilder& b) {
             b.newMessage(iname("High4"));
             b.nextBlock(iname("B"));
             b.addU32(iname("V"), 1);
         },
         "V is type MVT_FIXED but request size 4 doesn't match template size 1"},
        {"unset variable",
         [](XeTemplateMessageBuilder& b) {
             std::uint8_t buffer[64];
             b.newMessage(iname("High4"));
             b.nextBlock(iname("B"));
             b.buildMessage(buffer, sizeof(buffer), 0);
         },
         "The variable V in block B of message High4 wasn't set prior to buildMessage call"},
        {"multiple short of its count",
         [](XeTemplateMessageBuilder& b) {
             std::uint8_t buffer[64];
             b.newMessage(iname("Pairs"));
             b.nextBlock(iname("Pair"));
             b.addS32(iname("N"), 1);
             b.buildMessage(buffer, sizeof(buffer), 0);
         },
         "Block Pair is type MBT_MULTIPLE but only has data for 1 out of its 2 blocks"},
        {"buffer too small",
         [](XeTemplateMessageBuilder& b) {
             std::uint8_t buffer[16];
             b.newMessage(iname("Plain"));
             b.nextBlock(iname("B"));
             b.addString(iname("Data"), std::string(20, 'x'));
             b.buildMessage(buffer, sizeof(buffer), 0);
         },
         "buildBlock failed. Attempted to pack 23 bytes into a buffer with size 6."},
        {"buffer too small for the header",
         [](XeTemplateMessageBuilder& b) {
             std::uint8_t buffer[8];
             b.newMessage(iname("High4"));
             b.buildMessage(buffer, sizeof(buffer), 0);
         },
         "buildMessage: a buffer of size 8 cannot hold the message header"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.label);
        EXPECT_DEATH(
            {
                recordToStderr();
                c.act(mBuilder);
            },
            c.error);
    }
}

TEST_F(MessageTest, DeprecatedMessagesWarnAndClearResetsTheBuilder)
{
    XeMessageTemplate* t = mParsed.find("High4");
    t->setDeprecation(MD_UDPDEPRECATED);
    ScopedLogCapture capture;
    EXPECT_TRUE(mBuilder.isClear());
    mBuilder.newMessage(iname("High4"));
    EXPECT_EQ(capture.count(XeError::LEVEL_WARN, "Sending deprecated message High4"), 1u);
    EXPECT_FALSE(mBuilder.isClear());
    EXPECT_EQ(mBuilder.getMessageName(), iname("High4"));
    mBuilder.clearMessage();
    EXPECT_TRUE(mBuilder.isClear());
    EXPECT_FALSE(mBuilder.isBuilt());
    EXPECT_EQ(mBuilder.getMessageName(), nullptr);
    EXPECT_EQ(mBuilder.getMessageSize(), 0);
}
