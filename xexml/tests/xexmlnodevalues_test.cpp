#include "xmlnodetestsupport.h"

#include <array>
#include <cmath>
#include <limits>
#include <string>

namespace
{
XeXMLNodePtr valueNode(const std::string& text, uint32_t length = 0,
                       XeXMLNode::ValueType type = XeXMLNode::TYPE_UNKNOWN)
{
    XeXMLNodePtr node(new XeXMLNode("v", false));
    node->setValue(text);
    node->mType = type;
    node->mLength = length;
    return node;
}

TEST(XMLNodeValues, IntegerGettersFollowTheTokenAndRangeRules)
{
    struct Case
    {
        const char* text;
        uint32_t n;
        int int_count;
        std::array<int32_t, 3> ints;
        int unsigned_count;
        int byte_count;
    };
    const Case cases[] = {
        {"1 2 3", 2, 2, {1, 2, 0}, 2, 2},
        {"abc", 3, 3, {0, 0, 0}, 3, 3}, // no digits: zeros, no advance
        {"+-5", 1, 1, {-5, 0, 0}, 0, 0},
        {"-0", 1, 1, {0, 0, 0}, 0, 0}, // the sign alone makes it negative
        {"5.9", 1, 1, {5, 0, 0}, 1, 1},
        {"  7\t\n8", 2, 2, {7, 8, 0}, 2, 2},
        {"-2147483648", 1, 0, {0, 0, 0}, 0, 0},
        {"-2147483647", 1, 1, {-2147483647, 0, 0}, 0, 0},
        {"256", 1, 1, {256, 0, 0}, 1, 0},
        {"-1", 1, 1, {-1, 0, 0}, 0, 0},
        {"4294967295", 1, 0, {0, 0, 0}, 1, 0},
        // Twenty digits would wrap to a small number in 64 bits.
        {"18446744073709551621", 1, 0, {0, 0, 0}, 0, 0},
        {"1 2", 3, 2, {1, 2, 0}, 2, 2}, // the text runs out
    };
    for (const Case& c : cases)
    {
        XeXMLNodePtr node = valueNode(c.text);
        std::array<int32_t, 3> ints{};
        std::array<uint32_t, 3> unsigneds{};
        std::array<uint8_t, 3> bytes{};
        EXPECT_EQ(node->getIntValue(c.n, ints.data()), static_cast<uint32_t>(c.int_count)) << c.text;
        for (int i = 0; i < c.int_count; ++i)
        {
            EXPECT_EQ(ints[i], c.ints[i]) << c.text << " element " << i;
        }
        EXPECT_EQ(node->getUnsignedValue(c.n, unsigneds.data()), static_cast<uint32_t>(c.unsigned_count))
            << c.text;
        EXPECT_EQ(node->getByteValue(c.n, bytes.data()), static_cast<uint32_t>(c.byte_count)) << c.text;
    }
}

TEST(XMLNodeValues, RangeAndCountFailuresAreLogged)
{
    ScopedLogCapture capture;
    int32_t ints[3] = {};
    EXPECT_EQ(valueNode("1 2 3", 3)->getIntValue(2, ints), 0u);
    EXPECT_TRUE(logged(capture, "XMLNode::getIntValue asked for 2 elements, while node has 3"));
    EXPECT_EQ(valueNode("1 2 3", 3)->getIntValue(3, ints), 3u);

    uint8_t bytes[1] = {};
    EXPECT_EQ(valueNode("256")->getByteValue(1, bytes), 0u);
    EXPECT_TRUE(logged(capture, "getByteValue: Value outside of valid range."));
    EXPECT_EQ(valueNode("-2147483648")->getIntValue(1, ints), 0u);
    EXPECT_TRUE(logged(capture, "getIntValue: Value outside of valid range."));

    std::string words[2];
    EXPECT_EQ(valueNode("a b c", 3)->getStringValue(2, words), 0u);
    EXPECT_TRUE(logged(capture, "XMLNode::getStringValue asked for 2 elements, while node has 3"));
}

TEST(XMLNodeValues, GettersRefuseOtherDeclaredTypes)
{
    int32_t i = 0;
    float f = 0;
    bool b = false;
    std::string s;
    EXPECT_EQ(valueNode("1", 0, XeXMLNode::TYPE_FLOAT)->getIntValue(1, &i), 0u);
    EXPECT_EQ(valueNode("1", 0, XeXMLNode::TYPE_INTEGER)->getFloatValue(1, &f), 0u);
    EXPECT_EQ(valueNode("true", 0, XeXMLNode::TYPE_INTEGER)->getBoolValue(1, &b), 0u);
    EXPECT_EQ(valueNode("1", 0, XeXMLNode::TYPE_CONTAINER)->getIntValue(1, &i), 0u);
    EXPECT_EQ(valueNode("w", 0, XeXMLNode::TYPE_FLOAT)->getStringValue(1, &s), 1u);
}

TEST(XMLNodeValues, FloatTokens)
{
    const double inf = std::numeric_limits<double>::infinity();
    struct Case
    {
        const char* text;
        uint32_t n;
        uint32_t count;
        std::array<double, 2> values;
    };
    const Case cases[] = {
        {"2.5e3", 1, 1, {2500.0, 0}},
        {"2.5E3", 2, 1, {2.5, 0}}, // the E starts a failing token
        {"inf 1.#INF", 2, 2, {inf, inf}},
        {"-1.#INF -inf", 2, 2, {-inf, -inf}},
        {"1e", 1, 0, {0, 0}},
        {"1e 2", 1, 1, {100.0, 0}},
        {"2e-2", 1, 1, {2.0 * std::pow(10.0, -2.0), 0}},
        {"+-1.5 .5", 2, 2, {-1.5, 0.5}},
        {"abc", 3, 0, {0, 0}},
        {"-", 1, 0, {0, 0}},
        {"7.", 1, 1, {7.0, 0}},
        {"0.1", 1, 1, {0.1, 0}},
        // More than 64 bits of whole part still reads close to the number.
        {"100000000000000000000", 1, 1, {1e20, 0}},
    };
    for (const Case& c : cases)
    {
        std::array<double, 3> values{};
        EXPECT_EQ(valueNode(c.text)->getDoubleValue(c.n, values.data()), c.count) << c.text;
        for (uint32_t i = 0; i < c.count; ++i)
        {
            EXPECT_EQ(values[i], c.values[i]) << c.text << " element " << i;
        }
    }
}

TEST(XMLNodeValues, DecimalFractionIsExactTo61Bits)
{
    // 0.1 truncated to 61 binary places, then rounded once to double.
    const double expected = static_cast<double>(230584300921369395ull) / 2305843009213693952.0;
    double value = 0;
    ASSERT_EQ(valueNode("0.1")->getDoubleValue(1, &value), 1u);
    EXPECT_EQ(value, expected);

    // Digits past the 25th do not count.
    double long_value = 0;
    double cut_value = 0;
    valueNode("0.12345678901234567890123459999")->getDoubleValue(1, &long_value);
    valueNode("0.1234567890123456789012345")->getDoubleValue(1, &cut_value);
    EXPECT_EQ(long_value, cut_value);
}

TEST(XMLNodeValues, HexReadsBitPatternsAcrossBlanks)
{
    float f = 0;
    XeXMLNodePtr node = valueNode("3F800000");
    node->mEncoding = XeXMLNode::ENCODING_HEX;
    EXPECT_EQ(node->getFloatValue(1, &f), 1u);
    EXPECT_EQ(f, 1.0f);
    EXPECT_EQ(valueNode("3F80 0000")->getFloatValue(1, &f, XeXMLNode::ENCODING_HEX), 1u);
    EXPECT_EQ(f, 1.0f);
    EXPECT_EQ(valueNode("3F80G000")->getFloatValue(1, &f, XeXMLNode::ENCODING_HEX), 0u);
    EXPECT_EQ(valueNode("3F80")->getFloatValue(1, &f, XeXMLNode::ENCODING_HEX), 0u);

    double d = 0;
    EXPECT_EQ(valueNode("3FF0000000000000")->getDoubleValue(1, &d, XeXMLNode::ENCODING_HEX), 1u);
    EXPECT_EQ(d, 1.0);

    uint32_t u[2] = {};
    EXPECT_EQ(valueNode("0000000Aff")->getUnsignedValue(1, u, XeXMLNode::ENCODING_HEX), 1u);
    EXPECT_EQ(u[0], 10u);
    uint8_t byte = 0;
    EXPECT_EQ(valueNode("ff")->getByteValue(1, &byte, XeXMLNode::ENCODING_HEX), 1u);
    EXPECT_EQ(byte, 255);
}

TEST(XMLNodeValues, NegativeIntegersSurviveAHexRoundTrip)
{
    XeXMLNodePtr node(new XeXMLNode("v", false));
    const int32_t written[3] = {-1, -2147483647 - 1, 42};
    node->setIntValue(3, written, XeXMLNode::ENCODING_HEX);
    EXPECT_EQ(node->mValue, "FFFFFFFF800000000000002A");
    int32_t read[3] = {};
    ASSERT_EQ(node->getIntValue(3, read), 3u);
    EXPECT_EQ(read[0], -1);
    EXPECT_EQ(read[1], -2147483647 - 1);
    EXPECT_EQ(read[2], 42);
}

TEST(XMLNodeValues, BoolAndStringWords)
{
    bool values[3] = {};
    EXPECT_EQ(valueNode("TRUE maybe False")->getBoolValue(3, values), 2u);
    EXPECT_TRUE(values[0]);
    EXPECT_FALSE(values[1]);

    std::string words[5];
    EXPECT_EQ(valueNode(" \t\nalpha  \t beta\n\n ")->getStringValue(5, words), 2u);
    EXPECT_EQ(words[0], "alpha");
    EXPECT_EQ(words[1], "beta");
    EXPECT_EQ(valueNode("a\rb c")->getStringValue(1, words), 1u);
    EXPECT_EQ(words[0], "a\rb");
}

TEST(XMLNodeValues, ContentText)
{
    struct Case
    {
        const char* value;
        const char* content;
    };
    const Case cases[] = {
        {"  \"first\"\n  \"sec\\\"ond\"  ", "first\nsec\"ond\n"},
        {"\"only\"\n", "only"},
        {"\"done\" \"unterminated", "done\n"},
        {"\"unterminated", ""},
        {"  plain\r\n text \r\n\t", "plain\n text "}, // trimming stops at the \r
        {" \n\t ", ""},
    };
    for (const Case& c : cases)
    {
        XeXMLNodePtr node = valueNode(c.value);
        EXPECT_EQ(node->getContentText(), c.content) << c.value;
    }
    XeXMLNodePtr quoted = valueNode(" \"q\" ");
    EXPECT_EQ(quoted->getTrimmedText(), "\"q\"");
    EXPECT_EQ(quoted->getEffectiveValue(), "q");
    XeXMLNodePtr attribute(new XeXMLNode("a", true));
    attribute->setValue(" \"q\" ");
    EXPECT_EQ(attribute->getEffectiveValue(), " \"q\" ");
}

TEST(XMLNodeValues, AttributeReaders)
{
    XeXMLNodePtr root = parseText("<e b=\"TRUE\" f=\"2.5\" i=\"-3\" s=\" x y \" two=\"1 2\"/>");
    ASSERT_TRUE(root);
    bool b = false;
    float f = 0;
    int32_t i = 0;
    std::string s;
    EXPECT_TRUE(root->getAttributeBool("b", b));
    EXPECT_TRUE(b);
    EXPECT_TRUE(root->getAttributeF32("f", f));
    EXPECT_EQ(f, 2.5f);
    EXPECT_TRUE(root->getAttributeS32("i", i));
    EXPECT_EQ(i, -3);
    EXPECT_TRUE(root->getAttributeString("s", s));
    EXPECT_EQ(s, " x y ");
    EXPECT_FALSE(root->getAttributeS32("missing", i));
    EXPECT_FALSE(root->getAttributeBool("f", b));
}

TEST(XMLNodeValues, SettersWriteTextAndFields)
{
    XeXMLNodePtr node(new XeXMLNode("v", false));
    const double doubles[2] = {1.5, 2};
    node->setDoubleValue(2, doubles, XeXMLNode::ENCODING_DEFAULT, 0);
    EXPECT_EQ(node->mValue, "1.5 2");
    EXPECT_EQ(node->mType, XeXMLNode::TYPE_FLOAT);
    EXPECT_EQ(node->mLength, 2u);
    EXPECT_EQ(node->mPrecision, 64u);

    const double third = 1.0 / 3.0;
    node->setDoubleValue(1, &third, XeXMLNode::ENCODING_DECIMAL, 30);
    XeXMLNodePtr at25(new XeXMLNode("w", false));
    at25->setDoubleValue(1, &third, XeXMLNode::ENCODING_DECIMAL, 25);
    EXPECT_EQ(node->mValue, at25->mValue);
    EXPECT_EQ(node->mValue.size(), 27u); // "0." and 25 digits

    const float floats[2] = {0.25f, -3};
    node->setFloatValue(2, floats, XeXMLNode::ENCODING_DEFAULT, 3);
    EXPECT_EQ(node->mValue, "0.25 -3");
    EXPECT_EQ(node->mPrecision, 32u);
    node->setFloatValue(1, floats, XeXMLNode::ENCODING_HEX);
    EXPECT_EQ(node->mValue, "3E800000");
    EXPECT_EQ(node->mEncoding, XeXMLNode::ENCODING_HEX);
    EXPECT_EQ(node->mType, XeXMLNode::TYPE_FLOAT);

    uint32_t twenty[20];
    for (uint32_t i = 0; i < 20; ++i)
    {
        twenty[i] = i;
    }
    node->setUnsignedValue(20, twenty, XeXMLNode::ENCODING_HEX);
    ASSERT_EQ(node->mValue.size(), 16u * 8 + 1 + 4 * 8);
    EXPECT_EQ(node->mValue.substr(0, 16), "0000000000000001");
    EXPECT_EQ(node->mValue.substr(120, 17), "0000000F 00000010");
    EXPECT_EQ(node->mType, XeXMLNode::TYPE_INTEGER);

    const uint64_t wide[9] = {0x0123456789ABCDEFull, 1, 2, 3, 4, 5, 6, 7, 8};
    node->setUnsignedValue(9, wide, XeXMLNode::ENCODING_HEX);
    EXPECT_EQ(node->mValue.substr(0, 16), "0123456789ABCDEF");
    EXPECT_EQ(node->mValue.substr(8 * 16, 2), " 0");
    EXPECT_EQ(node->mPrecision, 64u);
    node->setUnsignedValue(2, wide, XeXMLNode::ENCODING_DECIMAL);
    EXPECT_EQ(node->mValue, "81985529216486895 1");

    const int32_t ints[3] = {-1, 0, 7};
    node->setIntValue(3, ints);
    EXPECT_EQ(node->mValue, "-1 0 7");
    node->setIntValue(3, ints, static_cast<XeXMLNode::Encoding>(3));
    EXPECT_EQ(node->mValue, "");
    EXPECT_EQ(node->mEncoding, 3u);

    const std::string words[2] = {"a b", "c"};
    node->setStringValue(2, words);
    EXPECT_EQ(node->mValue, "a b c");
    EXPECT_EQ(node->mType, XeXMLNode::TYPE_STRING);
    EXPECT_EQ(node->mEncoding, XeXMLNode::ENCODING_DEFAULT);

    const bool bools[2] = {true, false};
    node->mPrecision = 17;
    node->setBoolValue(2, bools);
    EXPECT_EQ(node->mValue, "true false");
    EXPECT_EQ(node->mType, XeXMLNode::TYPE_BOOLEAN);
    EXPECT_EQ(node->mLength, 2u);
    EXPECT_EQ(node->mPrecision, 17u);
}

TEST(XMLNodeValues, CountZeroSettersChangeNothing)
{
    XeXMLNodePtr node = valueNode("keep", 5, XeXMLNode::TYPE_UUID);
    node->mEncoding = XeXMLNode::ENCODING_HEX;
    node->mPrecision = 8;
    node->setBoolValue(0, nullptr);
    node->setIntValue(0, nullptr);
    node->setDoubleValue(0, nullptr);
    node->setStringValue(0, nullptr);
    EXPECT_EQ(node->mValue, "keep");
    EXPECT_EQ(node->mType, XeXMLNode::TYPE_UUID);
    EXPECT_EQ(node->mLength, 5u);
    EXPECT_EQ(node->mEncoding, XeXMLNode::ENCODING_HEX);
    EXPECT_EQ(node->mPrecision, 8u);
}

TEST(XMLNodeValues, WrittenValuesReadBack)
{
    XeXMLNodePtr node(new XeXMLNode("v", false));
    const double doubles[3] = {0.1, -123456.789, 6.02214076e23};
    node->setDoubleValue(3, doubles, XeXMLNode::ENCODING_DEFAULT, 17);
    double read[3] = {};
    ASSERT_EQ(node->getDoubleValue(3, read), 3u);
    for (int i = 0; i < 3; ++i)
    {
        EXPECT_NEAR(read[i], doubles[i], std::abs(doubles[i]) * 1e-15);
    }
    node->setDoubleValue(3, doubles, XeXMLNode::ENCODING_HEX);
    ASSERT_EQ(node->getDoubleValue(3, read), 3u);
    EXPECT_EQ(read[2], doubles[2]);
}
} // namespace
