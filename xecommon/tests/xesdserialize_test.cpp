#include "xelogcapture.h"
#include "sdtestutil.h"

#include "xedate.h"
#include "xesd.h"
#include "xesdbinaryformatter.h"
#include "xesdnotationformatter.h"
#include "xesdserialize.h"
#include "xesdxmlformatter.h"
#include "xeuri.h"
#include "xeuuid.h"

#include <gtest/gtest.h>

#include <random>
#include <sstream>
#include <string>

namespace
{
struct Deserialized
{
    bool ok;
    XeSD value;
};

Deserialized deserialize(const std::string& text, int64_t maxBytes = XeSDSerialize::UNLIMITED)
{
    std::istringstream in(text);
    Deserialized out{false, XeSD()};
    out.ok = XeSDSerialize::deserialize(out.value, in, maxBytes);
    return out;
}

std::string serialize(const XeSD& value, XeSDSerialize::EXeSD_Serialize form, int32_t options = 0)
{
    std::ostringstream out;
    XeSDSerialize::serialize(value, out, form, options);
    return out.str();
}

// A table of values that covers every kind, every byte in strings, keys and
// binaries, and nesting, drawn from a fixed seed.
XeSD randomValue(std::mt19937& rng, int depth)
{
    auto bytes = [&rng](size_t n) {
        std::string s;
        for (size_t i = 0; i < n; ++i)
        {
            s += static_cast<char>(rng() & 0xFF);
        }
        return s;
    };
    const int kind = static_cast<int>(rng() % (depth > 0 ? 11 : 9));
    switch (kind)
    {
    case 0: return XeSD();
    case 1: return XeSD(rng() % 2 == 0);
    case 2: return XeSD(static_cast<XeSD::Integer>(rng()));
    // Notation writes six significant digits, so the reals keep to them.
    case 3: return XeSD(static_cast<double>(static_cast<int>(rng() % 20000) - 10000) / 8.0);
    case 4: return XeSD(bytes(rng() % 40));
    case 5:
    {
        XeUUID id;
        id.generate();
        return XeSD(id);
    }
    case 6: return XeSD(XeDate(static_cast<double>(rng() % 2000000000)));
    case 7: return XeSD(XeURI("http://example.com/" + std::to_string(rng())));
    case 8:
    {
        const std::string b = bytes(rng() % 40);
        return XeSD(XeSD::Binary(b.begin(), b.end()));
    }
    case 9:
    {
        XeSD map = XeSD::newMap();
        for (int i = static_cast<int>(rng() % 5); i > 0; --i)
        {
            map[bytes(rng() % 6)] = randomValue(rng, depth - 1);
        }
        return map;
    }
    default:
    {
        XeSD array = XeSD::newArray();
        for (int i = static_cast<int>(rng() % 5); i > 0; --i)
        {
            array.pushBack(randomValue(rng, depth - 1));
        }
        return array;
    }
    }
}
} // namespace

TEST(XeSDSerialize, RoundTripsEveryFormThroughTheEntryPoints)
{
    const XeSD::Binary allBytes = sd_every_byte_binary();
    const std::string allChars = sd_every_byte_string();
    XeSD table;
    table["every byte"] = XeSD(allChars);
    table["binary"] = XeSD(allBytes);
    std::mt19937 rng(20240601);
    for (int i = 0; i < 40; ++i)
    {
        table["random"].pushBack(randomValue(rng, 4));
    }

    for (auto form : {XeSDSerialize::SERIALIZE_BINARY, XeSDSerialize::SERIALIZE_NOTATION})
    {
        for (int32_t options : {0, 1, 2, 3})
        {
            const std::string text = serialize(table, form, options);
            const Deserialized back = deserialize(text);
            EXPECT_TRUE(back.ok) << form << "/" << options;
            EXPECT_TRUE(sd_same_tree(back.value, table)) << form << "/" << options;
        }
    }
    // XML carries text, so its own rules apply to control bytes: check the
    // table without them there.
    XeSD printable;
    printable["binary"] = XeSD(allBytes);
    printable["text"] = XeSD("plain <text> & 'quotes' \xC3\xA9");
    for (int32_t options : {0, 1})
    {
        const Deserialized back = deserialize(serialize(printable, XeSDSerialize::SERIALIZE_XML, options));
        EXPECT_TRUE(back.ok);
        EXPECT_TRUE(sd_same_tree(back.value, printable));
    }
}

