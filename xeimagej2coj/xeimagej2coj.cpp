#include "xeimagej2coj.h"

#include <openjpeg.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <vector>

namespace
{
constexpr std::uint32_t MAX_DIMENSION = 65535;
// Component counts beyond this fail the image's sanity check.
constexpr std::uint32_t MAX_COMPONENTS = 8;
constexpr int MAX_DISCARD_LEVEL = 5;
constexpr std::uint64_t OUTPUT_BLOCK_BYTES = 12288;

void quietHandler(const char*, void*) {}

void installQuietHandlers(opj_codec_t* codec)
{
    opj_set_info_handler(codec, quietHandler, nullptr);
    opj_set_warning_handler(codec, quietHandler, nullptr);
    opj_set_error_handler(codec, quietHandler, nullptr);
}

// OpenJPEG's view of a memory stream; the stream record outlives it.
opj_stream_t* createStream(J2CMemoryStream* memory, std::uint64_t buffer_size, bool input)
{
    opj_stream_t* stream =
        opj_stream_create(static_cast<OPJ_SIZE_T>(buffer_size), input ? OPJ_TRUE : OPJ_FALSE);
    if (!stream)
    {
        return nullptr;
    }
    opj_stream_set_user_data(stream, memory, J2CMemoryStream::release);
    opj_stream_set_user_data_length(stream, memory->mSize);
    opj_stream_set_read_function(stream, J2CMemoryStream::read);
    opj_stream_set_write_function(stream, J2CMemoryStream::write);
    opj_stream_set_skip_function(stream, J2CMemoryStream::skip);
    opj_stream_set_seek_function(stream, J2CMemoryStream::seek);
    return stream;
}

// The OpenJPEG objects of one operation, destroyed in the order codec,
// image, stream; the memory stream they read or write outlives them.
struct OpenJPEGHandles
{
    J2CMemoryStream mMemory;
    opj_image_t* mImage = nullptr;
    opj_codec_t* mCodec = nullptr;
    opj_stream_t* mStream = nullptr;

    OpenJPEGHandles() = default;
    OpenJPEGHandles(const OpenJPEGHandles&) = delete;
    OpenJPEGHandles& operator=(const OpenJPEGHandles&) = delete;
    ~OpenJPEGHandles()
    {
        if (mCodec)
        {
            opj_destroy_codec(mCodec);
        }
        if (mImage)
        {
            opj_image_destroy(mImage);
        }
        if (mStream)
        {
            opj_stream_destroy(mStream);
        }
    }
};

// What one decode holds; the codestream information goes with the rest.
struct J2CDecodeState : OpenJPEGHandles
{
    opj_dparameters_t mParameters{};
    opj_codestream_info_v2_t* mInfo = nullptr;

    ~J2CDecodeState()
    {
        if (mInfo)
        {
            opj_destroy_cstr_info(&mInfo);
        }
    }

    // A J2K decompressor reading the first length bytes of the image.
    bool open(XeImageJ2C& base, std::uint64_t length, bool dump)
    {
        opj_set_default_decoder_parameters(&mParameters);
        mParameters.cp_reduce = 0;
        if (dump)
        {
            mParameters.flags |= OPJ_DPARAMETERS_DUMP_FLAG;
        }
        else
        {
            mParameters.flags &= ~static_cast<unsigned int>(OPJ_DPARAMETERS_DUMP_FLAG);
        }
        mCodec = opj_create_decompress(OPJ_CODEC_J2K);
        if (!mCodec || !opj_setup_decoder(mCodec, &mParameters))
        {
            return false;
        }
        if (!dump)
        {
            installQuietHandlers(mCodec);
        }
        mMemory.mData = base.getRawData();
        mMemory.mSize = length;
        mStream = createStream(&mMemory, length, true);
        return mStream != nullptr && opj_decoder_set_strict_mode(mCodec, OPJ_FALSE);
    }
};

// What one encode holds, with the program's copy of the comment.
struct J2CEncodeState : OpenJPEGHandles
{
    opj_cparameters_t mParameters{};
    char* mComment = nullptr;

