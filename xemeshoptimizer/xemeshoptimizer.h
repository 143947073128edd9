#pragma once

#include <cstdint>

class XeVector2;
class XeVector4a;

// Adapts the vertex layouts of volume faces and uploaded models to the
// meshoptimizer library. Positions and normals are read in place from
// XeVector4a arrays (x, y, z used, the fourth lane ignored, 16-byte stride);
// texture coordinates from XeVector2 arrays. Streams always go in the order
// positions, normals, texture coordinates. Remap tables are 32-bit.
//
// Unless stated otherwise the callers guarantee the sizes: a remap table
// holds vertex_count entries, a destination index buffer index_count
// entries, and every index is below vertex_count.
class XeMeshOptimizer
{
public:
    XeMeshOptimizer() = delete;

    // Fills remap (one entry per vertex) so that vertices equal in position,
    // normal and texture coordinates share one new index; returns the number
    // of unique vertices. All three streams must be given. Without indices
    // the vertices are taken as an unindexed list. Indices not below
    // vertex_count count as vertex 0 here (a warning says how many); the
    // caller's buffer is not changed. A list that is not a whole number of
    // triangles (index count, or vertex count without indices) is warned
    // about and gives the identity remap: nothing is merged.
    static uint64_t generateRemapMultiU16(unsigned int* remap, const uint16_t* indices,
                                          uint64_t index_count,
                                          const XeVector4a* vertex_positions,
                                          const XeVector4a* normals,
                                          const XeVector2* text_coords,
                                          uint64_t vertex_count);

    // Writes an index buffer in which vertices equal in every given stream
    // share one index, for passes that read only those attributes. Any
    // stream may be null; with none given the destination is left as it is.
    static void generateShadowIndexBufferU16(uint16_t* destination, const uint16_t* indices,
                                             uint64_t index_count,
                                             const XeVector4a* vertex_positions,
                                             const XeVector4a* normals,
                                             const XeVector2* text_coords,
                                             uint64_t vertex_count);
    static void generateShadowIndexBufferU32(uint32_t* destination, const uint32_t* indices,
                                             uint64_t index_count,
                                             const XeVector4a* vertex_positions,
                                             const XeVector4a* normals,
                                             const XeVector2* text_coords,
                                             uint64_t vertex_count);

    // destination[i] := remap[indices[i]]. As in generateRemapMultiU16, an
    // index not below vertex_count counts as vertex 0, so malformed faces
    // never read past the remap table.
    static void remapIndexBufferU16(uint16_t* destination, const uint16_t* indices,
                                    uint64_t index_count, const unsigned int* remap,
                                    uint64_t vertex_count);

    // Moves each source vertex to its remapped slot; vertices the remap marks
    // unused are dropped.
    static void remapVertexBufferVector4a(XeVector4a* destination, const XeVector4a* source,
                                          uint64_t vertex_count, const unsigned int* remap);
    static void remapVertexBufferVector2(XeVector2* destination, const XeVector2* source,
                                         uint64_t vertex_count, const unsigned int* remap);

    // Simplifies the triangle list towards target_index_count indices within
    // target_error (relative to the mesh's extent); returns the number of
    // indices written, at most index_count. Sloppy mode may change the
    // topology; otherwise borders are not locked. result_error, when given,
    // receives the error reached.
    static uint64_t simplifyU16(uint16_t* destination, const uint16_t* indices,
                                uint64_t index_count, const XeVector4a* vertex_positions,
                                uint64_t vertex_count, uint64_t vertex_positions_stride,
                                uint64_t target_index_count, float target_error, bool sloppy,
                                float* result_error);
    static uint64_t simplifyU32(uint32_t* destination, const uint32_t* indices,
                                uint64_t index_count, const XeVector4a* vertex_positions,
                                uint64_t vertex_count, uint64_t vertex_positions_stride,
                                uint64_t target_index_count, float target_error, bool sloppy,
                                float* result_error);
};