TEST(XeSDSerialize, WritesTheHeaderLines)
{
    EXPECT_EQ(serialize(XeSD(1), XeSDSerialize::SERIALIZE_NOTATION), "<? xesd/notation ?>\ni1");
    EXPECT_EQ(serialize(XeSD(1), XeSDSerialize::SERIALIZE_BINARY),
              "<? XeSD/Binary ?>\n" + sd_bytes({'i', 0, 0, 0, 1}));
    EXPECT_EQ(serialize(XeSD(1), XeSDSerialize::SERIALIZE_XML).rfind("<? XeSD/XML ?>\n<", 0), 0u);
}

TEST(XeSDSerialize, UnknownFormWritesNothingAndWarnsOnce)
{
    ScopedLogCapture log;
    EXPECT_EQ(serialize(XeSD(1), static_cast<XeSDSerialize::EXeSD_Serialize>(3)), "");
    EXPECT_EQ(log.count(XeError::LEVEL_WARN), 1u);
    EXPECT_EQ(log.count(XeError::LEVEL_WARN, "serialize request for unknown EXeSD_Serialize"), 1u);
}

TEST(XeSDSerialize, ReadsHeadersInAnyCase)
{
    const std::string binaryBody = sd_bytes({'i', 0, 0, 0, 7});
    struct Case
    {
        std::string text;
        XeSD expected;
    };
    const Case cases[] = {
        {"<? xesd/binary ?>\n" + binaryBody, XeSD(7)},
        {"<? XESD/BINARY ?>\n\n  \n" + binaryBody, XeSD(7)},
        {"<? XeSD/Notation ?>\n{'a':i7}", XeSD()},
        {"<?xesd/notation?>\ni7", XeSD(7)},
        {"<? xesd/xml ?>\n<xesd><integer>7</integer></xesd>", XeSD(7)},
        {"<xesd>\n<integer>7</integer>\n</xesd>\n", XeSD(7)},
        {"<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<xesd><integer>7</integer></xesd>", XeSD(7)},
        {"[i7]", XeSD()},
    };
    for (const Case& c : cases)
    {
        const Deserialized d = deserialize(c.text);
        EXPECT_TRUE(d.ok) << c.text;
        if (c.expected.isDefined())
        {
            EXPECT_TRUE(sd_same_tree(d.value, c.expected)) << c.text;
        }
    }
    EXPECT_EQ(deserialize("<? XeSD/Notation ?>\n{'a':i7}").value["a"].toInteger(), 7);
    EXPECT_FALSE(deserialize("<? xesd/unknown ?>\n[i7]").ok);
    EXPECT_EQ(deserialize("[i7]").value[size_t(0)].toInteger(), 7);
}

TEST(XeSDSerialize, FirstLineWithoutHeaderDecidesTheForm)
{
    // The legacy root is recognised in any case and goes straight to the XML
    // reader, which reads a root in capitals too (value names stay exact).
    struct Case
    {
        std::string text;
        const char* route; // debug message expected, or null for legacy XML
        bool ok;
    };
    const Case cases[] = {
        {"<xesd><integer>7</integer></xesd>", nullptr, true},
        {"<XESD><integer>7</integer></XESD>", nullptr, true},
        {"<XESD><INTEGER>7</INTEGER></XESD>", nullptr, true}, // an unknown value: Undefined
        {"<?xml version=\"1.0\"?>\n<xesd><integer>7</integer></xesd>", "assuming XML", true},
        {"<xesdx/>", "assuming XML", false},
        {"[i7]", "assuming notation", true},
    };
    for (const Case& c : cases)
    {
        ScopedLogCapture log;
        EXPECT_EQ(deserialize(c.text).ok, c.ok) << c.text;
        EXPECT_EQ(log.count(XeError::LEVEL_DEBUG, "deserialize request with no header"),
                  c.route ? 1u : 0u)
            << c.text;
        if (c.route)
        {
            EXPECT_EQ(log.count(XeError::LEVEL_DEBUG, c.route), 1u) << c.text;
        }
    }
    EXPECT_EQ(deserialize("<XESD><integer>7</integer></XESD>").value.toInteger(), 7);
}

