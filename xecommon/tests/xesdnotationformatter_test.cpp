#include "xedate.h"
#include "xepointer.h"
#include "xesd.h"
#include "xesdnotationformatter.h"
#include "xeuri.h"
#include "xeuuid.h"

#include <gtest/gtest.h>

#include <iomanip>
#include <limits>
#include <sstream>
#include <string>

namespace
{
std::string notation(const XeSD& value, int32_t options = XeSDFormatter::FORMAT_PLAIN,
                     const XeSDNotationFormatter& formatter = XeSDNotationFormatter())
{
    std::ostringstream out;
    formatter.format(value, out, options);
    return out.str();
}
} // namespace

TEST(XeSDNotationFormatter, EscapesEveryByteByTheTable)
{
    struct Case
    {
        std::string in;
        std::string out;
    };
    const Case cases[] = {
        {"'\\", "\\'\\\\"},
        {"\xE9", "\\xe9"},
        {"\"", "\""},
        {std::string("\a\b\t\n\v\f\r", 7), "\\a\\b\\t\\n\\v\\f\\r"},
        {std::string("\x00\x01\x1F\x7F\x80\xFF", 6), "\\x00\\x01\\x1f\\x7f\\x80\\xff"},
        {" ~plain text~ ", " ~plain text~ "},
        {"", ""},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(XeSDNotationFormatter::escapeString(c.in), c.out);
    }
    // Every byte: the printable ones other than quote and backslash stand
    // for themselves, the rest take two or four characters.
    for (int b = 0; b < 256; ++b)
    {
        const std::string text = XeSDNotationFormatter::escapeString(std::string(1, char(b)));
        const bool plain = b >= 0x20 && b < 0x7F && b != '\'' && b != '\\';
        EXPECT_EQ(text.size() == 1, plain) << b;
        EXPECT_TRUE(text.size() == 1 || text.size() == 2 || text.size() == 4) << b;
    }
}

TEST(XeSDNotationFormatter, WritesEachKindByTheGrammar)
{
    XeSD::Binary bytes{0x0A, 0xFF};
    struct Case
    {
        XeSD value;
        int32_t options;
        std::string out;
    };
    const Case cases[] = {
        {XeSD(), 0, "!"},
        {XeSD(true), 0, "1"},
        {XeSD(false), 0, "0"},
        {XeSD(-42), 0, "i-42"},
        {XeSD(1.0 / 3), 0, "r0.333333"},
        {XeSD("it's"), 0, "'it\\'s'"},
        {XeSD(XeUUID("6cc2fcb4-3b3f-4f29-9a2b-d3f5c4e2a1b0")), 0,
         "u6cc2fcb4-3b3f-4f29-9a2b-d3f5c4e2a1b0"},
        {XeSD(XeDate(1.5)), 0, "d\"1970-01-01T00:00:01.50Z\""},
        {XeSD(XeURI("http://host/a'b")), 0, "l\"http://host/a\\'b\""},
        {XeSD(XeURI("a\"b")), 0, "l\"a\\\"b\""},
        {XeSD(std::numeric_limits<double>::quiet_NaN()), 0, "rnan"},
        {XeSD(-std::numeric_limits<double>::infinity()), 0, "r-inf"},
        {XeSD(bytes), XeSDFormatter::FORMAT_HEX_BINARY, "b16\"0AFF\""},
        {XeSD(bytes), 0, "b(2)\"\n\xFF\""},
        {XeSD(XeSD::Binary()), XeSDFormatter::FORMAT_HEX_BINARY, "b16\"\""},
        {XeSD::newMap(), 0, "{}"},
        {XeSD::newArray(), 0, "[]"},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(notation(c.value, c.options), c.out) << c.out;
    }
}

TEST(XeSDNotationFormatter, BooleanWordsAndRealFormatFollowTheFormatter)
{
    XePointer<XeSDNotationFormatter> words(new XeSDNotationFormatter(true));
    EXPECT_EQ(notation(XeSD(true), 0, *words), "true");
    EXPECT_EQ(notation(XeSD(false), 0, *words), "false");

    std::ostringstream alpha;
    alpha << std::boolalpha;
    XeSDNotationFormatter().format(XeSD(true), alpha, 0);
    EXPECT_EQ(alpha.str(), "true");

    XePointer<XeSDNotationFormatter> threeDigits(new XeSDNotationFormatter(false, "%.3f"));
    EXPECT_EQ(notation(XeSD(1.0 / 3), 0, *threeDigits), "r0.333");
}

TEST(XeSDNotationFormatter, HexBinaryLeavesTheStreamAsItWas)
{
    std::ostringstream out;
    out << std::setfill('*') << std::dec;
    const std::ios::fmtflags flags = out.flags();
    XeSDNotationFormatter().format(XeSD(XeSD::Binary{0x01, 0xab}), out, XeSDFormatter::FORMAT_HEX_BINARY);
    EXPECT_EQ(out.str(), "b16\"01AB\"");
    EXPECT_EQ(out.flags(), flags);
    EXPECT_EQ(out.fill(), '*');
    out << std::setw(4) << 17;
    EXPECT_EQ(out.str(), "b16\"01AB\"**17");
}

TEST(XeSDNotationFormatter, ContainersAndTheirCounts)
{
    XeSD value;
    value["b"].pushBack(XeSD(1));
    value["b"].pushBack(XeSD());
    value["a"] = XeSD("x");
    std::ostringstream out;
    EXPECT_EQ(XeSDNotationFormatter().format(value, out, 0), 5);
    EXPECT_EQ(out.str(), "{'a':'x','b':[i1,!]}");
}

TEST(XeSDNotationFormatter, PrettyLayout)
{
    XeSD inner;
    inner["c"] = XeSD();
    XeSD value;
    value["a"] = XeSD(1);
    value["b"].pushBack(XeSD(2));
    value["b"].pushBack(inner);
    EXPECT_EQ(notation(value, XeSDFormatter::FORMAT_PRETTY),
              "{\n"
              "    'a':i1,\n"
              "    'b':\n"
              "        [i2,\n"
              "            {\n"
              "                'c':!\n"
              "            }]\n"
              "}");

    XeSD array;
    array.pushBack(XeSD(1));
    EXPECT_EQ(notation(array, XeSDFormatter::FORMAT_PRETTY), "\n[i1]");
}

TEST(XeSDNotationFormatter, TwoArgumentFormatUsesTheStoredOptions)
{
    const XeSD::Binary bytes{0x0A};
    std::ostringstream hex;
    XeSDNotationFormatter().format(XeSD(bytes), hex);
    EXPECT_EQ(hex.str(), "b16\"0A\"");
    std::ostringstream raw;
    XeSDNotationFormatter(false, "", XeSDFormatter::FORMAT_PLAIN).format(XeSD(bytes), raw);
    EXPECT_EQ(raw.str(), "b(1)\"\n\"");
}
