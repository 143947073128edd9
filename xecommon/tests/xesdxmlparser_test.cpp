#include "sdtestutil.h"
#include "xelogcapture.h"

#include "xedate.h"
#include "xepointer.h"
#include "xesd.h"
#include "xesdxmlformatter.h"
#include "xesdxmlparser.h"
#include "xeuri.h"
#include "xeuuid.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>

namespace
{
struct Parsed
{
    int32_t count;
    XeSD value;
};

Parsed parse_xml(const std::string& text, bool lines = false)
{
    XeSDXMLParser parser;
    std::istringstream in(text);
    Parsed out{0, XeSD("sentinel")};
    out.count = lines ? parser.parseLines(in, out.value) : parser.parse(in, out.value, -1);
    return out;
}

std::string in_root(const std::string& element)
{
    return "<xesd>" + element + "</xesd>\n";
}

XeSD array_of(std::initializer_list<XeSD> items)
{
    XeSD array = XeSD::newArray();
    for (const XeSD& item : items)
    {
        array.pushBack(item);
    }
    return array;
}
} // namespace

TEST(XeSDXMLParser, RoundTripsEveryKind)
{
    XeSD nested;
    nested["empty map"] = XeSD::newMap();
    nested["empty array"] = XeSD::newArray();
    nested["list"] = array_of({XeSD(1), XeSD(), array_of({XeSD("deep")}), XeSD::newMap()});
    nested["map"]["inner"]["x"] = XeSD(2.5);
    nested["<&>\"'"] = XeSD("key with specials");
    nested["bell\x07\r"] = XeSD("key XML cannot hold");

    struct Case
    {
        const char* name;
        XeSD value;
        int32_t count;
    };
    const Case cases[] = {
        {"undefined", XeSD(), 1},
        {"true", XeSD(true), 1},
        {"false", XeSD(false), 1},
        {"integer", XeSD(-2147483647 - 1), 1},
        {"real", XeSD(0.1), 1},
        {"tiny real", XeSD(-1.2345678901234567e-300), 1},
        {"string", XeSD("a & b < c > d \" e ' f"), 1},
        {"multi-line string", XeSD("line one\nline two\n  indented"), 1},
        {"carriage returns", XeSD("a\r\nb\rc\r"), 1},
        {"control characters", XeSD("tab\there bell\x07"), 1},
        {"every byte", XeSD(sd_every_byte_string()), 1},
        {"not UTF-8", XeSD("caf\xe9 \xed\xa0\x80 \xef\xbf\xbe \xc0\xaf \xe2\x82"), 1},
        {"UTF-8", XeSD("caf\xc3\xa9 \xe2\x82\xac \xf0\x9d\x84\x9e \xc2\x85"), 1},
        {"uri with a control character", XeSD(XeURI("http://h/\x01")), 1},
        {"nan", XeSD(std::numeric_limits<double>::quiet_NaN()), 1},
        {"infinity", XeSD(std::numeric_limits<double>::infinity()), 1},
        {"negative infinity", XeSD(-std::numeric_limits<double>::infinity()), 1},
        {"empty string", XeSD(""), 1},
        {"uuid", XeSD(XeUUID("3c115e51-04f4-523c-9fa6-98aff1034730")), 1},
        {"null uuid", XeSD(XeUUID()), 1},
        {"date", XeSD(XeDate(1234567890.25)), 1},
        {"zero date", XeSD(XeDate()), 1},
        {"uri", XeSD(XeURI("http://example.com/a%20b?x=1&y=<2>")), 1},
        {"binary", XeSD(XeSD::Binary{0, 0, 255, 10, 13, 0}), 1},
        {"empty binary", XeSD(XeSD::Binary()), 1},
        {"empty map", XeSD::newMap(), 1},
        {"empty array", XeSD::newArray(), 1},
        {"nested", nested, 14},
    };
    for (const int32_t options : {XeSDFormatter::FORMAT_PLAIN, XeSDFormatter::FORMAT_PRETTY})
    {
        for (const Case& c : cases)
        {
            std::ostringstream out;
            EXPECT_EQ(XeSDXMLFormatter().format(c.value, out, options), c.count) << c.name;
            for (const bool lines : {false, true})
            {
                const Parsed back = parse_xml(out.str(), lines);
                EXPECT_EQ(back.count, c.count) << c.name << " lines " << lines;
                EXPECT_TRUE(sd_same_tree(back.value, c.value)) << c.name << " lines " << lines << "\n"
                                                            << out.str();
            }
        }
    }
}

