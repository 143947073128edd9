#pragma once

// JPEG-2000 codestreams as formatted images (codec 2): every in-world
// texture travels and is cached in this form. The image answers how many
// bytes a discard level needs and which level a byte count gives, reads
// the codestream header, decodes all or a range of channels at a reduced
// resolution and encodes raw images. The coding itself is done by an
// engine behind XeImageJ2CImpl; the engine library above this one installs
// its factory at start-up (setEngineFactory), so this library does not
// depend on it.

#include "xeimage.h"
#include "xemetricperformancetester.h"

#include <cstdint>
#include <mutex>
#include <string>

class XeImageJ2C;

// A JPEG-2000 coding engine. Every operation works on the J2C image's
// bytes and locks the images it touches itself.
class XeImageJ2CImpl
{
public:
    virtual ~XeImageJ2CImpl() = default;

    // Reads the codestream header: sets the image's dimensions and discard
    // level.
    virtual bool readCodestreamInfo(XeImageJ2C& base) = 0;
    // Decodes channels first_channel onward, at most max_channel_count of
    // them, at the image's discard level; true only when pixels were made.
    virtual bool decodeImpl(XeImageJ2C& base, XeImageRaw& raw_image, float decode_time, int first_channel,
                            int max_channel_count) = 0;
    virtual bool encodeImpl(XeImageJ2C& base, const XeImageRaw& raw_image, const char* comment_text,
                            float encode_time, bool reversible) = 0;
    virtual bool prepareDecode(XeImageJ2C& base, XeImageRaw& raw_image, int discard_level) = 0;
    virtual bool prepareEncode(XeImageJ2C& base, const XeImageRaw& raw_image, int blocks_size,
                               int precincts_size, int levels) = 0;
    // One line naming the engine and its version.
    virtual std::string describeEngine() = 0;
};

// Sums the volumes and times of all JPEG-2000 decoding and encoding for the
// metric log. Workers of the decode pool update it at the same time, so
// every update and the record take one lock.
class XeImageCompressionTester : public XeMetricPerformanceTesterBasic
{
public:
    static constexpr const char* TESTER_NAME = "ImageCompressionTester";

    XeImageCompressionTester();
    // Writes a last record.
    ~XeImageCompressionTester() override;

    // The record writer: the ten metrics under "<name>-<record count>".
    void fillRecord(XeSD& record) override;

    // One decode or encode of the given volumes (bytes in and out) and time;
    // volumes count only when the call succeeded.
    void updateDecompressionStats(std::uint32_t bytes_in, std::uint32_t bytes_out, float seconds,
                                  bool success);
    void updateCompressionStats(std::uint32_t bytes_in, std::uint32_t bytes_out, float seconds, bool success);

protected:
    std::mutex mMutex;
    std::uint32_t mTotalBytesInDecompression = 0;
    std::uint32_t mTotalBytesOutDecompression = 0;
    std::uint32_t mTotalBytesInCompression = 0;
    std::uint32_t mTotalBytesOutCompression = 0;
    std::uint32_t mRunningBytesInDecompression = 0;
    std::uint32_t mRunningBytesOutDecompression = 0;
    std::uint32_t mRunningBytesInCompression = 0;
    float mTotalTimeDecompression = 0.f;
    float mTotalTimeCompression = 0.f;
    float mTimeAtLastDecompressionRecord = 0.f;
};

class XeImageJ2C : public XeImageFormatted
{
public:
    XE_LOG_CLASS(XeImageJ2C);

    static constexpr std::int32_t MAX_DISCARD_LEVEL = 5;
    static constexpr std::int32_t HEADER_SIZE = 600;

    using EngineFactory = XeImageJ2CImpl* (*)();
    // Installs the engine every new image gets (null: none).
    static void setEngineFactory(EngineFactory factory);

    XeImageJ2C();

    std::string getExtension() override { return "j2c"; }
    std::int32_t getHeaderSize() override { return HEADER_SIZE; }
    std::int32_t calcDataSize(std::int32_t discard_level) override;
    std::int32_t discardLevelForBytes(std::int32_t bytes) override;
    std::int8_t getDecodedDiscardLevel() override { return mDecodedDiscardLevel; }
    bool updateData() override;
    bool decode(XeImageRaw* raw_image, float decode_time) override;
    bool decodeChannels(XeImageRaw* raw_image, float decode_time, std::int32_t first_channel,
                        std::int32_t max_channel_count) override;
    bool encode(const XeImageRaw* raw_image, float encode_time) override;
    bool encode(const XeImageRaw* raw_image, const char* comment_text, float encode_time);
    // Errors of this image's operations go to mErrorText first, and from
    // there to the thread's last image error when the operation ends.
    void clearLastError() override;
    void recordLastError(const std::string& message, const std::string& filename) override;

    void setLossless(bool lossless) { mLossless = lossless; }
    bool prepareEncode(const XeImageRaw* raw_image, int blocks_size, int precincts_size, int levels);
    bool loadFile(const std::string& filename);
    // Takes the block (from xe_image_alloc) as the codestream and reads its
    // header.
    bool checkData(std::uint8_t* data, std::int32_t size);

    std::int32_t getByteLimit() const { return mByteLimit; }
    void setByteLimit(std::int32_t limit) { mByteLimit = limit; }
    float getRate() const { return mRate; }
    const std::string& getErrorText() const { return mErrorText; }
    // Raw access for the engine, which works under this image's lock.
    std::uint8_t* getRawData() { return mData; }
    void setDiscardLevelFromEngine(std::int8_t level) { mDiscardLevel = level; }
    void clearDecoding() { mDecoding = false; }

    // Bytes a codestream needs for a discard level (the component count is
    // not used). Saturates at the 32-bit maximum.
    static std::int32_t estimateDataSize(std::int32_t width, std::int32_t height, std::int32_t components,
                                         std::int32_t discard_level, float rate);
    static std::string describeEngine();

    static XeImageCompressionTester* sTester;

protected:
    ~XeImageJ2C() override;

private:
    // Copies mErrorText to the thread's last image error when set.
    void publishError();

    std::int32_t mByteLimit = 0;
    std::int32_t mLevelSizes[MAX_DISCARD_LEVEL + 1] = {0, 0, 0, 0, 0, 0};
    std::int32_t mLevelSizesArea = 0;
    std::int8_t mDecodedDiscardLevel = -1;
    float mRate = 0.125f;
    bool mLossless = false;
    XeImageJ2CImpl* mEngine = nullptr;
    std::string mErrorText;
};
