#include "xeimage.h"

#include "xeapr.h"
#include "xeimagebmp.h"
#include "xeimagedxt.h"
#include "xeimagej2c.h"
#include "xeimagejpeg.h"
#include "xeimagepng.h"
#include "xeimagetga.h"
#include "xeresamplekernel.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>

namespace
{
constexpr std::size_t IMAGE_ALIGNMENT = 16;

// Largest buffer the sanity check lets pass, and its other bounds.
constexpr std::int32_t SANITY_MAX_DIMENSION = 4096;
constexpr std::int32_t SANITY_MAX_DATA_SIZE = 134217728;
constexpr std::int32_t SANITY_MAX_COMPONENTS = 8;
constexpr std::int32_t MAX_DISCARD_LEVEL = 12;

// The last image error of each thread; empty until a codec records one.
thread_local std::string tLastError;
} // namespace

std::uint8_t* xe_image_alloc(std::size_t size)
{
    void* block = nullptr;
    if (::posix_memalign(&block, IMAGE_ALIGNMENT, size ? size : IMAGE_ALIGNMENT) != 0)
    {
        return nullptr;
    }
    return static_cast<std::uint8_t*>(block);
}

void xe_image_free(void* block)
{
    std::free(block);
}

std::int64_t xe_image_bytes(std::int64_t width, std::int64_t height, std::int64_t components)
{
    return std::max<std::int64_t>(width, 0) * std::max<std::int64_t>(height, 0) *
           std::max<std::int64_t>(components, 0);
}

//---------------------------------------------------------------------------
// XeImageBase

std::atomic<std::int32_t> XeImageBase::sReverseByteRangePercent{75};

XeImageBase::~XeImageBase()
{
    // Subclasses free under their own locks; this catches a buffer that
    // was never handed to them.
    XeImageBase::deleteData();
}

void XeImageBase::deleteData()
{
    xe_image_free(mData);
    mData = nullptr;
    mDataSize = 0;
}

std::uint8_t* XeImageBase::allocateData(std::int32_t size)
{
    return allocateDataBase(size, nullptr);
}

std::uint8_t* XeImageBase::allocateDataBase(std::int32_t size, bool* installed)
{
    if (installed)
    {
        *installed = false;
    }
    mInvalidBuffer = false;
    bool refused = false;
    std::int64_t wanted = size;
    if (size < 0)
    {
        // In 64 bits: 16-bit dimensions would wrap a 32-bit product and
        // grant a buffer far smaller than the image claims.
        wanted = static_cast<std::int64_t>(mComponents) * mHeight * mWidth;
        if (wanted < 1)
        {
            XE_WARNS() << "XeImageBase::allocateData called with bad dimensions: " << mWidth << "x"
                       << mHeight << "x" << static_cast<int>(mComponents);
            refused = true;
        }
    }
    if (!refused && (wanted < 1 || wanted > MAX_IMAGE_DATA_SIZE))
    {
        XE_INFOS() << "width: " << mWidth << " height: " << mHeight
                   << " components: " << static_cast<int>(mComponents);
        if (mOversizeAllowed && wanted > 0 && wanted <= std::numeric_limits<std::int32_t>::max())
        {
            XE_INFOS() << "Oversize: " << wanted;
        }
        else
        {
            XE_WARNS() << "XeImageBase::allocateData: bad size: " << wanted;
            refused = true;
        }
    }
    if (!refused && (!mData || mDataSize != wanted))
    {
        deleteData();
        mData = xe_image_alloc(static_cast<std::size_t>(wanted));
        if (!mData)
        {
            XE_WARNS() << "Failed to allocate image data size [" << wanted << "]";
            refused = true;
        }
        else if (installed)
        {
            *installed = true;
        }
    }
    if (refused)
    {
        mInvalidBuffer = true;
        mWidth = 0;
        mHeight = 0;
        if (mData)
        {
            deleteData();
        }
        mData = nullptr;
        mDataSize = 0;
        return nullptr;
    }
    mDataSize = static_cast<std::int32_t>(wanted);
    return mData;
}

std::uint8_t* XeImageBase::reallocateData(std::int32_t size)
{
    std::uint8_t* block = size >= 0 ? xe_image_alloc(static_cast<std::size_t>(size)) : nullptr;
    if (!block)
    {
        XE_WARNS() << "Out of memory in XeImageBase::reallocateData";
        return nullptr;
    }
    if (mData)
    {
        std::memcpy(block, mData, static_cast<std::size_t>(std::min(mDataSize, size)));
        xe_image_free(mData);
    }
    mData = block;
    mDataSize = size;
    mInvalidBuffer = false;
    return mData;
}

