#include "xeimagebmp.h"

#include "xeimagebytes.h"
#include "xelogcapture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace
{
using Bytes = std::vector<std::uint8_t>;

// A BMP file to build: the info header (40 bytes unless said otherwise),
// the three bit-field masks a 40-byte bit-field header carries, the colour
// table and the pixel bytes exactly as they stand in the file.
struct BmpSpec
{
    std::int32_t width = 1;
    std::int32_t height = 1;
    std::uint16_t bits = 24;
    std::uint32_t compression = 0;
    std::int32_t info_size = 40;
    std::uint32_t colors_used = 0;
    Bytes masks; // written right after the info header
    Bytes table; // blue, green, red, reserved per entry
    Bytes pixels;
};

void put32(Bytes& out, std::size_t at, std::uint32_t value)
{
    xe_write_le32(out.data() + at, value);
}

Bytes bmpFile(const BmpSpec& s)
{
    const std::size_t info = static_cast<std::size_t>(s.info_size < 40 ? 40 : s.info_size);
    Bytes out(14 + info, 0);
    out[0] = 'B';
    out[1] = 'M';
    put32(out, 14, static_cast<std::uint32_t>(s.info_size));
    put32(out, 18, static_cast<std::uint32_t>(s.width));
    put32(out, 22, static_cast<std::uint32_t>(s.height));
    xe_write_le16(out.data() + 26, 1);
    xe_write_le16(out.data() + 28, s.bits);
    put32(out, 30, s.compression);
    put32(out, 46, s.colors_used);
    if (s.info_size >= 108)
    {
        std::memcpy(out.data() + 54, s.masks.data(), s.masks.size());
    }
    else
    {
        out.insert(out.end(), s.masks.begin(), s.masks.end());
    }
    out.insert(out.end(), s.table.begin(), s.table.end());
    put32(out, 10, static_cast<std::uint32_t>(out.size()));
    out.insert(out.end(), s.pixels.begin(), s.pixels.end());
    put32(out, 2, static_cast<std::uint32_t>(out.size()));
    return out;
}

Bytes masks(std::initializer_list<std::uint32_t> values)
{
    Bytes out(values.size() * 4);
    std::size_t at = 0;
    for (std::uint32_t v : values)
    {
        put32(out, at, v);
        at += 4;
    }
    return out;
}

XePointer<XeImageBMP> bmpImage(const Bytes& bytes)
{
    XePointer<XeImageBMP> image = new XeImageBMP();
    if (!bytes.empty())
    {
        std::memcpy(image->allocateData(static_cast<std::int32_t>(bytes.size())), bytes.data(), bytes.size());
    }
    return image;
}

Bytes pixelsOf(const XeImageRaw& raw)
{
    const std::uint8_t* data = raw.getData();
    return data ? Bytes(data, data + raw.getDataSize()) : Bytes();
}

// Parses and decodes; the raw pixels, or nothing when either step fails.
Bytes decoded(const Bytes& file)
{
    XePointer<XeImageBMP> image = bmpImage(file);
    XePointer<XeImageRaw> raw = new XeImageRaw();
    if (!image->updateData() || !image->decode(raw.get(), 0.f))
    {
        return {};
    }
    EXPECT_EQ(raw->getComponents(), 3);
    return pixelsOf(*raw);
}

class BmpTest : public LogRecordsTest
{
};

TEST_F(BmpTest, TwentyFourBitRowsArePaddedAndTopDownTwinsMatch)
{
    struct Case
    {
        std::int32_t width;
        std::size_t padding;
    };
    const Case cases[] = {{1, 1}, {2, 2}, {3, 3}, {4, 0}, {5, 1}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.width);
        // Two rows: the bottom one dark, the top one light, each pixel BGR.
        Bytes bottom, top, expected_bottom, expected_top;
        for (int x = 0; x < c.width; ++x)
        {
            const std::uint8_t v = static_cast<std::uint8_t>(x);
            bottom.insert(bottom.end(), {v, 1, 2});
            top.insert(top.end(), {v, 201, 202});
            expected_bottom.insert(expected_bottom.end(), {2, 1, v});
            expected_top.insert(expected_top.end(), {202, 201, v});
        }
        const Bytes pad(c.padding, 0xEE);
        BmpSpec up;
        up.width = c.width;
        up.height = 2;
        for (const Bytes* row : {&bottom, &top})
        {
            up.pixels.insert(up.pixels.end(), row->begin(), row->end());
            up.pixels.insert(up.pixels.end(), pad.begin(), pad.end());
        }
        BmpSpec down = up;
        down.height = -2;
        down.pixels.clear();
        for (const Bytes* row : {&top, &bottom})
        {
            down.pixels.insert(down.pixels.end(), row->begin(), row->end());
            down.pixels.insert(down.pixels.end(), pad.begin(), pad.end());
        }
        Bytes expected = expected_bottom;
        expected.insert(expected.end(), expected_top.begin(), expected_top.end());
        EXPECT_EQ(decoded(bmpFile(up)), expected);
        EXPECT_EQ(decoded(bmpFile(down)), expected);

        // One byte short of the last row's padding is not enough data.
        BmpSpec short_file = up;
        short_file.pixels.pop_back();
        if (c.padding == 0)
        {
            EXPECT_TRUE(decoded(bmpFile(short_file)).empty());
        }

        // Encoding pads the same way.
        XePointer<XeImageRaw> raw =
            new XeImageRaw(expected.data(), static_cast<std::uint16_t>(c.width), 2, 3);
        XePointer<XeImageBMP> encoded = new XeImageBMP();
        ASSERT_TRUE(encoded->encode(raw.get(), 0.f));
        EXPECT_EQ(encoded->getDataSize(), static_cast<std::int32_t>(54 + 2 * (3 * c.width + c.padding)));
        const std::uint8_t* bytes = encoded->getData();
        EXPECT_EQ(decoded(Bytes(bytes, bytes + encoded->getDataSize())), expected);
    }
}

