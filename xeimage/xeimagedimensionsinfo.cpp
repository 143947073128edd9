#include "xeimagedimensionsinfo.h"

#include "xefile.h"
#include "xeimagebytes.h"

// jpeglib.h needs size_t and FILE declared first.
#include <cstddef>
#include <cstdio>

#include <jpeglib.h>

#include <algorithm>
#include <csetjmp>
#include <cstring>
#include <vector>

namespace
{
constexpr std::uint8_t PNG_SIGNATURE[8] = {137, 80, 78, 71, 13, 10, 26, 10};

// The probe's error manager: the library's fields first, then where to
// jump back to and whom to tell. Lives on the stack of one probe.
struct ProbeErrorManager
{
    jpeg_error_mgr mPub;
    std::jmp_buf mRecovery;
    bool* mErrorSeen;
};
} // namespace

XeImageDimensionsInfo::~XeImageDimensionsInfo()
{
    mInfile.close();
}

void XeImageDimensionsInfo::recordError(const std::string& message, const std::string& filename)
{
    mErrorText = filename.empty() ? message : message + " FILE: " + filename;
}

bool XeImageDimensionsInfo::load(const std::string& src_filename, std::uint32_t codec)
{
    mInfile.close();
    mWidth = 0;
    mHeight = 0;
    mSrcFilename = src_filename;
    std::int32_t file_size = 0;
    if (mInfile.open(src_filename, APR_READ | APR_BINARY, nullptr, &file_size) != APR_SUCCESS)
    {
        recordError("Unable to open file for reading", src_filename);
        return false;
    }
    if (file_size == 0)
    {
        mWarningName = "texture_load_empty_file";
        recordError("File is empty", src_filename);
        return false;
    }
    switch (codec)
    {
    case 3: // BMP
        return getImageDimensionsBmp();
    case 4: // TGA
        return getImageDimensionsTga();
    case 5: // JPEG
        return getImageDimensionsJpeg();
    case 7: // PNG
        return getImageDimensionsPng();
    default:
        return false;
    }
}

XeImageDimensionsInfo::HeaderResult XeImageDimensionsInfo::readBmpHeader(const std::uint8_t* data,
                                                                         std::size_t size,
                                                                         std::int32_t& width,
                                                                         std::int32_t& height)
{
    if (size < BMP_HEADER_LENGTH)
    {
        return HeaderResult::Short;
    }
    if (data[0] != 'B' || data[1] != 'M')
    {
        return HeaderResult::BadSignature;
    }
    width = static_cast<std::int32_t>(xe_read_le32(data + 18));
    height = static_cast<std::int32_t>(xe_read_le32(data + 22));
    return HeaderResult::Ok;
}

XeImageDimensionsInfo::HeaderResult XeImageDimensionsInfo::readTgaHeader(const std::uint8_t* data,
                                                                         std::size_t size,
                                                                         std::int32_t& width,
                                                                         std::int32_t& height)
{
    if (size < TGA_HEADER_LENGTH)
    {
        return HeaderResult::Short;
    }
    width = xe_read_le16(data + 12);
    // The height lies just beyond the 14 bytes a file must have; bytes of
    // it that the file lacks count as zero instead of being read past the
    // end.
    std::uint8_t height_bytes[2] = {0, 0};
    std::memcpy(height_bytes, data + 14, std::min<std::size_t>(size - 14, 2));
    height = xe_read_le16(height_bytes);
    return HeaderResult::Ok;
}

XeImageDimensionsInfo::HeaderResult XeImageDimensionsInfo::readPngHeader(const std::uint8_t* data,
                                                                         std::size_t size,
                                                                         std::int32_t& width,
                                                                         std::int32_t& height)
{
    if (size < PNG_HEADER_LENGTH)
    {
        return HeaderResult::Short;
    }
    if (std::memcmp(data, PNG_SIGNATURE, sizeof(PNG_SIGNATURE)) != 0)
    {
        return HeaderResult::BadSignature;
    }
    width = static_cast<std::int32_t>(xe_read_be32(data + 16));
    height = static_cast<std::int32_t>(xe_read_be32(data + 20));
    return HeaderResult::Ok;
}

