#include "xeu64.h"

#include "xelogcapture.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <limits>
#include <string>

namespace
{
TEST(U64Text, WritesDecimalWithoutLeadingZeros)
{
    const std::pair<std::uint64_t, const char*> cases[] = {
        {0, "0"},
        {7, "7"},
        {9999999, "9999999"},
        {10000000, "10000000"},
        {10000001, "10000001"},
        {99999999999999ULL, "99999999999999"},
        {100000000000000ULL, "100000000000000"},
        {100000000000001ULL, "100000000000001"},
        {1234567000000089ULL, "1234567000000089"},
        {std::numeric_limits<std::uint64_t>::max(), "18446744073709551615"},
    };
    for (const auto& [value, text] : cases)
    {
        EXPECT_EQ(u64_to_string(value), text);
        EXPECT_EQ(str_to_U64(text), value) << text;
    }
}

TEST(U64Text, BufferIsCutAndAlwaysTerminated)
{
    char buffer[8];
    std::memset(buffer, 'z', sizeof(buffer));
    EXPECT_EQ(u64_to_buffer(123456, buffer, 4), buffer);
    EXPECT_STREQ(buffer, "123");

    EXPECT_STREQ(u64_to_buffer(42, buffer, sizeof(buffer)), "42");
    EXPECT_STREQ(u64_to_buffer(42, buffer, 1), "");

    std::memset(buffer, 'z', sizeof(buffer));
    EXPECT_EQ(u64_to_buffer(42, buffer, 0), buffer);
    EXPECT_EQ(buffer[0], 'z');
    EXPECT_EQ(u64_to_buffer(42, buffer, -3), buffer);
    EXPECT_EQ(buffer[0], 'z');
}

TEST(U64Text, ReadsTheFirstRunOfDigits)
{
    ScopedLogCapture log;
    const std::pair<const char*, std::uint64_t> cases[] = {
        {"abc123def", 123}, {"-5", 5}, {"  007x8", 7}, {"18446744073709551616", 0},
        {"18446744073709551617", 1},
    };
    for (const auto& [text, value] : cases)
    {
        EXPECT_EQ(str_to_U64(text), value) << text;
    }
    EXPECT_EQ(log.size(), 0u);
}

TEST(U64Text, TextWithoutDigitsWarnsAndGivesZero)
{
    for (const char* text : {"", "abc", "-"})
    {
        ScopedLogCapture log;
        EXPECT_EQ(str_to_U64(text), 0u) << text;
        EXPECT_EQ(log.count(XeError::LEVEL_WARN,
                            "str_to_U64: Bad string to U64 conversion attempt: format"),
                  1u)
            << text;
    }
}

TEST(U64ToF64, IsExactAsFarAsADoubleAllows)
{
    const std::pair<std::uint64_t, double> cases[] = {
        {0, 0.0},
        {1, 1.0},
        {3, 3.0},
        {(1ULL << 53) + 1, 9007199254740992.0},
        {(1ULL << 53) + 3, 9007199254740996.0},
        {1ULL << 63, 9223372036854775808.0},
        {std::numeric_limits<std::uint64_t>::max(), 18446744073709551616.0},
    };
    for (const auto& [value, expected] : cases)
    {
        EXPECT_EQ(u64_to_f64(value), expected) << value;
    }
}
} // namespace
