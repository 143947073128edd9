#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "xejointrigtable.h"
#include "xepointer.h"
#include "xevector2.h"
#include "xevector3.h"
#include "xevector4a.h"
#include "xevolumeoctree.h"

class XeVolume;

// Copies a 16-byte aligned, non-overlapping buffer whose length is a multiple
// of 16, in 64-byte blocks once the destination is 64-byte aligned.
void xe_block_copy16(void* dst, const void* src, size_t bytes);

// Tangents of an indexed triangle list from its texture coordinates: w holds
// the handedness (+1 or -1). A vertex whose tangent collapses onto its normal
// gets (0, 0, 1, 1).
void xe_calculate_tangent_array(int32_t vertex_count, const XeVector4a* positions, const XeVector4a* normals,
                                const XeVector2* tex_coords, int32_t triangle_count, const uint16_t* indices,
                                XeVector4a* tangents);

// One renderable face of a volume: its own vertex, normal, texture-coordinate
// and triangle arrays, its bounding box, and optionally tangents, skin
// weights and a triangle octree for ray queries.
//
// Storage: positions, normals and texture coordinates share one 64-byte
// aligned block (n positions, n normals, then n texture coordinates rounded
// up to 16 bytes); tangents, weights and indices are 16-byte aligned blocks.
// Vertex indices are 16-bit, so a face holds at most 65,536 vertices.
class XeVolumeFace
{
public:
    // Kind bits of mTypeMask.
    static constexpr uint32_t CAP_MASK = 0x0002;
    static constexpr uint32_t END_MASK = 0x0004;
    static constexpr uint32_t SIDE_MASK = 0x0008;
    static constexpr uint32_t INNER_MASK = 0x0010;
    static constexpr uint32_t OUTER_MASK = 0x0020;
    static constexpr uint32_t HOLLOW_MASK = 0x0040;
    static constexpr uint32_t OPEN_MASK = 0x0080;
    static constexpr uint32_t FLAT_MASK = 0x0100;
    static constexpr uint32_t TOP_MASK = 0x0200;
    static constexpr uint32_t BOTTOM_MASK = 0x0400;

    // The most vertices a face may hold: its indices are 16-bit.
    static constexpr int32_t MAX_VERTICES = 65536;

    // A loose vertex, as model loaders and the optimiser use them.
    class VertexData
    {
    public:
        VertexData();
        VertexData(const VertexData& rhs);
        VertexData& operator=(const VertexData& rhs);
        ~VertexData();

        XeVector4a& getPosition() { return mData[POSITION]; }
        const XeVector4a& getPosition() const { return mData[POSITION]; }
        XeVector4a& getNormal() { return mData[NORMAL]; }
        const XeVector4a& getNormal() const { return mData[NORMAL]; }
        void setPosition(const XeVector4a& pos) { mData[POSITION] = pos; }
        void setNormal(const XeVector4a& norm) { mData[NORMAL] = norm; }

        // Positions and normals within 0.00001 on x, y and z, texture
        // coordinates exactly equal.
        bool operator==(const VertexData& rhs) const;
        // Position x, y, z, then normal x, y, z, then texture u, v.
        bool operator<(const VertexData& rhs) const;
        // The welding test: positions and texture coordinates within
        // 0.00001; then, for an angle_cutoff above 1, normals within 0.00001
        // on x, y and z, else a dot product of the normals above
        // angle_cutoff.
        bool compareNormal(const VertexData& rhs, float angle_cutoff) const;

        XeVector2 mTexCoord;

    private:
        enum
        {
            POSITION = 0,
            NORMAL = 1
        };
        void allocate();
        XeVector4a* mData = nullptr;
    };

    XeVolumeFace();
    XeVolumeFace(const XeVolumeFace& src);
    XeVolumeFace& operator=(const XeVolumeFace& rhs);
    ~XeVolumeFace();

    // Builds the face from its volume by its kind; false when it could not.
    bool create(XeVolume* volume, bool partial_build = false);
    bool createUnCutCubeCap(XeVolume* volume, bool partial_build = false);
    bool createCap(XeVolume* volume, bool partial_build = false);
    bool createSide(XeVolume* volume, bool partial_build = false);
    // Tangents from texture coordinates, unless the face has them already;
    // normalises the normals.
    void createTangents();

