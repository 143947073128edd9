// The renderer's batch: one flush of a 600-vertex UI batch when the batch
// cache already holds its buffer (a hit) and when it does not (a miss), and
// the per-vertex cost of vertex3f inside UI frames. XXH64 over the same
// batch bytes, the digest every flush pays, is the anchor. Draw calls reach
// the dispatch layer but not the rasteriser.
#include "xebenchglscene.h"

#include <benchmark/benchmark.h>
#include <xxhash.h>

#include <vector>

namespace
{
constexpr int BATCH = 600;
using xebench::scene;

void sendBatch(float shift)
{
    gGL.begin(XeRender::TRIANGLES);
    gGL.color4ub(200, 100, 50, 255);
    for (int i = 0; i < BATCH; ++i)
    {
        gGL.vertex3f(static_cast<float>(i % 40) * 0.05f - 1.f + shift, static_cast<float>(i / 40) * 0.1f - 1.f, 0.f);
    }
}

void BM_FlushCacheHit(benchmark::State& state)
{
    scene();
    gGL.pushUIMatrix();
    sendBatch(0.f);
    gGL.flush();
    for (auto _ : state)
    {
        state.PauseTiming();
        sendBatch(0.f);
        state.ResumeTiming();
        gGL.flush();
    }
    gGL.popUIMatrix();
}
BENCHMARK(BM_FlushCacheHit);

void BM_FlushCacheMiss(benchmark::State& state)
{
    scene();
    gGL.pushUIMatrix();
    float shift = 0.f;
    for (auto _ : state)
    {
        state.PauseTiming();
        shift += 1e-4f;
        sendBatch(shift);
        state.ResumeTiming();
        gGL.flush();
    }
    gGL.popUIMatrix();
}
BENCHMARK(BM_FlushCacheMiss);

void BM_Vertex3fInUIFrame(benchmark::State& state)
{
    scene();
    gGL.pushUIMatrix();
    gGL.translateUI(10.f, 20.f, 0.f);
    gGL.scaleUI(2.f, 2.f, 1.f);
    for (auto _ : state)
    {
        for (int i = 0; i < BATCH; ++i)
        {
            gGL.vertex3f(static_cast<float>(i), 1.f, 0.f);
        }
        state.PauseTiming();
        gGL.flush();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * BATCH);
    gGL.popUIMatrix();
}
BENCHMARK(BM_Vertex3fInUIFrame);

// The anchor: the digest a flush computes over positions and colours.
void BM_AnchorDigestOfBatch(benchmark::State& state)
{
    std::vector<float> positions(BATCH * 4, 0.5f);
    std::vector<unsigned char> colours(BATCH * 4, 7);
    for (auto _ : state)
    {
        XXH64_state_t* digest = XXH64_createState();
        XXH64_reset(digest, 0);
        XXH64_update(digest, positions.data(), positions.size() * sizeof(float));
        XXH64_update(digest, colours.data(), colours.size());
        benchmark::DoNotOptimize(XXH64_digest(digest));
        XXH64_freeState(digest);
    }
}
BENCHMARK(BM_AnchorDigestOfBatch);
} // namespace