    ~J2CEncodeState()
    {
        if (!mStream)
        {
            // Without a stream nobody else frees the output block.
            J2CMemoryStream::release(&mMemory);
        }
        std::free(mComment);
    }
};

// One channel of the decoded picture into the raw image: low 8 bits of
// each sample, the codestream's last row first. A component smaller than
// the first (sub-sampled) is stretched by nearest sample so that no read
// leaves its own samples.
void copyChannel(const opj_image_comp_t& comp, std::uint32_t width, std::uint32_t height, std::uint8_t* out,
                 int stride, int offset)
{
    const bool same_size = comp.w == width && comp.h == height;
    for (std::uint32_t raw_row = 0; raw_row < height; ++raw_row)
    {
        const std::uint32_t row = height - 1 - raw_row;
        const std::uint64_t comp_row = same_size ? row : static_cast<std::uint64_t>(row) * comp.h / height;
        const OPJ_INT32* samples = comp.data + comp_row * comp.w;
        std::uint8_t* dst = out + static_cast<std::uint64_t>(raw_row) * width * stride + offset;
        for (std::uint32_t x = 0; x < width; ++x, dst += stride)
        {
            const std::uint64_t comp_x = same_size ? x : static_cast<std::uint64_t>(x) * comp.w / width;
            *dst = static_cast<std::uint8_t>(samples[comp_x] & 0xFF);
        }
    }
}
// All wanted channels at once when each has the first component's size and
// its samples: the raw image is written in order, one pixel after another,
// instead of once per channel with a stride. False (nothing written) when a
// channel is missing or sub-sampled; the per-channel copy handles those.
bool copyFullSizeChannels(const opj_image_t& image, int first_channel, int channels, std::uint8_t* out)
{
    constexpr int MAX_CHANNELS = 4;
    const opj_image_comp_t& first = image.comps[0];
    const std::uint32_t width = first.w;
    const std::uint32_t height = first.h;
    if (channels < 1 || channels > MAX_CHANNELS)
    {
        return false;
    }
    const OPJ_INT32* planes[MAX_CHANNELS] = {};
    for (int c = 0; c < channels; ++c)
    {
        const opj_image_comp_t& comp = image.comps[first_channel + c];
        if (!comp.data || comp.w != width || comp.h != height)
        {
            return false;
        }
        planes[c] = comp.data;
    }
    for (std::uint32_t raw_row = 0; raw_row < height; ++raw_row)
    {
        const std::uint64_t row_start = static_cast<std::uint64_t>(height - 1 - raw_row) * width;
        std::uint8_t* dst = out + static_cast<std::uint64_t>(raw_row) * width * channels;
        for (int c = 0; c < channels; ++c)
        {
            const OPJ_INT32* src = planes[c] + row_start;
            std::uint8_t* d = dst + c;
            for (std::uint32_t x = 0; x < width; ++x)
            {
                d[static_cast<std::size_t>(x) * channels] = static_cast<std::uint8_t>(src[x] & 0xFF);
            }
        }
    }
    return true;
}
} // namespace

//---------------------------------------------------------------------------
// J2CMemoryStream

std::size_t J2CMemoryStream::read(void* buffer, std::size_t count, void* user)
{
    auto* stream = static_cast<J2CMemoryStream*>(user);
    if (stream->mOffset >= stream->mSize)
    {
        stream->mOffset = stream->mSize;
        return static_cast<std::size_t>(-1);
    }
    const std::uint64_t copied = std::min<std::uint64_t>(count, stream->mSize - stream->mOffset);
    std::memcpy(buffer, stream->mData + stream->mOffset, static_cast<std::size_t>(copied));
    stream->mOffset += copied;
    return static_cast<std::size_t>(copied);
}

std::size_t J2CMemoryStream::write(void* buffer, std::size_t count, void* user)
{
    auto* stream = static_cast<J2CMemoryStream*>(user);
    const std::uint64_t end = stream->mOffset + count;
    if (end < stream->mOffset)
    {
        return 0;
    }
    if (stream->mSize < end)
    {
        std::uint64_t capacity = stream->mSize ? stream->mSize : FIRST_OUTPUT_SIZE;
        if (stream->mSize)
        {
            capacity *= 2;
        }
        while (capacity < end && capacity <= MAX_OUTPUT_SIZE)
        {
            capacity *= 2;
        }
        if (capacity > MAX_OUTPUT_SIZE)
        {
            return 0;
        }
        std::uint8_t* block = xe_image_alloc(static_cast<std::size_t>(capacity));
        if (!block)
        {
            return 0;
        }
        if (stream->mData)
        {
            std::memcpy(block, stream->mData,
                        static_cast<std::size_t>(std::min(stream->mOffset, stream->mSize)));
        }
        if (stream->mOwnsData)
        {
            xe_image_free(stream->mData);
        }
        stream->mData = block;
        stream->mSize = capacity;
        stream->mOwnsData = true;
    }
    std::memcpy(stream->mData + stream->mOffset, buffer, count);
    stream->mOffset = end;
    stream->mWritten = std::max(stream->mWritten, end);
    return count;
}