void XeImageBase::dump()
{
    XE_INFOS() << "XeImageBase mComponents " << static_cast<int>(mComponents) << " mData "
               << static_cast<const void*>(mData) << " mDataSize " << mDataSize << " mWidth " << mWidth
               << " mHeight " << mHeight;
}

void XeImageBase::sanityCheck()
{
    if (mWidth > SANITY_MAX_DIMENSION || mHeight > SANITY_MAX_DIMENSION || mDataSize > SANITY_MAX_DATA_SIZE ||
        mComponents > SANITY_MAX_COMPONENTS)
    {
        XE_ERRS() << "Failed XeImageBase::sanityCheck "
                  << "Failed XeImageBase::sanityCheck "
                  << "width " << mWidth << "height " << mHeight << "datasize " << mDataSize << "components "
                  << static_cast<int>(mComponents) << "data " << static_cast<const void*>(mData);
    }
}

std::uint8_t* XeImageBase::getData()
{
    if (mInvalidBuffer)
    {
        XE_WARNS() << "Bad memory allocation for the image buffer!";
        return nullptr;
    }
    return mData;
}

const std::uint8_t* XeImageBase::getData() const
{
    if (mInvalidBuffer)
    {
        XE_WARNS() << "Bad memory allocation for the image buffer!";
        return nullptr;
    }
    return mData;
}

void XeImageBase::setDimensions(std::uint16_t width, std::uint16_t height, std::int8_t components)
{
    mWidth = width;
    mHeight = height;
    mComponents = components;
}

std::uint8_t* XeImageBase::allocateDataSized(std::uint16_t width, std::uint16_t height, std::int8_t components,
                                             std::int32_t size)
{
    setDimensions(width, height, components);
    return allocateData(size);
}

void XeImageBase::detachData()
{
    XeSharedMutexWriteLock lock(&mDataMutex);
    noteBufferDropped(mDataSize);
    mData = nullptr;
    mDataSize = 0;
    mWidth = 0;
    mHeight = 0;
    mComponents = 0;
}

bool XeImageBase::hasTranslucentPixel() const
{
    if (mComponents != 4 || !mData)
    {
        return false;
    }
    const std::int64_t pixels = std::min<std::int64_t>(xe_image_bytes(mWidth, mHeight, 1), mDataSize / 4);
    for (std::int64_t i = 0; i < pixels; ++i)
    {
        if (mData[i * 4 + 3] != 255)
        {
            return true;
        }
    }
    return false;
}

void XeImageBase::generateMip(const std::uint8_t* indata, std::uint8_t* mipdata, int width, int height,
                              int nchannels)
{
    if (nchannels < 1 || nchannels > 4)
    {
        XE_ERRS() << "generateMmip called with bad num channels";
    }
    const std::size_t in_row = static_cast<std::size_t>(width) * 2 * nchannels;
    for (int y = 0; y < height; ++y)
    {
        const std::uint8_t* row0 = indata + in_row * 2 * y;
        const std::uint8_t* row1 = row0 + in_row;
        std::uint8_t* out = mipdata + static_cast<std::size_t>(y) * width * nchannels;
        for (int x = 0; x < width; ++x)
        {
            for (int c = 0; c < nchannels; ++c)
            {
                const std::size_t a = static_cast<std::size_t>(x) * 2 * nchannels + c;
                const std::size_t b = a + nchannels;
                *out++ = static_cast<std::uint8_t>((row0[a] + row0[b] + row1[a] + row1[b]) >> 2);
            }
        }
    }
}

void XeImageBase::setByteRangeSettings(std::int32_t percent)
{
    sReverseByteRangePercent.store(percent);
}

//---------------------------------------------------------------------------
// XeImageFormatted

std::atomic<std::int64_t> XeImageFormatted::sFormattedMemoryBytes{0};

XeImageFormatted::XeImageFormatted(std::int8_t codec) : mCodec(static_cast<std::uint8_t>(codec)) {}

XeImageFormatted::~XeImageFormatted()
{
    deleteData();
}

void XeImageFormatted::deleteData()
{
    XeSharedMutexWriteLock lock(&mDataMutex);
    if (mDecoding)
    {
        XE_ERRS() << "XeImageFormatted::deleteData() is called during decoding";
    }
    sFormattedMemoryBytes -= mDataSize;
    XeImageBase::deleteData();
}

