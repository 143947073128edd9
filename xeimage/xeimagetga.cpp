#include "xeimagetga.h"

#include "xeimagebytes.h"

#include "xedir.h"
#include "xefile.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <limits>
#include <new>

namespace
{
constexpr std::uint32_t TGA_HEADER_SIZE = 18;
constexpr std::uint8_t RLE_BIT = 0x08;
constexpr std::uint8_t TYPE_COLOR_MAPPED = 1;
constexpr std::uint8_t TYPE_TRUE_COLOR = 2;
constexpr std::uint8_t TYPE_GREY = 3;
constexpr std::uint8_t TYPE_COLOR_MAPPED_RLE = 9;
constexpr std::uint8_t TYPE_TRUE_COLOR_RLE = 10;
constexpr std::uint8_t TYPE_GREY_RLE = 11;

// Five-bit colour to eight bits: i * 255 / 31, rounded to nearest.
constexpr std::array<std::uint8_t, 32> FIVE_BIT_TABLE = []
{
    std::array<std::uint8_t, 32> table{};
    for (int i = 0; i < 32; ++i)
    {
        table[i] = static_cast<std::uint8_t>((i * 255 + 15) / 31);
    }
    return table;
}();

int bytesPerMapEntry(std::uint8_t bits)
{
    return bits > 24 ? 4 : bits > 16 ? 3 : bits > 8 ? 2 : 1;
}
} // namespace

XeImageTGA::XeImageTGA() : XeImageFormatted(CODEC_TGA) {}

XeImageTGA::XeImageTGA(const std::string& file_name) : XeImageFormatted(CODEC_TGA)
{
    loadFile(file_name);
}

XeImageTGA::~XeImageTGA()
{
    freeColorMap();
}

void XeImageTGA::freeColorMap()
{
    delete[] mColorMap;
    mColorMap = nullptr;
    mColorMapStart = 0;
    mColorMapLen = 0;
    mColorMapBytesPerEntry = 0;
}

bool XeImageTGA::refuse(const char* message)
{
    recordLastError(message, "");
    return false;
}

//---------------------------------------------------------------------------
// Header

