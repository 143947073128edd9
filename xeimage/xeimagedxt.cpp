#include "xeimagedxt.h"

#include "xeimagebytes.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace
{
struct FormatInfo
{
    char mFourCC[5];
    std::int32_t mBits;       // 0: unknown
    std::int32_t mComponents; // 0: unknown
};

// Indexed by format code.
constexpr FormatInfo FORMATS[] = {
    {"", 0, 0},     {"I8  ", 8, 1}, {"A8  ", 8, 1}, {"RGB ", 24, 3}, {"RGBA", 32, 4},
    {"DXT1", 4, 3}, {"DXT2", 0, 0}, {"DXT3", 8, 4}, {"DXT4", 0, 0},  {"DXT5", 8, 4},
    {"DXR1", 4, 3}, {"DXR2", 0, 0}, {"DXR3", 8, 4}, {"DXR4", 0, 0},  {"DXR5", 8, 4},
};
constexpr std::int32_t FORMAT_COUNT = static_cast<std::int32_t>(sizeof(FORMATS) / sizeof(FORMATS[0]));

constexpr std::int32_t MAX_DISCARD = 12;
constexpr std::int64_t MAX_DIMENSION = 65535;
constexpr std::uint8_t DDS_MAGIC[4] = {'D', 'D', 'S', ' '};
constexpr std::int32_t DDS_HEIGHT = 12;
constexpr std::int32_t DDS_WIDTH = 16;
constexpr std::int32_t DDS_MIPS = 28;
constexpr std::int32_t DDS_FOURCC = 84;

const FormatInfo* formatInfo(std::int32_t format)
{
    return format >= 0 && format < FORMAT_COUNT ? &FORMATS[format] : nullptr;
}

std::int32_t saturate32(std::int64_t value)
{
    return static_cast<std::int32_t>(std::min<std::int64_t>(value, std::numeric_limits<std::int32_t>::max()));
}
} // namespace

XeImageDXT::XeImageDXT() : XeImageFormatted(CODEC_DXT) {}

bool XeImageDXT::isCompressed(std::int32_t format)
{
    return format >= FORMAT_DXT1 && format <= FORMAT_DXR5;
}

std::int32_t XeImageDXT::formatBits(std::int32_t format)
{
    const FormatInfo* info = formatInfo(format);
    if (!info || info->mBits == 0)
    {
        XE_WARNS() << "XeImageDXT::Unknown format: " << format;
        return 0;
    }
    return info->mBits;
}

std::int32_t XeImageDXT::formatComponents(std::int32_t format)
{
    const FormatInfo* info = formatInfo(format);
    if (!info || info->mComponents == 0)
    {
        XE_WARNS() << "XeImageDXT::Unknown format: " << format;
        return 0;
    }
    return info->mComponents;
}

std::uint32_t XeImageDXT::formatFourCC(std::int32_t format)
{
    if (format < 1 || format >= FORMAT_COUNT)
    {
        return 0;
    }
    return xe_read_le32(reinterpret_cast<const std::uint8_t*>(FORMATS[format].mFourCC));
}

std::int32_t XeImageDXT::getFormat(std::uint32_t fourcc)
{
    for (std::int32_t format = 1; format < FORMAT_COUNT; ++format)
    {
        if (formatFourCC(format) == fourcc)
        {
            return format;
        }
    }
    return FORMAT_UNKNOWN;
}

std::int64_t XeImageDXT::levelSize(std::int32_t format, std::int64_t width, std::int64_t height)
{
    const std::int64_t minimum = isCompressed(format) ? 4 : 1;
    const std::int64_t bits = formatBits(format);
    const std::int64_t bytes = (bits * std::max(minimum, width) * std::max(minimum, height) + 7) / 8;
    return (bytes + 3) & ~std::int64_t{3};
}

std::int32_t XeImageDXT::mipCount(std::int64_t width, std::int64_t height)
{
    std::int32_t count = 0;
    while (height > 0)
    {
        ++count;
        if (width <= 1)
        {
            break;
        }
        width >>= 1;
        height >>= 1;
    }
    return count;
}

std::int64_t XeImageDXT::mipOffset(std::int32_t format, std::int64_t header_size, std::int64_t width,
                                   std::int64_t height, std::int32_t discard_level)
{
    const std::int32_t count = std::max(1, mipCount(width, height));
    const std::int32_t level = std::clamp(discard_level, 0, count - 1);
    std::int64_t offset = header_size;
    for (std::int32_t k = count - 1; k > level; --k)
    {
        offset += levelSize(format, width >> k, height >> k);
    }
    return offset;
}

