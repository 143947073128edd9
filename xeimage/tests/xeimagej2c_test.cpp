#include "xeimagej2c.h"

#include "xeapr.h"
#include "xefasttimer.h"
#include "xelogcapture.h"
#include "xetesttempdir.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace
{
// The image's arithmetic with no engine installed: the size estimates and
// the refusals that come before any codestream is read.
class J2CTest : public LogRecordsTest
{
protected:
    void SetUp() override
    {
        LogRecordsTest::SetUp();
        XeImageJ2C::setEngineFactory(nullptr);
    }
};

// An image of the given size without bytes; calcDataSize only needs the
// dimensions.
XePointer<XeImageJ2C> sized(std::uint16_t width, std::uint16_t height)
{
    XePointer<XeImageJ2C> image = new XeImageJ2C();
    image->setDimensions(width, height, 3);
    return image;
}

TEST_F(J2CTest, EstimatedSizesPerDiscardLevel)
{
    struct Case
    {
        std::int32_t width, height;
        std::int32_t sizes[6];
    };
    const Case cases[] = {
        {1024, 1024, {2802072, 2802072, 704920, 180632, 49560, 16792}},
        {1, 1, {2802072, 2802072, 704920, 180632, 49560, 16792}},
        {256, 1024, {2802072, 2802072, 704920, 180632, 49560, 16792}},
        {2048, 2048, {13986200, 3500440, 879000, 223640, 59800, 18840}},
        {0, 0, {13986200, 3500440, 879000, 223640, 59800, 18840}},
        {-5, 2048, {13986200, 3500440, 879000, 223640, 59800, 18840}},
    };
    for (const Case& c : cases)
    {
        for (int level = 0; level < 6; ++level)
        {
            EXPECT_EQ(XeImageJ2C::estimateDataSize(c.width, c.height, 3, level, 0.125f), c.sizes[level])
                << c.width << "x" << c.height << " level " << level;
        }
    }
    // The largest picture: the layer area passes 32 bits in the loop.
    EXPECT_EQ(XeImageJ2C::estimateDataSize(65535, 65535, 4, 0, 0.125f), 27963800);
    // Every layer counted: the sum passes 32 bits and saturates.
    EXPECT_EQ(XeImageJ2C::estimateDataSize(65535, 65535, 4, -5, 0.125f), INT32_MAX);
}

TEST_F(J2CTest, DiscardLevelForBytesUsesTheReverseByteRange)
{
    XePointer<XeImageJ2C> image = sized(1024, 1024);
    struct Case
    {
        std::int32_t bytes;
        std::int32_t level;
    };
    const Case cases[] = {{0, 5},      {1, 5},      {37169, 5},   {37170, 4},   {135473, 4},   {135474, 3},
                          {528689, 3}, {528690, 2}, {2101553, 2}, {2101554, 0}, {INT32_MAX, 0}};
    for (const Case& c : cases)
    {
        EXPECT_EQ(image->discardLevelForBytes(c.bytes), c.level) << c.bytes;
    }
    EXPECT_EQ(image->calcDataSize(-3), 2802072);
    EXPECT_EQ(image->calcDataSize(9), 16792);

    // The level-size cache follows the area.
    image->setDimensions(2048, 2048, 3);
    EXPECT_EQ(image->calcDataSize(0), 13986200);

    XeImageBase::setByteRangeSettings(100);
    image->setDimensions(1024, 1024, 3);
    EXPECT_EQ(image->discardLevelForBytes(49559), 5);
    EXPECT_EQ(image->discardLevelForBytes(49560), 4);
    XeImageBase::setByteRangeSettings(75);
}

TEST_F(J2CTest, TooLittleDataIsRefusedAndReportedAsFailure)
{
    XePointer<XeImageJ2C> image = new XeImageJ2C();
    std::memset(image->allocateData(15), 0, 15);
    EXPECT_FALSE(image->updateData());
    EXPECT_EQ(XeImageFormatted::lastError(), "XeImageJ2C uninitialized");
    // Before, an uninitialised decode answered true with the pixels never
    // written; the decode now fails.
    XePointer<XeImageRaw> raw = new XeImageRaw(4, 4, 3);
    EXPECT_FALSE(image->decode(raw.get(), 0.f));
    EXPECT_EQ(XeImageFormatted::lastError(), "XeImageJ2C uninitialized");
    EXPECT_FALSE(image->isDecoding());
    EXPECT_EQ(image->getErrorText(), "XeImageJ2C uninitialized");

    // Enough bytes but no engine installed.
    XePointer<XeImageJ2C> no_engine = new XeImageJ2C();
    std::memset(no_engine->allocateData(100), 0, 100);
    EXPECT_FALSE(no_engine->updateData());
    EXPECT_EQ(XeImageFormatted::lastError(), "No JPEG-2000 engine");
    EXPECT_FALSE(no_engine->encode(raw.get(), 0.f));
    EXPECT_EQ(XeImageJ2C::describeEngine(), "No JPEG-2000 engine");
}

TEST_F(J2CTest, MadeByTheCodecFactory)
{
    XePointer<XeImageFormatted> image = XeImageFormatted::createFromType(CODEC_J2C);
    ASSERT_FALSE(image.isNull());
    EXPECT_EQ(image->getExtension(), "j2c");
    EXPECT_EQ(image->getHeaderSize(), 600);
    EXPECT_EQ(image->getDecodedDiscardLevel(), -1);
}

TEST_F(J2CTest, LoadFileNamesTheFile)
{
    xe_init_apr();
    TempTestDir dir;
    ASSERT_TRUE(dir.create("xej2c"));
    const std::string missing = dir.path("missing.j2c");
    const std::string empty = dir.path("empty.j2c");
    const std::string short_file = dir.path("short.j2c");
    writeTestFile(empty, "");
    writeTestFile(short_file, "0123456789");
    struct Case
    {
        std::string path;
        std::string error;
    };
    const Case cases[] = {
        {missing, "Unable to open file for reading FILE: " + missing},
        {empty, "File is empty FILE: " + empty},
        {short_file, "XeImageJ2C uninitialized"},
    };
    for (const Case& c : cases)
    {
        XePointer<XeImageJ2C> image = new XeImageJ2C();
        EXPECT_FALSE(image->loadFile(c.path));
        EXPECT_EQ(XeImageFormatted::lastError(), c.error);
    }
    dir.remove();
    xe_cleanup_apr();
}

// A tester that exposes its totals.
class ObservedTester : public XeImageCompressionTester
{
public:
    std::uint32_t decompressedIn()
    {
        std::lock_guard<std::mutex> lock(mMutex);
        return mTotalBytesInDecompression;
    }
    std::uint32_t compressedIn()
    {
        std::lock_guard<std::mutex> lock(mMutex);
        return mTotalBytesInCompression;
    }
    std::int32_t records() const { return mCount; }
};

TEST_F(J2CTest, CompressionTesterSumsFromManyWorkers)
{
    auto* tester = new ObservedTester();
    ASSERT_TRUE(tester->isValid());
    XeSD empty;
    tester->fillRecord(empty);
    const XeSD& first = empty["ImageCompressionTester-0"];
    EXPECT_EQ(first.at("Decompression Ratio (x:1)").toReal(), 0.0) << "no division by zero";
    EXPECT_EQ(first.at("Perf Compression (kB/s)").toReal(), 0.0);

    // Eight workers at once: every volume must be counted.
    std::vector<std::thread> workers;
    for (int t = 0; t < 8; ++t)
    {
        workers.emplace_back(
            [tester]
            {
                for (int i = 0; i < 1000; ++i)
                {
                    tester->updateDecompressionStats(100, 400, 0.001f, true);
                    tester->updateDecompressionStats(100, 400, 0.001f, false);
                    tester->updateCompressionStats(30, 10, 0.001f, true);
                }
            });
    }
    for (std::thread& worker : workers)
    {
        worker.join();
    }
    EXPECT_EQ(tester->decompressedIn(), 800000u);
    EXPECT_EQ(tester->compressedIn(), 240000u);
    // 3.2 MB out does not reach the decompression threshold; 240 kB in
    // does not reach the compression one.
    EXPECT_EQ(tester->records(), 0);

    XeSD record;
    tester->fillRecord(record);
    const XeSD& metrics = record["ImageCompressionTester-0"];
    EXPECT_NEAR(metrics.at("Volume In Decompression (kB)").toReal(), 800.0, 1e-6);
    EXPECT_NEAR(metrics.at("Decompression Ratio (x:1)").toReal(), 4.0, 1e-6);
    EXPECT_NEAR(metrics.at("Compression Ratio (x:1)").toReal(), 3.0, 1e-6);
    EXPECT_EQ(metrics.size(), 10);

    for (int i = 0; i < 3; ++i)
    {
        tester->updateDecompressionStats(0, 4000000, 0.f, true);
    }
    EXPECT_EQ(tester->records(), 1) << "a record once 10 MB came out since the last";
    delete tester;
}
} // namespace
