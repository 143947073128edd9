#include "qdxxhash.h"

#include <gtest/gtest.h>

#include <xxhash.h>

#include "xelogcapture.h"

namespace
{
TEST(QDXXH64, FreshDigestIsTheDigestOfNothing)
{
    QDXXH64 hash;
    EXPECT_EQ(hash.digest(), 0x2D06800538D394C2ull);
    EXPECT_EQ(QDXXH64::digest("", 0), 0x2D06800538D394C2ull);
}

TEST(QDXXH64, PiecesEqualTheWhole)
{
    const std::string text = "The quick brown fox jumps over the lazy dog";
    for (std::size_t cut : {std::size_t(0), std::size_t(1), std::size_t(17), text.size()})
    {
        QDXXH64 hash;
        hash.update(text.substr(0, cut));
        hash.update(text.data() + cut, text.size() - cut);
        EXPECT_EQ(hash.digest(), QDXXH64::digest(text.data(), text.size())) << cut;
        // Asking for the digest does not end the stream.
        hash.update("!");
        EXPECT_EQ(hash.digest(), QDXXH64::digest((text + "!").data(), text.size() + 1));
    }
    EXPECT_EQ(QDXXH64::digest(text.data(), text.size()), XXH3_64bits(text.data(), text.size()));
}

TEST(QDXXH64, FinalizedDigestRefusesMoreWork)
{
    QDXXH64 hash;
    hash.update("abc");
    hash.finalize();
    const std::uint64_t expected = QDXXH64::digest("abc", 3);
    EXPECT_EQ(hash.digest(), expected);

    ScopedLogCapture log;
    hash.update("more");
    EXPECT_EQ(log.count("Cannot update a finalized digest !"), 1);
    EXPECT_EQ(hash.digest(), expected);
    hash.finalize();
    EXPECT_EQ(log.count("Already finalized !"), 1);
    EXPECT_EQ(hash.digest(), expected);

    // init starts over.
    hash.init();
    EXPECT_EQ(hash.digest(), 0x2D06800538D394C2ull);
}

TEST(QDXXH128, DigestIsTheLittleEndianHalvesAsAnId)
{
    const std::string text = "stonebay";
    const XXH128_hash_t raw = XXH3_128bits(text.data(), text.size());
    const XeUUID id = QDXXH128::digest(text.data(), text.size());
    for (int i = 0; i < 8; ++i)
    {
        EXPECT_EQ(id.mData[i], static_cast<unsigned char>(raw.low64 >> (8 * i)));
        EXPECT_EQ(id.mData[8 + i], static_cast<unsigned char>(raw.high64 >> (8 * i)));
    }
    XeUUID viaString;
    QDXXH128::digest(viaString, text);
    EXPECT_EQ(viaString, id);

    // The result may be the input buffer itself.
    XeUUID inPlace;
    std::memcpy(inPlace.mData, "0123456789abcdef", 16);
    const XeUUID expected = QDXXH128::digest("0123456789abcdef", 16);
    QDXXH128::digest(inPlace, inPlace.mData, 16);
    EXPECT_EQ(inPlace, expected);
}

TEST(QDXXH128, StreamDigestKeepsTheStateUsable)
{
    QDXXH128 hash;
    EXPECT_EQ(hash.digest(), QDXXH128::digest("", 0));
    hash.update("hello ");
    const XeUUID first = hash.digest();
    hash.update(std::string("world"));
    const XeUUID second = hash.digest();
    EXPECT_NE(first, second);
    EXPECT_EQ(first, QDXXH128::digest("hello ", 6));
    EXPECT_EQ(second, QDXXH128::digest("hello world", 11));
}
} // namespace
