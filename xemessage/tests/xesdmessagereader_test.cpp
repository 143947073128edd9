#include "xesdmessagereader.h"

#include "sdtestutil.h"
#include "xelogcapture.h"
#include "xemessagetestutil.h"
#include "xeuuid.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace
{
// A message with one "B" instance holding the variable "V".
XeSD messageWith(const XeSD& value)
{
    XeSD instance = XeSD::newMap();
    instance.insert("V", value);
    XeSD blocks = XeSD::newArray();
    blocks.pushBack(instance);
    XeSD message = XeSD::newMap();
    message.insert("B", blocks);
    return message;
}

class SDReaderTest : public LogRecordsTest
{
protected:
    XeSDMessageReader& reading(const XeSD& value)
    {
        mReader.setMessage("Test", messageWith(value));
        return mReader;
    }
    XeSDMessageReader mReader;
};
} // namespace

TEST_F(SDReaderTest, NumbersConvertByTheirForm)
{
    std::uint32_t u32 = 7;
    reading(binary({1, 2, 3})).getU32("B", "V", u32);
    EXPECT_EQ(u32, 0u) << "too short a binary";
    reading(binary({1, 2, 3, 4, 5})).getU32("B", "V", u32);
    EXPECT_EQ(u32, 0x01020304u) << "the first four bytes";
    std::uint64_t u64 = 7;
    reading(binary({1, 2, 3, 4, 5, 6, 7})).getU64("B", "V", u64);
    EXPECT_EQ(u64, 0u);
    std::uint16_t port = 0;
    reading(XeSD(13000)).getIPPort("B", "V", port);
    EXPECT_EQ(port, 13000);
    reading(XeSD(0x12345)).getU16("B", "V", port);
    EXPECT_EQ(port, 0x2345) << "cut to 16 bits";
    std::int8_t s8 = 0;
    reading(XeSD(-1)).getS8("B", "V", s8);
    EXPECT_EQ(s8, -1);
    bool flag = false;
    reading(XeSD(true)).getBOOL("B", "V", flag);
    EXPECT_TRUE(flag);
    EXPECT_TRUE(warnings().empty());
}

TEST_F(SDReaderTest, StringsFitTheirBuffer)
{
    char buffer[8];
    std::memset(buffer, 'x', sizeof(buffer));
    reading(XeSD("hello")).getString("B", "V", 4, buffer);
    EXPECT_EQ(std::string(buffer, 4), std::string("hel\0", 4));
    EXPECT_EQ(buffer[4], 'x');

    std::memset(buffer, 'x', sizeof(buffer));
    reading(XeSD("hello")).getString("B", "V", 0, buffer);
    EXPECT_EQ(buffer[0], 'x');
    EXPECT_EQ(count(XeError::LEVEL_WARN, "buffer_size <= 0"), 1u);
}

TEST_F(SDReaderTest, BinaryCopiesWhenTheSizeMatchesOrIsFree)
{
    struct Case
    {
        std::int32_t size;
        std::int32_t capacity;
        std::string copied;
    };
    const Case cases[] = {{0, 10, "abcd"}, {4, 10, "abcd"}, {3, 10, ""}, {0, 2, "ab"}};
    for (const Case& c : cases)
    {
        char buffer[10] = {};
        reading(binary({'a', 'b', 'c', 'd'})).getBinaryData("B", "V", buffer, c.size, 0, c.capacity);
        EXPECT_EQ(std::string(buffer), c.copied) << c.size << "/" << c.capacity;
    }
}

TEST_F(SDReaderTest, SizesFollowTheValueKind)
{
    struct Case
    {
        XeSD value;
        std::int32_t size;
    };
    const std::vector<Case> cases = {
        {XeSD("abc"), 3},     {binary(std::vector<std::uint8_t>(16, 1)), 16},
        {XeSD(XeUUID()), 16}, {XeSD(true), 1},
        {XeSD(5), 4},         {XeSD(1.5), 8},
        {XeSD::newMap(), 0},  {XeSD(), 0},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(reading(c.value).getSize("B", "V"), c.size) << c.value;
    }
    EXPECT_EQ(reading(XeSD(5)).getSize("B", 3, "V"), 0);
    EXPECT_EQ(mReader.getNumberOfBlocks("B"), 1);
    EXPECT_EQ(mReader.getNumberOfBlocks("Missing"), 0);
}

TEST_F(SDReaderTest, AbsentValuesWarnReadAsDefaultsAndChangeNothing)
{
    const XeSD message = messageWith(XeSD(5));
    mReader.setMessage("Test", message);
    std::int32_t value = 9;
    mReader.getS32("Missing", "V", value);
    EXPECT_EQ(value, 0);
    EXPECT_EQ(count(XeError::LEVEL_WARN, "block Missing not found"), 1u);
    mReader.getS32("B", "Other", value, 0);
    EXPECT_EQ(count(XeError::LEVEL_WARN, "var Other not found"), 1u);
    mReader.getS32("B", "V", value, 4);
    EXPECT_EQ(count(XeError::LEVEL_WARN, "var V not found"), 1u);
    EXPECT_EQ(mReader.getSize("Missing", "V"), 0);
    EXPECT_EQ(mReader.getNumberOfBlocks("Missing"), 0);
    EXPECT_TRUE(sameSD(message, messageWith(XeSD(5)))) << "the shared message is untouched";
    EXPECT_STREQ(mReader.getMessageName(), "Test");
    EXPECT_EQ(mReader.getMessageSize(), 0);
}

TEST(SDReaderDeathTest, NullNamesAreProgrammingErrors)
{
    XeSDMessageReader reader;
    reader.setMessage("Test", messageWith(XeSD(1)));
    std::int32_t value = 0;
    EXPECT_DEATH((recordToStderr(), reader.getS32(nullptr, "V", value)), "NULL block name");
    EXPECT_DEATH((recordToStderr(), reader.getS32("B", nullptr, value)), "NULL var name");
}
