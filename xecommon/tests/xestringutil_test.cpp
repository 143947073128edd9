#include "xestringutil.h"

#include "xelogcapture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
#include <string>
#include <vector>

namespace
{
using Tokens = std::vector<std::string>;

TEST(XeStringUtilCase, MapsEveryByteAndLeavesOthersAlone)
{
    std::string s = "MiXeD 123 \xC3\x89!";
    XeStringUtil::toLower(s);
    EXPECT_EQ(s, "mixed 123 \xC3\x89!");
    XeStringUtil::toUpper(s);
    EXPECT_EQ(s, "MIXED 123 \xC3\x89!");
    EXPECT_EQ(to_lower_char('Q'), 'q');
    EXPECT_EQ(to_lower_char(0x100 + 'Q'), 'q');
    EXPECT_EQ(to_lower_char('7'), '7');
}

TEST(XeStringUtilCase, WideLowerCaseLeavesCodePointsAboveTheBmpUnchanged)
{
    // U+10400 has a lower-case form, but the wide mapping stops at U+FFFF.
    XeWString w = U"ABC\U00010400z";
    XeWStringUtil::toLower(w);
    EXPECT_EQ(w, U"abc\U00010400z");
}

TEST(XeStringUtilTrim, RemovesOnlyOuterWhiteSpace)
{
    const std::pair<std::string, std::string> cases[] = {
        {"  a b\t", "a b"}, {" \t\r\n ", ""}, {"", ""}, {"x", "x"}, {"a  b", "a  b"}, {"\nab\n", "ab"}};
    for (const auto& [in, expected] : cases)
    {
        std::string s = in;
        XeStringUtil::trim(s);
        EXPECT_EQ(s, expected) << '"' << in << '"';
    }

    XeWString w = U" \t\U0001F600 x\U0001F600\n ";
    XeWStringUtil::trim(w);
    EXPECT_EQ(w, U"\U0001F600 x\U0001F600");
    XeWString blank = U"  \t";
    XeWStringUtil::trim(blank);
    EXPECT_TRUE(blank.empty());
}

TEST(XeStringUtilTrim, TrimHeadRemovesOnlyLeadingWhiteSpace)
{
    const std::pair<std::string, std::string> cases[] = {
        {"  a b\t", "a b\t"}, {" \t\r\n ", ""}, {"", ""}, {"x ", "x "}, {"\vab", "ab"}};
    for (const auto& [in, expected] : cases)
    {
        std::string s = in;
        XeStringUtil::trimHead(s);
        EXPECT_EQ(s, expected) << '"' << in << '"';
    }
    XeWString w = U" \t\U0001F600 x ";
    XeWStringUtil::trimHead(w);
    EXPECT_EQ(w, U"\U0001F600 x ");
}

TEST(XeStringUtilReplace, ReplacesEveryOccurrenceOnce)
{
    const struct
    {
        const char* text;
        const char* target;
        const char* replacement;
        const char* expected;
    } cases[] = {
        {"a.b.c", ".", "::", "a::b::c"},
        {"aaa", "a", "aa", "aaaaaa"},       // the replacement holds the target: no endless loop
        {"aaaa", "aa", "b", "bb"},          // scanning goes on after each replacement
        {"abc", "", "x", "abc"},            // an empty target changes nothing
        {"[NAME] and [NAME]", "[NAME]", "", " and "},
        {"nothing", "zzz", "y", "nothing"},
    };
    for (const auto& c : cases)
    {
        std::string s = c.text;
        XeStringUtil::replaceAll(s, c.target, c.replacement);
        EXPECT_EQ(s, c.expected) << c.text << " / " << c.target;
    }
}

TEST(XeStringUtilCompare, InsensitiveIgnoresCase)
{
    EXPECT_EQ(XeStringUtil::compareInsensitive("Hello", "hELLO"), 0);
    EXPECT_LT(XeStringUtil::compareInsensitive("abc", "ABD"), 0);
    EXPECT_GT(XeStringUtil::compareInsensitive("b", "A"), 0);
}

TEST(XeStringUtilCompare, DictionaryOrderComparesNumbersByValue)
{
    struct Case
    {
        const char* a;
        const char* b;
        int sign;
    };
    const Case cases[] = {
        {"file9", "file10", -1}, {"file10", "file9", 1},  {"abc", "abc", 0},
        {"Abc", "abc", -1},      {"abc", "Abc", 1},       {"a2b", "a02b", -1},
        {"file007", "file7", 1}, {"x12y", "x12z", -1},    {"x123", "x124", -1},
        {"ab", "abc", -1},       {"", "", 0},             {"", "a", -1},
        {"aBc", "abC", -1},      {"ABC", "abd", -1},      {"v1.10", "v1.9", 1},
    };
    auto sign = [](int v) { return (v > 0) - (v < 0); };
    for (const Case& c : cases)
    {
        EXPECT_EQ(sign(XeStringUtil::compareDictionary(c.a, c.b)), c.sign)
            << c.a << " vs " << c.b;
    }
}

TEST(XeStringUtilParse, S32ReadsALeadingNumberOrLeavesTheOutput)
{
    struct Case
    {
        const char* text;
        bool ok;
        std::int32_t value;
    };
    const Case cases[] = {
        {" 42 ", true, 42},         {"12abc", true, 12},         {"-7", true, -7},
        {"+8", true, 8},            {"2147483647", true, 2147483647},
        {"-2147483648", true, std::numeric_limits<std::int32_t>::min()},
        {"abc", false, 0},          {"", false, 0},              {"   ", false, 0},
        {"4294967296", false, 0},   {"2147483648", false, 0},    {"-2147483649", false, 0},
        {"- 5", false, 0},
    };
    for (const Case& c : cases)
    {
        std::int32_t out = 999;
        EXPECT_EQ(XeStringUtil::parseS32(c.text, out), c.ok) << '"' << c.text << '"';
        EXPECT_EQ(out, c.ok ? c.value : 999) << '"' << c.text << '"';
    }
}

TEST(XeStringUtilParse, UnsignedReadsTheWholeRange)
{
    struct Case
    {
        const char* text;
        bool ok;
        std::uint32_t value;
    };
    const Case cases[] = {
        {" 42 ", true, 42u},     {"4294967295", true, 4294967295u}, {"7z", true, 7u},
        {"-1", true, 4294967295u}, {"4294967296", false, 0u},        {"", false, 0u},
        {"x1", false, 0u},
    };
    for (const Case& c : cases)
    {
        std::uint32_t out = 999u;
        EXPECT_EQ(XeStringUtil::parseU32(c.text, out), c.ok) << '"' << c.text << '"';
        EXPECT_EQ(out, c.ok ? c.value : 999u) << '"' << c.text << '"';
    }
}

TEST(XeStringUtilParse, FloatsRespectTheirRange)
{
    double d = -1.0;
    float f = -1.0f;
    EXPECT_TRUE(XeStringUtil::parseF64("1e39", d));
    EXPECT_DOUBLE_EQ(d, 1e39);
    EXPECT_FALSE(XeStringUtil::parseF32("1e39", f));
    EXPECT_FALSE(XeStringUtil::parseF32("-1e39", f));
    EXPECT_EQ(f, -1.0f);

    EXPECT_TRUE(XeStringUtil::parseF32(" 0.1 ", f));
    EXPECT_EQ(f, 0.1f);
    EXPECT_TRUE(XeStringUtil::parseF32("3.4028234663852886e38", f));
    EXPECT_EQ(f, std::numeric_limits<float>::max());
    EXPECT_TRUE(XeStringUtil::parseF64("2.5e-3xyz", d));
    EXPECT_DOUBLE_EQ(d, 2.5e-3);

    d = 7.0;
    EXPECT_FALSE(XeStringUtil::parseF64("", d));
    EXPECT_FALSE(XeStringUtil::parseF64("e5", d));
    EXPECT_FALSE(XeStringUtil::parseF64("1e400", d));
    EXPECT_EQ(d, 7.0);
}

TEST(XeStringUtilParse, BoolAcceptsExactlyTheListedSpellings)
{
    const char* trues[] = {"1", "T", "t", "TRUE", "true", "True", " True ", "\ttrue\n"};
    const char* falses[] = {"0", "F", "f", "FALSE", "false", "False", "  0"};
    const char* bad[] = {"", "TrUe", "yes", "no", "2", "truex", "on", "  "};
    for (const char* text : trues)
    {
        bool out = false;
        EXPECT_TRUE(XeStringUtil::parseBool(text, out)) << text;
        EXPECT_TRUE(out) << text;
    }
    for (const char* text : falses)
    {
        bool out = true;
        EXPECT_TRUE(XeStringUtil::parseBool(text, out)) << text;
        EXPECT_FALSE(out) << text;
    }
    for (const char* text : bad)
    {
        bool out = true;
        EXPECT_FALSE(XeStringUtil::parseBool(text, out)) << '"' << text << '"';
        EXPECT_TRUE(out) << text;
    }
}

// The command-line splitting of child processes.
Tokens splitCommandLine(const std::string& text)
{
    Tokens tokens{"stale"};
    XeStringUtil::splitQuotedTokens(text, tokens, " \t\r\n", "", "\"'", "\\");
    return tokens;
}

TEST(XeStringUtilTokens, SplitsCommandLines)
{
    const std::pair<std::string, Tokens> cases[] = {
        {"a \"b c\" d", {"a", "b c", "d"}},
        {"a \"b c", {"a", "\"b", "c"}},
        {"a\\ b c", {"a b", "c"}},
        {"  a   b  ", {"a", "b"}},
        {"   ", {}},
        {"", {}},
        {"x'y z'w", {"xy zw"}},
        {"\"it's\" 'say \"hi\"'", {"it's", "say \"hi\""}},
        {"\\\"a b", {"\"a", "b"}},
        {"\"a\\\" b\" c", {"a\" b", "c"}},
        {"tail\\", {"tail\\"}},
        {"\"\" x", {"", "x"}},
    };
    for (const auto& [text, expected] : cases)
    {
        EXPECT_EQ(splitCommandLine(text), expected) << text;
    }
}

TEST(XeStringUtilTokens, KeepDelimitersBecomeTokensAndNoEscapesMeansLiteral)
{
    Tokens tokens;
    XeStringUtil::splitQuotedTokens("x=1", tokens, " ", "=", "\"", "");
    EXPECT_EQ(tokens, (Tokens{"x", "=", "1"}));
    XeStringUtil::splitQuotedTokens("a = \"b=c\"==", tokens, " ", "=", "\"", "");
    EXPECT_EQ(tokens, (Tokens{"a", "=", "b=c", "=", "="}));
    // Without escape characters a backslash is an ordinary character.
    XeStringUtil::splitQuotedTokens("a\\ b", tokens, " ", "", "\"", "");
    EXPECT_EQ(tokens, (Tokens{"a\\", "b"}));
}

// The word-splitting form, with each quote character in turn.
TEST(XeStringUtilWords, SplitsPathsQuotesAndEscapesLikeTheCommandLine)
{
    const std::pair<std::string, Tokens> cases[] = {
        {"a  b", {"a", "b"}},
        {" \t a b", {"a", "b"}},
        {"''", {""}},
        {"'' x", {"", "x"}},
        {"a'b c'd", {"ab cd"}},
        {"'it''s'", {"its"}},
        {"\\'x", {"'x"}},
        {"C:\\dir\\x.py", {"C:dirx.py"}},
        {"C:\\\\dir\\\\x.py", {"C:\\dir\\x.py"}},
        {"C:/dir/x.py", {"C:/dir/x.py"}},
        {"'a\\'b'", {"a'b"}},
        {"'abc", {"'abc"}},
        {"'a b", {"'a", "b"}},
        {"abc'", {"abc'"}},
        {"abc\\", {"abc\\"}},
        {"'ab\\'", {"'ab'"}},
    };
    for (const auto& [text, expected] : cases)
    {
        for (const char quote : {'\'', '"'})
        {
            std::string quoted = text;
            std::replace(quoted.begin(), quoted.end(), '\'', quote);
            Tokens want = expected;
            for (std::string& word : want)
            {
                std::replace(word.begin(), word.end(), '\'', quote);
            }
            EXPECT_EQ(XeStringUtil::splitWords(quoted, " \t\r\n", "", "\"'", "\\"), want)
                << quoted;
        }
    }
    // The other quote character inside a quoted stretch is ordinary.
    EXPECT_EQ(XeStringUtil::splitWords("'say \"hi' \"it's\"", " ", "", "\"'", "\\"),
              (Tokens{"say \"hi", "it's"}));
}

TEST(XeStringUtilWords, KeptDelimitersStandAloneAndTheVectorIsCleared)
{
    const std::pair<std::string, Tokens> cases[] = {
        {"a,b", {"a", ",", "b"}},
        {"a , b", {"a", ",", "b"}},
        {",,", {",", ","}},
        {"a\\,b", {"a,b"}},
    };
    for (const auto& [text, expected] : cases)
    {
        Tokens words{"stale"};
        XeStringUtil::splitWords(text, words, " ", ",", "\"'", "\\");
        EXPECT_EQ(words, expected) << text;
    }
    // The loop reads from wherever its reader stands.
    const std::string text = "skip me 'x y' z";
    XeStringUtilBaseImpl::InString<char> in(text.begin() + 8, text.end());
    Tokens words{"stale"};
    XeStringUtilBaseImpl::splitWords(in, words, " ", "", "'");
    EXPECT_EQ(words, (Tokens{"x y", "z"}));
}

TEST(XeXmlEscape, EscapesAndUnescapesTheEntities)
{
    EXPECT_EQ(xml_escape("a<b&\"c"), "a&lt;b&amp;\"c");
    EXPECT_EQ(xml_escape("a<b&\"c", true), "a&lt;b&amp;&quot;c");
    EXPECT_EQ(xml_escape("'>'", true), "&apos;&gt;&apos;");
    EXPECT_EQ(xml_escape("\x01\xC3\xA9"), "\x01\xC3\xA9");
    EXPECT_EQ(xml_escape("&amp;"), "&amp;amp;");

    EXPECT_EQ(xml_unescape("&lt;&gt;&amp;"), "<>&");
    EXPECT_EQ(xml_unescape("&quot;&apos;"), "&quot;&apos;");
    EXPECT_EQ(xml_unescape("&quot;&apos;", true), "\"'");
    EXPECT_EQ(xml_unescape("&amp;lt;"), "<");
    EXPECT_EQ(xml_unescape("&amp"), "&amp");

    const std::string text = "<tag attr=\"a&b\">'x'</tag>";
    EXPECT_EQ(xml_unescape(xml_escape(text, true), true), text);
}

TEST(XeStringHelpers, ReplaceControlAndNonAsciiBytes)
{
    std::string a = "a\tb\nc\rd\x1F\x7F\x80\xFF";
    std::string b = a;
    replace_control_chars(a, '?');
    EXPECT_EQ(a, "a?b?c?d?\x7F\x80\xFF");
    replace_non_ascii_and_control(b, '_');
    EXPECT_EQ(b, "a_b_c_d_\x7F__");
}

TEST(XeStringHelpers, RemoveCarriageReturns)
{
    EXPECT_EQ(remove_carriage_returns("a\r\nb"), "a\nb");
    EXPECT_EQ(remove_carriage_returns("\r\r"), "");
    EXPECT_EQ(remove_carriage_returns(""), "");
}

TEST(XeStringHelpers, StringsFromRawCharacters)
{
    EXPECT_EQ(string_from_cstr(nullptr), "");
    EXPECT_EQ(string_from_cstr("abc"), "abc");
    const char raw[] = {'a', '\0', 'b', 'c'};
    EXPECT_EQ(string_from_chars(raw, 3), std::string("a\0b", 3));
    EXPECT_EQ(string_from_chars(raw, 0), "");
    EXPECT_EQ(string_from_chars(raw, -4), "");
    EXPECT_EQ(string_from_chars(nullptr, 5), "");
}

TEST(XeStringHelpers, HexDigits)
{
    const std::pair<char, int> digits[] = {{'0', 0}, {'9', 9}, {'a', 10}, {'f', 15}, {'A', 10}, {'F', 15}};
    for (const auto& [c, value] : digits)
    {
        EXPECT_TRUE(is_hex_digit(c)) << c;
        EXPECT_EQ(hex_digit_value(c), value) << c;
    }
    for (char c : {'g', 'G', ' ', '/', ':', '@', '`', '\xC3'})
    {
        EXPECT_FALSE(is_hex_digit(c)) << c;
        EXPECT_EQ(hex_digit_value(c), 0) << c;
    }
}

TEST(XeStringReadFile, ReadsEveryByteOrLogsTheMissingFile)
{
    namespace fs = std::filesystem;
    std::string dir = (fs::temp_directory_path() / "xestring-XXXXXX").string();
    ASSERT_NE(::mkdtemp(dir.data()), nullptr);
    const std::string name = dir + "/f\xC3\xA9.bin";
    const std::string bytes("a\r\n\0b\xFF", 6);
    {
        std::ofstream out(name, std::ios::binary);
        out << bytes;
    }
    std::string out = "old";
    EXPECT_TRUE(_read_file_into_string(out, name));
    EXPECT_EQ(out, bytes);

    ScopedLogCapture log;
    out = "untouched";
    EXPECT_FALSE(_read_file_into_string(out, dir + "/missing"));
    EXPECT_EQ(out, "untouched");
    EXPECT_EQ(log.count(XeError::LEVEL_INFO, "Unable to open file " + dir + "/missing"), 1u);
    fs::remove_all(dir);
}

TEST(XeStringGetOptEnv, GivesTheValueAsUtf16)
{
    ScopedLogCapture log;
    ::setenv("XE_STRINGUTIL_TEST_VAR", "h\xC3\xA9llo \xF0\x9F\x98\x80", 1);
    const auto value = xestring_getoptenv("XE_STRINGUTIL_TEST_VAR");
    ASSERT_TRUE(value.has_value());
    EXPECT_EQ(*value, u"h\u00E9llo \U0001F600");

    ::unsetenv("XE_STRINGUTIL_TEST_VAR");
    EXPECT_FALSE(xestring_getoptenv("XE_STRINGUTIL_TEST_VAR").has_value());
    EXPECT_EQ(log.size(), 0u);
}

TEST(XeStringUtilStrip, NonprintableBytesVanishAndTheRestKeepsItsOrder)
{
    const struct
    {
        std::string in;
        std::string out;
    } cases[] = {
        {"plain text ~!", "plain text ~!"},
        {std::string("a\tb\nc\x1f d\x7f", 9), "abc d\x7f"},
        {"caf\xc3\xa9 ok", "caf ok"},
        {std::string("\0\x80\xff", 3), ""},
        {"", ""},
    };
    for (const auto& c : cases)
    {
        std::string s = c.in;
        XeStringUtil::stripNonprintable(s);
        EXPECT_EQ(s, c.out) << c.in;
    }
}
} // namespace
