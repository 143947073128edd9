#include "xevolume.h"

#include <algorithm>
#include <cmath>
#include <istream>
#include <new>

#include "xeerror.h"
#include "xemath.h"
#include "xematrix3.h"
#include "xematrix4a.h"
#include "xesd.h"
#include "xesdzip.h"
#include "xevector2.h"

namespace
{
// The extra points per segment at a level of detail; non-numbers and
// negative details give none.
int32_t split_for_detail(float detail)
{
    const float split = detail * 0.66f;
    if (!(split > 0.f))
    {
        return 0;
    }
    return static_cast<int32_t>(std::min(split, static_cast<float>(XePath::MAX_SIDES)));
}

// A floored point count, held to what path generation would build.
int32_t capped_count(float n)
{
    if (!(n > 0.f))
    {
        return 0;
    }
    return static_cast<int32_t>(std::min(n, static_cast<float>(XePath::MAX_SIDES)));
}

bool is_finite3(const XeVector4a& v)
{
    return std::isfinite(v[0]) && std::isfinite(v[1]) && std::isfinite(v[2]);
}

bool same_profile(const XeProfileParams& a, const XeProfileParams& b)
{
    return a.getCurveType() == b.getCurveType() && a.getBegin() == b.getBegin() && a.getEnd() == b.getEnd() &&
           a.getHollow() == b.getHollow();
}

// Path points of a shape at one detail, by the rules of path generation.
int32_t path_points_at(const XePathParams& path, float detail)
{
    const float twist = std::fabs(path.getTwistBegin() - path.getTwistEnd());
    switch (path.getCurveType() & 0xf0)
    {
    case Xe_PCODE_PATH_CIRCLE:
        return capped_count(
            std::floor(std::floor(3.5f * twist * (detail - 0.5f) + 6.f * detail) * path.getRevolutions()));
    case Xe_PCODE_PATH_CIRCLE2:
    {
        const int32_t sides = capped_count(std::floor(6.f * detail));
        if (sides == 0)
        {
            return 0;
        }
        const float step = 1.f / static_cast<float>(sides);
        int32_t count = 1;
        float t = std::trunc((step + path.getBegin()) * static_cast<float>(sides)) * step;
        for (int32_t guard = 0; t < path.getEnd() && guard < sides; ++guard)
        {
            ++count;
            t += step;
        }
        return count + 1;
    }
    case Xe_PCODE_PATH_TEST:
        return 5;
    default:
        return capped_count(std::floor(3.5f * twist * (detail - 0.5f))) + 2;
    }
}
} // namespace

XeVolume::XeVolume(const XeVolumeParams& params, float detail, bool generate_single_face, bool is_unique)
    : mUnique(is_unique),
      mDetail(detail),
      mParams(params),
      mGenerateSingleFace(generate_single_face)
{
    if (mParams.getPathParams().getCurveType() == Xe_PCODE_PATH_FLEXIBLE)
    {
        mPathp = std::make_unique<XeDynamicPath>();
    }
    else
    {
        mPathp = std::make_unique<XePath>();
    }
    mProfilep = std::make_unique<XeProfile>();
    generate();
    // Sculpted volumes get their faces when the map arrives.
    const uint8_t sculpt_type = mParams.getSculptType();
    if ((mParams.getSculptID().isZero() && sculpt_type == 0) || sculpt_type == Xe_SCULPT_TYPE_MESH)
    {
        createVolumeFaces();
    }
}

XeVolume::~XeVolume() = default;

bool XeVolume::generate()
{
    XE_ASSERT(mProfilep);

    const XePathParams& path = mParams.getPathParams();
    const XeProfileParams& profile = mParams.getProfileParams();
    const uint8_t path_type = path.getCurveType();
    const uint8_t profile_type = profile.getCurveType();

    // A tapered box or prism gets no extra points along its sides: they
    // would only bend flat faces.
    int32_t split = split_for_detail(mDetail);
    const bool tapered = path.getScaleX() != 1.f || path.getScaleY() != 1.f;
    if (path_type == Xe_PCODE_PATH_LINE && tapered && profile_type >= Xe_PCODE_PROFILE_SQUARE &&
        profile_type <= Xe_PCODE_PROFILE_RIGHTTRI)
    {
        split = 0;
    }

    mLODScaleBias.set(0.5f, 0.5f, 0.5f);
    if (!mParams.isMeshSculpt())
    {
        if (path_type == Xe_PCODE_PATH_LINE && profile_type == Xe_PCODE_PROFILE_CIRCLE)
        {
            mLODScaleBias.set(0.6f, 0.6f, 0.f);
        }
        else if (path_type == Xe_PCODE_PATH_CIRCLE)
        {
            mLODScaleBias.set(0.6f, 0.6f, 0.6f);
        }
    }

    const bool path_changed = mPathp->generate(path, mDetail, split);
    const bool profile_changed = mProfilep->generate(profile, mPathp->isOpen(), mDetail, split);
    if (!path_changed && !profile_changed)
    {
        return false;
    }

    const XePath::PointList& path_points = mPathp->getPath();
    const XeProfile::PointList& profile_points = mProfilep->getProfile();
    const size_t columns = profile_points.size();
    mMesh.resize(path_points.size() * columns);

    for (size_t i = 0; i < path_points.size(); ++i)
    {
        const XePath::PathPt& pt = path_points[i];
        XeVector4a origin = pt.mPos;
        if (!is_finite3(origin))
        {
            origin.clear();
        }
        XeVector4a row0 = pt.mRot[0] * pt.mScale[0];
        XeVector4a row1 = pt.mRot[1] * pt.mScale[1];
        XeVector4a row2 = pt.mRot[2] * pt.mScale[2];
        for (size_t j = 0; j < columns; ++j)
        {
            const XeVector4a& p = profile_points[j];
            XeVector4a out = row0 * p[0];
            out.add(row1 * p[1]);
            out.add(row2 * p[2]);
            out.add(origin);
            mMesh[i * columns + j] = out;
        }
    }

    addProfileFacesToMask();
    return true;
}

