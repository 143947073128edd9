#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "lodblockwriter.h"
#include "xelogcapture.h"
#include "xepointer.h"
#include "xeuuid.h"
#include "xevolume.h"

namespace
{
constexpr float kTol = 1e-5f;

XeVolumeParams boxParams()
{
    return XeVolumeParams();
}

XeVolumeParams sculptParams(uint8_t sculpt_type)
{
    XeVolumeParams p;
    p.setType(Xe_PCODE_PROFILE_CIRCLE, Xe_PCODE_PATH_CIRCLE);
    p.setSculptID(XeUUID(), sculpt_type);
    return p;
}

// An image whose pixels name their own column (red) and row (green), so
// that every grid point tells which pixel it sampled.
std::vector<uint8_t> coordinateImage(int width, int height, int components = 3)
{
    std::vector<uint8_t> data(static_cast<size_t>(width) * height * components, 0);
    for (int y = 0; y < height; ++y)
    {
        for (int x = 0; x < width; ++x)
        {
            uint8_t* pixel = &data[(static_cast<size_t>(y) * width + x) * components];
            pixel[0] = static_cast<uint8_t>(x);
            pixel[1] = static_cast<uint8_t>(y);
        }
    }
    return data;
}

int sampledColumn(const XeVector4a& p, bool mirrored)
{
    const float x = mirrored ? -p[0] : p[0];
    return static_cast<int>(std::lround((x + 0.5f) * 255.f));
}

int sampledRow(const XeVector4a& p)
{
    return static_cast<int>(std::lround((p[1] + 0.5f) * 255.f));
}
} // namespace

class VolumeGenerate : public LogRecordsTest
{
};

TEST_F(VolumeGenerate, DefaultBoxSweepsFivePointsAlongTwo)
{
    XePointer<XeVolume> volume = new XeVolume(boxParams(), 1.f);

    EXPECT_EQ(volume->getPath().getPathLength(), 2);
    EXPECT_EQ(volume->getProfile().getTotal(), 5);
    const auto& mesh = volume->getMesh();
    ASSERT_EQ(mesh.size(), 10u);
    const XeVector4a& bottom = mesh[0];
    EXPECT_NEAR(bottom[0], -0.5f, kTol);
    EXPECT_NEAR(bottom[1], -0.5f, kTol);
    EXPECT_NEAR(bottom[2], -0.5f, kTol);
    const XeVector4a& top = mesh[5 + 2];
    EXPECT_NEAR(top[0], 0.5f, kTol);
    EXPECT_NEAR(top[1], 0.5f, kTol);
    EXPECT_NEAR(top[2], 0.5f, kTol);

    // Both caps and the four sides.
    EXPECT_EQ(volume->getFaceMask(), 0x1E3u);
    EXPECT_EQ(volume->getSculptLevel(), -2);
    EXPECT_EQ(volume->getSurfaceArea(), 1.f);
    EXPECT_NEAR(volume->updateSurfaceArea(), 4.f, kTol);
    EXPECT_NEAR(volume->getSurfaceArea(), 4.f, kTol);

    // Nothing is dirty any more.
    EXPECT_FALSE(volume->generate());
}

TEST_F(VolumeGenerate, TaperedBoxesAndPrismsGetNoSplit)
{
    struct Case
    {
        uint8_t profile;
        float hollow;
        float scale;
        size_t path_points;
        int32_t profile_points;
    };
    const Case cases[] = {
        {Xe_PCODE_PROFILE_SQUARE, 0.f, 1.f, 4, 13},                         // split trunc(0.66 x 4) = 2
        {Xe_PCODE_PROFILE_SQUARE, 0.f, 0.5f, 2, 5},                         // tapered: split 0
        {Xe_PCODE_PROFILE_ISOTRI, 0.f, 0.5f, 2, 4},                         // tapered prism: split 0
        {Xe_PCODE_PROFILE_SQUARE | Xe_PCODE_HOLE_SQUARE, 0.5f, 0.5f, 4, 26}, // hole bits: split kept
        {Xe_PCODE_PROFILE_SQUARE, 0.5f, 0.5f, 2, 10},                       // same hole: split 0
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(::testing::Message() << "profile " << static_cast<int>(c.profile) << " scale " << c.scale);
        XeVolumeParams params;
        params.setType(c.profile, Xe_PCODE_PATH_LINE);
        params.setHollow(c.hollow);
        params.setScale(c.scale, c.scale);
        XePointer<XeVolume> volume = new XeVolume(params, 4.f);
        EXPECT_EQ(volume->getPath().getPath().size(), c.path_points);
        EXPECT_EQ(volume->getProfile().getTotal(), c.profile_points);
        EXPECT_EQ(volume->getMesh().size(), c.path_points * c.profile_points);
    }
}

