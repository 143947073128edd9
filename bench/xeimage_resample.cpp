// Raw-image resampling throughput in destination megapixels per second for
// one, three and four components: a halving shrink, a strong shrink to a
// non-power-of-two size and a fourfold enlargement. The anchor is the naive
// floating-point bilinear/box filter of the same sizes, run in the same
// program, so the fixed-point kernels can be quoted as a ratio.

#include "xeimage.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace
{
struct Sizes
{
    int sw, sh, dw, dh;
};
const Sizes SIZES[] = {{1024, 1024, 512, 512}, {2048, 2048, 300, 300}, {512, 512, 2048, 2048}};

std::vector<std::uint8_t> sourcePicture(int w, int h, int c)
{
    std::vector<std::uint8_t> bytes(static_cast<size_t>(w) * h * c);
    for (size_t i = 0; i < bytes.size(); ++i)
    {
        bytes[i] = static_cast<std::uint8_t>((i * 7919u) >> 3);
    }
    return bytes;
}

void BM_ResampleInto(benchmark::State& state)
{
    const Sizes& s = SIZES[state.range(0)];
    const int c = static_cast<int>(state.range(1));
    const auto src = sourcePicture(s.sw, s.sh, c);
    std::vector<std::uint8_t> dst(static_cast<size_t>(s.dw) * s.dh * c);
    for (auto _ : state)
    {
        XeImageRaw::resampleInto(src.data(), s.sw, s.sh, c, s.sw * c, dst.data(), s.dw, s.dh, s.dw * c);
        benchmark::DoNotOptimize(dst.data());
    }
    state.counters["MPix/s"] =
        benchmark::Counter(static_cast<double>(s.dw) * s.dh / 1e6, benchmark::Counter::kIsIterationInvariantRate);
}

// Anchor: floating-point area sampling for shrinking and bilinear for
// growing, the textbook form of the same filter.
void BM_FloatAnchor(benchmark::State& state)
{
    const Sizes& s = SIZES[state.range(0)];
    const int c = static_cast<int>(state.range(1));
    const auto src = sourcePicture(s.sw, s.sh, c);
    std::vector<std::uint8_t> dst(static_cast<size_t>(s.dw) * s.dh * c);
    const float fx = static_cast<float>(s.sw) / s.dw;
    const float fy = static_cast<float>(s.sh) / s.dh;
    for (auto _ : state)
    {
        for (int y = 0; y < s.dh; ++y)
        {
            for (int x = 0; x < s.dw; ++x)
            {
                for (int k = 0; k < c; ++k)
                {
                    float value = 0.f;
                    if (fx >= 1.f)
                    {
                        const int x0 = static_cast<int>(x * fx), y0 = static_cast<int>(y * fy);
                        const int x1 = std::max(x0 + 1, static_cast<int>((x + 1) * fx));
                        const int y1 = std::max(y0 + 1, static_cast<int>((y + 1) * fy));
                        for (int yy = y0; yy < y1; ++yy)
                        {
                            for (int xx = x0; xx < x1; ++xx)
                            {
                                value += src[(static_cast<size_t>(yy) * s.sw + xx) * c + k];
                            }
                        }
                        value /= static_cast<float>((x1 - x0) * (y1 - y0));
                    }
                    else
                    {
                        const float px = std::max(0.f, (x + 0.5f) * fx - 0.5f);
                        const float py = std::max(0.f, (y + 0.5f) * fy - 0.5f);
                        const int x0 = std::min(static_cast<int>(px), s.sw - 1);
                        const int y0 = std::min(static_cast<int>(py), s.sh - 1);
                        const int x1 = std::min(x0 + 1, s.sw - 1), y1 = std::min(y0 + 1, s.sh - 1);
                        const float ax = px - x0, ay = py - y0;
                        auto at = [&](int yy, int xx) { return src[(static_cast<size_t>(yy) * s.sw + xx) * c + k]; };
                        value = (at(y0, x0) * (1 - ax) + at(y0, x1) * ax) * (1 - ay) +
                                (at(y1, x0) * (1 - ax) + at(y1, x1) * ax) * ay;
                    }
                    dst[(static_cast<size_t>(y) * s.dw + x) * c + k] = static_cast<std::uint8_t>(value);
                }
            }
        }
        benchmark::DoNotOptimize(dst.data());
    }
    state.counters["MPix/s"] =
        benchmark::Counter(static_cast<double>(s.dw) * s.dh / 1e6, benchmark::Counter::kIsIterationInvariantRate);
}

void sizesAndComponents(benchmark::internal::Benchmark* b)
{
    b->ArgNames({"case", "components"});
    for (int i = 0; i < 3; ++i)
    {
        for (int c : {1, 3, 4})
        {
            b->Args({i, c});
        }
    }
    b->Unit(benchmark::kMillisecond);
}
BENCHMARK(BM_ResampleInto)->Apply(sizesAndComponents);
BENCHMARK(BM_FloatAnchor)->Apply(sizesAndComponents);
} // namespace