std::int64_t J2CMemoryStream::skip(std::int64_t count, void* user)
{
    auto* stream = static_cast<J2CMemoryStream*>(user);
    const std::int64_t size = static_cast<std::int64_t>(stream->mSize);
    const std::int64_t offset = static_cast<std::int64_t>(stream->mOffset);
    // Compared without forming offset + count, which could overflow.
    if (count < -offset)
    {
        stream->mOffset = 0;
        return -1;
    }
    if (count > size - offset)
    {
        stream->mOffset = stream->mSize;
        return -1;
    }
    stream->mOffset = static_cast<std::uint64_t>(offset + count);
    return count;
}

int J2CMemoryStream::seek(std::int64_t position, void* user)
{
    auto* stream = static_cast<J2CMemoryStream*>(user);
    if (position < 0 || static_cast<std::uint64_t>(position) > stream->mSize)
    {
        return 0;
    }
    stream->mOffset = static_cast<std::uint64_t>(position);
    return 1;
}

void J2CMemoryStream::release(void* user)
{
    auto* stream = static_cast<J2CMemoryStream*>(user);
    if (stream->mOwnsData)
    {
        xe_image_free(stream->mData);
    }
    stream->mData = nullptr;
    stream->mSize = 0;
    stream->mOffset = 0;
    stream->mOwnsData = false;
}

//---------------------------------------------------------------------------
// XeImageJ2COJ

void XeImageJ2COJ::install()
{
    XeImageJ2C::setEngineFactory(create);
}

XeImageJ2CImpl* XeImageJ2COJ::create()
{
    return new XeImageJ2COJ();
}

std::uint64_t XeImageJ2COJ::initialOutputCapacity(std::uint32_t width, std::uint32_t height)
{
    auto blocks = [](std::uint32_t dimension) -> std::uint64_t
    {
        if (dimension < 4)
        {
            return 0;
        }
        return std::max<std::uint64_t>(1, dimension / 64);
    };
    return OUTPUT_BLOCK_BYTES * blocks(width) * blocks(height);
}

int XeImageJ2COJ::layerCount(std::uint64_t area)
{
    if (area <= 1024)
    {
        return 2;
    }
    if (area <= 16384)
    {
        return 3;
    }
    if (area <= 262144)
    {
        return 4;
    }
    if (area <= 1048576)
    {
        return 5;
    }
    return 6;
}

std::string XeImageJ2COJ::describeEngine()
{
    return std::string("OpenJPEG runtime: ") + opj_version();
}

bool XeImageJ2COJ::prepareDecode(XeImageJ2C& base, XeImageRaw&, int discard_level)
{
    base.setDiscardLevelFromEngine(static_cast<std::int8_t>(discard_level));
    return false;
}

bool XeImageJ2COJ::prepareEncode(XeImageJ2C&, const XeImageRaw&, int, int, int)
{
    return false;
}

bool XeImageJ2COJ::readCodestreamInfo(XeImageJ2C& base)
{
    XeSharedMutexWriteLock lock(&base.mDataMutex);
    J2CDecodeState state;
    if (!base.getRawData() || base.getDataSize() <= 0 ||
        !state.open(base, static_cast<std::uint64_t>(base.getDataSize()), true))
    {
        return false;
    }
    if (!opj_read_header(state.mStream, state.mCodec, &state.mImage))
    {
        return false;
    }
    state.mInfo = opj_get_cstr_info(state.mCodec);
    if (!state.mInfo)
    {
        return false;
    }
    const opj_codestream_info_v2_t& info = *state.mInfo;
    const std::uint64_t width = static_cast<std::uint64_t>(info.tw) * info.tdx;
    const std::uint64_t height = static_cast<std::uint64_t>(info.th) * info.tdy;
    // The image holds 16-bit dimensions and a small component count; a
    // header beyond them is refused rather than cut short.
    if (width == 0 || height == 0 || width > MAX_DIMENSION || height > MAX_DIMENSION || info.nbcomps == 0 ||
        info.nbcomps > MAX_COMPONENTS)
    {
        return false;
    }
    int discard_level = 0;
    for (std::uint32_t tiles_x = info.tw, tiles_y = info.th;
         tiles_x > 1 && tiles_y > 1 && discard_level < MAX_DISCARD_LEVEL; tiles_x /= 2, tiles_y /= 2)
    {
        ++discard_level;
    }
    base.setDiscardLevelFromEngine(static_cast<std::int8_t>(discard_level));
    base.setDimensions(static_cast<std::uint16_t>(width), static_cast<std::uint16_t>(height),
                       static_cast<std::int8_t>(info.nbcomps));
    return true;
}

