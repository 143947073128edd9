// JPEG-2000 decode through XeImageJ2C and its OpenJPEG engine, beside
// OpenJPEG's own decode called directly on the same codestream (the
// anchor), at discard levels 0 and 2 for 256 x 256 and 1024 x 1024
// pictures; and the image decode pool draining a batch of requests with 1
// and 8 workers.

#include "xeimagej2c.h"
#include "xeimagej2coj.h"
#include "xeimageworker.h"

#include <benchmark/benchmark.h>

#include <openjpeg.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <map>
#include <thread>
#include <vector>

namespace
{
using Bytes = std::vector<std::uint8_t>;

const Bytes& codestream(int side)
{
    static std::map<int, Bytes> cache;
    auto found = cache.find(side);
    if (found != cache.end())
    {
        return found->second;
    }
    XeImageJ2COJ::install();
    XePointer<XeImageRaw> raw =
        new XeImageRaw(static_cast<std::uint16_t>(side), static_cast<std::uint16_t>(side), 3);
    std::uint8_t* data = raw->getData();
    std::uint32_t seed = 7;
    for (std::int32_t i = 0; i < raw->getDataSize(); ++i)
    {
        seed = seed * 1664525u + 1013904223u;
        data[i] = static_cast<std::uint8_t>((i / 3 % side) / 4 + ((seed >> 24) & 15));
    }
    XePointer<XeImageJ2C> image = new XeImageJ2C();
    image->encode(raw.get(), 0.f);
    return cache[side] = Bytes(image->getData(), image->getData() + image->getDataSize());
}

XePointer<XeImageJ2C> imageOf(const Bytes& bytes)
{
    XePointer<XeImageJ2C> image = new XeImageJ2C();
    std::memcpy(image->allocateData(static_cast<std::int32_t>(bytes.size())), bytes.data(), bytes.size());
    image->updateData();
    return image;
}

void BM_XeImageJ2CDecode(benchmark::State& state)
{
    XePointer<XeImageJ2C> image = imageOf(codestream(static_cast<int>(state.range(0))));
    XePointer<XeImageRaw> raw = new XeImageRaw();
    for (auto _ : state)
    {
        image->setDiscardLevel(static_cast<std::int8_t>(state.range(1)));
        benchmark::DoNotOptimize(image->decode(raw.get(), 0.f));
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_XeImageJ2CDecode)->ArgsProduct({{256, 1024}, {0, 2}})->Unit(benchmark::kMillisecond);

// OpenJPEG alone: header, reduced decode and end of decompression over the
// same bytes, the samples left in OpenJPEG's image.
void BM_OpenJPEGDecode(benchmark::State& state)
{
    const Bytes& bytes = codestream(static_cast<int>(state.range(0)));
    for (auto _ : state)
    {
        J2CMemoryStream memory;
        memory.mData = const_cast<std::uint8_t*>(bytes.data());
        memory.mSize = bytes.size();
        opj_dparameters_t parameters;
        opj_set_default_decoder_parameters(&parameters);
        opj_codec_t* codec = opj_create_decompress(OPJ_CODEC_J2K);
        opj_setup_decoder(codec, &parameters);
        opj_stream_t* stream = opj_stream_create(bytes.size(), OPJ_TRUE);
        opj_stream_set_user_data(stream, &memory, J2CMemoryStream::release);
        opj_stream_set_user_data_length(stream, bytes.size());
        opj_stream_set_read_function(stream, J2CMemoryStream::read);
        opj_stream_set_skip_function(stream, J2CMemoryStream::skip);
        opj_stream_set_seek_function(stream, J2CMemoryStream::seek);
        opj_set_decoded_resolution_factor(codec, static_cast<OPJ_UINT32>(state.range(1)));
        opj_decoder_set_strict_mode(codec, OPJ_FALSE);
        opj_image_t* image = nullptr;
        const bool ok = opj_read_header(stream, codec, &image) && opj_decode(codec, stream, image) &&
                        opj_end_decompress(codec, stream);
        benchmark::DoNotOptimize(ok);
        opj_destroy_codec(codec);
        opj_image_destroy(image);
        opj_stream_destroy(stream);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_OpenJPEGDecode)->ArgsProduct({{256, 1024}, {0, 2}})->Unit(benchmark::kMillisecond);

class CountingResponder : public XeImageDecodeThread::Responder
{
public:
    void completed(bool, const std::string&, XeImageRaw*, XeImageRaw*, std::uint32_t) override { ++mDone; }
    std::atomic<int> mDone{0};
};

// A batch of 64 requests for 256 x 256 codestreams through the pool.
void BM_DecodePool(benchmark::State& state)
{
    constexpr int BATCH = 64;
    const Bytes& bytes = codestream(256);
    XeImageDecodeThread pool(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state)
    {
        state.PauseTiming();
        std::vector<XePointer<XeImageFormatted>> images;
        for (int i = 0; i < BATCH; ++i)
        {
            XePointer<XeImageJ2C> image = new XeImageJ2C();
            std::memcpy(image->allocateData(static_cast<std::int32_t>(bytes.size())), bytes.data(),
                        bytes.size());
            images.push_back(image.get());
        }
        XePointer<CountingResponder> responder = new CountingResponder();
        state.ResumeTiming();
        for (const auto& image : images)
        {
            pool.decodeImage(image, 0, false, responder);
        }
        while (responder->mDone < BATCH)
        {
            std::this_thread::yield();
        }
    }
    state.SetItemsProcessed(state.iterations() * BATCH);
    pool.shutdown();
}
BENCHMARK(BM_DecodePool)->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();
} // namespace
