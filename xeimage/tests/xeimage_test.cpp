#include "xeimage.h"

#include "xeapr.h"
#include "xelogcapture.h"
#include "xetesttempdir.h"
#include "xetestwait.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace
{
using Bytes = std::vector<std::uint8_t>;

// A formatted image whose "header" is the byte count: updateData takes
// width = size, height 1, one component.
class PlainFormatted : public XeImageFormatted
{
public:
    PlainFormatted() : XeImageFormatted(CODEC_NONE) {}
    std::string getExtension() override { return "raw"; }
    bool updateData() override
    {
        XeSharedMutexWriteLock lock(&mDataMutex);
        setDimensions(static_cast<std::uint16_t>(mDataSize), 1, 1);
        return mDataSize > 0;
    }
    bool decode(XeImageRaw*, float) override { return false; }
    bool encode(const XeImageRaw*, float) override { return false; }
    void setDecoding(bool decoding) { mDecoding = decoding; }
    using XeImageBase::setDimensions;
};

XePointer<XeImageRaw> rawImage(std::uint16_t w, std::uint16_t h, std::int8_t c, const Bytes& bytes)
{
    return new XeImageRaw(bytes.data(), w, h, c);
}

Bytes pixels(const XeImageRaw& image)
{
    const std::uint8_t* data = image.getData();
    return data ? Bytes(data, data + image.getDataSize()) : Bytes();
}

class ImageBufferTest : public LogRecordsTest
{
protected:
    void SetUp() override
    {
        LogRecordsTest::SetUp();
        xe_init_apr();
        ASSERT_TRUE(mDir.create("xeimage"));
    }
    void TearDown() override
    {
        mDir.remove();
        xe_cleanup_apr();
        LogRecordsTest::TearDown();
    }
    TempTestDir mDir;
};

// ---------------------------------------------------------------------------
// Allocation

TEST_F(ImageBufferTest, AllocationGrantsUpToTheLimitAndOversizeOnlyWhenAllowed)
{
    struct Case
    {
        std::int64_t size;
        bool oversize;
        bool granted;
    };
    const Case cases[] = {
        {268435456, false, true},
        {268435457, false, false},
        {268435457, true, true},
        {0, false, false},
        {0, true, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.size << " oversize " << c.oversize);
        XePointer<XeImageRaw> image = new XeImageRaw(4, 4, 1);
        image->setOversizeAllowed(c.oversize);
        std::uint8_t* data = image->allocateData(static_cast<std::int32_t>(c.size));
        EXPECT_EQ(data != nullptr, c.granted);
        EXPECT_EQ(image->hasInvalidBuffer(), !c.granted);
        if (c.granted)
        {
            EXPECT_EQ(image->getDataSize(), c.size);
            EXPECT_EQ(image->getWidth(), 4);
        }
        else
        {
            EXPECT_EQ(image->getDataSize(), 0);
            EXPECT_EQ(image->getWidth(), 0);
            EXPECT_EQ(image->getHeight(), 0);
            EXPECT_EQ(image->getData(), nullptr);
        }
    }
    EXPECT_EQ(count(XeError::LEVEL_WARN, "XeImageBase::allocateData: bad size: 268435457"), 1u);
    EXPECT_EQ(count(XeError::LEVEL_WARN, "XeImageBase::allocateData: bad size: 0"), 2u);
    EXPECT_EQ(count(XeError::LEVEL_INFO, "Oversize: 268435457"), 1u);
    EXPECT_GE(count(XeError::LEVEL_WARN, "Bad memory allocation for the image buffer!"), 1u);
}

TEST_F(ImageBufferTest, DimensionsThatWouldWrapOrAreEmptyGetNoBuffer)
{
    // 32768 x 32769 x 4 wraps to 131072 in 32 bits.
    XePointer<XeImageRaw> huge = new XeImageRaw(32768, 32769, 4);
    EXPECT_TRUE(huge->hasInvalidBuffer());
    EXPECT_EQ(huge->getDataSize(), 0);
    EXPECT_EQ(count(XeError::LEVEL_WARN, "bad size: 4295098368"), 1u);

    XePointer<XeImageRaw> empty = new XeImageRaw(0, 16, 4);
    EXPECT_TRUE(empty->hasInvalidBuffer());
    EXPECT_EQ(count(XeError::LEVEL_WARN, "XeImageBase::allocateData called with bad dimensions: 0x16x4"), 1u);
}

TEST_F(ImageBufferTest, BufferOfTheSameSizeIsKeptAndReallocationKeepsContents)
{
    XePointer<XeImageRaw> image = rawImage(2, 2, 1, {1, 2, 3, 4});
    const std::uint8_t* before = image->getData();
    EXPECT_EQ(image->allocateData(4), before);
    EXPECT_EQ(pixels(*image), (Bytes{1, 2, 3, 4}));

    ASSERT_NE(image->reallocateData(6), nullptr);
    EXPECT_EQ(image->getDataSize(), 6);
    EXPECT_EQ(0, std::memcmp(image->getData(), "\x01\x02\x03\x04", 4));
}

TEST_F(ImageBufferTest, RawImageCountFollowsLiveImages)
{
    const std::int32_t before = XeImageRaw::sRawImageCount.load();
    {
        XePointer<XeImageRaw> a = new XeImageRaw();
        XePointer<XeImageRaw> b = new XeImageRaw(1, 1, 1);
        EXPECT_EQ(XeImageRaw::sRawImageCount.load(), before + 2);
    }
    EXPECT_EQ(XeImageRaw::sRawImageCount.load(), before);
}

TEST_F(ImageBufferTest, FormattedMemoryStatisticFollowsEveryBufferChange)
{
    const std::int64_t before = XeImageFormatted::sFormattedMemoryBytes.load();
    {
        XePointer<PlainFormatted> image = new PlainFormatted();
        image->allocateData(100);
        EXPECT_EQ(XeImageFormatted::sFormattedMemoryBytes.load(), before + 100);
        image->reallocateData(150);
        EXPECT_EQ(XeImageFormatted::sFormattedMemoryBytes.load(), before + 150);

        std::uint8_t* more = xe_image_alloc(10);
        std::memset(more, 7, 10);
        image->appendData(more, 10);
        EXPECT_EQ(image->getDataSize(), 160);
        EXPECT_EQ(image->getData()[159], 7);
        EXPECT_EQ(XeImageFormatted::sFormattedMemoryBytes.load(), before + 160);

        image->adoptData(xe_image_alloc(40), 40);
        EXPECT_EQ(XeImageFormatted::sFormattedMemoryBytes.load(), before + 40);
        image->deleteData();
        EXPECT_EQ(XeImageFormatted::sFormattedMemoryBytes.load(), before);

        // With no buffer, appended bytes are adopted.
        image->appendData(xe_image_alloc(8), 8);
        EXPECT_EQ(image->getDataSize(), 8);
        EXPECT_EQ(XeImageFormatted::sFormattedMemoryBytes.load(), before + 8);
    }
    EXPECT_EQ(XeImageFormatted::sFormattedMemoryBytes.load(), before);
}

TEST_F(ImageBufferTest, TranslucencyAndMipGeneration)
{
    EXPECT_FALSE(rawImage(2, 1, 4, {1, 2, 3, 255, 4, 5, 6, 255})->hasTranslucentPixel());
    EXPECT_TRUE(rawImage(2, 1, 4, {1, 2, 3, 255, 4, 5, 6, 254})->hasTranslucentPixel());
    EXPECT_FALSE(rawImage(1, 1, 3, {1, 2, 3})->hasTranslucentPixel());

    // 4 x 2 two-channel input to a 2 x 1 level: each sample sums its block
    // and drops the fraction.
    const Bytes in = {0, 1, 1, 1, 10, 0, 20, 0,  //
                      5, 9, 0, 0, 30, 255, 41, 255};
    Bytes out(4);
    XeImageBase::generateMip(in.data(), out.data(), 2, 1, 2);
    EXPECT_EQ(out, (Bytes{1, 2, 25, 127}));
}

// ---------------------------------------------------------------------------
// Formatted base, codec table, files

TEST_F(ImageBufferTest, DiscardLevelArithmetic)
{
    XePointer<PlainFormatted> image = new PlainFormatted();
    image->setDimensions(1024, 512, 4);
    EXPECT_EQ(image->calcDataSize(-1), 4); // level -1 shifts by 31: both sides raised to 1
    EXPECT_EQ(image->calcDataSize(0), 1024 * 512 * 4);
    EXPECT_EQ(image->calcDataSize(3), 128 * 64 * 4);
    EXPECT_EQ(image->calcDataSize(10), 1 * 1 * 4);

    struct Case
    {
        std::int32_t bytes;
        std::int32_t level;
    };
    const Case cases[] = {{1024 * 512 * 4, 0}, {1024 * 512 * 4 - 1, 1}, {512 * 256 * 4, 1},
                          {8 * 4 * 4, 7},      {4, 10},                 {3, -1}};
    for (const Case& c : cases)
    {
        EXPECT_EQ(image->discardLevelForBytes(c.bytes), c.level) << c.bytes;
    }
}

TEST_F(ImageBufferTest, CodecTablesMatchExactly)
{
    struct Case
    {
        const char* extension;
        std::int8_t codec;
    };
    const Case cases[] = {{"j2c", CODEC_J2C}, {"jp2", CODEC_J2C},  {"texture", CODEC_J2C}, {"bmp", CODEC_BMP},
                          {"tga", CODEC_TGA}, {"jpg", CODEC_JPEG}, {"jpeg", CODEC_JPEG},   {"mip", CODEC_DXT},
                          {"dxt", CODEC_DXT}, {"png", CODEC_PNG},  {"JPG", CODEC_NONE},    {"", CODEC_NONE},
                          {"pn", CODEC_NONE}, {"pngx", CODEC_NONE}};
    for (const Case& c : cases)
    {
        EXPECT_EQ(XeImageFormatted::codecForExtension(c.extension), c.codec) << c.extension;
    }
    for (int codec : {0, 1, 8, 100})
    {
        EXPECT_TRUE(XeImageFormatted::createFromType(static_cast<std::int8_t>(codec)).isNull()) << codec;
    }
    const std::uint8_t bytes[] = {1, 2, 3};
    EXPECT_TRUE(XeImageFormatted::createFromMimeType(bytes, 3, "image/unknown").isNull());
}

TEST_F(ImageBufferTest, LoadReadsWholeFileOrTheFirstMaxBytes)
{
    const std::string path = mDir.path("thousand.raw");
    writeTestFile(path, std::string(1000, 'x'));
    struct Case
    {
        std::int32_t max_bytes;
        std::int32_t read;
    };
    const Case cases[] = {{0, 1000}, {100, 100}, {1000, 1000}, {5000, 1000}};
    for (const Case& c : cases)
    {
        XePointer<PlainFormatted> image = new PlainFormatted();
        EXPECT_TRUE(image->load(path, c.max_bytes));
        EXPECT_EQ(image->getDataSize(), c.read) << c.max_bytes;
        EXPECT_EQ(image->getWidth(), c.read) << "updateData ran on the bytes read";
        EXPECT_EQ(XeImageFormatted::lastError(), "No Error");
    }
}

TEST_F(ImageBufferTest, LoadAndSaveFailuresNameTheFile)
{
    XePointer<PlainFormatted> image = new PlainFormatted();
    const std::string missing = mDir.path("missing.raw");
    EXPECT_FALSE(image->load(missing));
    EXPECT_EQ(XeImageFormatted::lastError(), "Unable to open file for reading FILE: " + missing);

    const std::string empty = mDir.path("empty.raw");
    writeTestFile(empty, "");
    EXPECT_FALSE(image->load(empty));
    EXPECT_EQ(XeImageFormatted::lastError(), "File is empty FILE: " + empty);

    const std::string unwritable = mDir.path("no/such/dir.raw");
    EXPECT_FALSE(image->save(unwritable));
    EXPECT_EQ(XeImageFormatted::lastError(), "Unable to open file for writing FILE: " + unwritable);
}

TEST_F(ImageBufferTest, SaveWritesTheHeldBytes)
{
    XePointer<PlainFormatted> image = new PlainFormatted();
    std::memcpy(image->allocateData(5), "hello", 5);
    const std::string path = mDir.path("out.raw");
    EXPECT_TRUE(image->save(path));
    EXPECT_EQ(readTestFile(path), "hello");
}

TEST_F(ImageBufferTest, LastErrorIsPerThread)
{
    auto errorOnFreshThread = [] {
        std::string seen;
        std::thread([&seen] { seen = XeImageFormatted::lastError(); }).join();
        return seen;
    };
    EXPECT_EQ(errorOnFreshThread(), "No Error");

    XePointer<PlainFormatted> image = new PlainFormatted();
    image->recordLastError("abc", "");
    EXPECT_EQ(XeImageFormatted::lastError(), "abc");
    EXPECT_EQ(errorOnFreshThread(), "No Error");

    std::string other;
    std::thread([&other, image] {
        image->recordLastError("other thread", "f.png");
        other = XeImageFormatted::lastError();
    }).join();
    EXPECT_EQ(other, "other thread FILE: f.png");
    EXPECT_EQ(XeImageFormatted::lastError(), "abc");

    image->clearLastError();
    EXPECT_EQ(XeImageFormatted::lastError(), "No Error");
}

// Fatal records go to stderr, where the death test looks.
void printFatal()
{
    XeError::setFatalHook([](const std::string& message) { std::fprintf(stderr, "fatal: %s\n", message.c_str()); });
}

TEST(ImageBufferDeathTest, DeletingWhileDecodingIsFatal)
{
    EXPECT_DEATH(
        {
            printFatal();
            XePointer<PlainFormatted> image = new PlainFormatted();
            image->allocateData(10);
            image->setDecoding(true);
            image = nullptr;
        },
        "XeImageFormatted::deleteData\\(\\) is called during decoding");
}

TEST(ImageBufferDeathTest, SanityCheckStopsOnOutOfBoundsFields)
{
    XePointer<PlainFormatted> image = new PlainFormatted();
    image->setDimensions(4096, 4096, 8);
    image->sanityCheck(); // at the bounds: passes
    image->setDimensions(4097, 1, 1);
    EXPECT_DEATH(
        {
            printFatal();
            image->sanityCheck();
        },
        "Failed XeImageBase::sanityCheck Failed XeImageBase::sanityCheck width 4097height 1");
}

} // namespace

