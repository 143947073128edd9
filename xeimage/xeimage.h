#pragma once

// In-memory pictures: decoded pixels (XeImageRaw) and the bytes of encoded
// files (XeImageFormatted, one subclass per codec), both owning one 16-byte
// aligned heap buffer guarded by a re-entrant reader/writer lock.
//
// Raw images hold 8-bit samples, one to four components per pixel (red,
// green, blue, alpha order), rows packed with no gap and the bottom row of
// the picture first, the order in which GL textures take their rows.

#include "xeerror.h"
#include "xemutex.h"
#include "xepointer.h"
#include "xethreadsaferefcount.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>

// The largest buffer granted without the oversize flag (256 MiB).
constexpr std::int32_t MAX_IMAGE_DATA_SIZE = 268435456;

// Codec ids; 1 is reserved and never used. Ids stay below CODEC_COUNT.
enum XeImageCodec : std::uint8_t
{
    CODEC_NONE = 0,
    CODEC_J2C = 2,
    CODEC_BMP = 3,
    CODEC_TGA = 4,
    CODEC_JPEG = 5,
    CODEC_DXT = 6,
    CODEC_PNG = 7,
    CODEC_COUNT = 8
};

// The heap every image buffer comes from: 16-byte aligned blocks. Blocks
// handed to an image (adoptData, appendData, the taking raw constructor,
// replaceData) must come from here, since the image frees them.
std::uint8_t* xe_image_alloc(std::size_t size);
void xe_image_free(void* block);

// Byte size of width x height x components, in 64 bits so that 16-bit
// dimensions cannot wrap; negative components count as 0.
std::int64_t xe_image_bytes(std::int64_t width, std::int64_t height, std::int64_t components);

class XeImageBase : public XeThreadSafeRefCount
{
public:
    XE_LOG_CLASS(XeImageBase);

    XeImageBase() = default;
    XeImageBase(const XeImageBase&) = delete;
    XeImageBase& operator=(const XeImageBase&) = delete;

    virtual void deleteData();
    // size in bytes, or -1 for width x height x components.
    virtual std::uint8_t* allocateData(std::int32_t size = -1);
    virtual std::uint8_t* reallocateData(std::int32_t size);
    virtual void dump();
    virtual void sanityCheck();

    // Null (with a warning) when the last allocation was refused.
    std::uint8_t* getData();
    const std::uint8_t* getData() const;
    std::int32_t getDataSize() const { return mDataSize; }
    std::uint16_t getWidth() const { return mWidth; }
    std::uint16_t getHeight() const { return mHeight; }
    std::int8_t getComponents() const { return mComponents; }
    bool hasInvalidBuffer() const { return mInvalidBuffer || mData == nullptr; }
    void setOversizeAllowed(bool allowed) { mOversizeAllowed = allowed; }
    bool isOversizeAllowed() const { return mOversizeAllowed; }

    void setDimensions(std::uint16_t width, std::uint16_t height, std::int8_t components);
    std::uint8_t* allocateDataSized(std::uint16_t width, std::uint16_t height, std::int8_t components,
                                    std::int32_t size = -1);
    // Forgets the buffer without freeing it: for a block borrowed through
    // the taking raw constructor, whose owner keeps it alive.
    void detachData();
    bool hasTranslucentPixel() const;

    // Halves a picture: width and height are the output's; every output
    // sample is the average (fraction dropped) of its 2 x 2 input block.
    static void generateMip(const std::uint8_t* indata, std::uint8_t* mipdata, int width, int height,
                            int nchannels);
    static void setByteRangeSettings(std::int32_t percent);
    static std::int32_t getReverseByteRangePercent() { return sReverseByteRangePercent.load(); }

    // Guards the buffer and the dimensions: exclusive to change them, shared
    // to read them on behalf of another image. Re-entrant for its holder.
    mutable XeSharedMutex mDataMutex;

protected:
    ~XeImageBase() override;

    // The base allocation; installed tells whether a new block took the
    // place of the old one.
    std::uint8_t* allocateDataBase(std::int32_t size, bool* installed);
    // Told when a buffer is let go without deleteData (detachData).
    virtual void noteBufferDropped(std::int32_t /*size*/) {}

    std::uint8_t* mData = nullptr;
    std::int32_t mDataSize = 0;
    std::uint16_t mWidth = 0;
    std::uint16_t mHeight = 0;
    std::int8_t mComponents = 0;
    bool mInvalidBuffer = false;
    bool mOversizeAllowed = false;

private:
    static std::atomic<std::int32_t> sReverseByteRangePercent;
};

class XeImageRaw : public XeImageBase
{
public:
    XE_LOG_CLASS(XeImageRaw);

    XeImageRaw();
    XeImageRaw(std::uint16_t width, std::uint16_t height, std::int8_t components);
    // With take set the block (from xe_image_alloc) becomes the buffer
    // without a copy; otherwise the bytes are copied.
    XeImageRaw(std::uint8_t* data, std::uint16_t width, std::uint16_t height, std::int8_t components,
               bool take);
    XeImageRaw(const std::uint8_t* data, std::uint16_t width, std::uint16_t height, std::int8_t components);

    void deleteData() override;
    std::uint8_t* allocateData(std::int32_t size = -1) override;
    std::uint8_t* reallocateData(std::int32_t size) override;

