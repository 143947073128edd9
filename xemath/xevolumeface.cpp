#include "xevolumeface.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include <meshoptimizer.h>
#include <xmmintrin.h>

#include "xeerror.h"
#include "xemeshoptimizer.h"
#include "xemikktspace.h"
#include "xeuseralert.h"
#include "xevector4.h"
#include "xevolume.h"

// The mesh-optimizer wrapper reads these arrays in place at fixed strides.
static_assert(sizeof(XeVector4a) == 16 && alignof(XeVector4a) == 16, "XeVector4a stream layout");
static_assert(sizeof(XeVector2) == 8, "XeVector2 stream layout");
static_assert(sizeof(XeVector3) == 12 && sizeof(XeVector4) == 16, "tangent-space stream layout");

namespace
{
std::atomic<bool> sDebugOctrees{false};

void* aligned_malloc(size_t size, size_t alignment)
{
    if (size == 0)
    {
        return nullptr;
    }
    void* p = nullptr;
    if (posix_memalign(&p, alignment, size) != 0)
    {
        return nullptr;
    }
    return p;
}

void aligned_free(void* p)
{
    std::free(p);
}

size_t tex_coord_bytes(size_t n)
{
    return (8 * n + 15) & ~static_cast<size_t>(15);
}

size_t index_bytes(size_t m)
{
    return (2 * m + 15) & ~static_cast<size_t>(15);
}

// The triangle normals of side faces, per thread so that sides can be built
// on several threads at once. Only ever grows.
class TriangleNormalScratch
{
public:
    ~TriangleNormalScratch() { aligned_free(mData); }

    XeVector4a* reserve(size_t count)
    {
        if (count <= mCapacity)
        {
            return mData;
        }
        const size_t capacity = 2 * mCapacity + count;
        auto* data = static_cast<XeVector4a*>(aligned_malloc(capacity * sizeof(XeVector4a), 64));
        if (!data)
        {
            return nullptr;
        }
        if (mData)
        {
            xe_block_copy16(data, mData, mCapacity * sizeof(XeVector4a));
            aligned_free(mData);
        }
        mData = data;
        mCapacity = capacity;
        return mData;
    }

private:
    XeVector4a* mData = nullptr;
    size_t mCapacity = 0;
};

thread_local TriangleNormalScratch tTriangleNormals;

// Reads grid points, noting any index outside the grid instead of reading it.
class GridReader
{
public:
    explicit GridReader(const XeVolume::PointList& mesh) : mMesh(mesh) {}

    const XeVector4a& operator()(int64_t i)
    {
        if (i < 0 || static_cast<size_t>(i) >= mMesh.size())
        {
            mBad = true;
            return mZero;
        }
        return mMesh[static_cast<size_t>(i)];
    }

    bool bad() const { return mBad; }

private:
    const XeVolume::PointList& mMesh;
    XeVector4a mZero;
    bool mBad = false;
};

bool is_uncut_box(const XeVolume* volume, uint32_t type_mask)
{
    const XeVolumeParams& params = volume->getParams();
    return !(type_mask & XeVolumeFace::HOLLOW_MASK) && !(type_mask & XeVolumeFace::OPEN_MASK) &&
           params.getPathParams().getBegin() == 0.f && params.getPathParams().getEnd() == 1.f &&
           params.getProfileParams().getCurveType() == Xe_PCODE_PROFILE_SQUARE &&
           params.getPathParams().getCurveType() == Xe_PCODE_PATH_LINE;
}

// Twice the signed area of the triangle a, b, c in the profile plane.
float area2(const XeVector4a& a, const XeVector4a& b, const XeVector4a& c)
{
    return (a[0] * b[1] - b[0] * a[1]) + (b[0] * c[1] - c[0] * b[1]) + (c[0] * a[1] - a[0] * c[1]);
}

XeVector4a fast_normalized(XeVector4a v)
{
    v.normalize3fast();
    return v;
}
} // namespace

void xe_block_copy16(void* dst, const void* src, size_t bytes)
{
    XE_ASSERT((reinterpret_cast<uintptr_t>(dst) & 15) == 0 && (reinterpret_cast<uintptr_t>(src) & 15) == 0 &&
              (bytes & 15) == 0);
    auto* d = static_cast<float*>(dst);
    const auto* s = static_cast<const float*>(src);
    auto copy16 = [&d, &s]() {
        _mm_store_ps(d, _mm_load_ps(s));
        d += 4;
        s += 4;
    };
    size_t remaining = bytes;
    if (remaining > 64)
    {
        while ((reinterpret_cast<uintptr_t>(d) & 63) != 0 && remaining > 0)
        {
            copy16();
            remaining -= 16;
        }
        while (remaining > 64)
        {
            for (int i = 0; i < 4; ++i)
            {
                copy16();
            }
            remaining -= 64;
        }
    }
    while (remaining > 0)
    {
        copy16();
        remaining -= 16;
    }
}

void xe_calculate_tangent_array(int32_t vertex_count, const XeVector4a* positions, const XeVector4a* normals,
                                const XeVector2* tex_coords, int32_t triangle_count, const uint16_t* indices,
                                XeVector4a* tangents)
{
    if (vertex_count <= 0)
    {
        return;
    }
    std::vector<XeVector4a> scratch(2 * static_cast<size_t>(vertex_count));
    XeVector4a* tan1 = scratch.data();
    XeVector4a* tan2 = tan1 + vertex_count;

    for (int32_t k = 0; k < triangle_count; ++k)
    {
        const uint16_t i1 = indices[3 * k];
        const uint16_t i2 = indices[3 * k + 1];
        const uint16_t i3 = indices[3 * k + 2];
        if (i1 >= vertex_count || i2 >= vertex_count || i3 >= vertex_count)
        {
            continue;
        }
        const XeVector4a e1 = positions[i2] - positions[i1];
        const XeVector4a e2 = positions[i3] - positions[i1];
        const XeVector2& ta = tex_coords[i1];
        const XeVector2& tb = tex_coords[i2];
        const XeVector2& tc = tex_coords[i3];
        const float s1 = tb.x - ta.x;
        const float s2 = tc.x - ta.x;
        const float t1 = tb.y - ta.y;
        const float t2 = tc.y - ta.y;
        float r = s1 * t2 - s2 * t1;
        if (r * r > 1.1920929e-7f)
        {
            r = 1.f / r;
        }
        else
        {
            r = r > 0.f ? 1024.f : -1024.f;
        }
        const XeVector4a sdir = (e1 * t2 - e2 * t1) * r;
        const XeVector4a tdir = (e2 * s1 - e1 * s2) * r;
        for (uint16_t i : {i1, i2, i3})
        {
            tan1[i].add(sdir);
            tan2[i].add(tdir);
        }
    }

    for (int32_t a = 0; a < vertex_count; ++a)
    {
        const XeVector4a& n = normals[a];
        const XeVector4a& t = tan1[a];
        const XeVector4a d = t - n * n.dot3(t)[0];
        if (d.getLengthSquared3() > 0.00001f)
        {
            XeVector4a tangent = fast_normalized(d);
            XeVector4a ncrosst;
            ncrosst.setCross3(n, t);
            const float w = ncrosst.dot3(tan2[a])[0] >= 0.f ? 1.f : -1.f;
            tangent.set(tangent[0], tangent[1], tangent[2], w);
            tangents[a] = tangent;
        }
        else
        {
            tangents[a].set(0.f, 0.f, 1.f, 1.f);
        }
    }
}

// ---------------------------------------------------------------------------
// VertexData

XeVolumeFace::VertexData::VertexData()
{
    allocate();
}

XeVolumeFace::VertexData::VertexData(const VertexData& rhs) : mTexCoord(rhs.mTexCoord)
{
    allocate();
    mData[POSITION] = rhs.mData[POSITION];
    mData[NORMAL] = rhs.mData[NORMAL];
}

XeVolumeFace::VertexData& XeVolumeFace::VertexData::operator=(const VertexData& rhs)
{
    if (this != &rhs)
    {
        if (!mData)
        {
            allocate();
        }
        mData[POSITION] = rhs.mData[POSITION];
        mData[NORMAL] = rhs.mData[NORMAL];
        mTexCoord = rhs.mTexCoord;
    }
    return *this;
}

XeVolumeFace::VertexData::~VertexData()
{
    delete[] mData;
}

void XeVolumeFace::VertexData::allocate()
{
    mData = new XeVector4a[2];
}

