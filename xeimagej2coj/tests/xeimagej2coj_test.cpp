#include "xeimagej2coj.h"

#include "xelogcapture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace
{
using Bytes = std::vector<std::uint8_t>;

class J2COJTest : public LogRecordsTest
{
protected:
    void SetUp() override
    {
        LogRecordsTest::SetUp();
        XeImageJ2COJ::install();
    }
    void TearDown() override
    {
        XeImageJ2C::setEngineFactory(nullptr);
        LogRecordsTest::TearDown();
    }
};

// A picture with detail at every scale: each sample depends on its row,
// column and channel.
XePointer<XeImageRaw> pattern(std::uint16_t width, std::uint16_t height, std::int8_t components)
{
    XePointer<XeImageRaw> raw = new XeImageRaw(width, height, components);
    std::uint8_t* out = raw->getData();
    for (int y = 0; y < height; ++y)
    {
        for (int x = 0; x < width; ++x)
        {
            for (int c = 0; c < components; ++c)
            {
                *out++ = static_cast<std::uint8_t>((x * 3 + y * 5 + c * 60 + ((x ^ y) & 16) * 4) & 0xFF);
            }
        }
    }
    return raw;
}

XePointer<XeImageJ2C> encodeImage(const XeImageRaw* raw, bool lossless, const char* comment = nullptr)
{
    XePointer<XeImageJ2C> image = new XeImageJ2C();
    image->setLossless(lossless);
    EXPECT_TRUE(image->encode(raw, comment, 0.f));
    return image;
}

Bytes bytesOf(const XeImageBase& image)
{
    const std::uint8_t* data = image.getData();
    return data ? Bytes(data, data + image.getDataSize()) : Bytes();
}

// The coding-style fields of the codestream's COD marker.
struct CodingStyle
{
    int progression = -1;
    int layers = -1;
    int mct = -1;
    int transform = -1; // 0: irreversible 9-7, 1: reversible 5-3
};

CodingStyle codingStyle(const Bytes& codestream)
{
    CodingStyle style;
    for (std::size_t i = 0; i + 12 < codestream.size(); ++i)
    {
        if (codestream[i] == 0xFF && codestream[i + 1] == 0x52)
        {
            const std::uint8_t* cod = codestream.data() + i + 4; // past marker and length
            style.progression = cod[1];
            style.layers = (cod[2] << 8) | cod[3];
            style.mct = cod[4];
            style.transform = cod[9];
            break;
        }
    }
    return style;
}

TEST_F(J2COJTest, EncodesLossyInLayersAndLosslessInOne)
{
    XePointer<XeImageRaw> raw = pattern(256, 256, 3);
    XePointer<XeImageJ2C> lossy = encodeImage(raw.get(), false);
    XePointer<XeImageJ2C> lossless = encodeImage(raw.get(), true, "made by a test");
    struct Case
    {
        const char* name;
        XeImageJ2C* image;
        int layers;
        int transform;
    };
    const Case cases[] = {{"lossy", lossy.get(), 4, 0}, {"lossless", lossless.get(), 1, 1}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const Bytes codestream = bytesOf(*c.image);
        ASSERT_GT(codestream.size(), 100u);
        const CodingStyle style = codingStyle(codestream);
        EXPECT_EQ(style.progression, 1) << "RLCP";
        EXPECT_EQ(style.layers, c.layers);
        EXPECT_EQ(style.mct, 1);
        EXPECT_EQ(style.transform, c.transform);
        // The encode read its own header back.
        EXPECT_EQ(c.image->getWidth(), 256);
        EXPECT_EQ(c.image->getHeight(), 256);
        EXPECT_EQ(c.image->getComponents(), 3);
    }
    const std::string lossy_text(reinterpret_cast<const char*>(lossy->getData()), lossy->getDataSize());
    const std::string lossless_text(reinterpret_cast<const char*>(lossless->getData()),
                                    lossless->getDataSize());
    EXPECT_NE(lossy_text.find("no comment"), std::string::npos);
    EXPECT_NE(lossless_text.find("made by a test"), std::string::npos);
    EXPECT_LT(lossy->getDataSize(), lossless->getDataSize());

    // Lossless comes back exact, rows in the same order.
    ASSERT_TRUE(lossless->updateData());
    lossless->setDiscardLevel(0);
    XePointer<XeImageRaw> back = new XeImageRaw();
    ASSERT_TRUE(lossless->decode(back.get(), 0.f));
    EXPECT_EQ(bytesOf(*back), bytesOf(*raw));

    struct Layers
    {
        std::uint64_t area;
        int layers;
    };
    for (const Layers& l : {Layers{1024, 2}, Layers{1025, 3}, Layers{16384, 3}, Layers{262144, 4},
                            Layers{1048576, 5}, Layers{1048577, 6}})
    {
        EXPECT_EQ(XeImageJ2COJ::layerCount(l.area), l.layers) << l.area;
    }
}

TEST_F(J2COJTest, DecodesAtADiscardLevelAndFromTruncatedData)
{
    XePointer<XeImageRaw> raw = pattern(256, 256, 3);
    XePointer<XeImageJ2C> image = encodeImage(raw.get(), false);
    struct Case
    {
        std::int8_t discard;
        std::uint16_t size;
    };
    for (const Case& c : {Case{0, 256}, Case{2, 64}, Case{5, 8}})
    {
        image->setDiscardLevel(c.discard);
        XePointer<XeImageRaw> out = new XeImageRaw();
        ASSERT_TRUE(image->decode(out.get(), 0.f)) << static_cast<int>(c.discard);
        EXPECT_EQ(out->getWidth(), c.size);
        EXPECT_EQ(out->getHeight(), c.size);
        EXPECT_EQ(out->getComponents(), 3);
        EXPECT_EQ(image->getDiscardLevel(), c.discard);
    }

    // A byte limit below the data: the first part of the codestream still
    // decodes, with less detail than the whole.
    image->setDiscardLevel(0);
    XePointer<XeImageRaw> whole = new XeImageRaw();
    ASSERT_TRUE(image->decode(whole.get(), 0.f));
    image->setByteLimit(image->getDataSize() / 4);
    XePointer<XeImageRaw> partial = new XeImageRaw();
    ASSERT_TRUE(image->decode(partial.get(), 0.f));
    EXPECT_EQ(partial->getWidth(), 256);
    EXPECT_NE(bytesOf(*partial), bytesOf(*whole));
    EXPECT_LT(image->getDecodedDiscardLevel(), 6);

    // A discard level beyond what the codestream has fails instead of
    // answering with unwritten pixels.
    image->setByteLimit(0);
    image->setDiscardLevel(7);
    XePointer<XeImageRaw> too_far = new XeImageRaw();
    EXPECT_FALSE(image->decode(too_far.get(), 0.f));
}

TEST_F(J2COJTest, ChannelRangesAndRowOrder)
{
    // Four channels whose rows can be told apart: the first raw row (the
    // bottom of the picture) must be the codestream's last row.
    XePointer<XeImageRaw> raw = pattern(32, 32, 4);
    XePointer<XeImageJ2C> image = encodeImage(raw.get(), true);
    image->setDiscardLevel(0);
    struct Case
    {
        int first, count;
        std::int8_t components; // 0: the decode fails
        int source_channel;
    };
    const Case cases[] = {{0, 4, 4, 0}, {1, 2, 2, 1}, {3, 4, 1, 3},
                          {4, 4, 0, 0}, {9, 1, 0, 0}, {-1, 4, 0, 0}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.first);
        XePointer<XeImageRaw> out = new XeImageRaw(32, 32, 1);
        const bool decoded = image->decodeChannels(out.get(), 0.f, c.first, c.count);
        EXPECT_EQ(decoded, c.components != 0);
        if (!decoded)
        {
            continue;
        }
        ASSERT_EQ(out->getComponents(), c.components);
        const std::uint8_t* got = out->getData();
        const std::uint8_t* want = raw->getData();
        for (int pixel = 0; pixel < 32 * 32; ++pixel)
        {
            for (int k = 0; k < c.components; ++k)
            {
                ASSERT_EQ(got[pixel * c.components + k], want[pixel * 4 + c.source_channel + k]) << pixel;
            }
        }
    }
}