    void clear(std::uint8_t r = 0, std::uint8_t g = 0, std::uint8_t b = 0, std::uint8_t a = 255);
    void copy(const XeImageRaw* src);
    void copyScaled(const XeImageRaw* src);
    void copyRgbIntoRgba(const XeImageRaw* src);
    void copyRgbaIntoRgb(const XeImageRaw* src);
    void copySameLayout(const XeImageRaw* src);
    void copyUnscaledAlphaMask(const XeImageRaw* src, const std::uint8_t fill[3]);

    bool scale(std::uint16_t new_width, std::uint16_t new_height, bool scale_image_data = true);
    XePointer<XeImageRaw> scaled(std::uint16_t new_width, std::uint16_t new_height);
    bool resize(std::uint16_t width, std::uint16_t height, std::int8_t components);
    // The block must come from xe_image_alloc and hold width x height x
    // components bytes; the image owns it afterwards.
    void replaceData(std::uint8_t* data, std::uint16_t width, std::uint16_t height, std::int8_t components);
    XePointer<XeImageRaw> duplicate();

    void growToPowerOfTwo(std::int32_t max_dim = 1024, bool scale_image = true);
    void scaleToNearPowerOfTwo(std::int32_t max_dim = 1024);
    static std::int32_t nearPowerOfTwo(std::int32_t dim, std::int32_t max_dim);
    bool dropOpaqueAlpha();
    void verticalFlip();

    static bool validateSrcAndDst(const char* func, const XeImageRaw* src, const XeImageRaw* dst);

    // Fixed-point resampling of 1, 3 or 4 component data; other counts
    // leave the destination untouched.
    static void resampleInto(const std::uint8_t* src, int src_width, int src_height, int components,
                             int src_row_bytes, std::uint8_t* dst, int dst_width, int dst_height,
                             int dst_row_bytes);

    // One axis's weight table, one entry per destination index. Growing
    // (destination at least as long): the 8-bit fraction towards the next
    // source sample. Shrinking: the share of one source sample in 2.14
    // fixed point in the high half, the weight of the first, partly covered
    // source sample in the low half.
    static void buildAxisWeights(std::uint32_t src_len, std::uint32_t dst_len, bool growing,
                                 std::uint32_t* table);

    static std::atomic<std::int32_t> sRawImageCount;

protected:
    ~XeImageRaw() override;

private:
    // Same-size copy of red, green and blue between 3 and 4 components;
    // a fourth destination sample becomes 255.
    void copyFirstThree(const XeImageRaw* src, int src_components, int dst_components);
    // Whether a buffer of that many bytes may be made for this image (the
    // size limit unless oversize is allowed); warns when not.
    bool newBufferSizeAllowed(std::int64_t size, const char* what) const;
};

class XeImageFormatted : public XeImageBase
{
public:
    XE_LOG_CLASS(XeImageFormatted);

    explicit XeImageFormatted(std::int8_t codec);

    void deleteData() override;
    std::uint8_t* allocateData(std::int32_t size = -1) override;
    std::uint8_t* reallocateData(std::int32_t size) override;
    void dump() override;
    void sanityCheck() override;

    virtual std::string getExtension() = 0;
    virtual std::int32_t getHeaderSize() { return 0; }
    // Bytes of the decoded picture at a discard level (negative: the
    // image's own level).
    virtual std::int32_t calcDataSize(std::int32_t discard_level);
    // The lowest level from 0 to 12 whose decoded size fits; -1 when none.
    virtual std::int32_t discardLevelForBytes(std::int32_t bytes);
    virtual std::int8_t getDecodedDiscardLevel() { return mDiscardLevel; }
    virtual bool updateData() = 0;
    virtual bool decode(XeImageRaw* raw_image, float decode_time) = 0;
    virtual bool decodeChannels(XeImageRaw* raw_image, float decode_time, std::int32_t first_channel,
                                std::int32_t max_channel);
    virtual bool encode(const XeImageRaw* raw_image, float encode_time) = 0;
    virtual void clearLastError();
    virtual void recordLastError(const std::string& message, const std::string& filename);

    std::int8_t getCodec() const { return static_cast<std::int8_t>(mCodec); }
    bool isDecoding() const { return mDecoding; }
    bool isDecoded() const { return mDecoded; }
    std::int8_t getDiscardLevel() const { return mDiscardLevel; }
    void setDiscardLevel(std::int8_t level) { mDiscardLevel = level; }

    // A new image of the codec's class; null for ids without one.
    static XePointer<XeImageFormatted> createFromType(std::int8_t codec);
    static std::int8_t codecForExtension(const std::string& extension);
    // A new image holding a copy of the bytes with its header parsed; null
    // for an unknown type, a refused allocation or a bad header.
    static XePointer<XeImageFormatted> createFromMimeType(const std::uint8_t* data, std::int32_t size,
                                                const std::string& mime_type);

    // maxBytes 0 reads the whole file.
    bool load(const std::string& filename, std::int32_t max_bytes = 0);
    bool save(const std::string& filename);
    // The block (from xe_image_alloc) is taken in every case.
    void appendData(std::uint8_t* data, std::int32_t size);
    void adoptData(std::uint8_t* data, std::int32_t size);

    static std::string lastError();
    static void recordLastError(const std::string& message);

    static std::atomic<std::int64_t> sFormattedMemoryBytes;

protected:
    ~XeImageFormatted() override;
    void noteBufferDropped(std::int32_t size) override;

    std::uint8_t mCodec;
    bool mDecoding = false;
    bool mDecoded = false;
    std::int8_t mDiscardLevel = -1;
};