bool XeVolumeFace::VertexData::operator==(const VertexData& rhs) const
{
    for (int i = 0; i < 3; ++i)
    {
        if (!(std::fabs(mData[POSITION][i] - rhs.mData[POSITION][i]) < 0.00001f) ||
            !(std::fabs(mData[NORMAL][i] - rhs.mData[NORMAL][i]) < 0.00001f))
        {
            return false;
        }
    }
    return mTexCoord == rhs.mTexCoord;
}

bool XeVolumeFace::VertexData::operator<(const VertexData& rhs) const
{
    const float lhs_values[8] = {mData[POSITION][0], mData[POSITION][1], mData[POSITION][2], mData[NORMAL][0],
                                 mData[NORMAL][1],   mData[NORMAL][2],   mTexCoord.x,        mTexCoord.y};
    const float rhs_values[8] = {rhs.mData[POSITION][0], rhs.mData[POSITION][1], rhs.mData[POSITION][2],
                                 rhs.mData[NORMAL][0],   rhs.mData[NORMAL][1],   rhs.mData[NORMAL][2],
                                 rhs.mTexCoord.x,        rhs.mTexCoord.y};
    for (int i = 0; i < 8; ++i)
    {
        if (lhs_values[i] != rhs_values[i])
        {
            return lhs_values[i] < rhs_values[i];
        }
    }
    return false;
}

// ---------------------------------------------------------------------------
// Storage

XeVolumeFace::XeVolumeFace()
{
    allocateExtents();
    mExtents[0].splat(-0.5f);
    mExtents[1].splat(0.5f);
}

XeVolumeFace::XeVolumeFace(const XeVolumeFace& src)
{
    allocateExtents();
    *this = src;
}

XeVolumeFace::~XeVolumeFace()
{
    delete[] mExtents;
    mExtents = nullptr;
    mCenter = nullptr;
    freeData();
}

void XeVolumeFace::allocateExtents()
{
    mExtents = new XeVector4a[3];
    mCenter = mExtents + 2;
}

XeVolumeFace& XeVolumeFace::operator=(const XeVolumeFace& src)
{
    if (&src == this)
    {
        return *this;
    }
    mID = src.mID;
    mTypeMask = src.mTypeMask;
    mBeginS = src.mBeginS;
    mBeginT = src.mBeginT;
    mNumS = src.mNumS;
    mNumT = src.mNumT;
    mExtents[0] = src.mExtents[0];
    mExtents[1] = src.mExtents[1];
    *mCenter = *src.mCenter;

    mNumVertices = 0;
    mNumIndices = 0;
    freeData();
    resizeVertices(src.mNumVertices);
    resizeIndices(src.mNumIndices);

    if (mNumVertices)
    {
        const size_t n = static_cast<size_t>(mNumVertices);
        xe_block_copy16(mPositions, src.mPositions, n * sizeof(XeVector4a));
        if (src.mNormals)
        {
            xe_block_copy16(mNormals, src.mNormals, n * sizeof(XeVector4a));
        }
        if (src.mTexCoords)
        {
            xe_block_copy16(mTexCoords, src.mTexCoords, tex_coord_bytes(n));
        }
        if (src.mTangents)
        {
            allocateTangents(mNumVertices);
            if (mTangents)
            {
                xe_block_copy16(mTangents, src.mTangents, n * sizeof(XeVector4a));
            }
        }
        else
        {
            aligned_free(mTangents);
            mTangents = nullptr;
        }
        if (src.mWeights)
        {
            allocateWeights(mNumVertices);
            if (mWeights)
            {
                xe_block_copy16(mWeights, src.mWeights, n * sizeof(XeVector4a));
            }
            mWeightsChecked = src.mWeightsChecked;
        }
        else
        {
            aligned_free(mWeights);
            mWeights = nullptr;
            mWeightsChecked = false;
        }
    }

    if (mNumIndices)
    {
        xe_block_copy16(mIndices, src.mIndices, index_bytes(static_cast<size_t>(mNumIndices)));
    }
    else
    {
        aligned_free(mIndices);
        mIndices = nullptr;
    }

    mOptimized = src.mOptimized;
    mNormalizedScale = src.mNormalizedScale;
    return *this;
}

void XeVolumeFace::freeData()
{
    aligned_free(mPositions);
    mPositions = nullptr;
    mNormals = nullptr;
    mTexCoords = nullptr;
    aligned_free(mIndices);
    mIndices = nullptr;
    aligned_free(mTangents);
    mTangents = nullptr;
    aligned_free(mWeights);
    mWeights = nullptr;
    destroyOctree();
}

void XeVolumeFace::resizeVertices(int32_t num_verts)
{
    // The octree's triangles point into the block about to go, and the rig
    // extents describe it.
    destroyOctree();
    mRiggingInfo.clear();
    aligned_free(mPositions);
    mPositions = nullptr;
    mNormals = nullptr;
    mTexCoords = nullptr;
    aligned_free(mTangents);
    mTangents = nullptr;

    if (num_verts > 0)
    {
        const size_t n = static_cast<size_t>(num_verts);
        const size_t bytes = 2 * n * sizeof(XeVector4a) + tex_coord_bytes(n);
        mPositions = static_cast<XeVector4a*>(aligned_malloc(bytes, 64));
    }
    if (mPositions)
    {
        mNormals = mPositions + num_verts;
        mTexCoords = reinterpret_cast<XeVector2*>(mNormals + num_verts);
        mNumVertices = num_verts;
    }
    else
    {
        mNumVertices = 0;
    }
    mNumAllocatedVertices = mNumVertices;
}

void XeVolumeFace::resizeIndices(int32_t num_indices)
{
    aligned_free(mIndices);
    mIndices = nullptr;
    if (num_indices > 0)
    {
        mIndices = static_cast<uint16_t*>(aligned_malloc(index_bytes(static_cast<size_t>(num_indices)), 16));
    }
    mNumIndices = mIndices ? num_indices : 0;
}

void XeVolumeFace::allocateTangents(int32_t num_verts)
{
    aligned_free(mTangents);
    mTangents = nullptr;
    if (num_verts > 0)
    {
        mTangents = static_cast<XeVector4a*>(aligned_malloc(static_cast<size_t>(num_verts) * 16, 16));
    }
}

void XeVolumeFace::allocateWeights(int32_t num_verts)
{
    aligned_free(mWeights);
    mWeights = nullptr;
    if (num_verts > 0)
    {
        mWeights = static_cast<XeVector4a*>(aligned_malloc(static_cast<size_t>(num_verts) * 16, 16));
    }
}

void XeVolumeFace::fillFromLegacyData(const std::vector<VertexData>& vertices, const std::vector<uint16_t>& indices)
{
    resizeVertices(static_cast<int32_t>(vertices.size()));
    resizeIndices(static_cast<int32_t>(indices.size()));
    for (int32_t i = 0; i < mNumVertices; ++i)
    {
        mPositions[i] = vertices[i].getPosition();
        mNormals[i] = vertices[i].getNormal();
        mTexCoords[i] = vertices[i].mTexCoord;
    }
    for (int32_t i = 0; i < mNumIndices; ++i)
    {
        mIndices[i] = indices[i];
    }
}

bool XeVolumeFace::makeEmpty()
{
    resizeVertices(0);
    resizeIndices(0);
    return true;
}

void XeVolumeFace::setBoxFromPositions()
{
    if (mNumVertices <= 0)
    {
        return;
    }
    XeVector4a lo = mPositions[0];
    XeVector4a hi = mPositions[0];
    for (int32_t i = 1; i < mNumVertices; ++i)
    {
        lo.setMin(lo, mPositions[i]);
        hi.setMax(hi, mPositions[i]);
    }
    mExtents[0] = lo;
    mExtents[1] = hi;
    *mCenter = (lo + hi) * 0.5f;
}

// ---------------------------------------------------------------------------
// Builders

bool XeVolumeFace::create(XeVolume* volume, bool partial_build)
{
    destroyOctree();
    if (mTypeMask & CAP_MASK)
    {
        return createCap(volume, partial_build);
    }
    if ((mTypeMask & END_MASK) || (mTypeMask & SIDE_MASK))
    {
        return createSide(volume, partial_build);
    }
    XE_ERRS() << "Unknown/uninitialized face type!";
}

