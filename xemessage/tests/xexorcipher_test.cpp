#include "xexorcipher.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <vector>

namespace
{
using Bytes = std::vector<std::uint8_t>;

TEST(XORCipher, XorsWithTheKeyRepeatedAndCarriesThePositionOver)
{
    std::uint8_t key[] = {0x01, 0x02, 0x04};
    XeXORCipher cipher(key, 3);
    key[0] = 0xFF; // the cipher holds its own copy
    const Bytes source = {0x10, 0x10, 0x10, 0x10, 0x10};
    Bytes out(5, 0xEE);
    EXPECT_EQ(cipher.encrypt(source.data(), 5, out.data(), 5), 5u);
    EXPECT_EQ(out, (Bytes{0x11, 0x12, 0x14, 0x11, 0x12}));

    // The next call starts at the third key byte.
    Bytes more(2, 0);
    EXPECT_EQ(cipher.encrypt(source.data(), 2, more.data(), 2), 2u);
    EXPECT_EQ(more, (Bytes{0x14, 0x11}));
    EXPECT_EQ(cipher.requiredEncryptionSpace(77), 77u);
}

TEST(XORCipher, DecryptingWithAFreshCipherGivesTheSourceBack)
{
    const std::array<std::uint8_t, 16> key = {0x9a, 0x17, 0x00, 0xff, 0x3c, 0x41, 0x88, 0x02,
                                              0x5d, 0xe0, 0x71, 0x0b, 0xc4, 0x26, 0x93, 0x6f};
    Bytes source(40);
    for (std::size_t i = 0; i < source.size(); ++i)
    {
        source[i] = static_cast<std::uint8_t>(i * 37 + 5);
    }
    Bytes hidden(source.size());
    Bytes back(source.size());
    XeXORCipher(key.data(), 16).encrypt(source.data(), 40, hidden.data(), 40);
    EXPECT_NE(hidden, source);
    XeXORCipher(key.data(), 16).decrypt(hidden.data(), 40, back.data(), 40);
    EXPECT_EQ(back, source);
}

TEST(XORCipher, BadArgumentsWriteNothing)
{
    const std::uint8_t key[] = {0x55};
    const std::uint8_t source[] = {1, 2};
    std::uint8_t out[2] = {7, 7};
    const struct
    {
        const char* label;
        const std::uint8_t* key;
        std::uint32_t key_len;
        const std::uint8_t* src;
        std::uint32_t src_len;
        std::uint8_t* dst;
        std::uint32_t dst_len;
    } cases[] = {
        {"no key", nullptr, 1, source, 2, out, 2},         {"empty key", key, 0, source, 2, out, 2},
        {"no source", key, 1, nullptr, 2, out, 2},         {"empty source", key, 1, source, 0, out, 2},
        {"no destination", key, 1, source, 2, nullptr, 2}, {"empty destination", key, 1, source, 2, out, 0},
        {"short destination", key, 1, source, 2, out, 1},
    };
    for (const auto& c : cases)
    {
        XeXORCipher cipher(c.key, c.key_len);
        EXPECT_EQ(cipher.encrypt(c.src, c.src_len, c.dst, c.dst_len), 0u) << c.label;
        EXPECT_EQ(out[0], 7) << c.label;
        EXPECT_EQ(out[1], 7) << c.label;
    }
}
TEST(XORCipher, RefusedCallLeavesTheKeyPosition)
{
    const std::uint8_t key[] = {0x01, 0x02, 0x04};
    XeXORCipher cipher(key, 3);
    const std::uint8_t source[] = {0, 0};
    std::uint8_t out[2] = {};
    EXPECT_EQ(cipher.encrypt(source, 2, out, 0), 0u);
    EXPECT_EQ(cipher.encrypt(source, 2, out, 1), 0u);
    ASSERT_EQ(cipher.encrypt(source, 1, out, 1), 1u);
    EXPECT_EQ(out[0], 0x01) << "still at the first key byte";
}
} // namespace