TEST_F(VolumeGenerate, LODScaleBiasByShape)
{
    struct Case
    {
        uint8_t profile, path, sculpt_type;
        float x, y, z;
    };
    const Case cases[] = {
        {Xe_PCODE_PROFILE_CIRCLE, Xe_PCODE_PATH_LINE, 0, 0.6f, 0.6f, 0.f},
        {Xe_PCODE_PROFILE_SQUARE, Xe_PCODE_PATH_CIRCLE, 0, 0.6f, 0.6f, 0.6f},
        {Xe_PCODE_PROFILE_SQUARE, Xe_PCODE_PATH_LINE, 0, 0.5f, 0.5f, 0.5f},
        {Xe_PCODE_PROFILE_CIRCLE, Xe_PCODE_PATH_CIRCLE, Xe_SCULPT_TYPE_MESH, 0.5f, 0.5f, 0.5f},
    };
    for (const Case& c : cases)
    {
        XeVolumeParams params;
        params.setType(c.profile, c.path);
        params.setSculptID(XeUUID(), c.sculpt_type);
        XePointer<XeVolume> volume = new XeVolume(params, 1.f);
        EXPECT_EQ(volume->getLODScaleBias().x, c.x);
        EXPECT_EQ(volume->getLODScaleBias().y, c.y);
        EXPECT_EQ(volume->getLODScaleBias().z, c.z);
    }
}

TEST_F(VolumeGenerate, FlexiblePathIsWrittenFromOutsideAndGuardedAgainstNonFinitePositions)
{
    XeVolumeParams params;
    params.setType(Xe_PCODE_PROFILE_SQUARE, Xe_PCODE_PATH_FLEXIBLE);
    XePointer<XeVolume> volume = new XeVolume(params, 1.f);
    EXPECT_EQ(volume->getMesh().size(), 10u);

    volume->resizePath(3);
    auto& points = volume->getPath().getPath();
    ASSERT_EQ(points.size(), 3u);
    const float positions[3] = {-1.f, std::nanf(""), INFINITY};
    for (int i = 0; i < 3; ++i)
    {
        points[i].mRot[0].set(1.f, 0.f, 0.f, 0.f);
        points[i].mRot[1].set(0.f, 1.f, 0.f, 0.f);
        points[i].mRot[2].set(0.f, 0.f, 1.f, 0.f);
        points[i].mRot[3].set(0.f, 0.f, 0.f, 1.f);
        points[i].mPos.set(0.f, 0.f, positions[i], 0.f);
        points[i].mScale.set(2.f, 1.f, 0.f, 1.f);
    }
    ASSERT_TRUE(volume->generate());

    const auto& mesh = volume->getMesh();
    ASSERT_EQ(mesh.size(), 15u);
    for (int i = 0; i < 3; ++i)
    {
        const XeVector4a& corner = mesh[i * 5];
        EXPECT_NEAR(corner[0], -1.f, kTol) << "row " << i;
        EXPECT_NEAR(corner[1], -0.5f, kTol) << "row " << i;
        EXPECT_NEAR(corner[2], i == 0 ? -1.f : 0.f, kTol) << "row " << i;
    }
}

TEST_F(VolumeGenerate, UnknownProfileShapeLeavesAnEmptyGrid)
{
    XeVolumeParams params;
    params.getProfileParams().setCurveType(0x07);
    XePointer<XeVolume> volume = new XeVolume(params, 1.f);
    EXPECT_EQ(count(XeError::LEVEL_WARN, "Unknown profile"), 1);
    EXPECT_TRUE(volume->getMesh().empty());
    EXPECT_EQ(volume->getFaceMask(), 0u);
    EXPECT_EQ(volume->computeSurfaceArea(), 0.f);
}

TEST_F(VolumeGenerate, HostilePathValuesKeepTheGridBounded)
{
    XeVolumeParams params;
    params.setType(Xe_PCODE_PROFILE_CIRCLE, Xe_PCODE_PATH_CIRCLE);
    params.getPathParams().setRevolutions(1e9f);
    params.getPathParams().setTwistEnd(1e9f);
    XePointer<XeVolume> volume = new XeVolume(params, 4.f);
    EXPECT_LE(volume->getPath().getPathLength(), XePath::MAX_SIDES + 2);
    EXPECT_EQ(volume->getMesh().size(),
              static_cast<size_t>(volume->getPath().getPathLength()) * volume->getProfile().getTotal());

    int32_t counts[4];
    params.getLODTriangleCounts(counts, volume.get());
    for (int32_t c : counts)
    {
        EXPECT_GT(c, 0);
    }
}

