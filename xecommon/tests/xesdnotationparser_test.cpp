#include "xelogcapture.h"
#include "sdtestutil.h"

#include "xedate.h"
#include "xesd.h"
#include "xesdnotationformatter.h"
#include "xesdnotationparser.h"
#include "xeuri.h"
#include "xeuuid.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <sstream>
#include <string>

namespace
{
SDParsed parse(const std::string& text, int64_t maxBytes = -1, int32_t maxDepth = -1)
{
    return sd_parse<XeSDNotationParser>(text, maxBytes, maxDepth);
}

std::string nested(const std::string& open, const std::string& close, int depth)
{
    std::string text;
    for (int i = 0; i < depth; ++i)
    {
        text += open;
    }
    text += "i1";
    for (int i = 0; i < depth; ++i)
    {
        text += close;
    }
    return text;
}
} // namespace

TEST(XeSDNotationParser, ReadsScalars)
{
    struct Case
    {
        std::string text;
        XeSD expected;
    };
    const Case cases[] = {
        {"!", XeSD()},
        {"1", XeSD(true)},
        {"0", XeSD(false)},
        {"tRuE", XeSD(true)},
        {"FALSE", XeSD(false)},
        {"t", XeSD(true)},
        {"f", XeSD(false)},
        {"  \n\ti-17", XeSD(-17)},
        {"i 5", XeSD(5)},
        {"r2.5", XeSD(2.5)},
        {"r-1e3", XeSD(-1000.0)},
        {"'a\\'b\\\\'", XeSD("a'b\\")},
        {"\"say \\\"hi\\\"\"", XeSD("say \"hi\"")},
        {"'\\a\\b\\f\\n\\r\\t\\v\\q\\x41\\xe9\\xzz'", XeSD(std::string("\a\b\f\n\r\t\vqA\xE9\0", 11))},
        {"s(3)\"'\\\"\"", XeSD("'\\\"")},
        {"s(0x3)'abc'", XeSD("abc")},
        {"s(0)''", XeSD("")},
        {"u6cc2fcb4-3b3f-4f29-9a2b-d3f5c4e2a1b0", XeSD(XeUUID("6cc2fcb4-3b3f-4f29-9a2b-d3f5c4e2a1b0"))},
        {"d\"2009-02-13T23:31:30.25Z\"", XeSD(XeDate(1234567890.25))},
        {"d'1970-01-01T00:00:01Z'", XeSD(XeDate(1.0))},
        {"l\"http://h/a\\'b\"", XeSD(XeURI("http://h/a'b"))},
        {"b64\"AAEC\"", XeSD(XeSD::Binary{0x00, 0x01, 0x02})},
        {"b64\"\"", XeSD(XeSD::Binary())},
        {"b16\"0a1B\"", XeSD(XeSD::Binary{0x0A, 0x1B})},
        {"b16\"abc\"", XeSD(XeSD::Binary{0xAB, 0xC0})},
        {"b16\"\"", XeSD(XeSD::Binary())},
        {"b(3)\"" + std::string("\"\\\0", 3) + "\"", XeSD(XeSD::Binary{'"', '\\', 0x00})},
        {"b(0)\"\"", XeSD(XeSD::Binary())},
    };
    for (const Case& c : cases)
    {
        const SDParsed p = parse(c.text);
        EXPECT_EQ(p.count, 1) << c.text;
        EXPECT_TRUE(sd_same_tree(p.value, c.expected)) << c.text << " gave " << p.value.toString();
    }
}

TEST(XeSDNotationParser, WordsEndAtTheirLastLetter)
{
    std::istringstream in("t,false]");
    XeSDNotationParser parser;
    XeSD value;
    EXPECT_EQ(parser.parse(in, value, -1), 1);
    EXPECT_TRUE(value.toBoolean());
    EXPECT_EQ(in.get(), ',');
    EXPECT_EQ(parser.parse(in, value, -1), 1);
    EXPECT_FALSE(value.toBoolean());
    EXPECT_TRUE(value.isBoolean());
    EXPECT_EQ(in.get(), ']');
}

TEST(XeSDNotationParser, LongHexBinaryIsReadInPieces)
{
    XeSD::Binary bytes;
    for (int i = 0; i < 1000; ++i)
    {
        bytes.push_back(static_cast<uint8_t>(i * 7));
    }
    std::ostringstream out;
    XeSDNotationFormatter().format(XeSD(bytes), out, XeSDFormatter::FORMAT_HEX_BINARY);
    const SDParsed p = parse(out.str());
    EXPECT_EQ(p.count, 1);
    EXPECT_EQ(p.value.toBinary(), bytes);
}

