// Terrain patches decoded per second from a full layer message of 16 x 16
// land patches of 16 x 16 samples (a 256 m region), each placed in the
// region's height field. The anchor copies that height field once: the
// floor any decoder pays for writing its output.
#include "xepatchdecoder.h"
#include "patchtestencoder.h"
#include "xebitpack.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <span>
#include <vector>

namespace
{
constexpr std::int32_t kPatchSize = 16;
constexpr std::int32_t kPatchesAcross = 16;
constexpr std::int32_t kEdge = kPatchSize * kPatchesAcross;

// The layer message: group header, every patch of the region, end marker.
std::vector<std::uint8_t> layerMessage()
{
    XePatchDecoder tables;
    tables.init(kPatchSize);
    const std::vector<std::int32_t> matrix = copyMatrixOf(tables);
    PatchBitWriter out;
    writeGroupHeader(out, {std::uint16_t(kEdge), std::uint8_t(kPatchSize), 'L'});
    for (std::int32_t py = 0; py < kPatchesAcross; ++py)
    {
        for (std::int32_t px = 0; px < kPatchesAcross; ++px)
        {
            std::vector<double> samples;
            for (std::int32_t r = 0; r < kPatchSize; ++r)
            {
                for (std::int32_t c = 0; c < kPatchSize; ++c)
                {
                    const double y = py * kPatchSize + r;
                    const double x = px * kPatchSize + c;
                    samples.push_back(25.0 + 8.0 * std::sin(x / 23.0) * std::cos(y / 31.0) +
                                      0.3 * std::sin(x * y));
                }
            }
            const EncodedPatch patch =
                encodePatch(samples, kPatchSize, matrix, 10, 15, std::uint16_t(px << 5 | py));
            writePatchHeader(out, patch.header);
            writeCoefficients(out, patch.stream, 15);
        }
    }
    writePatchHeader(out, {0.f, 0, XePatchDecoder::END_OF_PATCHES, 0});
    return out.bytes();
}

void BM_DecodeLayerMessage(benchmark::State& state)
{
    const std::vector<std::uint8_t> message = layerMessage();
    std::vector<float> field(std::size_t(kEdge * kEdge));
    std::vector<std::int32_t> coefficients(std::size_t(kPatchSize * kPatchSize));
    std::int64_t patches = 0;
    for (auto _ : state)
    {
        XeBitPack bits(message.data(), message.size());
        XePatchGroupHeader group;
        decodePatchGroupHeader(bits, group);
        initPatchDecoder(group.patchSize);
        setPatchGroupHeader(group);
        XePatchHeader header;
        while (decodePatchHeader(bits, header) && header.quant_wbits != XePatchDecoder::END_OF_PATCHES)
        {
            decodePatch(bits, coefficients);
            const std::size_t offset = std::size_t(header.patchids >> 5) * kPatchSize +
                                       std::size_t(header.patchids & 0x1F) * kPatchSize * kEdge;
            decompressPatch(std::span<float>(field).subspan(offset), coefficients, header);
            ++patches;
        }
        benchmark::DoNotOptimize(field.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(patches);
    state.counters["message_bytes"] = double(message.size());
}
BENCHMARK(BM_DecodeLayerMessage);

// Anchor: one copy of the height field the message fills, counted in
// patches so that the two rates compare directly.
void BM_Anchor_CopyHeightField(benchmark::State& state)
{
    std::vector<float> source(std::size_t(kEdge * kEdge), 1.f);
    std::vector<float> field(source.size());
    for (auto _ : state)
    {
        std::memcpy(field.data(), source.data(), field.size() * sizeof(float));
        benchmark::DoNotOptimize(field.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kPatchesAcross * kPatchesAcross);
}
BENCHMARK(BM_Anchor_CopyHeightField);
} // namespace
