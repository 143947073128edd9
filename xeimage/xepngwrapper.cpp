#include "xepngwrapper.h"

#include "xeimage.h"

#include <png.h>

#include <csetjmp>
#include <cstring>
#include <new>

namespace
{
// Largest side a raw image can have.
constexpr std::uint32_t MAX_PNG_DIMENSION = 65535;
// The gamma assumed for files without a gAMA chunk, and the screen's.
constexpr double DEFAULT_FILE_GAMMA = 0.45454545454545453;
constexpr double SCREEN_GAMMA = 2.2;
} // namespace

XePngWrapper::~XePngWrapper()
{
    freeLibpngState();
}

bool XePngWrapper::hasPngSignature(const std::uint8_t* src)
{
    if (png_sig_cmp(src, 0, 8) != 0)
    {
        mErrorText = "Invalid or corrupt PNG file";
        return false;
    }
    return true;
}

void XePngWrapper::errorHandler(png_struct_def* png_ptr, const char* msg)
{
    auto* self = static_cast<XePngWrapper*>(png_get_error_ptr(png_ptr));
    if (self)
    {
        self->mErrorText = msg ? msg : "";
    }
    png_longjmp(png_ptr, 1);
}

void XePngWrapper::readDataCallback(png_struct_def* png_ptr, std::uint8_t* dest, std::size_t length)
{
    auto* cursor = static_cast<PngMemoryCursor*>(png_get_io_ptr(png_ptr));
    if (static_cast<std::uint64_t>(cursor->mOffset) + length > cursor->mSize)
    {
        png_error(png_ptr, "Data read error. Requested data size exceeds available data size.");
    }
    std::memcpy(dest, cursor->mData + cursor->mOffset, length);
    cursor->mOffset += static_cast<std::uint32_t>(length);
}

void XePngWrapper::writeDataCallback(png_struct_def* png_ptr, std::uint8_t* src, std::size_t length)
{
    auto* cursor = static_cast<PngMemoryCursor*>(png_get_io_ptr(png_ptr));
    if (static_cast<std::uint64_t>(cursor->mOffset) + length > cursor->mSize)
    {
        png_error(png_ptr, "Data write error. Requested data size exceeds available data size.");
    }
    std::memcpy(cursor->mData + cursor->mOffset, src, length);
    cursor->mOffset += static_cast<std::uint32_t>(length);
}

void XePngWrapper::writeFlush(png_struct_def*) {}

bool XePngWrapper::readHeaderAndNormalise(PngMemoryCursor* cursor)
{
    if (setjmp(png_jmpbuf(mReadStruct)))
    {
        return false;
    }
    png_set_read_fn(mReadStruct, cursor, readDataCallback);
    png_set_sig_bytes(mReadStruct, 0);
    // Raw images are at most 65535 on a side; larger headers are refused
    // by libpng before anything is sized from them.
    png_set_user_limits(mReadStruct, MAX_PNG_DIMENSION, MAX_PNG_DIMENSION);
    png_read_info(mReadStruct, mReadInfo);

    png_uint_32 width = 0;
    png_uint_32 height = 0;
    int bit_depth = 0;
    int color_type = 0;
    int interlace = 0;
    int compression = 0;
    int filter = 0;
    png_get_IHDR(mReadStruct, mReadInfo, &width, &height, &bit_depth, &color_type, &interlace, &compression,
                 &filter);
    mWidth = width;
    mHeight = height;
    mBitDepth = bit_depth;
    mColorType = color_type;
    mInterlace = interlace;
    mCompression = compression;
    mFilter = filter;

    if (mColorType == PNG_COLOR_TYPE_PALETTE)
    {
        png_set_palette_to_rgb(mReadStruct);
    }
    if (mColorType == PNG_COLOR_TYPE_GRAY && mBitDepth < 8)
    {
        png_set_expand_gray_1_2_4_to_8(mReadStruct);
    }
    if (mColorType == PNG_COLOR_TYPE_GRAY || mColorType == PNG_COLOR_TYPE_GRAY_ALPHA)
    {
        png_set_gray_to_rgb(mReadStruct);
    }
    if (png_get_valid(mReadStruct, mReadInfo, PNG_INFO_tRNS))
    {
        png_set_tRNS_to_alpha(mReadStruct);
    }
    if (mBitDepth < 8)
    {
        png_set_packing(mReadStruct);
    }
    else if (mBitDepth == 16)
    {
        png_set_strip_16(mReadStruct);
    }

    if (!png_get_gAMA(mReadStruct, mReadInfo, &mFileGamma))
    {
        mFileGamma = DEFAULT_FILE_GAMMA;
    }
    png_set_gamma(mReadStruct, SCREEN_GAMMA, mFileGamma);
    // Interlaced files are read whole, their passes combined by libpng.
    png_set_interlace_handling(mReadStruct);

    png_read_update_info(mReadStruct, mReadInfo);
    mWidth = png_get_image_width(mReadStruct, mReadInfo);
    mHeight = png_get_image_height(mReadStruct, mReadInfo);
    mBitDepth = png_get_bit_depth(mReadStruct, mReadInfo);
    mColorType = png_get_color_type(mReadStruct, mReadInfo);
    mChannels = png_get_channels(mReadStruct, mReadInfo);
    return true;
}