void XeImageFormatted::noteBufferDropped(std::int32_t size)
{
    sFormattedMemoryBytes -= size;
}

std::uint8_t* XeImageFormatted::allocateData(std::int32_t size)
{
    XeSharedMutexWriteLock lock(&mDataMutex);
    bool installed = false;
    std::uint8_t* data = allocateDataBase(size, &installed);
    if (installed)
    {
        sFormattedMemoryBytes += mDataSize;
    }
    return data;
}

std::uint8_t* XeImageFormatted::reallocateData(std::int32_t size)
{
    XeSharedMutexWriteLock lock(&mDataMutex);
    const std::int32_t old_size = mDataSize;
    std::uint8_t* data = XeImageBase::reallocateData(size);
    if (data)
    {
        sFormattedMemoryBytes += static_cast<std::int64_t>(size) - old_size;
    }
    return data;
}

void XeImageFormatted::dump()
{
    XeImageBase::dump();
    XE_INFOS() << "XeImageFormatted"
               << " mDecoding " << static_cast<int>(mDecoding) << " mCodec " << static_cast<int>(mCodec)
               << " mDecoded " << static_cast<int>(mDecoded);
}

void XeImageFormatted::sanityCheck()
{
    XeImageBase::sanityCheck();
    if (mCodec >= CODEC_COUNT)
    {
        XE_ERRS() << "Failed XeImageFormatted::sanityCheck "
                  << "Failed XeImageFormatted::sanityCheck "
                  << "decoding " << static_cast<int>(mDecoding) << "decoded " << static_cast<int>(mDecoded)
                  << "codec " << static_cast<int>(mCodec);
    }
}

std::int32_t XeImageFormatted::calcDataSize(std::int32_t discard_level)
{
    const std::int32_t d = (discard_level >= 0 ? discard_level : mDiscardLevel) & 31;
    const std::int64_t w = std::max<std::int64_t>(1, mWidth >> d);
    const std::int64_t h = std::max<std::int64_t>(1, mHeight >> d);
    return static_cast<std::int32_t>(w * h * mComponents);
}

std::int32_t XeImageFormatted::discardLevelForBytes(std::int32_t bytes)
{
    for (std::int32_t level = 0; level <= MAX_DISCARD_LEVEL; ++level)
    {
        if (calcDataSize(level) <= bytes)
        {
            return level;
        }
    }
    return -1;
}

bool XeImageFormatted::decodeChannels(XeImageRaw* raw_image, float decode_time, std::int32_t, std::int32_t)
{
    return decode(raw_image, decode_time);
}

void XeImageFormatted::clearLastError()
{
    tLastError.clear();
}

void XeImageFormatted::recordLastError(const std::string& message, const std::string& filename)
{
    tLastError = filename.empty() ? message : message + " FILE: " + filename;
}

void XeImageFormatted::recordLastError(const std::string& message)
{
    tLastError = message;
}

std::string XeImageFormatted::lastError()
{
    return tLastError.empty() ? std::string("No Error") : tLastError;
}

std::int8_t XeImageFormatted::codecForExtension(const std::string& extension)
{
    static const struct
    {
        const char* mExtension;
        XeImageCodec mCodec;
    } EXTENSIONS[] = {{"bmp", CODEC_BMP}, {"tga", CODEC_TGA},  {"jpg", CODEC_JPEG},     {"jpeg", CODEC_JPEG},
                      {"mip", CODEC_DXT}, {"dxt", CODEC_DXT},  {"png", CODEC_PNG},      {"j2c", CODEC_J2C},
                      {"jp2", CODEC_J2C}, {"texture", CODEC_J2C}};
    for (const auto& entry : EXTENSIONS)
    {
        if (extension == entry.mExtension)
        {
            return static_cast<std::int8_t>(entry.mCodec);
        }
    }
    return CODEC_NONE;
}