bool XeVolumeFace::createUnCutCubeCap(XeVolume* volume, bool partial_build)
{
    const XeVolume::PointList& mesh = volume->getMesh();
    const XeProfile::PointList& profile = volume->getProfile().getProfile();
    const int32_t max_s = volume->getProfile().getTotal();
    const int32_t max_t = volume->getPath().getPathLength();
    const uint32_t grid_size = (static_cast<uint32_t>(profile.size()) - 1) >> 2;
    if (profile.empty() || grid_size == 0)
    {
        return makeEmpty();
    }
    const int32_t g = static_cast<int32_t>(grid_size);
    const int32_t num_vertices = (g + 1) * (g + 1);
    if (num_vertices > MAX_VERTICES)
    {
        XE_WARNS("XeVOLUME") << "Cap of " << num_vertices << " vertices exceeds the 16-bit index range";
        makeEmpty();
        return false;
    }

    const int64_t offset = (mTypeMask & TOP_MASK) ? static_cast<int64_t>(max_t - 1) * max_s : mBeginS;
    GridReader grid(mesh);
    XeVector4a corners[4];
    XeVector2 corner_tc[4];
    for (int k = 0; k < 4; ++k)
    {
        corners[k] = grid(offset + g * k);
        const XeVector4a& p = profile[static_cast<size_t>(g * k)];
        corner_tc[k].set(p[0] + 0.5f, 0.5f - p[1]);
    }
    if (grid.bad())
    {
        XE_WARNS("XeVOLUME") << "Cap reaches beyond the volume's grid";
        makeEmpty();
        return false;
    }

    XeVector4a normal;
    normal.setCross3(corners[1] - corners[0], corners[2] - corners[1]);
    normal.normalize3fast();
    if (mTypeMask & TOP_MASK)
    {
        std::swap(corner_tc[0], corner_tc[3]);
        std::swap(corner_tc[1], corner_tc[2]);
    }
    else
    {
        normal = normal * -1.f;
    }

    resizeVertices(num_vertices);
    if (mNumVertices != num_vertices)
    {
        return false;
    }
    const float step = 1.f / static_cast<float>(g);
    int32_t v = 0;
    for (int32_t gx = 0; gx <= g; ++gx)
    {
        for (int32_t gy = 0; gy <= g; ++gy)
        {
            const float a = static_cast<float>(gx) * step;
            const float b = static_cast<float>(gy) * step;
            mPositions[v] = corners[0] + (corners[1] - corners[0]) * a + (corners[3] - corners[0]) * b;
            mTexCoords[v] = corner_tc[0] + (corner_tc[1] - corner_tc[0]) * a + (corner_tc[3] - corner_tc[0]) * b;
            mNormals[v] = normal;
            ++v;
        }
    }
    setBoxFromPositions();

    const int32_t num_indices = 6 * g * g;
    if (partial_build && mNumIndices == num_indices)
    {
        return true;
    }
    resizeIndices(num_indices);
    if (mNumIndices != num_indices)
    {
        return false;
    }
    const int32_t offsets[6] = {0, 1, g + 2, g + 2, g + 1, 0};
    const bool top = (mTypeMask & TOP_MASK) != 0;
    int32_t idx = 0;
    for (int32_t gx = 0; gx < g; ++gx)
    {
        for (int32_t gy = 0; gy < g; ++gy)
        {
            const int32_t base = gy * (g + 1) + gx;
            for (int i = 0; i < 6; ++i)
            {
                mIndices[idx++] = static_cast<uint16_t>(base + offsets[top ? 5 - i : i]);
            }
        }
    }
    return true;
}

bool XeVolumeFace::createCap(XeVolume* volume, bool partial_build)
{
    if (is_uncut_box(volume, mTypeMask))
    {
        return createUnCutCubeCap(volume, partial_build);
    }

    const XeVolume::PointList& mesh = volume->getMesh();
    const XeProfile::PointList& profile = volume->getProfile().getProfile();
    const int32_t max_s = volume->getProfile().getTotal();
    const int32_t max_t = volume->getPath().getPathLength();
    const int32_t num_points = static_cast<int32_t>(profile.size());
    const bool hollow = (mTypeMask & HOLLOW_MASK) != 0;
    const bool closed = !hollow && !(mTypeMask & OPEN_MASK);
    const bool top = (mTypeMask & TOP_MASK) != 0;

    const int32_t num_vertices = closed ? num_points + 1 : num_points;
    const int32_t num_indices = closed ? 3 * num_points - 3 : 3 * num_points - 6;
    // Too few profile points for one triangle: nothing to draw, and no
    // triangle to take the normal from.
    if (num_indices <= 0)
    {
        return makeEmpty();
    }
    if (num_vertices > MAX_VERTICES)
    {
        XE_WARNS("XeVOLUME") << "Cap of " << num_vertices << " vertices exceeds the 16-bit index range";
        makeEmpty();
        return false;
    }

    resizeVertices(num_vertices);
    resizeIndices(num_indices);
    if (mNumVertices != num_vertices || mNumIndices != num_indices)
    {
        return false;
    }

    const int64_t offset = top ? static_cast<int64_t>(max_t - 1) * max_s : mBeginS;
    GridReader grid(mesh);
    XeVector4a lo = grid(offset);
    XeVector4a hi = lo;
    XeVector2 tc_lo;
    XeVector2 tc_hi;
    for (int32_t k = 0; k < num_points; ++k)
    {
        const XeVector4a& p = profile[static_cast<size_t>(k)];
        const XeVector2 tc(p[0] + 0.5f, top ? p[1] + 0.5f : 0.5f - p[1]);
        if (k == 0)
        {
            tc_lo = tc;
            tc_hi = tc;
        }
        const XeVector4a& pos = grid(offset + k);
        mPositions[k] = pos;
        mTexCoords[k] = tc;
        lo.setMin(lo, pos);
        hi.setMax(hi, pos);
        tc_lo.set(std::min(tc_lo.x, tc.x), std::min(tc_lo.y, tc.y));
        tc_hi.set(std::max(tc_hi.x, tc.x), std::max(tc_hi.y, tc.y));
    }
    if (grid.bad())
    {
        XE_WARNS("XeVOLUME") << "Cap reaches beyond the volume's grid";
        makeEmpty();
        return false;
    }
    mExtents[0] = lo;
    mExtents[1] = hi;
    *mCenter = (lo + hi) * 0.5f;
    if (closed)
    {
        mPositions[num_points] = *mCenter;
        mTexCoords[num_points] = (tc_lo + tc_hi) * 0.5f;
    }

    const int32_t n = mNumVertices;
    int32_t idx = 0;
    auto emit = [this, &idx](int32_t a, int32_t b, int32_t c) {
        mIndices[idx++] = static_cast<uint16_t>(a);
        mIndices[idx++] = static_cast<uint16_t>(b);
        mIndices[idx++] = static_cast<uint16_t>(c);
    };
    if (hollow)
    {
        int32_t pt1 = 0;
        int32_t pt2 = n - 1;
        while (pt2 - pt1 > 1)
        {
            const XeVector4a& p1 = profile[pt1];
            const XeVector4a& p2 = profile[pt2];
            const XeVector4a& pa = profile[pt1 + 1];
            const XeVector4a& pb = profile[pt2 - 1];
            const bool tri_1a2 = area2(p1, pa, p2) >= 0.f && area2(p2, pa, pb) >= 0.f;
            const bool tri_21b = area2(p2, p1, pb) >= 0.f && area2(p1, pb, pa) >= 0.f;
            bool use_tri1a2 = false;
            if (tri_1a2)
            {
                use_tri1a2 = !tri_21b || (pa - p1).getLengthSquared3() < (pb - p2).getLengthSquared3();
            }
            if (use_tri1a2)
            {
                top ? emit(pt1, pt1 + 1, pt2) : emit(pt1, pt2, pt1 + 1);
                ++pt1;
            }
            else
            {
                top ? emit(pt1, pt2 - 1, pt2) : emit(pt1, pt2, pt2 - 1);
                --pt2;
            }
        }
    }
    else
    {
        const int32_t c = n - 1;
        for (int32_t i = 0; i < n - 2; ++i)
        {
            top ? emit(c, i, i + 1) : emit(c, i + 1, i);
        }
    }

    const XeVector4a& v0 = mPositions[mIndices[0]];
    XeVector4a normal;
    normal.setCross3(mPositions[mIndices[1]] - v0, mPositions[mIndices[2]] - v0);
    if (normal.getLengthSquared3() > 0.00001f)
    {
        normal.normalize3fast();
    }
    else
    {
        normal.set(0.f, 0.f, normal[2] >= 0.f ? 1.f : -1.f);
    }
    for (int32_t i = 0; i < mNumVertices; ++i)
    {
        mNormals[i] = normal;
    }
    (void)partial_build;
    return true;
}

