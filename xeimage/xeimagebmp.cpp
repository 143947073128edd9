#include "xeimagebmp.h"

#include "xeimagebytes.h"
#include "xeuseralert.h"

#include <bit>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>

namespace
{
constexpr std::int64_t FILE_HEADER_SIZE = 14;
// File header plus the 40-byte info header: the least a BMP can hold.
constexpr std::int64_t BASIC_HEADER_SIZE = 54;
constexpr std::int64_t MASKS_OFFSET = 54;
constexpr std::int32_t PLAIN_INFO_SIZE = 40;
constexpr std::int32_t EXTENDED_INFO_SIZE = 108;
constexpr std::int32_t GREY_TABLE_SIZE = 256 * 4;
constexpr std::int32_t MAX_DIMENSION = 65535;

constexpr std::uint32_t COMPRESSION_NONE = 0;
constexpr std::uint32_t COMPRESSION_RLE8 = 1;
constexpr std::uint32_t COMPRESSION_RLE4 = 2;
constexpr std::uint32_t COMPRESSION_BITFIELDS = 3;

// Bytes that pad a row of the given length to a multiple of 4.
std::int64_t rowPadding(std::int64_t row_bytes)
{
    return (4 - row_bytes % 4) % 4;
}

std::int32_t readInt(const std::uint8_t* data, std::int64_t offset)
{
    return static_cast<std::int32_t>(xe_read_le32(data + offset));
}

// Channel value of a 32-bit pixel through one bit-field mask.
std::uint8_t maskedChannel(std::uint32_t pixel, std::uint32_t mask)
{
    if (mask == 0)
    {
        return 0;
    }
    return static_cast<std::uint8_t>((pixel & mask) >> std::countr_zero(mask));
}
} // namespace

bool XeImageBMP::parseHeader(const std::uint8_t* data, std::int64_t size, Header& header, std::string& error)
{
    header = Header();
    if (!data || size <= 0)
    {
        error = "Uninitialized instance of XeImageBMP";
        return false;
    }
    if (size >= 2 && data[0] == 'B' && data[1] == 'A')
    {
        error = "OS/2 bitmap array BMP files are not supported";
        return false;
    }
    if (size < 2 || data[0] != 'B' || data[1] != 'M')
    {
        error = "Does not appear to be a bitmap file";
        return false;
    }
    if (size < BASIC_HEADER_SIZE)
    {
        error = "BMP file is shorter than its header";
        return false;
    }
    header.mPixelOffset = readInt(data, 10);
    header.mInfoSize = readInt(data, 14);
    const std::int32_t info_size = header.mInfoSize;
    const std::uint32_t compression = xe_read_le32(data + 30) & 0xFFFF;
    bool bitfield_header = false;
    bool extended_header = false;
    if (info_size == 12)
    {
        error = "Windows 2.x and OS/2 1.x BMP files are not supported";
        return false;
    }
    if (info_size == PLAIN_INFO_SIZE)
    {
        bitfield_header = compression == COMPRESSION_BITFIELDS;
    }
    else if (info_size >= 12 && info_size <= 64)
    {
        error = "OS/2 2.x BMP files are not supported";
        return false;
    }
    else if (info_size >= EXTENDED_INFO_SIZE)
    {
        extended_header = true;
    }

    const std::int64_t width = readInt(data, 18);
    const std::int64_t height = readInt(data, 22);
    header.mTopDown = height < 0;
    const std::int64_t abs_height = height < 0 ? -height : height;
    // The image keeps 16-bit dimensions and the decode loops trust them.
    if (width <= 0 || width > MAX_DIMENSION || abs_height == 0 || abs_height > MAX_DIMENSION)
    {
        error = "BMP dimensions are out of range";
        return false;
    }
    header.mWidth = static_cast<std::int32_t>(width);
    header.mHeight = static_cast<std::int32_t>(abs_height);

    header.mBitsPerPixel = static_cast<std::int16_t>(xe_read_le16(data + 28));
    switch (header.mBitsPerPixel)
    {
    case 1:
    case 4:
    case 16:
        error = "Unsupported bit depth";
        return false;
    case 8:
        header.mComponents = 1;
        break;
    case 24:
    case 32:
        header.mComponents = 3;
        break;
    default:
        error = "Unrecognized bit depth";
        return false;
    }

    switch (compression)
    {
    case COMPRESSION_NONE:
    case COMPRESSION_BITFIELDS:
        break;
    case COMPRESSION_RLE8:
        error = "8 bit RLE compression not supported.";
        return false;
    case COMPRESSION_RLE4:
        error = "4 bit RLE compression not supported.";
        return false;
    default:
        error = "Unsupported compression format.";
        return false;
    }

    const std::uint32_t colors_used = xe_read_le32(data + 46);
    if (bitfield_header)
    {
        if (header.mBitsPerPixel != 16 && header.mBitsPerPixel != 32)
        {
            error = "Bitfield encoding requires 16 or 32 bits per pixel.";
            return false;
        }
        if (colors_used != 0)
        {
            error = "Bitfield encoding is not compatible with a color table.";
            return false;
        }
    }
    const int mask_count = bitfield_header                                           ? 3
                           : extended_header && compression == COMPRESSION_BITFIELDS ? 4
                                                                                     : 0;
    if (mask_count > 0)
    {
        if (size < MASKS_OFFSET + 4 * mask_count)
        {
            error = "BMP file is shorter than its header";
            return false;
        }
        for (int i = 0; i < mask_count; ++i)
        {
            header.mMasks[i] = xe_read_le32(data + MASKS_OFFSET + 4 * i);
        }
    }

    if (header.mBitsPerPixel < 16)
    {
        const std::int64_t count = colors_used != 0 ? static_cast<std::int64_t>(colors_used)
                                                    : (std::int64_t{1} << header.mBitsPerPixel);
        header.mColorTableOffset = extended_header ? FILE_HEADER_SIZE + info_size : MASKS_OFFSET;
        // The table is copied out of the data: it must lie inside it before
        // anything is allocated for it.
        if (count > (size - header.mColorTableOffset) / 4)
        {
            error = "BMP color table lies beyond the end of the file";
            return false;
        }
        header.mColorCount = static_cast<std::int32_t>(count);
    }
    return true;
}