TEST(XeSDNotationParser, ReadsContainers)
{
    struct Case
    {
        std::string text;
        int32_t count;
        std::string rewritten;
    };
    const Case cases[] = {
        {"[]", 1, "[]"},
        {"{}", 1, "{}"},
        {"[i1,,i2 i3 , ,]", 4, "[i1,i2,i3]"},
        {"[ [ ] , {} ]", 3, "[[],{}]"},
        {"{'a':i1,'a':i2}", 3, "{'a':i1}"},
        {"{ 'b' : [i1, !] ,, \"a\":'x' }", 5, "{'a':'x','b':[i1,!]}"},
        {"{s(1)\"k\":true}", 2, "{'k':1}"},
        {"{'a'}", 1, "{}"},
    };
    for (const Case& c : cases)
    {
        const SDParsed p = parse(c.text);
        EXPECT_EQ(p.count, c.count) << c.text;
        std::ostringstream out;
        XeSDNotationFormatter().format(p.value, out, 0);
        EXPECT_EQ(out.str(), c.rewritten) << c.text;
    }
}

TEST(XeSDNotationParser, FailuresLeaveUndefinedWithTheirMessage)
{
    struct Case
    {
        std::string text;
        std::string message; // empty: no message
    };
    const Case cases[] = {
        {"tru ", ""},
        {"fals", ""},
        {"txyz", ""},
        {"i", "STREAM FAILURE reading integer."},
        {"i99999999999", "STREAM FAILURE reading integer."},
        {"r", "STREAM FAILURE reading real."},
        {"u6cc2fcb4", "STREAM FAILURE reading uuid."},
        {"'open", "STREAM FAILURE reading string."},
        {"'ends in escape\\x4", "STREAM FAILURE reading string."},
        {"s(5)'abc'", "STREAM FAILURE reading string."},
        {"s(-1)''", ""},
        {"s(3'abc'", "STREAM FAILURE reading string."},
        {"s(3)xabcx", ""},
        {"d\"2009", "STREAM FAILURE reading date."},
        // A backslash chosen as the closing character still starts an escape.
        {"d\\2009\\", "STREAM FAILURE reading date."},
        {"l", "STREAM FAILURE reading link."},
        {"b16\"0a1", "STREAM FAILURE reading data."},
        {"b64\"AAEC", "STREAM FAILURE reading data."},
        {"b(4)\"ab", "STREAM FAILURE reading data."},
        {"b(-1)\"\"", ""},
        {"b32\"\"", ""},
        {"[i1,i2", "STREAM FAILURE reading array."},
        {"[i1 }", "Unrecognized character while parsing: int(125)"},
        {"{'a':i1", "STREAM FAILURE reading map."},
        {"{'a':", "STREAM FAILURE reading map."},
        {"{'a':i1,'b':[}", "Unrecognized character while parsing: int(125)"},
        {"\xFF", "Unrecognized character while parsing: int(-1)"},
        {"x", "Unrecognized character while parsing: int(120)"},
    };
    for (const Case& c : cases)
    {
        sd_expect_parse_failure<XeSDNotationParser>(c.text, c.message, c.text);
    }
}

TEST(XeSDNotationParser, NothingToReadGivesZero)
{
    for (const char* text : {"", "   \n\t "})
    {
        const SDParsed p = parse(text);
        EXPECT_EQ(p.count, 0) << '"' << text << '"';
        EXPECT_TRUE(p.value.isUndefined());
    }
}

TEST(XeSDNotationParser, RawCountsRespectAPositiveBudget)
{
    EXPECT_EQ(parse("s(3)'abc'", 20).count, 1);
    EXPECT_EQ(parse("s(30)'abc'", 20).count, -1);
    EXPECT_EQ(parse("b(30)\"abc\"", 20).count, -1);
    EXPECT_EQ(parse("b(3)\"abc\"", 20).count, 1);
    // Only the counted forms are checked against the budget.
    EXPECT_EQ(parse("'a long quoted string'", 5).count, 1);
}

TEST(XeSDNotationParser, HugeDeclaredLengthsFailAtTheEndOfTheStream)
{
    // Without a budget a hostile count must not be allocated up front: the
    // bytes are read as they come and the parse fails when they run out.
    for (const char* text : {"s(0x7fffffffffffff)'abc'", "b(2147483647)\"abc\"", "s(2000000000)'"})
    {
        const SDParsed p = parse(text);
        EXPECT_EQ(p.count, -1) << text;
        EXPECT_TRUE(p.value.isUndefined());
    }
}