void XeVolume::regen()
{
    generate();
    createVolumeFaces();
}

void XeVolume::addProfileFacesToMask()
{
    for (const XeProfile::Face& face : mProfilep->getFaces())
    {
        mFaceMask |= face.mFaceID;
    }
}

void XeVolume::resizePath(int32_t length)
{
    mPathp->resizePath(length);
    mVolumeFaces.clear();
    mPathp->setDirty();
    mProfilep->setDirty();
}

void XeVolume::sculpt(uint16_t sculpt_width, uint16_t sculpt_height, int8_t sculpt_components,
                      const uint8_t* sculpt_data, size_t data_size, int32_t sculpt_level, bool visible_placeholder)
{
    // The map comes from a downloaded image: every pixel that sampling may
    // touch must be inside the buffer, or there is no map.
    const size_t needed =
        static_cast<size_t>(sculpt_width) * sculpt_height * static_cast<size_t>(std::max<int>(sculpt_components, 0));
    const bool data_is_empty = sculpt_width == 0 || sculpt_height == 0 || sculpt_components < 3 ||
                               sculpt_data == nullptr || data_size < needed;
    if (data_is_empty)
    {
        sculpt_level = -1;
    }

    int32_t grid_size = SCULPT_GRID_DETAIL_MAX;
    if (mDetail <= 1.f)
    {
        grid_size = SCULPT_GRID_DETAIL_1;
    }
    else if (mDetail <= 2.f)
    {
        grid_size = SCULPT_GRID_DETAIL_2;
    }
    else if (mDetail <= 3.f)
    {
        grid_size = SCULPT_GRID_DETAIL_3;
    }
    // A small map gets no more points than it has pixels to sample, over 4.
    const uint32_t quarter = static_cast<uint32_t>(sculpt_width) * sculpt_height / 4;
    if (quarter > 0 && quarter < static_cast<uint32_t>(grid_size))
    {
        grid_size = static_cast<int32_t>(quarter);
    }

    const float ratio = (sculpt_width == 0 || sculpt_height == 0)
                            ? 1.f
                            : static_cast<float>(sculpt_width) / static_cast<float>(sculpt_height);
    const int32_t s = std::max(4, static_cast<int32_t>(std::sqrt(static_cast<float>(grid_size) / ratio)));
    const int32_t t = std::max(4, grid_size / s);

    mPathp->generate(mParams.getPathParams(), mDetail, 0, true, grid_size / t);
    mProfilep->generate(mParams.getProfileParams(), mPathp->isOpen(), mDetail, 0, true, t);

    const size_t rows = mPathp->getPath().size();
    const size_t columns = mProfilep->getProfile().size();
    if (rows == 0 || columns == 0)
    {
        XE_WARNS() << "sculpt bad mesh size " << rows << " " << columns;
    }
    mMesh.resize(rows * columns);

    if (!data_is_empty)
    {
        sculptMapVertices(sculpt_width, sculpt_height, sculpt_components, sculpt_data);
        if (mDetail > 1.f)
        {
            mSurfaceArea = computeSurfaceArea();
            if (mSurfaceArea < SCULPT_MIN_AREA || mSurfaceArea > SCULPT_MAX_AREA)
            {
                sculptGenerateSpherePlaceholder();
            }
        }
    }
    else if (visible_placeholder)
    {
        sculptGenerateSpherePlaceholder();
    }
    else
    {
        sculptGenerateEmptyPlaceholder();
    }

    addProfileFacesToMask();
    mSculptLevel = sculpt_level;
    mVolumeFaces.clear();
    createVolumeFaces();
}

