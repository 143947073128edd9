#include "xeimagejpeg.h"

// jpeglib.h needs size_t and FILE declared first.
#include <cstddef>
#include <cstdio>

#include <jerror.h>
#include <jpeglib.h>

#include <algorithm>
#include <csetjmp>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>
#include <type_traits>

static_assert(std::is_same_v<boolean, int>, "the callbacks are declared with int results");

namespace
{
constexpr std::size_t OUTPUT_SLACK = 1024;
// Trace messages up to this level would be shown; warnings beyond the
// first are shown from here on.
constexpr int VERBOSE_TRACE_LEVEL = 3;

// The error manager of one call: libjpeg's fields first, then the call's
// own recovery point. Lives on the stack of the call and holds nothing
// with a destructor, so jumping back over it is sound.
struct JpegErrorManager
{
    jpeg_error_mgr mPub;
    std::jmp_buf mRecovery;
    // A message of our own to report instead of libjpeg's text.
    const char* mOwnMessage;
};

JpegErrorManager* errorManagerOf(j_common_ptr cinfo)
{
    return reinterpret_cast<JpegErrorManager*>(cinfo->err);
}

void errorExit(j_common_ptr cinfo)
{
    JpegErrorManager* manager = errorManagerOf(cinfo);
    if (manager->mOwnMessage)
    {
        XeImageFormatted::recordLastError(manager->mOwnMessage);
        XE_WARNS() << "XeImageJPEG encode  failed: " << manager->mOwnMessage;
    }
    else
    {
        (*cinfo->err->output_message)(cinfo);
    }
    jpeg_destroy(cinfo);
    std::longjmp(manager->mRecovery, 1);
}

void emitMessage(j_common_ptr cinfo, int msg_level)
{
    jpeg_error_mgr* err = cinfo->err;
    if (msg_level < 0)
    {
        // Corrupt-data warnings can come by the thousand: show the first.
        if (err->num_warnings == 0 || err->trace_level >= VERBOSE_TRACE_LEVEL)
        {
            (*err->output_message)(cinfo);
        }
        ++err->num_warnings;
    }
    else if (err->trace_level >= msg_level)
    {
        (*err->output_message)(cinfo);
    }
}

jpeg_error_mgr* installErrorManager(JpegErrorManager* manager)
{
    jpeg_std_error(&manager->mPub);
    manager->mPub.error_exit = errorExit;
    manager->mPub.emit_message = emitMessage;
    manager->mPub.output_message = XeImageJPEG::errorOutputMessage;
    manager->mOwnMessage = nullptr;
    return &manager->mPub;
}

// Raises libjpeg's fatal-error path with a message of our own.
[[noreturn]] void failWithOwnMessage(j_common_ptr cinfo, const char* message)
{
    errorManagerOf(cinfo)->mOwnMessage = message;
    cinfo->err->msg_code = JERR_OUT_OF_MEMORY;
    (*cinfo->err->error_exit)(cinfo);
    std::abort(); // error_exit never returns
}

// The memory source: the whole of the image's bytes at once; asking for
// more means the data is truncated, which is fatal rather than patched up
// with a fake end marker.
void initSource(j_decompress_ptr) {}

boolean fillInputBuffer(j_decompress_ptr cinfo)
{
    ERREXIT(cinfo, JERR_INPUT_EMPTY);
    return FALSE;
}

void skipInputData(j_decompress_ptr cinfo, long num_bytes)
{
    if (num_bytes <= 0)
    {
        return;
    }
    jpeg_source_mgr* src = cinfo->src;
    const std::size_t skip = std::min(static_cast<std::size_t>(num_bytes), src->bytes_in_buffer);
    src->next_input_byte += skip;
    src->bytes_in_buffer -= skip;
}

void termSource(j_decompress_ptr) {}

void installMemorySource(j_decompress_ptr cinfo, const std::uint8_t* data, std::int32_t size)
{
    if (!cinfo->src)
    {
        cinfo->src = static_cast<jpeg_source_mgr*>((*cinfo->mem->alloc_small)(
            reinterpret_cast<j_common_ptr>(cinfo), JPOOL_PERMANENT, sizeof(jpeg_source_mgr)));
    }
    jpeg_source_mgr* src = cinfo->src;
    src->init_source = initSource;
    src->fill_input_buffer = fillInputBuffer;
    src->skip_input_data = skipInputData;
    src->resync_to_restart = jpeg_resync_to_restart;
    src->term_source = termSource;
    src->next_input_byte = data;
    src->bytes_in_buffer = static_cast<std::size_t>(std::max(size, 0));
}
} // namespace

XeImageJPEG::XeImageJPEG(std::int32_t quality) : XeImageFormatted(CODEC_JPEG), mEncodeQuality(quality) {}

XeImageJPEG::~XeImageJPEG()
{
    freeOutputBuffer();
}

