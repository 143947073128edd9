#include "xedatapacker.h"

#include "xedatapackerasciibuffer.h"
#include "xedatapackerbinarybuffer.h"
#include "xemessagetestutil.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

TEST(DataPacker, UnpackFixedReadsTheRawWordOfItsBitCount)
{
    struct Case
    {
        const char* label;
        std::vector<std::uint8_t> raw;
        bool is_signed;
        std::uint32_t int_bits;
        std::uint32_t frac_bits;
        float expected;
        std::int32_t bytes_read;
    };
    const Case cases[] = {
        {"unsigned 8.8 of 0x0180", {0x80, 0x01}, false, 8, 8, 1.5f, 2},
        {"signed 8.7 of 0x8000", {0x00, 0x80}, true, 8, 7, 0.0f, 2},
        {"signed 8.7 of 0", {0x00, 0x00}, true, 8, 7, -256.0f, 2},
        {"unsigned 3.5 of 0x28", {0x28}, false, 3, 5, 1.25f, 1},
        {"unsigned 8.23 reads 32 bits", {0x00, 0x00, 0x80, 0x00}, false, 8, 23, 1.0f, 4},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.label);
        std::vector<std::uint8_t> raw = c.raw;
        XeDataPackerBinaryBuffer packer(raw.data(), static_cast<std::int32_t>(raw.size()));
        float value = -1.f;
        EXPECT_TRUE(packer.unpackFixed(value, "Fixed", c.is_signed, c.int_bits, c.frac_bits));
        EXPECT_FLOAT_EQ(value, c.expected);
        EXPECT_EQ(packer.getCurrentSize(), c.bytes_read);
    }
    std::uint8_t raw[4] = {};
    XeDataPackerBinaryBuffer packer(raw, 4);
    float value = 0.f;
    EXPECT_DEATH((recordToStderr(), packer.unpackFixed(value, "Fixed", false, 8, 24)),
                 "Bad bit count: 32");
}

TEST(DataPacker, TheTextFormCannotDumpItself)
{
    char buffer[8] = {};
    XeDataPackerAsciiBuffer packer(buffer, 8);
    EXPECT_DEATH((recordToStderr(), packer.dumpBufferToLog()),
                 "dumpBufferToLog not implemented for this type!");
}