XePointer<XeImageFormatted> XeImageFormatted::createFromMimeType(const std::uint8_t* data, std::int32_t size,
                                                       const std::string& mime_type)
{
    static const struct
    {
        const char* mMimeType;
        XeImageCodec mCodec;
    } MIME_TYPES[] = {{"image/j2c", CODEC_J2C},  {"image/bmp", CODEC_BMP}, {"image/tga", CODEC_TGA},
                      {"image/jpeg", CODEC_JPEG}, {"image/dxt", CODEC_DXT}, {"image/png", CODEC_PNG}};
    std::int8_t codec = CODEC_NONE;
    for (const auto& entry : MIME_TYPES)
    {
        if (mime_type == entry.mMimeType)
        {
            codec = static_cast<std::int8_t>(entry.mCodec);
        }
    }
    XePointer<XeImageFormatted> image = createFromType(codec);
    if (!image || !data || size <= 0)
    {
        return nullptr;
    }
    std::uint8_t* buffer = image->allocateData(size);
    if (!buffer)
    {
        return nullptr;
    }
    std::memcpy(buffer, data, static_cast<std::size_t>(size));
    if (!image->updateData())
    {
        return nullptr;
    }
    return image;
}

XePointer<XeImageFormatted> XeImageFormatted::createFromType(std::int8_t codec)
{
    switch (codec)
    {
    case CODEC_J2C:
        return new XeImageJ2C();
    case CODEC_BMP:
        return new XeImageBMP();
    case CODEC_TGA:
        return new XeImageTGA();
    case CODEC_JPEG:
        return new XeImageJPEG(75);
    case CODEC_DXT:
        return new XeImageDXT();
    case CODEC_PNG:
        return new XeImagePNG();
    default:
        return nullptr;
    }
}

bool XeImageFormatted::load(const std::string& filename, std::int32_t max_bytes)
{
    clearLastError();
    std::int32_t file_size = 0;
    XeAPRFile infile;
    if (infile.open(filename, APR_READ | APR_BINARY, nullptr, &file_size) != APR_SUCCESS)
    {
        recordLastError("Unable to open file for reading", filename);
        return false;
    }
    if (file_size == 0)
    {
        recordLastError("File is empty", filename);
        return false;
    }
    const std::int32_t bytes = max_bytes > 0 && file_size >= max_bytes ? max_bytes : file_size;
    {
        XeSharedMutexWriteLock lock(&mDataMutex);
        std::uint8_t* data = allocateData(bytes);
        if (!data)
        {
            recordLastError("Allocation failure", filename);
            return false;
        }
        if (infile.read(data, bytes) != bytes)
        {
            deleteData();
            recordLastError("Unable to read file", filename);
            return false;
        }
    }
    infile.close();
    return updateData();
}

bool XeImageFormatted::save(const std::string& filename)
{
    clearLastError();
    XeAPRFile outfile;
    if (outfile.open(filename, APR_WRITE | APR_CREATE | APR_TRUNCATE | APR_BINARY) != APR_SUCCESS)
    {
        recordLastError("Unable to open file for writing", filename);
        return false;
    }
    std::int32_t written = 0;
    {
        XeSharedMutexReadLock lock(&mDataMutex);
        const std::uint8_t* data = getData();
        if (data && mDataSize > 0)
        {
            written = outfile.write(data, mDataSize);
        }
    }
    outfile.close();
    return written != 0;
}

void XeImageFormatted::appendData(std::uint8_t* data, std::int32_t size)
{
    if (!data)
    {
        return;
    }
    XeSharedMutexWriteLock lock(&mDataMutex);
    if (!mData)
    {
        adoptData(data, size);
        return;
    }
    const std::int32_t old_size = mDataSize;
    const std::int64_t new_size = static_cast<std::int64_t>(old_size) + std::max(size, 0);
    std::uint8_t* grown = new_size <= std::numeric_limits<std::int32_t>::max()
                              ? reallocateData(static_cast<std::int32_t>(new_size))
                              : nullptr;
    if (grown)
    {
        std::memcpy(grown + old_size, data, static_cast<std::size_t>(std::max(size, 0)));
    }
    xe_image_free(data);
}

void XeImageFormatted::adoptData(std::uint8_t* data, std::int32_t size)
{
    XeSharedMutexWriteLock lock(&mDataMutex);
    if (data && data != mData)
    {
        deleteData();
        mData = data;
        mDataSize = size;
        mInvalidBuffer = false;
        sFormattedMemoryBytes += size;
    }
}

//---------------------------------------------------------------------------
// XeImageRaw: buffers

std::atomic<std::int32_t> XeImageRaw::sRawImageCount{0};

XeImageRaw::XeImageRaw()
{
    ++sRawImageCount;
}

XeImageRaw::XeImageRaw(std::uint16_t width, std::uint16_t height, std::int8_t components)
{
    ++sRawImageCount;
    setDimensions(width, height, components);
    allocateData();
}