bool XeVolumeFace::createSide(XeVolume* volume, bool partial_build)
{
    const XeVolume::PointList& mesh = volume->getMesh();
    const XeProfile::PointList& profile = volume->getProfile().getProfile();
    const XePath::PointList& path = volume->getPath().getPath();
    const XeVolumeParams& params = volume->getParams();
    const int32_t max_s = volume->getProfile().getTotal();

    const int64_t wide_vertices = static_cast<int64_t>(mNumS) * mNumT;
    if (mNumS < 0 || mNumT < 0 || wide_vertices > MAX_VERTICES)
    {
        XE_WARNS("XeVOLUME") << "Side of " << wide_vertices << " vertices exceeds the 16-bit index range";
        makeEmpty();
        return false;
    }
    const int32_t num_vertices = static_cast<int32_t>(wide_vertices);
    const int32_t num_indices = (mNumS > 1 && mNumT > 1) ? 6 * (mNumS - 1) * (mNumT - 1) : 0;
    if (mBeginT < 0 || static_cast<size_t>(mBeginT) + mNumT > path.size() || mBeginS < 0 ||
        (mNumS > 0 && static_cast<size_t>(mBeginS) >= profile.size()))
    {
        XE_WARNS("XeVOLUME") << "Side face reaches beyond the profile or the path";
        makeEmpty();
        return false;
    }

    // Only the same layout can keep its indices.
    if (num_vertices != mNumVertices || num_indices != mNumIndices)
    {
        partial_build = false;
    }
    if (!partial_build)
    {
        resizeVertices(num_vertices);
        resizeIndices(num_indices);
        if (mNumVertices != num_vertices || mNumIndices != num_indices)
        {
            return false;
        }
    }
    if (num_vertices == 0)
    {
        return true;
    }

    const float begin_stex = std::floor(profile[static_cast<size_t>(mBeginS)][2]);
    const bool flat = (mTypeMask & FLAT_MASK) != 0;
    const bool doubling = (mTypeMask & INNER_MASK) && flat && mNumS > 2;
    const int32_t num_s = doubling ? mNumS / 2 : mNumS;
    const uint8_t sculpt_type = params.getSculptType();
    const bool reverse_s = ((sculpt_type & Xe_SCULPT_FLAG_INVERT) != 0) != ((sculpt_type & Xe_SCULPT_FLAG_MIRROR) != 0);

    GridReader grid(mesh);
    int32_t cur = 0;
    auto put = [this, &cur](const XeVector4a& pos, float ss, float tt) {
        if (cur < mNumVertices)
        {
            mPositions[cur] = pos;
            mTexCoords[cur].set(ss, tt);
        }
        ++cur;
    };
    for (int32_t t = mBeginT; t < mBeginT + mNumT; ++t)
    {
        const float tt = path[static_cast<size_t>(t)].mTexT;
        for (int32_t s = 0; s < num_s; ++s)
        {
            float ss;
            if (mTypeMask & END_MASK)
            {
                ss = s > 0 ? 1.f : 0.f;
            }
            else
            {
                const size_t column = static_cast<size_t>(mBeginS + s);
                ss = column < profile.size() ? profile[column][2] : 1.f;
                if (flat)
                {
                    ss -= begin_stex;
                }
            }
            if (reverse_s)
            {
                ss = 1.f - ss;
            }
            const int64_t row = (mBeginS + s >= max_s) ? t - 1 : t;
            const XeVector4a& pos = grid(mBeginS + s + static_cast<int64_t>(max_s) * row);
            put(pos, ss, tt);
            if (doubling && s > 0)
            {
                put(pos, ss, tt);
            }
        }
        if (doubling)
        {
            const int32_t s0 = (mTypeMask & OPEN_MASK) ? num_s - 1 : 0;
            const XeVector4a& pos = grid(mBeginS + s0 + static_cast<int64_t>(max_s) * t);
            put(pos, profile[static_cast<size_t>(mBeginS + s0)][2] - begin_stex, tt);
        }
    }
    if (grid.bad() || cur != mNumVertices)
    {
        XE_WARNS("XeVOLUME") << "Side face does not fit the volume's grid";
        makeEmpty();
        return false;
    }

    setBoxFromPositions();
    if (mNumVertices & 1)
    {
        mTexCoords[mNumVertices] = mTexCoords[mNumVertices - 1];
    }
    XeVector2 tc_lo = mTexCoords[0];
    XeVector2 tc_hi = mTexCoords[0];
    for (int32_t i = 0; i < mNumVertices; ++i)
    {
        tc_lo.set(std::min(tc_lo.x, mTexCoords[i].x), std::min(tc_lo.y, mTexCoords[i].y));
        tc_hi.set(std::max(tc_hi.x, mTexCoords[i].x), std::max(tc_hi.y, mTexCoords[i].y));
    }
    mTexCoordExtents[0] = tc_lo;
    mTexCoordExtents[1] = tc_hi;

    if (!partial_build)
    {
        int32_t idx = 0;
        for (int32_t t = 0; t < mNumT - 1; ++t)
        {
            for (int32_t s = 0; s < mNumS - 1; ++s)
            {
                const uint16_t a = static_cast<uint16_t>(s + mNumS * t);
                const uint16_t b = static_cast<uint16_t>(s + mNumS * (t + 1));
                mIndices[idx++] = a;
                mIndices[idx++] = static_cast<uint16_t>(b + 1);
                mIndices[idx++] = b;
                mIndices[idx++] = a;
                mIndices[idx++] = static_cast<uint16_t>(a + 1);
                mIndices[idx++] = static_cast<uint16_t>(b + 1);
            }
        }
    }

    // Normals: each triangle's unnormalised normal added to its vertices,
    // once more to one vertex per triangle to even out the two halves of a
    // quad.
    for (int32_t i = 0; i < mNumVertices; ++i)
    {
        mNormals[i].clear();
    }
    const int32_t triangle_count = mNumIndices / 3;
    XeVector4a* triangle_normals = tTriangleNormals.reserve(static_cast<size_t>(triangle_count));
    if (triangle_count > 0 && !triangle_normals)
    {
        XE_WARNS("XeVOLUME") << "Resize of triangle_normals to " << triangle_count << " failed";
        return false;
    }
    for (int32_t k = 0; k < triangle_count; ++k)
    {
        const XeVector4a& p0 = mPositions[mIndices[3 * k]];
        triangle_normals[k].setCross3(p0 - mPositions[mIndices[3 * k + 1]], p0 - mPositions[mIndices[3 * k + 2]]);
    }
    for (int32_t k = 0; k < triangle_count; ++k)
    {
        const XeVector4a& c = triangle_normals[k];
        const uint16_t* tri = mIndices + 3 * k;
        mNormals[tri[0]].add(c);
        mNormals[tri[1]].add(c);
        mNormals[tri[2]].add(c);
        mNormals[(k & 1) ? tri[2] : tri[1]].add(c);
    }

    if (mNumT >= 2 && mNumS >= 1)
    {
        applySeams(volume);
    }
    return true;
}