TEST(VolumeMeshAsset, LoadedWinsOverUnavailable)
{
    XePointer<XeVolume> volume = new XeVolume(boxParams(), 1.f);
    EXPECT_FALSE(volume->isMeshAssetLoaded());
    EXPECT_FALSE(volume->isMeshAssetUnavailable());

    volume->setMeshAssetUnavailable(true);
    EXPECT_TRUE(volume->isMeshAssetUnavailable());
    volume->setMeshAssetLoaded(true);
    EXPECT_TRUE(volume->isMeshAssetLoaded());
    EXPECT_FALSE(volume->isMeshAssetUnavailable());

    // Once loaded, an unavailable mark changes nothing.
    volume->setMeshAssetUnavailable(true);
    EXPECT_FALSE(volume->isMeshAssetUnavailable());
    volume->setMeshAssetLoaded(false);
    volume->setMeshAssetUnavailable(true);
    EXPECT_TRUE(volume->isMeshAssetUnavailable());
}

TEST(VolumeTriangleCounts, CountsPerDetailAndCachesByParameters)
{
    XePointer<XeVolume> volume = new XeVolume(boxParams(), 1.f);

    XeVolumeParams ring;
    ring.setType(Xe_PCODE_PROFILE_CIRCLE, Xe_PCODE_PATH_CIRCLE);
    int32_t counts[4] = {};
    ring.getLODTriangleCounts(counts, volume.get());
    // Circle sides 6, 9, 15 and 24 on both path and profile.
    const int32_t ring_counts[4] = {74, 164, 452, 1154};
    for (int i = 0; i < 4; ++i)
    {
        EXPECT_EQ(counts[i], ring_counts[i]) << "detail " << i;
    }

    // A box has two path points and five profile points at every detail.
    boxParams().getLODTriangleCounts(counts, volume.get());
    for (int32_t c : counts)
    {
        EXPECT_EQ(c, 18);
    }
    XeVolumeParams again = ring;
    int32_t cached[4] = {};
    again.getLODTriangleCounts(cached, volume.get());
    for (int i = 0; i < 4; ++i)
    {
        EXPECT_EQ(cached[i], ring_counts[i]);
    }
    int32_t repeat[4] = {};
    again.getLODTriangleCounts(repeat, volume.get());
    EXPECT_EQ(std::vector<int32_t>(repeat, repeat + 4), std::vector<int32_t>(cached, cached + 4));
}

class VolumeSculpt : public LogRecordsTest
{
};

TEST_F(VolumeSculpt, GridSizeFollowsDetailAndMapSize)
{
    struct Case
    {
        int width, height;
        float detail;
        size_t rows, columns; // a circle gives sides + 1 points
    };
    const Case cases[] = {
        {64, 64, 1.f, 7, 7},    // 36 points: 6 x 6
        {8, 2, 1.f, 2, 5},      // 4 pixels a quarter: path asked for 1, profile for 4
        {64, 64, 2.f, 9, 9},    // 64 points
        {64, 64, 4.f, 33, 33},  // 1024 points
        {128, 32, 3.f, 9, 33},  // 256 points, ratio 4: s 8, t 32
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(::testing::Message() << c.width << "x" << c.height << " detail " << c.detail);
        XePointer<XeVolume> volume = new XeVolume(sculptParams(Xe_SCULPT_TYPE_PLANE), c.detail);
        std::vector<uint8_t> image(static_cast<size_t>(c.width) * c.height * 3, 128);
        // A ramp, so that the area check at higher detail keeps the map.
        for (size_t i = 0; i < image.size(); i += 3)
        {
            image[i] = static_cast<uint8_t>((i / 3) % c.width * 255 / c.width);
            image[i + 1] = static_cast<uint8_t>((i / 3) / c.width * 255 / c.height);
        }
        volume->sculpt(c.width, c.height, 3, image.data(), image.size(), 2, true);
        EXPECT_EQ(volume->getPath().getPath().size(), c.rows);
        EXPECT_EQ(volume->getProfile().getProfile().size(), c.columns);
        EXPECT_EQ(volume->getMesh().size(), c.rows * c.columns);
        EXPECT_EQ(volume->getSculptLevel(), 2);
        EXPECT_NE(volume->getFaceMask(), 0u);
    }
}

TEST_F(VolumeSculpt, MissingOrShortDataGivesAPlaceholder)
{
    std::vector<uint8_t> image = coordinateImage(16, 16);
    struct Case
    {
        const char* what;
        int8_t components;
        const uint8_t* data;
        size_t size;
        uint16_t width;
    };
    const Case cases[] = {
        {"two components", 2, image.data(), image.size(), 16},
        {"no data", 3, nullptr, 0, 16},
        {"short buffer", 3, image.data(), image.size() - 1, 16},
        {"zero width", 3, image.data(), image.size(), 0},
    };
    for (const Case& c : cases)
    {
        for (bool visible : {true, false})
        {
            SCOPED_TRACE(::testing::Message() << c.what << (visible ? " visible" : " empty"));
            XePointer<XeVolume> volume = new XeVolume(sculptParams(Xe_SCULPT_TYPE_SPHERE), 1.f);
            volume->sculpt(c.width, 16, c.components, c.data, c.size, 3, visible);
            EXPECT_EQ(volume->getSculptLevel(), -1);
            ASSERT_FALSE(volume->getMesh().empty());
            for (const XeVector4a& p : volume->getMesh())
            {
                EXPECT_NEAR(p.getLength3(), visible ? 0.3f : 0.f, 1e-4f);
            }
        }
    }
}

