#include "xeunit.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <sstream>
#include <string>

namespace
{

template <typename T>
std::string text(const T& value)
{
    std::ostringstream out;
    out << value;
    return out.str();
}

TEST(XeUnit, WritesTheNumberFollowedByTheLabel)
{
    EXPECT_EQ(text(XeUnit<float, XeUnits::Seconds>(12.5f)), "12.5s");
    EXPECT_EQ(text(XeUnit<double, XeUnits::Seconds>(0.1)), "0.1s");
    EXPECT_EQ(text(XeUnit<float, XeUnits::Milliseconds>(3)), "3ms");
    EXPECT_EQ(text(XeUnit<std::uint32_t, XeUnits::Bytes>(512)), "512B");
    EXPECT_EQ(text(XeUnit<std::uint32_t, XeUnits::Microseconds>(7)), "7\t<s");
    EXPECT_EQ(text(XeUnit<double, XeUnits::Megabytes>(4)), "4MB");

    const struct
    {
        const char* label;
        const char* expected;
    } labels[] = {
        {XeUnits::Percent::getUnitLabel(), "%"},       {XeUnits::Kilobytes::getUnitLabel(), "KB"},
        {XeUnits::Kilotriangles::getUnitLabel(), "ktris"}, {XeUnits::Meters::getUnitLabel(), "m"},
    };
    for (const auto& l : labels)
    {
        EXPECT_STREQ(l.label, l.expected);
    }
}

TEST(XeUnit, ConvertsBetweenUnitsOfOneQuantity)
{
    const XeUnit<std::uint32_t, XeUnits::Kilobytes> working_set(4096);
    const XeUnit<double, XeUnits::Megabytes> megabytes = working_set;
    EXPECT_DOUBLE_EQ(megabytes.value(), 4.0);
    const XeUnit<std::uint64_t, XeUnits::Bytes> bytes = working_set;
    EXPECT_EQ(bytes.value(), 4096u * 1024u);

    const XeUnit<float, XeUnits::Seconds> seconds(1.5f);
    const XeUnit<std::uint64_t, XeUnits::Microseconds> micro = seconds;
    EXPECT_EQ(micro.value(), 1500000u);
    EXPECT_FLOAT_EQ(seconds.valueInUnits<XeUnits::Milliseconds>(), 1500.0f);

    // Arithmetic and comparison across units convert the other side.
    XeUnit<double, XeUnits::Seconds> total(1.0);
    total += XeUnit<double, XeUnits::Milliseconds>(250.0);
    EXPECT_DOUBLE_EQ(total.value(), 1.25);
    EXPECT_DOUBLE_EQ((total * 2.0).value(), 2.5);
    using Ms = XeUnit<double, XeUnits::Milliseconds>;
    using KB = XeUnit<std::uint32_t, XeUnits::Kilobytes>;
    using B = XeUnit<std::uint32_t, XeUnits::Bytes>;
    EXPECT_DOUBLE_EQ(total / Ms(250.0), 5.0);
    EXPECT_TRUE(total == Ms(1250.0));
    EXPECT_TRUE(KB(1) < B(1025));
    EXPECT_TRUE(KB(1) > B(1023));
    EXPECT_TRUE(KB(1) == B(1024));
}

} // namespace
