#include "xedate.h"
#include "xesd.h"
#include "xesdxmlformatter.h"
#include "xeuri.h"
#include "xeuuid.h"

#include <gtest/gtest.h>

#include <limits>
#include <sstream>
#include <string>
#include <vector>

namespace
{
std::string to_xml(const XeSD& value, int32_t options = XeSDFormatter::FORMAT_PLAIN,
                   const XeSDXMLFormatter& formatter = XeSDXMLFormatter())
{
    std::ostringstream out;
    formatter.format(value, out, options);
    return out.str();
}

std::string in_root(const std::string& element)
{
    return "<xesd>" + element + "</xesd>\n";
}
} // namespace

TEST(XeSDXMLFormatter, PrettyMapMatchesTheDocumentedLayout)
{
    XeSD map;
    map["a"] = XeSD(1);
    EXPECT_EQ(to_xml(map, XeSDFormatter::FORMAT_PRETTY), "<xesd>\n"
                                                         "    <map>\n"
                                                         "    <key>a</key>\n"
                                                         "        <integer>1</integer>\n"
                                                         "    </map>\n"
                                                         "</xesd>\n");
}

TEST(XeSDXMLFormatter, PrettyNestingIndentsFourSpacesPerLevel)
{
    XeSD inner = XeSD::newArray();
    inner.pushBack(XeSD("x"));
    XeSD outer;
    outer.pushBack(XeSD(true));
    outer.pushBack(inner);
    outer.pushBack(XeSD::newMap());
    EXPECT_EQ(to_xml(outer, XeSDFormatter::FORMAT_PRETTY), "<xesd>\n"
                                                           "    <array>\n"
                                                           "        <boolean>1</boolean>\n"
                                                           "        <array>\n"
                                                           "            <string>x</string>\n"
                                                           "        </array>\n"
                                                           "        <map />\n"
                                                           "    </array>\n"
                                                           "</xesd>\n");
}

TEST(XeSDXMLFormatter, WritesEveryKindWithItsElement)
{
    const XeUUID id("3c115e51-04f4-523c-9fa6-98aff1034730");
    struct Case
    {
        const char* name;
        XeSD value;
        std::string element;
    };
    const Case cases[] = {
        {"undefined", XeSD(), "<undef />"},
        {"true", XeSD(true), "<boolean>1</boolean>"},
        {"false", XeSD(false), "<boolean>0</boolean>"},
        {"integer", XeSD(-42), "<integer>-42</integer>"},
        {"real", XeSD(0.1), "<real>0.1000000000000000055511151</real>"},
        {"empty string", XeSD(""), "<string />"},
        {"escaped string", XeSD("a&b<c>d\"e'f"), "<string>a&amp;b&lt;c&gt;d&quot;e&apos;f</string>"},
        {"null uuid", XeSD(XeUUID()), "<uuid />"},
        {"uuid", XeSD(id), "<uuid>3c115e51-04f4-523c-9fa6-98aff1034730</uuid>"},
        {"zero date", XeSD(XeDate()), "<date>1970-01-01T00:00:00Z</date>"},
        {"date", XeSD(XeDate(1000000000.5)), "<date>2001-09-09T01:46:40.50Z</date>"},
        {"uri", XeSD(XeURI("http://h/p?a=1&b=2")), "<uri>http://h/p?a=1&amp;b=2</uri>"},
        {"empty binary", XeSD(XeSD::Binary()), "<binary />"},
        {"binary", XeSD(XeSD::Binary{0, 1, 2, 0}), "<binary encoding=\"base64\">AAECAA==</binary>"},
        {"empty map", XeSD::newMap(), "<map />"},
        {"empty array", XeSD::newArray(), "<array />"},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(to_xml(c.value), in_root(c.element)) << c.name;
    }
}

TEST(XeSDXMLFormatter, EscapesKeysAndLeavesOtherBytesAlone)
{
    XeSD map;
    map["<&>"] = XeSD("\xc3\xa9\n\t");
    EXPECT_EQ(to_xml(map), in_root("<map><key>&lt;&amp;&gt;</key><string>\xc3\xa9\n\t</string></map>"));
}