bool XeImageJ2COJ::decodeImpl(XeImageJ2C& base, XeImageRaw& raw_image, float, int first_channel,
                              int max_channel_count)
{
    XeSharedMutexWriteLock lock(&base.mDataMutex);
    XeSharedMutexWriteLock raw_lock(&raw_image.mDataMutex);
    const std::int32_t data_size = base.getDataSize();
    const std::int32_t limit = base.getByteLimit();
    const std::uint64_t length =
        static_cast<std::uint64_t>(limit > 0 ? std::min(limit, data_size) : data_size);
    J2CDecodeState state;
    if (!base.getRawData() || data_size <= 0 || !state.open(base, length, false))
    {
        XE_DEBUGS("Texture") << "ERROR -> decodeImpl: failed to decode image!";
        return false;
    }
    const int discard = std::max<int>(base.getDiscardLevel(), 0);
    opj_set_decoded_resolution_factor(state.mCodec,
                                      static_cast<OPJ_UINT32>(static_cast<std::uint8_t>(discard)));

    bool decoded = opj_read_header(state.mStream, state.mCodec, &state.mImage) &&
                   opj_decode(state.mCodec, state.mStream, state.mImage) &&
                   opj_end_decompress(state.mCodec, state.mStream) && state.mImage &&
                   state.mImage->numcomps > 0;
    const int components = decoded ? static_cast<int>(state.mImage->numcomps) : 0;
    const int channels = first_channel < 0 ? 0 : std::min(components - first_channel, max_channel_count);
    if (decoded && channels > 0)
    {
        const opj_image_comp_t& first = state.mImage->comps[0];
        // Untrusted sizes from the codestream: they must fit the image's
        // 16-bit dimensions and the buffer actually made for them.
        decoded = first.w > 0 && first.h > 0 && first.w <= MAX_DIMENSION && first.h <= MAX_DIMENSION &&
                  raw_image.resize(static_cast<std::uint16_t>(first.w), static_cast<std::uint16_t>(first.h),
                                   static_cast<std::int8_t>(channels)) &&
                  raw_image.getDataSize() >= xe_image_bytes(first.w, first.h, channels);
        int copied = 0;
        if (decoded && copyFullSizeChannels(*state.mImage, first_channel, channels, raw_image.getData()))
        {
            // Every channel was full size: copied in one interleaved pass.
            copied = channels;
        }
        for (int c = first_channel; decoded && copied == 0 && c < first_channel + channels; ++c)
        {
            const opj_image_comp_t& comp = state.mImage->comps[c];
            if (!comp.data || comp.w == 0 || comp.h == 0)
            {
                XE_DEBUGS("Texture") << "ERROR -> decodeImpl: failed! (OpenJPEG bug)";
                continue;
            }
            copyChannel(comp, first.w, first.h, raw_image.getData(), channels, c - first_channel);
            ++copied;
        }
        if (decoded)
        {
            base.setDiscardLevelFromEngine(static_cast<std::int8_t>(first.factor));
        }
        decoded = decoded && copied > 0;
    }
    else
    {
        decoded = false;
    }
    if (!decoded)
    {
        XE_DEBUGS("Texture") << "ERROR -> decodeImpl: failed to decode image!";
    }
    return decoded;
}

