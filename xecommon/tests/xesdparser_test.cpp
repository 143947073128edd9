#include "xepointer.h"
#include "xesd.h"
#include "xesdformatter.h"
#include "xesdparser.h"

#include <gtest/gtest.h>

#include <sstream>

namespace
{
// Records what the base hands to a form's reader.
class ProbeParser : public XeSDParser
{
public:
    bool seenLimit = false;
    int64_t seenBytesLeft = 0;
    bool seenLineMode = false;
    int32_t seenDepth = 0;

protected:
    int32_t doParse(std::istream&, XeSD& data, int32_t maxDepth) override
    {
        seenLimit = limitBytes;
        seenBytesLeft = bytesLeft;
        seenLineMode = lineMode;
        seenDepth = maxDepth;
        data = XeSD(1);
        return 1;
    }
};

// Records what the base hands to a form's writer.
class ProbeFormatter : public XeSDFormatter
{
public:
    using XeSDFormatter::XeSDFormatter;
    mutable int32_t seenOptions = -1;
    mutable uint32_t seenLevel = 99;

    int32_t format_impl(const XeSD&, std::ostream& ostr, int32_t options, uint32_t level) const override
    {
        seenOptions = options;
        seenLevel = level;
        formatReal(1.0 / 3, ostr);
        return 1;
    }
};
} // namespace

TEST(XeSDParserBase, ParseSetsTheByteBudgetFromMaxBytes)
{
    struct Case
    {
        int64_t maxBytes;
        int32_t maxDepth;
        bool limit;
    };
    const Case cases[] = {{-1, -1, false}, {0, 5, true}, {100, 3, true}, {-2, 0, true}};
    for (const Case& c : cases)
    {
        ProbeParser parser;
        std::istringstream in("x");
        XeSD value;
        EXPECT_EQ(parser.parse(in, value, c.maxBytes, c.maxDepth), 1);
        EXPECT_EQ(parser.seenLimit, c.limit) << c.maxBytes;
        EXPECT_EQ(parser.seenBytesLeft, c.maxBytes);
        EXPECT_EQ(parser.seenDepth, c.maxDepth);
        EXPECT_FALSE(parser.seenLineMode);
        EXPECT_EQ(value.toInteger(), 1);
    }
}

TEST(XeSDParserBase, LineModeStaysOnAfterParseLines)
{
    XePointer<ProbeParser> parser(new ProbeParser);
    std::istringstream in("x");
    XeSD value;
    parser->parse(in, value, 10);
    EXPECT_FALSE(parser->seenLineMode);

    EXPECT_EQ(parser->parseLines(in, value), 1);
    EXPECT_FALSE(parser->seenLimit);
    EXPECT_TRUE(parser->seenLineMode);
    EXPECT_EQ(parser->seenDepth, -1);

    parser->doReset(); // the base keeps no document state
    parser->parse(in, value, 10);
    EXPECT_TRUE(parser->seenLineMode);
    EXPECT_TRUE(parser->seenLimit);
}

TEST(XeSDFormatterBase, FormatWithoutOptionsUsesTheStoredOnes)
{
    std::ostringstream out;
    ProbeFormatter plain;
    plain.format(XeSD(), out);
    EXPECT_EQ(plain.seenOptions, XeSDFormatter::FORMAT_HEX_BINARY);
    EXPECT_EQ(plain.seenLevel, 0u);

    ProbeFormatter pretty(false, "", XeSDFormatter::FORMAT_PRETTY);
    pretty.format(XeSD(), out);
    EXPECT_EQ(pretty.seenOptions, XeSDFormatter::FORMAT_PRETTY);

    pretty.format(XeSD(), out, XeSDFormatter::FORMAT_PLAIN);
    EXPECT_EQ(pretty.seenOptions, XeSDFormatter::FORMAT_PLAIN);
}

TEST(XeSDFormatterBase, RealsGoThroughRealFormatWhenSet)
{
    struct Case
    {
        const char* realFormat;
        const char* expected;
    };
    const Case cases[] = {
        {"", "0.333333"},  // the stream's own output, six digits on a fresh stream
        {"%.3f", "0.333"},
        {"%.40f", "0.3333333333333333148296162562473909929395"}, // wider than any fixed buffer
    };
    for (const Case& c : cases)
    {
        ProbeFormatter formatter(false, c.realFormat);
        std::ostringstream out;
        formatter.format(XeSD(), out);
        EXPECT_EQ(out.str(), c.expected) << c.realFormat;
    }
}
