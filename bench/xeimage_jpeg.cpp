// JPEG decode of a 1024 x 1024 RGB picture through XeImageJPEG, beside
// libjpeg-turbo's own decompress loop on the same bytes (the anchor): the
// codec's memory source, error manager and locks should cost little.

#include "xeimagejpeg.h"

#include <benchmark/benchmark.h>

#include <cstddef>
#include <cstdio>
#include <jpeglib.h>

#include <cstdint>
#include <cstring>
#include <vector>

namespace
{
constexpr int SIDE = 1024;

std::vector<std::uint8_t> encodedPicture()
{
    XePointer<XeImageRaw> raw = new XeImageRaw(SIDE, SIDE, 3);
    std::uint8_t* data = raw->getData();
    std::uint32_t seed = 99;
    for (size_t i = 0; i < static_cast<size_t>(SIDE) * SIDE * 3; ++i)
    {
        seed = seed * 1664525u + 1013904223u;
        data[i] = static_cast<std::uint8_t>((i / 3 % SIDE) / 4 + ((seed >> 24) & 15));
    }
    XePointer<XeImageJPEG> jpeg = new XeImageJPEG(90);
    jpeg->encode(raw.get(), 0.f);
    return std::vector<std::uint8_t>(jpeg->getData(), jpeg->getData() + jpeg->getDataSize());
}

void BM_XeImageJPEGDecode(benchmark::State& state)
{
    const auto bytes = encodedPicture();
    XePointer<XeImageJPEG> jpeg = new XeImageJPEG();
    std::memcpy(jpeg->allocateData(static_cast<std::int32_t>(bytes.size())), bytes.data(), bytes.size());
    XePointer<XeImageRaw> raw = new XeImageRaw();
    for (auto _ : state)
    {
        benchmark::DoNotOptimize(jpeg->decode(raw.get(), 0.f));
    }
}
BENCHMARK(BM_XeImageJPEGDecode)->Unit(benchmark::kMillisecond);

void BM_LibjpegDecompressLoop(benchmark::State& state)
{
    const auto bytes = encodedPicture();
    std::vector<std::uint8_t> out(static_cast<size_t>(SIDE) * SIDE * 3);
    for (auto _ : state)
    {
        jpeg_decompress_struct cinfo{};
        jpeg_error_mgr err{};
        cinfo.err = jpeg_std_error(&err);
        jpeg_create_decompress(&cinfo);
        jpeg_mem_src(&cinfo, bytes.data(), static_cast<unsigned long>(bytes.size()));
        jpeg_read_header(&cinfo, TRUE);
        cinfo.out_color_space = JCS_RGB;
        jpeg_start_decompress(&cinfo);
        while (cinfo.output_scanline < cinfo.output_height)
        {
            JSAMPROW row = out.data() + (cinfo.output_height - 1 - cinfo.output_scanline) * SIDE * 3;
            jpeg_read_scanlines(&cinfo, &row, 1);
        }
        jpeg_finish_decompress(&cinfo);
        jpeg_destroy_decompress(&cinfo);
        benchmark::DoNotOptimize(out.data());
    }
}
BENCHMARK(BM_LibjpegDecompressLoop)->Unit(benchmark::kMillisecond);
} // namespace