TEST(XeSDXMLParser, EveryByteComesBackAsTextKeyAndURI)
{
    // Whatever bytes a value holds, the document written must parse, and
    // give those bytes back, in every place text appears.
    for (int b = 0; b < 256; ++b)
    {
        const std::string text = "x" + std::string(1, static_cast<char>(b)) + "y";
        XeSD map = XeSD::newMap();
        map[text] = XeSD(text);
        map["uri"] = XeSD(XeURI(text));
        std::ostringstream out;
        XeSDXMLFormatter().format(map, out, XeSDFormatter::FORMAT_PRETTY);
        const Parsed back = parse_xml(out.str());
        ASSERT_EQ(back.count, 3) << "byte " << b << "\n" << out.str();
        EXPECT_EQ(back.value.get(text).toString(), text) << "byte " << b;
        EXPECT_EQ(back.value.get("uri").toString(), text) << "byte " << b;
    }
}

TEST(XeSDXMLParser, ReadsByItsOwnRules)
{
    XeSD lastKeyWins;
    lastKeyWins["a"] = XeSD(2);
    XeSD onlyB;
    onlyB["b"] = XeSD(1);

    struct Case
    {
        const char* name;
        std::string document;
        XeSD expected;
        int32_t count;
    };
    const Case cases[] = {
        {"boolean TRUE", in_root("<boolean>TRUE</boolean>"), XeSD(false), 1},
        {"boolean 1", in_root("<boolean>1</boolean>"), XeSD(true), 1},
        {"boolean true", in_root("<boolean>true</boolean>"), XeSD(true), 1},
        {"integer with trailing text", in_root("<integer>12abc</integer>"), XeSD(12), 1},
        {"integer with leading space", in_root("<integer>  -7</integer>"), XeSD(-7), 1},
        {"integer from a real", in_root("<integer>3.9</integer>"), XeSD(3), 1},
        {"empty integer", in_root("<integer></integer>"), XeSD(0), 1},
        {"integer out of range", in_root("<integer>99999999999</integer>"), XeSD(-2147483647 - 1), 1},
        {"empty real", in_root("<real/>"), XeSD(0.0), 1},
        {"entities", in_root("<string>&lt;a&gt; &amp; &#233;</string>"), XeSD("<a> & \xc3\xa9"), 1},
        {"repeated key", in_root("<map><key>a</key><integer>1</integer><key>a</key><integer>2</integer></map>"),
         lastKeyWins, 3},
        {"repeated key over a container",
         in_root("<map><key>a</key><map><key>x</key><undef/></map><key>a</key><integer>2</integer></map>"),
         lastKeyWins, 4},
        {"base64 over indented lines",
         in_root("<binary encoding=\"base64\">\n        AAEC\n        AwQF\n    </binary>"),
         XeSD(XeSD::Binary{0, 1, 2, 3, 4, 5}), 1},
        {"base64 of zero bytes", in_root("<binary>AAAA</binary>"), XeSD(XeSD::Binary{0, 0, 0}), 1},
        {"base16 is skipped",
         in_root("<map><key>a</key><binary encoding=\"base16\">0A</binary><key>b</key><integer>1</integer></map>"),
         onlyB, 2},
        {"unknown element", in_root("<array><foo>text<integer>5</integer></foo><integer>1</integer></array>"),
         array_of({XeSD(), XeSD(1)}), 3},
        {"key outside a map", in_root("<array><key>k</key><integer>1</integer></array>"), array_of({XeSD(1)}), 2},
        {"value in a map without a key", in_root("<map><integer>9</integer><key>b</key><integer>1</integer></map>"),
         onlyB, 2},
        {"nested root", in_root("<xesd><integer>1</integer></xesd><integer>2</integer>"), XeSD(2), 1},
        {"no root", "<other><integer>1</integer></other>\n", XeSD(), 0},
        {"empty root", in_root(""), XeSD(), 0},
        {"declaration and comment", "<?xml version=\"1.0\"?>\n<!-- c -->\n" + in_root("<string>x</string>"),
         XeSD("x"), 1},
        {"no final line end", "<xesd><integer>7</integer></xesd>", XeSD(7), 1},
        {"text after the root", "<xesd><integer>7</integer></xesd>trailing <junk", XeSD(7), 1},
    };
    for (const Case& c : cases)
    {
        for (const bool lines : {false, true})
        {
            const Parsed got = parse_xml(c.document, lines);
            EXPECT_EQ(got.count, c.count) << c.name << " lines " << lines;
            EXPECT_TRUE(sd_same_tree(got.value, c.expected)) << c.name << " lines " << lines;
        }
    }
}

