// Welding a triangle soup (every triangle with its own three vertices) back
// into a shared-vertex mesh, against meshoptimizer's vertex remap of the same
// position, normal and texture-coordinate streams with the index and vertex
// buffers rebuilt from it.
#include "xevolumeface.h"

#include <benchmark/benchmark.h>
#include <meshoptimizer.h>

#include <vector>

namespace
{
constexpr int GRID = 100; // 60,000 soup vertices welding to 10,201

XeVolumeFace makeSoup()
{
    std::vector<XeVolumeFace::VertexData> vertices;
    std::vector<uint16_t> indices;
    const float step = 1.f / GRID;
    auto corner = [&](int x, int y)
    {
        XeVolumeFace::VertexData v;
        v.setPosition(XeVector4a(x * step - 0.5f, y * step - 0.5f, 0.f));
        v.setNormal(XeVector4a(0.f, 0.f, 1.f));
        v.mTexCoord = XeVector2(x * step, y * step);
        indices.push_back(static_cast<uint16_t>(vertices.size()));
        vertices.push_back(v);
    };
    for (int y = 0; y < GRID; ++y)
    {
        for (int x = 0; x < GRID; ++x)
        {
            corner(x, y), corner(x + 1, y), corner(x + 1, y + 1);
            corner(x, y), corner(x + 1, y + 1), corner(x, y + 1);
        }
    }
    XeVolumeFace face;
    face.fillFromLegacyData(vertices, indices);
    face.mExtents[0] = XeVector4a(-0.5f, -0.5f, 0.f);
    face.mExtents[1] = XeVector4a(0.5f, 0.5f, 0.f);
    return face;
}

void BM_XeVolumeFaceOptimize(benchmark::State& state)
{
    const XeVolumeFace soup = makeSoup();
    for (auto _ : state)
    {
        state.PauseTiming();
        XeVolumeFace face(soup);
        state.ResumeTiming();
        face.optimize(2.f);
        benchmark::DoNotOptimize(face.mNumVertices);
    }
}
BENCHMARK(BM_XeVolumeFaceOptimize)->Unit(benchmark::kMicrosecond);

void BM_MeshoptVertexRemap(benchmark::State& state)
{
    const XeVolumeFace soup = makeSoup();
    const size_t n = static_cast<size_t>(soup.mNumVertices);
    const size_t m = static_cast<size_t>(soup.mNumIndices);
    const meshopt_Stream streams[] = {{soup.mPositions, sizeof(XeVector4a), sizeof(XeVector4a)},
                                      {soup.mNormals, sizeof(XeVector4a), sizeof(XeVector4a)},
                                      {soup.mTexCoords, sizeof(XeVector2), sizeof(XeVector2)}};
    for (auto _ : state)
    {
        std::vector<unsigned int> remap(n);
        const size_t unique = meshopt_generateVertexRemapMulti(remap.data(), soup.mIndices, m, n, streams, 3);
        std::vector<uint16_t> indices(m);
        meshopt_remapIndexBuffer(indices.data(), soup.mIndices, m, remap.data());
        std::vector<XeVector4a> positions(unique);
        std::vector<XeVector4a> normals(unique);
        std::vector<XeVector2> tex_coords(unique);
        meshopt_remapVertexBuffer(positions.data(), soup.mPositions, n, sizeof(XeVector4a), remap.data());
        meshopt_remapVertexBuffer(normals.data(), soup.mNormals, n, sizeof(XeVector4a), remap.data());
        meshopt_remapVertexBuffer(tex_coords.data(), soup.mTexCoords, n, sizeof(XeVector2), remap.data());
        benchmark::DoNotOptimize(indices.data());
        benchmark::DoNotOptimize(positions.data());
    }
}
BENCHMARK(BM_MeshoptVertexRemap)->Unit(benchmark::kMicrosecond);
} // namespace