void XeVolume::sculptMapVertices(uint16_t width, uint16_t height, int8_t components, const uint8_t* data)
{
    const uint8_t type = mParams.getSculptType();
    const uint8_t stitching = type & Xe_SCULPT_TYPE_MASK;
    const bool mirror = (type & Xe_SCULPT_FLAG_MIRROR) != 0;
    const bool reverse = ((type & Xe_SCULPT_FLAG_INVERT) != 0) != mirror;
    const bool sphere = stitching == Xe_SCULPT_TYPE_SPHERE;
    const bool torus = stitching == Xe_SCULPT_TYPE_TORUS;
    const bool cylinder = stitching == Xe_SCULPT_TYPE_CYLINDER;

    const size_t rows = mPathp->getPath().size();
    const size_t columns = mProfilep->getProfile().size();
    // A single row or column samples the map's first one.
    const float last_row = rows > 1 ? static_cast<float>(rows - 1) : 1.f;
    const float column_scale = columns > 1 ? 1.f / static_cast<float>(columns - 1) : 0.f;

    for (size_t i = 0; i < rows; ++i)
    {
        const int32_t y = static_cast<int32_t>(static_cast<float>(i) / last_row * height);
        for (size_t j = 0; j < columns; ++j)
        {
            const size_t jj = reverse ? columns - j - 1 : j;
            int32_t x = static_cast<int32_t>(static_cast<float>(jj) * column_scale * width);
            int32_t row = y;

            // The poles of a sphere sample the middle of the map's edge rows.
            if (sphere && y == 0)
            {
                x = width / 2;
            }
            if (y >= height)
            {
                row = torus ? 0 : height - 1;
                if (sphere)
                {
                    x = width / 2;
                }
            }
            if (x >= width)
            {
                x = (sphere || torus || cylinder) ? 0 : width - 1;
            }

            const uint8_t* pixel = data + (static_cast<size_t>(row) * width + static_cast<size_t>(x)) *
                                              static_cast<size_t>(components);
            constexpr float inv = 1.f / 255.f;
            XeVector4a p(pixel[0] * inv - 0.5f, pixel[1] * inv - 0.5f, pixel[2] * inv - 0.5f, 0.f);
            if (mirror)
            {
                p.set(-p[0], p[1], p[2], 0.f);
            }
            mMesh[i * columns + j] = p;
        }
    }
}

void XeVolume::sculptGenerateSpherePlaceholder()
{
    const size_t rows = mPathp->getPath().size();
    const size_t columns = mProfilep->getProfile().size();
    if (mMesh.size() != rows * columns)
    {
        return;
    }
    const float last_row = rows > 1 ? static_cast<float>(rows - 1) : 1.f;
    const float last_column = columns > 1 ? static_cast<float>(columns - 1) : 1.f;
    for (size_t i = 0; i < rows; ++i)
    {
        const float u = static_cast<float>(i) / last_row * F_TWO_PI;
        for (size_t j = 0; j < columns; ++j)
        {
            const float v = static_cast<float>(j) / last_column * F_PI;
            mMesh[i * columns + j].set(std::sin(v) * std::cos(u) * 0.3f, std::sin(v) * std::sin(u) * 0.3f,
                                       std::cos(v) * 0.3f, 0.f);
        }
    }
}

void XeVolume::sculptGenerateEmptyPlaceholder()
{
    for (XeVector4a& p : mMesh)
    {
        p.set(0.f, 0.f, 0.f, p[3]);
    }
}

float XeVolume::computeSurfaceArea() const
{
    const size_t columns = mProfilep->getProfile().size();
    if (columns < 2)
    {
        return 0.f;
    }
    const size_t rows = mMesh.size() / columns;
    float area = 0.f;
    for (size_t i = 0; i + 1 < rows; ++i)
    {
        for (size_t j = 0; j + 1 < columns; ++j)
        {
            const XeVector4a& p00 = mMesh[i * columns + j];
            const XeVector4a& p01 = mMesh[i * columns + j + 1];
            const XeVector4a& p10 = mMesh[(i + 1) * columns + j];
            const XeVector4a& p11 = mMesh[(i + 1) * columns + j + 1];
            XeVector4a cross1;
            cross1.setCross3(p00 - p01, p00 - p10);
            XeVector4a cross2;
            cross2.setCross3(p11 - p01, p11 - p10);
            area += 0.5f * (cross1.getLength3() + cross2.getLength3());
        }
    }
    return area;
}

float XeVolume::updateSurfaceArea()
{
    mSurfaceArea = computeSurfaceArea();
    return mSurfaceArea;
}

void XeVolume::setMeshAssetLoaded(bool loaded)
{
    mIsMeshAssetLoaded = loaded;
    if (loaded)
    {
        mIsMeshAssetUnavailable = false;
    }
}

bool XeVolume::isMeshAssetLoaded() const
{
    return mIsMeshAssetLoaded;
}

void XeVolume::setMeshAssetUnavailable(bool unavailable)
{
    if (!mIsMeshAssetLoaded)
    {
        mIsMeshAssetUnavailable = unavailable;
    }
}

bool XeVolume::isMeshAssetUnavailable() const
{
    return mIsMeshAssetUnavailable;
}

void XeVolume::setHull(std::unique_ptr<XeVector4a[]> points, int32_t num_points,
                       std::unique_ptr<uint16_t[]> indices, int32_t num_indices)
{
    mHullPoints = std::move(points);
    mNumHullPoints = mHullPoints ? num_points : 0;
    mHullIndices = std::move(indices);
    mNumHullIndices = mHullIndices ? num_indices : 0;
}

void XeVolumeParams::getLODTriangleCounts(int32_t* counts, XeVolume* volume) const
{
    std::unique_ptr<XeVolume::LODTriangleCountCache>& cache = volume->mLODTriangleCountCache;
    if (cache && cache->mPathParams == mPathParams && same_profile(cache->mProfileParams, mProfileParams))
    {
        std::copy(cache->mTriangles, cache->mTriangles + 4, counts);
        return;
    }
    if (!cache)
    {
        cache = std::make_unique<XeVolume::LODTriangleCountCache>();
    }
    cache->mPathParams = mPathParams;
    cache->mProfileParams = mProfileParams;

    static constexpr float DETAILS[4] = {1.f, 1.5f, 2.5f, 4.f};
    for (int i = 0; i < 4; ++i)
    {
        const int32_t path_points = path_points_at(mPathParams, DETAILS[i]);
        const int32_t profile_points = XeProfile::getNumPoints(mProfileParams, false, DETAILS[i]);
        // Two caps of p triangles, and two triangles per quad of the sides.
        const int32_t triangles = 2 * profile_points + (2 * profile_points - 2) * (path_points - 1);
        cache->mTriangles[i] = triangles;
        counts[i] = triangles;
    }
}