TEST(XeSDXMLParser, IgnoresDepthAndByteLimits)
{
    XeSDXMLParser parser;
    std::istringstream in(in_root("<array><array><integer>1</integer></array></array>"));
    XeSD value;
    EXPECT_EQ(parser.parse(in, value, 3, 0), 3);
    EXPECT_EQ(value.at(size_t(0)).at(size_t(0)).toInteger(), 1);
}

TEST(XeSDXMLParser, LimitsNestingLikeTheOtherReaders)
{
    // A value nested as deep as the limit allows reads and can be written
    // again (the writers recurse); one level more fails the parse, however
    // deep the document goes.
    const auto nested = [](int depth) {
        std::string text = "<xesd>";
        for (int i = 1; i < depth; ++i)
        {
            text += "<array>";
        }
        text += "<integer>1</integer>";
        for (int i = 1; i < depth; ++i)
        {
            text += "</array>";
        }
        return text + "</xesd>\n";
    };
    const int limit = XeSDXMLParser::DEPTH_LIMIT;
    const Parsed deepest = parse_xml(nested(limit));
    ASSERT_EQ(deepest.count, limit);
    std::ostringstream saved;
    XeSDXMLFormatter().format(deepest.value, saved, XeSDFormatter::FORMAT_PRETTY);
    const Parsed again = parse_xml(saved.str());
    EXPECT_EQ(again.count, limit);
    EXPECT_TRUE(sd_same_tree(again.value, deepest.value));

    for (const int depth : {limit + 1, 60000})
    {
        ScopedLogCapture log;
        for (const bool lines : {false, true})
        {
            const Parsed got = parse_xml(nested(depth), lines);
            EXPECT_EQ(got.count, XeSDParser::FAILED) << depth;
            EXPECT_TRUE(got.value.isUndefined()) << depth;
        }
    }
}

TEST(XeSDXMLParser, ReadsLinesLongerThanItsBuffer)
{
    const std::string longText(5000, 'z');
    const std::string document = "<xesd>\n<string>" + longText + "</string>\n</xesd>\n";
    for (const bool lines : {false, true})
    {
        const Parsed got = parse_xml(document, lines);
        EXPECT_EQ(got.count, 1);
        EXPECT_EQ(got.value.stringRef(), longText) << "lines " << lines;
    }
}

