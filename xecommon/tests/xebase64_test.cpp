#include "xebase64.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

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

namespace
{
using Bytes = std::vector<uint8_t>;

Bytes bytesOf(const std::string& s)
{
    return Bytes(s.begin(), s.end());
}
} // namespace

TEST(XeBase64, DecodeBinaryKeepsZeroBytesAndStopsOutsideAlphabet)
{
    struct Case
    {
        std::string encoded;
        Bytes decoded;
    };
    const Case cases[] = {
        {"", {}},
        {"AAAA", {0, 0, 0}},
        {"YQBi", {'a', 0, 'b'}},
        {"AAEA", {0, 1, 0}},
        {"AAECAP8=", {0, 1, 2, 0, 255}},
        // Padding, full or left out, and a lone last character.
        {"Zg==", bytesOf("f")},
        {"Zg=", bytesOf("f")},
        {"Zg", bytesOf("f")},
        {"Zm8=", bytesOf("fo")},
        {"Zm8", bytesOf("fo")},
        {"Zm9vY", bytesOf("foo")},
        // The first character outside the alphabet ends the data: padding,
        // white space and line breaks included.
        {"Zg==Zm9v", bytesOf("f")},
        {"Zm9v!Zm9v", bytesOf("foo")},
        {"Zm9v\nYmFy", bytesOf("foo")},
        {"Zm9v\r\nYmFy", bytesOf("foo")},
        {"Zm9v YmFy", bytesOf("foo")},
        {" Zm9v", {}},
        {"*AAAA", {}},
        {std::string("AA\0AYmFy", 8), {0}},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(XeBase64::decodeBinary(c.encoded), c.decoded) << c.encoded;
    }
}

TEST(XeBase64, DecodeBinaryIgnoringSpaceReadsAcrossLines)
{
    EXPECT_EQ(XeBase64::decodeBinaryIgnoringSpace("\n  Zm9v\r\n  YmFy\n\tAP8=  "),
              Bytes({'f', 'o', 'o', 'b', 'a', 'r', 0, 255}));
    EXPECT_EQ(XeBase64::decodeBinaryIgnoringSpace(" \n "), Bytes());
    EXPECT_EQ(XeBase64::decodeBinaryIgnoringSpace("Zm9v !YmFy"), bytesOf("foo")) << "other characters still end it";
}

TEST(XeBase64, DecodeBinaryInPiecesMatchesOneShot)
{
    std::string bytes;
    for (int i = 0; i < 1000; ++i)
    {
        bytes.push_back(static_cast<char>((i * 91) % 256)); // zero bytes included
    }
    const std::string whole = XeBase64::encode(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    ASSERT_EQ(XeBase64::decodeBinary(whole), bytesOf(bytes));

    // Texts that stop on either side of, and right at, the boundary of
    // 12-character pieces, plus one ending in padding and one in a short group.
    std::vector<std::string> texts = {whole, whole + "=", whole.substr(0, 25),
                                      encodeText(bytes.substr(0, 13))};
    for (size_t stop : {size_t(11), size_t(12), size_t(13), size_t(24), size_t(402)})
    {
        texts.push_back(whole.substr(0, stop) + "#" + whole.substr(stop + 1));
        texts.push_back(whole.substr(0, stop) + '\0' + whole.substr(stop));
    }
    EXPECT_EQ(xe_base64_detail::decode_binary_in_pieces(texts[6], 12), bytesOf(bytes.substr(0, 9)));
    for (size_t piece : {size_t(1), size_t(4), size_t(12), size_t(13), size_t(100), size_t(4000)})
    {
        SCOPED_TRACE("piece size " + std::to_string(piece));
        for (const std::string& text : texts)
        {
            const size_t end =
                text.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/");
            const Bytes expected = XeBase64::decodeBinary(text.substr(0, end));
            EXPECT_EQ(xe_base64_detail::decode_binary_in_pieces(text, piece), expected) << text.size();
        }
    }
}
