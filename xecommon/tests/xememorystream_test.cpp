#include "xememorystream.h"

#include <gtest/gtest.h>

#include <iterator>
#include <string>

namespace
{
TEST(XeMemoryStream, ReadsTheBytesThenEndOfFile)
{
    const std::uint8_t bytes[] = {0x41, 0xFF, 0x00};
    XeMemoryStream stream(bytes, 3);
    EXPECT_EQ(stream.get(), 0x41);
    // 0xFF is data, not end-of-file.
    EXPECT_EQ(stream.get(), 0xFF);
    EXPECT_TRUE(stream.good());
    EXPECT_EQ(stream.get(), 0x00);
    EXPECT_EQ(stream.get(), std::char_traits<char>::eof());
    EXPECT_TRUE(stream.eof());
}

TEST(XeMemoryStream, WorksWithFormattedInputAndBorrowsTheMemory)
{
    const std::string text = "12 abc";
    XeMemoryStream stream(reinterpret_cast<const std::uint8_t*>(text.data()),
                          static_cast<std::int32_t>(text.size()));
    int n = 0;
    std::string word;
    stream >> n >> word;
    EXPECT_EQ(n, 12);
    EXPECT_EQ(word, "abc");
    EXPECT_TRUE(stream.eof());
}

TEST(XeMemoryStream, EmptyOrNegativeLengthReadsNothing)
{
    const std::uint8_t bytes[] = {1, 2};
    for (std::int32_t length : {0, -5})
    {
        XeMemoryStream stream(bytes, length);
        EXPECT_EQ(stream.get(), std::char_traits<char>::eof()) << length;
    }
    XeMemoryStream nullStream(nullptr, 10);
    EXPECT_EQ(nullStream.get(), std::char_traits<char>::eof());
}
} // namespace