bool XePngWrapper::readRows()
{
    if (setjmp(png_jmpbuf(mReadStruct)))
    {
        return false;
    }
    png_read_image(mReadStruct, mRows);
    png_read_end(mReadStruct, nullptr);
    return true;
}

bool XePngWrapper::readPng(const std::uint8_t* src, std::int32_t data_size, XeImageRaw* raw_image,
                           ImageInfo* info)
{
    try
    {
        mReadStruct = png_create_read_struct(PNG_LIBPNG_VER_STRING, this, errorHandler, nullptr);
        if (!mReadStruct)
        {
            throw PngError("Problem creating png read structure");
        }
        mReadInfo = png_create_info_struct(mReadStruct);
        if (!mReadInfo)
        {
            throw PngError("Problem creating png read structure");
        }
        PngMemoryCursor cursor;
        cursor.mData = const_cast<std::uint8_t*>(src);
        cursor.mSize = data_size > 0 ? static_cast<std::uint32_t>(data_size) : 0;
        if (!src || !readHeaderAndNormalise(&cursor))
        {
            throw PngError(src ? mErrorText : "Invalid or corrupt PNG file");
        }
        if (mBitDepth != 8 || (mChannels != 3 && mChannels != 4) || mWidth > MAX_PNG_DIMENSION ||
            mHeight > MAX_PNG_DIMENSION)
        {
            throw PngError("Unsupported PNG layout");
        }
        if (raw_image)
        {
            XeSharedMutexWriteLock lock(&raw_image->mDataMutex);
            if (!raw_image->resize(static_cast<std::uint16_t>(mWidth), static_cast<std::uint16_t>(mHeight),
                                   static_cast<std::int8_t>(mChannels)))
            {
                throw PngError("Failed to resize image");
            }
            const std::size_t row_bytes = static_cast<std::size_t>(mWidth) * mChannels;
            if (png_get_rowbytes(mReadStruct, mReadInfo) != row_bytes)
            {
                throw PngError("Unsupported PNG layout");
            }
            std::uint8_t* data = raw_image->getData();
            mRows = new std::uint8_t*[mHeight ? mHeight : 1];
            for (std::uint32_t i = 0; i < mHeight; ++i)
            {
                mRows[i] = data + (mHeight - 1 - i) * row_bytes;
            }
            if (!readRows())
            {
                throw PngError(mErrorText);
            }
        }
        if (info)
        {
            info->mWidth = static_cast<std::uint16_t>(mWidth);
            info->mHeight = static_cast<std::uint16_t>(mHeight);
            info->mComponents = static_cast<std::int8_t>(mChannels);
        }
        mBytesProcessed = cursor.mOffset;
        freeLibpngState();
        return true;
    }
    catch (const PngError& e)
    {
        mErrorText = e.what();
    }
    catch (const std::bad_alloc&)
    {
        mErrorText = "XePngWrapper";
    }
    catch (...)
    {
        mErrorText = "XePngWrapper";
        reportUnhandledException(__FILE__, __LINE__, __PRETTY_FUNCTION__, "XePngWrapper::readPng");
    }
    freeLibpngState();
    return false;
}

