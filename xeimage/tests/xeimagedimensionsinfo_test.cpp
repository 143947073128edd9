#include "xeimagedimensionsinfo.h"

#include "xeapr.h"
#include "xeimagebmp.h"
#include "xeimagebytes.h"
#include "xeimagejpeg.h"
#include "xelogcapture.h"
#include "xetesttempdir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace
{
using Bytes = std::vector<std::uint8_t>;

std::string text(const Bytes& bytes)
{
    return std::string(bytes.begin(), bytes.end());
}

// The bytes a codec writes for a small picture.
template <class IMAGE> Bytes encoded(std::uint16_t width, std::uint16_t height)
{
    XePointer<XeImageRaw> raw = new XeImageRaw(width, height, 3);
    raw->clear(10, 20, 30);
    XePointer<IMAGE> image = new IMAGE();
    EXPECT_TRUE(image->encode(raw.get(), 0.f));
    const std::uint8_t* data = image->getData();
    return Bytes(data, data + image->getDataSize());
}

std::size_t openDescriptors()
{
    std::size_t n = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd"))
    {
        ++n;
    }
    return n;
}

class DimensionsTest : public LogRecordsTest
{
protected:
    void SetUp() override
    {
        LogRecordsTest::SetUp();
        xe_init_apr();
        ASSERT_TRUE(mDir.create("xedimensions"));
    }
    void TearDown() override
    {
        mDir.remove();
        xe_cleanup_apr();
        LogRecordsTest::TearDown();
    }
    std::string file(const std::string& name, const Bytes& bytes)
    {
        const std::string path = mDir.path(name);
        writeTestFile(path, text(bytes));
        return path;
    }
    TempTestDir mDir;
};

TEST_F(DimensionsTest, HeadersGiveTheSize)
{
    Bytes bmp = encoded<XeImageBMP>(5, 3);
    Bytes top_down = bmp;
    xe_write_le32(top_down.data() + 22, static_cast<std::uint32_t>(-3));
    Bytes png = {137, 80, 78, 71, 13, 10, 26, 10, 0, 0, 0, 13, 'X', 'X', 'X', 'X', 0, 0, 1, 2, 0, 0, 0, 9};
    Bytes tga(18, 0);
    xe_write_le16(tga.data() + 12, 640);
    xe_write_le16(tga.data() + 14, 480);
    const Bytes tga_14(tga.begin(), tga.begin() + 14);
    const Bytes tga_15(tga.begin(), tga.begin() + 15);
    struct Case
    {
        const char* name;
        Bytes bytes;
        std::uint32_t codec;
        std::int32_t width, height;
    };
    const Case cases[] = {
        {"bmp", bmp, CODEC_BMP, 5, 3},
        {"top-down bmp", top_down, CODEC_BMP, 5, -3},
        {"png whose first chunk is not the header", png, CODEC_PNG, 258, 9},
        {"tga", tga, CODEC_TGA, 640, 480},
        {"any 14 bytes as tga, height missing", tga_14, CODEC_TGA, 640, 0},
        {"15 bytes as tga, half a height", tga_15, CODEC_TGA, 640, 480 & 0xFF},
        {"jpeg", encoded<XeImageJPEG>(33, 17), CODEC_JPEG, 33, 17},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        XeImageDimensionsInfo info;
        ASSERT_TRUE(info.load(file("image", c.bytes), c.codec));
        EXPECT_EQ(info.getWidth(), c.width);
        EXPECT_EQ(info.getHeight(), c.height);
        EXPECT_EQ(info.getWarningName(), "");
        EXPECT_EQ(info.getErrorText(), "");
    }
}

TEST_F(DimensionsTest, FailuresNameTheReason)
{
    Bytes corrupt_jpeg = {0xFF, 0xD8, 0xFF, 0x00, 1, 2, 3, 4, 5, 6, 7, 8};
    struct Case
    {
        const char* name;
        Bytes bytes;
        std::uint32_t codec;
        const char* warning_name;
        bool error_text; // "File is empty FILE: <path>"
        const char* log; // warning logged, or null for none
    };
    const Case cases[] = {
        {"empty", {}, CODEC_BMP, "texture_load_empty_file", true, nullptr},
        {"empty png", {}, CODEC_PNG, "texture_load_empty_file", true, nullptr},
        {"10-byte bmp", Bytes(10, 'B'), CODEC_BMP, "", false, "Premature end of file"},
        {"13-byte tga", Bytes(13, 0), CODEC_TGA, "", false, "Premature end of file"},
        {"1-byte jpeg", {0xFF}, CODEC_JPEG, "", false, "Premature end of file"},
        {"not a bmp", Bytes(30, 'x'), CODEC_BMP, "texture_load_format_error", false, "Not a BMP"},
        {"not a png", Bytes(30, 'x'), CODEC_PNG, "texture_load_format_error", false, "Not a PNG"},
        {"not a jpeg", Bytes(30, 'x'), CODEC_JPEG, "texture_load_format_error", false, "Not a JPEG"},
        {"corrupt jpeg", corrupt_jpeg, CODEC_JPEG, "", false, "Libjpeg has encountered an error!"},
        {"j2c", Bytes(30, 'x'), CODEC_J2C, "", false, nullptr},
        {"dxt", Bytes(30, 'x'), CODEC_DXT, "", false, nullptr},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        mRecorder->mRecords.clear();
        const std::string path = file("image", c.bytes);
        const std::size_t descriptors = openDescriptors();
        {
            XeImageDimensionsInfo info;
            EXPECT_FALSE(info.load(path, c.codec));
            EXPECT_EQ(info.getWidth(), 0);
            EXPECT_EQ(info.getWarningName(), c.warning_name);
            EXPECT_EQ(info.getErrorText(), c.error_text ? "File is empty FILE: " + path : "");
            if (c.codec == CODEC_JPEG)
            {
                EXPECT_EQ(openDescriptors(), descriptors) << "the stream is closed";
            }
        }
        EXPECT_EQ(warnings().size(), c.log ? 1u : 0u);
        if (c.log)
        {
            EXPECT_EQ(count(XeError::LEVEL_WARN, c.log), 1u);
        }
    }

    XeImageDimensionsInfo missing;
    const std::string path = mDir.path("missing.png");
    EXPECT_FALSE(missing.load(path, CODEC_PNG));
    EXPECT_EQ(missing.getErrorText(), "Unable to open file for reading FILE: " + path);
}

TEST_F(DimensionsTest, OneProbeServesManyLoads)
{
    XeImageDimensionsInfo info;
    EXPECT_FALSE(info.load(file("empty", {}), CODEC_BMP));
    ASSERT_TRUE(info.load(file("good", encoded<XeImageBMP>(2, 7)), CODEC_BMP));
    EXPECT_EQ(info.getWidth(), 2);
    EXPECT_EQ(info.getHeight(), 7);
    // The earlier failure stays readable until another replaces it.
    EXPECT_EQ(info.getWarningName(), "texture_load_empty_file");
}

TEST_F(DimensionsTest, HeaderReadersNeverReadPastTheirInput)
{
    const Bytes bmp = encoded<XeImageBMP>(1, 1);
    for (std::size_t length = 0; length < XeImageDimensionsInfo::BMP_HEADER_LENGTH; ++length)
    {
        std::int32_t w = 0;
        std::int32_t h = 0;
        EXPECT_EQ(XeImageDimensionsInfo::readBmpHeader(bmp.data(), length, w, h),
                  XeImageDimensionsInfo::HeaderResult::Short);
        EXPECT_EQ(XeImageDimensionsInfo::readPngHeader(bmp.data(), length, w, h),
                  length < XeImageDimensionsInfo::PNG_HEADER_LENGTH
                      ? XeImageDimensionsInfo::HeaderResult::Short
                      : XeImageDimensionsInfo::HeaderResult::BadSignature);
        EXPECT_EQ(XeImageDimensionsInfo::readTgaHeader(bmp.data(), length, w, h),
                  length < XeImageDimensionsInfo::TGA_HEADER_LENGTH
                      ? XeImageDimensionsInfo::HeaderResult::Short
                      : XeImageDimensionsInfo::HeaderResult::Ok);
    }
}
} // namespace
