#include "xeimagejpeg.h"

#include "xelogcapture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace
{
using Bytes = std::vector<std::uint8_t>;

// Shows how far the encoder's output buffer grew.
class WatchedJpeg : public XeImageJPEG
{
public:
    explicit WatchedJpeg(std::int32_t quality) : XeImageJPEG(quality) {}
    std::int32_t peakOutputBufferSize() const { return mPeakOutputBufferSize; }
};

XePointer<XeImageRaw> rawImage(std::uint16_t w, std::uint16_t h, std::int8_t c, const Bytes& bytes)
{
    return new XeImageRaw(bytes.data(), w, h, c);
}

Bytes encodeJpeg(const XeImageRaw* raw, std::int32_t quality = 90)
{
    XePointer<XeImageJPEG> jpeg = new XeImageJPEG(quality);
    EXPECT_TRUE(jpeg->encode(raw, 0.f)) << XeImageFormatted::lastError();
    return Bytes(jpeg->getData(), jpeg->getData() + jpeg->getDataSize());
}

XePointer<XeImageJPEG> jpegImage(const Bytes& bytes)
{
    XePointer<XeImageJPEG> image = new XeImageJPEG();
    if (!bytes.empty())
    {
        std::memcpy(image->allocateData(static_cast<std::int32_t>(bytes.size())), bytes.data(), bytes.size());
    }
    return image;
}

// Rows bottom first: red grows towards the top, green to the right.
XePointer<XeImageRaw> gradient(std::uint16_t w, std::uint16_t h)
{
    Bytes bytes;
    for (int y = 0; y < h; ++y)
    {
        for (int x = 0; x < w; ++x)
        {
            bytes.insert(bytes.end(), {static_cast<std::uint8_t>(y * 255 / (h - 1)),
                                       static_cast<std::uint8_t>(x * 255 / (w - 1)), 128});
        }
    }
    return rawImage(w, h, 3, bytes);
}

class JpegTest : public LogRecordsTest
{
};

TEST_F(JpegTest, RgbRoundTripStaysCloseAndUpright)
{
    XePointer<XeImageRaw> original = gradient(32, 16);
    XePointer<XeImageJPEG> jpeg = jpegImage(encodeJpeg(original.get()));
    ASSERT_TRUE(jpeg->updateData());
    EXPECT_EQ(jpeg->getWidth(), 32);
    EXPECT_EQ(jpeg->getHeight(), 16);
    EXPECT_EQ(jpeg->getComponents(), 3);

    XePointer<XeImageRaw> decoded = new XeImageRaw();
    ASSERT_TRUE(jpeg->decode(decoded.get(), 0.f));
    ASSERT_EQ(decoded->getDataSize(), original->getDataSize());
    int worst = 0;
    for (int i = 0; i < original->getDataSize(); ++i)
    {
        worst = std::max(worst, std::abs(decoded->getData()[i] - original->getData()[i]));
    }
    EXPECT_LE(worst, 12);
    EXPECT_EQ(XeImageFormatted::lastError(), "No Error");
}

TEST_F(JpegTest, GreyscaleDecodesToThreeEqualComponents)
{
    Bytes grey(16 * 8);
    for (size_t i = 0; i < grey.size(); ++i)
    {
        grey[i] = static_cast<std::uint8_t>(i * 2);
    }
    XePointer<XeImageRaw> original = rawImage(16, 8, 1, grey);
    XePointer<XeImageJPEG> jpeg = jpegImage(encodeJpeg(original.get()));
    ASSERT_TRUE(jpeg->updateData());
    EXPECT_EQ(jpeg->getComponents(), 3);

    XePointer<XeImageRaw> decoded = new XeImageRaw();
    ASSERT_TRUE(jpeg->decode(decoded.get(), 0.f));
    ASSERT_EQ(decoded->getComponents(), 3);
    for (size_t i = 0; i < grey.size(); ++i)
    {
        const std::uint8_t* p = decoded->getData() + i * 3;
        EXPECT_EQ(p[0], p[1]);
        EXPECT_EQ(p[1], p[2]);
        EXPECT_NEAR(p[0], grey[i], 8) << i;
    }
}

// A JPEG cut inside its entropy-coded data, past the scan header.
Bytes truncatedInScan()
{
    const Bytes good = encodeJpeg(gradient(200, 200).get());
    const Bytes sos = {0xFF, 0xDA};
    const auto scan = std::search(good.begin(), good.end(), sos.begin(), sos.end()) - good.begin();
    const auto cut = (scan + static_cast<long>(good.size())) / 2;
    EXPECT_GT(cut, scan + 20);
    return Bytes(good.begin(), good.begin() + cut);
}

TEST_F(JpegTest, FatalLibraryErrorsFailWithTheLibraryMessage)
{
    const Bytes good = encodeJpeg(gradient(64, 64).get());
    struct Case
    {
        const char* name;
        Bytes data;
        bool header_ok;
        const char* message;
    };
    const Case cases[] = {
        {"not a JPEG", {'G', 'I', 'F', '8', '9', 'a', 1, 2, 3, 4}, false, "Not a JPEG file: starts with 0x47 0x49"},
        {"cut in the middle", truncatedInScan(), true, "Empty input file"},
        {"cut in the header", Bytes(good.begin(), good.begin() + 40), false, "Empty input file"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        XePointer<XeImageJPEG> jpeg = jpegImage(c.data);
        EXPECT_EQ(jpeg->updateData(), c.header_ok);
        XePointer<XeImageRaw> raw = new XeImageRaw();
        EXPECT_FALSE(jpeg->decode(raw.get(), 0.f));
        EXPECT_EQ(XeImageFormatted::lastError(), c.message);
        EXPECT_GE(count(XeError::LEVEL_WARN, std::string("XeImageJPEG decode  failed: ") + c.message), 1u);
    }

    XePointer<XeImageJPEG> empty = new XeImageJPEG();
    EXPECT_FALSE(empty->updateData());
    EXPECT_EQ(XeImageFormatted::lastError(), "Uninitialized instance of XeImageJPEG");
    XePointer<XeImageRaw> raw = new XeImageRaw();
    EXPECT_FALSE(empty->decode(raw.get(), 0.f));
    EXPECT_EQ(XeImageFormatted::lastError(), "XeImageJPEG trying to decode an image with no data!");
}

TEST_F(JpegTest, RecoverableCorruptionDecodesAndIsLoggedOnce)
{
    Bytes data = encodeJpeg(gradient(32, 32).get());
    // Stray bytes before the start-of-scan and the end markers: two
    // corrupt-data warnings, neither fatal.
    const Bytes sos = {0xFF, 0xDA};
    auto at = std::search(data.begin(), data.end(), sos.begin(), sos.end());
    ASSERT_NE(at, data.end());
    data.insert(at, {0x11, 0x22});
    data.insert(data.end() - 2, {0x33, 0x44, 0x55});

    XePointer<XeImageRaw> raw = new XeImageRaw();
    EXPECT_TRUE(jpegImage(data)->decode(raw.get(), 0.f));
    EXPECT_EQ(raw->getWidth(), 32);
    EXPECT_EQ(XeImageFormatted::lastError(), "Unable to decode JPEG image.");
    EXPECT_EQ(count(XeError::LEVEL_WARN, "XeImageJPEG decode  failed: Corrupt JPEG data"), 1u);
}

TEST_F(JpegTest, FailuresOnTwoThreadsReturnToTheirOwnCalls)
{
    const Bytes not_jpeg = {'G', 'I', 'F', '8', '9', 'a', 1, 2, 3, 4};
    const Bytes truncated = truncatedInScan();
    std::atomic<int> wrong{0};
    auto failing = [&wrong](const Bytes& data, const std::string& message) {
        for (int i = 0; i < 50; ++i)
        {
            XePointer<XeImageRaw> raw = new XeImageRaw();
            if (jpegImage(data)->decode(raw.get(), 0.f) || XeImageFormatted::lastError() != message)
            {
                ++wrong;
            }
        }
    };
    std::thread a(failing, not_jpeg, "Not a JPEG file: starts with 0x47 0x49");
    std::thread b(failing, truncated, "Empty input file");
    a.join();
    b.join();
    EXPECT_EQ(wrong.load(), 0);
}

TEST_F(JpegTest, EncodeTakesOneOrThreeComponents)
{
    for (std::int8_t components : {2, 4})
    {
        XePointer<XeImageRaw> raw = new XeImageRaw(4, 4, components);
        XePointer<XeImageJPEG> jpeg = new XeImageJPEG();
        EXPECT_FALSE(jpeg->encode(raw.get(), 0.f));
        EXPECT_EQ(XeImageFormatted::lastError(),
                  "Unable to encode a JPEG image that doesn't have 1 or 3 components.");
        EXPECT_EQ(jpeg->getDataSize(), 0);
    }
}

TEST_F(JpegTest, OutputBufferStartsAtRawSizePlus1024AndDoublesWhenFull)
{
    XePointer<WatchedJpeg> tiny = new WatchedJpeg(75);
    ASSERT_TRUE(tiny->encode(rawImage(1, 1, 1, {200}).get(), 0.f));
    EXPECT_EQ(tiny->peakOutputBufferSize(), 1025);
    EXPECT_EQ(tiny->getData()[0], 0xFF);
    EXPECT_EQ(tiny->getData()[tiny->getDataSize() - 1], 0xD9); // the whole stream, end marker last

    // Noise at quality 100 does not compress below its raw size.
    Bytes noise(64 * 64);
    std::uint32_t seed = 7;
    for (auto& b : noise)
    {
        seed = seed * 1103515245u + 12345u;
        b = static_cast<std::uint8_t>(seed >> 16);
    }
    XePointer<WatchedJpeg> noisy = new WatchedJpeg(100);
    ASSERT_TRUE(noisy->encode(rawImage(64, 64, 1, noise).get(), 0.f));
    const std::int32_t start = 64 * 64 + 1024;
    EXPECT_GT(noisy->getDataSize(), start);
    EXPECT_GE(noisy->peakOutputBufferSize(), 2 * start);
    EXPECT_EQ(noisy->peakOutputBufferSize() % start, 0);
    const std::int32_t growth = noisy->peakOutputBufferSize() / start;
    EXPECT_EQ(growth & (growth - 1), 0) << "grows by doubling";

    XePointer<XeImageRaw> decoded = new XeImageRaw();
    XePointer<XeImageJPEG> back = jpegImage(Bytes(noisy->getData(), noisy->getData() + noisy->getDataSize()));
    EXPECT_TRUE(back->decode(decoded.get(), 0.f));
    EXPECT_EQ(XeImageFormatted::lastError(), "No Error");
    EXPECT_EQ(decoded->getWidth(), 64);
}

TEST_F(JpegTest, FactoryMakesJpegImagesOfQuality75)
{
    XePointer<XeImageFormatted> made = XeImageFormatted::createFromType(CODEC_JPEG);
    ASSERT_TRUE(made.notNull());
    EXPECT_EQ(made->getExtension(), "jpg");
    EXPECT_EQ(static_cast<XeImageJPEG*>(made.get())->getEncodeQuality(), 75);
}

} // namespace