namespace
{
// ---------------------------------------------------------------------------
// Raw pixel operations

using RawImageTest = ImageBufferTest;

TEST_F(RawImageTest, ScaleWithoutResamplingKeepsTheBottomLeftCorner)
{
    XePointer<XeImageRaw> image = rawImage(4, 4, 1, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16});
    ASSERT_TRUE(image->scale(2, 6, false));
    EXPECT_EQ(image->getWidth(), 2);
    EXPECT_EQ(image->getHeight(), 6);
    EXPECT_EQ(pixels(*image), (Bytes{1, 2, 5, 6, 9, 10, 13, 14, 0, 0, 0, 0}));

    // Growing in width pads each row on the right.
    XePointer<XeImageRaw> rgb = rawImage(1, 2, 3, {1, 2, 3, 4, 5, 6});
    ASSERT_TRUE(rgb->scale(2, 1, false));
    EXPECT_EQ(pixels(*rgb), (Bytes{1, 2, 3, 0, 0, 0}));
}

TEST_F(RawImageTest, ScaleThatCannotGetItsBufferKeepsTheOldPicture)
{
    const Bytes picture = {1, 2, 3, 4};
    for (bool resample : {false, true})
    {
        XePointer<XeImageRaw> image = rawImage(2, 2, 1, picture);
        EXPECT_FALSE(image->scale(65535, 65535, resample)) << resample;
        EXPECT_EQ(image->getWidth(), 2);
        EXPECT_EQ(pixels(*image), picture);
    }
    EXPECT_EQ(count(XeError::LEVEL_WARN, "Failed to allocate new image data buffer"), 2u);
}