XeImageRaw::XeImageRaw(std::uint8_t* data, std::uint16_t width, std::uint16_t height, std::int8_t components,
                       bool take)
{
    ++sRawImageCount;
    if (take)
    {
        XeSharedMutexWriteLock lock(&mDataMutex);
        setDimensions(width, height, components);
        if (mData != data)
        {
            XeImageBase::deleteData();
        }
        mData = data;
        mDataSize = static_cast<std::int32_t>(xe_image_bytes(width, height, components));
    }
    else
    {
        setDimensions(width, height, components);
        if (allocateData() && data)
        {
            std::memcpy(mData, data, static_cast<std::size_t>(mDataSize));
        }
    }
}

XeImageRaw::XeImageRaw(const std::uint8_t* data, std::uint16_t width, std::uint16_t height,
                       std::int8_t components)
{
    ++sRawImageCount;
    setDimensions(width, height, components);
    if (allocateData() && data)
    {
        std::memcpy(mData, data, static_cast<std::size_t>(mDataSize));
    }
}

XeImageRaw::~XeImageRaw()
{
    deleteData();
    --sRawImageCount;
}

void XeImageRaw::deleteData()
{
    XeSharedMutexWriteLock lock(&mDataMutex);
    XeImageBase::deleteData();
}

std::uint8_t* XeImageRaw::allocateData(std::int32_t size)
{
    XeSharedMutexWriteLock lock(&mDataMutex);
    return allocateDataBase(size, nullptr);
}

std::uint8_t* XeImageRaw::reallocateData(std::int32_t size)
{
    XeSharedMutexWriteLock lock(&mDataMutex);
    return XeImageBase::reallocateData(size);
}

bool XeImageRaw::newBufferSizeAllowed(std::int64_t size, const char* what) const
{
    if (size < 1 || size > std::numeric_limits<std::int32_t>::max() ||
        (size > MAX_IMAGE_DATA_SIZE && !mOversizeAllowed))
    {
        XE_WARNS() << what << " (bad size: " << size << ")";
        return false;
    }
    return true;
}

//---------------------------------------------------------------------------
// XeImageRaw: pixel operations

namespace
{
const char* bufferState(const XeImageRaw* image)
{
    if (!image)
    {
        return "Null pointer";
    }
    return image->hasInvalidBuffer() ? "Invalid buffer" : "OK";
}

bool resamplableComponents(int components)
{
    return components == 1 || components == 3 || components == 4;
}
} // namespace

void XeImageRaw::clear(std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a)
{
    XeSharedMutexWriteLock lock(&mDataMutex);
    if (hasInvalidBuffer())
    {
        XE_WARNS() << "Invalid image buffer";
        return;
    }
    const std::uint8_t colour[4] = {r, g, b, a};
    const int components = std::clamp<int>(mComponents, 1, 4);
    const std::int64_t pixels = xe_image_bytes(mWidth, mHeight, 1);
    std::uint8_t* out = mData;
    for (std::int64_t i = 0; i < pixels; ++i)
    {
        std::memcpy(out, colour, static_cast<std::size_t>(components));
        out += mComponents;
    }
}

bool XeImageRaw::validateSrcAndDst(const char* func, const XeImageRaw* src, const XeImageRaw* dst)
{
    if (src && dst && !src->hasInvalidBuffer() && !dst->hasInvalidBuffer())
    {
        return true;
    }
    XE_WARNS() << func << ": Source: " << bufferState(src) << "; Destination: " << bufferState(dst) << ".";
    return false;
}

