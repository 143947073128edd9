#include "xeunicode.h"

#include "xelogcapture.h"

#include <gtest/gtest.h>

#include <string>

namespace
{
    std::string bytes(std::initializer_list<int> values)
    {
        std::string out;
        for (int v : values)
        {
            out += static_cast<char>(v);
        }
        return out;
    }
} // namespace

TEST(Unicode, DecodesUtf8)
{
    struct Case
    {
        std::string input;
        XeWString expected;
    } cases[] = {
        {bytes({0xC3, 0xA9}), U"\u00E9"},
        {bytes({0xC0, 0x80}), U"?"},           // overlong zero
        {bytes({0xE0, 0x80, 0x80}), U"?"},     // overlong
        {bytes({0xC3}), U"?"},                 // cut short by the end
        {bytes({0xC3, 0x41}), U"?A"},          // stray byte starts the next character
        {bytes({0x80, 0x41}), U"?A"},          // lone continuation byte
        {bytes({0xFE, 0xFF}), U"??"},
        {bytes({0xF0, 0x9F, 0x98, 0x80}), U"\U0001F600"},
        {bytes({0xED, 0xA0, 0x80}), XeWString(1, char32_t(0xD800))}, // surrogates pass
        {bytes({0xFC, 0x84, 0x80, 0x80, 0x80, 0x80}), XeWString(1, char32_t(0x4000000))},
        {bytes({0x61, 0x00, 0x62}), XeWString(U"a\0b", 3)},
        {"", U""},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(utf8_to_wstring(c.input), c.expected) << utf8_show_bytes(c.input);
    }
}

TEST(Unicode, EncodesUtf8)
{
    struct Case
    {
        char32_t c;
        std::string expected;
    } cases[] = {
        {0x41, "A"},
        {0xE9, bytes({0xC3, 0xA9})},
        {0x20AC, bytes({0xE2, 0x82, 0xAC})},
        {0x1F600, bytes({0xF0, 0x9F, 0x98, 0x80})},
        {0x200000, bytes({0xF8, 0x88, 0x80, 0x80, 0x80})},
        {0x7FFFFFFF, bytes({0xFD, 0xBF, 0xBF, 0xBF, 0xBF, 0xBF})},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(wstring_to_utf8(XeWString(1, c.c)), c.expected) << std::hex << uint32_t(c.c);
        EXPECT_EQ(wchar_utf8_bytes(c.c), static_cast<int>(c.expected.size())) << std::hex << uint32_t(c.c);
        EXPECT_EQ(utf8_to_wstring(c.expected), XeWString(1, c.c));
    }
    EXPECT_EQ(wstring_to_utf8(XeWString(U"a\0b", 3)), "ab");
}

using UnicodeLogTest = LogCaptureTest;

TEST_F(UnicodeLogTest, CodePointOutOfRangeBecomesQuestionMarkAndWarns)
{
    EXPECT_EQ(wstring_to_utf8(XeWString(1, char32_t(0x80000000))), "?");
    EXPECT_EQ(messages(), std::vector<std::string>{"Invalid Unicode character 2147483648!"});
    EXPECT_EQ(mCapture->mRecords[0].first, XeError::LEVEL_WARN);
}

TEST(Unicode, Utf16RoundTripsAndMeasures)
{
    const XeUTF16String pair = u"\U0001F600";
    ASSERT_EQ(pair, (XeUTF16String{0xD83D, 0xDE00}));
    EXPECT_EQ(utf16_to_wstring(pair), U"\U0001F600");
    EXPECT_EQ(wstring_to_utf16(U"\U0001F600A"), (XeUTF16String{0xD83D, 0xDE00, 0x41}));
    EXPECT_EQ(utf8_to_utf16("\xC3\xA9"), u"\u00E9");
    EXPECT_EQ(utf16_to_utf8(pair), "\xF0\x9F\x98\x80");

    // A high surrogate at the very end is not combined with what lies beyond.
    const char16_t trailing[] = {0x41, 0xD83D, 0xDE00};
    EXPECT_EQ(utf16_to_wstring(trailing, 2), U"A?");

    const char16_t units[] = {0xD83D, 0xDE00, 0x0041};
    EXPECT_EQ(utf16_char_count(units, 3), 2);
    EXPECT_EQ(utf16_char_count(units, 1), 1);
    EXPECT_EQ(utf16_char_count(units + 1, 2), 2); // a lone low surrogate counts as one
}

TEST(Unicode, Utf16UnitMeasuresOverWideStrings)
{
    const XeWString text = U"a\U0001F600b\U0001F601";
    EXPECT_EQ(wstring_utf8_bytes(text), 10);
    EXPECT_EQ(wstring_utf8_bytes(U""), 0);
    EXPECT_EQ(wstring_utf16_units(text, 0, 4), 6);
    EXPECT_EQ(wstring_utf16_units(text, 1, 1), 2);
    EXPECT_EQ(wstring_utf16_units(text, 3, 10), 2);
    EXPECT_EQ(wstring_utf16_units(text, 5, 2), 0);

    struct Case
    {
        int offset, units, chars;
        bool unaligned;
    } cases[] = {
        // The flag follows the walk: it is set when the walk stops past its
        // limit after a wide element lowered the limit.
        {0, 1, 1, true},
        {0, 2, 1, false}, // the pair would be cut
        {0, 3, 2, false}, // "a" + emoji
        {0, 4, 3, true},
        {0, 100, 4, false}, // end of the string
        {1, 2, 1, false},
    };
    for (const Case& c : cases)
    {
        bool unaligned = !c.unaligned;
        EXPECT_EQ(wstring_chars_for_utf16_units(text, c.offset, c.units, &unaligned), c.chars)
            << c.offset << "," << c.units;
        EXPECT_EQ(unaligned, c.unaligned) << c.offset << "," << c.units;
    }
    EXPECT_EQ(wstring_chars_for_utf16_units(text, 0, 3), 2);
}

