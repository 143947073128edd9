#include "xelegacytext.h"

#include <gtest/gtest.h>

#include <sstream>

namespace
{
TEST(LegacyText, LinesAreBoundedAndTheLastNeedsNoLineFeed)
{
    std::istringstream in("ab\n\n" + std::string(5, 'c') + "\n" + std::string(6, 'd') + "\nlast");
    std::string line;
    const struct
    {
        bool ok;
        const char* text;
    } reads[] = {{true, "ab"}, {true, ""}, {true, "ccccc"}, {false, "ddddd"}};
    for (const auto& r : reads)
    {
        EXPECT_EQ(xe_read_legacy_line(in, line, 5), r.ok) << r.text;
        EXPECT_EQ(line, r.text);
    }
    EXPECT_TRUE(in.fail());
    in.clear();
    EXPECT_TRUE(xe_read_legacy_line(in, line, 5)); // the rest of the long line
    EXPECT_EQ(line, "d");
    EXPECT_TRUE(xe_read_legacy_line(in, line, 5));
    EXPECT_EQ(line, "last");
    EXPECT_TRUE(in.eof());
    EXPECT_FALSE(xe_read_legacy_line(in, line, 5));
}

TEST(LegacyText, KeywordAndValueSplitLikeAWidthBoundScan)
{
    const struct
    {
        const char* line;
        const char* keyword;
        const char* value;
    } cases[] = {{"\t\tkey\tval rest", "key", "val"},
                 {"  {", "{", ""},
                 {"", "", ""},
                 {"abcdefgh", "abcd", "efgh"},
                 {"key abcdefgh", "key", "abcd"}};
    for (const auto& c : cases)
    {
        std::string keyword = "stale";
        std::string value = "stale";
        xe_scan_keyword_value(c.line, 4, keyword, value);
        EXPECT_EQ(keyword, c.keyword) << c.line;
        EXPECT_EQ(value, c.value) << c.line;
    }
}

TEST(LegacyText, NumbersParseLikeScanOrGiveNothing)
{
    const struct
    {
        const char* text;
        std::optional<std::uint32_t> hex;
        std::optional<std::int32_t> dec;
    } cases[] = {
        {"0008e000", 0x8E000u, 8},
        {"0x1F", 0x1Fu, 0},
        {"-1", 0xFFFFFFFFu, -1},
        {"12zz", 0x12u, 12},
        {"zz", std::nullopt, std::nullopt},
        {"", std::nullopt, std::nullopt},
        {"-", std::nullopt, std::nullopt},
        {"99999999999", 0xFFFFFFFFu, 2147483647},
        {"-99999999999", 0xFFFFFFFFu, -2147483647 - 1},
        {"ff", 0xFFu, std::nullopt},
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ(xe_parse_hex_u32(c.text), c.hex) << c.text;
        EXPECT_EQ(xe_parse_s32(c.text), c.dec) << c.text;
    }
}
} // namespace
