#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "xeerror.h"
#include "xelogcapture.h"
#include "xemeshoptimizer.h"
#include "xevector2.h"
#include "xevector4a.h"

namespace
{
class MeshOptimizer : public LogRecordsTest
{
};

// Four vertices of one quad, each written twice: the copies differ only in
// the fourth lane of their vectors, which the optimizer must ignore.
struct DoubledQuad
{
    std::vector<XeVector4a> positions;
    std::vector<XeVector4a> normals;
    std::vector<XeVector2> tex;

    DoubledQuad()
    {
        const float corners[4][2] = {{0.f, 0.f}, {1.f, 0.f}, {1.f, 1.f}, {0.f, 1.f}};
        for (float w : {0.f, 7.f})
        {
            for (const auto& c : corners)
            {
                positions.emplace_back(c[0], c[1], 0.f, w);
                normals.emplace_back(0.f, 0.f, 1.f, -w);
                tex.emplace_back(c[0], c[1]);
            }
        }
    }
    uint64_t count() const { return positions.size(); }
};

// A flat n x n grid of vertices in the plane z = 0, two triangles a cell.
struct Grid
{
    std::vector<XeVector4a> positions;
    std::vector<uint32_t> indices;

    explicit Grid(int n)
    {
        for (int y = 0; y < n; ++y)
        {
            for (int x = 0; x < n; ++x)
            {
                positions.emplace_back(float(x), float(y), 0.f, 1.f);
            }
        }
        for (int y = 0; y + 1 < n; ++y)
        {
            for (int x = 0; x + 1 < n; ++x)
            {
                const uint32_t i = uint32_t(y * n + x);
                for (uint32_t v : {i, i + 1, i + uint32_t(n), i + 1, i + uint32_t(n) + 1, i + uint32_t(n)})
                {
                    indices.push_back(v);
                }
            }
        }
    }
};
} // namespace

TEST_F(MeshOptimizer, RemapWithoutIndicesTreatsVerticesAsAList)
{
    DoubledQuad quad;
    // Two triangles' worth: the four corners and copies of the first two.
    const uint64_t vertex_count = 6;
    std::vector<unsigned int> remap(vertex_count, 99u);
    const uint64_t unique = XeMeshOptimizer::generateRemapMultiU16(
        remap.data(), nullptr, 0, quad.positions.data(), quad.normals.data(), quad.tex.data(),
        vertex_count);
    // The copies differ only in the fourth lanes, so they merge.
    EXPECT_EQ(unique, 4u);
    const unsigned int expected[] = {0, 1, 2, 3, 0, 1};
    for (uint64_t i = 0; i < vertex_count; ++i)
    {
        EXPECT_EQ(remap[i], expected[i]) << i;
    }
    EXPECT_TRUE(warnings().empty());
}

TEST_F(MeshOptimizer, RemapKeepsVerticesThatDifferInTextureCoordinates)
{
    DoubledQuad quad;
    quad.tex[5].x += 0.5f;
    std::vector<unsigned int> remap(quad.count());
    const uint16_t indices[] = {0, 1, 2, 0, 2, 3, 4, 5, 6, 4, 6, 7};
    const uint64_t unique = XeMeshOptimizer::generateRemapMultiU16(
        remap.data(), indices, 12, quad.positions.data(), quad.normals.data(), quad.tex.data(),
        quad.count());
    EXPECT_EQ(unique, 5u);
    EXPECT_NE(remap[5], remap[1]);
    EXPECT_EQ(remap[4], remap[0]);
    EXPECT_EQ(remap[6], remap[2]);
    EXPECT_TRUE(warnings().empty());
}

TEST_F(MeshOptimizer, OutOfRangeIndicesCountAsVertexZero)
{
    DoubledQuad quad;
    // Two indices equal to the vertex count.
    const uint16_t indices[] = {0, 1, 2, 8, 2, 3, 4, 5, 8};
    std::vector<unsigned int> remap(quad.count());
    const uint64_t unique = XeMeshOptimizer::generateRemapMultiU16(
        remap.data(), indices, 9, quad.positions.data(), quad.normals.data(), quad.tex.data(),
        quad.count());
    EXPECT_EQ(unique, 4u);
    ASSERT_EQ(warnings().size(), 1u);
    EXPECT_NE(warnings()[0].find("2 indices are out of range."), std::string::npos) << warnings()[0];
    EXPECT_NE(warnings()[0].find("XeMeshOptimizer::generateRemapMultiU16"), std::string::npos)
        << warnings()[0];
    // The caller's buffer is left as it was.
    EXPECT_EQ(indices[3], 8);

    // Remapping that unchanged buffer maps the bad indices the same way,
    // never past the remap table.
    uint16_t remapped[9];
    XeMeshOptimizer::remapIndexBufferU16(remapped, indices, 9, remap.data(), quad.count());
    const uint16_t expected[] = {0, 1, 2, 0, 2, 3, 0, 1, 0};
    for (int i = 0; i < 9; ++i)
    {
        EXPECT_EQ(remapped[i], expected[i]) << i;
    }
}

