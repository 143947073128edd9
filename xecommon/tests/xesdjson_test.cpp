#include "xesdjson.h"

#include "sdtestutil.h"
#include "xedate.h"
#include "xelogcapture.h"
#include "xesd.h"
#include "xeuri.h"
#include "xeuuid.h"

#include <boost/json.hpp>
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace
{
struct FromJsonCase
{
    const char* json;
    XeSD expected;
};

TEST(XesdFromJson, ConvertsEachKind)
{
    XeSD nested = XeSD::newMap();
    nested["k"] = sd_array({XeSD(false), XeSD(), XeSD("x")});
    nested["n"] = XeSD::newMap();
    const std::vector<FromJsonCase> cases = {
        {"null", XeSD()},
        {"true", XeSD(true)},
        {"false", XeSD(false)},
        {"2", XeSD(XeSD::Integer(2))},
        {"-1", XeSD(XeSD::Integer(-1))},
        // Only the low 32 bits survive, read as a signed number.
        {"2147483653", XeSD(XeSD::Integer(-2147483643))},
        {"4294967301", XeSD(XeSD::Integer(5))},
        {"-4294967297", XeSD(XeSD::Integer(-1))},
        {"1.5", XeSD(1.5)},
        {"2.0", XeSD(2.0)},
        {"\"caf\xc3\xa9\"", XeSD("caf\xc3\xa9")},
        {"[]", XeSD::newArray()},
        {"{}", XeSD::newMap()},
        {"[1,[2,\"x\"],null]",
         sd_array({XeSD(XeSD::Integer(1)), sd_array({XeSD(XeSD::Integer(2)), XeSD("x")}), XeSD()})},
        {"{\"n\":{},\"k\":[false,null,\"x\"]}", nested},
    };
    for (const auto& c : cases)
    {
        const XeSD got = XesdFromJson(boost::json::parse(c.json));
        EXPECT_TRUE(sd_same_tree(got, c.expected))
            << c.json << " gave type " << XeSD::typeString(got.type());
    }
}

TEST(XesdFromJson, UnsignedNumbersConvertWhileTheyFitSigned64Bits)
{
    EXPECT_EQ(XesdFromJson(boost::json::value(std::uint64_t(7))).toInteger(), 7);
    const std::uint64_t fits = std::uint64_t(std::numeric_limits<std::int64_t>::max());
    EXPECT_EQ(XesdFromJson(boost::json::value(fits)).toInteger(), -1);

    // Above the signed range boost.json's conversion error reaches the
    // caller, also from deep inside a tree.
    const boost::json::value big = boost::json::parse("{\"a\":[18446744073709551615]}");
    EXPECT_THROW(XesdFromJson(big), boost::system::system_error);
    EXPECT_THROW(XesdFromJson(boost::json::value(fits + 1)), boost::system::system_error);
}

TEST(XesdToJson, ConvertsEachKind)
{
    const XeUUID id("8f3c9a2e-11d4-4b6a-9c1e-0123456789ab");
    const XeDate date(1234567890.0);
    const XeURI uri("http://example.com/a%20b");
    struct Case
    {
        XeSD value;
        boost::json::value expected;
    };
    const std::vector<Case> cases = {
        {XeSD(), nullptr},
        {XeSD(true), true},
        {XeSD(XeSD::Integer(-1)), std::int64_t(-1)},
        {XeSD(XeSD::Integer(-2147483647 - 1)), std::int64_t(-2147483647 - 1)},
        {XeSD(2.25), 2.25},
        {XeSD("text"), "text"},
        {XeSD(id), boost::json::value(id.asString())},
        {XeSD(date), boost::json::value(XeSD(date).toString())},
        {XeSD(uri), "http://example.com/a%20b"},
        {XeSD::newArray(), boost::json::array()},
        {XeSD::newMap(), boost::json::object()},
        {sd_array({XeSD(XeSD::Integer(1)), XeSD("x"), XeSD()}), boost::json::parse("[1,\"x\",null]")},
    };
    for (const auto& c : cases)
    {
        const boost::json::value got = XesdToJson(c.value);
        EXPECT_EQ(got, c.expected) << "type " << XeSD::typeString(c.value.type()) << " gave "
                                   << boost::json::serialize(got);
        // Equality across kinds could hide an unsigned or double result.
        EXPECT_EQ(got.kind(), c.expected.kind()) << XeSD::typeString(c.value.type());
    }
    EXPECT_EQ(XesdToJson(XeSD(date)).as_string().size(), XeSD(date).toString().size());
    EXPECT_FALSE(XeSD(date).toString().empty());
}

TEST(XesdToJson, MapMembersComeInKeyOrder)
{
    XeSD map = XeSD::newMap();
    map["b"] = XeSD(XeSD::Integer(1));
    map["a"] = sd_array({XeSD(true)});
    map["ab"] = XeSD("z");
    const boost::json::value json = XesdToJson(map);
    std::vector<std::string> keys;
    for (const auto& member : json.as_object())
    {
        keys.emplace_back(member.key());
    }
    EXPECT_EQ(keys, (std::vector<std::string>{"a", "ab", "b"}));
    EXPECT_EQ(boost::json::serialize(json), "{\"a\":[true],\"ab\":\"z\",\"b\":1}");
}

TEST(XesdJson, UuidComesBackAsString)
{
    const XeUUID id("8F3C9A2E-11D4-4B6A-9C1E-0123456789AB");
    const boost::json::value json = XesdToJson(XeSD(id));
    ASSERT_TRUE(json.is_string());
    EXPECT_EQ(json.as_string(), "8f3c9a2e-11d4-4b6a-9c1e-0123456789ab");

    const XeSD back = XesdFromJson(json);
    EXPECT_TRUE(back.isString());
    EXPECT_EQ(back.toUUID(), id);
}

TEST(XesdJson, RoundTripKeepsJsonShapedTrees)
{
    const char* text = "{\"list\":[1,-2,2.5,\"s\",true,null,[],{}],\"m\":{\"x\":{\"y\":[0]}}}";
    const boost::json::value json = boost::json::parse(text);
    const XeSD sd = XesdFromJson(json);
    EXPECT_EQ(XesdToJson(sd), json);
    EXPECT_TRUE(sd_same_tree(XesdFromJson(XesdToJson(sd)), sd));
}

using XesdJsonDeathTest = LogCaptureTest;

TEST_F(XesdJsonDeathTest, BinaryIsFatal)
{
    XeSD map = XeSD::newMap();
    map["ok"] = XeSD(XeSD::Integer(1));
    map["raw"] = XeSD(XeSD::Binary{1, 2, 3});
    EXPECT_DEATH(
        {
            XeError::attachRecorder(std::make_shared<StderrTestRecorder>());
            XesdToJson(map);
        },
        "Unsupported conversion to JSON from XeSD type \\(8\\)\\.");
}
} // namespace