TEST(XeSDXMLParser, ReadsDocumentsOneAfterAnotherWithResetBetween)
{
    const std::string stream = in_root("<integer>1</integer>") + "\r\n\n" +
                               "<xesd>\n  <string>two</string>\n</xesd>\n" + "\n" + in_root("<real>3</real>") +
                               "rest";
    for (const bool lines : {false, true})
    {
        XeSDXMLParser parser;
        std::istringstream in(stream);
        XeSD value;
        const auto next = [&] {
            return lines ? parser.parseLines(in, value) : parser.parse(in, value, -1);
        };

        EXPECT_EQ(next(), 1);
        EXPECT_EQ(value.toInteger(), 1);
        EXPECT_EQ(in.peek(), '<') << "the line ends after the first document are consumed";

        parser.doReset();
        EXPECT_EQ(next(), 1);
        EXPECT_EQ(value.stringRef(), "two");

        parser.doReset();
        EXPECT_EQ(next(), 1);
        EXPECT_EQ(value.toReal(), 3.0);
        std::string rest;
        in >> rest;
        EXPECT_EQ(rest, "rest") << "lines " << lines;
    }
}

TEST(XeSDXMLParser, ParseAfterParseLinesStillReadsLineByLine)
{
    ScopedLogCapture log;
    XeSDXMLParser parser;
    std::istringstream in(in_root("<integer>1</integer>") + "<xesd><integer>2</xesd>\n");
    XeSD value;
    EXPECT_EQ(parser.parseLines(in, value), 1);
    parser.doReset();
    EXPECT_EQ(parser.parse(in, value, -1), XeSDParser::FAILED);
    EXPECT_EQ(log.count(XeError::LEVEL_INFO, "XeSDXMLParser::Impl::parseLines: XML_STATUS_ERROR"), 1u);
    EXPECT_EQ(log.count(XeError::LEVEL_INFO, "XeSDXMLParser::Impl::parse:"), 0u);
}

TEST(XeSDXMLParser, PartReadAheadJoinsTheRestOfTheStream)
{
    XeSDXMLParser parser;
    const std::string head = "<XESD";
    parser.parsePart("<xesd><integ", 12);
    std::istringstream rest("er>4</integer></xesd>\n");
    XeSD value;
    EXPECT_EQ(parser.parse(rest, value, -1), 1);
    EXPECT_EQ(value.toInteger(), 4);

    ScopedLogCapture log;
    XeSDXMLParser broken;
    broken.parsePart(nullptr, 5); // nothing to hand over
    broken.parsePart("<<<", 3);
    EXPECT_EQ(log.count(XeError::LEVEL_INFO, "Unexpected XML parsing error at start"), 1u);
    std::istringstream more(in_root("<integer>1</integer>"));
    EXPECT_EQ(broken.parse(more, value, -1), XeSDParser::FAILED);
    EXPECT_TRUE(value.isUndefined());
}

TEST(XeSDXMLParser, MalformedInputFailsWithItsMessage)
{
    struct Case
    {
        const char* name;
        std::string document;
        bool lines;
        const char* message;
    };
    const Case cases[] = {
        {"unclosed element", "<xesd><integer>1</xesd>\n", false,
         "XeSDXMLParser::Impl::parse: XML_STATUS_ERROR parsing:<xesd><integer>1</xesd>"},
        {"unclosed root", "<xesd><integer>1</integer>", false, "XeSDXMLParser::Impl::parse: XML_STATUS_ERROR parsing:"},
        {"empty stream", "", false, "XeSDXMLParser::Impl::parse: XML_STATUS_ERROR parsing:"},
        {"not xml", "{'a':i1}\n", false, "XeSDXMLParser::Impl::parse: XML_STATUS_ERROR parsing:{'a':i1}"},
        {"bad utf-8", "<xesd><string>\xff</string></xesd>\n", false, "XML_STATUS_ERROR parsing:"},
        {"unclosed element by lines", "<xesd>\n<integer>1\n</xesd>\n", true,
         "XeSDXMLParser::Impl::parseLines: XML_STATUS_ERROR"},
        {"empty stream by lines", "", true, "XeSDXMLParser::Impl::parseLines: XML_STATUS_ERROR"},
    };
    for (const Case& c : cases)
    {
        ScopedLogCapture log;
        const Parsed got = parse_xml(c.document, c.lines);
        EXPECT_EQ(got.count, XeSDParser::FAILED) << c.name;
        EXPECT_TRUE(got.value.isUndefined()) << c.name;
        EXPECT_EQ(log.count(XeError::LEVEL_INFO, c.message), 1u) << c.name;
    }
}