bool XeImageTGA::updateData()
{
    clearLastError();
    XeSharedMutexWriteLock lock(&mDataMutex);
    // A map parsed from earlier bytes never outlives them.
    freeColorMap();
    mIs15Bit = false;
    if (!mData || mDataSize <= 0)
    {
        return refuse("XeImageTGA uninitialized");
    }
    if (static_cast<std::uint32_t>(mDataSize) < TGA_HEADER_SIZE)
    {
        return refuse("Unable to load file.  TGA file is shorter than its header.");
    }
    const std::uint8_t* h = mData;
    mIDLength = h[0];
    mColorMapType = h[1];
    mImageType = h[2];
    mColorMapIndex = xe_read_le16(h + 3);
    mColorMapLength = xe_read_le16(h + 5);
    mColorMapDepth = h[7];
    mXOffset = xe_read_le16(h + 8);
    mYOffset = xe_read_le16(h + 10);
    mImageWidth = xe_read_le16(h + 12);
    mImageHeight = xe_read_le16(h + 14);
    mPixelSize = h[16];
    mAttributeBits = h[17] & 0x0F;
    mOriginRightBit = (h[17] >> 4) & 1;
    mOriginTopBit = (h[17] >> 5) & 1;
    mInterleave = (h[17] >> 6) & 3;
    mDataOffset = TGA_HEADER_SIZE;

    switch (mImageType)
    {
    case 0:
        return refuse("Unable to load file.  TGA file contains no image data.");
    case TYPE_COLOR_MAPPED:
        if (mPixelSize != 8)
        {
            return refuse("Unable to load file.  Colormapped images must have 8 bits per pixel.");
        }
        break;
    case TYPE_GREY:
    case TYPE_GREY_RLE:
        if (mPixelSize != 8)
        {
            return refuse("Unable to load file.  Monochrome images must have 8 bits per pixel.");
        }
        break;
    case TYPE_TRUE_COLOR:
    case TYPE_COLOR_MAPPED_RLE:
    case TYPE_TRUE_COLOR_RLE:
        break;
    default:
        return refuse("Unable to load file.  Unrecoginzed TGA image type.");
    }

    mDataOffset += mIDLength;
    const bool color_mapped_type = mImageType == TYPE_COLOR_MAPPED || mImageType == TYPE_COLOR_MAPPED_RLE;
    std::uint8_t depth = mPixelSize;
    if (mColorMapType == 1 && mColorMapDepth != 0)
    {
        const int bytes_per_entry = bytesPerMapEntry(mColorMapDepth);
        const std::uint32_t map_bytes = static_cast<std::uint32_t>(mColorMapLength) * bytes_per_entry;
        if (static_cast<std::uint64_t>(mDataOffset) + map_bytes > static_cast<std::uint64_t>(mDataSize))
        {
            return refuse("Unable to load file.  TGA colormap does not fit in the file.");
        }
        if (color_mapped_type)
        {
            if (mColorMapLength == 0)
            {
                return refuse("Unable to load file.  TGA colormap is empty.");
            }
            mColorMap = new (std::nothrow) std::uint8_t[map_bytes];
            if (!mColorMap)
            {
                XE_WARNS() << "Out of Memory in bool XeImageTGA::updateData()";
                return refuse("XeImageTGA::out of memory");
            }
            std::memcpy(mColorMap, mData + mDataOffset, map_bytes);
            mColorMapStart = mColorMapIndex;
            mColorMapLen = mColorMapLength;
            mColorMapBytesPerEntry = bytes_per_entry;
            depth = mColorMapDepth;
        }
        mDataOffset += map_bytes;
    }
    if (mDataOffset > static_cast<std::uint32_t>(mDataSize))
    {
        freeColorMap();
        return refuse("Unable to load file.  TGA file is shorter than its header.");
    }

    std::int8_t components = 0;
    switch (depth)
    {
    case 8:
        components = 1;
        break;
    case 15:
    case 16:
        components = 3;
        mIs15Bit = true;
        break;
    case 24:
        components = 3;
        break;
    case 32:
        components = 4;
        // Some writers leave the alpha bits at 0; 32-bit pixels carry alpha.
        mAttributeBits = 8;
        break;
    default:
        freeColorMap();
        return refuse("Unable to load file. Unknown pixel size.");
    }
    setDimensions(mImageWidth, mImageHeight, components);
    return true;
}

//---------------------------------------------------------------------------
// Pixels

int XeImageTGA::inputBytes(PixelKind kind)
{
    switch (kind)
    {
    case PixelKind::FiveBit:
        return 2;
    case PixelKind::Bgr:
        return 3;
    case PixelKind::Bgra:
        return 4;
    default:
        return 1;
    }
}

bool XeImageTGA::writePixel(const std::uint8_t* in, PixelKind kind, std::uint8_t* out) const
{
    switch (kind)
    {
    case PixelKind::Grey:
        out[0] = in[0];
        return true;
    case PixelKind::FiveBit:
    {
        const std::uint16_t v = xe_read_le16(in);
        out[0] = FIVE_BIT_TABLE[(v >> 10) & 31];
        out[1] = FIVE_BIT_TABLE[(v >> 5) & 31];
        out[2] = FIVE_BIT_TABLE[v & 31];
        return true;
    }
    case PixelKind::Bgr:
        out[0] = in[2];
        out[1] = in[1];
        out[2] = in[0];
        return true;
    case PixelKind::Bgra:
        out[0] = in[2];
        out[1] = in[1];
        out[2] = in[0];
        out[3] = in[3];
        return in[3] == 255;
    case PixelKind::MapIndex:
    {
        // Indices outside the map take its first or last entry.
        const std::int32_t index = std::clamp<std::int32_t>(in[0] - mColorMapStart, 0, mColorMapLen - 1);
        const std::uint8_t* entry = mColorMap + static_cast<std::size_t>(index) * mColorMapBytesPerEntry;
        static const PixelKind ENTRY_KINDS[] = {PixelKind::Grey, PixelKind::FiveBit, PixelKind::Bgr,
                                                PixelKind::Bgra};
        return writePixel(entry, ENTRY_KINDS[mColorMapBytesPerEntry - 1], out);
    }
    }
    return true;
}