TEST_F(BmpTest, EightBitPalettesNeedTheFullTable)
{
    Bytes table(256 * 4, 0);
    for (int i = 0; i < 256; ++i)
    {
        table[i * 4] = static_cast<std::uint8_t>(i);           // blue
        table[i * 4 + 1] = static_cast<std::uint8_t>(255 - i); // green
        table[i * 4 + 2] = 7;                                  // red
    }
    BmpSpec full;
    full.width = 3;
    full.bits = 8;
    full.table = table;
    full.pixels = {0, 200, 255, 0xEE};
    XePointer<XeImageBMP> image = bmpImage(bmpFile(full));
    ASSERT_TRUE(image->updateData());
    EXPECT_EQ(image->getColorCount(), 256);
    EXPECT_EQ(image->getComponents(), 1);
    EXPECT_EQ(decoded(bmpFile(full)), (Bytes{7, 255, 0, 7, 55, 200, 7, 0, 255}));

    BmpSpec sixteen = full;
    sixteen.colors_used = 16;
    sixteen.table.resize(16 * 4);
    XePointer<XeImageBMP> small = bmpImage(bmpFile(sixteen));
    ASSERT_TRUE(small->updateData());
    EXPECT_EQ(small->getColorCount(), 16);
    EXPECT_EQ(small->getComponents(), 1);
    XePointer<XeImageRaw> raw = new XeImageRaw();
    EXPECT_FALSE(small->decode(raw.get(), 0.f));
    EXPECT_EQ(XeImageFormatted::lastError(), "No Error");
}

