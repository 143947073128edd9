#pragma once

// In-memory PNG reading and writing over libpng. Every PNG read comes out
// as 8-bit RGB or RGBA, gamma-corrected for a 2.2 screen, with the PNG's
// top row as the raw image's last row; writing takes one to four
// components and writes the raw image's last row first.
//
// libpng reports errors through a callback that must not return. The
// wrapper leaves libpng by its own jump buffer, never by a C++ exception
// through libpng's C frames; the steps that call into libpng run in small
// functions holding nothing with a destructor.

#include "xeexception.h"

#include <cstdint>
#include <string>

class XeImageRaw;

// libpng's state types, kept out of the header.
struct png_struct_def;
struct png_info_def;

class PngError : public XeContinueError
{
public:
    explicit PngError(const std::string& message) : XeContinueError(message) {}
};

// What libpng's data callbacks read from or write to.
struct PngMemoryCursor
{
    std::uint8_t* mData = nullptr;
    std::uint32_t mOffset = 0;
    std::uint32_t mSize = 0;
};

class XePngWrapper
{
public:
    XE_LOG_CLASS(XePngWrapper);

    struct ImageInfo
    {
        std::uint16_t mWidth = 0;
        std::uint16_t mHeight = 0;
        std::int8_t mComponents = 0;
    };

    XePngWrapper() = default;
    virtual ~XePngWrapper();
    XePngWrapper(const XePngWrapper&) = delete;
    XePngWrapper& operator=(const XePngWrapper&) = delete;

    // The first 8 bytes must be readable.
    bool hasPngSignature(const std::uint8_t* src);
    // Decodes into the raw image and/or reports the size, as asked.
    bool readPng(const std::uint8_t* src, std::int32_t data_size, XeImageRaw* raw_image, ImageInfo* info);
    bool writePng(const XeImageRaw* raw_image, std::uint8_t* dst, std::size_t dst_size);

    std::uint32_t bytesProcessed() const { return mBytesProcessed; }
    const std::string& errorText() const { return mErrorText; }

    void freeLibpngState();

private:
    // The error callback: keeps libpng's message and jumps back to the
    // recovery point of the running step.
    [[noreturn]] static void errorHandler(png_struct_def* png_ptr, const char* msg);
    static void readDataCallback(png_struct_def* png_ptr, std::uint8_t* dest, std::size_t length);
    static void writeDataCallback(png_struct_def* png_ptr, std::uint8_t* src, std::size_t length);
    static void writeFlush(png_struct_def* png_ptr);

    // The libpng steps; false after a libpng error (message in mErrorText).
    bool readHeaderAndNormalise(PngMemoryCursor* cursor);
    bool readRows();
    bool writeImage(const XeImageRaw* raw_image, PngMemoryCursor* cursor, int color_type);

    png_struct_def* mReadStruct = nullptr;
    png_info_def* mReadInfo = nullptr;
    png_struct_def* mWriteStruct = nullptr;
    png_info_def* mWriteInfo = nullptr;
    std::uint8_t** mRows = nullptr;
    std::uint32_t mWidth = 0;
    std::uint32_t mHeight = 0;
    std::int32_t mBitDepth = 0;
    std::int32_t mColorType = 0;
    std::int32_t mChannels = 0;
    std::int32_t mInterlace = 0;
    std::int32_t mCompression = 0;
    std::int32_t mFilter = 0;
    std::uint32_t mBytesProcessed = 0;
    double mFileGamma = 0.0;
    std::string mErrorText;
};
