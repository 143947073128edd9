#include "sdtestutil.h"

#include "xedate.h"
#include "xesd.h"
#include "xesdbinaryformatter.h"
#include "xeuri.h"
#include "xeuuid.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

namespace
{
std::string binary(const XeSD& value, int32_t options = XeSDFormatter::FORMAT_PLAIN)
{
    std::ostringstream out;
    XeSDBinaryFormatter().format(value, out, options);
    return out.str();
}
} // namespace

TEST(XeSDBinaryFormatter, WritesExactBytes)
{
    XeSD oneUndefined;
    oneUndefined["a"] = XeSD();
    XeSD array;
    array.pushBack(XeSD(true));
    array.pushBack(XeSD(false));

    struct Case
    {
        const char* name;
        XeSD value;
        std::string bytes;
    };
    const Case cases[] = {
        {"undefined", XeSD(), "!"},
        {"true", XeSD(true), "1"},
        {"false", XeSD(false), "0"},
        {"integer 1", XeSD(1), sd_bytes({'i', 0, 0, 0, 1})},
        {"integer -2", XeSD(-2), sd_bytes({'i', 0xFF, 0xFF, 0xFF, 0xFE})},
        {"real 1.0", XeSD(1.0), sd_bytes({'r', 0x3F, 0xF0, 0, 0, 0, 0, 0, 0})},
        {"date 1.0", XeSD(XeDate(1.0)), sd_bytes({'d', 0, 0, 0, 0, 0, 0, 0xF0, 0x3F})},
        {"string", XeSD("ab"), sd_bytes({'s', 0, 0, 0, 2, 'a', 'b'})},
        {"uri", XeSD(XeURI("h:x")), sd_bytes({'l', 0, 0, 0, 3, 'h', ':', 'x'})},
        {"binary", XeSD(XeSD::Binary{0, 0xFF}), sd_bytes({'b', 0, 0, 0, 2, 0, 0xFF})},
        {"uuid", XeSD(XeUUID("00112233-4455-6677-8899-aabbccddeeff")),
         sd_bytes({'u', 0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88, 0x99, 0xAA, 0xBB,
                   0xCC, 0xDD, 0xEE, 0xFF})},
        {"empty map", XeSD::newMap(), sd_bytes({'{', 0, 0, 0, 0, '}'})},
        {"map", oneUndefined, sd_bytes({'{', 0, 0, 0, 1, 'k', 0, 0, 0, 1, 'a', '!', '}'})},
        {"array", array, sd_bytes({'[', 0, 0, 0, 2, '1', '0', ']'})},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(binary(c.value), c.bytes) << c.name;
        // Options change nothing in the bytes.
        EXPECT_EQ(binary(c.value, XeSDFormatter::FORMAT_PRETTY | XeSDFormatter::FORMAT_HEX_BINARY),
                  c.bytes)
            << c.name;
    }
}

TEST(XeSDBinaryFormatter, BooleansIgnoreTheWordStyleAndCountsFollowTheTree)
{
    std::ostringstream out;
    out << std::boolalpha;
    XeSD value;
    value["flag"] = XeSD(true);
    value["list"].pushBack(XeSD(1));
    value["list"].pushBack(XeSD::newArray());
    const int32_t count = XeSDBinaryFormatter(true).format(value, out, 0);
    EXPECT_EQ(count, 5);
    EXPECT_NE(out.str().find("flag1"), std::string::npos);
    EXPECT_EQ(out.str().find("true"), std::string::npos);
}
