#include "xeimagej2c.h"

#include "xeapr.h"
#include "xetimer.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace
{
std::atomic<XeImageJ2C::EngineFactory> sEngineFactory{nullptr};
// Guards the making of the one tester.
std::mutex sTesterMutex;

constexpr std::int32_t MIN_HEADER_BYTES = 16;
constexpr std::uint32_t DECOMPRESSION_RECORD_BYTES = 10000000;
constexpr std::uint32_t COMPRESSION_RECORD_BYTES = 1000000;

double safeRatio(double numerator, double denominator)
{
    return denominator > -0.00001 && denominator < 0.00001 ? 0.0 : numerator / denominator;
}

std::uint32_t byteCount(std::int32_t size)
{
    return static_cast<std::uint32_t>(std::max(size, 0));
}
} // namespace

//---------------------------------------------------------------------------
// XeImageCompressionTester

XeImageCompressionTester::XeImageCompressionTester() : XeMetricPerformanceTesterBasic(TESTER_NAME)
{
    for (const char* name :
         {"Time Decompression (s)", "Volume In Decompression (kB)", "Volume Out Decompression (kB)",
          "Decompression Ratio (x:1)", "Perf Decompression (kB/s)", "Time Compression (s)",
          "Volume In Compression (kB)", "Volume Out Compression (kB)", "Compression Ratio (x:1)",
          "Perf Compression (kB/s)"})
    {
        addMetricName(name);
    }
}

XeImageCompressionTester::~XeImageCompressionTester()
{
    logRecord();
    std::lock_guard<std::mutex> lock(sTesterMutex);
    if (XeImageJ2C::sTester == this)
    {
        XeImageJ2C::sTester = nullptr;
    }
}

void XeImageCompressionTester::fillRecord(XeSD& record)
{
    std::lock_guard<std::mutex> lock(mMutex);
    const std::string label = getCurrentLabelName();
    const double decomp_in = mTotalBytesInDecompression * 0.001;
    const double decomp_out = mTotalBytesOutDecompression * 0.001;
    const double comp_in = mTotalBytesInCompression * 0.001;
    const double comp_out = mTotalBytesOutCompression * 0.001;
    const double values[] = {mTotalTimeDecompression,
                             decomp_in,
                             decomp_out,
                             safeRatio(decomp_out, decomp_in),
                             safeRatio(decomp_in, mTotalTimeDecompression),
                             mTotalTimeCompression,
                             comp_in,
                             comp_out,
                             safeRatio(comp_in, comp_out),
                             safeRatio(comp_in, mTotalTimeCompression)};
    XeSD& entry = record[label];
    for (std::size_t i = 0; i < mMetricStrings.size() && i < std::size(values); ++i)
    {
        entry[mMetricStrings[i]] = values[i];
    }
}

void XeImageCompressionTester::updateDecompressionStats(std::uint32_t bytes_in, std::uint32_t bytes_out,
                                                        float seconds, bool success)
{
    bool record = false;
    {
        std::lock_guard<std::mutex> lock(mMutex);
        mTotalTimeDecompression += seconds;
        if (success)
        {
            mTotalBytesInDecompression += bytes_in;
            mRunningBytesInDecompression += bytes_in;
            mTotalBytesOutDecompression += bytes_out;
            mRunningBytesOutDecompression += bytes_out;
            if (mRunningBytesOutDecompression > DECOMPRESSION_RECORD_BYTES)
            {
                record = true;
                mRunningBytesInDecompression = 0;
                mRunningBytesOutDecompression = 0;
                mTimeAtLastDecompressionRecord = mTotalTimeDecompression;
            }
        }
    }
    if (record)
    {
        logRecord();
    }
}

void XeImageCompressionTester::updateCompressionStats(std::uint32_t bytes_in, std::uint32_t bytes_out,
                                                      float seconds, bool success)
{
    bool record = false;
    {
        std::lock_guard<std::mutex> lock(mMutex);
        mTotalTimeCompression += seconds;
        if (success)
        {
            mTotalBytesInCompression += bytes_in;
            mRunningBytesInCompression += bytes_in;
            mTotalBytesOutCompression += bytes_out;
            if (mRunningBytesInCompression > COMPRESSION_RECORD_BYTES)
            {
                record = true;
                mRunningBytesInCompression = 0;
            }
        }
    }
    if (record)
    {
        logRecord();
    }
}

//---------------------------------------------------------------------------
// XeImageJ2C

XeImageCompressionTester* XeImageJ2C::sTester = nullptr;

