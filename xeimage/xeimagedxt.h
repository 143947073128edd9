#pragma once

// Pixel data stored with its whole chain of mip levels (codec 6), behind a
// 128-byte header laid out like a DDS file or a short 16-byte header of our
// own; levels are stored smallest first. Uncompressed levels decode to raw
// images; block-compressed ones are measured and stored only. Encoding
// writes the 128-byte form with every mip level generated.
//
// Header dimensions and level counts are untrusted: every size and offset
// is worked out in 64 bits, and dimensions beyond what an image can hold
// are refused before anything relies on them.

#include "xeimage.h"

#include <cstdint>
#include <string>

class XeImageDXT : public XeImageFormatted
{
public:
    XE_LOG_CLASS(XeImageDXT);

    enum EFileFormat : std::int32_t
    {
        FORMAT_UNKNOWN = 0,
        FORMAT_I8 = 1,
        FORMAT_A8 = 2,
        FORMAT_RGB8 = 3,
        FORMAT_RGBA8 = 4,
        FORMAT_DXT1 = 5,
        FORMAT_DXT2 = 6,
        FORMAT_DXT3 = 7,
        FORMAT_DXT4 = 8,
        FORMAT_DXT5 = 9,
        FORMAT_DXR1 = 10,
        FORMAT_DXR2 = 11,
        FORMAT_DXR3 = 12,
        FORMAT_DXR4 = 13,
        FORMAT_DXR5 = 14,
    };

    static constexpr std::int32_t DDS_HEADER_SIZE = 128;
    static constexpr std::int32_t SHORT_HEADER_SIZE = 16;

    XeImageDXT();

    std::string getExtension() override { return "dxt"; }
    std::int32_t getHeaderSize() override { return DDS_HEADER_SIZE; }
    // Bytes for the level and all smaller ones; saturates at the 32-bit
    // maximum for chains too large to hold.
    std::int32_t calcDataSize(std::int32_t discard_level) override;
    bool updateData() override;
    bool decode(XeImageRaw* raw_image, float decode_time) override;
    bool encode(const XeImageRaw* raw_image, float encode_time) override;
    // Writes the 128-byte header form with every mip level generated.
    bool encodeDXT(const XeImageRaw* raw_image, float encode_time);

    // Offset of a level's bytes in the data, saturating like calcDataSize.
    std::int32_t getMipOffset(std::int32_t discard_level);

    std::int32_t getFormat() const { return mFormat; }
    std::int32_t getFileHeaderSize() const { return mHeaderSize; }

    // Bits per pixel and components of a format; 0 (with a warning) for
    // codes without a value.
    static std::int32_t formatBits(std::int32_t format);
    static std::int32_t formatComponents(std::int32_t format);
    // The four-character code as stored, 0 outside 1 to 14; and back.
    static std::uint32_t formatFourCC(std::int32_t format);
    static std::int32_t getFormat(std::uint32_t fourcc);

    // Pure level arithmetic, in 64 bits.
    static std::int64_t levelSize(std::int32_t format, std::int64_t width, std::int64_t height);
    static std::int32_t mipCount(std::int64_t width, std::int64_t height);
    static std::int64_t mipOffset(std::int32_t format, std::int64_t header_size, std::int64_t width,
                                  std::int64_t height, std::int32_t discard_level);

protected:
    ~XeImageDXT() override = default;

private:
    static bool isCompressed(std::int32_t format);

    std::int32_t mFormat = FORMAT_UNKNOWN;
    std::int32_t mHeaderSize = 0;
};
