#include "xelogcapture.h"
#include "sdtestutil.h"

#include "xedate.h"
#include "xesd.h"
#include "xesdbinaryformatter.h"
#include "xesdbinaryparser.h"
#include "xeuri.h"
#include "xeuuid.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

namespace
{
SDParsed parse(const std::string& bytes, int64_t maxBytes = -1, int32_t maxDepth = -1)
{
    return sd_parse<XeSDBinaryParser>(bytes, maxBytes, maxDepth);
}

std::string written(const XeSD& value)
{
    std::ostringstream out;
    XeSDBinaryFormatter().format(value, out, 0);
    return out.str();
}

std::string nestedArrays(int depth)
{
    std::string bytes;
    for (int i = 0; i < depth; ++i)
    {
        bytes += sd_bytes({'[', 0, 0, 0, 1});
    }
    bytes += "!";
    return bytes + std::string(static_cast<size_t>(depth), ']');
}
} // namespace

TEST(XeSDBinaryParser, ReadsEachKind)
{
    struct Case
    {
        const char* name;
        std::string bytes;
        int32_t count;
        XeSD expected;
    };
    XeSD quotedKey;
    quotedKey["k y"] = XeSD(1);
    quotedKey[""] = XeSD(true);
    const Case cases[] = {
        {"undefined", "!", 1, XeSD()},
        {"true", "1", 1, XeSD(true)},
        {"integer", sd_bytes({'i', 0xFF, 0xFF, 0xFF, 0xFE}), 1, XeSD(-2)},
        {"real", sd_bytes({'r', 0x3F, 0xF0, 0, 0, 0, 0, 0, 0}), 1, XeSD(1.0)},
        {"date", sd_bytes({'d', 0, 0, 0, 0, 0, 0, 0xF0, 0x3F}), 1, XeSD(XeDate(1.0))},
        {"string", sd_bytes({'s', 0, 0, 0, 2, 'a', 0}), 1, XeSD(std::string("a\0", 2))},
        {"empty string", sd_bytes({'s', 0, 0, 0, 0}), 1, XeSD("")},
        {"quoted string", "\"a\\\"b\\x41\"", 1, XeSD("a\"bA")},
        {"single-quoted string", "'it\\'s'", 1, XeSD("it's")},
        {"uri", sd_bytes({'l', 0, 0, 0, 3, 'h', ':', 'x'}), 1, XeSD(XeURI("h:x"))},
        {"binary", sd_bytes({'b', 0, 0, 0, 2, 0, 0xFF}), 1, XeSD(XeSD::Binary{0, 0xFF})},
        {"negative binary length", sd_bytes({'b', 0xFF, 0xFF, 0xFF, 0xFF}), 1, XeSD(XeSD::Binary())},
        {"empty map", sd_bytes({'{', 0, 0, 0, 0, '}'}), 1, XeSD::newMap()},
        {"empty array", sd_bytes({'[', 0, 0, 0, 0, ']'}), 1, XeSD::newArray()},
        {"quoted and odd keys",
         sd_bytes({'{', 0, 0, 0, 2, '"', 'k', ' ', 'y', '"', 'i', 0, 0, 0, 1, 'x', '1', '}'}), 3,
         quotedKey},
    };
    for (const Case& c : cases)
    {
        const SDParsed p = parse(c.bytes);
        EXPECT_EQ(p.count, c.count) << c.name;
        EXPECT_TRUE(sd_same_tree(p.value, c.expected)) << c.name;
    }
}

TEST(XeSDBinaryParser, RepeatedKeyKeepsTheFirstValue)
{
    const SDParsed p = parse(sd_bytes({'{', 0, 0, 0, 2, 'k', 0, 0, 0, 1, 'a', '1', 'k', 0, 0, 0, 1,
                                       'a', '0', '}'}));
    EXPECT_EQ(p.count, 3);
    EXPECT_EQ(p.value.size(), 1u);
    EXPECT_TRUE(p.value.at("a").toBoolean());
}

