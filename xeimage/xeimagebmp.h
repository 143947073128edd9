#pragma once

// Windows BMP (device-independent bitmap) files as formatted images
// (codec 3): header parse with colour table and bit-field masks, decode of
// uncompressed 8-bit palette, 24-bit and 32-bit pictures into three
// components, and encode to uncompressed 8-bit greyscale or 24-bit files.
//
// The header is read by a pure function over a byte buffer, so that every
// size check can be exercised on arbitrary input without an image object.

#include "xeimage.h"

#include <cstdint>
#include <string>

class XeImageBMP : public XeImageFormatted
{
public:
    XE_LOG_CLASS(XeImageBMP);

    // What the file and info headers say, checked against the data size.
    struct Header
    {
        std::int32_t mPixelOffset = 0;
        std::int32_t mInfoSize = 0;
        std::int32_t mWidth = 0;
        std::int32_t mHeight = 0; // absolute value
        bool mTopDown = false;
        std::int32_t mBitsPerPixel = 0;
        std::int8_t mComponents = 0;
        std::uint32_t mMasks[4] = {0, 0, 0, 0}; // red, green, blue, alpha
        std::int32_t mColorCount = 0;
        std::int64_t mColorTableOffset = 0;
    };

    // Parses the headers of a whole BMP file. On failure returns false with
    // the message to record; never reads outside [data, data + size).
    static bool parseHeader(const std::uint8_t* data, std::int64_t size, Header& header, std::string& error);

    XeImageBMP();

    std::string getExtension() override { return "bmp"; }
    bool updateData() override;
    bool decode(XeImageRaw* raw_image, float decode_time) override;
    bool encode(const XeImageRaw* raw_image, float encode_time) override;

    std::int32_t getColorCount() const { return mColorCount; }
    std::int32_t getBitsPerPixel() const { return mBitsPerPixel; }

protected:
    ~XeImageBMP() override;

private:
    void freeColorTable();
    // The pixel loops, rows in file order into raw rows in memory order;
    // false when the data is too short for the picture.
    bool decodeColorMap8(std::uint8_t* dst, const std::uint8_t* src, std::int64_t available);
    bool decodeTruecolor24(std::uint8_t* dst, const std::uint8_t* src, std::int64_t available);
    bool decodeTruecolor32(std::uint8_t* dst, const std::uint8_t* src, std::int64_t available);

    std::int32_t mColorCount = 0;
    std::uint8_t* mColorTable = nullptr; // blue, green, red, reserved per entry
    std::int32_t mPixelOffset = 0;
    std::int32_t mBitsPerPixel = 0;
    std::uint32_t mBitfieldMask[4] = {0, 0, 0, 0};
    bool mOriginAtTop = false;
};