TEST_F(VolumeSculpt, ImplausibleAreaAboveDetailOneBecomesTheSphere)
{
    // A single-coloured map collapses to one point: no area at all.
    std::vector<uint8_t> flat(16 * 16 * 3, 200);

    XePointer<XeVolume> detailed = new XeVolume(sculptParams(Xe_SCULPT_TYPE_PLANE), 2.f);
    detailed->sculpt(16, 16, 3, flat.data(), flat.size(), 4, false);
    EXPECT_EQ(detailed->getSculptLevel(), 4);
    EXPECT_LT(detailed->getSurfaceArea(), XeVolume::SCULPT_MIN_AREA);
    for (const XeVector4a& p : detailed->getMesh())
    {
        EXPECT_NEAR(p.getLength3(), 0.3f, 1e-4f);
    }

    // At detail 1 the area is not checked.
    XePointer<XeVolume> coarse = new XeVolume(sculptParams(Xe_SCULPT_TYPE_PLANE), 1.f);
    coarse->sculpt(16, 16, 3, flat.data(), flat.size(), 4, false);
    EXPECT_EQ(coarse->getSurfaceArea(), 1.f);
    const float level = 200.f / 255.f - 0.5f;
    for (const XeVector4a& p : coarse->getMesh())
    {
        EXPECT_NEAR(p[0], level, kTol);
        EXPECT_NEAR(p[1], level, kTol);
        EXPECT_NEAR(p[2], level, kTol);
    }
}

TEST_F(VolumeSculpt, EmptyProfileWarnsOfTheGridSize)
{
    XeVolumeParams params = sculptParams(Xe_SCULPT_TYPE_PLANE);
    params.getProfileParams().setCurveType(0x06);
    XePointer<XeVolume> volume = new XeVolume(params, 1.f);
    std::vector<uint8_t> image = coordinateImage(16, 16);
    volume->sculpt(16, 16, 3, image.data(), image.size(), 1, true);
    EXPECT_EQ(count(XeError::LEVEL_WARN, "sculpt bad mesh size 7 0"), 1);
    EXPECT_TRUE(volume->getMesh().empty());
}

// A 16 x 16 map at detail 1 gives a 7 x 7 grid; rows and columns sample the
// map at 0, 2, 5, 8, 10, 13 and finally 16, one past the edge, which the
// stitching resolves.
TEST_F(VolumeSculpt, StitchingDecidesWhereTheEdgesSample)
{
    constexpr int kEdge = -1;
    const int steps[7] = {0, 2, 5, 8, 10, 13, kEdge};
    struct Case
    {
        const char* what;
        uint8_t type;
        int first_row_column; // the column every point of row 0 samples, or kEdge for "as usual"
        int last_row;         // the row the last grid row samples
        int last_row_column;  // as first_row_column, for the last grid row
        int edge_column;      // the column sampled for x = width
        bool reversed;
        bool mirrored;
    };
    const Case cases[] = {
        {"sphere", Xe_SCULPT_TYPE_SPHERE, 8, 15, 8, 0, false, false},
        {"torus", Xe_SCULPT_TYPE_TORUS, kEdge, 0, kEdge, 0, false, false},
        {"plane", Xe_SCULPT_TYPE_PLANE, kEdge, 15, kEdge, 15, false, false},
        {"cylinder", Xe_SCULPT_TYPE_CYLINDER, kEdge, 15, kEdge, 0, false, false},
        {"mirror", Xe_SCULPT_TYPE_PLANE | Xe_SCULPT_FLAG_MIRROR, kEdge, 15, kEdge, 15, true, true},
        {"invert", Xe_SCULPT_TYPE_PLANE | Xe_SCULPT_FLAG_INVERT, kEdge, 15, kEdge, 15, true, false},
        {"mirror and invert", Xe_SCULPT_TYPE_PLANE | Xe_SCULPT_FLAG_MIRROR | Xe_SCULPT_FLAG_INVERT, kEdge, 15,
         kEdge, 15, false, true},
    };
    const std::vector<uint8_t> image = coordinateImage(16, 16);
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        XePointer<XeVolume> volume = new XeVolume(sculptParams(c.type), 1.f);
        volume->sculpt(16, 16, 3, image.data(), image.size(), 1, true);
        const auto& mesh = volume->getMesh();
        ASSERT_EQ(mesh.size(), 49u);
        for (int i = 0; i < 7; ++i)
        {
            const int row = i == 6 ? c.last_row : steps[i];
            for (int j = 0; j < 7; ++j)
            {
                const int jj = c.reversed ? 6 - j : j;
                int column = steps[jj] == kEdge ? c.edge_column : steps[jj];
                if (i == 0 && c.first_row_column != kEdge)
                {
                    column = c.first_row_column;
                }
                if (i == 6 && c.last_row_column != kEdge)
                {
                    column = c.last_row_column;
                }
                const XeVector4a& p = mesh[i * 7 + j];
                EXPECT_EQ(sampledRow(p), row) << "point " << i << "," << j;
                EXPECT_EQ(sampledColumn(p, c.mirrored), column) << "point " << i << "," << j;
                EXPECT_NEAR(p[2], -0.5f, kTol);
                EXPECT_EQ(p[3], 0.f);
            }
        }
    }
}