TEST(XeSDBinaryParser, FailuresLeaveUndefinedWithTheirMessage)
{
    const std::string entry = sd_bytes({'k', 0, 0, 0, 1, 'a', '!'});
    struct Case
    {
        const char* name;
        std::string bytes;
        std::string message; // empty: no message
    };
    const Case cases[] = {
        {"map declares 2, holds 1", sd_bytes({'{', 0, 0, 0, 2}) + entry + "}", ""},
        {"map declares 2, holds 3", sd_bytes({'{', 0, 0, 0, 2}) + entry + entry + entry + "}", ""},
        {"array declares 2, holds 1", sd_bytes({'[', 0, 0, 0, 2, '!', ']'}), ""},
        {"array declares 1, holds 2", sd_bytes({'[', 0, 0, 0, 1, '!', '!', ']'}), ""},
        {"map value missing", sd_bytes({'{', 0, 0, 0, 1, 'k', 0, 0, 0, 1, 'a', '}'}),
         "Unrecognized character while parsing: int(125)"},
        {"negative string length", sd_bytes({'s', 0xFF, 0xFF, 0xFF, 0xFF}), ""},
        {"unknown tag", sd_bytes({0xFF}), "Unrecognized character while parsing: int(-1)"},
        {"short integer", sd_bytes({'i', 0, 0}), "STREAM FAILURE reading binary integer."},
        {"short real", sd_bytes({'r', 0x3F, 0xF0}), "STREAM FAILURE reading binary real."},
        {"short uuid", sd_bytes({'u', 1, 2, 3}), "STREAM FAILURE reading binary uuid."},
        {"short date", sd_bytes({'d', 0, 0}), "STREAM FAILURE reading binary date."},
        {"short string", sd_bytes({'s', 0, 0, 0, 5, 'a'}), "STREAM FAILURE reading binary string."},
        {"short length", sd_bytes({'s', 0, 0}), "STREAM FAILURE reading binary string."},
        {"short uri", sd_bytes({'l', 0, 0, 0, 5, 'a'}), "STREAM FAILURE reading binary link."},
        {"short binary", sd_bytes({'b', 0, 0, 0, 5, 'a'}), "STREAM FAILURE reading binary."},
        {"open quoted string", "'abc", "STREAM FAILURE reading binary (notation-style) string."},
        {"open map", sd_bytes({'{', 0, 0, 0, 1}) + entry, "STREAM FAILURE reading binary map."},
        {"open array", sd_bytes({'[', 0, 0, 0, 1, '!'}), "STREAM FAILURE reading binary array."},
    };
    for (const Case& c : cases)
    {
        sd_expect_parse_failure<XeSDBinaryParser>(c.bytes, c.message, c.name);
    }
}

TEST(XeSDBinaryParser, EmptyStreamGivesZero)
{
    const SDParsed p = parse("");
    EXPECT_EQ(p.count, 0);
    EXPECT_TRUE(p.value.isUndefined());
}

TEST(XeSDBinaryParser, DeclaredLengthsAreCheckedBeforeReading)
{
    // With a budget the length is refused before anything is read.
    const std::string longString = sd_bytes({'s', 0, 0, 0, 100}) + std::string(100, 'x');
    EXPECT_EQ(parse(longString, 10).count, -1);
    EXPECT_EQ(parse(longString, 200).count, 1);
    const std::string longBinary = sd_bytes({'b', 0, 0, 0, 100}) + std::string(100, 'x');
    EXPECT_EQ(parse(longBinary, 10).count, -1);
    EXPECT_EQ(parse(longBinary, 200).count, 1);
    const std::string longKey = sd_bytes({'{', 0, 0, 0, 1, 'k', 0, 0, 0, 100}) +
                                std::string(100, 'x') + "!}";
    EXPECT_EQ(parse(longKey, 10).count, -1);
    EXPECT_EQ(parse(longKey, 200).count, 2);

    // Without a budget a length near 2 GiB is not allocated up front: the
    // parse fails when the stream runs out.
    for (char tag : {'s', 'l', 'b'})
    {
        const SDParsed p = parse(std::string(1, tag) + sd_bytes({0x7F, 0xFF, 0xFF, 0xFF, 'a', 'b'}));
        EXPECT_EQ(p.count, -1) << tag;
        EXPECT_TRUE(p.value.isUndefined());
    }
}

TEST(XeSDBinaryParser, ValueLimitCountsTheContainerAndEachElement)
{
    struct Case
    {
        const char* name;
        std::string bytes;
        int64_t limit;
        int32_t count; // -1: refused
    };
    const std::string entry = sd_bytes({'k', 0, 0, 0, 1, 'a', '1'});
    const Case cases[] = {
        {"array that fits exactly", sd_bytes({'[', 0, 0, 0, 2, '1', '1', ']'}), 3, 3},
        {"array one value over", sd_bytes({'[', 0, 0, 0, 3, '1', '1', '1', ']'}), 3, -1},
        {"map that fits exactly", sd_bytes({'{', 0, 0, 0, 1}) + entry + "}", 2, 2},
        {"map one value over", sd_bytes({'{', 0, 0, 0, 1}) + entry + "}", 1, -1},
        {"inner array beyond what is left",
         sd_bytes({'[', 0, 0, 0, 2, '1', '[', 0, 0, 0, 2, '1', '1', ']', ']'}), 4, -1},
        {"no limit", sd_bytes({'[', 0, 0, 0, 3, '1', '1', '1', ']'}), -1, 4},
    };
    for (const Case& c : cases)
    {
        XeSDBinaryParser parser;
        parser.limitValues(c.limit);
        std::istringstream in(c.bytes);
        XeSD value;
        EXPECT_EQ(parser.parse(in, value, -1), c.count) << c.name;
        EXPECT_EQ(value.isUndefined(), c.count == -1) << c.name;
    }
}

