#include "xebase64.h"

#include <gtest/gtest.h>

#include <string>

namespace
{
std::string encodeText(const std::string& s)
{
    return XeBase64::encode(reinterpret_cast<const uint8_t*>(s.data()), s.size());
}

struct Vector
{
    const char* plain;
    const char* encoded;
};

// RFC 4648, section 10.
const Vector kRfc4648[] = {
    {"", ""},
    {"f", "Zg=="},
    {"fo", "Zm8="},
    {"foo", "Zm9v"},
    {"foob", "Zm9vYg=="},
    {"fooba", "Zm9vYmE="},
    {"foobar", "Zm9vYmFy"},
};
} // namespace

TEST(XeBase64, EncodesAndDecodesRfc4648Vectors)
{
    for (const Vector& v : kRfc4648)
    {
        EXPECT_EQ(encodeText(v.plain), v.encoded) << v.plain;
        EXPECT_EQ(XeBase64::decode(v.encoded), v.plain) << v.encoded;
    }
}

TEST(XeBase64, EmptyOrNullInputEncodesToEmptyText)
{
    const uint8_t byte = 0x41;
    EXPECT_EQ(XeBase64::encode(nullptr, 5), "");
    EXPECT_EQ(XeBase64::encode(&byte, 0), "");
}

TEST(XeBase64, EncodedLengthIsFourThirdsRoundedUpAndBinaryRoundTrips)
{
    std::string bytes;
    for (int i = 0; i < 300; ++i)
    {
        bytes.push_back(static_cast<char>(1 + (i * 37) % 255)); // no zero byte
        const std::string text = encodeText(bytes);
        ASSERT_EQ(text.size(), (bytes.size() + 2) / 3 * 4);
        ASSERT_EQ(text.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/="),
                  std::string::npos);
        ASSERT_EQ(XeBase64::decode(text), bytes);
    }
}

TEST(XeBase64, DecodingStopsAtFirstCharacterOutsideAlphabetOrZeroByte)
{
    const Vector cases[] = {
        {"foo", "Zm9v!Zm9v"},  // '!' ends the text
        {"foo", "Zm9v\nYmFy"}, // so does a line break
        {"f", "Zg==Zm9v"},     // and the padding
        {"a", "YQBi"},         // decodes to a, NUL, b: cut at the zero byte
        {"", "AAAA"},          // all zero bytes
        {"", "*Zm9v"},
    };
    for (const Vector& c : cases)
    {
        EXPECT_EQ(XeBase64::decode(c.encoded), c.plain) << c.encoded;
    }
    EXPECT_EQ(XeBase64::decode(std::string("Zm9v\0YmFy", 9)), "foo");
}

TEST(XeBase64, PiecewiseConversionMatchesOneShot)
{
    std::string bytes;
    for (int i = 0; i < 1000; ++i)
    {
        bytes.push_back(static_cast<char>(1 + (i * 91) % 255));
    }
    const auto* data = reinterpret_cast<const uint8_t*>(bytes.data());
    const std::string whole = XeBase64::encode(data, bytes.size());
    const std::string stopped = whole.substr(0, 402) + "#" + whole.substr(403);
    const std::string zeroed = encodeText(bytes.substr(0, 500) + '\0' + bytes.substr(501));

    for (size_t piece : {size_t(3), size_t(4), size_t(12), size_t(100), size_t(999)})
    {
        SCOPED_TRACE("piece size " + std::to_string(piece));
        EXPECT_EQ(xe_base64_detail::encode_in_pieces(data, bytes.size(), piece), whole);
        EXPECT_EQ(xe_base64_detail::decode_in_pieces(whole, piece), bytes);
        EXPECT_EQ(xe_base64_detail::decode_in_pieces(stopped, piece), XeBase64::decode(stopped));
        EXPECT_EQ(xe_base64_detail::decode_in_pieces(zeroed, piece), bytes.substr(0, 500));
    }
}
