#include "xeimagetga.h"

#include "xelogcapture.h"
#include "xetesttempdir.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace
{
using Bytes = std::vector<std::uint8_t>;

struct TgaHeader
{
    std::uint8_t id_length = 0;
    std::uint8_t map_type = 0;
    std::uint8_t type = 2;
    std::uint16_t map_start = 0;
    std::uint16_t map_length = 0;
    std::uint8_t map_depth = 0;
    std::uint16_t width = 1;
    std::uint16_t height = 1;
    std::uint8_t depth = 24;
    std::uint8_t descriptor = 0;
};

constexpr std::uint8_t TOP_ORIGIN = 0x20;

// The 18 header bytes followed by the body (ID, map and pixels).
Bytes tgaFile(const TgaHeader& h, const Bytes& body)
{
    Bytes out = {h.id_length,
                 h.map_type,
                 h.type,
                 static_cast<std::uint8_t>(h.map_start),
                 static_cast<std::uint8_t>(h.map_start >> 8),
                 static_cast<std::uint8_t>(h.map_length),
                 static_cast<std::uint8_t>(h.map_length >> 8),
                 h.map_depth,
                 0,
                 0,
                 0,
                 0,
                 static_cast<std::uint8_t>(h.width),
                 static_cast<std::uint8_t>(h.width >> 8),
                 static_cast<std::uint8_t>(h.height),
                 static_cast<std::uint8_t>(h.height >> 8),
                 h.depth,
                 h.descriptor};
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

XePointer<XeImageTGA> tgaImage(const Bytes& bytes)
{
    XePointer<XeImageTGA> image = new XeImageTGA();
    std::memcpy(image->allocateData(static_cast<std::int32_t>(bytes.size())), bytes.data(), bytes.size());
    return image;
}

Bytes pixels(const XeImageRaw& image)
{
    const std::uint8_t* data = image.getData();
    return data ? Bytes(data, data + image.getDataSize()) : Bytes();
}

// Parses and decodes; the raw image's bytes, or nothing on failure.
Bytes decoded(const Bytes& file, std::int8_t* components = nullptr)
{
    XePointer<XeImageTGA> image = tgaImage(file);
    if (!image->updateData())
    {
        return {};
    }
    XePointer<XeImageRaw> raw = new XeImageRaw();
    if (!image->decode(raw.get(), 0.f))
    {
        return {};
    }
    if (components)
    {
        *components = raw->getComponents();
    }
    return pixels(*raw);
}

class TgaTest : public LogRecordsTest
{
};

TEST_F(TgaTest, ThirtyTwoBitImagesDropAlphaOnlyWhenAllOpaque)
{
    TgaHeader header;
    header.width = 2;
    header.depth = 32;
    TgaHeader rle = header;
    rle.type = 10;
    TgaHeader no_alpha_bits = header;
    no_alpha_bits.descriptor = 0; // says 0 alpha bits; 32-bit pixels carry alpha anyway
    struct Case
    {
        const char* name;
        Bytes file;
        std::int8_t components;
        Bytes expected;
    };
    const Case cases[] = {
        {"opaque", tgaFile(header, {1, 2, 3, 255, 4, 5, 6, 255}), 3, {3, 2, 1, 6, 5, 4}},
        {"one translucent", tgaFile(header, {1, 2, 3, 255, 4, 5, 6, 254}), 4, {3, 2, 1, 255, 6, 5, 4, 254}},
        {"rle opaque", tgaFile(rle, {0x81, 1, 2, 3, 255}), 3, {3, 2, 1, 3, 2, 1}},
        {"rle translucent", tgaFile(rle, {0x01, 1, 2, 3, 255, 4, 5, 6, 0}), 4, {3, 2, 1, 255, 6, 5, 4, 0}},
        {"no alpha bits", tgaFile(no_alpha_bits, {1, 2, 3, 9, 4, 5, 6, 255}), 4, {3, 2, 1, 9, 6, 5, 4, 255}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        XePointer<XeImageTGA> image = tgaImage(c.file);
        ASSERT_TRUE(image->updateData());
        EXPECT_EQ(image->getComponents(), 4);
        std::int8_t components = 0;
        EXPECT_EQ(decoded(c.file, &components), c.expected);
        EXPECT_EQ(components, c.components);
    }
}

TEST_F(TgaTest, TopAndBottomOriginTwinsDecodeIdentically)
{
    // A 2 x 2 picture; bottom-origin files list the bottom row first.
    TgaHeader truecolor;
    truecolor.type = 10;
    truecolor.width = 2;
    truecolor.height = 2;
    const Bytes bottom_row = {0x01, 10, 10, 10, 20, 20, 20};
    const Bytes top_row = {0x81, 30, 40, 50};
    TgaHeader truecolor_top = truecolor;
    truecolor_top.descriptor = TOP_ORIGIN;

    TgaHeader mapped;
    mapped.type = 1;
    mapped.map_type = 1;
    mapped.map_length = 3;
    mapped.map_depth = 24;
    mapped.width = 2;
    mapped.height = 2;
    mapped.depth = 8;
    const Bytes map = {0, 0, 255, 0, 255, 0, 255, 0, 0}; // red, green, blue as BGR
    TgaHeader mapped_top = mapped;
    mapped_top.descriptor = TOP_ORIGIN;
    TgaHeader mapped_rle = mapped;
    mapped_rle.type = 9;
    TgaHeader mapped_rle_top = mapped_rle;
    mapped_rle_top.descriptor = TOP_ORIGIN;
    auto withMap = [&map](const Bytes& indices) {
        Bytes body = map;
        body.insert(body.end(), indices.begin(), indices.end());
        return body;
    };
    struct Twins
    {
        const char* name;
        Bytes bottom_left;
        Bytes top_left;
        Bytes expected;
    };
    const Twins twins[] = {
        {"rle true colour",
         tgaFile(truecolor, [&] {
             Bytes b = bottom_row;
             b.insert(b.end(), top_row.begin(), top_row.end());
             return b;
         }()),
         tgaFile(truecolor_top, [&] {
             Bytes b = top_row;
             b.insert(b.end(), bottom_row.begin(), bottom_row.end());
             return b;
         }()),
         {10, 10, 10, 20, 20, 20, 50, 40, 30, 50, 40, 30}},
        {"colour-mapped", tgaFile(mapped, withMap({0, 1, 2, 2})), tgaFile(mapped_top, withMap({2, 2, 0, 1})),
         {255, 0, 0, 0, 255, 0, 0, 0, 255, 0, 0, 255}},
        {"colour-mapped rle", tgaFile(mapped_rle, withMap({0x01, 0, 1, 0x81, 2})),
         tgaFile(mapped_rle_top, withMap({0x81, 2, 0x01, 0, 1})), {255, 0, 0, 0, 255, 0, 0, 0, 255, 0, 0, 255}},
    };
    for (const Twins& t : twins)
    {
        SCOPED_TRACE(t.name);
        EXPECT_EQ(decoded(t.bottom_left), t.expected);
        EXPECT_EQ(decoded(t.top_left), t.expected);
    }
}

TEST_F(TgaTest, ColourMapLookupAndFiveBitPixels)
{
    // Map of two 16-bit entries starting at index 10: indices below take
    // entry 0, above the end the last entry.
    TgaHeader mapped;
    mapped.type = 1;
    mapped.map_type = 1;
    mapped.map_start = 10;
    mapped.map_length = 2;
    mapped.map_depth = 16;
    mapped.width = 4;
    mapped.depth = 8;
    const Bytes mapped_file = tgaFile(mapped, {0xFF, 0x7F, 0x21, 0x04, 5, 10, 11, 200});
    std::int8_t components = 0;
    EXPECT_EQ(decoded(mapped_file, &components),
              (Bytes{255, 255, 255, 255, 255, 255, 8, 8, 8, 8, 8, 8}));
    EXPECT_EQ(components, 3);

    TgaHeader direct16;
    direct16.width = 3;
    direct16.depth = 16;
    // 3 / 31 of full scale is 24.7: rounded, not truncated.
    EXPECT_EQ(decoded(tgaFile(direct16, {0xFF, 0x7F, 0x21, 0x04, 0x63, 0x0C})),
              (Bytes{255, 255, 255, 8, 8, 8, 25, 25, 25}));

    // True colour carrying a map: the map is skipped, not used.
    TgaHeader with_map;
    with_map.map_type = 1;
    with_map.map_length = 2;
    with_map.map_depth = 24;
    with_map.id_length = 2;
    EXPECT_EQ(decoded(tgaFile(with_map, {'i', 'd', 9, 9, 9, 8, 8, 8, 1, 2, 3})), (Bytes{3, 2, 1}));
}

TEST_F(TgaTest, AlphaGradientProcessing)
{
    TgaHeader mask;
    mask.type = 11;
    mask.depth = 8;
    mask.width = 5;
    const Bytes file = tgaFile(mask, {0x04, 0, 64, 128, 192, 255});
    struct Case
    {
        float domain;
        float weight;
        Bytes expected;
    };
    const Case cases[] = {
        {0.f, 0.f, {0, 0, 0, 0, 255}},          // threshold 255
        {0.f, 1.f, {255, 255, 255, 255, 255}},  // threshold 0
        {0.5f, 0.5f, {0, 0, 128, 255, 255}},    // x 2 - 127.5
    };
    for (const Case& c : cases)
    {
        XePointer<XeImageTGA> image = tgaImage(file);
        ASSERT_TRUE(image->updateData());
        XePointer<XeImageRaw> raw = new XeImageRaw();
        ASSERT_TRUE(image->decodeAndProcess(raw.get(), c.domain, c.weight));
        EXPECT_EQ(pixels(*raw), c.expected) << c.domain << " " << c.weight;
    }

    // Anything but a bottom-left one-component RLE mask is refused.
    TgaHeader flat = mask;
    flat.type = 3;
    XePointer<XeImageTGA> image = tgaImage(tgaFile(flat, {1, 2, 3, 4, 5}));
    ASSERT_TRUE(image->updateData());
    XePointer<XeImageRaw> raw = new XeImageRaw();
    EXPECT_FALSE(image->decodeAndProcess(raw.get(), 0.f, 0.f));
    EXPECT_EQ(count(XeError::LEVEL_WARN, "not a standard RLE, one component image"), 1u);
}

TEST_F(TgaTest, EncodeWritesUncompressedFilesThatDecodeBack)
{
    struct Case
    {
        std::int8_t components;
        Bytes raw;
        std::uint8_t type;
        std::uint8_t depth;
        Bytes file_pixels;
        Bytes decoded;
    };
    const Case cases[] = {
        {1, {7, 9}, 3, 8, {7, 9}, {7, 9}},
        {2, {7, 100, 9, 255}, 2, 32, {7, 7, 7, 100, 9, 9, 9, 255}, {7, 7, 7, 100, 9, 9, 9, 255}},
        {3, {1, 2, 3, 4, 5, 6}, 2, 24, {3, 2, 1, 6, 5, 4}, {1, 2, 3, 4, 5, 6}},
        {4, {1, 2, 3, 255, 4, 5, 6, 255}, 2, 32, {3, 2, 1, 255, 6, 5, 4, 255}, {1, 2, 3, 4, 5, 6}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(static_cast<int>(c.components));
        XePointer<XeImageRaw> raw = new XeImageRaw(c.raw.data(), 2, 1, c.components);
        XePointer<XeImageTGA> tga = new XeImageTGA();
        ASSERT_TRUE(tga->encode(raw.get(), 0.f));
        const Bytes file(tga->getData(), tga->getData() + tga->getDataSize());
        ASSERT_EQ(file.size(), 18 + c.file_pixels.size());
        EXPECT_EQ(file[2], c.type);
        EXPECT_EQ(file[16], c.depth);
        EXPECT_EQ(file[17], c.depth == 32 ? 8 : 0);
        EXPECT_EQ(Bytes(file.begin() + 18, file.end()), c.file_pixels);
        EXPECT_EQ(decoded(file), c.decoded);
    }
}

TEST_F(TgaTest, MalformedFilesAreRefusedWithoutReadingPastTheData)
{
    TgaHeader mapped;
    mapped.type = 1;
    mapped.map_type = 1;
    mapped.map_length = 200;
    mapped.map_depth = 24;
    mapped.depth = 8;
    TgaHeader empty_map = mapped;
    empty_map.map_length = 0;
    TgaHeader right = TgaHeader();
    right.descriptor = 0x10;
    struct HeaderCase
    {
        const char* name;
        Bytes file;
        const char* message;
    };
    auto typed = [](std::uint8_t type, std::uint8_t depth) {
        TgaHeader h;
        h.type = type;
        h.depth = depth;
        return tgaFile(h, {1, 2, 3});
    };
    const HeaderCase header_cases[] = {
        {"no image data", typed(0, 24), "Unable to load file.  TGA file contains no image data."},
        {"mapped 16-bit", typed(1, 16), "Unable to load file.  Colormapped images must have 8 bits per pixel."},
        {"grey 16-bit", typed(3, 16), "Unable to load file.  Monochrome images must have 8 bits per pixel."},
        {"grey rle 24-bit", typed(11, 24), "Unable to load file.  Monochrome images must have 8 bits per pixel."},
        {"type 5", typed(5, 24), "Unable to load file.  Unrecoginzed TGA image type."},
        {"20-bit", typed(2, 20), "Unable to load file. Unknown pixel size."},
        {"shorter than header", Bytes(10, 0), "Unable to load file.  TGA file is shorter than its header."},
        {"map past the end", tgaFile(mapped, Bytes(30, 1)), "Unable to load file.  TGA colormap does not fit in the file."},
        {"empty map", tgaFile(empty_map, {0}), "Unable to load file.  TGA colormap is empty."},
    };
    for (const HeaderCase& c : header_cases)
    {
        XePointer<XeImageTGA> image = tgaImage(c.file);
        EXPECT_FALSE(image->updateData()) << c.name;
        EXPECT_EQ(XeImageFormatted::lastError(), c.message) << c.name;
    }

    XePointer<XeImageTGA> right_origin = tgaImage(tgaFile(right, {1, 2, 3}));
    ASSERT_TRUE(right_origin->updateData());
    XePointer<XeImageRaw> raw = new XeImageRaw();
    EXPECT_FALSE(right_origin->decode(raw.get(), 0.f));
    EXPECT_EQ(XeImageFormatted::lastError(), "TGA images with origin on right side are not supported.");

    // Pixel data that runs out fails quietly; over-long packets stop at
    // the end of the picture.
    TgaHeader big;
    big.width = 4;
    big.height = 4;
    TgaHeader big_rle = big;
    big_rle.type = 10;
    TgaHeader big_mapped = big;
    big_mapped.type = 1;
    big_mapped.map_type = 1;
    big_mapped.map_length = 1;
    big_mapped.map_depth = 24;
    big_mapped.depth = 8;
    TgaHeader small_rle;
    small_rle.type = 10;
    small_rle.width = 2;
    EXPECT_TRUE(decoded(tgaFile(big, Bytes(4 * 4 * 3 - 1, 0))).empty());
    EXPECT_TRUE(decoded(tgaFile(big_rle, {0x83, 1, 2, 3, 0x05, 1, 2})).empty());
    EXPECT_TRUE(decoded(tgaFile(big_mapped, {1, 2, 3, 0, 0, 0})).empty());
    EXPECT_EQ(decoded(tgaFile(small_rle, {0xFF, 1, 2, 3})), (Bytes{3, 2, 1, 3, 2, 1}));
    EXPECT_EQ(decoded(tgaFile(small_rle, {0x7F, 1, 2, 3, 4, 5, 6})), (Bytes{3, 2, 1, 6, 5, 4}));
}

TEST_F(TgaTest, LoadFileChecksTheExtensionBeforeOpening)
{
    TempTestDir dir;
    ASSERT_TRUE(dir.create("xeimagetga"));
    TgaHeader header;
    const Bytes file = tgaFile(header, {1, 2, 3});
    const std::string content(file.begin(), file.end());
    for (const char* name : {"a.TGA", "x.tg", "abc"})
    {
        writeTestFile(dir.path(name), content);
    }
    XePointer<XeImageTGA> upper = new XeImageTGA(dir.path("a.TGA"));
    EXPECT_EQ(upper->getDataSize(), static_cast<std::int32_t>(file.size()));
    EXPECT_EQ(upper->getComponents(), 3);

    for (const char* name : {"x.tg", "abc"})
    {
        XePointer<XeImageTGA> refused = new XeImageTGA();
        EXPECT_FALSE(refused->loadFile(dir.path(name))) << name;
        EXPECT_EQ(refused->getDataSize(), 0);
    }
    EXPECT_FALSE(XePointer<XeImageTGA>(new XeImageTGA())->loadFile("abc"));
    EXPECT_EQ(count(XeError::LEVEL_WARN, "Couldn't"), 0u) << "nothing was opened";

    XePointer<XeImageTGA> missing = new XeImageTGA();
    EXPECT_FALSE(missing->loadFile(dir.path("missing.tga")));
    EXPECT_EQ(count(XeError::LEVEL_WARN, "Couldn't open file " + dir.path("missing.tga")), 1u);

    writeTestFile(dir.path("bad.tga"), std::string(20, '\0'));
    XePointer<XeImageTGA> bad = new XeImageTGA();
    EXPECT_FALSE(bad->loadFile(dir.path("bad.tga")));
    EXPECT_EQ(bad->getDataSize(), 0);
    EXPECT_EQ(count(XeError::LEVEL_WARN, "Couldn't decode file "), 1u);
}

TEST_F(TgaTest, FactoryMakesTgaImages)
{
    XePointer<XeImageFormatted> made = XeImageFormatted::createFromType(CODEC_TGA);
    ASSERT_TRUE(made.notNull());
    EXPECT_EQ(made->getExtension(), "tga");
}

} // namespace