TEST_F(MeshOptimizer, PartialTriangleLeavesTheVerticesAsTheyAre)
{
    DoubledQuad quad;
    const uint16_t indices[] = {0, 1, 2, 4};
    // Four indices, and without indices eight vertices: neither makes whole
    // triangles.
    for (const uint16_t* list : {indices, static_cast<const uint16_t*>(nullptr)})
    {
        std::vector<unsigned int> remap(quad.count());
        const uint64_t unique = XeMeshOptimizer::generateRemapMultiU16(
            remap.data(), list, 4, quad.positions.data(), quad.normals.data(), quad.tex.data(),
            quad.count());
        EXPECT_EQ(unique, quad.count());
        for (uint64_t i = 0; i < quad.count(); ++i)
        {
            EXPECT_EQ(remap[i], i);
        }
    }
    ASSERT_EQ(warnings().size(), 2u);
    EXPECT_NE(warnings()[0].find("4 indices do not make whole triangles."), std::string::npos);
    EXPECT_NE(warnings()[1].find("8 indices do not make whole triangles."), std::string::npos);
}

TEST_F(MeshOptimizer, RemapCompactsAFaceWithoutChangingItsTriangles)
{
    DoubledQuad quad;
    const uint16_t indices[] = {0, 1, 2, 4, 6, 7};
    std::vector<unsigned int> remap(quad.count());
    const uint64_t unique = XeMeshOptimizer::generateRemapMultiU16(
        remap.data(), indices, 6, quad.positions.data(), quad.normals.data(), quad.tex.data(),
        quad.count());
    // Vertex 5 is unused; 4 and 6 merge into 0 and 2.
    ASSERT_EQ(unique, 4u);

    uint16_t new_indices[6];
    XeMeshOptimizer::remapIndexBufferU16(new_indices, indices, 6, remap.data(), quad.count());
    std::vector<XeVector4a> positions(unique);
    std::vector<XeVector4a> normals(unique);
    std::vector<XeVector2> tex(unique);
    XeMeshOptimizer::remapVertexBufferVector4a(positions.data(), quad.positions.data(), quad.count(),
                                               remap.data());
    XeMeshOptimizer::remapVertexBufferVector4a(normals.data(), quad.normals.data(), quad.count(),
                                               remap.data());
    XeMeshOptimizer::remapVertexBufferVector2(tex.data(), quad.tex.data(), quad.count(), remap.data());

    for (int i = 0; i < 6; ++i)
    {
        ASSERT_LT(new_indices[i], unique);
        const XeVector4a& was = quad.positions[indices[i]];
        const XeVector4a& now = positions[new_indices[i]];
        for (int lane = 0; lane < 3; ++lane)
        {
            EXPECT_EQ(now[lane], was[lane]) << "corner " << i;
            EXPECT_EQ(normals[new_indices[i]][lane], quad.normals[indices[i]][lane]);
        }
        EXPECT_EQ(tex[new_indices[i]], quad.tex[indices[i]]);
    }
}

TEST_F(MeshOptimizer, ShadowIndexBufferWithoutStreamsLeavesTheDestination)
{
    const uint32_t indices[] = {0, 1, 2};
    uint32_t destination[3] = {7, 7, 7};
    XeMeshOptimizer::generateShadowIndexBufferU32(destination, indices, 3, nullptr, nullptr, nullptr, 3);
    for (uint32_t d : destination)
    {
        EXPECT_EQ(d, 7u);
    }
}

TEST_F(MeshOptimizer, ShadowIndexBufferIgnoresStreamsNotGiven)
{
    DoubledQuad quad;
    // The copies now differ in their normals too.
    for (uint64_t i = 4; i < quad.count(); ++i)
    {
        quad.normals[i].set(1.f, 0.f, 0.f, 0.f);
    }
    const uint16_t indices16[] = {0, 1, 2, 4, 6, 7};
    const uint32_t indices32[] = {0, 1, 2, 4, 6, 7};

    uint16_t with_normals[6];
    XeMeshOptimizer::generateShadowIndexBufferU16(with_normals, indices16, 6, quad.positions.data(),
                                                  quad.normals.data(), quad.tex.data(), quad.count());
    EXPECT_EQ(with_normals[3], 4);
    EXPECT_EQ(with_normals[4], 6);

    uint16_t shadow16[6];
    XeMeshOptimizer::generateShadowIndexBufferU16(shadow16, indices16, 6, quad.positions.data(),
                                                  nullptr, quad.tex.data(), quad.count());
    uint32_t shadow32[6];
    XeMeshOptimizer::generateShadowIndexBufferU32(shadow32, indices32, 6, quad.positions.data(),
                                                  nullptr, quad.tex.data(), quad.count());
    // Each corner maps to the first index that reaches an equal vertex.
    const uint32_t expected[] = {0, 1, 2, 0, 2, 7};
    for (int i = 0; i < 6; ++i)
    {
        EXPECT_EQ(shadow16[i], expected[i]) << i;
        EXPECT_EQ(shadow32[i], expected[i]) << i;
    }
}