int32_t XeVolume::getNumFaces() const
{
    return mIsMeshAssetLoaded ? static_cast<int32_t>(mVolumeFaces.size())
                              : static_cast<int32_t>(mProfilep->getFaces().size());
}

void XeVolume::createVolumeFaces()
{
    if (mGenerateSingleFace)
    {
        return;
    }
    const int32_t num_faces = getNumFaces();
    bool partial_build = true;
    if (static_cast<size_t>(num_faces) != mVolumeFaces.size())
    {
        partial_build = false;
        mVolumeFaces.resize(static_cast<size_t>(num_faces));
    }

    // Faces without a descriptor (those of a mesh) are not built from the
    // grid.
    const XeProfile::FaceList& descriptors = mProfilep->getFaces();
    const size_t count = std::min(mVolumeFaces.size(), descriptors.size());
    for (size_t i = 0; i < count; ++i)
    {
        XeVolumeFace& vf = mVolumeFaces[i];
        const XeProfile::Face& d = descriptors[i];
        vf.mBeginS = d.mIndex;
        vf.mNumS = d.mCount;
        if (vf.mNumS < 0)
        {
            XE_ERRS() << "Volume face corruption detected.";
        }
        vf.mBeginT = 0;
        vf.mNumT = mPathp->getPathLength();
        vf.mID = static_cast<int32_t>(i);

        if (mParams.getProfileParams().getHollow() > 0.f)
        {
            vf.mTypeMask |= XeVolumeFace::HOLLOW_MASK;
        }
        if (mProfilep->isOpen())
        {
            vf.mTypeMask |= XeVolumeFace::OPEN_MASK;
        }
        if (d.mCap)
        {
            vf.mTypeMask |= XeVolumeFace::CAP_MASK;
            vf.mTypeMask |= d.mFaceID == Xe_FACE_PATH_BEGIN ? XeVolumeFace::TOP_MASK : XeVolumeFace::BOTTOM_MASK;
        }
        else if (d.mFaceID & (Xe_FACE_PROFILE_BEGIN | Xe_FACE_PROFILE_END))
        {
            vf.mTypeMask |= XeVolumeFace::FLAT_MASK | XeVolumeFace::END_MASK;
        }
        else
        {
            vf.mTypeMask |= XeVolumeFace::SIDE_MASK;
            if (d.mFlat)
            {
                vf.mTypeMask |= XeVolumeFace::FLAT_MASK;
            }
            if (d.mFaceID & Xe_FACE_INNER_SIDE)
            {
                vf.mTypeMask |= XeVolumeFace::INNER_MASK;
                if ((vf.mTypeMask & XeVolumeFace::FLAT_MASK) && vf.mNumS > 2)
                {
                    // Every interior point gets one vertex per adjacent facet.
                    const int64_t doubled = static_cast<int64_t>(vf.mNumS) * 2;
                    if (doubled > INT32_MAX)
                    {
                        XE_ERRS() << "Volume face corruption detected.";
                    }
                    vf.mNumS = static_cast<int32_t>(doubled);
                }
            }
            else
            {
                vf.mTypeMask |= XeVolumeFace::OUTER_MASK;
            }
        }
    }

    for (size_t i = 0; i < count; ++i)
    {
        mVolumeFaces[i].create(this, partial_build);
    }
}

int32_t XeVolume::getNumTriangles(int32_t* vcount) const
{
    int32_t triangles = 0;
    int32_t vertices = 0;
    for (const XeVolumeFace& face : mVolumeFaces)
    {
        triangles += face.mNumIndices / 3;
        vertices += face.mNumVertices;
    }
    if (vcount)
    {
        *vcount = vertices;
    }
    return triangles;
}

void XeVolume::copyVolumeFaces(const XeVolume* volume)
{
    if (volume != this)
    {
        mVolumeFaces = volume->mVolumeFaces;
    }
    mSculptLevel = 0;
}

void XeVolume::copyFacesFrom(const std::vector<XeVolumeFace>& faces)
{
    if (&faces != &mVolumeFaces)
    {
        mVolumeFaces = faces;
    }
    mSculptLevel = 0;
}

void XeVolume::copyFacesTo(std::vector<XeVolumeFace>& faces) const
{
    if (&faces != &mVolumeFaces)
    {
        faces = mVolumeFaces;
    }
}

void XeVolume::genTangents(int32_t face)
{
    mVolumeFaces[static_cast<size_t>(face)].createTangents();
}

