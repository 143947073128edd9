#include "xeimagepng.h"
#include "xepngwrapper.h"

#include "xelogcapture.h"

#include <gtest/gtest.h>

#include <png.h>
#include <zlib.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace
{
using Bytes = std::vector<std::uint8_t>;

// A PNG to build with libpng's writer, rows top first as in the file.
struct PngFixture
{
    std::uint32_t width = 1;
    std::uint32_t height = 1;
    int color_type = PNG_COLOR_TYPE_RGB;
    int bit_depth = 8;
    Bytes rows;
    std::vector<png_color> palette;
    Bytes trns;
    double gamma = 0.0; // 0: no gAMA chunk
};

void appendBytes(png_structp png, png_bytep data, size_t length)
{
    auto* out = static_cast<Bytes*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + length);
}

// Fixtures are always valid, so libpng's default error path (which aborts
// without a jump buffer) never runs.
Bytes makePng(const PngFixture& f)
{
    Bytes out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    png_set_write_fn(png, &out, appendBytes, nullptr);
    png_set_IHDR(png, info, f.width, f.height, f.bit_depth, f.color_type, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    if (!f.palette.empty())
    {
        png_set_PLTE(png, info, f.palette.data(), static_cast<int>(f.palette.size()));
    }
    if (!f.trns.empty())
    {
        png_set_tRNS(png, info, f.trns.data(), static_cast<int>(f.trns.size()), nullptr);
    }
    if (f.gamma > 0)
    {
        png_set_gAMA(png, info, f.gamma);
    }
    png_write_info(png, info);
    const size_t row_bytes = f.rows.size() / f.height;
    for (std::uint32_t y = 0; y < f.height; ++y)
    {
        png_write_row(png, f.rows.data() + y * row_bytes);
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return out;
}

XePointer<XeImagePNG> pngImage(const Bytes& bytes)
{
    XePointer<XeImagePNG> image = new XeImagePNG();
    if (!bytes.empty())
    {
        std::memcpy(image->allocateData(static_cast<std::int32_t>(bytes.size())), bytes.data(), bytes.size());
    }
    return image;
}

Bytes pixels(const XeImageRaw& image)
{
    const std::uint8_t* data = image.getData();
    return data ? Bytes(data, data + image.getDataSize()) : Bytes();
}

// A PNG chunk with its length and CRC.
void appendChunk(Bytes& out, const char* type, const Bytes& body)
{
    const std::uint32_t length = static_cast<std::uint32_t>(body.size());
    for (int shift = 24; shift >= 0; shift -= 8)
    {
        out.push_back(static_cast<std::uint8_t>(length >> shift));
    }
    Bytes typed(type, type + 4);
    typed.insert(typed.end(), body.begin(), body.end());
    out.insert(out.end(), typed.begin(), typed.end());
    const std::uint32_t crc = static_cast<std::uint32_t>(crc32(0, typed.data(), static_cast<uInt>(typed.size())));
    for (int shift = 24; shift >= 0; shift -= 8)
    {
        out.push_back(static_cast<std::uint8_t>(crc >> shift));
    }
}

// Signature, an RGB IHDR of the given size and an empty IDAT: enough for
// the header read, not for the pixels.
Bytes headerOnlyPng(std::uint32_t width, std::uint32_t height)
{
    Bytes out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    Bytes ihdr;
    for (std::uint32_t v : {width, height})
    {
        for (int shift = 24; shift >= 0; shift -= 8)
        {
            ihdr.push_back(static_cast<std::uint8_t>(v >> shift));
        }
    }
    ihdr.insert(ihdr.end(), {8, PNG_COLOR_TYPE_RGB, 0, 0, 0});
    appendChunk(out, "IHDR", ihdr);
    appendChunk(out, "IDAT", {});
    return out;
}

class PngTest : public LogRecordsTest
{
};

TEST_F(PngTest, EveryLayoutIsNormalisedToEightBitRgbOrRgba)
{
    struct Case
    {
        const char* name;
        PngFixture png;
        std::int8_t components;
        Bytes decoded;
    };
    PngFixture palette;
    palette.width = 2;
    palette.color_type = PNG_COLOR_TYPE_PALETTE;
    palette.rows = {1, 0};
    palette.palette = {{10, 20, 30}, {40, 50, 60}};
    palette.trns = {0}; // entry 0 transparent, entry 1 opaque

    PngFixture grey16;
    grey16.width = 2;
    grey16.color_type = PNG_COLOR_TYPE_GRAY;
    grey16.bit_depth = 16;
    grey16.rows = {0x12, 0x34, 0xFF, 0xFF};

    PngFixture grey1;
    grey1.width = 8;
    grey1.color_type = PNG_COLOR_TYPE_GRAY;
    grey1.bit_depth = 1;
    grey1.rows = {0xA0}; // 1, 0, 1, 0, 0, 0, 0, 0

    PngFixture grey_alpha;
    grey_alpha.color_type = PNG_COLOR_TYPE_GRAY_ALPHA;
    grey_alpha.rows = {77, 5};

    PngFixture rgba;
    rgba.color_type = PNG_COLOR_TYPE_RGB_ALPHA;
    rgba.rows = {1, 2, 3, 4};

    Bytes grey1_rgb;
    for (std::uint8_t v : {255, 0, 255, 0, 0, 0, 0, 0})
    {
        grey1_rgb.insert(grey1_rgb.end(), {v, v, v});
    }
    const Case cases[] = {
        {"palette with tRNS", palette, 4, {40, 50, 60, 255, 10, 20, 30, 0}},
        {"grey 16-bit", grey16, 3, {0x12, 0x12, 0x12, 255, 255, 255}},
        {"grey 1-bit", grey1, 3, grey1_rgb},
        {"grey with alpha", grey_alpha, 4, {77, 77, 77, 5}},
        {"rgba", rgba, 4, {1, 2, 3, 4}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        XePointer<XeImagePNG> image = pngImage(makePng(c.png));
        ASSERT_TRUE(image->updateData()) << XeImageFormatted::lastError();
        EXPECT_EQ(image->getWidth(), c.png.width);
        EXPECT_EQ(image->getComponents(), c.components);
        XePointer<XeImageRaw> raw = new XeImageRaw();
        ASSERT_TRUE(image->decode(raw.get(), 0.f)) << XeImageFormatted::lastError();
        EXPECT_EQ(raw->getComponents(), c.components);
        EXPECT_EQ(pixels(*raw), c.decoded);
    }
}

TEST_F(PngTest, GammaIsCorrectedOnlyWhenTheFileStatesIt)
{
    PngFixture plain;
    plain.width = 5;
    plain.color_type = PNG_COLOR_TYPE_GRAY;
    plain.rows = {0, 64, 128, 200, 255};
    PngFixture linear = plain;
    linear.gamma = 1.0;

    XePointer<XeImageRaw> raw = new XeImageRaw();
    ASSERT_TRUE(pngImage(makePng(plain))->decode(raw.get(), 0.f));
    for (int i = 0; i < 5; ++i)
    {
        EXPECT_EQ(raw->getData()[i * 3], plain.rows[i]) << "sample " << i;
    }

    ASSERT_TRUE(pngImage(makePng(linear))->decode(raw.get(), 0.f));
    for (int i = 0; i < 5; ++i)
    {
        // A linear file shown on a 2.2 screen: v' = 255 (v / 255)^(1 / 2.2).
        const double expected = 255.0 * std::pow(plain.rows[i] / 255.0, 1.0 / 2.2);
        EXPECT_NEAR(raw->getData()[i * 3], expected, 1.0) << "sample " << i;
    }
    EXPECT_EQ(raw->getData()[3], 136); // 64 brightened, not left at 64
}

TEST_F(PngTest, RowsAreStoredBottomFirstAndRoundTripsStayUpright)
{
    // File rows top first: the top row is red, the bottom one blue.
    PngFixture twoRows;
    twoRows.height = 2;
    twoRows.rows = {255, 0, 0, 0, 0, 255};
    XePointer<XeImageRaw> raw = new XeImageRaw();
    ASSERT_TRUE(pngImage(makePng(twoRows))->decode(raw.get(), 0.f));
    EXPECT_EQ(pixels(*raw), (Bytes{0, 0, 255, 255, 0, 0}));

    // An asymmetric 3 x 2 picture, one test per component count.
    for (std::int8_t components : {1, 2, 3, 4})
    {
        SCOPED_TRACE(static_cast<int>(components));
        Bytes picture(static_cast<size_t>(3 * 2 * components));
        for (size_t i = 0; i < picture.size(); ++i)
        {
            picture[i] = static_cast<std::uint8_t>(i * 37 + 1);
        }
        XePointer<XeImageRaw> original = new XeImageRaw(picture.data(), 3, 2, components);
        XePointer<XeImagePNG> encoded = new XeImagePNG();
        ASSERT_TRUE(encoded->encode(original.get(), 0.f)) << XeImageFormatted::lastError();

        // Read back independently: the file's top row is the raw last row.
        png_image check{};
        check.version = PNG_IMAGE_VERSION;
        ASSERT_TRUE(png_image_begin_read_from_memory(&check, encoded->getData(),
                                                     static_cast<size_t>(encoded->getDataSize())));
        check.format = components == 1   ? PNG_FORMAT_GRAY
                       : components == 2 ? PNG_FORMAT_GA
                       : components == 3 ? PNG_FORMAT_RGB
                                         : PNG_FORMAT_RGBA;
        Bytes file(PNG_IMAGE_SIZE(check));
        ASSERT_TRUE(png_image_finish_read(&check, nullptr, file.data(), 0, nullptr));
        const size_t row = static_cast<size_t>(3 * components);
        EXPECT_EQ(Bytes(file.begin(), file.begin() + row), Bytes(picture.begin() + row, picture.end()));

        XePointer<XeImageRaw> decoded = new XeImageRaw();
        ASSERT_TRUE(encoded->decode(decoded.get(), 0.f));
        Bytes expected = picture;
        if (components < 3)
        {
            // Grey comes back as RGB, grey with alpha as RGBA.
            expected.clear();
            for (size_t i = 0; i < picture.size(); i += components)
            {
                expected.insert(expected.end(), {picture[i], picture[i], picture[i]});
                if (components == 2)
                {
                    expected.push_back(picture[i + 1]);
                }
            }
        }
        EXPECT_EQ(decoded->getComponents(), components == 2 ? 4 : components == 1 ? 3 : components);
        EXPECT_EQ(pixels(*decoded), expected);
    }
}

TEST_F(PngTest, BadDataFailsWithAMessageAndNeverStopsTheProgram)
{
    PngFixture rgb;
    rgb.width = 16;
    rgb.height = 16;
    rgb.rows.resize(16 * 16 * 3);
    for (size_t i = 0; i < rgb.rows.size(); ++i)
    {
        rgb.rows[i] = static_cast<std::uint8_t>(i * 131 + 7);
    }
    const Bytes good = makePng(rgb);
    Bytes truncated(good.begin(), good.begin() + static_cast<long>(good.size() / 2));
    Bytes bad_crc = good;
    bad_crc[20] ^= 0xFF; // inside IHDR

    struct Case
    {
        const char* name;
        Bytes data;
        bool header_ok;
        const char* message;
    };
    const Case cases[] = {
        {"no signature", {'G', 'I', 'F', '8', '9', 'a', 0, 0, 0, 0}, false,
         "XeImagePNG data does not have a valid PNG header!"},
        {"shorter than a signature", {0x89, 'P', 'N'}, false, "XeImagePNG data does not have a valid PNG header!"},
        {"truncated", truncated, true, "Data read error. Requested data size exceeds available data size."},
        {"corrupt header", bad_crc, false, "IHDR: CRC error"},
        {"width above 65535", headerOnlyPng(70000, 1), false, "Invalid IHDR data"},
        {"too large to hold", headerOnlyPng(65535, 65535), true, "Failed to resize image"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        XePointer<XeImagePNG> image = pngImage(c.data);
        EXPECT_EQ(image->updateData(), c.header_ok);
        if (!c.header_ok)
        {
            EXPECT_EQ(XeImageFormatted::lastError(), c.message);
        }
        XePointer<XeImageRaw> raw = new XeImageRaw();
        EXPECT_FALSE(image->decode(raw.get(), 0.f));
        EXPECT_EQ(XeImageFormatted::lastError(), c.message);
    }

    XePointer<XeImagePNG> empty = new XeImagePNG();
    EXPECT_FALSE(empty->updateData());
    EXPECT_EQ(XeImageFormatted::lastError(), "Uninitialized instance of XeImagePNG");
    XePointer<XeImageRaw> raw = new XeImageRaw();
    EXPECT_FALSE(empty->decode(raw.get(), 0.f));
    EXPECT_EQ(XeImageFormatted::lastError(), "XeImagePNG trying to decode an image with no data!");
}

TEST_F(PngTest, EncodeFailuresAreReported)
{
    XePointer<XeImageRaw> five = new XeImageRaw(2, 2, 5);
    XePointer<XeImagePNG> image = new XeImagePNG();
    EXPECT_FALSE(image->encode(five.get(), 0.f));
    EXPECT_EQ(XeImageFormatted::lastError(), "Unsupported image: unexpected number of channels");

    // An output too small for the file fails inside libpng's writer.
    XePointer<XeImageRaw> rgb = new XeImageRaw(8, 8, 3);
    rgb->clear(1, 2, 3);
    XePngWrapper wrapper;
    Bytes small(40);
    EXPECT_FALSE(wrapper.writePng(rgb.get(), small.data(), small.size()));
    EXPECT_EQ(wrapper.errorText(), "Data write error. Requested data size exceeds available data size.");
    Bytes enough(8 * 8 * 3 + 8192);
    EXPECT_TRUE(wrapper.writePng(rgb.get(), enough.data(), enough.size()));
    EXPECT_GT(wrapper.bytesProcessed(), 8u);
}

TEST_F(PngTest, FactoryMakesPngImages)
{
    XePointer<XeImageFormatted> made = XeImageFormatted::createFromType(CODEC_PNG);
    ASSERT_TRUE(made.notNull());
    EXPECT_EQ(made->getExtension(), "png");
    EXPECT_EQ(made->getCodec(), CODEC_PNG);

    PngFixture rgb;
    rgb.width = 3;
    rgb.height = 2;
    rgb.rows = Bytes(18, 9);
    const Bytes bytes = makePng(rgb);
    XePointer<XeImageFormatted> parsed =
        XeImageFormatted::createFromMimeType(bytes.data(), static_cast<std::int32_t>(bytes.size()), "image/png");
    ASSERT_TRUE(parsed.notNull());
    EXPECT_EQ(parsed->getWidth(), 3);
    EXPECT_EQ(parsed->getHeight(), 2);
    EXPECT_TRUE(
        XeImageFormatted::createFromMimeType(bytes.data(), 8, "image/png").isNull()); // header cut off
}

} // namespace