void XeImageRaw::copy(const XeImageRaw* src)
{
    if (src == this)
    {
        // Nothing to do, and a shared hold under the exclusive one would
        // not be allowed.
        return;
    }
    XeSharedMutexReadLock src_lock(src ? &src->mDataMutex : nullptr);
    XeSharedMutexWriteLock lock(&mDataMutex);
    if (!validateSrcAndDst("XeImageRaw::copy", src, this))
    {
        return;
    }
    const int src_components = src->getComponents();
    const bool supported = src_components == mComponents || (src_components == 3 && mComponents == 4) ||
                           (src_components == 4 && mComponents == 3);
    if (!supported)
    {
        // Only n to n, 3 to 4 and 4 to 3 are defined; anything else would
        // read the source with the wrong stride.
        XE_WARNS() << "XeImageRaw::copy: unsupported component counts " << src_components << " to "
                   << static_cast<int>(mComponents);
        return;
    }
    if (src->getWidth() == mWidth && src->getHeight() == mHeight)
    {
        if (src_components == mComponents)
        {
            copySameLayout(src);
        }
        else if (src_components == 3)
        {
            copyRgbIntoRgba(src);
        }
        else
        {
            copyRgbaIntoRgb(src);
        }
        return;
    }
    if (src_components == mComponents)
    {
        copyScaled(src);
        return;
    }
    // Convert at the source's size first, then resample with equal counts.
    XePointer<XeImageRaw> temp = new XeImageRaw(src->getWidth(), src->getHeight(), mComponents);
    if (temp->hasInvalidBuffer())
    {
        return;
    }
    if (src_components == 3)
    {
        temp->copyRgbIntoRgba(src);
    }
    else
    {
        temp->copyRgbaIntoRgb(src);
    }
    copyScaled(temp.get());
}

void XeImageRaw::copySameLayout(const XeImageRaw* src)
{
    XeSharedMutexReadLock src_lock(&src->mDataMutex);
    XeSharedMutexWriteLock lock(&mDataMutex);
    const std::int64_t bytes = std::min<std::int64_t>(src->getDataSize(), mDataSize);
    std::memcpy(mData, src->mData, static_cast<std::size_t>(bytes));
}

void XeImageRaw::copyRgbIntoRgba(const XeImageRaw* src)
{
    copyFirstThree(src, 3, 4);
}

void XeImageRaw::copyRgbaIntoRgb(const XeImageRaw* src)
{
    copyFirstThree(src, 4, 3);
}

void XeImageRaw::copyFirstThree(const XeImageRaw* src, int src_components, int dst_components)
{
    XeSharedMutexReadLock src_lock(&src->mDataMutex);
    XeSharedMutexWriteLock lock(&mDataMutex);
    const std::int64_t pixels = std::min<std::int64_t>(
        xe_image_bytes(mWidth, mHeight, 1),
        std::min<std::int64_t>(src->getDataSize() / src_components, mDataSize / dst_components));
    const std::uint8_t* in = src->mData;
    std::uint8_t* out = mData;
    for (std::int64_t i = 0; i < pixels; ++i, in += src_components, out += dst_components)
    {
        std::memcpy(out, in, 3);
        if (dst_components == 4)
        {
            out[3] = 255;
        }
    }
}

void XeImageRaw::copyScaled(const XeImageRaw* src)
{
    if (src == this)
    {
        // Nothing to do, and a shared hold under the exclusive one would
        // not be allowed.
        return;
    }
    XeSharedMutexReadLock src_lock(src ? &src->mDataMutex : nullptr);
    XeSharedMutexWriteLock lock(&mDataMutex);
    if (!validateSrcAndDst("XeImageRaw::copyScaled", src, this))
    {
        return;
    }
    XE_ASSERT((1 == src->getComponents()) || (3 == src->getComponents()) || (4 == src->getComponents()));
    const XeImageRaw* dst = this;
    XE_ASSERT(src->getComponents() == dst->getComponents());
    if (src->getWidth() == mWidth && src->getHeight() == mHeight)
    {
        std::memcpy(mData, src->mData, static_cast<std::size_t>(xe_image_bytes(mWidth, mHeight, mComponents)));
        return;
    }
    resampleInto(src->mData, src->getWidth(), src->getHeight(), mComponents, mComponents * src->getWidth(),
                 mData, mWidth, mHeight, mComponents * mWidth);
}

void XeImageRaw::copyUnscaledAlphaMask(const XeImageRaw* src, const std::uint8_t fill[3])
{
    XeSharedMutexReadLock src_lock(src ? &src->mDataMutex : nullptr);
    XeSharedMutexWriteLock lock(&mDataMutex);
    if (!validateSrcAndDst("XeImageRaw::copyUnscaledAlphaMask", src, this))
    {
        return;
    }
    if (mComponents != 4 || src->getComponents() != 1 || src->getWidth() != mWidth ||
        src->getHeight() != mHeight)
    {
        // A smaller source would be read past its end.
        XE_WARNS() << "XeImageRaw::copyUnscaledAlphaMask: needs a one-component mask of the same size";
        return;
    }
    const std::int64_t pixels = xe_image_bytes(mWidth, mHeight, 1);
    const std::uint8_t* in = src->mData;
    std::uint8_t* out = mData;
    for (std::int64_t i = 0; i < pixels; ++i, out += 4)
    {
        out[0] = fill[0];
        out[1] = fill[1];
        out[2] = fill[2];
        out[3] = in[i];
    }
}