void XeVolume::generateSilhouetteVertices(std::vector<XeVector3>& vertices, std::vector<XeVector3>& normals,
                                          const XeVector3& view_position, const XeMatrix4a& mat,
                                          const XeMatrix3& norm_mat, uint32_t face_mask)
{
    vertices.clear();
    normals.clear();
    if ((mParams.getSculptType() & Xe_SCULPT_TYPE_MASK) == Xe_SCULPT_TYPE_MESH)
    {
        return;
    }

    constexpr uint8_t AWAY = 0x01;
    constexpr uint8_t TOWARDS = 0x02;
    constexpr uint8_t DEGENERATE = AWAY | TOWARDS;
    const XeVector4a view(view_position.x, view_position.y, view_position.z, 0.f);

    for (size_t i = 0; i < mVolumeFaces.size(); ++i)
    {
        const XeVolumeFace& face = mVolumeFaces[i];
        if (i >= 32 || !(face_mask & (1u << i)) || face.mNumIndices == 0)
        {
            continue;
        }
        std::vector<int32_t> edges;
        face.generateSilhouetteEdge(this, edges);
        if (edges.empty())
        {
            continue;
        }

        auto emit = [&](int32_t j, int32_t k) {
            const uint16_t u = face.mIndices[3 * j + k];
            const uint16_t w = face.mIndices[3 * j + (k + 1) % 3];
            for (uint16_t v : {u, w})
            {
                XeVector4a p;
                mat.affineTransform(face.mPositions[v], p);
                vertices.emplace_back(p[0], p[1], p[2]);
                const XeVector4a& n = face.mNormals[v];
                const XeVector3 rotated = XeVector3(n[0], n[1], n[2]) * norm_mat;
                XeVector4a nn(rotated.x, rotated.y, rotated.z, 0.f);
                nn.normalize3fast();
                normals.emplace_back(nn[0], nn[1], nn[2]);
            }
        };

        const int32_t triangle_count = face.mNumIndices / 3;
        if (face.mTypeMask & XeVolumeFace::CAP_MASK)
        {
            for (int32_t j = 0; j < triangle_count; ++j)
            {
                for (int32_t k = 0; k < 3; ++k)
                {
                    if (edges[3 * j + k] == -1)
                    {
                        emit(j, k);
                    }
                }
            }
            continue;
        }

        std::vector<uint8_t> facing(static_cast<size_t>(triangle_count));
        for (int32_t j = 0; j < triangle_count; ++j)
        {
            const XeVector4a& p0 = face.mPositions[face.mIndices[3 * j]];
            const XeVector4a& p1 = face.mPositions[face.mIndices[3 * j + 1]];
            const XeVector4a& p2 = face.mPositions[face.mIndices[3 * j + 2]];
            XeVector4a n;
            n.setCross3(p0 - p1, p1 - p2);
            if (n.getLengthSquared3() < 0.00000001f)
            {
                facing[j] = DEGENERATE;
            }
            else
            {
                facing[j] = (view - p0).dot3(n)[0] > 0.f ? AWAY : TOWARDS;
            }
        }

        for (int32_t j = 0; j < triangle_count; ++j)
        {
            if (facing[j] == DEGENERATE)
            {
                for (int32_t k = 0; k < 3; ++k)
                {
                    const int32_t x = edges[3 * j + k];
                    if (x != -1 && x < triangle_count)
                    {
                        facing[j] = facing[x];
                        break;
                    }
                }
                continue;
            }
            for (int32_t k = 0; k < 3; ++k)
            {
                const int32_t x = edges[3 * j + k];
                if (x >= triangle_count)
                {
                    continue;
                }
                if (x != -1 && facing[x] == DEGENERATE)
                {
                    facing[x] = facing[j];
                }
                else if (x == -1 || (facing[j] & facing[x]) == 0)
                {
                    emit(j, k);
                }
            }
        }
    }
}

int32_t XeVolume::lineSegmentIntersect(const XeVector4a& start, const XeVector4a& end, int32_t face,
                                       XeVector4a* intersection, XeVector2* tex_coord, XeVector4a* normal,
                                       XeVector4a* tangent)
{
    const int32_t face_count = getNumVolumeFaces();
    int32_t first = face;
    int32_t last = face;
    if (face == -1)
    {
        first = 0;
        last = face_count - 1;
    }
    last = std::min(last, face_count - 1);
    // Any other negative face names nothing.
    if (first < 0)
    {
        return -1;
    }

    const XeVector4a dir = end - start;
    float closest_t = 2.f;
    int32_t hit_face = -1;
    for (int32_t i = first; i <= last; ++i)
    {
        XeVolumeFace& vf = mVolumeFaces[static_cast<size_t>(i)];
        const XeVector4a box_center = (vf.mExtents[0] + vf.mExtents[1]) * 0.5f;
        const XeVector4a box_size = vf.mExtents[1] - vf.mExtents[0];
        if (!XeLineSegmentBoxIntersect(start, end, box_center, box_size))
        {
            continue;
        }
        if (tangent)
        {
            vf.createTangents();
        }

        if (mUnique)
        {
            for (int32_t j = 0; j + 2 < vf.mNumIndices; j += 3)
            {
                const uint16_t i0 = vf.mIndices[j];
                const uint16_t i1 = vf.mIndices[j + 1];
                const uint16_t i2 = vf.mIndices[j + 2];
                if (i0 >= vf.mNumVertices || i1 >= vf.mNumVertices || i2 >= vf.mNumVertices)
                {
                    continue;
                }
                float a;
                float b;
                float t;
                if (!XeTriangleRayIntersect(vf.mPositions[i0], vf.mPositions[i1], vf.mPositions[i2], start, dir, a,
                                            b, t) ||
                    !(t >= 0.f && t <= 1.f && t < closest_t))
                {
                    continue;
                }
                closest_t = t;
                hit_face = i;
                const float c = 1.f - a - b;
                if (intersection)
                {
                    *intersection = start + dir * t;
                }
                if (tex_coord && vf.mTexCoords)
                {
                    *tex_coord = vf.mTexCoords[i0] * c + vf.mTexCoords[i1] * a + vf.mTexCoords[i2] * b;
                }
                if (normal && vf.mNormals)
                {
                    *normal = vf.mNormals[i0] * c + vf.mNormals[i1] * a + vf.mNormals[i2] * b;
                }
                if (tangent && vf.mTangents)
                {
                    *tangent = vf.mTangents[i0] * c + vf.mTangents[i1] * a + vf.mTangents[i2] * b;
                }
            }
        }
        else
        {
            if (!vf.getOctree())
            {
                vf.createOctree();
            }
            XeOctreeTriangleRayIntersect intersect(start, dir, &vf, &closest_t, intersection, tex_coord, normal,
                                                   tangent);
            intersect.traverse(vf.getOctree());
            if (intersect.mHitFace)
            {
                hit_face = i;
            }
        }
    }
    return hit_face;
}