std::int32_t XeImageDXT::getMipOffset(std::int32_t discard_level)
{
    if (mFormat >= FORMAT_DXT1 && mFormat <= FORMAT_DXT5)
    {
        XE_WARNS() << "getMipOffset called with old (unsupported) format";
    }
    return saturate32(mipOffset(mFormat, mHeaderSize, mWidth, mHeight, discard_level));
}

std::int32_t XeImageDXT::calcDataSize(std::int32_t discard_level)
{
    if (mFormat == FORMAT_UNKNOWN)
    {
        XE_WARNS() << "calcDataSize called with unloaded XeImageDXT";
        return 0;
    }
    const std::int32_t level = discard_level < 0 ? mDiscardLevel : discard_level;
    const std::int32_t shift = std::clamp(level, 0, 31);
    const std::int64_t bytes = mipOffset(mFormat, mHeaderSize, mWidth, mHeight, level) +
                               levelSize(mFormat, mWidth >> shift, mHeight >> shift);
    return saturate32(bytes);
}

bool XeImageDXT::updateData()
{
    clearLastError();
    XeSharedMutexWriteLock lock(&mDataMutex);
    if (!mData || mDataSize <= 0)
    {
        recordLastError("XeImageDXT uninitialized", "");
        return false;
    }
    const bool dds = mDataSize >= 4 && std::memcmp(mData, DDS_MAGIC, 4) == 0;
    if (mDataSize < SHORT_HEADER_SIZE || (dds && mDataSize < DDS_HEADER_SIZE))
    {
        XE_WARNS() << "XeImageDXT: not enough data";
        return false;
    }
    std::int64_t width = 0;
    std::int64_t height = 0;
    std::int64_t max_discard = 0;
    std::int32_t format = FORMAT_UNKNOWN;
    std::int32_t header_size = 0;
    if (dds)
    {
        header_size = DDS_HEADER_SIZE;
        format = getFormat(xe_read_le32(mData + DDS_FOURCC));
        max_discard =
            static_cast<std::int64_t>(static_cast<std::int32_t>(xe_read_le32(mData + DDS_MIPS))) - 1;
        width = static_cast<std::int32_t>(xe_read_le32(mData + DDS_WIDTH));
        height = static_cast<std::int32_t>(xe_read_le32(mData + DDS_HEIGHT));
    }
    else
    {
        header_size = SHORT_HEADER_SIZE;
        format = static_cast<std::int32_t>(xe_read_le32(mData));
        max_discard = static_cast<std::int32_t>(xe_read_le32(mData + 4));
        width = static_cast<std::int32_t>(xe_read_le32(mData + 8));
        height = static_cast<std::int32_t>(xe_read_le32(mData + 12));
    }
    // The image keeps 16-bit dimensions; larger ones would be cut short and
    // every offset computed from them would be wrong.
    if (width <= 0 || height <= 0 || width > MAX_DIMENSION || height > MAX_DIMENSION)
    {
        recordLastError("XeImageDXT: dimensions out of range", "");
        return false;
    }
    mHeaderSize = header_size;
    mFormat = format;
    setDimensions(static_cast<std::uint16_t>(width), static_cast<std::uint16_t>(height),
                  static_cast<std::int8_t>(formatComponents(format)));
    const std::int32_t limit = static_cast<std::int32_t>(std::min<std::int64_t>(max_discard, MAX_DISCARD));
    mDiscardLevel = static_cast<std::int8_t>(std::min(discardLevelForBytes(mDataSize), limit));
    return true;
}