TEST_F(J2COJTest, HeaderReadingAndItsLimits)
{
    XePointer<XeImageRaw> raw = pattern(64, 48, 1);
    XePointer<XeImageJ2C> encoded = encodeImage(raw.get(), false);
    const Bytes codestream = bytesOf(*encoded);
    auto loaded = [](const Bytes& bytes)
    {
        XePointer<XeImageJ2C> image = new XeImageJ2C();
        std::uint8_t* block = xe_image_alloc(bytes.size());
        std::memcpy(block, bytes.data(), bytes.size());
        const bool ok = image->checkData(block, static_cast<std::int32_t>(bytes.size()));
        return std::make_pair(ok, image);
    };
    auto [ok, image] = loaded(codestream);
    ASSERT_TRUE(ok);
    EXPECT_EQ(image->getWidth(), 64);
    EXPECT_EQ(image->getHeight(), 48);
    EXPECT_EQ(image->getComponents(), 1);
    EXPECT_EQ(image->getDiscardLevel(), 0) << "one tile";

    // The SIZ marker follows the start of codestream: Xsiz at 8, Ysiz at
    // 12, XTsiz at 24, YTsiz at 28. A picture beyond 16 bits is refused.
    auto patched = [&codestream](std::size_t at, std::uint32_t value)
    {
        Bytes out = codestream;
        out[at] = static_cast<std::uint8_t>(value >> 24);
        out[at + 1] = static_cast<std::uint8_t>(value >> 16);
        out[at + 2] = static_cast<std::uint8_t>(value >> 8);
        out[at + 3] = static_cast<std::uint8_t>(value);
        return out;
    };
    Bytes wide = patched(8, 70000);
    wide = [&]
    {
        Bytes out = wide;
        const Bytes tile = patched(24, 70000);
        std::memcpy(out.data() + 24, tile.data() + 24, 4);
        return out;
    }();
    EXPECT_FALSE(loaded(wide).first);
    Bytes garbage(200, 0x5A);
    EXPECT_FALSE(loaded(garbage).first);
    XePointer<XeImageRaw> out = new XeImageRaw();
    EXPECT_FALSE(loaded(garbage).second->decode(out.get(), 0.f));

    // Every truncation of the codestream reads or fails safely.
    for (std::size_t length = 16; length < codestream.size(); length += 7)
    {
        auto [read, part] =
            loaded(Bytes(codestream.begin(), codestream.begin() + static_cast<std::ptrdiff_t>(length)));
        if (read)
        {
            part->setDiscardLevel(0);
            part->decode(out.get(), 0.f);
        }
    }
    EXPECT_EQ(XeImageJ2C::describeEngine().rfind("OpenJPEG runtime: 2.", 0), 0u);
}

