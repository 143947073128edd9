// PNG decode and encode of a 1024 x 1024 RGBA picture through XeImagePNG,
// beside libpng's simplified API called directly on the same bytes (the
// anchor): the wrapper should cost little beyond libpng itself.

#include "xeimagepng.h"

#include <benchmark/benchmark.h>
#include <png.h>

#include <cstdint>
#include <cstring>
#include <vector>

namespace
{
constexpr int SIDE = 1024;

// A smooth picture with some noise, so that compression does real work.
XePointer<XeImageRaw> picture()
{
    XePointer<XeImageRaw> raw = new XeImageRaw(SIDE, SIDE, 4);
    std::uint8_t* data = raw->getData();
    std::uint32_t seed = 12345;
    for (int y = 0; y < SIDE; ++y)
    {
        for (int x = 0; x < SIDE; ++x)
        {
            seed = seed * 1664525u + 1013904223u;
            std::uint8_t* p = data + (static_cast<size_t>(y) * SIDE + x) * 4;
            p[0] = static_cast<std::uint8_t>(x / 4);
            p[1] = static_cast<std::uint8_t>(y / 4);
            p[2] = static_cast<std::uint8_t>((x + y) / 8 + ((seed >> 24) & 7));
            p[3] = 255;
        }
    }
    return raw;
}

std::vector<std::uint8_t> encodedPicture()
{
    XePointer<XeImagePNG> png = new XeImagePNG();
    png->encode(picture().get(), 0.f);
    return std::vector<std::uint8_t>(png->getData(), png->getData() + png->getDataSize());
}

void BM_XeImagePNGDecode(benchmark::State& state)
{
    const auto bytes = encodedPicture();
    XePointer<XeImagePNG> png = new XeImagePNG();
    std::memcpy(png->allocateData(static_cast<std::int32_t>(bytes.size())), bytes.data(), bytes.size());
    XePointer<XeImageRaw> raw = new XeImageRaw();
    for (auto _ : state)
    {
        benchmark::DoNotOptimize(png->decode(raw.get(), 0.f));
    }
}
BENCHMARK(BM_XeImagePNGDecode)->Unit(benchmark::kMillisecond);

void BM_LibpngSimplifiedDecode(benchmark::State& state)
{
    const auto bytes = encodedPicture();
    std::vector<std::uint8_t> out(static_cast<size_t>(SIDE) * SIDE * 4);
    for (auto _ : state)
    {
        png_image image{};
        image.version = PNG_IMAGE_VERSION;
        png_image_begin_read_from_memory(&image, bytes.data(), bytes.size());
        image.format = PNG_FORMAT_RGBA;
        // Negative stride: bottom row first, as raw images store it.
        png_image_finish_read(&image, nullptr, out.data(), -SIDE * 4, nullptr);
        benchmark::DoNotOptimize(out.data());
    }
}
BENCHMARK(BM_LibpngSimplifiedDecode)->Unit(benchmark::kMillisecond);

void BM_XeImagePNGEncode(benchmark::State& state)
{
    XePointer<XeImageRaw> raw = picture();
    XePointer<XeImagePNG> png = new XeImagePNG();
    for (auto _ : state)
    {
        benchmark::DoNotOptimize(png->encode(raw.get(), 0.f));
    }
}
BENCHMARK(BM_XeImagePNGEncode)->Unit(benchmark::kMillisecond);

void BM_LibpngSimplifiedEncode(benchmark::State& state)
{
    XePointer<XeImageRaw> raw = picture();
    std::vector<std::uint8_t> out(static_cast<size_t>(SIDE) * SIDE * 4 + 8192);
    for (auto _ : state)
    {
        png_image image{};
        image.version = PNG_IMAGE_VERSION;
        image.width = SIDE;
        image.height = SIDE;
        image.format = PNG_FORMAT_RGBA;
        png_alloc_size_t size = out.size();
        png_image_write_to_memory(&image, out.data(), &size, 0, raw->getData(), -SIDE * 4, nullptr);
        benchmark::DoNotOptimize(size);
    }
}
BENCHMARK(BM_LibpngSimplifiedEncode)->Unit(benchmark::kMillisecond);
} // namespace