XeImageBMP::XeImageBMP() : XeImageFormatted(CODEC_BMP) {}

XeImageBMP::~XeImageBMP()
{
    freeColorTable();
}

void XeImageBMP::freeColorTable()
{
    std::free(mColorTable);
    mColorTable = nullptr;
    mColorCount = 0;
}

bool XeImageBMP::updateData()
{
    clearLastError();
    XeSharedMutexWriteLock lock(&mDataMutex);
    Header header;
    std::string error;
    if (!parseHeader(mData, mDataSize, header, error))
    {
        recordLastError(error, "");
        return false;
    }
    mPixelOffset = header.mPixelOffset;
    mBitsPerPixel = header.mBitsPerPixel;
    mOriginAtTop = header.mTopDown;
    std::memcpy(mBitfieldMask, header.mMasks, sizeof(mBitfieldMask));
    setDimensions(static_cast<std::uint16_t>(header.mWidth), static_cast<std::uint16_t>(header.mHeight),
                  header.mComponents);

    freeColorTable();
    if (header.mColorCount > 0)
    {
        const std::size_t bytes = static_cast<std::size_t>(header.mColorCount) * 4;
        mColorTable = static_cast<std::uint8_t*>(std::malloc(bytes));
        if (!mColorTable)
        {
            XeError::UserAlert::raiseOutOfMemory();
            XE_ERRS() << "Out of memory in XeImageBMP::updateData()";
            return false;
        }
        std::memcpy(mColorTable, mData + header.mColorTableOffset, bytes);
        mColorCount = header.mColorCount;
    }
    return true;
}

bool XeImageBMP::decode(XeImageRaw* raw_image, float)
{
    XE_ASSERT(raw_image);
    clearLastError();
    XeSharedMutexWriteLock lock(&mDataMutex);
    XeSharedMutexWriteLock raw_lock(&raw_image->mDataMutex);
    if (!mData || mDataSize <= 0)
    {
        recordLastError("xeimagebmp trying to decode an image with no data!", "");
        return false;
    }
    if (!raw_image->resize(mWidth, mHeight, 3))
    {
        recordLastError("xeimagebmp failed to resize image!", "");
        return false;
    }
    // An offset outside the data leaves nothing (or a negative amount) to
    // read, which the per-depth size checks refuse.
    if (mPixelOffset < 0 || mPixelOffset > mDataSize)
    {
        return false;
    }
    const std::uint8_t* src = mData + mPixelOffset;
    const std::int64_t available = static_cast<std::int64_t>(mDataSize) - mPixelOffset;
    std::uint8_t* dst = raw_image->getData();
    bool success = false;
    switch (mBitsPerPixel)
    {
    case 8:
        success = mColorCount >= 256 && decodeColorMap8(dst, src, available);
        break;
    case 24:
        success = decodeTruecolor24(dst, src, available);
        break;
    case 32:
        success = decodeTruecolor32(dst, src, available);
        break;
    default:
        break;
    }
    if (success && mOriginAtTop)
    {
        raw_image->verticalFlip();
    }
    return success;
}

bool XeImageBMP::decodeColorMap8(std::uint8_t* dst, const std::uint8_t* src, std::int64_t available)
{
    const std::int64_t padding = rowPadding(mWidth);
    if ((mWidth + padding) * mHeight > available)
    {
        return false;
    }
    for (int row = 0; row < mHeight; ++row)
    {
        for (int col = 0; col < mWidth; ++col)
        {
            const std::uint8_t* entry = mColorTable + 4 * *src++;
            *dst++ = entry[2];
            *dst++ = entry[1];
            *dst++ = entry[0];
        }
        src += padding;
    }
    return true;
}