bool XeImageJ2COJ::encodeImpl(XeImageJ2C& base, const XeImageRaw& raw_image, const char* comment_text, float,
                              bool reversible)
{
    J2CEncodeState state;
    opj_cparameters_t& parameters = state.mParameters;
    opj_set_default_encoder_parameters(&parameters);
    parameters.cod_format = 0;
    parameters.prog_order = OPJ_RLCP;
    parameters.cp_disto_alloc = 1;
    parameters.max_cs_size = 0;
    const char* comment = comment_text ? comment_text : "no comment";
    state.mComment = static_cast<char*>(std::malloc(std::strlen(comment) + 1));
    if (state.mComment)
    {
        std::strcpy(state.mComment, comment);
    }
    parameters.cp_comment = state.mComment;

    XeSharedMutexReadLock raw_lock(&raw_image.mDataMutex);
    XeSharedMutexWriteLock lock(&base.mDataMutex);
    const std::uint32_t width = raw_image.getWidth();
    const std::uint32_t height = raw_image.getHeight();
    const int components = raw_image.getComponents();
    const std::uint8_t* pixels = raw_image.getData();
    bool success = pixels && width > 0 && height > 0 && components > 0 &&
                   raw_image.getDataSize() >= xe_image_bytes(width, height, components);
    if (success)
    {
        if (reversible)
        {
            parameters.irreversible = 0;
            parameters.tcp_numlayers = 1;
            parameters.tcp_rates[0] = 0.0f;
        }
        else
        {
            parameters.irreversible = 1;
            const int layers = layerCount(static_cast<std::uint64_t>(width) * height);
            parameters.tcp_numlayers = layers;
            for (int k = 0; k < layers; ++k)
            {
                parameters.tcp_rates[k] = static_cast<float>(8u << (2 * (layers - 1 - k)));
            }
        }
        parameters.tcp_mct = components >= 3 ? 1 : 0;
        // OpenJPEG refuses more wavelet levels than the picture can be
        // halved: small pictures (below 32 pixels) get fewer resolutions
        // instead of failing.
        while (parameters.numresolution > 1 &&
               (1u << (parameters.numresolution - 1)) > std::min(width, height))
        {
            --parameters.numresolution;
        }

        std::vector<opj_image_cmptparm_t> component_parameters(static_cast<std::size_t>(components));
        for (opj_image_cmptparm_t& p : component_parameters)
        {
            p.dx = static_cast<OPJ_UINT32>(parameters.subsampling_dx);
            p.dy = static_cast<OPJ_UINT32>(parameters.subsampling_dy);
            p.w = width;
            p.h = height;
            p.x0 = 0;
            p.y0 = 0;
            p.prec = 8;
            p.sgnd = 0;
        }
        state.mImage = opj_image_create(static_cast<OPJ_UINT32>(components), component_parameters.data(),
                                        OPJ_CLRSPC_SRGB);
        success = state.mImage != nullptr;
    }
    if (success)
    {
        state.mImage->x0 = 0;
        state.mImage->y0 = 0;
        state.mImage->x1 = width;
        state.mImage->y1 = height;
        for (std::uint32_t row = 0; row < height; ++row)
        {
            const std::uint8_t* src =
                pixels + static_cast<std::uint64_t>(height - 1 - row) * width * components;
            const std::uint64_t base_index = static_cast<std::uint64_t>(row) * width;
            for (std::uint32_t x = 0; x < width; ++x)
            {
                for (int c = 0; c < components; ++c)
                {
                    state.mImage->comps[c].data[base_index + x] = *src++;
                }
            }
        }
        state.mCodec = opj_create_compress(OPJ_CODEC_J2K);
        success = state.mCodec && opj_setup_encoder(state.mCodec, &parameters, state.mImage);
    }
    if (success)
    {
        installQuietHandlers(state.mCodec);
        const std::uint64_t capacity = initialOutputCapacity(width, height);
        if (capacity > 0)
        {
            state.mMemory.mData = xe_image_alloc(static_cast<std::size_t>(capacity));
            if (state.mMemory.mData)
            {
                std::memset(state.mMemory.mData, 0, static_cast<std::size_t>(capacity));
                state.mMemory.mSize = capacity;
                state.mMemory.mOwnsData = true;
            }
        }
        // The stream's own buffer needs some room even when the first
        // guess is 0; the memory block grows on demand either way.
        state.mStream = createStream(
            &state.mMemory, std::max<std::uint64_t>(capacity, J2CMemoryStream::FIRST_OUTPUT_SIZE), false);
        success = state.mStream && opj_start_compress(state.mCodec, state.mImage, state.mStream) &&
                  opj_encode(state.mCodec, state.mStream) && opj_end_compress(state.mCodec, state.mStream);
    }
    if (success)
    {
        const std::uint64_t written = state.mMemory.mWritten;
        std::uint8_t* out = written <= static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max())
                                ? base.allocateData(static_cast<std::int32_t>(written))
                                : nullptr;
        if (out)
        {
            std::memcpy(out, state.mMemory.mData, static_cast<std::size_t>(written));
            base.updateData();
        }
        success = out != nullptr;
    }
    if (!success)
    {
        XE_WARNS() << "Openjpeg encoding was unsuccessful, returning false";
    }
    return success;
}