TEST(Unicode, TruncationNeverSplitsACharacter)
{
    const std::string ae = bytes({0x61, 0xC3, 0xA9});
    EXPECT_EQ(utf8_truncate_bytes(ae, 2), "a");
    EXPECT_EQ(utf8_truncate_bytes(ae, 3), ae);
    EXPECT_EQ(utf8_truncate_bytes(ae, 0), "");
    EXPECT_EQ(utf8_truncate_bytes(bytes({0xC3, 0xA9, 0xC3, 0xA9}), 3), bytes({0xC3, 0xA9}));
    EXPECT_EQ(utf8_truncate_bytes(bytes({0xA9, 0xA9, 0xA9}), 2), ""); // no lead byte: cut at 0

    const std::string aeb = bytes({0x61, 0xC3, 0xA9, 0x62});
    EXPECT_EQ(utf8_truncate_chars(aeb, 2), ae);
    EXPECT_EQ(utf8_truncate_chars(aeb, 3), aeb);
    EXPECT_EQ(utf8_truncate_chars(aeb, 0), "");
    EXPECT_EQ(utf8_truncate_chars(aeb, -1), "");
    EXPECT_EQ(utf8_truncate_chars(aeb, 4), aeb);
}

TEST(Unicode, LowerTrimAndEmoji)
{
    EXPECT_EQ(utf8_to_lower("A\xC3\x89Z\xF0\x9F\x98\x80"), "a\xC3\xA9z\xF0\x9F\x98\x80");
    EXPECT_EQ(utf8_trim(" \t\xE3\x80\x80x y\n"), "x y"); // U+3000 is white space
    EXPECT_EQ(utf8_trim("   "), "");

    std::string text = "a\xF0\x9F\x98\x80" "b";
    EXPECT_TRUE(utf8_remove_emoji(text));
    EXPECT_EQ(text, "ab");
    std::string invalid = bytes({0x61, 0xC3, 0x00, 0xFF});
    std::string before = invalid;
    EXPECT_FALSE(utf8_remove_emoji(invalid));
    EXPECT_EQ(invalid, before);

    XeWString wide = U"\U0001F000x\U0001FFFF\U00020000";
    EXPECT_TRUE(wstring_remove_emoji(wide));
    EXPECT_EQ(wide, U"x\U00020000");
    EXPECT_FALSE(is_emoji(0x1EFFF));
    EXPECT_FALSE(is_emoji(0x20000));

    const std::pair<char32_t, bool> cjk[] = {{0x2E7F, false}, {0x2E80, true},  {0x9FFF, true},
                                             {0xAC00, true},  {0xD7A0, true},  {0xD7A1, false},
                                             {0xF900, true},  {0xFA60, true},  {0xFA61, false}};
    for (const auto& [c, expected] : cjk)
    {
        EXPECT_EQ(is_cjk_break_char(c), expected) << std::hex << uint32_t(c);
    }
    EXPECT_EQ(utf8_sanitize(bytes({0x61, 0x00, 0xC3, 0x62})), "a?b");
}

TEST(Unicode, DiagnosticDumps)
{
    EXPECT_EQ(utf8_show_bytes("a\xC3\xA9 b"), "a\n[C3.A9+00E9]\n b");
    EXPECT_EQ(utf8_show_bytes("\xC3\xA9\xC3\xA9\n"), "[C3.A9+00E9]\n[C3.A9+00E9]\n");
    EXPECT_EQ(utf8_show_bytes("x\xA9"), "x\n[A9]"); // undecodable: no code point
    EXPECT_EQ(utf8_show_bytes("plain"), "plain");

    EXPECT_EQ(decode_utf8_sequence("\xF0\x9F\x98\x80", 0, 4), char32_t(0x1F600));
    EXPECT_EQ(decode_utf8_sequence("\xC3\xA9", 0, 1), char32_t('?'));
    EXPECT_EQ(decode_utf8_sequence("\xC3\xA9", 0, 3), char32_t('?')); // beyond the text
    EXPECT_EQ(decode_utf8_sequence(bytes({0xFF, 0xFE, 0x80, 0x80, 0x80, 0x80, 0x81}), 0, 7),
              char32_t(0x80000001));

    EXPECT_EQ(wchar_preview(0xE9), "E9 [C3, A9]");
    EXPECT_EQ(wchar_preview(0x41), "41");
}

TEST(Unicode, CodePageConversions)
{
    EXPECT_EQ(utf8_code_page(), 65001);
    const char withZero[] = {'a', 'b', 0, 'c'};
    EXPECT_EQ(multibyte_to_wide(withZero, 4, utf8_code_page()), u"ab");
    EXPECT_EQ(multibyte_to_wide("\xE9", 1, 1252), u"\u00E9");
    EXPECT_EQ(wide_to_multibyte(u"\u00E9", 1, 1252), "\xE9");
    EXPECT_EQ(wide_to_multibyte(u"\u00E9", 1, utf8_code_page()), "\xC3\xA9");
    EXPECT_EQ(wide_to_multibyte(nullptr, 3, utf8_code_page()), "");
    EXPECT_EQ(multibyte_to_wide("abc", 3, 999999), u""); // unknown code page
    EXPECT_EQ(acp_to_utf8("plain ascii"), "plain ascii");
}