bool XeImageTGA::decodeRle(std::uint8_t* out, std::int64_t pixels, PixelKind kind, int out_bytes,
                           bool* opaque) const
{
    const std::uint8_t* in = mData + mDataOffset;
    const std::uint8_t* const end = mData + mDataSize;
    const std::ptrdiff_t in_bytes = inputBytes(kind);
    std::int64_t done = 0;
    while (done < pixels)
    {
        if (in >= end)
        {
            return false;
        }
        const std::uint8_t header = *in++;
        // A packet longer than what is left of the picture is cut short.
        const std::int64_t count = std::min<std::int64_t>((header & 0x7F) + 1, pixels - done);
        if (header & 0x80)
        {
            if (end - in < in_bytes)
            {
                return false;
            }
            *opaque &= writePixel(in, kind, out);
            for (std::int64_t i = 1; i < count; ++i)
            {
                std::memcpy(out + i * out_bytes, out, static_cast<std::size_t>(out_bytes));
            }
            in += in_bytes;
            out += count * out_bytes;
        }
        else
        {
            if (end - in < count * in_bytes)
            {
                return false;
            }
            for (std::int64_t i = 0; i < count; ++i, in += in_bytes, out += out_bytes)
            {
                *opaque &= writePixel(in, kind, out);
            }
        }
        done += count;
    }
    return true;
}

bool XeImageTGA::reduceToRgb(XeImageRaw* raw_image)
{
    const std::uint16_t width = raw_image->getWidth();
    const std::uint16_t height = raw_image->getHeight();
    XePointer<XeImageRaw> rgb = new XeImageRaw(width, height, 3);
    if (rgb->hasInvalidBuffer())
    {
        return false;
    }
    rgb->copy(raw_image);
    if (!raw_image->resize(width, height, 3))
    {
        return false;
    }
    raw_image->copy(rgb.get());
    return true;
}

bool XeImageTGA::decodeDirect(XeImageRaw* raw_image, bool rle, bool flipped)
{
    const int components = getComponents();
    PixelKind kind = PixelKind::Grey;
    switch (components)
    {
    case 1:
        break;
    case 3:
        kind = mIs15Bit ? PixelKind::FiveBit : PixelKind::Bgr;
        break;
    case 4:
        kind = PixelKind::Bgra;
        break;
    default:
        return false;
    }
    const std::int64_t pixels = xe_image_bytes(getWidth(), getHeight(), 1);
    std::uint8_t* out = raw_image->getData();
    bool opaque = true;
    bool decoded = true;
    if (rle)
    {
        decoded = decodeRle(out, pixels, kind, components, &opaque);
    }
    else
    {
        const std::int64_t needed = pixels * inputBytes(kind);
        if (mDataSize - static_cast<std::int64_t>(mDataOffset) < needed)
        {
            return false;
        }
        const std::uint8_t* in = mData + mDataOffset;
        for (std::int64_t i = 0; i < pixels; ++i, in += inputBytes(kind), out += components)
        {
            opaque &= writePixel(in, kind, out);
        }
    }
    if (components == 4 && opaque && !reduceToRgb(raw_image))
    {
        return false;
    }
    if (decoded && flipped)
    {
        raw_image->verticalFlip();
    }
    return decoded;
}

bool XeImageTGA::decodeColorMapped(XeImageRaw* raw_image, bool rle, bool flipped)
{
    if (mPixelSize != 8)
    {
        return false;
    }
    const int components = getComponents();
    const std::int64_t width = getWidth();
    const std::int64_t height = getHeight();
    std::uint8_t* out = raw_image->getData();
    if (rle)
    {
        bool opaque = true;
        if (!decodeRle(out, width * height, PixelKind::MapIndex, components, &opaque))
        {
            return false;
        }
        if (flipped)
        {
            raw_image->verticalFlip();
        }
        return true;
    }
    // Every index byte must be there before any is read.
    if (mDataSize - static_cast<std::int64_t>(mDataOffset) < width * height)
    {
        return false;
    }
    const std::uint8_t* in = mData + mDataOffset;
    for (std::int64_t row = 0; row < height; ++row)
    {
        // Top-origin files are read from their last row up, which needs no
        // turning over afterwards.
        const std::uint8_t* file_row = in + (flipped ? height - 1 - row : row) * width;
        for (std::int64_t col = 0; col < width; ++col, out += components)
        {
            writePixel(file_row + col, PixelKind::MapIndex, out);
        }
    }
    return true;
}