TEST(XeSDNotationParser, DepthIsLimited)
{
    EXPECT_EQ(parse("i1", -1, 0).count, -1);
    EXPECT_EQ(parse("[]", -1, 1).count, 1);
    EXPECT_EQ(parse("[[]]", -1, 1).count, -1);
    EXPECT_EQ(parse("{'a':{}}", -1, 1).count, -1);
    EXPECT_EQ(parse("{'a':{}}", -1, 2).count, 2);

    // Without a depth the built-in limit applies, generous for real data
    // and far from exhausting the stack.
    const int limit = XeSDNotationParser::DEPTH_LIMIT;
    EXPECT_EQ(parse(nested("[", "]", limit - 1)).count, limit);
    EXPECT_EQ(parse(nested("[", "]", limit)).count, -1);
    EXPECT_EQ(parse(nested("{'a':", "}", limit)).count, -1);
    const SDParsed hostile = parse(std::string(1000000, '['));
    EXPECT_EQ(hostile.count, -1);
    EXPECT_TRUE(hostile.value.isUndefined());
}

TEST(XeSDNotationParser, ReadsWhatTheFormatterWrites)
{
    const XeSD::Binary allBytes = sd_every_byte_binary();
    const std::string allChars = sd_every_byte_string();
    XeSD value;
    value["string"] = XeSD(allChars);
    value[allChars] = XeSD("key with every byte");
    value["binary"] = XeSD(allBytes);
    value["uri"] = XeSD(XeURI("http://example.com/p?q='x'"));
    value["date"] = XeSD(XeDate(1234567890.25));
    value["list"].pushBack(XeSD(-3));
    value["list"].pushBack(XeSD(0.125));
    value["list"].pushBack(XeSD(true));
    value["list"].pushBack(XeSD());
    value["list"].pushBack(XeSD::newMap());
    value["list"].pushBack(XeSD(std::numeric_limits<double>::quiet_NaN()));
    value["list"].pushBack(XeSD(std::numeric_limits<double>::infinity()));
    value["list"].pushBack(XeSD(-std::numeric_limits<double>::infinity()));
    value["quoted uri"] = XeSD(XeURI("a\"b'c\\"));
    value["uri without scheme"] = XeSD(XeURI("::T"));

    for (int32_t options : {0, 1, 2, 3})
    {
        std::ostringstream out;
        const int32_t written = XeSDNotationFormatter().format(value, out, options);
        const SDParsed p = parse(out.str());
        EXPECT_EQ(p.count, written) << options;
        EXPECT_TRUE(sd_same_tree(p.value, value)) << options << ": " << out.str();
    }

    // At the top level, where nothing after the value would show a cut.
    const XeSD topLevel[] = {XeSD(XeURI("l\"a\"b\"")), XeSD(XeURI("::T")),
                             XeSD(std::numeric_limits<double>::quiet_NaN()),
                             XeSD(-std::numeric_limits<double>::infinity())};
    for (const XeSD& v : topLevel)
    {
        std::ostringstream out;
        XeSDNotationFormatter().format(v, out, 0);
        for (int round = 0; round < 2; ++round) // read twice: nothing may wear off
        {
            const SDParsed p = parse(out.str());
            EXPECT_EQ(p.count, 1) << out.str();
            EXPECT_TRUE(sd_same_tree(p.value, v)) << out.str();
            out.str("");
            XeSDNotationFormatter().format(p.value, out, 0);
        }
    }
    // The spellings of the C library in other cases read too.
    for (const char* text : {"rNaN", "r-NAN", "rINF", "r+inf"})
    {
        const SDParsed p = parse(text);
        EXPECT_EQ(p.count, 1) << text;
        EXPECT_FALSE(std::isfinite(p.value.toReal())) << text;
    }
    EXPECT_EQ(parse("rnope").count, XeSDParser::FAILED);
}

// Reading through the stream buffer: a document whose bytes arrive a few at
// a time, so that every token straddles a refill somewhere, reads exactly as
// from one string: the same count, tree, stream state and unread rest.
TEST(XeSDNotationParser, ReadsTheSameWhenTheInputArrivesInPieces)
{
    const XeSD tree = sd_rich_tree();
    std::ostringstream hex;
    XeSDNotationFormatter().format(tree, hex, XeSDFormatter::FORMAT_HEX_BINARY);
    std::ostringstream raw;
    XeSDNotationFormatter().format(tree, raw, XeSDFormatter::FORMAT_PRETTY);
    const std::string documents[] = {
        hex.str() + " rest", raw.str(),
        "[ i -12 , r 1.5e3, r-.25,u01234567-89AB-cdef-0123-456789abcdef, u 01234567-89ab-cdef-0123-4567 89abcdef,"
        " s(5)\"ab'cd\", \"x\\x41\\n\", true, F, b64\"AAEC\", d\"2009-02-13T23:31:30Z\", l\"a\\\"b\"]i7"};
    sd_expect_same_in_pieces<XeSDNotationParser>(documents);
}
