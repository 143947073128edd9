#include "xemd5.h"

#include <gtest/gtest.h>

#include <string>

namespace
{
std::string hexOf(const XeMD5& md5)
{
    char hex[33];
    md5.hex_digest(hex);
    return hex;
}

std::string digestInPieces(const std::string& data, size_t piece)
{
    XeMD5 md5;
    for (size_t offset = 0; offset < data.size(); offset += piece)
    {
        md5.update(data.substr(offset, piece));
    }
    md5.finalize();
    return hexOf(md5);
}

struct DigestCase
{
    std::string input;
    const char* hex;
};

// The RFC 1321 test suite, then lengths around the padding boundaries: 55
// bytes still fit the length into one block, 56 to 63 need a second one, and
// 64/65 start a second block of data (reference values from coreutils md5sum).
const DigestCase kCases[] = {
    {"", "d41d8cd98f00b204e9800998ecf8427e"},
    {"a", "0cc175b9c0f1b6a831c399e269772661"},
    {"abc", "900150983cd24fb0d6963f7d28e17f72"},
    {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
    {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
    {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "d174ab98d277d9f5a5611c2c9f419d9f"},
    {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
     "57edf4a22be3c955ac49da2e2107b67a"},
    {std::string(55, 'a'), "ef1772b6dff9a122358552954ad0df65"},
    {std::string(56, 'a'), "3b0c8ac703f828b04c6c197006d17218"},
    {std::string(63, 'a'), "b06521f39153d618550606be297466d5"},
    {std::string(64, 'a'), "014842d480b571495a4a0363793f7367"},
    {std::string(65, 'a'), "c743a45e0d2e6a95cb859adae0248435"},
    {std::string(128, 'a'), "e510683b3f5ffe4093d021808bc6ff70"},
};
} // namespace

TEST(XeMD5, MatchesReferenceDigestsWhateverThePieceSize)
{
    for (const DigestCase& c : kCases)
    {
        SCOPED_TRACE("input of " + std::to_string(c.input.size()) + " bytes");
        testing::internal::CaptureStderr(); // the empty input is refused noisily
        EXPECT_EQ(hexOf(XeMD5(c.input.c_str())), c.hex);
        testing::internal::GetCapturedStderr();
        if (c.input.empty())
        {
            continue;
        }
        for (size_t piece : {size_t(1), size_t(3), size_t(63), size_t(64), size_t(65)})
        {
            EXPECT_EQ(digestInPieces(c.input, piece), c.hex) << "piece size " << piece;
        }
    }
}

TEST(XeMD5, SplitFeedEqualsOneFeed)
{
    XeMD5 split;
    split.update(std::string("a"));
    split.update(std::string("bc"));
    split.finalize();
    EXPECT_EQ(hexOf(split), "900150983cd24fb0d6963f7d28e17f72");

    // A million bytes in uneven pieces cross many block boundaries.
    EXPECT_EQ(digestInPieces(std::string(1000000, 'a'), 777), "7707d6ae4e027c70eea2a935c2296f21");
}

TEST(XeMD5, RawDigestHoldsTheHexDigestsBytes)
{
    XeMD5 md5("abc");
    unsigned char raw[16];
    md5.raw_digest(raw);
    const unsigned char expected[16] = {0x90, 0x01, 0x50, 0x98, 0x3c, 0xd2, 0x4f, 0xb0,
                                        0xd6, 0x96, 0x3f, 0x7d, 0x28, 0xe1, 0x7f, 0x72};
    EXPECT_EQ(0, memcmp(raw, expected, 16));
}

TEST(XeMD5, EmptyStringIsRefusedButStillDigestsTheEmptyMessage)
{
    testing::internal::CaptureStderr();
    XeMD5 md5("");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "XeMD5::update:  Invalid input!\n");
    EXPECT_EQ(hexOf(md5), "d41d8cd98f00b204e9800998ecf8427e");
}

TEST(XeMD5, MisuseIsReportedAndChangesNothing)
{
    XeMD5 md5;
    md5.update(std::string("ab"));

    char hex[33];
    memset(hex, 'x', sizeof(hex));
    unsigned char raw[16];
    memset(raw, 0xff, sizeof(raw));
    testing::internal::CaptureStderr();
    md5.hex_digest(hex);
    md5.raw_digest(raw);
    md5.update(nullptr, 5);
    md5.update(reinterpret_cast<const unsigned char*>("zz"), 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "XeMD5::hex_digest:  Can't get digest if you haven't finalized the digest!\n"
              "XeMD5::raw_digest:  Can't get digest if you haven't finalized the digest!\n"
              "XeMD5::update:  Invalid input!\n"
              "XeMD5::update:  Invalid input!\n");
    EXPECT_EQ(hex[0], '\0');
    EXPECT_EQ(raw[0], 0);
    EXPECT_EQ(raw[1], 0xff); // only the first byte is touched

    md5.update(std::string("c"));
    md5.finalize();
    testing::internal::CaptureStderr();
    md5.update(std::string("d"));
    md5.finalize();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "XeMD5::update:  Can't update a finalized digest!\n"
                                                      "XeMD5::finalize:  Already finalized this digest!\n");
    EXPECT_EQ(hexOf(md5), "900150983cd24fb0d6963f7d28e17f72");
}
