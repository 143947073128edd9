#include "xemeshoptimizer.h"

#include <cstdlib>
#include <memory>
#include <new>

#include <meshoptimizer.h>

#include "xeerror.h"

namespace
{
// Sizes and strides of the vertex streams: positions and normals use x, y, z
// of 16-byte vectors, texture coordinates two packed floats. The vector types
// stay incomplete here, so this library needs none of the math library's code
// and the math library can call it; the math library checks these layouts.
constexpr size_t kVector4aSize = 3 * sizeof(float);
constexpr size_t kVector4aStride = 16;
constexpr size_t kVector2Size = 2 * sizeof(float);
constexpr size_t kVector2Stride = 8;

struct FreeDeleter
{
    void operator()(void* p) const { std::free(p); }
};

// The stream list of the given streams, in the fixed order; returns the count.
size_t buildStreams(meshopt_Stream (&streams)[3], const XeVector4a* vertex_positions,
                    const XeVector4a* normals, const XeVector2* text_coords)
{
    size_t count = 0;
    if (vertex_positions)
    {
        streams[count++] = {vertex_positions, kVector4aSize, kVector4aStride};
    }
    if (normals)
    {
        streams[count++] = {normals, kVector4aSize, kVector4aStride};
    }
    if (text_coords)
    {
        streams[count++] = {text_coords, kVector2Size, kVector2Stride};
    }
    return count;
}

// The library asserts (and so ends the program) on a partial triangle or an
// index past the vertices. Meshes come from files and the network, so such a
// list is refused here: the caller gets the input back unchanged.
template <typename T>
bool isWholeTriangleList(const T* indices, uint64_t index_count, uint64_t vertex_count,
                         const char* what)
{
    if (index_count % 3 != 0)
    {
        XE_WARNS("XeMeshOptimizer") << what << ": " << index_count
                                    << " indices do not make whole triangles.";
        return false;
    }
    for (uint64_t i = 0; i < index_count; ++i)
    {
        if (indices[i] >= vertex_count)
        {
            XE_WARNS("XeMeshOptimizer") << what << ": index " << uint64_t(indices[i])
                                        << " is past the " << vertex_count << " vertices.";
            return false;
        }
    }
    return true;
}

template <typename T>
void copyIndices(T* destination, const T* indices, uint64_t index_count)
{
    for (uint64_t i = 0; i < index_count; ++i)
    {
        destination[i] = indices[i];
    }
}

template <typename T>
void generateShadowIndexBuffer(T* destination, const T* indices, uint64_t index_count,
                               const XeVector4a* vertex_positions, const XeVector4a* normals,
                               const XeVector2* text_coords, uint64_t vertex_count)
{
    if (!isWholeTriangleList(indices, index_count, vertex_count, "generateShadowIndexBuffer"))
    {
        copyIndices(destination, indices, index_count);
        return;
    }
    meshopt_Stream streams[3];
    const size_t stream_count = buildStreams(streams, vertex_positions, normals, text_coords);
    if (stream_count == 0)
    {
        return;
    }
    meshopt_generateShadowIndexBufferMulti<T>(destination, indices, index_count, vertex_count,
                                              streams, stream_count);
}

template <typename T>
uint64_t simplify(T* destination, const T* indices, uint64_t index_count,
                  const XeVector4a* vertex_positions, uint64_t vertex_count,
                  uint64_t vertex_positions_stride, uint64_t target_index_count,
                  float target_error, bool sloppy, float* result_error)
{
    // Besides whole triangles the library insists on a float-aligned position
    // stride of 12 to 256 bytes and a target no larger than the input.
    const bool arguments_ok = vertex_positions_stride % sizeof(float) == 0 &&
                              vertex_positions_stride >= 3 * sizeof(float) &&
                              vertex_positions_stride <= 256 && target_index_count <= index_count;
    if (!arguments_ok)
    {
        XE_WARNS("XeMeshOptimizer") << "simplify: bad stride " << vertex_positions_stride
                                    << " or target " << target_index_count << " of "
                                    << index_count << " indices.";
    }
    if (!arguments_ok || !isWholeTriangleList(indices, index_count, vertex_count, "simplify"))
    {
        copyIndices(destination, indices, index_count);
        if (result_error)
        {
            *result_error = 0.f;
        }
        return index_count;
    }
    const float* positions = reinterpret_cast<const float*>(vertex_positions);
    if (sloppy)
    {
        return meshopt_simplifySloppy<T>(destination, indices, index_count, positions,
                                         vertex_count, vertex_positions_stride,
                                         target_index_count, target_error, result_error);
    }
    // No options: borders may move.
    return meshopt_simplify<T>(destination, indices, index_count, positions, vertex_count,
                               vertex_positions_stride, target_index_count, target_error, 0,
                               result_error);
}
} // namespace