    // Contents are not kept. A failed allocation leaves the count 0.
    void resizeVertices(int32_t num_verts);
    void resizeIndices(int32_t num_indices);
    void allocateTangents(int32_t num_verts);
    void allocateWeights(int32_t num_verts);
    // Frees every array (and the octree); the counts stay as they were.
    void freeData();
    void fillFromLegacyData(const std::vector<VertexData>& vertices, const std::vector<uint16_t>& indices);

    // Welds vertices at the same quantised position whose data pass
    // VertexData::compareNormal, unless that would leave more vertices than
    // before. Tangents are dropped; weights follow their vertices.
    void optimize(float angle_cutoff);
    // Optionally MikkTSpace tangents (mesh faces store unit-cube positions,
    // the tangents are made in the frame mNormalizedScale restores), then
    // triangle order for the post-transform vertex cache. Returns true.
    bool cacheOptimize(bool gen_tangents);
    // Merges vertices identical in position, normal and texture coordinate.
    // Tangents are dropped; weights follow their vertices.
    void remap();
    // Position, normal and texture coordinate of a vertex (zero where the
    // face has none).
    void getVertexData(uint16_t index, VertexData& out) const;
    // Appends a vertex; the block doubles when full. Tangents are dropped.
    void pushVertex(const XeVector4a& pos, const XeVector4a& norm, const XeVector2& tc);
    void pushIndex(const uint16_t& idx);
    // Exchanges the vertex block, tangents, indices and their counts.
    void swapData(XeVolumeFace& rhs);

    // Entry 3j + k: the triangle across edge k of triangle j, or -1. Left
    // unchanged for mesh volumes and for faces without a regular grid.
    void generateSilhouetteEdge(XeVolume* volume, std::vector<int32_t>& edges) const;

    void createOctree(float scaler = 0.25f, const XeVector4a& center = XeVector4a(0.f, 0.f, 0.f),
                      const XeVector4a& size = XeVector4a(0.5f, 0.5f, 0.5f));
    void destroyOctree();
    const XeVolumeOctree* getOctree() const { return mOctree.get(); }

    // Whether octrees are checked after they are built; the rendering layer
    // turns this on with its GL debugging.
    static void setDebugOctrees(bool debug);
    static bool getDebugOctrees();

    int32_t mID = 0;
    uint32_t mTypeMask = 0;
    int32_t mBeginS = 0;
    int32_t mBeginT = 0;
    int32_t mNumS = 0;
    int32_t mNumT = 0;
    // Minimum, maximum, then the centre (mCenter) in one block.
    XeVector4a* mExtents = nullptr;
    XeVector4a* mCenter = nullptr;
    XeVector2 mTexCoordExtents[2];
    int32_t mNumVertices = 0;
    int32_t mNumAllocatedVertices = 0;
    int32_t mNumIndices = 0;
    XeVector4a* mPositions = nullptr;
    XeVector4a* mNormals = nullptr;
    XeVector4a* mTangents = nullptr;
    XeVector2* mTexCoords = nullptr;
    uint16_t* mIndices = nullptr;
    XeVector4a* mWeights = nullptr;
    bool mWeightsChecked = false;
    bool mOptimized = false;
    // Per-joint extents of rigged vertices; they describe the vertex block,
    // so they go whenever it is reallocated.
    XeJointRigTable mRiggingInfo;
    XeVector3 mNormalizedScale{1.f, 1.f, 1.f};

private:
    void allocateExtents();
    // The end of optimize: the face becomes the welded vertices (each taken
    // from the vertex `sources` names) and the welded indices.
    void adoptWeld(float angle_cutoff, const std::vector<uint16_t>& sources,
                   const std::vector<int32_t>& welded_indices);
    // Frees the vertex block, tangents and indices for new ones (the octree
    // goes with them; the face has no tangents afterwards).
    void replaceVertexData(XeVector4a* block, XeVector4a* normals, XeVector2* tex_coords, uint16_t* indices,
                           int32_t count, int32_t capacity);
    // Repairs indices no vertex answers to, before anything reads through
    // them: clamped to the last vertex, or all dropped when there is none;
    // a trailing partial triangle is dropped.
    void sanitizeIndices();
    // The MikkTSpace part of cacheOptimize.
    void generateMikkTangents();
    // Drops every vertex and index: the face of a shape too small to have a
    // triangle.
    bool makeEmpty();
    void setBoxFromPositions();
    // Evens out the normals where the surface meets itself, by the shape's
    // kind of stitching.
    void applySeams(XeVolume* volume);

    XePointer<XeVolumeOctree> mOctree;
    std::unique_ptr<XeVolumeTriangle[]> mOctreeTriangles;
};