bool XeImageDXT::decode(XeImageRaw* raw_image, float)
{
    XE_ASSERT(raw_image);
    if (isCompressed(mFormat))
    {
        XE_WARNS() << "Attempt to decode compressed XeImageDXT to Raw (unsupported)";
        return false;
    }
    XeSharedMutexReadLock lock(&mDataMutex);
    XeSharedMutexWriteLock raw_lock(&raw_image->mDataMutex);
    std::int64_t width = mWidth;
    std::int64_t height = mHeight;
    std::int64_t offset = 0;
    if (mDiscardLevel < 0)
    {
        offset = mipOffset(mFormat, mHeaderSize, width, height, 0);
    }
    else
    {
        offset = mipOffset(mFormat, mHeaderSize, width, height, mDiscardLevel);
        for (std::int32_t level = mDiscardLevel; level > 0 && width > 1 && height > 1; --level)
        {
            width >>= 1;
            height >>= 1;
        }
    }
    const std::int64_t minimum = isCompressed(mFormat) ? 4 : 1;
    width = std::max(minimum, width);
    height = std::max(minimum, height);
    const std::int64_t size = levelSize(mFormat, width, height);
    if (!mData || offset + size > mDataSize)
    {
        recordLastError("XeImageDXT trying to decode an image with not enough data!", "");
        return false;
    }
    if (!raw_image->resize(static_cast<std::uint16_t>(width), static_cast<std::uint16_t>(height),
                           mComponents))
    {
        recordLastError("xeImageDXT failed to resize image!", "");
        return false;
    }
    std::memcpy(raw_image->getData(), mData + offset,
                static_cast<std::size_t>(std::min<std::int64_t>(size, raw_image->getDataSize())));
    return true;
}

bool XeImageDXT::encode(const XeImageRaw* raw_image, float encode_time)
{
    return encodeDXT(raw_image, encode_time);
}

bool XeImageDXT::encodeDXT(const XeImageRaw* raw_image, float)
{
    XE_ASSERT(raw_image);
    std::int32_t format = FORMAT_UNKNOWN;
    const int components = raw_image->getComponents();
    switch (components)
    {
    case 1:
        format = FORMAT_A8;
        break;
    case 3:
        format = FORMAT_RGB8;
        break;
    case 4:
        format = FORMAT_RGBA8;
        break;
    default:
        XE_WARNS() << "XeImageDXT::encode: Unhandled channel number: " << components;
        return false;
    }
    XeSharedMutexReadLock raw_lock(&raw_image->mDataMutex);
    XeSharedMutexWriteLock lock(&mDataMutex);
    const std::int64_t width = raw_image->getWidth();
    const std::int64_t height = raw_image->getHeight();
    const std::uint8_t* source = raw_image->getData();
    if (!source || raw_image->getDataSize() < xe_image_bytes(width, height, components))
    {
        return false;
    }
    setDimensions(static_cast<std::uint16_t>(width), static_cast<std::uint16_t>(height),
                  static_cast<std::int8_t>(components));
    mHeaderSize = DDS_HEADER_SIZE;
    mFormat = format;

    const std::int32_t count = width == 0 ? 0 : mipCount(width, height);
    std::int64_t total = DDS_HEADER_SIZE;
    for (std::int32_t k = 0; k < count; ++k)
    {
        total +=
            levelSize(format, std::max<std::int64_t>(1, width >> k), std::max<std::int64_t>(1, height >> k));
    }
    if (total > std::numeric_limits<std::int32_t>::max())
    {
        return false;
    }
    std::uint8_t* out = allocateData(static_cast<std::int32_t>(total));
    if (!out)
    {
        return false;
    }
    // Level padding and the header's unused fields stay zero.
    std::memset(out, 0, static_cast<std::size_t>(total));
    std::memcpy(out, DDS_MAGIC, 4);
    xe_write_le32(out + DDS_FOURCC, formatFourCC(format));
    xe_write_le32(out + DDS_MIPS, static_cast<std::uint32_t>(count));
    xe_write_le32(out + DDS_WIDTH, static_cast<std::uint32_t>(width));
    xe_write_le32(out + DDS_HEIGHT, static_cast<std::uint32_t>(height));

    std::int64_t level_width = width;
    std::int64_t level_height = height;
    std::uint8_t* previous = out + mipOffset(format, DDS_HEADER_SIZE, width, height, 0);
    std::memcpy(previous, source, static_cast<std::size_t>(xe_image_bytes(width, height, components)));
    for (std::int32_t k = 1; k < count; ++k)
    {
        level_width = std::max<std::int64_t>(1, level_width / 2);
        level_height = std::max<std::int64_t>(1, level_height / 2);
        std::uint8_t* level = out + mipOffset(format, DDS_HEADER_SIZE, width, height, k);
        generateMip(previous, level, static_cast<int>(level_width), static_cast<int>(level_height),
                    components);
        previous = level;
    }
    return true;
}
