#include "xebitpack.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

namespace
{

std::uint32_t readBits(XeBitPack& reader, int count, bool* complete = nullptr)
{
    std::uint8_t out[4] = {};
    const bool ok = reader.bitUnpack(out, count);
    if (complete)
    {
        *complete = ok;
    }
    return std::uint32_t(out[0]) | std::uint32_t(out[1]) << 8 | std::uint32_t(out[2]) << 16 |
           std::uint32_t(out[3]) << 24;
}

TEST(XeBitPack, ReadsMostSignificantBitFirstInRightAlignedChunks)
{
    const std::uint8_t data[] = {0b10110011, 0b01000000, 0x12, 0x34, 0x56, 0x78, 0xFF};
    XeBitPack reader(data, sizeof(data));
    EXPECT_EQ(readBits(reader, 1), 1u);
    EXPECT_EQ(readBits(reader, 3), 0b011u);
    // 10 bits: the first 8 in the low byte, the next 2 right-aligned above.
    // Stream bits 0011 0100 | 00 -> low byte 0b00110100, high byte 0b00.
    EXPECT_EQ(readBits(reader, 10), 0b00110100u);
    // 2 bits left of the second byte, then whole bytes.
    EXPECT_EQ(readBits(reader, 2), 0u);
    // A 32-bit read gives four bytes, lowest first.
    EXPECT_EQ(readBits(reader, 32), 0x78563412u);
    EXPECT_EQ(readBits(reader, 8), 0xFFu);
    EXPECT_FALSE(reader.hasOverrun());
}

TEST(XeBitPack, NeverReadsPastTheData)
{
    const std::uint8_t data[] = {0xFF, 0xFF};
    XeBitPack reader(data, 1); // the second byte is not part of the packet
    bool complete = true;
    EXPECT_EQ(readBits(reader, 4, &complete), 0xFu);
    EXPECT_TRUE(complete);
    // 4 real bits, then 8 missing ones that read as 0: 1111 0000 | 0000.
    EXPECT_EQ(readBits(reader, 12, &complete), 0xF0u);
    EXPECT_FALSE(complete);
    EXPECT_TRUE(reader.hasOverrun());
    EXPECT_EQ(readBits(reader, 3, &complete), 0u);
    EXPECT_FALSE(complete);

    XeBitPack empty(nullptr, 10);
    EXPECT_EQ(readBits(empty, 8, &complete), 0u);
    EXPECT_FALSE(complete);
}

} // namespace