bool XeImageRaw::scale(std::uint16_t new_width, std::uint16_t new_height, bool scale_image_data)
{
    XeSharedMutexWriteLock lock(&mDataMutex);
    if (!resamplableComponents(mComponents))
    {
        XE_WARNS() << "Invalid getComponents value (" << static_cast<int>(mComponents) << ")";
        return false;
    }
    if (hasInvalidBuffer())
    {
        XE_WARNS() << "Invalid image buffer";
        return false;
    }
    if (new_width == mWidth && new_height == mHeight)
    {
        return true;
    }
    const std::int64_t new_size = xe_image_bytes(new_width, new_height, mComponents);
    if (scale_image_data)
    {
        if (new_size <= 0)
        {
            return true;
        }
        if (!newBufferSizeAllowed(new_size, "Failed to allocate new image data buffer"))
        {
            return false;
        }
        std::uint8_t* block = xe_image_alloc(static_cast<std::size_t>(new_size));
        if (!block)
        {
            return false;
        }
        resampleInto(mData, mWidth, mHeight, mComponents, mComponents * mWidth, block, new_width, new_height,
                     mComponents * new_width);
        replaceData(block, new_width, new_height, mComponents);
        return true;
    }
    // Crop or pad keeping the bottom-left corner. The new block is made
    // first so that a refused size keeps the old picture.
    if (!newBufferSizeAllowed(new_size, "Failed to allocate new image data buffer"))
    {
        return false;
    }
    std::uint8_t* block = xe_image_alloc(static_cast<std::size_t>(new_size));
    if (!block)
    {
        XE_WARNS() << "Failed to allocate new image data buffer";
        return false;
    }
    const std::size_t new_row = static_cast<std::size_t>(new_width) * mComponents;
    const std::size_t old_row = static_cast<std::size_t>(mWidth) * mComponents;
    const std::size_t kept = std::min(new_row, old_row);
    for (std::size_t row = 0; row < new_height; ++row)
    {
        std::uint8_t* out = block + row * new_row;
        std::size_t copied = 0;
        if (row < mHeight)
        {
            std::memcpy(out, mData + row * old_row, kept);
            copied = kept;
        }
        std::memset(out + copied, 0, new_row - copied);
    }
    replaceData(block, new_width, new_height, mComponents);
    return true;
}

XePointer<XeImageRaw> XeImageRaw::scaled(std::uint16_t new_width, std::uint16_t new_height)
{
    XeSharedMutexWriteLock lock(&mDataMutex);
    if (!resamplableComponents(mComponents))
    {
        XE_WARNS() << "Invalid getComponents value (" << static_cast<int>(mComponents) << ")";
        return nullptr;
    }
    if (hasInvalidBuffer())
    {
        XE_WARNS() << "Invalid image buffer";
        return nullptr;
    }
    XePointer<XeImageRaw> result;
    if (new_width == mWidth && new_height == mHeight)
    {
        result = new XeImageRaw(mWidth, mHeight, mComponents);
        if (!result->hasInvalidBuffer())
        {
            std::memcpy(result->mData, mData, static_cast<std::size_t>(mDataSize));
        }
    }
    else
    {
        if (xe_image_bytes(new_width, new_height, mComponents) < 1)
        {
            return nullptr;
        }
        result = new XeImageRaw(new_width, new_height, mComponents);
        if (!result->hasInvalidBuffer())
        {
            resampleInto(mData, mWidth, mHeight, mComponents, mComponents * mWidth, result->mData, new_width,
                         new_height, mComponents * new_width);
        }
    }
    if (result->hasInvalidBuffer())
    {
        XE_WARNS() << "Failed to allocate new image";
    }
    return result;
}

bool XeImageRaw::resize(std::uint16_t width, std::uint16_t height, std::int8_t components)
{
    XeSharedMutexWriteLock lock(&mDataMutex);
    if (width == mWidth && height == mHeight && components == mComponents && !hasInvalidBuffer())
    {
        return true;
    }
    deleteData();
    setDimensions(width, height, components);
    allocateData();
    return !hasInvalidBuffer();
}