void XeVolumeFace::applySeams(XeVolume* volume)
{
    const XeVolumeParams& params = volume->getParams();
    const int32_t ns = mNumS;
    const int32_t nt = mNumT;
    const bool bottom_converges = (mPositions[0] - mPositions[ns * (nt - 2)]).getLengthSquared3() < 0.000001f;
    const bool top_converges =
        (mPositions[ns - 1] - mPositions[ns * (nt - 1) - 1]).getLengthSquared3() < 0.000001f;

    auto wrap_t = [this, ns, nt]() {
        for (int32_t s = 0; s < ns; ++s)
        {
            const XeVector4a sum = mNormals[s] + mNormals[s + ns * (nt - 1)];
            mNormals[s] = sum;
            mNormals[s + ns * (nt - 1)] = sum;
        }
    };
    auto wrap_s = [this, ns, nt]() {
        for (int32_t t = 0; t < nt; ++t)
        {
            const XeVector4a sum = mNormals[ns * t] + mNormals[ns * t + ns - 1];
            mNormals[ns * t] = sum;
            mNormals[ns * t + ns - 1] = sum;
        }
    };

    switch (params.getSculptType() & Xe_SCULPT_TYPE_MASK)
    {
    case Xe_SCULPT_TYPE_NONE:
        if (!volume->getPath().isOpen())
        {
            wrap_t();
        }
        if (!volume->getProfile().isOpen() && !bottom_converges)
        {
            wrap_s();
        }
        if (params.getPathParams().getCurveType() == Xe_PCODE_PATH_CIRCLE &&
            (params.getProfileParams().getCurveType() & Xe_PCODE_PROFILE_MASK) == Xe_PCODE_PROFILE_CIRCLE_HALF)
        {
            for (int32_t t = 0; t < nt; ++t)
            {
                if (bottom_converges)
                {
                    mNormals[ns * t].set(1.f, 0.f, 0.f);
                }
                if (top_converges)
                {
                    mNormals[ns * t + ns - 1].set(-1.f, 0.f, 0.f);
                }
            }
        }
        break;
    case Xe_SCULPT_TYPE_SPHERE:
    {
        // The poles: every normal of the first and of the last row becomes
        // the sum of its row.
        XeVector4a first;
        XeVector4a last;
        for (int32_t s = 0; s < ns; ++s)
        {
            first.add(mNormals[s]);
            last.add(mNormals[ns * (nt - 1) + s]);
        }
        for (int32_t s = 0; s < ns; ++s)
        {
            mNormals[s] = first;
            mNormals[ns * (nt - 1) + s] = last;
        }
        wrap_s();
        break;
    }
    case Xe_SCULPT_TYPE_TORUS:
        wrap_s();
        wrap_t();
        break;
    case Xe_SCULPT_TYPE_CYLINDER:
        wrap_s();
        break;
    default:
        break;
    }
}

void XeVolumeFace::createTangents()
{
    if (mTangents || mNumVertices <= 0)
    {
        return;
    }
    allocateTangents(mNumVertices);
    if (!mTangents)
    {
        return;
    }
    for (int32_t i = 0; i < mNumVertices; ++i)
    {
        mTangents[i].clear();
    }
    xe_calculate_tangent_array(mNumVertices, mPositions, mNormals, mTexCoords, mNumIndices / 3, mIndices,
                               mTangents);
    for (int32_t i = 0; i < mNumVertices; ++i)
    {
        mNormals[i].normalize3fast();
    }
}

// ---------------------------------------------------------------------------
// Silhouette edges

void XeVolumeFace::generateSilhouetteEdge(XeVolume* volume, std::vector<int32_t>& edges) const
{
    if (volume->isMeshAssetLoaded())
    {
        return;
    }
    if (mTypeMask & CAP_MASK)
    {
        if (!is_uncut_box(volume, mTypeMask))
        {
            return;
        }
        const int32_t g =
            static_cast<int32_t>((static_cast<uint32_t>(volume->getProfile().getProfile().size()) - 1) >> 2);
        // Only the grid the cap was built from has this topology.
        if (g <= 0 || 6 * g * g != mNumIndices)
        {
            return;
        }
        edges.resize(static_cast<size_t>(mNumIndices));
        const bool top = (mTypeMask & TOP_MASK) != 0;
        size_t cur = 0;
        for (int32_t gx = 0; gx < g; ++gx)
        {
            for (int32_t gy = 0; gy < g; ++gy)
            {
                const int32_t e = 2 * g * gy + 2 * gx;
                const int32_t entries_top[6] = {gx > 0 ? e : -1,     gy < g - 1 ? e : -1, e,
                                                gx < g - 1 ? e : -1, gy > 0 ? e : -1,     e};
                const int32_t entries_bottom[6] = {gy > 0 ? e : -1,     gx < g - 1 ? e : -1, e,
                                                   gy < g - 1 ? e : -1, gx > 0 ? e : -1,     e};
                for (int i = 0; i < 6; ++i)
                {
                    edges[cur++] = top ? entries_top[i] : entries_bottom[i];
                }
            }
        }
        return;
    }
    if (!(mTypeMask & (SIDE_MASK | END_MASK)))
    {
        XE_ERRS() << "Unknown/uninitialized face type!";
    }
    if (mNumS < 2 || mNumT < 2 || 6 * (mNumS - 1) * (mNumT - 1) != mNumIndices)
    {
        return;
    }
    const bool flat = (mTypeMask & FLAT_MASK) != 0;
    const bool profile_open = volume->getProfile().isOpen();
    const bool path_open = volume->getPath().isOpen();
    const bool no_t_wrap = mNumT < 4 || path_open;
    const bool no_s_wrap = flat || profile_open;
    const int32_t w = mNumS - 1;
    edges.resize(static_cast<size_t>(mNumIndices));
    size_t cur = 0;
    for (int32_t t = 0; t < mNumT - 1; ++t)
    {
        for (int32_t s = 0; s < mNumS - 1; ++s)
        {
            const int32_t q = s + w * t;
            edges[cur++] = 2 * q + 1;
            edges[cur++] = t < mNumT - 2 ? 2 * (q + w) + 1 : (no_t_wrap ? -1 : 2 * s + 1);
            edges[cur++] = s > 0 ? 2 * q - 1 : (no_s_wrap ? -1 : 2 * (w * t + mNumS - 2) + 1);
            edges[cur++] = t > 0 ? 2 * (q - w) : (no_t_wrap ? -1 : 2 * (w * (mNumT - 2) + s));
            edges[cur++] = s < mNumS - 2 ? 2 * (q + 1) : (no_s_wrap ? -1 : 2 * w * t);
            edges[cur++] = 2 * q;
        }
    }
}

// ---------------------------------------------------------------------------
// Octree

void XeVolumeFace::setDebugOctrees(bool debug)
{
    sDebugOctrees = debug;
}

bool XeVolumeFace::getDebugOctrees()
{
    return sDebugOctrees;
}

void XeVolumeFace::createOctree(float scaler, const XeVector4a& center, const XeVector4a& size)
{
    if (mOctree)
    {
        return;
    }
    mOctree = new XeVolumeOctree(center, size, nullptr);
    new XeVolumeOctreeListener(mOctree.get());

    const int32_t num_triangles = mNumIndices / 3;
    mOctreeTriangles.reset(num_triangles > 0 ? new XeVolumeTriangle[static_cast<size_t>(num_triangles)] : nullptr);
    for (int32_t j = 0; j < num_triangles; ++j)
    {
        XeVolumeTriangle& tri = mOctreeTriangles[static_cast<size_t>(j)];
        bool valid = true;
        for (int k = 0; k < 3; ++k)
        {
            const uint16_t index = mIndices[3 * j + k];
            valid = valid && index < mNumVertices;
            tri.mIndex[k] = index;
            tri.mV[k] = index < mNumVertices ? &mPositions[index] : nullptr;
        }
        // A triangle that names a vertex the face does not have stays out of
        // the tree rather than read past the positions.
        if (!valid)
        {
            continue;
        }
        XeVector4a lo;
        XeVector4a hi;
        lo.setMin(*tri.mV[0], *tri.mV[1]);
        lo.setMin(lo, *tri.mV[2]);
        hi.setMax(*tri.mV[0], *tri.mV[1]);
        hi.setMax(hi, *tri.mV[2]);
        tri.mPositionGroup = (lo + hi) * 0.5f;
        tri.mRadius = (hi - lo).getLength3() * scaler;
        mOctree->insert(&tri);
    }

    while (!mOctree->balance())
    {
    }

    XeVolumeOctreeRebound rebound;
    rebound.traverse(mOctree.get());

    if (getDebugOctrees())
    {
        XeVolumeOctreeValidate validate;
        validate.traverse(mOctree.get());
    }
}

void XeVolumeFace::destroyOctree()
{
    mOctree = nullptr;
    mOctreeTriangles.reset();
}

// ---------------------------------------------------------------------------
// Welding, cache order and tangents