bool XeImageTGA::decode(XeImageRaw* raw_image, float)
{
    XE_ASSERT(raw_image);
    XeSharedMutexReadLock lock(&mDataMutex);
    XeSharedMutexWriteLock raw_lock(&raw_image->mDataMutex);
    if (!mData || mDataSize <= 0)
    {
        return refuse("XeImageTGA trying to decode an image with no data!");
    }
    if (mDataOffset > static_cast<std::uint32_t>(mDataSize))
    {
        // The bytes changed since the header was parsed.
        return refuse("XeImageTGA trying to decode an image with no data!");
    }
    if (!raw_image->resize(getWidth(), getHeight(), getComponents()))
    {
        return refuse("XeImageTGA::out of memory");
    }
    const int components = getComponents();
    if (components != 1 && components != 3 && components != 4)
    {
        return refuse("TGA images with a number of components other than 1, 3, and 4 are not supported.");
    }
    if (raw_image->hasInvalidBuffer())
    {
        return refuse("XeImageTGA::out of memory");
    }
    if (mOriginRightBit)
    {
        return refuse("TGA images with origin on right side are not supported.");
    }
    const bool rle = (mImageType & RLE_BIT) != 0;
    const bool flipped = mOriginTopBit != 0;
    return mColorMap ? decodeColorMapped(raw_image, rle, flipped) : decodeDirect(raw_image, rle, flipped);
}

bool XeImageTGA::decodeAndProcess(XeImageRaw* raw_image, float domain, float weight)
{
    XE_ASSERT(raw_image);
    XeSharedMutexReadLock lock(&mDataMutex);
    XeSharedMutexWriteLock raw_lock(&raw_image->mDataMutex);
    if (!mData || mDataSize <= 0 || mDataOffset > static_cast<std::uint32_t>(mDataSize))
    {
        return refuse("XeImageTGA trying to decode an image with no data!");
    }
    if (getComponents() != 1 || mImageType != TYPE_GREY_RLE || mOriginTopBit || mOriginRightBit)
    {
        XE_WARNS() << "XeImageTGA trying to alpha-gradient process an image that's not a standard RLE, one "
                      "component image";
        return false;
    }
    if (!raw_image->resize(getWidth(), getHeight(), 1))
    {
        XE_WARNS() << "XeImageTGA: Failed to resize image";
        return false;
    }

    const float w = std::clamp(1.f - weight, 0.f, 1.f);
    std::array<std::uint8_t, 256> ramp{};
    if (domain > 0)
    {
        const float scale = 1.f / domain;
        const float offset = ((domain - 1.f) * w) * scale * 255.f;
        for (int i = 0; i < 256; ++i)
        {
            ramp[i] =
                static_cast<std::uint8_t>(std::clamp(static_cast<float>(i) * scale + offset, 0.f, 255.f));
        }
    }
    else
    {
        const auto threshold = static_cast<std::uint8_t>(w * 255.f);
        for (int i = 0; i < 256; ++i)
        {
            ramp[i] = i >= threshold ? 255 : 0;
        }
    }

    std::uint8_t* out = raw_image->getData();
    const std::int64_t pixels = xe_image_bytes(getWidth(), getHeight(), 1);
    bool opaque = true;
    if (!decodeRle(out, pixels, PixelKind::Grey, 1, &opaque))
    {
        // The mask would be partly undefined.
        return false;
    }
    for (std::int64_t i = 0; i < pixels; ++i)
    {
        out[i] = ramp[out[i]];
    }
    return true;
}

//---------------------------------------------------------------------------
// Encode and files