uint64_t XeMeshOptimizer::generateRemapMultiU16(unsigned int* remap, const uint16_t* indices,
                                                uint64_t index_count,
                                                const XeVector4a* vertex_positions,
                                                const XeVector4a* normals,
                                                const XeVector2* text_coords,
                                                uint64_t vertex_count)
{
    // Without indices the vertices themselves are the (unindexed) list.
    const uint64_t list_count = indices ? index_count : vertex_count;
    if (list_count % 3 != 0)
    {
        // The library only takes whole triangles and stops the program
        // otherwise; merge nothing instead.
        XE_WARNS("XeMeshOptimizer::generateRemapMultiU16")
            << list_count << " indices do not make whole triangles.";
        for (uint64_t i = 0; i < vertex_count; ++i)
        {
            remap[i] = static_cast<unsigned int>(i);
        }
        return vertex_count;
    }

    std::unique_ptr<unsigned int, FreeDeleter> widened;
    if (indices)
    {
        // aligned_alloc wants a multiple of the alignment.
        const size_t bytes = (index_count * sizeof(unsigned int) + 31) & ~size_t(31);
        widened.reset(static_cast<unsigned int*>(std::aligned_alloc(32, bytes ? bytes : 32)));
        if (!widened)
        {
            throw std::bad_alloc();
        }
        uint64_t out_of_range = 0;
        for (uint64_t i = 0; i < index_count; ++i)
        {
            const uint16_t index = indices[i];
            if (index < vertex_count)
            {
                widened.get()[i] = index;
            }
            else
            {
                widened.get()[i] = 0;
                ++out_of_range;
            }
        }
        if (out_of_range > 0)
        {
            XE_WARNS("XeMeshOptimizer::generateRemapMultiU16")
                << out_of_range << " indices are out of range.";
        }
    }

    meshopt_Stream streams[3];
    buildStreams(streams, vertex_positions, normals, text_coords);
    return meshopt_generateVertexRemapMulti(remap, widened.get(), list_count, vertex_count,
                                            streams, 3);
}

void XeMeshOptimizer::generateShadowIndexBufferU16(uint16_t* destination, const uint16_t* indices,
                                                   uint64_t index_count,
                                                   const XeVector4a* vertex_positions,
                                                   const XeVector4a* normals,
                                                   const XeVector2* text_coords,
                                                   uint64_t vertex_count)
{
    generateShadowIndexBuffer(destination, indices, index_count, vertex_positions, normals,
                              text_coords, vertex_count);
}

void XeMeshOptimizer::generateShadowIndexBufferU32(uint32_t* destination, const uint32_t* indices,
                                                   uint64_t index_count,
                                                   const XeVector4a* vertex_positions,
                                                   const XeVector4a* normals,
                                                   const XeVector2* text_coords,
                                                   uint64_t vertex_count)
{
    generateShadowIndexBuffer(destination, indices, index_count, vertex_positions, normals,
                              text_coords, vertex_count);
}

void XeMeshOptimizer::remapIndexBufferU16(uint16_t* destination, const uint16_t* indices,
                                          uint64_t index_count, const unsigned int* remap,
                                          uint64_t vertex_count)
{
    // Done here rather than by the library so that bad indices map the same
    // way as when the remap was built, instead of reading past the table.
    for (uint64_t i = 0; i < index_count; ++i)
    {
        const uint16_t index = indices[i];
        destination[i] = static_cast<uint16_t>(remap[index < vertex_count ? index : 0]);
    }
}

void XeMeshOptimizer::remapVertexBufferVector4a(XeVector4a* destination, const XeVector4a* source,
                                                uint64_t vertex_count, const unsigned int* remap)
{
    meshopt_remapVertexBuffer(destination, source, vertex_count, kVector4aStride, remap);
}

void XeMeshOptimizer::remapVertexBufferVector2(XeVector2* destination, const XeVector2* source,
                                               uint64_t vertex_count, const unsigned int* remap)
{
    meshopt_remapVertexBuffer(destination, source, vertex_count, kVector2Stride, remap);
}

uint64_t XeMeshOptimizer::simplifyU16(uint16_t* destination, const uint16_t* indices,
                                      uint64_t index_count, const XeVector4a* vertex_positions,
                                      uint64_t vertex_count, uint64_t vertex_positions_stride,
                                      uint64_t target_index_count, float target_error,
                                      bool sloppy, float* result_error)
{
    return simplify(destination, indices, index_count, vertex_positions, vertex_count,
                    vertex_positions_stride, target_index_count, target_error, sloppy,
                    result_error);
}

uint64_t XeMeshOptimizer::simplifyU32(uint32_t* destination, const uint32_t* indices,
                                      uint64_t index_count, const XeVector4a* vertex_positions,
                                      uint64_t vertex_count, uint64_t vertex_positions_stride,
                                      uint64_t target_index_count, float target_error,
                                      bool sloppy, float* result_error)
{
    return simplify(destination, indices, index_count, vertex_positions, vertex_count,
                    vertex_positions_stride, target_index_count, target_error, sloppy,
                    result_error);
}