void XeImageJ2C::setEngineFactory(EngineFactory factory)
{
    sEngineFactory.store(factory);
}

XeImageJ2C::XeImageJ2C() : XeImageFormatted(CODEC_J2C)
{
    if (EngineFactory factory = sEngineFactory.load())
    {
        mEngine = factory();
    }
    const std::string name = XeImageCompressionTester::TESTER_NAME;
    if (XeMetricPerformanceTesterBasic::isMetricLogWanted(name))
    {
        std::lock_guard<std::mutex> lock(sTesterMutex);
        if (!XeMetricPerformanceTesterBasic::findTester(name))
        {
            sTester = new XeImageCompressionTester();
            if (!sTester->isValid())
            {
                delete sTester;
                sTester = nullptr;
            }
        }
    }
}

XeImageJ2C::~XeImageJ2C()
{
    delete mEngine;
}

std::int32_t XeImageJ2C::estimateDataSize(std::int32_t width, std::int32_t height, std::int32_t,
                                          std::int32_t discard_level, float rate)
{
    if (width <= 0)
    {
        width = 2048;
    }
    if (height <= 0)
    {
        height = 2048;
    }
    const std::int32_t largest = std::max(width, height);
    const float log_size = std::log2(static_cast<float>(largest)) - 6.0f;
    const std::int32_t layers = std::max(4, static_cast<std::int32_t>(std::lround(log_size)));
    // In 64 bits: the terms of the largest pictures pass 2^31.
    std::int64_t area = static_cast<std::int64_t>(layers) * 4096;
    std::int64_t total = 64000;
    for (std::int32_t i = 0; i <= layers; ++i)
    {
        if (i <= MAX_DISCARD_LEVEL - discard_level)
        {
            total += static_cast<std::int64_t>(static_cast<float>(area * 32) * rate);
        }
        area *= 4;
    }
    const std::int64_t bytes = total / 8 + HEADER_SIZE;
    return static_cast<std::int32_t>(std::min<std::int64_t>(bytes, std::numeric_limits<std::int32_t>::max()));
}

std::int32_t XeImageJ2C::calcDataSize(std::int32_t discard_level)
{
    const std::int32_t level = std::clamp(discard_level, 0, MAX_DISCARD_LEVEL);
    const std::int32_t area = static_cast<std::int32_t>(mWidth) * mHeight;
    if (mLevelSizesArea != area || mLevelSizes[0] == 0)
    {
        mLevelSizesArea = area;
        for (std::int32_t d = MAX_DISCARD_LEVEL; d >= 0; --d)
        {
            mLevelSizes[d] = estimateDataSize(mWidth, mHeight, mComponents, d, mRate);
        }
    }
    return mLevelSizes[level];
}

std::int32_t XeImageJ2C::discardLevelForBytes(std::int32_t bytes)
{
    if (bytes == 0)
    {
        return MAX_DISCARD_LEVEL;
    }
    const std::int64_t percent = getReverseByteRangePercent();
    for (std::int32_t level = 0; level < MAX_DISCARD_LEVEL; ++level)
    {
        if (bytes >= static_cast<std::int64_t>(calcDataSize(level)) * percent / 100)
        {
            return level;
        }
    }
    return MAX_DISCARD_LEVEL;
}

void XeImageJ2C::clearLastError()
{
    mErrorText.clear();
    XeImageFormatted::clearLastError();
}

void XeImageJ2C::recordLastError(const std::string& message, const std::string& filename)
{
    mErrorText = filename.empty() ? message : message + " FILE: " + filename;
}

void XeImageJ2C::publishError()
{
    if (!mErrorText.empty())
    {
        XeImageFormatted::recordLastError(mErrorText);
    }
}

bool XeImageJ2C::updateData()
{
    clearLastError();
    XeSharedMutexWriteLock lock(&mDataMutex);
    bool result = false;
    if (getData() && mDataSize >= MIN_HEADER_BYTES)
    {
        if (!mEngine)
        {
            recordLastError("No JPEG-2000 engine", "");
        }
        else
        {
            result = mEngine->readCodestreamInfo(*this);
            if (result)
            {
                mDiscardLevel = static_cast<std::int8_t>(discardLevelForBytes(mDataSize));
            }
        }
    }
    else
    {
        recordLastError("XeImageJ2C uninitialized", "");
    }
    publishError();
    return result;
}

bool XeImageJ2C::decode(XeImageRaw* raw_image, float decode_time)
{
    return decodeChannels(raw_image, decode_time, 0, 4);
}

