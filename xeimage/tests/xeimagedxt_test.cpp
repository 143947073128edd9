#include "xeimagedxt.h"

#include "xeimagebytes.h"
#include "xelogcapture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace
{
using Bytes = std::vector<std::uint8_t>;

XePointer<XeImageDXT> dxtImage(const Bytes& bytes)
{
    XePointer<XeImageDXT> image = new XeImageDXT();
    if (!bytes.empty())
    {
        std::memcpy(image->allocateData(static_cast<std::int32_t>(bytes.size())), bytes.data(), bytes.size());
    }
    return image;
}

Bytes bytesOf(XeImageBase& image)
{
    const std::uint8_t* data = image.getData();
    return data ? Bytes(data, data + image.getDataSize()) : Bytes();
}

// A 128-byte header in the DDS layout followed by the given level bytes.
Bytes ddsFile(const char* fourcc, std::uint32_t width, std::uint32_t height, std::uint32_t mips,
              const Bytes& levels)
{
    Bytes out(128, 0);
    std::memcpy(out.data(), "DDS ", 4);
    xe_write_le32(out.data() + 12, height);
    xe_write_le32(out.data() + 16, width);
    xe_write_le32(out.data() + 28, mips);
    std::memcpy(out.data() + 84, fourcc, 4);
    out.insert(out.end(), levels.begin(), levels.end());
    return out;
}

Bytes shortFile(std::uint32_t format, std::uint32_t discards, std::uint32_t width, std::uint32_t height,
                const Bytes& levels)
{
    Bytes out(16, 0);
    xe_write_le32(out.data(), format);
    xe_write_le32(out.data() + 4, discards);
    xe_write_le32(out.data() + 8, width);
    xe_write_le32(out.data() + 12, height);
    out.insert(out.end(), levels.begin(), levels.end());
    return out;
}

class DxtTest : public LogRecordsTest
{
};

TEST_F(DxtTest, FormatTableAndLevelArithmetic)
{
    EXPECT_EQ(XeImageDXT::formatFourCC(XeImageDXT::FORMAT_RGB8),
              xe_read_le32(reinterpret_cast<const std::uint8_t*>("RGB ")));
    EXPECT_EQ(XeImageDXT::formatFourCC(XeImageDXT::FORMAT_A8),
              xe_read_le32(reinterpret_cast<const std::uint8_t*>("A8  ")));
    EXPECT_EQ(XeImageDXT::formatFourCC(0), 0u);
    EXPECT_EQ(XeImageDXT::formatFourCC(15), 0u);
    EXPECT_EQ(XeImageDXT::formatBits(XeImageDXT::FORMAT_DXR5), 8);
    EXPECT_EQ(XeImageDXT::formatComponents(XeImageDXT::FORMAT_DXT1), 3);
    EXPECT_EQ(XeImageDXT::formatBits(XeImageDXT::FORMAT_DXT2), 0);
    EXPECT_EQ(XeImageDXT::formatComponents(99), 0);
    EXPECT_EQ(count(XeError::LEVEL_WARN, "XeImageDXT::Unknown format: 99"), 1u);

    struct Case
    {
        std::int32_t format;
        std::int64_t width, height, bytes;
    };
    const Case sizes[] = {
        {XeImageDXT::FORMAT_RGB8, 1, 1, 4},   {XeImageDXT::FORMAT_RGB8, 2, 2, 12},
        {XeImageDXT::FORMAT_RGBA8, 4, 4, 64}, {XeImageDXT::FORMAT_A8, 3, 1, 4},
        {XeImageDXT::FORMAT_DXR1, 1, 1, 8},   {XeImageDXT::FORMAT_DXT5, 1, 1, 16},
        {XeImageDXT::FORMAT_DXT1, 8, 4, 16},  {XeImageDXT::FORMAT_RGBA8, 65535, 65535, 17179344900},
    };
    for (const Case& c : sizes)
    {
        EXPECT_EQ(XeImageDXT::levelSize(c.format, c.width, c.height), c.bytes) << c.format << " " << c.width;
    }
    EXPECT_EQ(XeImageDXT::mipCount(256, 256), 9);
    EXPECT_EQ(XeImageDXT::mipCount(256, 64), 7);
    EXPECT_EQ(XeImageDXT::mipCount(64, 256), 7);
    EXPECT_EQ(XeImageDXT::mipCount(1, 1), 1);
}

TEST_F(DxtTest, EncodingWritesEveryMipLevelSmallestFirst)
{
    // 4 x 4 RGBA: pixel value = 16 x row + column in every channel.
    Bytes pixels;
    for (int i = 0; i < 16; ++i)
    {
        const std::uint8_t v = static_cast<std::uint8_t>((i / 4) * 16 + i % 4);
        pixels.insert(pixels.end(), {v, v, v, v});
    }
    XePointer<XeImageRaw> raw = new XeImageRaw(pixels.data(), 4, 4, 4);
    XePointer<XeImageDXT> image = new XeImageDXT();
    ASSERT_TRUE(image->encode(raw.get(), 0.f));
    ASSERT_EQ(image->getDataSize(), 212);
    EXPECT_EQ(image->getMipOffset(0), 148);
    EXPECT_EQ(image->getMipOffset(1), 132);
    EXPECT_EQ(image->getMipOffset(2), 128);
    EXPECT_EQ(image->getMipOffset(7), 128) << "beyond the last level: the header size";
    const Bytes file = bytesOf(*image);
    EXPECT_EQ(Bytes(file.begin(), file.begin() + 4), (Bytes{'D', 'D', 'S', ' '}));
    EXPECT_EQ(xe_read_le32(file.data() + 84), XeImageDXT::formatFourCC(XeImageDXT::FORMAT_RGBA8));
    EXPECT_EQ(xe_read_le32(file.data() + 28), 3u);
    EXPECT_EQ(Bytes(file.begin() + 148, file.end()), pixels);
    // Level 1 averages 2 x 2 blocks: (0 + 1 + 16 + 17) / 4 = 8, and so on.
    EXPECT_EQ(Bytes(file.begin() + 132, file.begin() + 136), (Bytes{8, 8, 8, 8}));
    EXPECT_EQ(Bytes(file.begin() + 144, file.begin() + 148), (Bytes{42, 42, 42, 42}));
    EXPECT_EQ(Bytes(file.begin() + 128, file.begin() + 132), (Bytes{25, 25, 25, 25}));

    // Reading the file back finds the same layout and every level decodes.
    XePointer<XeImageDXT> back = dxtImage(file);
    ASSERT_TRUE(back->updateData());
    EXPECT_EQ(back->getWidth(), 4);
    EXPECT_EQ(back->getComponents(), 4);
    EXPECT_EQ(back->getDiscardLevel(), 0);
    EXPECT_EQ(back->calcDataSize(0), 212);
    EXPECT_EQ(back->calcDataSize(2), 132);
    XePointer<XeImageRaw> out = new XeImageRaw();
    ASSERT_TRUE(back->decode(out.get(), 0.f));
    EXPECT_EQ(bytesOf(*out), pixels);

    // Channel counts without a format are refused.
    XePointer<XeImageRaw> two = new XeImageRaw(2, 2, 2);
    EXPECT_FALSE(image->encode(two.get(), 0.f));
    EXPECT_EQ(count(XeError::LEVEL_WARN, "XeImageDXT::encode: Unhandled channel number: 2"), 1u);
}

TEST_F(DxtTest, DecodingTakesTheDiscardLevelsBytes)
{
    // 4 x 2 RGB: levels 4 x 2 (24 bytes), 2 x 1 (8 with padding), 1 x 0
    // does not exist; stored smallest first.
    Bytes level1 = {1, 2, 3, 4, 5, 6, 0, 0};
    Bytes level0(24);
    for (std::size_t i = 0; i < level0.size(); ++i)
    {
        level0[i] = static_cast<std::uint8_t>(100 + i);
    }
    Bytes levels = level1;
    levels.insert(levels.end(), level0.begin(), level0.end());
    const Bytes dds = ddsFile("RGB ", 4, 2, 2, levels);

    XePointer<XeImageDXT> image = dxtImage(dds);
    ASSERT_TRUE(image->updateData());
    EXPECT_EQ(image->getFileHeaderSize(), 128);
    EXPECT_EQ(image->getDiscardLevel(), 0);
    struct Case
    {
        std::int8_t discard;
        std::uint16_t width, height;
        Bytes pixels;
    };
    const Case cases[] = {{-1, 4, 2, level0}, {0, 4, 2, level0}, {1, 2, 1, {1, 2, 3, 4, 5, 6}}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(static_cast<int>(c.discard));
        image->setDiscardLevel(c.discard);
        XePointer<XeImageRaw> raw = new XeImageRaw();
        ASSERT_TRUE(image->decode(raw.get(), 0.f));
        EXPECT_EQ(raw->getWidth(), c.width);
        EXPECT_EQ(raw->getHeight(), c.height);
        EXPECT_EQ(bytesOf(*raw), c.pixels);
    }

    // The same picture behind the short header.
    XePointer<XeImageDXT> short_form = dxtImage(shortFile(XeImageDXT::FORMAT_RGB8, 1, 4, 2, levels));
    ASSERT_TRUE(short_form->updateData());
    EXPECT_EQ(short_form->getFileHeaderSize(), 16);
    XePointer<XeImageRaw> raw = new XeImageRaw();
    ASSERT_TRUE(short_form->decode(raw.get(), 0.f));
    EXPECT_EQ(bytesOf(*raw), level0);

    // Only the small level arrived: the image says so, and level 0 fails.
    XePointer<XeImageDXT> partial = dxtImage(ddsFile("RGB ", 4, 2, 2, level1));
    ASSERT_TRUE(partial->updateData());
    EXPECT_EQ(partial->getDiscardLevel(), 1);
    partial->setDiscardLevel(0);
    EXPECT_FALSE(partial->decode(raw.get(), 0.f));
    EXPECT_EQ(XeImageFormatted::lastError(), "XeImageDXT trying to decode an image with not enough data!");

    // Compressed levels are stored, never decoded.
    XePointer<XeImageDXT> dxt5 = dxtImage(ddsFile("DXT5", 4, 4, 1, Bytes(16, 0)));
    ASSERT_TRUE(dxt5->updateData());
    EXPECT_FALSE(dxt5->decode(raw.get(), 0.f));
    EXPECT_EQ(count(XeError::LEVEL_WARN, "Attempt to decode compressed XeImageDXT to Raw (unsupported)"), 1u);
}

TEST_F(DxtTest, HeaderMipCountCapsTheDiscardLevel)
{
    // 64 x 64 A8 with only its four smallest levels (1, 2, 4 and 8 pixels
    // square): enough for level 3.
    const Bytes small_levels(4 + 4 + 16 + 64, 0);
    struct Case
    {
        std::uint32_t mips;
        std::int8_t discard;
    };
    const Case cases[] = {{20, 3}, {7, 3}, {3, 2}, {1, 0}};
    for (const Case& c : cases)
    {
        XePointer<XeImageDXT> image = dxtImage(ddsFile("A8  ", 64, 64, c.mips, small_levels));
        ASSERT_TRUE(image->updateData());
        EXPECT_EQ(image->getDiscardLevel(), c.discard) << c.mips;
    }
    XePointer<XeImageDXT> short_form = dxtImage(shortFile(XeImageDXT::FORMAT_A8, 20, 64, 64, small_levels));
    ASSERT_TRUE(short_form->updateData());
    EXPECT_EQ(short_form->getDiscardLevel(), 3);
}

TEST_F(DxtTest, UntrustedHeadersAreRefused)
{
    struct Case
    {
        const char* name;
        Bytes file;
        const char* message; // null: the not-enough-data warning
    };
    const Case cases[] = {
        {"no data", {}, "XeImageDXT uninitialized"},
        {"short header cut", Bytes(15, 3), nullptr},
        {"DDS header cut",
         []
         {
             Bytes file = ddsFile("RGB ", 1, 1, 1, {});
             file.resize(127);
             return file;
         }(),
         nullptr},
        {"width 0", ddsFile("RGB ", 0, 4, 1, {}), "XeImageDXT: dimensions out of range"},
        {"negative height", ddsFile("RGB ", 4, 0xFFFFFFFF, 1, {}), "XeImageDXT: dimensions out of range"},
        {"width beyond 16 bits", ddsFile("RGBA", 65536, 1, 1, {}), "XeImageDXT: dimensions out of range"},
        {"short form, huge", shortFile(4, 12, 0x7FFFFFFF, 0x7FFFFFFF, {}),
         "XeImageDXT: dimensions out of range"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        mRecorder->mRecords.clear();
        XePointer<XeImageDXT> image = dxtImage(c.file);
        EXPECT_FALSE(image->updateData());
        if (c.message)
        {
            EXPECT_EQ(XeImageFormatted::lastError(), c.message);
        }
        else
        {
            EXPECT_EQ(count(XeError::LEVEL_WARN, "XeImageDXT: not enough data"), 1u);
        }
    }

    // The largest picture a header may describe: its chain is far beyond
    // 32 bits, which the sizes report as saturated rather than wrapped.
    XePointer<XeImageDXT> huge = dxtImage(ddsFile("RGBA", 65535, 65535, 17, Bytes(64, 0)));
    ASSERT_TRUE(huge->updateData());
    EXPECT_EQ(huge->calcDataSize(0), INT32_MAX);
    EXPECT_EQ(huge->getDiscardLevel(), -1) << "no level fits in 64 bytes";
    huge->setDiscardLevel(0);
    XePointer<XeImageRaw> raw = new XeImageRaw();
    EXPECT_FALSE(huge->decode(raw.get(), 0.f));
}

TEST_F(DxtTest, EveryTruncationIsRefusedOrDecodedSafely)
{
    Bytes pixels(8 * 4 * 3, 77);
    XePointer<XeImageRaw> raw = new XeImageRaw(pixels.data(), 8, 4, 3);
    XePointer<XeImageDXT> encoded = new XeImageDXT();
    ASSERT_TRUE(encoded->encode(raw.get(), 0.f));
    const Bytes whole = bytesOf(*encoded);
    for (std::size_t length = 0; length <= whole.size(); ++length)
    {
        XePointer<XeImageDXT> image =
            dxtImage(Bytes(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(length)));
        XePointer<XeImageRaw> out = new XeImageRaw();
        // A partial chain may claim a level its bytes do not complete; the
        // decode must then refuse rather than read past the data.
        const bool decoded = image->updateData() && image->decode(out.get(), 0.f);
        if (length == whole.size())
        {
            EXPECT_TRUE(decoded);
            EXPECT_EQ(bytesOf(*out), pixels);
        }
    }
}

TEST_F(DxtTest, MadeByTheCodecFactory)
{
    XePointer<XeImageFormatted> image = XeImageFormatted::createFromType(CODEC_DXT);
    ASSERT_FALSE(image.isNull());
    EXPECT_EQ(image->getExtension(), "dxt");
    EXPECT_EQ(image->getHeaderSize(), 128);
}
} // namespace