TEST_F(RawImageTest, ScaleEdgeCases)
{
    XePointer<XeImageRaw> image = rawImage(2, 2, 1, {1, 2, 3, 4});
    const std::uint8_t* before = image->getData();
    EXPECT_TRUE(image->scale(2, 2));
    EXPECT_TRUE(image->scale(0, 5, true));
    EXPECT_EQ(image->getData(), before);
    EXPECT_EQ(image->getWidth(), 2);

    XePointer<XeImageRaw> two = rawImage(2, 2, 2, Bytes(8, 1));
    EXPECT_FALSE(two->scale(4, 4));
    EXPECT_TRUE(two->scaled(4, 4).isNull());
    EXPECT_EQ(count(XeError::LEVEL_WARN, "Invalid getComponents value (2)"), 2u);

    XePointer<XeImageRaw> scaled = image->scaled(4, 1);
    ASSERT_TRUE(scaled.notNull());
    EXPECT_EQ(scaled->getWidth(), 4);
    EXPECT_FALSE(scaled->hasInvalidBuffer());
    XePointer<XeImageRaw> same = image->scaled(2, 2);
    EXPECT_NE(same.get(), image.get());
    EXPECT_EQ(pixels(*same), pixels(*image));
    EXPECT_TRUE(image->scaled(0, 2).isNull());
}