TEST(XeSDBinaryParser, ContainerDeclaringMoreThanTheValueLimitIsRefusedBeforeItsElements)
{
    // A few bytes of header claim a hundred thousand elements against a limit
    // of ten: no element may be built on the way to the certain failure.
    const int32_t declared = 100000;
    for (char open : {'[', '{'})
    {
        std::string bytes = std::string(1, open) + sd_bytes({0, 1, 0x86, 0xA0});
        for (int32_t i = 0; i < declared; ++i)
        {
            bytes += open == '[' ? std::string("1") : std::string("'k'1");
        }
        bytes += open == '[' ? ']' : '}';

        ScopedLogCapture log;
        XeSDBinaryParser parser;
        parser.limitValues(10);
        std::istringstream in(bytes);
        XeSD value;
        const std::int32_t before = XeSD::implAllocationCount();
        EXPECT_EQ(parser.parse(in, value, -1), -1) << open;
        EXPECT_TRUE(value.isUndefined()) << open;
        EXPECT_LE(XeSD::implAllocationCount() - before, 1) << open; // the container alone
        EXPECT_EQ(log.count(XeError::LEVEL_INFO, "Too many values in binary XeSD; limit 10"), 1u) << open;
    }
}

TEST(XeSDBinaryParser, DepthIsLimited)
{
    EXPECT_EQ(parse("!", -1, 0).count, -1);
    EXPECT_EQ(parse(nestedArrays(1), -1, 1).count, -1);
    EXPECT_EQ(parse(sd_bytes({'[', 0, 0, 0, 0, ']'}), -1, 1).count, 1);
    EXPECT_EQ(parse(nestedArrays(2), -1, 1).count, -1);
    EXPECT_EQ(parse(nestedArrays(2), -1, 3).count, 3);

    const int limit = XeSDBinaryParser::DEPTH_LIMIT;
    EXPECT_EQ(parse(nestedArrays(limit - 1)).count, limit);
    EXPECT_EQ(parse(nestedArrays(limit)).count, -1);
    std::string hostile;
    for (int i = 0; i < 200000; ++i)
    {
        hostile += sd_bytes({'{', 0, 0, 0, 1, 'k', 0, 0, 0, 0});
    }
    const SDParsed p = parse(hostile);
    EXPECT_EQ(p.count, -1);
    EXPECT_TRUE(p.value.isUndefined());
}

TEST(XeSDBinaryParser, ReadsWhatTheFormatterWrites)
{
    const XeSD::Binary allBytes = sd_every_byte_binary();
    const std::string allChars = sd_every_byte_string();
    XeSD value;
    value["string"] = XeSD(allChars);
    value[allChars] = XeSD(allBytes);
    value["uuid"] = XeSD(XeUUID("00112233-4455-6677-8899-aabbccddeeff"));
    value["date"] = XeSD(XeDate(-1234.5678));
    value["real"] = XeSD(-0.1);
    value["int"] = XeSD(-2147483647 - 1);
    value["list"].pushBack(XeSD::newMap());
    value["list"].pushBack(XeSD());
    value["list"].pushBack(XeSD(false));
    value["list"].pushBack(XeSD(XeURI("http://example.com/?a=b")));

    const std::string bytes = written(value);
    const SDParsed p = parse(bytes, static_cast<int64_t>(bytes.size()));
    EXPECT_EQ(p.count, 12);
    EXPECT_TRUE(sd_same_tree(p.value, value));
    EXPECT_EQ(p.value.at("date").toDate().secondsSinceEpoch(), -1234.5678);
}

// Reading through the stream buffer: a document whose bytes arrive a few at
// a time, so that every token straddles a refill somewhere, reads exactly as
// from one string: the same count, tree, stream state and unread rest.
TEST(XeSDBinaryParser, ReadsTheSameWhenTheInputArrivesInPieces)
{
    std::ostringstream binary;
    XeSDBinaryFormatter().format(sd_rich_tree(), binary);
    const std::string documents[] = {binary.str() + "rest", binary.str()};
    sd_expect_same_in_pieces<XeSDBinaryParser>(documents);
}
