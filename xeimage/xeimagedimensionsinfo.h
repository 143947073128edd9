#pragma once

// The width and height of a picture file read from its header alone, for
// checking a user's pick before the whole file is decoded. BMP, TGA and
// PNG headers are read through the file handle; JPEG goes through the JPEG
// library. A failure gives an error text with the path and, for an empty
// file or a wrong signature, the name of the user message to show.

#include "xeapr.h"
#include "xeerror.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

struct jpeg_common_struct;

class XeImageDimensionsInfo
{
public:
    XE_LOG_CLASS(XeImageDimensionsInfo);

    XeImageDimensionsInfo() = default;
    ~XeImageDimensionsInfo();
    XeImageDimensionsInfo(const XeImageDimensionsInfo&) = delete;
    XeImageDimensionsInfo& operator=(const XeImageDimensionsInfo&) = delete;

    // codec: an image codec id; only BMP, TGA, JPEG and PNG are probed.
    bool load(const std::string& src_filename, std::uint32_t codec);

    std::int32_t getWidth() const { return mWidth; }
    std::int32_t getHeight() const { return mHeight; }
    const std::string& getWarningName() const { return mWarningName; }
    const std::string& getErrorText() const { return mErrorText; }

    // The outcome of reading one header from the bytes at the start of a
    // file: pure functions, for the probes and for checking any input.
    enum class HeaderResult
    {
        Ok,
        Short,        // fewer bytes than the header needs
        BadSignature, // not the expected format
    };
    static constexpr std::size_t BMP_HEADER_LENGTH = 26;
    static constexpr std::size_t TGA_HEADER_LENGTH = 14;
    static constexpr std::size_t PNG_HEADER_LENGTH = 24;
    static HeaderResult readBmpHeader(const std::uint8_t* data, std::size_t size, std::int32_t& width,
                                      std::int32_t& height);
    static HeaderResult readTgaHeader(const std::uint8_t* data, std::size_t size, std::int32_t& width,
                                      std::int32_t& height);
    static HeaderResult readPngHeader(const std::uint8_t* data, std::size_t size, std::int32_t& width,
                                      std::int32_t& height);

protected:
    bool getImageDimensionsBmp();
    bool getImageDimensionsTga();
    bool getImageDimensionsPng();
    bool getImageDimensionsJpeg();

    void recordError(const std::string& message, const std::string& filename);

private:
    using HeaderReader = HeaderResult (*)(const std::uint8_t*, std::size_t, std::int32_t&, std::int32_t&);
    // Reads length bytes from the start of the file and hands them to the
    // reader; logs the short read or the wrong signature.
    bool probeHeader(std::size_t length, HeaderReader reader, const char* not_format);
    // The JPEG library's run, kept free of objects with destructors since
    // its error handler jumps back over it.
    bool readJpegHeader(std::FILE* stream);

    XeAPRFile mInfile;
    std::string mSrcFilename;
    std::string mErrorText;
    std::string mWarningName;
    std::int32_t mWidth = 0;
    std::int32_t mHeight = 0;
    bool mJpegErrorSeen = false;

public:
    // The JPEG library's fatal-error handler for the probe.
    static void on_jpeg_error(jpeg_common_struct* cinfo);
};