TEST_F(MeshOptimizer, SimplifyWritesAtMostTheIndexCount)
{
    const Grid grid(12);
    const uint64_t index_count = grid.indices.size();
    const uint64_t vertex_count = grid.positions.size();
    std::vector<uint16_t> indices16(grid.indices.begin(), grid.indices.end());

    for (bool sloppy : {false, true})
    {
        SCOPED_TRACE(sloppy ? "sloppy" : "topology kept");
        // Exactly index_count entries: any write past them is a sanitizer report.
        std::vector<uint32_t> out32(index_count);
        std::vector<uint16_t> out16(index_count);
        float error32 = -1.f;
        float error16 = -1.f;
        const uint64_t n32 = XeMeshOptimizer::simplifyU32(
            out32.data(), grid.indices.data(), index_count, grid.positions.data(), vertex_count,
            sizeof(XeVector4a), index_count / 4, 0.05f, sloppy, &error32);
        const uint64_t n16 = XeMeshOptimizer::simplifyU16(
            out16.data(), indices16.data(), index_count, grid.positions.data(), vertex_count,
            sizeof(XeVector4a), index_count / 4, 0.05f, sloppy, &error16);

        for (auto [n, error] : {std::pair{n32, error32}, std::pair{n16, error16}})
        {
            EXPECT_GT(n, 0u);
            EXPECT_LE(n, index_count);
            EXPECT_EQ(n % 3, 0u);
            EXPECT_GE(error, 0.f);
        }
        if (!sloppy)
        {
            // A flat grid loses detail without losing its shape.
            EXPECT_LT(n32, index_count);
        }
        for (uint64_t i = 0; i < n32; ++i)
        {
            ASSERT_LT(out32[i], vertex_count);
        }
    }
}

// Lists the library would assert on are refused: the input comes back as it
// was, with a warning, and the program goes on.
TEST_F(MeshOptimizer, MalformedListsComeBackUnchanged)
{
    const Grid grid(3);
    const uint64_t vertex_count = grid.positions.size();
    struct Case
    {
        const char* name;
        std::vector<uint32_t> indices;
        uint64_t stride;
        bool target_too_large;
    };
    const Case cases[] = {
        {"partial triangle", {0, 1, 2, 1}, sizeof(XeVector4a), false},
        {"index past the vertices", {0, 1, uint32_t(vertex_count)}, sizeof(XeVector4a), false},
        {"stride not float aligned", {0, 1, 2}, 14, false},
        {"stride too small", {0, 1, 2}, 8, false},
        {"target above the input", {0, 1, 2}, sizeof(XeVector4a), true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const uint64_t n = c.indices.size();
        const std::vector<uint16_t> indices16(c.indices.begin(), c.indices.end());
        std::vector<uint32_t> out32(n, 99);
        std::vector<uint16_t> out16(n, 99);
        float error = -1.f;
        const uint64_t target = c.target_too_large ? n + 3 : n;

        mRecorder->mRecords.clear();
        EXPECT_EQ(XeMeshOptimizer::simplifyU32(out32.data(), c.indices.data(), n,
                                               grid.positions.data(), vertex_count, c.stride,
                                               target, 0.01f, false, &error),
                  n);
        EXPECT_EQ(out32, c.indices);
        EXPECT_EQ(error, 0.f);
        EXPECT_EQ(XeMeshOptimizer::simplifyU16(out16.data(), indices16.data(), n,
                                               grid.positions.data(), vertex_count, c.stride,
                                               target, 0.01f, true, nullptr),
                  n);
        EXPECT_EQ(out16, indices16);
        EXPECT_EQ(warnings().size(), 2u);

        // The shadow buffer has no stride or target; only bad lists apply.
        if (c.stride == sizeof(XeVector4a) && !c.target_too_large)
        {
            std::fill(out32.begin(), out32.end(), 99);
            std::fill(out16.begin(), out16.end(), 99);
            XeMeshOptimizer::generateShadowIndexBufferU32(out32.data(), c.indices.data(), n,
                                                          grid.positions.data(), nullptr,
                                                          nullptr, vertex_count);
            XeMeshOptimizer::generateShadowIndexBufferU16(out16.data(), indices16.data(), n,
                                                          grid.positions.data(), nullptr,
                                                          nullptr, vertex_count);
            EXPECT_EQ(out32, c.indices);
            EXPECT_EQ(out16, indices16);
        }
    }
}