bool XeImageBMP::decodeTruecolor24(std::uint8_t* dst, const std::uint8_t* src, std::int64_t available)
{
    const std::int64_t row_bytes = 3 * static_cast<std::int64_t>(mWidth);
    const std::int64_t padding = rowPadding(row_bytes);
    if ((row_bytes + padding) * mHeight > available)
    {
        return false;
    }
    for (int row = 0; row < mHeight; ++row)
    {
        for (int col = 0; col < mWidth; ++col, src += 3)
        {
            *dst++ = src[2];
            *dst++ = src[1];
            *dst++ = src[0];
        }
        src += padding;
    }
    return true;
}

bool XeImageBMP::decodeTruecolor32(std::uint8_t* dst, const std::uint8_t* src, std::int64_t available)
{
    if (mBitfieldMask[0] == 0 && mBitfieldMask[1] == 0 && mBitfieldMask[2] == 0)
    {
        mBitfieldMask[0] = 0xFF0000;
        mBitfieldMask[1] = 0xFF00;
        mBitfieldMask[2] = 0xFF;
    }
    const std::int64_t pixels = static_cast<std::int64_t>(mWidth) * mHeight;
    if (pixels * 4 > available)
    {
        return false;
    }
    for (std::int64_t i = 0; i < pixels; ++i, src += 4)
    {
        const std::uint32_t pixel = xe_read_le32(src);
        *dst++ = maskedChannel(pixel, mBitfieldMask[0]);
        *dst++ = maskedChannel(pixel, mBitfieldMask[1]);
        *dst++ = maskedChannel(pixel, mBitfieldMask[2]);
    }
    return true;
}

bool XeImageBMP::encode(const XeImageRaw* raw_image, float)
{
    XE_ASSERT(raw_image);
    clearLastError();
    XeSharedMutexReadLock raw_lock(&raw_image->mDataMutex);
    XeSharedMutexWriteLock lock(&mDataMutex);
    const int in_components = raw_image->getComponents();
    if (in_components == 2 || in_components == 4)
    {
        XE_INFOS() << "Dropping alpha information during BMP encoding";
    }
    const std::int8_t out_components = in_components < 3 ? 1 : 3;
    const std::uint16_t width = raw_image->getWidth();
    const std::uint16_t height = raw_image->getHeight();
    const std::uint8_t* in = raw_image->getData();
    if (!in || in_components < 1 || raw_image->getDataSize() < xe_image_bytes(width, height, in_components))
    {
        return false;
    }
    setDimensions(width, height, out_components);

    const std::int64_t row_bytes = static_cast<std::int64_t>(out_components) * width;
    const std::int64_t padding = (3 * row_bytes) % 4;
    const std::int64_t header_size =
        out_components == 1 ? BASIC_HEADER_SIZE + GREY_TABLE_SIZE : BASIC_HEADER_SIZE;
    const std::int64_t file_size = (row_bytes + padding) * height + header_size;
    if (file_size > std::numeric_limits<std::int32_t>::max())
    {
        return false;
    }
    std::uint8_t* out = allocateData(static_cast<std::int32_t>(file_size));
    if (!out)
    {
        return false;
    }
    std::memset(out, 0, static_cast<std::size_t>(header_size));
    out[0] = 'B';
    out[1] = 'M';
    xe_write_le32(out + 2, static_cast<std::uint32_t>(file_size));
    xe_write_le32(out + 10, static_cast<std::uint32_t>(header_size));
    xe_write_le32(out + 14, PLAIN_INFO_SIZE);
    xe_write_le32(out + 18, width);
    xe_write_le32(out + 22, height);
    xe_write_le16(out + 26, 1);
    xe_write_le16(out + 28, static_cast<std::uint16_t>(out_components * 8));
    if (out_components == 1)
    {
        for (int i = 0; i < 256; ++i)
        {
            std::uint8_t* entry = out + BASIC_HEADER_SIZE + 4 * i;
            entry[0] = entry[1] = entry[2] = static_cast<std::uint8_t>(i);
        }
    }

    std::uint8_t* dst = out + header_size;
    for (int row = 0; row < height; ++row)
    {
        for (int col = 0; col < width; ++col, in += in_components)
        {
            switch (in_components)
            {
            case 1:
                *dst++ = in[0];
                break;
            case 2:
                *dst++ = static_cast<std::uint8_t>(in[0] * in[1] / 255);
                break;
            default:
                *dst++ = in[2];
                *dst++ = in[1];
                *dst++ = in[0];
                break;
            }
        }
        std::memset(dst, 0, static_cast<std::size_t>(padding));
        dst += padding;
    }
    return true;
}