bool XePngWrapper::writeImage(const XeImageRaw* raw_image, PngMemoryCursor* cursor, int color_type)
{
    if (setjmp(png_jmpbuf(mWriteStruct)))
    {
        return false;
    }
    png_set_write_fn(mWriteStruct, cursor, writeDataCallback, writeFlush);
    png_set_IHDR(mWriteStruct, mWriteInfo, mWidth, mHeight, 8, color_type, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(mWriteStruct, mWriteInfo);
    const std::uint8_t* data = raw_image->getData();
    const std::size_t row_bytes = static_cast<std::size_t>(mWidth) * mChannels;
    for (std::uint32_t i = 0; i < mHeight; ++i)
    {
        png_write_row(mWriteStruct, data + (mHeight - 1 - i) * row_bytes);
    }
    png_write_end(mWriteStruct, nullptr);
    return true;
}

bool XePngWrapper::writePng(const XeImageRaw* raw_image, std::uint8_t* dst, std::size_t dst_size)
{
    try
    {
        static const int COLOR_TYPES[] = {PNG_COLOR_TYPE_GRAY, PNG_COLOR_TYPE_GRAY_ALPHA, PNG_COLOR_TYPE_RGB,
                                          PNG_COLOR_TYPE_RGB_ALPHA};
        const int components = raw_image->getComponents();
        if (components < 1 || components > 4)
        {
            throw PngError("Unsupported image: unexpected number of channels");
        }
        if (raw_image->hasInvalidBuffer() ||
            raw_image->getDataSize() < xe_image_bytes(raw_image->getWidth(), raw_image->getHeight(), components))
        {
            throw PngError("Unsupported image: no pixel data");
        }
        mWriteStruct = png_create_write_struct(PNG_LIBPNG_VER_STRING, this, errorHandler, nullptr);
        if (!mWriteStruct)
        {
            throw PngError("Problem creating png write structure");
        }
        mWriteInfo = png_create_info_struct(mWriteStruct);
        if (!mWriteInfo)
        {
            throw PngError("Problem creating png write structure");
        }
        mWidth = raw_image->getWidth();
        mHeight = raw_image->getHeight();
        mChannels = components;
        mBitDepth = 8;
        mColorType = COLOR_TYPES[components - 1];
        PngMemoryCursor cursor;
        cursor.mData = dst;
        cursor.mSize = static_cast<std::uint32_t>(std::min<std::size_t>(dst_size, UINT32_MAX));
        if (!writeImage(raw_image, &cursor, mColorType))
        {
            throw PngError(mErrorText);
        }
        mBytesProcessed = cursor.mOffset;
        freeLibpngState();
        return true;
    }
    catch (const PngError& e)
    {
        mErrorText = e.what();
    }
    freeLibpngState();
    return false;
}

void XePngWrapper::freeLibpngState()
{
    if (mReadStruct || mReadInfo)
    {
        png_destroy_read_struct(&mReadStruct, mReadInfo ? &mReadInfo : nullptr, nullptr);
        mReadStruct = nullptr;
        mReadInfo = nullptr;
    }
    if (mWriteStruct || mWriteInfo)
    {
        png_destroy_write_struct(&mWriteStruct, mWriteInfo ? &mWriteInfo : nullptr);
        mWriteStruct = nullptr;
        mWriteInfo = nullptr;
    }
    delete[] mRows;
    mRows = nullptr;
}