TEST_F(J2COJTest, OutputCapacityFirstGuess)
{
    struct Case
    {
        std::uint32_t width, height;
        std::uint64_t bytes;
    };
    const Case cases[] = {{3, 64, 0},      {64, 3, 0},           {4, 4, 12288},
                          {64, 64, 12288}, {1024, 512, 1572864}, {127, 65, 12288}};
    for (const Case& c : cases)
    {
        EXPECT_EQ(XeImageJ2COJ::initialOutputCapacity(c.width, c.height), c.bytes)
            << c.width << "x" << c.height;
    }
    // Small pictures (the smallest start from no capacity, all have room
    // for fewer wavelet levels than the default) still encode.
    for (std::uint16_t size : {1, 2, 3, 16, 31})
    {
        SCOPED_TRACE(size);
        XePointer<XeImageRaw> tiny = pattern(size, size, 3);
        XePointer<XeImageJ2C> image = new XeImageJ2C();
        image->setLossless(true);
        ASSERT_TRUE(image->encode(tiny.get(), 0.f));
        image->setDiscardLevel(0);
        XePointer<XeImageRaw> back = new XeImageRaw();
        ASSERT_TRUE(image->decode(back.get(), 0.f));
        EXPECT_EQ(bytesOf(*back), bytesOf(*tiny));
    }
}

TEST_F(J2COJTest, MemoryStreamsStayInsideTheirBytes)
{
    std::uint8_t source[10] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
    J2CMemoryStream in;
    in.mData = source;
    in.mSize = sizeof(source);
    std::uint8_t buffer[16] = {};
    EXPECT_EQ(J2CMemoryStream::read(buffer, 4, &in), 4u);
    EXPECT_EQ(J2CMemoryStream::skip(5, &in), 5);
    EXPECT_EQ(J2CMemoryStream::read(buffer, 16, &in), 1u);
    EXPECT_EQ(buffer[0], 9);
    EXPECT_EQ(J2CMemoryStream::read(buffer, 1, &in), static_cast<std::size_t>(-1));
    EXPECT_EQ(J2CMemoryStream::skip(-11, &in), -1);
    EXPECT_EQ(in.mOffset, 0u);
    EXPECT_EQ(J2CMemoryStream::skip(INT64_MAX, &in), -1);
    EXPECT_EQ(in.mOffset, 10u);
    EXPECT_EQ(J2CMemoryStream::skip(INT64_MIN, &in), -1);
    EXPECT_EQ(J2CMemoryStream::seek(10, &in), 1);
    EXPECT_EQ(J2CMemoryStream::seek(11, &in), 0);
    EXPECT_EQ(J2CMemoryStream::seek(-1, &in), 0);
    EXPECT_EQ(in.mOffset, 10u);
    J2CMemoryStream::release(&in);
    EXPECT_EQ(in.mData, nullptr);

    // Output grows from 1024 by doubling, never past 512 MiB.
    J2CMemoryStream out;
    EXPECT_EQ(J2CMemoryStream::write(source, 10, &out), 10u);
    EXPECT_EQ(out.mSize, 1024u);
    out.mOffset = 1020;
    EXPECT_EQ(J2CMemoryStream::write(source, 10, &out), 10u);
    EXPECT_EQ(out.mSize, 2048u);
    EXPECT_EQ(out.mWritten, 1030u);
    EXPECT_EQ(Bytes(out.mData, out.mData + 10), Bytes(source, source + 10)) << "old bytes kept";
    EXPECT_EQ(J2CMemoryStream::write(source, J2CMemoryStream::MAX_OUTPUT_SIZE, &out), 0u);
    EXPECT_EQ(J2CMemoryStream::write(source, SIZE_MAX, &out), 0u) << "offset + count overflows";
    EXPECT_EQ(out.mSize, 2048u);
    J2CMemoryStream::release(&out);
    EXPECT_EQ(out.mSize, 0u);
}
} // namespace
