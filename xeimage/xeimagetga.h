#pragma once

// Truevision TGA files as formatted images (codec 4): header parse,
// decode of uncompressed and run-length-encoded colour-mapped, true-colour
// and greyscale pictures, the alpha-gradient decode of one-component RLE
// masks, uncompressed encode, and loading a file by name.

#include "xeimage.h"

#include <cstdint>
#include <string>

class XeImageTGA : public XeImageFormatted
{
public:
    XE_LOG_CLASS(XeImageTGA);

    XeImageTGA();
    // Loads the file at once; a failed load leaves the image without data.
    explicit XeImageTGA(const std::string& file_name);

    std::string getExtension() override { return "tga"; }
    bool updateData() override;
    bool decode(XeImageRaw* raw_image, float decode_time) override;
    // Decodes a one-component RLE greyscale mask through an alpha ramp:
    // domain > 0 gives a soft ramp of that width, otherwise a hard
    // threshold; weight moves the ramp.
    bool decodeAndProcess(XeImageRaw* raw_image, float domain, float weight);
    bool encode(const XeImageRaw* raw_image, float encode_time) override;
    bool loadFile(const std::string& path);

protected:
    ~XeImageTGA() override;

private:
    // How a pixel value read from the file is written to the raw image.
    enum class PixelKind
    {
        Grey,      // one byte
        FiveBit,   // two bytes, 5 bits per colour
        Bgr,       // three bytes
        Bgra,      // four bytes
        MapIndex,  // one byte, looked up in the colour map
    };

    bool decodeDirect(XeImageRaw* raw_image, bool rle, bool flipped);
    bool decodeColorMapped(XeImageRaw* raw_image, bool rle, bool flipped);
    // Packets of the RLE scheme into pixels of out_bytes each; false when
    // the data ends before the picture is full. opaque stays true while
    // every alpha written is 255.
    bool decodeRle(std::uint8_t* out, std::int64_t pixels, PixelKind kind, int out_bytes, bool* opaque) const;
    // One pixel value at in to out; returns false for a non-opaque alpha.
    bool writePixel(const std::uint8_t* in, PixelKind kind, std::uint8_t* out) const;
    static int inputBytes(PixelKind kind);
    // Turns an all-opaque four-component result into three components.
    static bool reduceToRgb(XeImageRaw* raw_image);
    void freeColorMap();
    // Refuses the header with a message; always false.
    bool refuse(const char* message);

    // The header as last parsed, each value at its width in the file.
    std::uint8_t mIDLength = 0;
    std::uint8_t mColorMapType = 0;
    std::uint8_t mImageType = 0;
    std::uint16_t mColorMapIndex = 0;
    std::uint16_t mColorMapLength = 0;
    std::uint8_t mColorMapDepth = 0;
    std::uint16_t mXOffset = 0;
    std::uint16_t mYOffset = 0;
    std::uint16_t mImageWidth = 0;
    std::uint16_t mImageHeight = 0;
    std::uint8_t mPixelSize = 0;
    std::uint8_t mAttributeBits = 0;
    std::uint8_t mOriginRightBit = 0;
    std::uint8_t mOriginTopBit = 0;
    std::uint8_t mInterleave = 0;

    std::uint32_t mDataOffset = 0;
    std::uint8_t* mColorMap = nullptr;
    std::int32_t mColorMapStart = 0;
    std::int32_t mColorMapLen = 0;
    std::int32_t mColorMapBytesPerEntry = 0;
    bool mIs15Bit = false;
};