// ---------------------------------------------------------------------------
// Mesh level-of-detail blocks

namespace
{
// 1 / 65535 as the block format dequantises with it.
constexpr float kQuantStep = 1.5259022e-05f;

uint16_t read_u16(const XeSD::Binary& bytes, size_t offset)
{
    return static_cast<uint16_t>(bytes[offset] | (bytes[offset + 1] << 8));
}

// Three reals of a domain entry ("Min" or "Max"); missing ones read as 0.
XeVector4a domain_bound(const XeSD& domain, std::string_view key)
{
    const XeSD& values = domain.at(key);
    return XeVector4a(static_cast<float>(values.at(size_t(0)).toReal()),
                      static_cast<float>(values.at(size_t(1)).toReal()),
                      static_cast<float>(values.at(size_t(2)).toReal()));
}

// Vertices the binary holds whole entries of `stride` bytes for, at most v.
int32_t entries_present(const XeSD::Binary& bytes, size_t stride, int32_t v)
{
    return static_cast<int32_t>(std::min(bytes.size() / stride, static_cast<size_t>(v)));
}

void decode_positions(XeVolumeFace& face, const XeSD::Binary& bytes, const XeVector4a& lo, const XeVector4a& hi)
{
    const XeVector4a range = hi - lo;
    for (int32_t j = 0; j < face.mNumVertices; ++j)
    {
        const size_t at = 6 * static_cast<size_t>(j);
        const XeVector4a q(read_u16(bytes, at), read_u16(bytes, at + 2), read_u16(bytes, at + 4));
        XeVector4a p = q * kQuantStep * range + lo;
        p.set(p[0], p[1], p[2], 0.f);
        face.mPositions[j] = p;
    }
}

// A binary shorter than the vertices leaves the rest at zero.
void decode_normals(XeVolumeFace& face, const XeSD::Binary& bytes)
{
    const int32_t present = entries_present(bytes, 6, face.mNumVertices);
    for (int32_t j = 0; j < face.mNumVertices; ++j)
    {
        face.mNormals[j].clear();
    }
    for (int32_t j = 0; j < present; ++j)
    {
        const size_t at = 6 * static_cast<size_t>(j);
        const float x = static_cast<float>(read_u16(bytes, at));
        const float y = static_cast<float>(read_u16(bytes, at + 2));
        const float z = static_cast<float>(read_u16(bytes, at + 4));
        face.mNormals[j].set((x + x) * kQuantStep - 1.f, (y + y) * kQuantStep - 1.f, (z + z) * kQuantStep - 1.f,
                             0.f);
    }
}

void decode_tex_coords(XeVolumeFace& face, const XeSD::Binary& bytes, const XeVector2& lo, const XeVector2& hi)
{
    const int32_t present = entries_present(bytes, 4, face.mNumVertices);
    const XeVector2 range(hi.x - lo.x, hi.y - lo.y);
    for (int32_t j = 0; j < face.mNumVertices; ++j)
    {
        face.mTexCoords[j].set(0.f, 0.f);
    }
    for (int32_t j = 0; j < present; ++j)
    {
        const size_t at = 4 * static_cast<size_t>(j);
        face.mTexCoords[j].set(static_cast<float>(read_u16(bytes, at)) * kQuantStep * range.x + lo.x,
                               static_cast<float>(read_u16(bytes, at + 2)) * kQuantStep * range.y + lo.y);
    }
}

// Decodes the per-vertex influence lists into face.mWeights (allocated for
// every vertex). Returns false when the list does not cover exactly the
// vertices. Never reads past the list; vertices it does not reach belong
// wholly to joint 0.
bool decode_weights(XeVolumeFace& face, const XeSD::Binary& bytes)
{
    constexpr uint8_t END_INFLUENCES = 0xFF;
    const size_t size = bytes.size();
    size_t idx = 0;
    int32_t vertex = 0;
    bool truncated = false;
    while (idx < size && vertex < face.mNumVertices && !truncated)
    {
        float lanes[4] = {0.f, 0.f, 0.f, 0.f};
        float total = 0.f;
        int influences = 0;
        uint8_t joint = bytes[idx++];
        while (joint != END_INFLUENCES && idx < size)
        {
            if (idx + 1 >= size)
            {
                truncated = true;
                break;
            }
            const float w = std::clamp(static_cast<float>(read_u16(bytes, idx)) / 65535.f, 0.001f, 0.999f);
            idx += 2;
            lanes[influences++] = static_cast<float>(joint) + w;
            total += w;
            if (influences == 4 || idx >= size)
            {
                // A fourth influence has no end byte after it.
                break;
            }
            joint = bytes[idx++];
        }
        if (total <= 0.f)
        {
            face.mWeights[vertex].set(0.999f, 0.f, 0.f, 0.f);
        }
        else
        {
            face.mWeights[vertex].set(lanes[0], lanes[1], lanes[2], lanes[3]);
        }
        ++vertex;
    }
    const bool exact = vertex == face.mNumVertices && idx == size && !truncated;
    for (; vertex < face.mNumVertices; ++vertex)
    {
        face.mWeights[vertex].set(0.999f, 0.f, 0.f, 0.f);
    }
    return exact;
}

// Drops every triangle that names a vertex the face does not have; returns
// how many went.
int32_t drop_bad_triangles(XeVolumeFace& face)
{
    int32_t kept = 0;
    for (int32_t t = 0; t + 2 < face.mNumIndices; t += 3)
    {
        const uint16_t* tri = face.mIndices + t;
        if (tri[0] < face.mNumVertices && tri[1] < face.mNumVertices && tri[2] < face.mNumVertices)
        {
            std::copy(tri, tri + 3, face.mIndices + kept);
            kept += 3;
        }
    }
    const int32_t dropped = (face.mNumIndices - kept) / 3;
    face.mNumIndices = kept;
    return dropped;
}

void apply_sculpt_flags(XeVolumeFace& face, uint8_t sculpt_type)
{
    const bool mirror = (sculpt_type & Xe_SCULPT_FLAG_MIRROR) != 0;
    const bool invert = (sculpt_type & Xe_SCULPT_FLAG_INVERT) != 0;
    if (mirror)
    {
        for (int32_t j = 0; j < face.mNumVertices; ++j)
        {
            face.mPositions[j] = face.mPositions[j] * -1.f;
            face.mNormals[j] = face.mNormals[j] * -1.f;
        }
    }
    if (invert)
    {
        for (int32_t j = 0; j < face.mNumVertices; ++j)
        {
            face.mNormals[j] = face.mNormals[j] * -1.f;
        }
    }
    if (mirror != invert)
    {
        for (int32_t t = 0; t + 2 < face.mNumIndices; t += 3)
        {
            std::swap(face.mIndices[t + 1], face.mIndices[t + 2]);
        }
    }
}

void set_mesh_extents(XeVolumeFace& face)
{
    if (face.mNumVertices < 3)
    {
        face.mExtents[0].splat(-0.005f);
        face.mExtents[1].splat(0.005f);
        return;
    }
    XeVector4a lo = face.mPositions[0];
    XeVector4a hi = lo;
    XeVector2 tc_lo = face.mTexCoords[0];
    XeVector2 tc_hi = tc_lo;
    for (int32_t j = 1; j < face.mNumVertices; ++j)
    {
        lo.setMin(lo, face.mPositions[j]);
        hi.setMax(hi, face.mPositions[j]);
        const XeVector2& tc = face.mTexCoords[j];
        tc_lo.set(std::min(tc_lo.x, tc.x), std::min(tc_lo.y, tc.y));
        tc_hi.set(std::max(tc_hi.x, tc.x), std::max(tc_hi.y, tc.y));
    }
    face.mExtents[0] = lo;
    face.mExtents[1] = hi;
    face.mTexCoordExtents[0] = tc_lo;
    face.mTexCoordExtents[1] = tc_hi;
}
} // namespace