// ---------------------------------------------------------------------------
// Mesh level-of-detail blocks

namespace
{
XeVolumeParams meshParams(uint8_t flags = 0)
{
    XeVolumeParams p;
    p.setSculptID(XeUUID(), static_cast<uint8_t>(Xe_SCULPT_TYPE_MESH | flags));
    return p;
}

lodblock::Face triangleFace()
{
    lodblock::Face f;
    f.positions = {{0.f, 0.f, 0.f}, {1.f, 0.f, 0.f}, {0.f, 1.f, 0.f}};
    f.normals = {{0.f, 0.f, 1.f}, {0.f, 0.f, 1.f}, {0.f, 0.f, 1.f}};
    f.tex_coords = {{0.f, 0.f}, {1.f, 0.f}, {0.f, 1.f}};
    f.indices = {0, 1, 2};
    return f;
}

bool unpack(XeVolume& volume, const std::vector<XeSD>& faces)
{
    const std::string block = lodblock::zipFaces(faces);
    return volume.unpackVolumeFaces(reinterpret_cast<const uint8_t*>(block.data()), static_cast<int32_t>(block.size()));
}

// The decoded vertex nearest to p.
int32_t vertexAt(const XeVolumeFace& face, float x, float y, float z)
{
    int32_t best = -1;
    float best_d = 1e30f;
    for (int32_t i = 0; i < face.mNumVertices; ++i)
    {
        const XeVector4a d = face.mPositions[i] - XeVector4a(x, y, z);
        if (d.getLength3() < best_d)
        {
            best_d = d.getLength3();
            best = i;
        }
    }
    return best;
}

bool near3(const XeVector4a& a, const XeVector4a& b)
{
    return (a - b).getLength3() < 1e-5f;
}

bool allIndicesValid(const XeVolumeFace& face)
{
    for (int32_t i = 0; i < face.mNumIndices; ++i)
    {
        if (face.mIndices[i] >= face.mNumVertices)
        {
            return false;
        }
    }
    return true;
}
} // namespace

class MeshUnpack : public LogRecordsTest
{
protected:
    XePointer<XeVolume> mVolume = new XeVolume(meshParams(), 1.f);
};

TEST_F(MeshUnpack, NoGeometryIsOneVertexAndADegenerateTriangle)
{
    // A face reused from an earlier unpack keeps its extents.
    ASSERT_TRUE(unpack(*mVolume, {lodblock::faceMap(triangleFace())}));
    ASSERT_TRUE(unpack(*mVolume, {lodblock::noGeometry()}));
    const XeVolumeFace& face = mVolume->getVolumeFace(0);
    ASSERT_EQ(face.mNumVertices, 1);
    ASSERT_EQ(face.mNumIndices, 3);
    EXPECT_EQ(face.mIndices[0] + face.mIndices[1] + face.mIndices[2], 0);
    EXPECT_TRUE(near3(face.mPositions[0], XeVector4a(0.f, 0.f, 0.f)));
    EXPECT_TRUE(face.mOptimized);
    EXPECT_EQ(face.mExtents[0][0], 0.f);
    EXPECT_EQ(face.mExtents[1][1], 1.f);
    EXPECT_EQ(mVolume->getSculptLevel(), 0);

    // A new face keeps the default half-metre box.
    XePointer<XeVolume> fresh = new XeVolume(meshParams(), 1.f);
    ASSERT_TRUE(unpack(*fresh, {lodblock::noGeometry(), lodblock::noGeometry()}));
    const XeVolumeFace& second = fresh->getVolumeFace(1);
    EXPECT_EQ(second.mNumVertices, 1);
    EXPECT_EQ(second.mExtents[0][2], -0.5f);
    EXPECT_EQ(second.mExtents[1][2], 0.5f);
}