bool XeImageDimensionsInfo::probeHeader(std::size_t length, HeaderReader reader, const char* not_format)
{
    // A few bytes beyond the checked length, for fields that end past it.
    length += 2;
    std::vector<std::uint8_t> header(length);
    mInfile.seek(APR_SET, 0);
    const std::int32_t got = mInfile.read(header.data(), static_cast<std::int32_t>(length));
    switch (reader(header.data(), got > 0 ? static_cast<std::size_t>(got) : 0, mWidth, mHeight))
    {
    case HeaderResult::Ok:
        return true;
    case HeaderResult::Short:
        XE_WARNS() << "Premature end of file";
        return false;
    case HeaderResult::BadSignature:
        XE_WARNS() << not_format;
        mWarningName = "texture_load_format_error";
        return false;
    }
    return false;
}

bool XeImageDimensionsInfo::getImageDimensionsBmp()
{
    return probeHeader(BMP_HEADER_LENGTH, readBmpHeader, "Not a BMP");
}

bool XeImageDimensionsInfo::getImageDimensionsTga()
{
    return probeHeader(TGA_HEADER_LENGTH, readTgaHeader, "");
}

bool XeImageDimensionsInfo::getImageDimensionsPng()
{
    return probeHeader(PNG_HEADER_LENGTH, readPngHeader, "Not a PNG");
}

void XeImageDimensionsInfo::on_jpeg_error(jpeg_common_struct* cinfo)
{
    auto* manager = reinterpret_cast<ProbeErrorManager*>(cinfo->err);
    *manager->mErrorSeen = true;
    XE_WARNS() << "Libjpeg has encountered an error!";
    std::longjmp(manager->mRecovery, 1);
}

bool XeImageDimensionsInfo::readJpegHeader(std::FILE* stream)
{
    ProbeErrorManager manager;
    manager.mErrorSeen = &mJpegErrorSeen;
    jpeg_decompress_struct cinfo{};
    cinfo.err = jpeg_std_error(&manager.mPub);
    manager.mPub.error_exit = on_jpeg_error;
    // The library's own texts would go to the standard error stream.
    manager.mPub.output_message = [](j_common_ptr) {};
    if (setjmp(manager.mRecovery))
    {
        jpeg_destroy_decompress(&cinfo);
        return false;
    }
    jpeg_create_decompress(&cinfo);
    jpeg_stdio_src(&cinfo, stream);
    jpeg_read_header(&cinfo, TRUE);
    cinfo.out_color_space = JCS_RGB;
    jpeg_calc_output_dimensions(&cinfo);
    mWidth = static_cast<std::int32_t>(cinfo.output_width);
    mHeight = static_cast<std::int32_t>(cinfo.output_height);
    jpeg_destroy_decompress(&cinfo);
    return !mJpegErrorSeen;
}

bool XeImageDimensionsInfo::getImageDimensionsJpeg()
{
    mJpegErrorSeen = false;
    mInfile.close();
    mWidth = 0;
    mHeight = 0;
    std::FILE* stream = XeFile::fopen(mSrcFilename, "rb");
    if (!stream)
    {
        recordError("Unable to open file for reading", mSrcFilename);
        return false;
    }
    std::uint8_t marker[2] = {0, 0};
    if (std::fread(marker, 1, 2, stream) < 2)
    {
        XE_WARNS() << "Premature end of file";
        std::fclose(stream);
        return false;
    }
    if (marker[0] != 0xFF || marker[1] != 0xD8)
    {
        XE_WARNS() << "Not a JPEG";
        mWarningName = "texture_load_format_error";
        std::fclose(stream);
        return false;
    }
    std::rewind(stream);
    const bool read = readJpegHeader(stream);
    std::fclose(stream);
    return read;
}