TEST_F(RawImageTest, CopyConvertsBetweenThreeAndFourComponents)
{
    XePointer<XeImageRaw> rgb = rawImage(2, 1, 3, {1, 2, 3, 4, 5, 6});
    XePointer<XeImageRaw> rgba = new XeImageRaw(2, 1, 4);
    rgba->copy(rgb.get());
    EXPECT_EQ(pixels(*rgba), (Bytes{1, 2, 3, 255, 4, 5, 6, 255}));

    XePointer<XeImageRaw> back = new XeImageRaw(2, 1, 3);
    XePointer<XeImageRaw> source = rawImage(2, 1, 4, {9, 8, 7, 6, 5, 4, 3, 2});
    back->copy(source.get());
    EXPECT_EQ(pixels(*back), (Bytes{9, 8, 7, 5, 4, 3}));

    // Different size and count: converted, then resampled (1 x 1 -> 2 x 1
    // repeats the sample).
    XePointer<XeImageRaw> wide = new XeImageRaw(2, 1, 4);
    wide->copy(rawImage(1, 1, 3, {10, 20, 30}).get());
    EXPECT_EQ(pixels(*wide), (Bytes{10, 20, 30, 255, 10, 20, 30, 255}));
}

TEST_F(RawImageTest, UnsupportedCopiesAreRefusedWithoutTouchingTheDestination)
{
    XePointer<XeImageRaw> dst = rawImage(2, 2, 4, Bytes(16, 77));
    dst->copy(rawImage(2, 2, 1, {1, 2, 3, 4}).get());
    dst->copy(rawImage(1, 1, 2, {1, 2}).get());
    const std::uint8_t white[3] = {255, 255, 255};
    dst->copyUnscaledAlphaMask(rawImage(1, 1, 1, {5}).get(), white);
    EXPECT_EQ(pixels(*dst), Bytes(16, 77));
    EXPECT_EQ(count(XeError::LEVEL_WARN, "unsupported component counts"), 2u);
    EXPECT_EQ(count(XeError::LEVEL_WARN, "copyUnscaledAlphaMask: needs"), 1u);

    dst->copyUnscaledAlphaMask(rawImage(2, 2, 1, {1, 2, 3, 4}).get(), white);
    EXPECT_EQ(pixels(*dst), (Bytes{255, 255, 255, 1, 255, 255, 255, 2, 255, 255, 255, 3, 255, 255, 255, 4}));
}

