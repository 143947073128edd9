#pragma once

// JPEG (JFIF) data as formatted images (codec 5), coded by libjpeg-turbo
// through its libjpeg interface: decode of any JPEG to RGB, header parse,
// and baseline encode of one- or three-component raw images at the quality
// fixed when the image is made.
//
// libjpeg reports fatal errors through a handler that must not return; it
// jumps back to a recovery point that each call sets for itself, so calls
// on different threads never share one. The steps that run libjpeg live in
// functions that hold nothing with a destructor across that jump.

#include "xeimage.h"

#include <cstdint>

struct jpeg_compress_struct;
struct jpeg_common_struct;

class XeImageJPEG : public XeImageFormatted
{
public:
    XE_LOG_CLASS(XeImageJPEG);

    explicit XeImageJPEG(std::int32_t quality = 75);

    std::string getExtension() override { return "jpg"; }
    bool updateData() override;
    bool decode(XeImageRaw* raw_image, float decode_time) override;
    bool encode(const XeImageRaw* raw_image, float encode_time) override;

    std::int32_t getEncodeQuality() const { return mEncodeQuality; }

    // libjpeg callbacks: the destination's buffer-full handler (doubles the
    // output buffer) and the error manager's message output.
    static int encodeEmptyOutputBuffer(jpeg_compress_struct* cinfo);
    static void errorOutputMessage(jpeg_common_struct* cinfo);

protected:
    ~XeImageJPEG() override;

    // Largest output buffer of the last encode, for callers that watch
    // how the buffer grew.
    std::int32_t mPeakOutputBufferSize = 0;

private:
    static void encodeTermDestination(jpeg_compress_struct* cinfo);
    void freeOutputBuffer();

    // The libjpeg runs; false after a fatal library error.
    // Reads the header and sets the dimensions; with a raw image also
    // decodes into it and tells whether libjpeg warned.
    bool runDecompressor(XeImageRaw* raw_image, bool* warned);
    bool encodeRows(const XeImageRaw* raw_image);

    std::uint8_t* mOutputBuffer = nullptr;
    std::int32_t mOutputBufferSize = 0;
    std::int32_t mEncodeQuality;
};