bool XeVolume::unpackVolumeFaces(std::istream& is, int32_t size)
{
    XeSD mdl;
    const XeSDUnzipResult result = unzip_xesd(mdl, is, size);
    if (result != UNZIP_OK)
    {
        XE_DEBUGS("MeshStreaming") << "Failed to unzip XeSD blob for LoD with code " << static_cast<int32_t>(result)
                                   << " , will probably fetch from sim again.";
        return false;
    }
    return unpackVolumeFacesInternal(mdl);
}

bool XeVolume::unpackVolumeFaces(const uint8_t* in, int32_t size)
{
    XeSD mdl;
    const XeSDUnzipResult result = unzip_xesd(mdl, in, size);
    if (result != UNZIP_OK)
    {
        XE_DEBUGS("MeshStreaming") << "Failed to unzip XeSD blob for LoD with code " << static_cast<int32_t>(result)
                                   << " , will probably fetch from sim again.";
        return false;
    }
    return unpackVolumeFacesInternal(mdl);
}

bool XeVolume::unpackVolumeFacesInternal(const XeSD& mdl)
{
    const size_t face_count = mdl.isArray() ? mdl.size() : 0;
    if (face_count == 0)
    {
        XE_WARNS() << "found no faces!";
        return false;
    }
    try
    {
        mVolumeFaces.resize(face_count);
    }
    catch (const std::bad_alloc&)
    {
        // A block can list far more (empty) faces than memory holds.
        XE_WARNS() << "Failed to allocate " << face_count << " faces";
        return false;
    }

    for (size_t i = 0; i < face_count; ++i)
    {
        XeVolumeFace& face = mVolumeFaces[i];
        const XeSD& e = mdl.at(i);

        if (e.hasKey("NoGeometry"))
        {
            face.resizeIndices(3);
            face.resizeVertices(1);
            face.allocateWeights(0);
            if (face.mNumVertices == 1)
            {
                face.mPositions[0].clear();
                face.mNormals[0].clear();
                face.mTexCoords[0].set(0.f, 0.f);
            }
            if (face.mNumIndices == 3)
            {
                face.mIndices[0] = face.mIndices[1] = face.mIndices[2] = 0;
            }
            continue;
        }

        const XeSD::Binary& pos = e.at("Position").toBinary();
        const XeSD::Binary& norm = e.at("Normal").toBinary();
        const XeSD::Binary& tc = e.at("TexCoord0").toBinary();
        const XeSD::Binary& idx = e.at("TriangleList").toBinary();

        size_t num_indices = idx.size() / 2;
        if (num_indices % 3 != 0)
        {
            XE_WARNS() << "Incomplete triangle discarded from face! Indices count " << num_indices
                       << " was not divisible by 3. face index: " << i << " Total: " << face_count;
            num_indices -= num_indices % 3;
        }
        // A 16-bit index list holds at most 2^31 bytes' worth here: the
        // binary itself came through a 32-bit length.
        face.resizeIndices(static_cast<int32_t>(std::min<size_t>(num_indices, INT32_MAX)));
        if (num_indices > 2 && face.mNumIndices != static_cast<int32_t>(num_indices))
        {
            XE_WARNS() << "Failed to allocate " << num_indices << " indices for face index: " << i
                       << " Total: " << face_count;
            continue;
        }
        if (idx.empty() || face.mNumIndices < 3)
        {
            XE_WARNS() << "Empty face present! Face index: " << i << " Total: " << face_count;
            continue;
        }
        for (int32_t k = 0; k < face.mNumIndices; ++k)
        {
            face.mIndices[k] = read_u16(idx, 2 * static_cast<size_t>(k));
        }

        // Triangles index vertices with 16 bits, so no more than 65536 of them
        // can ever be drawn; a block claiming more would only cost memory.
        constexpr size_t MAX_FACE_VERTICES = 65536;
        size_t num_verts = pos.size() / 6;
        if (num_verts > MAX_FACE_VERTICES)
        {
            XE_WARNS() << "Face has " << num_verts << " vertices, more than 16-bit indices reach; keeping "
                       << MAX_FACE_VERTICES << ". face index: " << i << " Total: " << face_count;
            num_verts = MAX_FACE_VERTICES;
        }
        const int32_t v = static_cast<int32_t>(num_verts);
        face.resizeVertices(v);
        if (v > 0 && face.mNumVertices != v)
        {
            XE_WARNS() << "Failed to allocate " << v << " vertices for face index: " << i << " Total: " << face_count;
            face.resizeIndices(0);
            continue;
        }
        // Indices come from the network: none may reach past the vertices
        // that later steps read through them.
        if (const int32_t dropped = drop_bad_triangles(face); dropped > 0)
        {
            XE_WARNS_ONCE() << "Triangles naming missing vertices discarded from face! Dropped: " << dropped
                            << " face index: " << i << " Total: " << face_count;
        }

        const XeSD& pos_domain = e.at("PositionDomain");
        const XeSD& tc_domain = e.at("TexCoord0Domain");
        const XeVector4a tc_lo4 = domain_bound(tc_domain, "Min");
        const XeVector4a tc_hi4 = domain_bound(tc_domain, "Max");
        face.mNormalizedScale.set(1.f, 1.f, 1.f);
        if (e.hasKey("NormalizedScale"))
        {
            face.mNormalizedScale.setValue(e.at("NormalizedScale"));
        }

        decode_positions(face, pos, domain_bound(pos_domain, "Min"), domain_bound(pos_domain, "Max"));
        decode_normals(face, norm);
        decode_tex_coords(face, tc, XeVector2(tc_lo4[0], tc_lo4[1]), XeVector2(tc_hi4[0], tc_hi4[1]));

        if (e.hasKey("Weights"))
        {
            face.allocateWeights(v);
            if (v > 0 && !face.mWeights)
            {
                XE_WARNS() << "Failed to allocate " << v << " weights for face index: " << i
                           << " Total: " << face_count;
                face.resizeIndices(0);
                face.resizeVertices(0);
                continue;
            }
            if (!decode_weights(face, e.at("Weights").toBinary()))
            {
                XE_WARNS() << "Vertex weight count does not match vertex count!";
            }
        }
        else
        {
            // Weights of an earlier occupant of this face describe other
            // vertices.
            face.allocateWeights(0);
        }

        apply_sculpt_flags(face, mParams.getSculptType());
        set_mesh_extents(face);
    }

    for (XeVolumeFace& face : mVolumeFaces)
    {
        if (!face.cacheOptimize(true))
        {
            XE_WARNS() << "Failed to optimize!";
            mVolumeFaces.clear();
            return false;
        }
    }
    mSculptLevel = 0;
    return true;
}