TEST_F(RawImageTest, ValidateNamesEachSide)
{
    XePointer<XeImageRaw> valid = rawImage(1, 1, 1, {1});
    XePointer<XeImageRaw> invalid = new XeImageRaw(0, 1, 1);
    struct Case
    {
        const XeImageRaw* src;
        const XeImageRaw* dst;
        const char* message;
    };
    const Case cases[] = {
        {nullptr, valid.get(), "op: Source: Null pointer; Destination: OK."},
        {valid.get(), invalid.get(), "op: Source: OK; Destination: Invalid buffer."},
        {invalid.get(), nullptr, "op: Source: Invalid buffer; Destination: Null pointer."},
    };
    for (const Case& c : cases)
    {
        EXPECT_FALSE(XeImageRaw::validateSrcAndDst("op", c.src, c.dst));
        EXPECT_EQ(count(XeError::LEVEL_WARN, c.message), 1u) << c.message;
    }
    EXPECT_TRUE(XeImageRaw::validateSrcAndDst("op", valid.get(), valid.get()));
}

TEST_F(RawImageTest, PowerOfTwoRules)
{
    struct Case
    {
        std::int32_t dim;
        std::int32_t max;
        std::int32_t near;
    };
    const Case near_cases[] = {{8, 2048, 8},      {14, 2048, 8},     {15, 2048, 16},    {1, 2048, 4},
                               {3, 2048, 4},      {300, 2048, 256},  {460, 2048, 512},  {1792, 2048, 1024},
                               {1793, 2048, 2048}, {5000, 2048, 2048}, {300, 1000, 250}};
    for (const Case& c : near_cases)
    {
        EXPECT_EQ(XeImageRaw::nearPowerOfTwo(c.dim, c.max), c.near) << c.dim << " max " << c.max;
    }
    const Case grow_cases[] = {{300, 1024, 512}, {513, 1024, 1024}, {1024, 1024, 1024}, {3000, 1024, 1024},
                               {5, 1024, 8},     {3, 1024, 4},      {3000, 1000, 1024}};
    for (const Case& c : grow_cases)
    {
        XePointer<XeImageRaw> image = new XeImageRaw(static_cast<std::uint16_t>(c.dim), 1, 1);
        image->growToPowerOfTwo(c.max, false);
        EXPECT_EQ(image->getWidth(), c.near) << c.dim << " max " << c.max;
        EXPECT_EQ(image->getHeight(), 4);
    }
    XePointer<XeImageRaw> image = new XeImageRaw(300, 460, 3);
    image->scaleToNearPowerOfTwo(2048);
    EXPECT_EQ(image->getWidth(), 256);
    EXPECT_EQ(image->getHeight(), 512);
}

