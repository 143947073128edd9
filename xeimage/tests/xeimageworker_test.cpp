#include "xeimageworker.h"

#include "xeimagebmp.h"
#include "xeimagedxt.h"
#include "xeimagej2c.h"
#include "xeimagej2coj.h"
#include "xeimagejpeg.h"
#include "xelogcapture.h"
#include "xetestwait.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace
{
// Keeps every answer, by handle.
class Collector : public XeImageDecodeThread::Responder
{
public:
    struct Answer
    {
        bool success = false;
        std::string message;
        XePointer<XeImageRaw> raw;
        XePointer<XeImageRaw> aux;
    };

    void completed(bool success, const std::string& message, XeImageRaw* raw, XeImageRaw* aux,
                   std::uint32_t handle) override
    {
        std::lock_guard<std::mutex> lock(mMutex);
        mAnswers[handle] = Answer{success, message, raw, aux};
        ++mCount;
    }

    Answer answer(std::uint32_t handle)
    {
        std::lock_guard<std::mutex> lock(mMutex);
        return mAnswers[handle];
    }

    std::atomic<int> mCount{0};

private:
    std::mutex mMutex;
    std::map<std::uint32_t, Answer> mAnswers;
};

// A pool whose handle counter a test may move.
class TestDecodeThread : public XeImageDecodeThread
{
public:
    using XeImageDecodeThread::XeImageDecodeThread;
    void setHandleCounter(std::uint32_t value) { mHandleCounter = value; }
};

XePointer<XeImageFormatted> encoded(XeImageFormatted* image, std::uint16_t width, std::uint16_t height,
                                    std::int8_t components)
{
    XePointer<XeImageRaw> raw = new XeImageRaw(width, height, components);
    std::uint8_t* data = raw->getData();
    for (std::int32_t i = 0; i < raw->getDataSize(); ++i)
    {
        data[i] = static_cast<std::uint8_t>(i * 7);
    }
    EXPECT_TRUE(image->encode(raw.get(), 0.f));
    return image;
}

class DecodeThreadTest : public LogRecordsTest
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

TEST_F(DecodeThreadTest, HandlesStartAtOneAndSkipZero)
{
    TestDecodeThread pool(1);
    XePointer<Collector> collector = new Collector();
    EXPECT_EQ(pool.decodeImage(nullptr, -1, false, collector), 1u);
    EXPECT_EQ(pool.decodeImage(nullptr, -1, false, collector), 2u);
    pool.setHandleCounter(4294967294u);
    EXPECT_EQ(pool.decodeImage(nullptr, -1, false, collector), 4294967295u);
    EXPECT_EQ(pool.decodeImage(nullptr, -1, false, collector), 1u);
    ASSERT_TRUE(waitFor([&] { return collector->mCount == 4; }));
    // Nothing to decode is no success.
    EXPECT_FALSE(collector->answer(1).success);
    EXPECT_TRUE(collector->answer(1).raw.isNull());
}

TEST_F(DecodeThreadTest, DecodesToRawAndAuxiliaryImages)
{
    XeImageDecodeThread pool(2);
    XePointer<Collector> collector = new Collector();
    XePointer<XeImageFormatted> bmp = encoded(new XeImageBMP(), 6, 5, 3);
    XePointer<XeImageFormatted> rgb = encoded(new XeImageJ2C(), 64, 64, 3);
    XePointer<XeImageFormatted> five = encoded(new XeImageJ2C(), 64, 64, 5);
    struct Case
    {
        const char* name;
        XePointer<XeImageFormatted> image;
        std::int32_t discard;
        bool needs_aux;
        bool success;
        std::uint16_t width;
        bool aux;
    };
    const Case cases[] = {
        {"bmp", bmp, -1, false, true, 6, false},
        {"j2c at discard 1", rgb, 1, false, true, 32, false},
        // The auxiliary channel of a three-channel picture does not exist:
        // no success, but the raw image still comes.
        {"j2c without a fifth channel", rgb, 0, true, false, 64, true},
        {"j2c with a fifth channel", five, 0, true, true, 64, true},
    };
    std::vector<std::uint32_t> handles;
    for (const Case& c : cases)
    {
        handles.push_back(pool.decodeImage(c.image, c.discard, c.needs_aux, collector));
        ASSERT_TRUE(waitFor([&] { return collector->mCount == static_cast<int>(handles.size()); }));
        SCOPED_TRACE(c.name);
        const Collector::Answer answer = collector->answer(handles.back());
        EXPECT_EQ(answer.success, c.success);
        ASSERT_FALSE(answer.raw.isNull());
        EXPECT_EQ(answer.raw->getWidth(), c.width);
        EXPECT_EQ(answer.aux.isNull(), !c.aux);
        if (c.success && c.aux)
        {
            EXPECT_EQ(answer.aux->getComponents(), 1);
            EXPECT_EQ(answer.aux->getWidth(), 64);
        }
        EXPECT_EQ(answer.message, "No Error");
    }

    // A header that cannot be read: no success, no image, no message.
    XePointer<XeImageFormatted> broken = new XeImageBMP();
    std::memset(broken->allocateData(60), 0, 60);
    const std::uint32_t handle = pool.decodeImage(broken, -1, false, collector);
    ASSERT_TRUE(waitFor([&] { return collector->mCount == 5; }));
    EXPECT_FALSE(collector->answer(handle).success);
    EXPECT_TRUE(collector->answer(handle).raw.isNull());
    EXPECT_EQ(collector->answer(handle).message, "");
}

TEST_F(DecodeThreadTest, WorkersFailingTogetherReportTheirOwnErrors)
{
    XeImageDecodeThread pool(2);
    XePointer<Collector> collector = new Collector();
    // A DXT chain holding only its small level, decoded at level 0; and a
    // JPEG cut after its header.
    XePointer<XeImageFormatted> dxt = encoded(new XeImageDXT(), 4, 2, 3);
    dxt->reallocateData(128 + 8);
    XePointer<XeImageFormatted> jpeg = encoded(new XeImageJPEG(), 64, 64, 3);
    jpeg->reallocateData(jpeg->getDataSize() / 2);

    // Both images are held while the requests are queued, so that the two
    // workers take them and then decode at the same time.
    dxt->mDataMutex.lockExclusive();
    jpeg->mDataMutex.lockExclusive();
    const std::uint32_t dxt_handle = pool.decodeImage(dxt, 0, false, collector);
    const std::uint32_t jpeg_handle = pool.decodeImage(jpeg, -1, false, collector);
    EXPECT_TRUE(waitFor([&] { return pool.getPending() == 0; })) << "both taken while blocked";
    EXPECT_EQ(collector->mCount, 0);
    dxt->mDataMutex.unlockExclusive();
    jpeg->mDataMutex.unlockExclusive();
    ASSERT_TRUE(waitFor([&] { return collector->mCount == 2; }));

    EXPECT_FALSE(collector->answer(dxt_handle).success);
    EXPECT_EQ(collector->answer(dxt_handle).message,
              "XeImageDXT trying to decode an image with not enough data!");
    EXPECT_FALSE(collector->answer(jpeg_handle).success);
    EXPECT_NE(collector->answer(jpeg_handle).message, "No Error");
    EXPECT_EQ(collector->answer(jpeg_handle).message.find("XeImageDXT"), std::string::npos);
}

TEST_F(DecodeThreadTest, RequestsLetGoOfTheirImagesAndShutdownRefusesMore)
{
    const std::int32_t raw_before = XeImageRaw::sRawImageCount;
    XeImageDecodeThread pool(1);
    XePointer<XeImageFormatted> bmp = encoded(new XeImageBMP(), 6, 5, 3);
    EXPECT_NE(pool.decodeImage(bmp, -1, false, nullptr), 0u);
    ASSERT_TRUE(waitFor([&] { return bmp->getNumRefs() == 1 && XeImageRaw::sRawImageCount == raw_before; }));

    pool.shutdown();
    XePointer<Collector> collector = new Collector();
    EXPECT_EQ(pool.decodeImage(bmp, -1, false, collector), 0u);
    EXPECT_EQ(pool.getPending(), 0u);
    EXPECT_EQ(collector->mCount, 0);
    EXPECT_EQ(collector->getNumRefs(), 1) << "no request kept the responder";
}
} // namespace