bool XeImageTGA::encode(const XeImageRaw* raw_image, float)
{
    XE_ASSERT(raw_image);
    XeSharedMutexReadLock raw_lock(&raw_image->mDataMutex);
    XeSharedMutexWriteLock lock(&mDataMutex);
    deleteData();
    freeColorMap();
    const int components = raw_image->getComponents();
    const std::uint16_t width = raw_image->getWidth();
    const std::uint16_t height = raw_image->getHeight();
    setDimensions(width, height, static_cast<std::int8_t>(components));

    static const int BYTES_PER_PIXEL[] = {1, 4, 3, 4};
    if (components < 1 || components > 4)
    {
        return false;
    }
    const std::int64_t pixels = xe_image_bytes(width, height, 1);
    if (raw_image->hasInvalidBuffer() || raw_image->getDataSize() < pixels * components)
    {
        return false;
    }
    const int bytes_per_pixel = BYTES_PER_PIXEL[components - 1];
    mIDLength = 0;
    mColorMapType = 0;
    mImageType = components == 1 ? TYPE_GREY : TYPE_TRUE_COLOR;
    mColorMapIndex = 0;
    mColorMapLength = 0;
    mColorMapDepth = 0;
    mXOffset = 0;
    mYOffset = 0;
    mImageWidth = width;
    mImageHeight = height;
    mPixelSize = static_cast<std::uint8_t>(8 * bytes_per_pixel);
    mAttributeBits = bytes_per_pixel == 4 ? 8 : 0;
    mOriginRightBit = 0;
    mOriginTopBit = 0;
    mInterleave = 0;
    mDataOffset = TGA_HEADER_SIZE;
    mIs15Bit = false;

    const std::int64_t size = TGA_HEADER_SIZE + pixels * bytes_per_pixel;
    std::uint8_t* out = size <= std::numeric_limits<std::int32_t>::max()
                            ? allocateData(static_cast<std::int32_t>(size))
                            : nullptr;
    if (!out)
    {
        return false;
    }
    std::memset(out, 0, TGA_HEADER_SIZE);
    out[2] = mImageType;
    xe_write_le16(out + 12, width);
    xe_write_le16(out + 14, height);
    out[16] = mPixelSize;
    out[17] = mAttributeBits;
    out += TGA_HEADER_SIZE;

    const std::uint8_t* in = raw_image->getData();
    for (std::int64_t i = 0; i < pixels; ++i, in += components, out += bytes_per_pixel)
    {
        switch (components)
        {
        case 1:
            out[0] = in[0];
            break;
        case 2:
            out[0] = out[1] = out[2] = in[0];
            out[3] = in[1];
            break;
        default:
            out[0] = in[2];
            out[1] = in[1];
            out[2] = in[0];
            if (components == 4)
            {
                out[3] = in[3];
            }
            break;
        }
    }
    return true;
}

bool XeImageTGA::loadFile(const std::string& path)
{
    if (path.size() < 5)
    {
        return false;
    }
    if (!gDirectoryp || gDirectoryp->getExtension(path) != "tga")
    {
        return false;
    }
    std::FILE* file = XeFile::fopen(path, "rb");
    if (!file)
    {
        XE_WARNS() << "Couldn't open file " << path;
        return false;
    }
    long file_size = 0;
    if (std::fseek(file, 0, SEEK_END) == 0)
    {
        file_size = std::max(std::ftell(file), 0L);
    }
    std::fseek(file, 0, SEEK_SET);
    std::uint8_t* data = file_size <= std::numeric_limits<std::int32_t>::max()
                             ? allocateData(static_cast<std::int32_t>(file_size))
                             : nullptr;
    if (!data ||
        std::fread(data, 1, static_cast<std::size_t>(file_size), file) != static_cast<std::size_t>(file_size))
    {
        deleteData();
        XE_WARNS() << "Couldn't read file " << path;
        std::fclose(file);
        return false;
    }
    std::fclose(file);
    if (!updateData())
    {
        XE_WARNS() << "Couldn't decode file " << path;
        deleteData();
        return false;
    }
    return true;
}
