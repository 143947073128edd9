#pragma once

// The JPEG-2000 engine over OpenJPEG: codestream header reading, decoding
// at a reduced resolution (also of a truncated codestream) and encoding,
// all through in-memory streams. OpenJPEG's types stay in the source file.

#include "xeimagej2c.h"

#include <cstddef>
#include <cstdint>
#include <string>

// The bytes OpenJPEG reads from or writes to. For reading, the pointer and
// size are the J2C image's buffer; for writing, a growing 16-byte aligned
// block owned by the stream, whose size is its capacity. The callbacks are
// pure functions over this record, with OpenJPEG's signatures.
struct J2CMemoryStream
{
    // Output never grows beyond this.
    static constexpr std::uint64_t MAX_OUTPUT_SIZE = 536870912;
    static constexpr std::uint64_t FIRST_OUTPUT_SIZE = 1024;

    std::uint8_t* mData = nullptr;
    std::uint64_t mSize = 0;
    std::uint64_t mOffset = 0;
    // The furthest byte written: the length of the output.
    std::uint64_t mWritten = 0;
    bool mOwnsData = false;

    // Bytes copied, or (size_t)-1 at the end of the data.
    static std::size_t read(void* buffer, std::size_t count, void* user);
    // Bytes taken, or 0 when the output cannot grow enough.
    static std::size_t write(void* buffer, std::size_t count, void* user);
    // count, or -1 when the new offset would leave 0 ... size.
    static std::int64_t skip(std::int64_t count, void* user);
    // Nonzero when the position lies in 0 ... size.
    static int seek(std::int64_t position, void* user);
    // Forgets the bytes, freeing them when the stream owns them.
    static void release(void* user);
};

class XeImageJ2COJ : public XeImageJ2CImpl
{
public:
    XE_LOG_CLASS(XeImageJ2COJ);

    // Makes every new XeImageJ2C use this engine; called at start-up.
    static void install();
    static XeImageJ2CImpl* create();

    // The first guess at an encoder's output size: 12288 bytes per 64 x 64
    // block (at least one block from 4 pixels on; 0 below 4).
    static std::uint64_t initialOutputCapacity(std::uint32_t width, std::uint32_t height);
    // Quality layers of a lossy encode for a picture area.
    static int layerCount(std::uint64_t area);

    bool readCodestreamInfo(XeImageJ2C& base) override;
    bool decodeImpl(XeImageJ2C& base, XeImageRaw& raw_image, float decode_time, int first_channel,
                    int max_channel_count) override;
    bool encodeImpl(XeImageJ2C& base, const XeImageRaw& raw_image, const char* comment_text,
                    float encode_time, bool reversible) override;
    bool prepareDecode(XeImageJ2C& base, XeImageRaw& raw_image, int discard_level) override;
    bool prepareEncode(XeImageJ2C& base, const XeImageRaw& raw_image, int blocks_size, int precincts_size,
                       int levels) override;
    std::string describeEngine() override;
};