namespace
{
// A vertex block of the face layout for n vertices: positions, normals, then
// texture coordinates. Null when n is 0 or memory is short.
XeVector4a* allocate_vertex_block(size_t n)
{
    return static_cast<XeVector4a*>(aligned_malloc(2 * n * sizeof(XeVector4a) + tex_coord_bytes(n), 64));
}

// Reports exhausted memory to the user, then ends the program.
[[noreturn]] void out_of_memory(const std::string& message)
{
    XeError::UserAlert::raiseOutOfMemory();
    XE_ERRS() << message;
}

// One axis of a weld key: the position's place within the extents, in
// 65536 steps. An axis of no extent (a flat face) gives every vertex the
// same value, and positions outside the extents are held at its ends.
uint64_t weld_key_axis(float pos, float lo, float range)
{
    float q = range > 0.f ? (pos - lo) / range : 0.f;
    if (!(q > 0.f))
    {
        q = 0.f;
    }
    q = std::min(q, 1.f);
    return static_cast<uint64_t>(static_cast<uint32_t>(q * 65535.f)) & 0xFFFF;
}

// The welding test of VertexData::compareNormal, read straight from a face's
// arrays (missing normals and texture coordinates count as zero), so that the
// weld copies no vertex.
class WeldTest
{
public:
    WeldTest(const XeVolumeFace& face, float angle_cutoff) : mFace(face), mCutoff(angle_cutoff) {}

    // Whether the vertex `entry` of the face takes the vertex `vertex`.
    bool operator()(uint16_t entry, uint16_t vertex) const
    {
        const XeVector4a& p = mFace.mPositions[entry];
        const XeVector4a& q = mFace.mPositions[vertex];
        for (int i = 0; i < 3; ++i)
        {
            if (!(std::fabs(p[i] - q[i]) < 0.00001f))
            {
                return false;
            }
        }
        const XeVector2 s = texCoord(entry);
        const XeVector2 t = texCoord(vertex);
        if (!(std::fabs(s.x - t.x) < 0.00001f) || !(std::fabs(s.y - t.y) < 0.00001f))
        {
            return false;
        }
        const XeVector4a n = normal(entry);
        const XeVector4a m = normal(vertex);
        if (mCutoff > 1.f)
        {
            for (int i = 0; i < 3; ++i)
            {
                if (!(std::fabs(n[i] - m[i]) < 0.00001f))
                {
                    return false;
                }
            }
            return true;
        }
        return n.dot3(m)[0] > mCutoff;
    }

    XeVector4a normal(uint16_t v) const { return mFace.mNormals ? mFace.mNormals[v] : XeVector4a(); }
    XeVector2 texCoord(uint16_t v) const { return mFace.mTexCoords ? mFace.mTexCoords[v] : XeVector2(); }

private:
    const XeVolumeFace& mFace;
    const float mCutoff;
};

// Weld keys to the chain of welded vertices made under each key, in the order
// they were made. Open addressing over a power-of-two table at most half
// full: there are never more keys than vertices.
class WeldKeyTable
{
public:
    struct Chain
    {
        uint64_t key = EMPTY;
        int32_t first = -1;
        int32_t last = -1;
    };

    explicit WeldKeyTable(size_t keys)
    {
        size_t size = 2;
        while (size < 2 * keys)
        {
            size *= 2;
        }
        mSlots.resize(size);
        mMask = size - 1;
    }

    // The chain of the key, empty when the key is new.
    Chain& operator[](uint64_t key)
    {
        size_t i = static_cast<size_t>((key * 0x9E3779B97F4A7C15ull) >> 32) & mMask;
        while (mSlots[i].key != key && mSlots[i].key != EMPTY)
        {
            i = (i + 1) & mMask;
        }
        mSlots[i].key = key;
        return mSlots[i];
    }

private:
    // Keys have 48 bits.
    static constexpr uint64_t EMPTY = ~uint64_t(0);
    std::vector<Chain> mSlots;
    size_t mMask = 0;
};

// The capacity a vertex block reaches when n vertices are pushed one by one
// into an empty face (pushVertex doubles it past each full block).
int32_t pushed_capacity(int32_t n)
{
    int32_t capacity = 0;
    while (capacity < n)
    {
        capacity = 2 * (capacity + 1);
    }
    return capacity;
}

// A scale component that can be divided by.
float usable_scale(float s)
{
    return std::isfinite(s) && s != 0.f ? s : 1.f;
}

// A zero vector stays zero rather than turning into NaNs.
XeVector4a scale_and_normalize(const XeVector4a& v, const XeVector4a& scale)
{
    XeVector4a r = v * scale;
    if (r.getLengthSquared3() > 0.f)
    {
        r.normalize3();
    }
    return r;
}
} // namespace

bool XeVolumeFace::VertexData::compareNormal(const VertexData& rhs, float angle_cutoff) const
{
    for (int i = 0; i < 3; ++i)
    {
        if (!(std::fabs(mData[POSITION][i] - rhs.mData[POSITION][i]) < 0.00001f))
        {
            return false;
        }
    }
    if (!(std::fabs(mTexCoord.x - rhs.mTexCoord.x) < 0.00001f) ||
        !(std::fabs(mTexCoord.y - rhs.mTexCoord.y) < 0.00001f))
    {
        return false;
    }
    if (angle_cutoff > 1.f)
    {
        for (int i = 0; i < 3; ++i)
        {
            if (!(std::fabs(mData[NORMAL][i] - rhs.mData[NORMAL][i]) < 0.00001f))
            {
                return false;
            }
        }
        return true;
    }
    return mData[NORMAL].dot3(rhs.mData[NORMAL])[0] > angle_cutoff;
}

void XeVolumeFace::getVertexData(uint16_t index, VertexData& out) const
{
    out.setPosition(mPositions[index]);
    out.setNormal(mNormals ? mNormals[index] : XeVector4a());
    out.mTexCoord = mTexCoords ? mTexCoords[index] : XeVector2();
}

void XeVolumeFace::pushVertex(const XeVector4a& pos, const XeVector4a& norm, const XeVector2& tc)
{
    if (mNumVertices + 1 > mNumAllocatedVertices)
    {
        const int32_t capacity = 2 * (mNumVertices + 1);
        const size_t c = static_cast<size_t>(capacity);
        XeVector4a* block = allocate_vertex_block(c);
        if (!block)
        {
            out_of_memory("Failed to allocate " + std::to_string(capacity) + " vertices in pushVertex");
        }
        XeVector4a* normals = block + c;
        auto* tex_coords = reinterpret_cast<XeVector2*>(normals + c);
        const size_t n = static_cast<size_t>(mNumVertices);
        if (n)
        {
            // Through the old pointers: the old block's normals sit after its
            // capacity, not after its count.
            std::copy(mPositions, mPositions + n, block);
            if (mNormals)
            {
                std::copy(mNormals, mNormals + n, normals);
            }
            if (mTexCoords)
            {
                std::copy(mTexCoords, mTexCoords + n, tex_coords);
            }
        }
        if (mWeights)
        {
            // The weights keep pace with the vertices, so nothing reads past
            // them; new vertices belong wholly to joint 0.
            auto* weights = static_cast<XeVector4a*>(aligned_malloc(c * sizeof(XeVector4a), 16));
            if (!weights)
            {
                out_of_memory("Failed to allocate " + std::to_string(capacity) + " weights in pushVertex");
            }
            std::copy(mWeights, mWeights + n, weights);
            aligned_free(mWeights);
            mWeights = weights;
        }
        destroyOctree();
        aligned_free(mTangents);
        mTangents = nullptr;
        aligned_free(mPositions);
        mPositions = block;
        mNormals = normals;
        mTexCoords = tex_coords;
        mNumAllocatedVertices = capacity;
    }
    mPositions[mNumVertices] = pos;
    // A welded face may have given up its normals or texture coordinates.
    if (mNormals)
    {
        mNormals[mNumVertices] = norm;
    }
    if (mTexCoords)
    {
        mTexCoords[mNumVertices] = tc;
    }
    if (mWeights)
    {
        mWeights[mNumVertices].set(0.999f, 0.f, 0.f, 0.f);
    }
    ++mNumVertices;
}

void XeVolumeFace::pushIndex(const uint16_t& idx)
{
    const size_t m = static_cast<size_t>(mNumIndices);
    const size_t new_size = index_bytes(m + 1);
    if (new_size != index_bytes(m) || !mIndices)
    {
        auto* indices = static_cast<uint16_t*>(aligned_malloc(new_size, 16));
        if (!indices)
        {
            out_of_memory("Failed to allocate " + std::to_string(m + 1) + " indices in pushIndex");
        }
        if (m)
        {
            std::memcpy(indices, mIndices, m * sizeof(uint16_t));
        }
        aligned_free(mIndices);
        mIndices = indices;
    }
    mIndices[m] = idx;
    ++mNumIndices;
}