TEST(XeSDXMLFormatter, WritesTextXMLCannotHoldAsBase64)
{
    struct Case
    {
        const char* name;
        XeSD value;
        std::string element;
    };
    const Case cases[] = {
        {"carriage return", XeSD("a\rb"), "<string>a&#13;b</string>"},
        {"bell", XeSD("\x07"), "<string encoding=\"base64\">Bw==</string>"},
        {"latin-1 byte", XeSD("\xe9"), "<string encoding=\"base64\">6Q==</string>"},
        {"uri", XeSD(XeURI("a\x01")), "<uri encoding=\"base64\">YQE=</uri>"},
        {"nan", XeSD(std::numeric_limits<double>::quiet_NaN()), "<real>nan</real>"},
        {"-inf", XeSD(-std::numeric_limits<double>::infinity()), "<real>-inf</real>"},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(to_xml(c.value), in_root(c.element)) << c.name;
    }
    XeSD map;
    map["\x1b"] = XeSD(1);
    EXPECT_EQ(to_xml(map), in_root("<map><key encoding=\"base64\">Gw==</key><integer>1</integer></map>"));
    // Whatever the real format says.
    EXPECT_EQ(to_xml(XeSD(std::numeric_limits<double>::infinity()), 0, XeSDXMLFormatter(false, "%.3f")),
              in_root("<real>inf</real>"));
}

TEST(XeSDXMLFormatter, BooleansAsWordsWhenAskedOrWhenTheStreamSaysSo)
{
    EXPECT_EQ(to_xml(XeSD(true), 0, XeSDXMLFormatter(true)), in_root("<boolean>true</boolean>"));

    std::ostringstream out;
    out << std::boolalpha;
    XeSDXMLFormatter().format(XeSD(false), out, 0);
    EXPECT_EQ(out.str(), in_root("<boolean>false</boolean>"));
}

TEST(XeSDXMLFormatter, RealFormatReplacesTheLongOutputAndPrecisionIsRestored)
{
    EXPECT_EQ(to_xml(XeSD(1.0 / 3), 0, XeSDXMLFormatter(false, "%.3f")), in_root("<real>0.333</real>"));

    std::ostringstream out;
    out.precision(4);
    XeSDXMLFormatter().format(XeSD(1.0 / 3), out, 0);
    EXPECT_EQ(out.str(), in_root("<real>0.3333333333333333148296163</real>"));
    EXPECT_EQ(out.precision(), 4);
}

TEST(XeSDXMLFormatter, CountsEveryValueAndUsesStoredOptions)
{
    XeSD value;
    value["a"].pushBack(XeSD(1));
    value["a"].pushBack(XeSD(2));
    value["b"] = XeSD::newMap();
    std::ostringstream out;
    EXPECT_EQ(XeSDXMLFormatter().format(value, out, 0), 5);

    // The default options (hex binary) mean nothing to XML: compact output.
    std::ostringstream compact;
    XeSDXMLFormatter().format(XeSD(1), compact);
    EXPECT_EQ(compact.str(), in_root("<integer>1</integer>"));

    std::ostringstream pretty;
    XeSDXMLFormatter(false, "", XeSDFormatter::FORMAT_PRETTY).format(XeSD(1), pretty);
    EXPECT_EQ(pretty.str(), "<xesd>\n    <integer>1</integer>\n</xesd>\n");
}

// Text is checked a word at a time before the byte-by-byte scan: every byte
// XML can carry, at every place of a text longer than two words, must come
// out as the byte itself or its entity, in values and keys alike.
TEST(XeSDXMLFormatter, EscapesEveryByteAtEveryPlaceOfALongText)
{
    const auto escaped = [](const std::string& text)
    {
        std::string out;
        for (const char c : text)
        {
            switch (c)
            {
            case '"': out += "&quot;"; break;
            case '&': out += "&amp;"; break;
            case '\'': out += "&apos;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '\r': out += "&#13;"; break;
            default: out += c;
            }
        }
        return out;
    };
    std::vector<std::string> pieces = {"\t", "\n", "\r", "\xc3\xa9"};
    for (int c = 0x20; c < 0x80; ++c)
    {
        pieces.emplace_back(1, static_cast<char>(c));
    }
    const std::string base = "abcdefghijklmnopqrs";
    for (const std::string& piece : pieces)
    {
        for (std::size_t at = 0; at < base.size(); ++at)
        {
            const std::string text = base.substr(0, at) + piece + base.substr(at + 1);
            XeSD map;
            map[text] = XeSD(text);
            EXPECT_EQ(to_xml(map), in_root("<map><key>" + escaped(text) + "</key><string>" + escaped(text) +
                                           "</string></map>"))
                << "byte " << static_cast<int>(static_cast<unsigned char>(piece[0])) << " at " << at;
        }
    }
}