void XeImageJPEG::freeOutputBuffer()
{
    delete[] mOutputBuffer;
    mOutputBuffer = nullptr;
    mOutputBufferSize = 0;
}

void XeImageJPEG::errorOutputMessage(jpeg_common_struct* cinfo)
{
    char buffer[JMSG_LENGTH_MAX] = {};
    (*cinfo->err->format_message)(cinfo, buffer);
    recordLastError(std::string(buffer));
    XE_WARNS() << "XeImageJPEG " << (cinfo->is_decompressor ? "decode " : "encode ") << " failed: " << buffer;
}

//---------------------------------------------------------------------------
// Header and decode

bool XeImageJPEG::updateData()
{
    clearLastError();
    XeSharedMutexWriteLock lock(&mDataMutex);
    if (!mData || mDataSize <= 0)
    {
        recordLastError("Uninitialized instance of XeImageJPEG", "");
        return false;
    }
    // Sets the dimensions; every JPEG is decoded to RGB, whatever the file
    // holds.
    return runDecompressor(nullptr, nullptr);
}

bool XeImageJPEG::runDecompressor(XeImageRaw* raw_image, bool* warned)
{
    JpegErrorManager manager;
    jpeg_decompress_struct cinfo{};
    cinfo.err = installErrorManager(&manager);
    if (setjmp(manager.mRecovery))
    {
        jpeg_destroy_decompress(&cinfo);
        return false;
    }
    jpeg_create_decompress(&cinfo);
    installMemorySource(&cinfo, mData, mDataSize);
    jpeg_read_header(&cinfo, TRUE);

    const auto width = static_cast<std::uint16_t>(cinfo.image_width);
    const auto height = static_cast<std::uint16_t>(cinfo.image_height);
    setDimensions(width, height, 3);
    if (!raw_image)
    {
        jpeg_destroy_decompress(&cinfo);
        return true;
    }
    if (!raw_image->resize(width, height, 3))
    {
        recordLastError("Out of memory", "");
        jpeg_destroy_decompress(&cinfo);
        return false;
    }

    cinfo.out_color_space = JCS_RGB;
    jpeg_start_decompress(&cinfo);
    if (cinfo.output_components != 3 || cinfo.output_width != width || cinfo.output_height != height)
    {
        recordLastError("Unable to decode JPEG image.", "");
        jpeg_destroy_decompress(&cinfo);
        return false;
    }
    // Scanlines run top down; raw rows bottom up.
    const std::size_t stride = static_cast<std::size_t>(width) * 3;
    std::uint8_t* data = raw_image->getData();
    while (cinfo.output_scanline < cinfo.output_height)
    {
        JSAMPROW row = data + (cinfo.output_height - 1 - cinfo.output_scanline) * stride;
        jpeg_read_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_decompress(&cinfo);
    *warned = manager.mPub.num_warnings > 0;
    jpeg_destroy_decompress(&cinfo);
    return true;
}

bool XeImageJPEG::decode(XeImageRaw* raw_image, float)
{
    XE_ASSERT(raw_image);
    clearLastError();
    XeSharedMutexWriteLock lock(&mDataMutex);
    XeSharedMutexWriteLock raw_lock(&raw_image->mDataMutex);
    if (!mData || mDataSize <= 0)
    {
        recordLastError("XeImageJPEG trying to decode an image with no data!", "");
        return false;
    }
    bool warned = false;
    if (!runDecompressor(raw_image, &warned))
    {
        return false;
    }
    if (warned)
    {
        // The picture is complete but parts of it may be wrong.
        recordLastError("Unable to decode JPEG image.", "");
    }
    return true;
}

//---------------------------------------------------------------------------
// Encode

namespace
{
XeImageJPEG* imageOf(j_compress_ptr cinfo)
{
    return static_cast<XeImageJPEG*>(cinfo->client_data);
}
} // namespace

int XeImageJPEG::encodeEmptyOutputBuffer(jpeg_compress_struct* cinfo)
{
    XeImageJPEG* self = imageOf(cinfo);
    const std::int64_t old_size = self->mOutputBufferSize;
    const std::int64_t new_size = old_size * 2;
    std::uint8_t* bigger = new_size <= std::numeric_limits<std::int32_t>::max()
                               ? new (std::nothrow) std::uint8_t[static_cast<std::size_t>(new_size)]
                               : nullptr;
    if (!bigger)
    {
        // Through libjpeg's own fatal path, so that encode's recovery
        // point destroys the compressor and frees the buffer.
        failWithOwnMessage(reinterpret_cast<j_common_ptr>(cinfo),
                           "Out of memory in XeImageJPEG::encodeEmptyOutputBuffer( j_compress_ptr cinfo )");
    }
    std::memcpy(bigger, self->mOutputBuffer, static_cast<std::size_t>(old_size));
    delete[] self->mOutputBuffer;
    self->mOutputBuffer = bigger;
    self->mOutputBufferSize = static_cast<std::int32_t>(new_size);
    self->mPeakOutputBufferSize = std::max(self->mPeakOutputBufferSize, self->mOutputBufferSize);
    cinfo->dest->next_output_byte = bigger + old_size;
    cinfo->dest->free_in_buffer = static_cast<std::size_t>(old_size);
    return TRUE;
}

void XeImageJPEG::encodeTermDestination(jpeg_compress_struct* cinfo)
{
    XeImageJPEG* self = imageOf(cinfo);
    const std::size_t written = static_cast<std::size_t>(self->mOutputBufferSize) - cinfo->dest->free_in_buffer;
    bool stored = false;
    {
        XeSharedMutexWriteLock lock(&self->mDataMutex);
        std::uint8_t* data = self->allocateData(static_cast<std::int32_t>(written));
        if (data)
        {
            std::memcpy(data, self->mOutputBuffer, written);
            stored = true;
        }
    }
    if (!stored)
    {
        failWithOwnMessage(reinterpret_cast<j_common_ptr>(cinfo), "Failed to allocate output buffer");
    }
}

namespace
{
// The output buffer is installed before compression starts.
void initDestination(j_compress_ptr) {}
} // namespace

bool XeImageJPEG::encodeRows(const XeImageRaw* raw_image)
{
    JpegErrorManager manager;
    jpeg_compress_struct cinfo{};
    cinfo.err = installErrorManager(&manager);
    if (setjmp(manager.mRecovery))
    {
        jpeg_destroy_compress(&cinfo);
        return false;
    }
    jpeg_create_compress(&cinfo);
    cinfo.client_data = this;
    if (!cinfo.dest)
    {
        cinfo.dest = static_cast<jpeg_destination_mgr*>((*cinfo.mem->alloc_small)(
            reinterpret_cast<j_common_ptr>(&cinfo), JPOOL_PERMANENT, sizeof(jpeg_destination_mgr)));
    }
    cinfo.dest->next_output_byte = mOutputBuffer;
    cinfo.dest->free_in_buffer = static_cast<std::size_t>(mOutputBufferSize);
    cinfo.dest->init_destination = initDestination;
    cinfo.dest->empty_output_buffer = encodeEmptyOutputBuffer;
    cinfo.dest->term_destination = encodeTermDestination;

    const int components = raw_image->getComponents();
    cinfo.image_width = raw_image->getWidth();
    cinfo.image_height = raw_image->getHeight();
    cinfo.input_components = components;
    cinfo.in_color_space = components == 1 ? JCS_GRAYSCALE : JCS_RGB;
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, mEncodeQuality, TRUE);
    jpeg_start_compress(&cinfo, TRUE);

    // The last raw row is the picture's top scanline.
    const std::size_t stride = static_cast<std::size_t>(cinfo.image_width) * components;
    const std::uint8_t* data = raw_image->getData();
    while (cinfo.next_scanline < cinfo.image_height)
    {
        JSAMPROW row = const_cast<std::uint8_t*>(data) + (cinfo.image_height - 1 - cinfo.next_scanline) * stride;
        jpeg_write_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    return true;
}

bool XeImageJPEG::encode(const XeImageRaw* raw_image, float)
{
    XE_ASSERT(raw_image);
    clearLastError();
    XeSharedMutexReadLock raw_lock(&raw_image->mDataMutex);
    XeSharedMutexWriteLock lock(&mDataMutex);
    const int components = raw_image->getComponents();
    if (components != 1 && components != 3)
    {
        recordLastError("Unable to encode a JPEG image that doesn't have 1 or 3 components.", "");
        return false;
    }
    if (raw_image->hasInvalidBuffer() ||
        raw_image->getDataSize() < xe_image_bytes(raw_image->getWidth(), raw_image->getHeight(), components))
    {
        recordLastError("XeImageJPEG trying to encode an image with no data!", "");
        return false;
    }
    setDimensions(raw_image->getWidth(), raw_image->getHeight(), static_cast<std::int8_t>(components));

    freeOutputBuffer();
    // In size_t: 16-bit sides times components overflow 32 bits.
    const std::size_t size =
        static_cast<std::size_t>(xe_image_bytes(mWidth, mHeight, components)) + OUTPUT_SLACK;
    if (size <= static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max()))
    {
        mOutputBuffer = new (std::nothrow) std::uint8_t[size];
    }
    if (!mOutputBuffer)
    {
        mOutputBufferSize = 0;
        recordLastError("Failed to allocate output buffer", "");
        return false;
    }
    mOutputBufferSize = static_cast<std::int32_t>(size);
    mPeakOutputBufferSize = mOutputBufferSize;

    const bool encoded = encodeRows(raw_image);
    freeOutputBuffer();
    return encoded;
}