TEST_F(RawImageTest, AlphaDropFlipAndClear)
{
    XePointer<XeImageRaw> translucent = rawImage(2, 1, 4, {1, 2, 3, 255, 4, 5, 6, 254});
    EXPECT_FALSE(translucent->dropOpaqueAlpha());
    EXPECT_EQ(translucent->getComponents(), 4);

    XePointer<XeImageRaw> opaque = rawImage(2, 1, 4, {1, 2, 3, 255, 4, 5, 6, 255});
    EXPECT_TRUE(opaque->dropOpaqueAlpha());
    EXPECT_EQ(opaque->getComponents(), 3);
    EXPECT_EQ(pixels(*opaque), (Bytes{1, 2, 3, 4, 5, 6}));

    struct Case
    {
        std::uint16_t h;
        Bytes in;
        Bytes out;
    };
    const Case flips[] = {{1, {1, 2}, {1, 2}}, {2, {1, 2, 3, 4}, {3, 4, 1, 2}}, {3, {1, 2, 3, 4, 5, 6}, {5, 6, 3, 4, 1, 2}}};
    for (const Case& c : flips)
    {
        XePointer<XeImageRaw> image = rawImage(2, c.h, 1, c.in);
        image->verticalFlip();
        EXPECT_EQ(pixels(*image), c.out) << c.h;
    }

    XePointer<XeImageRaw> two = new XeImageRaw(2, 1, 2);
    two->clear(9, 8, 7, 6);
    EXPECT_EQ(pixels(*two), (Bytes{9, 8, 9, 8}));
    XePointer<XeImageRaw> none = new XeImageRaw(0, 0, 3);
    none->clear();
    EXPECT_EQ(count(XeError::LEVEL_WARN, "Invalid image buffer"), 1u);
}

