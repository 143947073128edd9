#include "xeimagepng.h"

#include "xepngwrapper.h"

#include <cstring>
#include <memory>
#include <new>

namespace
{
// libpng's signature check reads this many bytes.
constexpr std::int32_t PNG_SIGNATURE_BYTES = 8;
// Room for headers and incompressible data beyond the raw bytes.
constexpr std::size_t PNG_ENCODE_SLACK = 8192;
} // namespace

XeImagePNG::XeImagePNG() : XeImageFormatted(CODEC_PNG) {}

bool XeImagePNG::checkHeldData(XePngWrapper& wrapper, const char* no_data_message)
{
    if (!mData || mDataSize <= 0)
    {
        recordLastError(no_data_message, "");
        return false;
    }
    // The signature check reads 8 bytes, so shorter data fails here too.
    if (mDataSize < PNG_SIGNATURE_BYTES || !wrapper.hasPngSignature(getData()))
    {
        recordLastError("XeImagePNG data does not have a valid PNG header!", "");
        return false;
    }
    return true;
}

bool XeImagePNG::updateData()
{
    clearLastError();
    XeSharedMutexWriteLock lock(&mDataMutex);
    try
    {
        XePngWrapper wrapper;
        if (!checkHeldData(wrapper, "Uninitialized instance of XeImagePNG"))
        {
            return false;
        }
        XePngWrapper::ImageInfo info;
        if (!wrapper.readPng(getData(), mDataSize, nullptr, &info))
        {
            recordLastError(wrapper.errorText(), "");
            return false;
        }
        setDimensions(info.mWidth, info.mHeight, info.mComponents);
        return true;
    }
    catch (const XeContinueError& e)
    {
        recordLastError(e.what(), "");
        reportUnhandledException(__FILE__, __LINE__, __PRETTY_FUNCTION__, "XeImagePNG::updateData");
    }
    catch (...)
    {
        recordLastError("XeImagePNG", "");
        reportUnhandledException(__FILE__, __LINE__, __PRETTY_FUNCTION__, "XeImagePNG::updateData");
    }
    return false;
}

bool XeImagePNG::decode(XeImageRaw* raw_image, float)
{
    XE_ASSERT(raw_image);
    clearLastError();
    XeSharedMutexReadLock lock(&mDataMutex);
    XeSharedMutexWriteLock raw_lock(&raw_image->mDataMutex);
    XePngWrapper wrapper;
    if (!checkHeldData(wrapper, "XeImagePNG trying to decode an image with no data!"))
    {
        return false;
    }
    if (!wrapper.readPng(getData(), mDataSize, raw_image, nullptr))
    {
        recordLastError(wrapper.errorText(), "");
        return false;
    }
    return true;
}

bool XeImagePNG::encode(const XeImageRaw* raw_image, float)
{
    XE_ASSERT(raw_image);
    clearLastError();
    XeSharedMutexReadLock raw_lock(&raw_image->mDataMutex);
    XeSharedMutexWriteLock lock(&mDataMutex);
    setDimensions(raw_image->getWidth(), raw_image->getHeight(), raw_image->getComponents());

    // In size_t: 16-bit sides times four components overflow 32 bits.
    const std::size_t capacity =
        static_cast<std::size_t>(xe_image_bytes(mWidth, mHeight, mComponents)) + PNG_ENCODE_SLACK;
    std::unique_ptr<std::uint8_t[]> output(new (std::nothrow) std::uint8_t[capacity]);
    if (!output)
    {
        recordLastError("XeImagePNG::out of memory", "");
        return false;
    }
    XePngWrapper wrapper;
    if (!wrapper.writePng(raw_image, output.get(), capacity))
    {
        recordLastError(wrapper.errorText(), "");
        return false;
    }
    std::uint8_t* data = allocateData(static_cast<std::int32_t>(wrapper.bytesProcessed()));
    if (!data)
    {
        recordLastError("XeImagePNG::out of memory", "");
        return false;
    }
    std::memcpy(data, output.get(), wrapper.bytesProcessed());
    return true;
}