TEST(XeSDSerialize, NotationWithoutHeaderIsReadCompletely)
{
    // The first line is longer than the 19 characters read for the header;
    // the bytes already taken go back in front of the stream. The string's
    // white space lies right after the cut.
    const std::string text = "['abcdefghijklmno   pq',i1,\n'second line']";
    const Deserialized d = deserialize(text);
    ASSERT_TRUE(d.ok);
    ASSERT_EQ(d.value.size(), 3u);
    EXPECT_EQ(d.value.at(size_t(0)).toString(), "abcdefghijklmno   pq");
    EXPECT_EQ(d.value.at(size_t(2)).toString(), "second line");

    // With a byte limit the budget still covers the whole stream.
    const Deserialized limited = deserialize("[s(3)'abc',s(3)'def']", 21);
    ASSERT_TRUE(limited.ok);
    EXPECT_EQ(limited.value.at(size_t(1)).toString(), "def");
}

TEST(XeSDSerialize, SmallByteLimitShortensTheHeaderRead)
{
    // Five characters go into the header buffer and nothing more; the
    // notation reader sees them again in front of the rest.
    std::istringstream in("i1234567");
    XeSD value;
    EXPECT_TRUE(XeSDSerialize::deserialize(value, in, 5));
    EXPECT_EQ(value.toInteger(), 1234567);

    // The limit applies to counted items after a header.
    const std::string header = "<? xesd/notation ?>\n";
    EXPECT_TRUE(deserialize(header + "s(5)'abcde'", 40).ok);
    EXPECT_FALSE(deserialize(header + "s(50)'abcde'", 40).ok);
    EXPECT_FALSE(deserialize("<? XeSD/Binary ?>\n" + sd_bytes({'s', 0, 0, 0, 50}) + "abc", 40).ok);
}

TEST(XeSDSerialize, FailuresReportFalse)
{
    {
        ScopedLogCapture log;
        XeSD value(5);
        std::istringstream in("");
        EXPECT_FALSE(XeSDSerialize::deserialize(value, in));
        EXPECT_EQ(log.count(XeError::LEVEL_WARN, "deserialize XeSD parse failure"), 1u);
        EXPECT_EQ(value.toInteger(), 5);
    }
    for (const char* text : {"<? xesd/notation ?>\n", "<? xesd/notation ?>\n[i1", "x", "<notxesd>"})
    {
        const Deserialized d = deserialize(text);
        EXPECT_FALSE(d.ok) << text;
        EXPECT_TRUE(d.value.isUndefined()) << text;
    }
    // Hostile nesting fails cleanly through every entry.
    EXPECT_FALSE(deserialize(std::string(500000, '[')).ok);
    EXPECT_FALSE(deserialize("<? xesd/notation ?>\n" + std::string(500000, '{')).ok);
}

TEST(XeSDSerialize, OutputOperatorWritesCompactNotationWithHexBinary)
{
    std::ostringstream out;
    out << XeSD(XeSD::Binary{0x0A, 0xFF});
    EXPECT_EQ(out.str(), "b16\"0AFF\"");

    XeSD map;
    map["k"].pushBack(XeSD("v"));
    std::ostringstream more;
    more << map << '|';
    EXPECT_EQ(more.str(), "{'k':['v']}|");
}