TEST_F(MeshUnpack, TriangleListLengthsAndVertexCounts)
{
    const struct
    {
        const char* name;
        int byte_count;    // of the triangle list; -1 keeps the face's own
        int vertex_count;  // positions kept of the three
        const char* incomplete; // warning expected, if any
        int empty;
        int32_t indices;
        bool small_box;
    } cases[] = {
        {"8 bytes", 8, 3, "Indices count 4 was not divisible by 3. face index: 0 Total: 1", 0, 3, false},
        {"4 bytes", 4, 3, "Indices count 2 was not divisible by 3. face index: 0 Total: 1", 1, 0, false},
        {"no list", 0, 3, nullptr, 1, 0, false},
        {"two vertices", -1, 2, nullptr, 0, 0, true},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        mRecorder->mRecords.clear();
        lodblock::Face f = triangleFace();
        f.positions.resize(static_cast<size_t>(c.vertex_count));
        XeSD map = lodblock::faceMap(f);
        if (c.byte_count >= 0)
        {
            XeSD::Binary list;
            for (int b = 0; b < c.byte_count; ++b)
            {
                list.push_back(static_cast<uint8_t>(b % 2 == 0 ? (b / 2) % 3 : 0));
            }
            map["TriangleList"] = XeSD(list);
        }
        XePointer<XeVolume> volume = new XeVolume(meshParams(), 1.f);
        ASSERT_TRUE(unpack(*volume, {map}));
        const XeVolumeFace& face = volume->getVolumeFace(0);
        EXPECT_EQ(count(XeError::LEVEL_WARN, "Incomplete triangle discarded from face!"), c.incomplete ? 1 : 0);
        if (c.incomplete)
        {
            EXPECT_EQ(count(XeError::LEVEL_WARN, c.incomplete), 1);
        }
        EXPECT_EQ(count(XeError::LEVEL_WARN, "Empty face present! Face index: 0 Total: 1"), c.empty);
        EXPECT_EQ(face.mNumIndices, c.indices);
        if (c.small_box)
        {
            EXPECT_EQ(face.mExtents[0][0], -0.005f);
            EXPECT_EQ(face.mExtents[1][1], 0.005f);
            EXPECT_EQ(face.mExtents[1][3], 0.005f);
        }
        EXPECT_TRUE(allIndicesValid(face));
    }
}

TEST_F(MeshUnpack, VerticesPastTheIndexRangeAreNotKept)
{
    // 16-bit indices reach 65536 vertices; positions beyond them are dropped
    // instead of allocated.
    lodblock::Face f = triangleFace();
    f.normals.clear();
    f.tex_coords.clear();
    f.positions.resize(65536 + 100, f.positions[0]);
    XePointer<XeVolume> volume = new XeVolume(meshParams(), 1.f);
    ASSERT_TRUE(unpack(*volume, {lodblock::faceMap(f)}));
    const XeVolumeFace& face = volume->getVolumeFace(0);
    EXPECT_LE(face.mNumVertices, 65536);
    EXPECT_EQ(count(XeError::LEVEL_WARN, "Face has 65636 vertices, more than 16-bit indices reach; keeping 65536."), 1);
    EXPECT_TRUE(allIndicesValid(face));
}

TEST_F(MeshUnpack, WeightsDecodeFromTheirByteLists)
{
    const struct
    {
        const char* name;
        XeSD::Binary bytes;
        XeVector4a expected[3]; // by vertex 0, 1, 2 of the triangle
        int mismatch;
    } cases[] = {
        {"one influence each",
         {7, 0xFF, 0xFF, 0xFF, 2, 0, 0x80, 0xFF, 0xFF},
         {XeVector4a(7.999f, 0.f, 0.f, 0.f), XeVector4a(2.f + 32768.f / 65535.f, 0.f, 0.f, 0.f),
          XeVector4a(0.999f, 0.f, 0.f, 0.f)},
         0},
        {"fifth influence moves on",
         {1, 0xFF, 0xFF, 2, 0xFF, 0xFF, 3, 0xFF, 0xFF, 4, 0xFF, 0xFF, 5, 0xFF, 0xFF, 0xFF, 0xFF},
         {XeVector4a(1.999f, 2.999f, 3.999f, 4.999f), XeVector4a(5.999f, 0.f, 0.f, 0.f),
          XeVector4a(0.999f, 0.f, 0.f, 0.f)},
         0},
        {"tiny weight clamps up", {9, 0, 0, 0xFF, 0xFF, 0xFF}, {XeVector4a(9.001f, 0.f, 0.f, 0.f),
          XeVector4a(0.999f, 0.f, 0.f, 0.f), XeVector4a(0.999f, 0.f, 0.f, 0.f)}, 0},
        {"ends inside an influence", {7, 0xFF, 0xFF, 0xFF, 3, 0x10},
         {XeVector4a(7.999f, 0.f, 0.f, 0.f), XeVector4a(0.999f, 0.f, 0.f, 0.f), XeVector4a(0.999f, 0.f, 0.f, 0.f)},
         1},
        {"too short", {4, 0xFF, 0xFF, 0xFF},
         {XeVector4a(4.999f, 0.f, 0.f, 0.f), XeVector4a(0.999f, 0.f, 0.f, 0.f), XeVector4a(0.999f, 0.f, 0.f, 0.f)},
         1},
        {"bytes left over", {0xFF, 0xFF, 0xFF, 0xFF},
         {XeVector4a(0.999f, 0.f, 0.f, 0.f), XeVector4a(0.999f, 0.f, 0.f, 0.f), XeVector4a(0.999f, 0.f, 0.f, 0.f)},
         1},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        mRecorder->mRecords.clear();
        XeSD map = lodblock::faceMap(triangleFace());
        map["Weights"] = XeSD(c.bytes);
        XePointer<XeVolume> volume = new XeVolume(meshParams(), 1.f);
        ASSERT_TRUE(unpack(*volume, {map}));
        const XeVolumeFace& face = volume->getVolumeFace(0);
        ASSERT_NE(face.mWeights, nullptr);
        const float corners[3][3] = {{0.f, 0.f, 0.f}, {1.f, 0.f, 0.f}, {0.f, 1.f, 0.f}};
        for (int v = 0; v < 3; ++v)
        {
            const int32_t i = vertexAt(face, corners[v][0], corners[v][1], corners[v][2]);
            for (int lane = 0; lane < 4; ++lane)
            {
                EXPECT_NEAR(face.mWeights[i][lane], c.expected[v][lane], 1e-5f) << "vertex " << v << " lane " << lane;
            }
        }
        EXPECT_EQ(count(XeError::LEVEL_WARN, "Vertex weight count does not match vertex count!"), c.mismatch);
    }
}