TEST_F(BmpTest, ThirtyTwoBitPixelsGoThroughTheMasks)
{
    struct Case
    {
        const char* name;
        BmpSpec spec;
        Bytes expected;
    };
    BmpSpec plain;
    plain.width = 2;
    plain.bits = 32;
    plain.pixels = {10, 20, 30, 99, 40, 50, 60, 0}; // blue, green, red, x
    BmpSpec bitfields = plain;
    bitfields.compression = 3;
    bitfields.masks = masks({0xF800, 0x7E0, 0x1F});
    // 0xFFFF: every channel at its maximum; 0x0821: 1 of each.
    bitfields.pixels = {0xFF, 0xFF, 0, 0, 0x21, 0x08, 0, 0};
    BmpSpec extended = plain;
    extended.info_size = 108;
    extended.compression = 3;
    extended.masks = masks({0xFF0000, 0, 0xFF, 0xFF000000});
    const Case cases[] = {
        {"default masks", plain, {30, 20, 10, 60, 50, 40}},
        {"5-6-5 bit fields, unscaled", bitfields, {31, 63, 31, 1, 1, 1}},
        {"extended header, green mask 0", extended, {30, 0, 10, 60, 0, 40}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(decoded(bmpFile(c.spec)), c.expected);
    }
}

TEST_F(BmpTest, RefusedFilesRecordWhy)
{
    BmpSpec ok;
    ok.pixels = {1, 2, 3, 0};
    auto with = [&ok](auto change)
    {
        BmpSpec s = ok;
        change(s);
        return bmpFile(s);
    };
    Bytes os2_array = bmpFile(ok);
    os2_array[1] = 'A';
    const Bytes png = {137, 80, 78, 71, 13, 10, 26, 10, 0, 0, 0, 13, 'I', 'H', 'D', 'R'};
    Bytes truncated = bmpFile(ok);
    truncated.resize(53);
    Bytes short_masks = with(
        [](BmpSpec& s)
        {
            s.bits = 32;
            s.compression = 3;
        });
    short_masks.resize(60);
    struct Case
    {
        const char* name;
        Bytes file;
        const char* message;
    };
    const Case cases[] = {
        {"16 bits", with([](BmpSpec& s) { s.bits = 16; }), "Unsupported bit depth"},
        {"4 bits", with([](BmpSpec& s) { s.bits = 4; }), "Unsupported bit depth"},
        {"7 bits", with([](BmpSpec& s) { s.bits = 7; }), "Unrecognized bit depth"},
        {"RLE8",
         with(
             [](BmpSpec& s)
             {
                 s.bits = 8;
                 s.compression = 1;
             }),
         "8 bit RLE compression not supported."},
        {"RLE4", with([](BmpSpec& s) { s.compression = 2; }), "4 bit RLE compression not supported."},
        {"JPEG inside", with([](BmpSpec& s) { s.compression = 4; }), "Unsupported compression format."},
        {"bit fields at 24 bits", with([](BmpSpec& s) { s.compression = 3; }),
         "Bitfield encoding requires 16 or 32 bits per pixel."},
        {"bit fields with a table",
         with(
             [](BmpSpec& s)
             {
                 s.bits = 32;
                 s.compression = 3;
                 s.colors_used = 2;
             }),
         "Bitfield encoding is not compatible with a color table."},
        {"core header", with([](BmpSpec& s) { s.info_size = 12; }),
         "Windows 2.x and OS/2 1.x BMP files are not supported"},
        {"OS/2 2.x header", with([](BmpSpec& s) { s.info_size = 64; }),
         "OS/2 2.x BMP files are not supported"},
        {"bitmap array", os2_array, "OS/2 bitmap array BMP files are not supported"},
        {"a PNG", png, "Does not appear to be a bitmap file"},
        {"no data", {}, "Uninitialized instance of XeImageBMP"},
        {"header cut short", truncated, "BMP file is shorter than its header"},
        {"masks cut short", short_masks, "BMP file is shorter than its header"},
        {"zero width", with([](BmpSpec& s) { s.width = 0; }), "BMP dimensions are out of range"},
        {"negative width", with([](BmpSpec& s) { s.width = -4; }), "BMP dimensions are out of range"},
        {"width beyond 16 bits", with([](BmpSpec& s) { s.width = 65536; }),
         "BMP dimensions are out of range"},
        {"height beyond 16 bits", with([](BmpSpec& s) { s.height = -65536; }),
         "BMP dimensions are out of range"},
        {"lowest height", with([](BmpSpec& s) { s.height = INT32_MIN; }), "BMP dimensions are out of range"},
        {"table beyond the data",
         with(
             [](BmpSpec& s)
             {
                 s.bits = 8;
                 s.colors_used = 0x7FFFFFFF;
             }),
         "BMP color table lies beyond the end of the file"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        XePointer<XeImageBMP> image = bmpImage(c.file);
        EXPECT_FALSE(image->updateData());
        EXPECT_EQ(XeImageFormatted::lastError(), c.message);
    }
}

TEST_F(BmpTest, PixelDataOutsideTheFileFailsTheDecode)
{
    BmpSpec spec;
    spec.width = 2;
    spec.height = 2;
    spec.pixels = Bytes(16, 9);
    for (std::uint32_t offset : {0x7FFFFFFFu, 0x80000000u, 0xFFFFFFFFu, 55u + 16u})
    {
        SCOPED_TRACE(offset);
        Bytes file = bmpFile(spec);
        put32(file, 10, offset);
        XePointer<XeImageBMP> image = bmpImage(file);
        ASSERT_TRUE(image->updateData());
        XePointer<XeImageRaw> raw = new XeImageRaw();
        EXPECT_FALSE(image->decode(raw.get(), 0.f));
    }
}

TEST_F(BmpTest, EveryTruncationIsRefusedOrDecodedSafely)
{
    Bytes table(256 * 4, 5);
    BmpSpec palette;
    palette.width = 3;
    palette.height = -2;
    palette.bits = 8;
    palette.table = table;
    palette.pixels = Bytes(8, 1);
    BmpSpec extended;
    extended.width = 2;
    extended.bits = 32;
    extended.info_size = 124;
    extended.compression = 3;
    extended.masks = masks({0xFF, 0xFF00, 0xFF0000, 0});
    extended.pixels = Bytes(8, 3);
    for (const BmpSpec* spec : {&palette, &extended})
    {
        const Bytes whole = bmpFile(*spec);
        for (std::size_t length = 0; length <= whole.size(); ++length)
        {
            Bytes part(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(length));
            XePointer<XeImageBMP> image = bmpImage(part);
            XePointer<XeImageRaw> raw = new XeImageRaw();
            const bool ok = image->updateData() && image->decode(raw.get(), 0.f);
            EXPECT_EQ(ok, length == whole.size()) << length;
        }
    }
}

TEST_F(BmpTest, EncodingWritesGreyOrTwentyFourBits)
{
    struct Case
    {
        const char* name;
        std::int8_t components;
        Bytes pixels; // one row of three pixels
        std::int32_t size;
        std::uint16_t bits;
        Bytes row; // as written, padding included
        bool drops_alpha;
    };
    const Case cases[] = {
        {"grey", 1, {0, 128, 255}, 1078 + 4, 8, {0, 128, 255, 0}, false},
        {"grey and alpha", 2, {200, 128, 255, 255, 10, 0}, 1078 + 4, 8, {100, 255, 0, 0}, true},
        {"rgb", 3, {1, 2, 3, 4, 5, 6, 7, 8, 9}, 54 + 12, 24, {3, 2, 1, 6, 5, 4, 9, 8, 7, 0, 0, 0}, false},
        {"rgba",
         4,
         {1, 2, 3, 0, 4, 5, 6, 0, 7, 8, 9, 0},
         54 + 12,
         24,
         {3, 2, 1, 6, 5, 4, 9, 8, 7, 0, 0, 0},
         true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        mRecorder->mRecords.clear();
        XePointer<XeImageRaw> raw = new XeImageRaw(c.pixels.data(), 3, 1, c.components);
        XePointer<XeImageBMP> image = new XeImageBMP();
        ASSERT_TRUE(image->encode(raw.get(), 0.f));
        ASSERT_EQ(image->getDataSize(), c.size);
        const std::uint8_t* out = image->getData();
        EXPECT_EQ(xe_read_le16(out + 28), c.bits);
        const std::uint32_t offset = xe_read_le32(out + 10);
        EXPECT_EQ(offset, static_cast<std::uint32_t>(c.size) - c.row.size());
        EXPECT_EQ(Bytes(out + offset, out + c.size), c.row);
        EXPECT_EQ(count(XeError::LEVEL_INFO, "Dropping alpha information during BMP encoding"),
                  c.drops_alpha ? 1u : 0u);
        if (c.bits == 8)
        {
            for (int i = 0; i < 256; ++i)
            {
                ASSERT_EQ(Bytes(out + 54 + 4 * i, out + 58 + 4 * i),
                          (Bytes{static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(i),
                                 static_cast<std::uint8_t>(i), 0}));
            }
        }
    }
}

TEST_F(BmpTest, MadeByTheCodecFactory)
{
    XePointer<XeImageFormatted> image = XeImageFormatted::createFromType(CODEC_BMP);
    ASSERT_FALSE(image.isNull());
    EXPECT_EQ(image->getExtension(), "bmp");
    EXPECT_EQ(image->getCodec(), CODEC_BMP);
}
} // namespace