TEST(XeSDXMLParser, StreamThatGivesNothingReportsNullBuffer)
{
    ScopedLogCapture log;
    XeSDXMLParser parser;
    std::istringstream in("");
    in.get(); // already at its end
    XeSD value("sentinel");
    EXPECT_EQ(parser.parse(in, value, -1), XeSDParser::FAILED);
    EXPECT_TRUE(value.isUndefined());
    EXPECT_EQ(log.count(XeError::LEVEL_INFO, "XeSDXMLParser::Impl::parse: XML_STATUS_ERROR, null buffer"), 1u);
}

TEST(XeSDXMLParser, QuietWhenErrorsAreNotEmitted)
{
    ScopedLogCapture log;
    XePointer<XeSDXMLParser> parser(new XeSDXMLParser(false));
    std::istringstream in("<xesd><integer>1</xesd>\n");
    XeSD value;
    EXPECT_EQ(parser->parse(in, value, -1), XeSDParser::FAILED);
    EXPECT_EQ(log.count(XeError::LEVEL_INFO), 0u);
}

TEST(XeSDXMLParser, NeverLoadsExternalEntities)
{
    const auto path = std::filesystem::temp_directory_path() /
                      ("xesd_entity_" + std::to_string(::getpid()) + ".txt");
    {
        std::ofstream secret(path);
        secret << "secret";
    }
    const std::string document = "<!DOCTYPE xesd [<!ENTITY e SYSTEM \"file://" + path.string() +
                                 "\">]>\n" + in_root("<string>&e;</string>");
    const Parsed got = parse_xml(document);
    std::filesystem::remove(path);
    EXPECT_EQ(got.value.stringRef().find("secret"), std::string::npos);
}

TEST(XeSDXMLParser, RefusesEntityExpansionBombs)
{
    std::string document = "<!DOCTYPE xesd [\n<!ENTITY e0 \"xxxxxxxxxxxxxxxxxxxxxxxxxxxxxx\">\n";
    for (int i = 1; i < 10; ++i)
    {
        document += "<!ENTITY e" + std::to_string(i) + " \"";
        for (int j = 0; j < 10; ++j)
        {
            document += "&e" + std::to_string(i - 1) + ";";
        }
        document += "\">\n";
    }
    document += "]>\n" + in_root("<string>&e9;</string>");
    ScopedLogCapture log;
    EXPECT_EQ(parse_xml(document).count, XeSDParser::FAILED);
}

// Reading through the stream buffer: a document whose bytes arrive a few at
// a time, so that every token straddles a refill somewhere, reads exactly as
// from one string: the same count, tree, stream state and unread rest.
TEST(XeSDXMLParser, ReadsTheSameWhenTheInputArrivesInPieces)
{
    const XeSD tree = sd_rich_tree();
    std::ostringstream compact;
    XeSDXMLFormatter().format(tree, compact);
    std::ostringstream pretty;
    XeSDXMLFormatter().format(tree, pretty, XeSDFormatter::FORMAT_PRETTY);
    // Two documents on one line: the first piece ends at 1024 bytes, not at
    // a line end.
    std::string oneLine = compact.str();
    oneLine.pop_back();
    const std::string documents[] = {compact.str() + "\n\r\nrest", pretty.str() + compact.str(),
                                     oneLine + oneLine + "\n"};
    sd_expect_same_in_pieces<XeSDXMLParser>(documents);
}