TEST_F(MeshUnpack, MirrorAndInvertFlags)
{
    const struct
    {
        uint8_t flags;
        float position_sign;
        float normal_z;
        float winding_z; // of the triangle as its indices run
    } cases[] = {
        {0, 1.f, 1.f, 1.f},
        {Xe_SCULPT_FLAG_MIRROR, -1.f, -1.f, -1.f},
        {Xe_SCULPT_FLAG_INVERT, 1.f, -1.f, -1.f},
        {Xe_SCULPT_FLAG_MIRROR | Xe_SCULPT_FLAG_INVERT, -1.f, 1.f, 1.f},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(int(c.flags));
        XePointer<XeVolume> volume = new XeVolume(meshParams(c.flags), 1.f);
        ASSERT_TRUE(unpack(*volume, {lodblock::faceMap(triangleFace())}));
        const XeVolumeFace& face = volume->getVolumeFace(0);
        const int32_t i = vertexAt(face, c.position_sign, 0.f, 0.f);
        EXPECT_NEAR(face.mPositions[i][0], c.position_sign, 1e-5f);
        EXPECT_NEAR(face.mNormals[i][2], c.normal_z, 1e-4f);
        ASSERT_EQ(face.mNumIndices, 3);
        XeVector4a winding;
        winding.setCross3(face.mPositions[face.mIndices[1]] - face.mPositions[face.mIndices[0]],
                          face.mPositions[face.mIndices[2]] - face.mPositions[face.mIndices[0]]);
        EXPECT_NEAR(winding[2], c.winding_z, 1e-4f);
    }
}

TEST_F(MeshUnpack, RoundTripStaysWithinOneQuantisationStep)
{
    // An odd number of vertices: the last texture coordinate is a lone pair.
    lodblock::Face f;
    f.positions = {{-0.5f, -0.25f, 0.1f}, {0.5f, -0.3f, 0.2f}, {0.4f, 0.5f, -0.5f}, {-0.45f, 0.45f, 0.3f},
                   {0.05f, 0.02f, 0.5f}};
    f.normals = {{0.f, 0.f, 1.f}, {0.6f, 0.f, 0.8f}, {0.f, 0.8f, 0.6f}, {-0.6f, 0.f, 0.8f}, {0.f, -0.6f, 0.8f}};
    f.tex_coords = {{0.f, 0.f}, {1.f, 0.1f}, {0.9f, 1.f}, {0.1f, 0.9f}, {0.47f, 0.53f}};
    f.indices = {0, 1, 4, 1, 2, 4, 2, 3, 4, 3, 0, 4};
    f.has_scale = true;
    f.scale = {2.f, 3.f, 0.5f};

    ASSERT_TRUE(unpack(*mVolume, {lodblock::faceMap(f), lodblock::faceMap(triangleFace())}));
    ASSERT_EQ(mVolume->getNumVolumeFaces(), 2);
    const XeVolumeFace& face = mVolume->getVolumeFace(0);
    EXPECT_FLOAT_EQ(face.mNormalizedScale.y, 3.f);
    ASSERT_NE(face.mTangents, nullptr);
    const float pos_step = 1.f / 65535.f + 1e-6f;
    const float normal_step = 2.f / 65535.f + 1e-6f;
    for (size_t v = 0; v < f.positions.size(); ++v)
    {
        SCOPED_TRACE(v);
        const int32_t i = vertexAt(face, f.positions[v][0], f.positions[v][1], f.positions[v][2]);
        for (int a = 0; a < 3; ++a)
        {
            EXPECT_NEAR(face.mPositions[i][a], f.positions[v][a], pos_step);
            EXPECT_NEAR(face.mNormals[i][a], f.normals[v][a], normal_step);
        }
        EXPECT_NEAR(face.mTexCoords[i].x, f.tex_coords[v][0], pos_step);
        EXPECT_NEAR(face.mTexCoords[i].y, f.tex_coords[v][1], pos_step);
    }
    EXPECT_NEAR(face.mExtents[0][0], -0.5f, pos_step);
    EXPECT_NEAR(face.mExtents[1][2], 0.5f, pos_step);
    EXPECT_NEAR(face.mTexCoordExtents[1].y, 1.f, pos_step);
    EXPECT_TRUE(allIndicesValid(face));
}