void XeImageRaw::replaceData(std::uint8_t* data, std::uint16_t width, std::uint16_t height,
                             std::int8_t components)
{
    XeSharedMutexWriteLock lock(&mDataMutex);
    if (data == mData)
    {
        return;
    }
    deleteData();
    setDimensions(width, height, components);
    mData = data;
    mDataSize = static_cast<std::int32_t>(xe_image_bytes(width, height, components));
    mInvalidBuffer = false;
}

XePointer<XeImageRaw> XeImageRaw::duplicate()
{
    if (getNumRefs() <= 1)
    {
        return this;
    }
    XeSharedMutexReadLock lock(&mDataMutex);
    XePointer<XeImageRaw> copy = new XeImageRaw(mWidth, mHeight, mComponents);
    if (!copy->hasInvalidBuffer() && mData)
    {
        std::memcpy(copy->mData, mData, static_cast<std::size_t>(std::min(copy->mDataSize, mDataSize)));
    }
    return copy;
}

void XeImageRaw::growToPowerOfTwo(std::int32_t max_dim, bool scale_image)
{
    auto grow = [max_dim](std::int32_t dim) {
        std::int32_t value = 4;
        while (value < dim && value < max_dim)
        {
            value *= 2;
        }
        return value;
    };
    XeSharedMutexWriteLock lock(&mDataMutex);
    scale(static_cast<std::uint16_t>(grow(mWidth)), static_cast<std::uint16_t>(grow(mHeight)), scale_image);
}

std::int32_t XeImageRaw::nearPowerOfTwo(std::int32_t dim, std::int32_t max_dim)
{
    std::int32_t d = max_dim;
    std::int32_t c = max_dim;
    while (d > dim && d > 4)
    {
        c = d;
        d = d / 2;
    }
    return static_cast<float>(dim) / static_cast<float>(d) > 1.75f ? c : d;
}

void XeImageRaw::scaleToNearPowerOfTwo(std::int32_t max_dim)
{
    XeSharedMutexWriteLock lock(&mDataMutex);
    scale(static_cast<std::uint16_t>(nearPowerOfTwo(mWidth, max_dim)),
          static_cast<std::uint16_t>(nearPowerOfTwo(mHeight, max_dim)), true);
}

bool XeImageRaw::dropOpaqueAlpha()
{
    XeSharedMutexWriteLock lock(&mDataMutex);
    const std::int64_t pixels = xe_image_bytes(mWidth, mHeight, 1);
    if (mComponents != 4 || (pixels > 0 && (!mData || mDataSize < pixels * 4)) || hasTranslucentPixel())
    {
        return false;
    }
    std::uint8_t* block = xe_image_alloc(static_cast<std::size_t>(pixels * 3));
    if (!block)
    {
        return false;
    }
    for (std::int64_t i = 0; i < pixels; ++i)
    {
        std::memcpy(block + i * 3, mData + i * 4, 3);
    }
    replaceData(block, mWidth, mHeight, 3);
    return true;
}

void XeImageRaw::verticalFlip()
{
    XeSharedMutexWriteLock lock(&mDataMutex);
    if (!mData || mDataSize < xe_image_bytes(mWidth, mHeight, mComponents))
    {
        return;
    }
    const std::size_t row = static_cast<std::size_t>(mWidth) * std::max<int>(mComponents, 0);
    std::uint8_t* temp = xe_image_alloc(row);
    if (!temp)
    {
        return;
    }
    for (std::size_t i = 0; i < mHeight / 2u; ++i)
    {
        std::uint8_t* top = mData + i * row;
        std::uint8_t* bottom = mData + (mHeight - 1 - i) * row;
        std::memcpy(temp, top, row);
        std::memcpy(top, bottom, row);
        std::memcpy(bottom, temp, row);
    }
    xe_image_free(temp);
}

void XeImageRaw::resampleInto(const std::uint8_t* src, int src_width, int src_height, int components,
                              int src_row_bytes, std::uint8_t* dst, int dst_width, int dst_height,
                              int dst_row_bytes)
{
    switch (components)
    {
    case 1:
        resampleKernel<1>(src, src_width, src_height, src_row_bytes, dst, dst_width, dst_height, dst_row_bytes);
        break;
    case 3:
        resampleKernel<3>(src, src_width, src_height, src_row_bytes, dst, dst_width, dst_height, dst_row_bytes);
        break;
    case 4:
        resampleKernel<4>(src, src_width, src_height, src_row_bytes, dst, dst_width, dst_height, dst_row_bytes);
        break;
    default:
        break;
    }
}