TEST_F(RawImageTest, ResizeDuplicateAndReplace)
{
    XePointer<XeImageRaw> image = rawImage(2, 1, 1, {1, 2});
    const std::uint8_t* before = image->getData();
    EXPECT_TRUE(image->resize(2, 1, 1));
    EXPECT_EQ(image->getData(), before);
    EXPECT_TRUE(image->resize(3, 3, 4));
    EXPECT_EQ(image->getDataSize(), 36);
    EXPECT_FALSE(image->resize(0, 3, 4));

    XePointer<XeImageRaw> alone = rawImage(1, 1, 1, {5});
    EXPECT_EQ(alone->duplicate().get(), alone.get());
    XePointer<XeImageRaw> second = alone;
    XePointer<XeImageRaw> copy = alone->duplicate();
    EXPECT_NE(copy.get(), alone.get());
    EXPECT_EQ(pixels(*copy), Bytes{5});

    std::uint8_t* block = xe_image_alloc(3);
    std::memcpy(block, "abc", 3);
    alone->replaceData(block, 1, 1, 3);
    EXPECT_EQ(alone->getComponents(), 3);
    EXPECT_EQ(pixels(*alone), (Bytes{'a', 'b', 'c'}));

    // The taking constructor adopts the block; detaching hands it back.
    std::uint8_t* borrowed = xe_image_alloc(4);
    {
        XePointer<XeImageRaw> wrapper = new XeImageRaw(borrowed, 2, 2, 1, true);
        EXPECT_EQ(wrapper->getData(), borrowed);
        wrapper->detachData();
        EXPECT_EQ(wrapper->getDataSize(), 0);
    }
    xe_image_free(borrowed);
}

TEST_F(RawImageTest, CopyWhileAnotherThreadScalesTheDestinationFinishes)
{
    XePointer<XeImageRaw> src = new XeImageRaw(64, 64, 3);
    src->clear(10, 20, 30);
    XePointer<XeImageRaw> dst = new XeImageRaw(32, 32, 4);
    std::atomic<bool> stop{false};
    std::atomic<int> scales{0};
    std::thread scaler([&] {
        std::uint16_t size = 16;
        while (!stop.load())
        {
            dst->scale(size, size, true);
            size = size == 16 ? 48 : 16;
            ++scales;
        }
    });
    ASSERT_TRUE(waitFor([&] { return scales.load() > 0; }));
    for (int i = 0; i < 200; ++i)
    {
        // Different size, 3 into 4: copy -> copyScaled -> validateSrcAndDst
        // re-enter both locks.
        dst->copy(src.get());
    }
    stop = true;
    scaler.join();
    const std::uint8_t* data = dst->getData();
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(dst->getComponents(), 4);
    EXPECT_EQ(dst->getDataSize(), dst->getWidth() * dst->getHeight() * 4);
}

} // namespace