bool XeImageJ2C::decodeChannels(XeImageRaw* raw_image, float decode_time, std::int32_t first_channel,
                                std::int32_t max_channel_count)
{
    XE_ASSERT(raw_image);
    XeTimer timer;
    clearLastError();
    bool result = false;
    {
        XeSharedMutexWriteLock lock(&mDataMutex);
        mDecoding = true;
        bool answer = false;
        const bool engine_ran = getData() && mDataSize >= MIN_HEADER_BYTES && mEngine;
        if (engine_ran)
        {
            mDecodedDiscardLevel =
                static_cast<std::int8_t>(mByteLimit != 0 ? discardLevelForBytes(mByteLimit) : mDiscardLevel);
            answer = mEngine->decodeImpl(*this, *raw_image, decode_time, first_channel, max_channel_count);
        }
        else
        {
            // Nothing was decoded: a success here would hand the caller a
            // raw image whose pixels were never written.
            recordLastError(getData() && mDataSize >= MIN_HEADER_BYTES ? "No JPEG-2000 engine"
                                                                       : "XeImageJ2C uninitialized",
                            "");
        }
        if (answer)
        {
            if (mDecoding)
            {
                mDecoding = false;
                result = true;
            }
            else
            {
                raw_image->deleteData();
            }
        }
        else if (mDecoding)
        {
            if (engine_ran)
            {
                XE_WARNS() << "decodeImpl failed but mDecoding is true";
            }
            mDecoding = false;
        }
    }
    publishError();
    if (XeImageCompressionTester* tester = sTester)
    {
        tester->updateDecompressionStats(byteCount(mDataSize), byteCount(raw_image->getDataSize()),
                                         timer.elapsedSeconds(), result);
    }
    return result;
}

bool XeImageJ2C::encode(const XeImageRaw* raw_image, float encode_time)
{
    return encode(raw_image, nullptr, encode_time);
}

bool XeImageJ2C::encode(const XeImageRaw* raw_image, const char* comment_text, float encode_time)
{
    XE_ASSERT(raw_image);
    XeTimer timer;
    clearLastError();
    bool result = false;
    if (!mEngine)
    {
        recordLastError("No JPEG-2000 engine", "");
    }
    else
    {
        result = mEngine->encodeImpl(*this, *raw_image, comment_text, encode_time, mLossless);
    }
    publishError();
    if (XeImageCompressionTester* tester = sTester)
    {
        tester->updateCompressionStats(byteCount(raw_image->getDataSize()), byteCount(mDataSize),
                                       timer.elapsedSeconds(), result);
    }
    return result;
}

bool XeImageJ2C::prepareEncode(const XeImageRaw* raw_image, int blocks_size, int precincts_size, int levels)
{
    return mEngine && raw_image &&
           mEngine->prepareEncode(*this, *raw_image, blocks_size, precincts_size, levels);
}

bool XeImageJ2C::loadFile(const std::string& filename)
{
    clearLastError();
    bool result = false;
    std::int32_t file_size = 0;
    XeAPRFile infile;
    if (infile.open(filename, APR_READ | APR_BINARY, nullptr, &file_size) != APR_SUCCESS)
    {
        recordLastError("Unable to open file for reading", filename);
    }
    else if (file_size <= 0)
    {
        recordLastError("File is empty", filename);
    }
    else if (std::uint8_t* data = xe_image_alloc(static_cast<std::size_t>(file_size)); !data)
    {
        recordLastError("Out of memory", filename);
    }
    else if (infile.read(data, file_size) != file_size)
    {
        xe_image_free(data);
        recordLastError("Unable to read entire file", "");
    }
    else
    {
        infile.close();
        result = checkData(data, file_size);
    }
    publishError();
    return result;
}

bool XeImageJ2C::checkData(std::uint8_t* data, std::int32_t size)
{
    clearLastError();
    bool result = false;
    {
        XeSharedMutexWriteLock lock(&mDataMutex);
        adoptData(data, size);
        if (!getData() || mDataSize <= 0)
        {
            recordLastError("XeImageJ2C uninitialized", "");
        }
        else
        {
            result = updateData() && mEngine && mEngine->readCodestreamInfo(*this);
        }
    }
    publishError();
    return result;
}

std::string XeImageJ2C::describeEngine()
{
    EngineFactory factory = sEngineFactory.load();
    if (!factory)
    {
        return "No JPEG-2000 engine";
    }
    XeImageJ2CImpl* engine = factory();
    std::string description = engine->describeEngine();
    delete engine;
    return description;
}