void XeVolumeFace::swapData(XeVolumeFace& rhs)
{
    // Both octrees point into blocks that are changing hands.
    destroyOctree();
    rhs.destroyOctree();
    std::swap(mPositions, rhs.mPositions);
    std::swap(mNormals, rhs.mNormals);
    std::swap(mTangents, rhs.mTangents);
    std::swap(mTexCoords, rhs.mTexCoords);
    std::swap(mIndices, rhs.mIndices);
    std::swap(mNumVertices, rhs.mNumVertices);
    std::swap(mNumAllocatedVertices, rhs.mNumAllocatedVertices);
    std::swap(mNumIndices, rhs.mNumIndices);
}

void XeVolumeFace::optimize(float angle_cutoff)
{
    if (mNumVertices <= 0)
    {
        // Nothing to read through the indices; keep the face as it is.
        return;
    }
    const size_t vertex_count = static_cast<size_t>(mNumVertices);
    const size_t index_count = static_cast<size_t>(mNumIndices);
    const WeldTest welds(*this, angle_cutoff);
    WeldKeyTable chains(vertex_count);
    // Per welded vertex: the vertex it was taken from, and the next welded
    // vertex of its key's chain (or -1).
    std::vector<uint16_t> sources;
    std::vector<int32_t> next;
    // Per vertex: the welded vertex every later use of it goes to, once
    // known, or -1. Chains only grow at their end, so a vertex that found a
    // match finds the same one again, and so does one that made a welded
    // vertex that takes it.
    std::vector<int32_t> settled(vertex_count, -1);
    std::vector<int32_t> welded_indices(index_count);
    const XeVector4a range = mExtents[1] - mExtents[0];
    const XeVector4a lo = mExtents[0];

    for (size_t i = 0; i < index_count; ++i)
    {
        uint16_t idx = mIndices[i];
        if (idx >= mNumVertices)
        {
            idx = static_cast<uint16_t>(mNumVertices - 1);
            mIndices[i] = idx;
            XE_DEBUGS_ONCE("XeVOLUME") << "Invalid index, substituting";
        }
        int32_t welded = settled[idx];
        if (welded < 0)
        {
            const XeVector4a& pos = mPositions[idx];
            const uint64_t key = weld_key_axis(pos[0], lo[0], range[0]) |
                                 (weld_key_axis(pos[1], lo[1], range[1]) << 16) |
                                 (weld_key_axis(pos[2], lo[2], range[2]) << 32);
            WeldKeyTable::Chain& chain = chains[key];
            for (int32_t entry = chain.first; entry >= 0; entry = next[static_cast<size_t>(entry)])
            {
                if (welds(sources[static_cast<size_t>(entry)], idx))
                {
                    welded = entry;
                    settled[idx] = entry;
                    break;
                }
            }
            if (welded < 0)
            {
                welded = static_cast<int32_t>(sources.size());
                sources.push_back(idx);
                next.push_back(-1);
                (chain.last >= 0 ? next[static_cast<size_t>(chain.last)] : chain.first) = welded;
                chain.last = welded;
                if (welds(idx, idx))
                {
                    settled[idx] = welded;
                }
            }
        }
        welded_indices[i] = welded;
    }

    if (sources.size() > vertex_count)
    {
        return;
    }
    adoptWeld(angle_cutoff, sources, welded_indices);
}

void XeVolumeFace::adoptWeld(float angle_cutoff, const std::vector<uint16_t>& sources,
                             const std::vector<int32_t>& welded_indices)
{
    // The face takes the state a face built by pushing each welded vertex and
    // index in turn would have: its block capacity, its index storage, and
    // normals or texture coordinates given up where the original had none.
    const int32_t welded_count = static_cast<int32_t>(sources.size());
    const size_t n = sources.size();
    const size_t m = welded_indices.size();
    const int32_t capacity = pushed_capacity(welded_count);
    const size_t c = static_cast<size_t>(capacity);
    XeVector4a* block = nullptr;
    uint16_t* indices = nullptr;
    if (n)
    {
        block = allocate_vertex_block(c);
        if (!block)
        {
            out_of_memory("Failed to allocate " + std::to_string(capacity) + " vertices in pushVertex");
        }
    }
    if (m)
    {
        indices = static_cast<uint16_t*>(aligned_malloc(index_bytes(m), 16));
        if (!indices)
        {
            aligned_free(block);
            out_of_memory("Failed to allocate " + std::to_string(m) + " indices in pushIndex");
        }
        for (size_t i = 0; i < m; ++i)
        {
            indices[i] = static_cast<uint16_t>(welded_indices[i]);
        }
    }
    XeVector4a* normals = block ? block + c : nullptr;
    auto* tex_coords = block ? reinterpret_cast<XeVector2*>(normals + c) : nullptr;
    const WeldTest data(*this, angle_cutoff);
    for (size_t v = 0; v < n; ++v)
    {
        block[v] = mPositions[sources[v]];
        normals[v] = data.normal(sources[v]);
        tex_coords[v] = data.texCoord(sources[v]);
    }
    if (mWeights && n > 0)
    {
        auto* weights = static_cast<XeVector4a*>(aligned_malloc(n * 16, 16));
        if (!weights)
        {
            out_of_memory("Failed to allocate " + std::to_string(n) + " weights in optimize");
        }
        for (size_t v = 0; v < n; ++v)
        {
            weights[v] = mWeights[sources[v]];
        }
        aligned_free(mWeights);
        mWeights = weights;
    }
    if (angle_cutoff > 1.f && !mNormals)
    {
        normals = nullptr;
    }
    if (!mTexCoords)
    {
        tex_coords = nullptr;
    }

    replaceVertexData(block, normals, tex_coords, indices, welded_count, capacity);
}

void XeVolumeFace::replaceVertexData(XeVector4a* block, XeVector4a* normals, XeVector2* tex_coords,
                                     uint16_t* indices, int32_t count, int32_t capacity)
{
    // The octree points into the old block; tangents are not carried over.
    destroyOctree();
    aligned_free(mIndices);
    aligned_free(mPositions);
    aligned_free(mTangents);
    mTangents = nullptr;
    mIndices = indices;
    mPositions = block;
    mNormals = normals;
    mTexCoords = tex_coords;
    mNumVertices = count;
    mNumAllocatedVertices = capacity;
}

void XeVolumeFace::remap()
{
    if (mNumVertices <= 0 || mNumIndices <= 0 || !mNormals || !mTexCoords)
    {
        // The remap compares all three streams; a face without one of them
        // is left as it is.
        return;
    }
    const size_t old_vertices = static_cast<size_t>(mNumVertices);
    std::vector<unsigned int> remap_table(std::max(old_vertices, static_cast<size_t>(mNumIndices)), 0);
    const uint64_t unique = XeMeshOptimizer::generateRemapMultiU16(
        remap_table.data(), mIndices, static_cast<uint64_t>(mNumIndices), mPositions, mNormals, mTexCoords,
        old_vertices);
    if (unique == 0 || unique > old_vertices)
    {
        return;
    }
    const size_t v = static_cast<size_t>(unique);
    auto* indices = static_cast<uint16_t*>(aligned_malloc(index_bytes(static_cast<size_t>(mNumIndices)), 16));
    XeVector4a* block = allocate_vertex_block(v);
    XeVector4a* weights = mWeights ? static_cast<XeVector4a*>(aligned_malloc(v * sizeof(XeVector4a), 16)) : nullptr;
    if (!indices || !block || (mWeights && !weights))
    {
        aligned_free(indices);
        aligned_free(block);
        aligned_free(weights);
        out_of_memory("Failed to allocate memory for remap: " + std::to_string(v));
    }
    XeVector4a* normals = block + v;
    auto* tex_coords = reinterpret_cast<XeVector2*>(normals + v);
    XeMeshOptimizer::remapIndexBufferU16(indices, mIndices, static_cast<uint64_t>(mNumIndices), remap_table.data(),
                                         old_vertices);
    XeMeshOptimizer::remapVertexBufferVector4a(block, mPositions, old_vertices, remap_table.data());
    XeMeshOptimizer::remapVertexBufferVector4a(normals, mNormals, old_vertices, remap_table.data());
    XeMeshOptimizer::remapVertexBufferVector2(tex_coords, mTexCoords, old_vertices, remap_table.data());
    if (weights)
    {
        XeMeshOptimizer::remapVertexBufferVector4a(weights, mWeights, old_vertices, remap_table.data());
        aligned_free(mWeights);
        mWeights = weights;
    }

    replaceVertexData(block, normals, tex_coords, indices, static_cast<int32_t>(v), static_cast<int32_t>(v));
}