TEST_F(MeshUnpack, HostileFacesAreNeverReadPastTheirData)
{
    // Indices past the vertices, and normals and texture coordinates
    // shorter than the positions.
    lodblock::Face f = triangleFace();
    f.indices = {0, 1, 2, 0, 2, 7, 9, 9, 9};
    XeSD map = lodblock::faceMap(f);
    // One whole normal, (0, 0, 1), and one byte of the next.
    map["Normal"] = XeSD(XeSD::Binary{0xFF, 0x7F, 0xFF, 0x7F, 0xFF, 0xFF, 1});
    map["TexCoord0"] = XeSD(XeSD::Binary{0xFF, 0xFF, 0xFF});

    XeSD no_vertices = lodblock::faceMap(triangleFace());
    no_vertices["Position"] = XeSD(XeSD::Binary{1, 2, 3});

    ASSERT_TRUE(unpack(*mVolume, {map, no_vertices}));
    const XeVolumeFace& face = mVolume->getVolumeFace(0);
    EXPECT_EQ(face.mNumIndices, 3);
    EXPECT_TRUE(allIndicesValid(face));
    const int32_t first = vertexAt(face, 0.f, 0.f, 0.f);
    EXPECT_NEAR(face.mNormals[first][2], 1.f, 1e-4f);
    const int32_t second = vertexAt(face, 1.f, 0.f, 0.f);
    EXPECT_EQ(face.mNormals[second].getLength3(), 0.f);
    EXPECT_EQ(face.mTexCoords[second].x, 0.f);
    EXPECT_EQ(count(XeError::LEVEL_WARN, "Dropped: 2 face index: 0 Total: 2"), 1);

    const XeVolumeFace& empty = mVolume->getVolumeFace(1);
    EXPECT_EQ(empty.mNumVertices, 0);
    EXPECT_EQ(empty.mNumIndices, 0);
}

TEST_F(MeshUnpack, BlockFailuresLeaveTheFacesAlone)
{
    ASSERT_TRUE(unpack(*mVolume, {lodblock::faceMap(triangleFace())}));
    const XeVector4a* positions = mVolume->getVolumeFace(0).mPositions;

    std::string corrupt = lodblock::zipFaces({lodblock::faceMap(triangleFace())});
    corrupt[corrupt.size() / 2] ^= 0x5A;
    corrupt[corrupt.size() / 2 + 1] ^= 0x5A;
    EXPECT_FALSE(mVolume->unpackVolumeFaces(reinterpret_cast<const uint8_t*>(corrupt.data()),
                                            static_cast<int32_t>(corrupt.size())));
    EXPECT_EQ(count(XeError::LEVEL_DEBUG, "Failed to unzip XeSD blob for LoD with code 3 , will probably fetch "
                                          "from sim again."),
              1);

    const std::string empty = lodblock::zipFaces({});
    EXPECT_FALSE(mVolume->unpackVolumeFaces(reinterpret_cast<const uint8_t*>(empty.data()),
                                            static_cast<int32_t>(empty.size())));
    EXPECT_EQ(count(XeError::LEVEL_WARN, "found no faces!"), 1);

    ASSERT_EQ(mVolume->getNumVolumeFaces(), 1);
    EXPECT_EQ(mVolume->getVolumeFace(0).mPositions, positions);
}

TEST_F(MeshUnpack, StreamFormReadsExactlyTheBlock)
{
    const std::string block = lodblock::zipFaces({lodblock::faceMap(triangleFace()), lodblock::noGeometry()});
    std::istringstream in(block + "trailing");
    ASSERT_TRUE(mVolume->unpackVolumeFaces(in, static_cast<int32_t>(block.size())));
    EXPECT_EQ(mVolume->getNumVolumeFaces(), 2);
    std::string rest;
    in >> rest;
    EXPECT_EQ(rest, "trailing");

    std::istringstream truncated(block.substr(0, block.size() / 2));
    EXPECT_FALSE(mVolume->unpackVolumeFaces(truncated, static_cast<int32_t>(block.size())));
    EXPECT_EQ(mVolume->getNumVolumeFaces(), 2);
}
