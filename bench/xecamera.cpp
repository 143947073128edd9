// The box test runs for every visited octree node and cached object each
// frame. Measures it over a spread of boxes (inside, straddling, rejected by
// an early or a late plane) against the bare loop of loading the boxes.

#include "xecamera.h"

#include <benchmark/benchmark.h>

#include <random>
#include <vector>

namespace
{
    struct Box
    {
        XeVector4a centre;
        XeVector4a extent;
    };

    std::vector<Box> makeBoxes()
    {
        std::mt19937 rng(7);
        std::uniform_real_distribution<float> pos(-80.f, 80.f), size(0.5f, 8.f);
        std::vector<Box> boxes(4096);
        for (Box& b : boxes)
        {
            b.centre.set(pos(rng), pos(rng), pos(rng));
            const float s = size(rng);
            b.extent.set(s, s, s);
        }
        return boxes;
    }

    XeCamera makeCamera()
    {
        XeCamera cam;
        cam.setFarDistance(64.f);
        XeVector3 corners[8];
        const float d[2] = {0.25f, 64.f};
        for (int face = 0; face < 2; ++face)
        {
            const float s = d[face];
            corners[face * 4 + 0] = XeVector3(s, s, -0.75f * s);
            corners[face * 4 + 1] = XeVector3(s, -s, -0.75f * s);
            corners[face * 4 + 2] = XeVector3(s, -s, 0.75f * s);
            corners[face * 4 + 3] = XeVector3(s, s, 0.75f * s);
        }
        cam.computeAgentPlanes(corners);
        return cam;
    }
} // namespace

static void BM_BoxInFrustum(benchmark::State& state)
{
    const XeCamera cam = makeCamera();
    const std::vector<Box> boxes = makeBoxes();
    for (auto _ : state)
    {
        int sum = 0;
        for (const Box& b : boxes)
        {
            sum += cam.boxInFrustum(b.centre, b.extent);
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * boxes.size());
}
BENCHMARK(BM_BoxInFrustum);

static void BM_SphereInFrustum(benchmark::State& state)
{
    const XeCamera cam = makeCamera();
    const std::vector<Box> boxes = makeBoxes();
    for (auto _ : state)
    {
        int sum = 0;
        for (const Box& b : boxes)
        {
            sum += cam.sphereInFrustum(XeVector3(b.centre[0], b.centre[1], b.centre[2]), b.extent[0]);
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * boxes.size());
}
BENCHMARK(BM_SphereInFrustum);