void XeVolumeFace::sanitizeIndices()
{
    if (mNumIndices > 0 && mNumVertices <= 0)
    {
        resizeIndices(0);
        return;
    }
    mNumIndices -= mNumIndices % 3;
    for (int32_t i = 0; i < mNumIndices; ++i)
    {
        if (mIndices[i] >= mNumVertices)
        {
            mIndices[i] = static_cast<uint16_t>(mNumVertices - 1);
            XE_DEBUGS_ONCE("XeVOLUME") << "Invalid index, substituting";
        }
    }
}

namespace
{
// The face's triangle corners in the frame the mesh was modelled in (mesh
// faces are stored squeezed into the unit cube), for the tangent generator
// and the re-weld that follows it.
struct MikktData : XeMikkTSpaceMesh
{
    MikktData(XeVolumeFace* f, const XeVector4a& scale) : face(f)
    {
        const size_t count = static_cast<size_t>(face->mNumIndices);
        positions.resize(count);
        normals.resize(count);
        texCoords.resize(count);
        tangents.resize(count);
        if (face->mWeights)
        {
            weights.resize(count);
        }
        const XeVector4a inv_scale(1.f / scale[0], 1.f / scale[1], 1.f / scale[2]);
        for (size_t k = 0; k < count; ++k)
        {
            const uint16_t idx = face->mIndices[k];
            const XeVector4a p = face->mPositions[idx] * scale;
            positions[k].set(p[0], p[1], p[2]);
            XeVector4a n = face->mNormals[idx] * inv_scale;
            if (n.getLength3() > 0.0000001f)
            {
                n = n * (1.f / n.getLength3());
            }
            else
            {
                n.clear();
            }
            normals[k].set(n[0], n[1], n[2]);
            texCoords[k] = face->mTexCoords[idx];
            if (face->mWeights)
            {
                const XeVector4a& w = face->mWeights[idx];
                weights[k] = XeVector4(w[0], w[1], w[2], w[3]);
            }
        }
    }

    int32_t getNumFaces() const override { return face->mNumIndices / 3; }
    int32_t getNumVerticesOfFace(int32_t) const override { return 3; }
    void getPosition(float out[3], int32_t f, int32_t v) const override
    {
        const XeVector3& p = positions[3 * static_cast<size_t>(f) + v];
        out[0] = p.x;
        out[1] = p.y;
        out[2] = p.z;
    }
    void getNormal(float out[3], int32_t f, int32_t v) const override
    {
        const XeVector3& n = normals[3 * static_cast<size_t>(f) + v];
        out[0] = n.x;
        out[1] = n.y;
        out[2] = n.z;
    }
    void getTexCoord(float out[2], int32_t f, int32_t v) const override
    {
        const XeVector2& t = texCoords[3 * static_cast<size_t>(f) + v];
        out[0] = t.x;
        out[1] = t.y;
    }
    void setTSpaceBasic(const float t[3], bool orientation, int32_t f, int32_t v) override
    {
        tangents[3 * static_cast<size_t>(f) + v] = XeVector4(t[0], t[1], t[2], orientation ? 1.f : -1.f);
    }

    XeVolumeFace* face;
    std::vector<XeVector3> positions;
    std::vector<XeVector3> normals;
    std::vector<XeVector2> texCoords;
    std::vector<XeVector4> weights;
    std::vector<XeVector4> tangents;
};
} // namespace

void XeVolumeFace::generateMikkTangents()
{
    const XeVector4a scale(usable_scale(mNormalizedScale.x), usable_scale(mNormalizedScale.y),
                           usable_scale(mNormalizedScale.z));
    const size_t corners = static_cast<size_t>(mNumIndices);
    std::unique_ptr<MikktData> data;
    try
    {
        data = std::make_unique<MikktData>(this, scale);
    }
    catch (const std::bad_alloc&)
    {
        out_of_memory("Bad memory allocation in MikktData, elements count: " + std::to_string(corners));
    }
    try
    {
        xe_gen_tang_space(*data);
    }
    catch (const std::bad_alloc&)
    {
        out_of_memory("Bad memory allocation in MikktData::genTangSpace");
    }

    // Corners equal in every stream become one vertex again; vertices split
    // only where their tangent spaces differ.
    std::vector<unsigned int> remap;
    size_t unique = 0;
    try
    {
        remap.resize(corners);
        meshopt_Stream streams[5] = {
            {data->positions.data(), sizeof(XeVector3), sizeof(XeVector3)},
            {data->normals.data(), sizeof(XeVector3), sizeof(XeVector3)},
            {data->tangents.data(), sizeof(XeVector4), sizeof(XeVector4)},
            {data->texCoords.data(), sizeof(XeVector2), sizeof(XeVector2)},
            {data->weights.data(), sizeof(XeVector4), sizeof(XeVector4)},
        };
        const size_t stream_count = mWeights ? 5 : 4;
        if (corners > 0)
        {
            unique = meshopt_generateVertexRemapMulti(remap.data(), nullptr, corners, corners, streams, stream_count);
        }
    }
    catch (const std::bad_alloc&)
    {
        out_of_memory("Failed to allocate memory for remap: " + std::to_string(corners));
    }

    if (unique >= 65535)
    {
        createTangents();
        return;
    }
    if (unique == 0)
    {
        XE_WARNS_ONCE("XeVOLUME") << "meshopt_generateVertexRemapMulti failed to process a model or model was invalid";
        createTangents();
        return;
    }

    const bool has_weights = mWeights != nullptr;
    const int32_t v = static_cast<int32_t>(unique);
    resizeVertices(v);
    if (has_weights)
    {
        allocateWeights(v);
    }
    allocateTangents(v);
    if (mNumVertices != v || !mTangents || (has_weights && !mWeights))
    {
        out_of_memory("Failed to allocate memory for remap: " + std::to_string(corners));
    }
    for (size_t k = 0; k < corners; ++k)
    {
        unsigned int d = remap[k];
        if (d >= static_cast<unsigned int>(mNumVertices))
        {
            d = static_cast<unsigned int>(mNumVertices - 1);
            XE_DEBUGS_ONCE("XeVOLUME") << "Invalid destination index, substituting";
        }
        mIndices[k] = static_cast<uint16_t>(d);
        const XeVector3& p = data->positions[k];
        const XeVector3& n = data->normals[k];
        const XeVector4& t = data->tangents[k];
        mPositions[d].set(p.x, p.y, p.z, 0.f);
        mNormals[d].set(n.x, n.y, n.z, 0.f);
        mTexCoords[d] = data->texCoords[k];
        mTangents[d].set(t.x, t.y, t.z, t.w);
        if (has_weights)
        {
            const XeVector4& w = data->weights[k];
            mWeights[d].set(w.x, w.y, w.z, w.w);
        }
    }

    // Back to the unit-cube frame the face is stored in.
    const XeVector4a inv_scale(1.f / scale[0], 1.f / scale[1], 1.f / scale[2], 1.f);
    for (int32_t i = 0; i < mNumVertices; ++i)
    {
        mPositions[i] = mPositions[i] * inv_scale;
        mNormals[i] = scale_and_normalize(mNormals[i], scale);
        const float w = mTangents[i][3];
        XeVector4a t = scale_and_normalize(mTangents[i], scale);
        t.set(t[0], t[1], t[2], w);
        mTangents[i] = t;
    }
}

bool XeVolumeFace::cacheOptimize(bool gen_tangents)
{
    mOptimized = true;
    sanitizeIndices();
    if (gen_tangents && mNormals && mTexCoords && mNumVertices > 0)
    {
        generateMikkTangents();
    }

    if (mNumIndices <= 0 || mNumVertices <= 0)
    {
        return true;
    }
    const size_t count = static_cast<size_t>(mNumIndices);
    std::vector<unsigned int> source;
    std::vector<unsigned int> ordered;
    try
    {
        source.assign(mIndices, mIndices + count);
        ordered.resize(count);
    }
    catch (const std::bad_alloc&)
    {
        // Without room to reorder, the order stays as it is.
        return true;
    }
    uint16_t* old_indices = mIndices;
    mIndices = nullptr;
    resizeIndices(static_cast<int32_t>(count));
    if (mIndices)
    {
        meshopt_optimizeVertexCache(ordered.data(), source.data(), count, static_cast<size_t>(mNumVertices));
        for (size_t i = 0; i < count; ++i)
        {
            mIndices[i] = static_cast<uint16_t>(ordered[i]);
        }
    }
    aligned_free(old_indices);
    return true;
}
