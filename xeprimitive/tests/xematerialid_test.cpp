#include <gtest/gtest.h>

#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "xematerialid.h"
#include "xesd.h"

namespace
{
XeMaterialID fromWords(std::uint32_t w0, std::uint32_t w1, std::uint32_t w2, std::uint32_t w3)
{
    std::uint8_t bytes[16];
    const std::uint32_t words[4] = {w0, w1, w2, w3};
    for (int i = 0; i < 16; ++i)
    {
        bytes[i] = static_cast<std::uint8_t>(words[i / 4] >> (8 * (i % 4)));
    }
    return XeMaterialID(bytes, sizeof(bytes));
}
} // namespace

TEST(MaterialID, TextIsFourLittleEndianWords)
{
    std::uint8_t bytes[16];
    for (int i = 0; i < 16; ++i)
    {
        bytes[i] = static_cast<std::uint8_t>(i);
    }
    const XeMaterialID counting(bytes, sizeof(bytes));
    EXPECT_EQ(counting.toText(), "03020100-07060504-0b0a0908-0f0e0d0c");
    std::ostringstream streamed;
    streamed << counting;
    EXPECT_EQ(streamed.str(), counting.toText());

    EXPECT_EQ(XeMaterialID().toText(), "00000000-00000000-00000000-00000000");
    EXPECT_TRUE(XeMaterialID().isNull());
    EXPECT_FALSE(counting.isNull());
    EXPECT_EQ(fromWords(0xdeadbeef, 1, 0, 0xffffffff).toText(), "deadbeef-00000001-00000000-ffffffff");
}

TEST(MaterialID, BinaryFormRoundTripsAndShortInputIsZeroFilled)
{
    const XeSD null_sd = XeMaterialID().toSD();
    ASSERT_TRUE(null_sd.isBinary());
    EXPECT_EQ(null_sd.toBinary(), XeSD::Binary(16, 0));

    const XeMaterialID id = fromWords(0x01020304, 0x05060708, 0x090a0b0c, 0x0d0e0f10);
    EXPECT_EQ(XeMaterialID(id.toSD()), id);

    struct Case
    {
        XeSD input;
        std::string text;
    };
    const Case cases[] = {
        // Only the first 16 bytes count.
        {XeSD(XeSD::Binary{1, 0, 0, 0, 2, 0, 0, 0, 3, 0, 0, 0, 4, 0, 0, 0, 9, 9}),
         "00000001-00000002-00000003-00000004"},
        // A short binary is read no further than its end.
        {XeSD(XeSD::Binary{0xaa, 0xbb, 0xcc, 0xdd, 0xee}), "ddccbbaa-000000ee-00000000-00000000"},
        {XeSD(XeSD::Binary{}), "00000000-00000000-00000000-00000000"},
        {XeSD(), "00000000-00000000-00000000-00000000"},
        {XeSD("not binary"), "00000000-00000000-00000000-00000000"},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(XeMaterialID(c.input).toText(), c.text);
    }
}

TEST(MaterialID, OrdersByUnsignedWordsFromWordZero)
{
    struct Case
    {
        XeMaterialID lower;
        XeMaterialID higher;
    };
    const Case cases[] = {
        {fromWords(1, 0xffffffff, 0xffffffff, 0xffffffff), fromWords(2, 0, 0, 0)},
        {fromWords(2147483647u, 0, 0, 0), fromWords(2147483648u, 0, 0, 0)},
        // Byte order alone would put this pair the other way round.
        {fromWords(0x000000ff, 0, 0, 0), fromWords(0x00000100, 0, 0, 0)},
        {fromWords(5, 5, 5, 1), fromWords(5, 5, 5, 2)},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.lower.toText() + " < " + c.higher.toText());
        EXPECT_TRUE(c.lower < c.higher);
        EXPECT_FALSE(c.higher < c.lower);
        EXPECT_NE(c.lower, c.higher);
        EXPECT_FALSE(c.lower < c.lower);
        XeMaterialID copy = c.lower;
        EXPECT_EQ(copy, c.lower);
    }
}
