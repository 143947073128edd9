#include <meshoptimizer.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "xelogcapture.h"
#include "xematrix3.h"
#include "xematrix4a.h"
#include "xemath.h"
#include "xepointer.h"
#include "xequaternion.h"
#include "xeuuid.h"
#include "xevolume.h"

namespace
{
constexpr float kTol = 1e-5f;

XeVolumeParams shape(uint8_t profile, uint8_t path, float hollow = 0.f, float path_begin = 0.f)
{
    XeVolumeParams p;
    p.setType(profile, path);
    p.setHollow(hollow);
    p.setPathBeginEnd(path_begin, 1.f);
    return p;
}

const XeVolumeFace* findFace(const XeVolume& volume, uint32_t mask)
{
    for (const XeVolumeFace& face : volume.getVolumeFaces())
    {
        if ((face.mTypeMask & mask) == mask)
        {
            return &face;
        }
    }
    return nullptr;
}

int faceIndex(const XeVolume& volume, const XeVolumeFace* face)
{
    return face ? static_cast<int>(face - volume.getVolumeFaces().data()) : -1;
}

bool near3(const XeVector4a& a, const XeVector4a& b, float tol = kTol)
{
    return std::fabs(a[0] - b[0]) < tol && std::fabs(a[1] - b[1]) < tol && std::fabs(a[2] - b[2]) < tol;
}

bool same3(const XeVector4a& a, const XeVector4a& b)
{
    return a[0] == b[0] && a[1] == b[1] && a[2] == b[2];
}
} // namespace

class VolumeFaceCaps : public LogRecordsTest
{
};

TEST_F(VolumeFaceCaps, LayoutByShape)
{
    struct Case
    {
        const char* name;
        XeVolumeParams params;
        float detail;
        bool grid;   // uncut box: (G + 1)^2 vertices, 6 G^2 indices
        bool centre; // fan around an added centre: P + 1 vertices, 3P - 3 indices
    };
    const Case cases[] = {
        {"box", shape(Xe_PCODE_PROFILE_SQUARE, Xe_PCODE_PATH_LINE), 1.f, true, false},
        {"detailed box", shape(Xe_PCODE_PROFILE_SQUARE, Xe_PCODE_PATH_LINE), 4.f, true, false},
        {"cut box", shape(Xe_PCODE_PROFILE_SQUARE, Xe_PCODE_PATH_LINE, 0.f, 0.01f), 1.f, false, true},
        {"cylinder", shape(Xe_PCODE_PROFILE_CIRCLE, Xe_PCODE_PATH_LINE), 2.f, false, true},
        {"hollow box", shape(Xe_PCODE_PROFILE_SQUARE, Xe_PCODE_PATH_LINE, 0.5f), 1.f, false, false},
        {"hollow cylinder", shape(Xe_PCODE_PROFILE_CIRCLE, Xe_PCODE_PATH_LINE, 0.3f), 2.f, false, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        XePointer<XeVolume> volume = new XeVolume(c.params, c.detail);
        const int32_t p = static_cast<int32_t>(volume->getProfile().getProfile().size());
        for (uint32_t which : {XeVolumeFace::TOP_MASK, XeVolumeFace::BOTTOM_MASK})
        {
            const XeVolumeFace* cap = findFace(*volume, XeVolumeFace::CAP_MASK | which);
            ASSERT_NE(cap, nullptr);
            if (c.grid)
            {
                const int32_t g = (p - 1) / 4;
                EXPECT_EQ(p, 4 * g + 1);
                EXPECT_EQ(cap->mNumVertices, (g + 1) * (g + 1));
                EXPECT_EQ(cap->mNumIndices, 6 * g * g);
            }
            else if (c.centre)
            {
                EXPECT_EQ(cap->mNumVertices, p + 1);
                EXPECT_EQ(cap->mNumIndices, 3 * p - 3);
                EXPECT_TRUE(near3(cap->mPositions[p], *cap->mCenter));
            }
            else
            {
                EXPECT_EQ(cap->mNumVertices, p);
                EXPECT_EQ(cap->mNumIndices, 3 * p - 6);
            }
            for (int32_t i = 0; i < cap->mNumIndices; ++i)
            {
                EXPECT_LT(cap->mIndices[i], cap->mNumVertices);
            }
            // One flat normal of unit length, facing up on the top cap.
            EXPECT_NEAR(cap->mNormals[0].getLength3(), 1.f, 1e-3f);
            EXPECT_NEAR(cap->mNormals[0][2], which == XeVolumeFace::TOP_MASK ? 1.f : -1.f, 1e-3f);
        }
    }
}

TEST_F(VolumeFaceCaps, BottomCapMirrorsTheTextureV)
{
    XePointer<XeVolume> volume = new XeVolume(shape(Xe_PCODE_PROFILE_CIRCLE, Xe_PCODE_PATH_LINE), 1.f);
    const XeProfile::PointList& profile = volume->getProfile().getProfile();
    const XeVolumeFace* top = findFace(*volume, XeVolumeFace::CAP_MASK | XeVolumeFace::TOP_MASK);
    const XeVolumeFace* bottom = findFace(*volume, XeVolumeFace::CAP_MASK | XeVolumeFace::BOTTOM_MASK);
    ASSERT_TRUE(top && bottom);
    for (size_t k = 0; k < profile.size(); ++k)
    {
        EXPECT_FLOAT_EQ(top->mTexCoords[k].x, profile[k][0] + 0.5f);
        EXPECT_FLOAT_EQ(top->mTexCoords[k].y, profile[k][1] + 0.5f);
        EXPECT_FLOAT_EQ(bottom->mTexCoords[k].x, profile[k][0] + 0.5f);
        EXPECT_FLOAT_EQ(bottom->mTexCoords[k].y, 0.5f - profile[k][1]);
    }
    // Top from the last row of the grid, bottom from the first.
    EXPECT_NEAR(top->mPositions[0][2], 0.5f, kTol);
    EXPECT_NEAR(bottom->mPositions[0][2], -0.5f, kTol);
}

class VolumeFaceSides : public LogRecordsTest
{
};

TEST_F(VolumeFaceSides, FlatInnerSideDoublesItsInteriorPoints)
{
    XeVolumeParams params = shape(Xe_PCODE_PROFILE_SQUARE | Xe_PCODE_HOLE_SQUARE, Xe_PCODE_PATH_LINE, 0.5f);
    XePointer<XeVolume> volume = new XeVolume(params, 1.f);
    const XeVolumeFace* inner = findFace(*volume, XeVolumeFace::SIDE_MASK | XeVolumeFace::INNER_MASK);
    ASSERT_NE(inner, nullptr);
    const XeProfile::Face& d = volume->getProfile().getFaces()[static_cast<size_t>(inner->mID)];
    ASSERT_GT(d.mCount, 2);
    ASSERT_TRUE(inner->mTypeMask & XeVolumeFace::FLAT_MASK);
    EXPECT_EQ(inner->mNumS, 2 * d.mCount);
    EXPECT_EQ(inner->mNumVertices, inner->mNumS * inner->mNumT);
    // In each row, every interior point appears twice in a row.
    for (int32_t t = 0; t < inner->mNumT; ++t)
    {
        const XeVector4a* row = inner->mPositions + inner->mNumS * t;
        for (int32_t s = 1; s + 1 < d.mCount; ++s)
        {
            EXPECT_TRUE(same3(row[2 * s - 1], row[2 * s]));
        }
    }
}

TEST_F(VolumeFaceSides, LastColumnWrapsToTheStartOfItsRow)
{
    XePointer<XeVolume> volume = new XeVolume(shape(Xe_PCODE_PROFILE_SQUARE, Xe_PCODE_PATH_LINE, 0.f), 2.f);
    const XeVolume::PointList& mesh = volume->getMesh();
    const int32_t total = volume->getProfile().getTotal();
    // A side that starts on the last point: its second column is past the
    // end of the row and comes from the row's start.
    XeVolumeFace face;
    face.mTypeMask = XeVolumeFace::SIDE_MASK;
    face.mBeginS = total - 1;
    face.mNumS = 2;
    face.mNumT = volume->getPath().getPathLength();
    ASSERT_TRUE(face.createSide(volume.get()));
    for (int32_t t = 0; t < face.mNumT; ++t)
    {
        EXPECT_TRUE(same3(face.mPositions[2 * t], mesh[static_cast<size_t>(total * t + total - 1)]));
        EXPECT_TRUE(same3(face.mPositions[2 * t + 1], mesh[static_cast<size_t>(total * t)]));
    }
}

TEST_F(VolumeFaceSides, SeamNormalsFollowTheSculptStitching)
{
    // A bumpy map, so that neighbouring normals differ.
    const int w = 16;
    const int h = 16;
    std::vector<uint8_t> data(static_cast<size_t>(w * h * 3));
    for (int y = 0; y < h; ++y)
    {
        for (int x = 0; x < w; ++x)
        {
            uint8_t* px = &data[static_cast<size_t>((y * w + x) * 3)];
            px[0] = static_cast<uint8_t>(x * 16);
            px[1] = static_cast<uint8_t>(y * 16);
            px[2] = static_cast<uint8_t>((x * y * 7) % 255);
        }
    }
    auto side_of = [&](uint8_t type) {
        XeVolumeParams p;
        p.setType(Xe_PCODE_PROFILE_CIRCLE, Xe_PCODE_PATH_CIRCLE);
        p.setSculptID(XeUUID("0b9e3a4c-1f59-4a1e-8a2c-4d5e6f708192"), type);
        XePointer<XeVolume> volume = new XeVolume(p, 1.f);
        volume->sculpt(w, h, 3, data.data(), data.size(), 0, false);
        return volume;
    };

    XePointer<XeVolume> sphere = side_of(Xe_SCULPT_TYPE_SPHERE);
    XePointer<XeVolume> cylinder = side_of(Xe_SCULPT_TYPE_CYLINDER);
    XePointer<XeVolume> plane = side_of(Xe_SCULPT_TYPE_PLANE);
    ASSERT_EQ(sphere->getNumVolumeFaces(), 1);
    const XeVolumeFace& sf = sphere->getVolumeFace(0);
    const XeVolumeFace& cf = cylinder->getVolumeFace(0);
    const XeVolumeFace& pf = plane->getVolumeFace(0);
    const int32_t ns = sf.mNumS;
    const int32_t nt = sf.mNumT;
    // Poles: one summed normal across the row (the seam columns are then
    // summed with each other once more).
    for (int32_t s = 2; s < ns - 1; ++s)
    {
        EXPECT_TRUE(same3(sf.mNormals[s], sf.mNormals[1]));
        EXPECT_TRUE(same3(sf.mNormals[ns * (nt - 1) + s], sf.mNormals[ns * (nt - 1) + 1]));
    }
    EXPECT_TRUE(near3(sf.mNormals[0], sf.mNormals[1] * 2.f, 1e-4f));
    int plane_seams_differ = 0;
    for (int32_t t = 0; t < nt; ++t)
    {
        EXPECT_TRUE(same3(cf.mNormals[ns * t], cf.mNormals[ns * t + ns - 1]));
        plane_seams_differ += same3(pf.mNormals[ns * t], pf.mNormals[ns * t + ns - 1]) ? 0 : 1;
    }
    EXPECT_GT(plane_seams_differ, 0);
}

TEST_F(VolumeFaceSides, TexCoordExtentsCoverTheSide)
{
    XePointer<XeVolume> volume = new XeVolume(shape(Xe_PCODE_PROFILE_SQUARE, Xe_PCODE_PATH_LINE), 1.f);
    const XeVolumeFace* side = findFace(*volume, XeVolumeFace::SIDE_MASK | XeVolumeFace::OUTER_MASK);
    ASSERT_NE(side, nullptr);
    EXPECT_EQ(side->mNumIndices, 6 * (side->mNumS - 1) * (side->mNumT - 1));
    EXPECT_FLOAT_EQ(side->mTexCoordExtents[0].y, 0.f);
    EXPECT_FLOAT_EQ(side->mTexCoordExtents[1].y, 1.f);
}

TEST(VolumeFaceStorage, AssignmentCopiesOptionalArraysOnlyWhenPresent)
{
    XePointer<XeVolume> volume = new XeVolume(shape(Xe_PCODE_PROFILE_SQUARE, Xe_PCODE_PATH_LINE), 1.f);
    XeVolumeFace src = volume->getVolumeFace(0);
    src.createTangents();
    src.allocateWeights(src.mNumVertices);
    for (int32_t i = 0; i < src.mNumVertices; ++i)
    {
        src.mWeights[i].set(1.5f, 0.f, 0.f, 0.f);
    }
    src.mWeightsChecked = true;
    src.mTexCoordExtents[1].set(7.f, 7.f);

    XeVolumeFace dst;
    dst = src;
    ASSERT_EQ(dst.mNumVertices, src.mNumVertices);
    ASSERT_NE(dst.mTangents, nullptr);
    ASSERT_NE(dst.mWeights, nullptr);
    EXPECT_NE(dst.mTangents, src.mTangents);
    EXPECT_TRUE(same3(dst.mTangents[1], src.mTangents[1]));
    EXPECT_FLOAT_EQ(dst.mWeights[2][0], 1.5f);
    EXPECT_TRUE(dst.mWeightsChecked);
    EXPECT_NE(dst.mTexCoordExtents[1].x, 7.f);
    for (int32_t i = 0; i < src.mNumIndices; ++i)
    {
        EXPECT_EQ(dst.mIndices[i], src.mIndices[i]);
    }

    // A plain source clears what the destination had.
    const XeVolumeFace plain = volume->getVolumeFace(0);
    dst = plain;
    EXPECT_EQ(dst.mTangents, nullptr);
    EXPECT_EQ(dst.mWeights, nullptr);
    EXPECT_FALSE(dst.mWeightsChecked);

    // Copy construction, and self-assignment leaves everything alone.
    XeVolumeFace copy(src);
    const XeVector4a* positions = copy.mPositions;
    copy = *&copy;
    EXPECT_EQ(copy.mPositions, positions);
    EXPECT_TRUE(same3(copy.mPositions[3], src.mPositions[3]));
}

TEST(VolumeFaceStorage, RebuildingDropsTheOctree)
{
    XePointer<XeVolume> volume = new XeVolume(shape(Xe_PCODE_PROFILE_SQUARE, Xe_PCODE_PATH_LINE), 1.f);
    XeVolumeFace& face = volume->getVolumeFace(0);
    face.createOctree();
    ASSERT_NE(face.getOctree(), nullptr);
    face.create(volume.get(), true);
    EXPECT_EQ(face.getOctree(), nullptr);
    face.createOctree();
    face.resizeVertices(face.mNumVertices);
    EXPECT_EQ(face.getOctree(), nullptr);
}

TEST(VolumeFaceStorage, ReallocatingVerticesClearsTheRigExtents)
{
    XePointer<XeVolume> volume = new XeVolume(shape(Xe_PCODE_PROFILE_SQUARE, Xe_PCODE_PATH_LINE), 1.f);
    XeVolumeFace& face = volume->getVolumeFace(0);
    face.mRiggingInfo.resize(4);
    ASSERT_EQ(face.mRiggingInfo.size(), 4);
    face.resizeVertices(face.mNumVertices);
    EXPECT_EQ(face.mRiggingInfo.size(), 0);
}

TEST(VolumeFaceStorage, VertexDataEqualityToleratesTinyDifferences)
{
    XeVolumeFace::VertexData a;
    a.setPosition(XeVector4a(1.f, 2.f, 3.f));
    a.setNormal(XeVector4a(0.f, 0.f, 1.f));
    a.mTexCoord.set(0.25f, 0.5f);
    XeVolumeFace::VertexData b(a);
    b.setPosition(XeVector4a(1.f + 5e-6f, 2.f, 3.f));
    EXPECT_TRUE(a == b);
    b.mTexCoord.set(0.25f, 0.5000001f);
    EXPECT_FALSE(a == b);
    b = a;
    b.setNormal(XeVector4a(0.f, 0.0001f, 1.f));
    EXPECT_FALSE(a == b);
    // Ordering: position, then normal, then texture coordinate.
    EXPECT_TRUE(a < b);
    EXPECT_FALSE(b < a);
    EXPECT_FALSE(a < a);

    XeVolumeFace face;
    face.fillFromLegacyData({a, b, a}, {0, 1, 2});
    ASSERT_EQ(face.mNumVertices, 3);
    ASSERT_EQ(face.mNumIndices, 3);
    EXPECT_TRUE(same3(face.mNormals[1], b.getNormal()));
    EXPECT_EQ(face.mTexCoords[2], a.mTexCoord);
}

TEST(VolumeFaceStorage, BlockCopyHandlesEveryLengthAndAlignment)
{
    alignas(64) float src[64];
    for (int i = 0; i < 64; ++i)
    {
        src[i] = static_cast<float>(i);
    }
    for (size_t offset : {0u, 4u, 8u, 12u})
    {
        for (size_t bytes = 0; bytes + offset * 4 <= 192; bytes += 16)
        {
            alignas(64) float dst[64] = {};
            xe_block_copy16(dst + offset, src, bytes);
            for (size_t i = 0; i < 64; ++i)
            {
                const bool copied = i >= offset && i < offset + bytes / 4;
                EXPECT_EQ(dst[i], copied ? src[i - offset] : 0.f) << offset << " " << bytes << " " << i;
            }
        }
    }
}

TEST(VolumeFaceList, CountsAndCopies)
{
    XePointer<XeVolume> volume = new XeVolume(shape(Xe_PCODE_PROFILE_SQUARE, Xe_PCODE_PATH_LINE), 1.f);
    // Two caps of two triangles and four sides of two.
    EXPECT_EQ(volume->getNumFaces(), 6);
    int32_t vertices = 0;
    EXPECT_EQ(volume->getNumTriangles(&vertices), 12);
    EXPECT_EQ(vertices, 24);

    XePointer<XeVolume> other = new XeVolume(shape(Xe_PCODE_PROFILE_CIRCLE, Xe_PCODE_PATH_LINE), 1.f);
    other->copyVolumeFaces(volume.get());
    EXPECT_EQ(other->getNumVolumeFaces(), 6);
    EXPECT_EQ(other->getSculptLevel(), 0);
    std::vector<XeVolumeFace> faces;
    volume->copyFacesTo(faces);
    EXPECT_EQ(faces.size(), 6u);

    // A changed path drops the faces until they are built again.
    volume->resizePath(4);
    EXPECT_EQ(volume->getNumVolumeFaces(), 0);
}

class VolumeSilhouette : public LogRecordsTest
{
};

TEST_F(VolumeSilhouette, BoxCapEdgesAreItsBorder)
{
    XePointer<XeVolume> volume = new XeVolume(shape(Xe_PCODE_PROFILE_SQUARE, Xe_PCODE_PATH_LINE), 1.f);
    const XeVolumeFace* top = findFace(*volume, XeVolumeFace::CAP_MASK | XeVolumeFace::TOP_MASK);
    ASSERT_NE(top, nullptr);
    std::vector<int32_t> edges;
    top->generateSilhouetteEdge(volume.get(), edges);
    EXPECT_EQ(edges, (std::vector<int32_t>{-1, -1, 0, -1, -1, 0}));

    std::vector<XeVector3> vertices;
    std::vector<XeVector3> normals;
    XeMatrix4a identity;
    volume->generateSilhouetteVertices(vertices, normals, XeVector3(0.f, 0.f, 5.f), identity, XeMatrix3(),
                                       1u << faceIndex(*volume, top));
    // The four border edges of the square, two points each.
    ASSERT_EQ(vertices.size(), 8u);
    ASSERT_EQ(normals.size(), 8u);
    for (size_t i = 0; i < vertices.size(); ++i)
    {
        EXPECT_NEAR(vertices[i].z, 0.5f, kTol);
        EXPECT_NEAR(std::max(std::fabs(vertices[i].x), std::fabs(vertices[i].y)), 0.5f, kTol);
        EXPECT_NEAR(normals[i].z, 1.f, 1e-3f);
    }
}

TEST_F(VolumeSilhouette, SideNeighboursWrapOnlyOnClosedShapes)
{
    // A torus: closed profile and closed path.
    XePointer<XeVolume> torus = new XeVolume(shape(Xe_PCODE_PROFILE_CIRCLE, Xe_PCODE_PATH_CIRCLE), 2.f);
    ASSERT_EQ(torus->getNumVolumeFaces(), 1);
    XeVolumeFace face = torus->getVolumeFace(0);
    ASSERT_GE(face.mNumT, 4);
    std::vector<int32_t> edges;
    face.generateSilhouetteEdge(torus.get(), edges);
    ASSERT_EQ(edges.size(), static_cast<size_t>(face.mNumIndices));
    const int32_t w = face.mNumS - 1;
    for (int32_t t = 0; t < face.mNumT - 1; ++t)
    {
        // Column 0's left neighbour is the last quad of its row.
        EXPECT_EQ(edges[static_cast<size_t>(6 * (w * t) + 2)], 2 * (w * t + face.mNumS - 2) + 1);
    }
    // First row's bottom neighbour is in the last row.
    EXPECT_EQ(edges[3], 2 * (w * (face.mNumT - 2)));

    // With three path points nothing wraps across the rows.
    face.mNumT = 3;
    face.mNumIndices = 6 * w * 2;
    edges.clear();
    face.generateSilhouetteEdge(torus.get(), edges);
    for (int32_t s = 0; s < w; ++s)
    {
        EXPECT_EQ(edges[static_cast<size_t>(6 * s + 3)], -1);
        EXPECT_EQ(edges[static_cast<size_t>(6 * (w + s) + 1)], -1);
    }

    // A box side is flat: no left neighbour for column 0.
    XePointer<XeVolume> box = new XeVolume(shape(Xe_PCODE_PROFILE_SQUARE, Xe_PCODE_PATH_LINE), 1.f);
    const XeVolumeFace* side = findFace(*box, XeVolumeFace::SIDE_MASK);
    ASSERT_NE(side, nullptr);
    edges.clear();
    side->generateSilhouetteEdge(box.get(), edges);
    ASSERT_FALSE(edges.empty());
    EXPECT_EQ(edges[2], -1);
}

TEST_F(VolumeSilhouette, DegenerateTriangleTakesItsNeighboursFacing)
{
    // A box side of two triangles, the first squashed flat: it takes the
    // second one's facing, so the diagonal between them is no outline, and
    // it emits nothing of its own.
    XePointer<XeVolume> box = new XeVolume(shape(Xe_PCODE_PROFILE_SQUARE, Xe_PCODE_PATH_LINE), 1.f);
    XeVolumeFace* side = nullptr;
    int index = -1;
    for (int i = 0; i < box->getNumVolumeFaces(); ++i)
    {
        if (box->getVolumeFace(i).mTypeMask & XeVolumeFace::SIDE_MASK)
        {
            side = &box->getVolumeFace(i);
            index = i;
            break;
        }
    }
    ASSERT_NE(side, nullptr);
    ASSERT_EQ(side->mNumIndices, 6);
    // Triangle 0 is (a, b + 1, b) = (0, 3, 2): put vertex 3 on vertex 2.
    side->mPositions[3] = side->mPositions[2];
    std::vector<XeVector3> vertices;
    std::vector<XeVector3> normals;
    box->generateSilhouetteVertices(vertices, normals, XeVector3(10.f, 10.f, 10.f), XeMatrix4a(), XeMatrix3(),
                                    1u << index);
    // Only triangle 1's two border edges, two points each.
    EXPECT_EQ(vertices.size(), 4u);
}

TEST_F(VolumeSilhouette, MeshVolumesHaveNoOutline)
{
    XeVolumeParams params = shape(Xe_PCODE_PROFILE_SQUARE, Xe_PCODE_PATH_LINE);
    params.setSculptID(XeUUID("0b9e3a4c-1f59-4a1e-8a2c-4d5e6f708192"), Xe_SCULPT_TYPE_MESH);
    XePointer<XeVolume> volume = new XeVolume(params, 1.f);
    std::vector<XeVector3> vertices{XeVector3()};
    std::vector<XeVector3> normals{XeVector3()};
    volume->generateSilhouetteVertices(vertices, normals, XeVector3(0.f, 0.f, 5.f), XeMatrix4a(), XeMatrix3(),
                                       0xffffffffu);
    EXPECT_TRUE(vertices.empty());
    EXPECT_TRUE(normals.empty());
    volume->setMeshAssetLoaded(true);
    std::vector<int32_t> edges;
    volume->getVolumeFace(0).generateSilhouetteEdge(volume.get(), edges);
    EXPECT_TRUE(edges.empty());
}

class VolumeRays : public LogRecordsTest
{
};

TEST_F(VolumeRays, SegmentIntoABoxFindsTheTopCap)
{
    for (bool unique : {false, true})
    {
        SCOPED_TRACE(unique ? "unique" : "octree");
        XePointer<XeVolume> volume =
            new XeVolume(shape(Xe_PCODE_PROFILE_SQUARE, Xe_PCODE_PATH_LINE), 1.f, false, unique);
        const XeVolumeFace* top = findFace(*volume, XeVolumeFace::CAP_MASK | XeVolumeFace::TOP_MASK);
        XeVector4a hit;
        XeVector2 tc;
        XeVector4a normal;
        XeVector4a tangent;
        const int32_t face = volume->lineSegmentIntersect(XeVector4a(0.1f, 0.2f, 2.f), XeVector4a(0.1f, 0.2f, -2.f),
                                                          -1, &hit, &tc, &normal, &tangent);
        EXPECT_EQ(face, faceIndex(*volume, top));
        EXPECT_TRUE(near3(hit, XeVector4a(0.1f, 0.2f, 0.5f)));
        // Interpolated from the cap's corner coordinates.
        EXPECT_NEAR(tc.x, 0.6f, 1e-4f);
        EXPECT_NEAR(tc.y, 0.7f, 1e-4f);
        EXPECT_NEAR(normal[2], 1.f, 1e-3f);
        EXPECT_EQ(volume->getVolumeFace(face).getOctree() != nullptr, !unique);

        // From below the bottom cap is first; a miss gives -1.
        const int32_t bottom = volume->lineSegmentIntersect(XeVector4a(0.f, 0.f, -2.f), XeVector4a(0.f, 0.f, 2.f));
        EXPECT_EQ(bottom, faceIndex(*volume, findFace(*volume, XeVolumeFace::CAP_MASK | XeVolumeFace::BOTTOM_MASK)));
        EXPECT_EQ(volume->lineSegmentIntersect(XeVector4a(2.f, 2.f, 2.f), XeVector4a(3.f, 3.f, 3.f)), -1);
        // Faces that do not exist name nothing.
        EXPECT_EQ(volume->lineSegmentIntersect(XeVector4a(0.f, 0.f, 2.f), XeVector4a(0.f, 0.f, -2.f), 7), -1);
        EXPECT_EQ(volume->lineSegmentIntersect(XeVector4a(0.f, 0.f, 2.f), XeVector4a(0.f, 0.f, -2.f), -5), -1);
    }
}

TEST_F(VolumeRays, UniqueAndOctreePathsAgreeOnACylinder)
{
    XePointer<XeVolume> shared = new XeVolume(shape(Xe_PCODE_PROFILE_CIRCLE, Xe_PCODE_PATH_LINE), 2.f);
    XePointer<XeVolume> unique = new XeVolume(shape(Xe_PCODE_PROFILE_CIRCLE, Xe_PCODE_PATH_LINE), 2.f, false, true);
    for (int i = 0; i < 24; ++i)
    {
        const float a = static_cast<float>(i) * 0.7f;
        const XeVector4a start(std::cos(a) * 2.f, std::sin(a) * 2.f, std::sin(3.f * a) * 0.4f);
        const XeVector4a end(-std::cos(a) * 0.3f, -std::sin(a) * 0.2f, std::cos(a) * 0.45f);
        XeVector4a hit_a;
        XeVector4a hit_b;
        const int32_t fa = shared->lineSegmentIntersect(start, end, -1, &hit_a);
        const int32_t fb = unique->lineSegmentIntersect(start, end, -1, &hit_b);
        EXPECT_EQ(fa, fb) << i;
        if (fa >= 0 && fa == fb)
        {
            EXPECT_TRUE(near3(hit_a, hit_b, 1e-4f)) << i;
        }
    }
}

TEST(VolumeFaceDeathTest, AFaceOfNoKindIsFatal)
{
    XePointer<XeVolume> volume = new XeVolume(shape(Xe_PCODE_PROFILE_SQUARE, Xe_PCODE_PATH_LINE), 1.f);
    XeVolumeFace face;
    EXPECT_DEATH(
        {
            XeError::attachRecorder(std::make_shared<StderrTestRecorder>());
            face.create(volume.get());
        },
        "Unknown/uninitialized face type!");
}

TEST(Matrix4a, AffineTransformAndRotation)
{
    XeMatrix4 m;
    m.setRotationTranslation(XeQuaternion(F_PI_BY_TWO, XeVector3(0.f, 0.f, 1.f)), XeVector3(1.f, 2.f, 3.f));
    const XeMatrix4a ma(m);
    XeVector4a p;
    ma.affineTransform(XeVector4a(1.f, 0.f, 0.f), p);
    EXPECT_TRUE(near3(p, XeVector4a(1.f, 3.f, 3.f), 1e-5f));
    ma.rotate(XeVector4a(1.f, 0.f, 0.f), p);
    EXPECT_TRUE(near3(p, XeVector4a(0.f, 1.f, 0.f), 1e-5f));
    XeMatrix4a identity;
    identity.affineTransform(XeVector4a(4.f, 5.f, 6.f), p);
    EXPECT_TRUE(same3(p, XeVector4a(4.f, 5.f, 6.f)));
}

// ---------------------------------------------------------------------------
// Welding, cache order and tangents

namespace
{
struct TestVertex
{
    XeVector4a pos;
    XeVector4a normal;
    XeVector2 tc;
};

void fillFace(XeVolumeFace& face, const std::vector<TestVertex>& vertices, const std::vector<uint16_t>& indices)
{
    face.resizeVertices(static_cast<int32_t>(vertices.size()));
    face.resizeIndices(static_cast<int32_t>(indices.size()));
    for (size_t i = 0; i < vertices.size(); ++i)
    {
        face.mPositions[i] = vertices[i].pos;
        face.mNormals[i] = vertices[i].normal;
        face.mTexCoords[i] = vertices[i].tc;
    }
    std::copy(indices.begin(), indices.end(), face.mIndices);
    if (!vertices.empty())
    {
        XeVector4a lo = vertices[0].pos;
        XeVector4a hi = lo;
        for (const TestVertex& v : vertices)
        {
            lo.setMin(lo, v.pos);
            hi.setMax(hi, v.pos);
        }
        face.mExtents[0] = lo;
        face.mExtents[1] = hi;
    }
}

// A unit cube whose 8 corners each appear on 3 faces with that face's
// normal and one texture coordinate per corner: 24 vertices, 12 triangles.
// Each vertex's weight names its corner (joint = corner number).
void fillCube(XeVolumeFace& face)
{
    const int quads[6][4] = {{0, 1, 3, 2}, {4, 6, 7, 5}, {0, 4, 5, 1}, {2, 3, 7, 6}, {0, 2, 6, 4}, {1, 5, 7, 3}};
    const float normals[6][3] = {{-1, 0, 0}, {1, 0, 0}, {0, -1, 0}, {0, 1, 0}, {0, 0, -1}, {0, 0, 1}};
    std::vector<TestVertex> vertices;
    std::vector<uint16_t> indices;
    std::vector<int> corner_of;
    for (int q = 0; q < 6; ++q)
    {
        const uint16_t base = static_cast<uint16_t>(vertices.size());
        for (int k = 0; k < 4; ++k)
        {
            const int c = quads[q][k];
            // Corner c sits at x = bit 2, y = bit 1, z = bit 0.
            vertices.push_back({XeVector4a(float((c >> 2) & 1), float((c >> 1) & 1), float(c & 1)),
                                XeVector4a(normals[q][0], normals[q][1], normals[q][2]),
                                XeVector2(0.1f * float(c), 0.5f)});
            corner_of.push_back(c);
        }
        for (uint16_t i : {0, 1, 2, 0, 2, 3})
        {
            indices.push_back(static_cast<uint16_t>(base + i));
        }
    }
    fillFace(face, vertices, indices);
    face.allocateWeights(face.mNumVertices);
    for (int32_t i = 0; i < face.mNumVertices; ++i)
    {
        face.mWeights[i].set(float(corner_of[i]) + 0.5f, 0.f, 0.f, 0.f);
    }
}

// Each vertex of a face built by fillCube, however welded or reordered,
// still carries the weight of the corner it stands at.
void expectCubeCornerWeights(const XeVolumeFace& face)
{
    for (int32_t i = 0; i < face.mNumVertices; ++i)
    {
        const XeVector4a& p = face.mPositions[i];
        const int corner = (int(std::lround(p[0])) << 2) | (int(std::lround(p[1])) << 1) | int(std::lround(p[2]));
        EXPECT_FLOAT_EQ(face.mWeights[i][0], float(corner) + 0.5f) << "vertex " << i;
    }
}

using Triangle = std::array<uint16_t, 3>;

// The triangles as position triples, each rotated to start at its smallest
// position, sorted: what a reordering or welding must keep.
std::vector<std::array<std::array<float, 3>, 3>> triangleSet(const XeVolumeFace& face)
{
    std::vector<std::array<std::array<float, 3>, 3>> out;
    for (int32_t t = 0; t + 2 < face.mNumIndices; t += 3)
    {
        std::array<std::array<float, 3>, 3> tri;
        for (int k = 0; k < 3; ++k)
        {
            const XeVector4a& p = face.mPositions[face.mIndices[t + k]];
            tri[k] = {p[0], p[1], p[2]};
        }
        std::rotate(tri.begin(), std::min_element(tri.begin(), tri.end()), tri.end());
        out.push_back(tri);
    }
    std::sort(out.begin(), out.end());
    return out;
}

// A grid of n x n quads in the z = 0 plane, texture coordinates following
// x and y, normals +z.
void fillGrid(XeVolumeFace& face, int n)
{
    std::vector<TestVertex> vertices;
    std::vector<uint16_t> indices;
    for (int y = 0; y <= n; ++y)
    {
        for (int x = 0; x <= n; ++x)
        {
            vertices.push_back({XeVector4a(float(x) / float(n), float(y) / float(n), 0.f), XeVector4a(0.f, 0.f, 1.f),
                                XeVector2(float(x) / float(n), float(y) / float(n))});
        }
    }
    for (int y = 0; y < n; ++y)
    {
        for (int x = 0; x < n; ++x)
        {
            const uint16_t a = static_cast<uint16_t>(y * (n + 1) + x);
            const uint16_t b = static_cast<uint16_t>(a + n + 1);
            for (uint16_t i : {a, uint16_t(a + 1), uint16_t(b + 1), a, uint16_t(b + 1), b})
            {
                indices.push_back(i);
            }
        }
    }
    fillFace(face, vertices, indices);
}

// Splits every vertex into one per use, so that welding has work to do.
void splitPerUse(XeVolumeFace& face)
{
    std::vector<TestVertex> split;
    std::vector<uint16_t> indices;
    for (int32_t i = 0; i < face.mNumIndices; ++i)
    {
        const uint16_t v = face.mIndices[i];
        split.push_back({face.mPositions[v], face.mNormals[v], face.mTexCoords[v]});
        indices.push_back(static_cast<uint16_t>(i));
    }
    fillFace(face, split, indices);
}
} // namespace

class VolumeFaceOptimize : public LogRecordsTest
{
};

TEST_F(VolumeFaceOptimize, CubeWeldsByTheAngleCutoff)
{
    const struct
    {
        float cutoff;
        int32_t vertices;
    } cases[] = {{2.f, 24}, {-1.1f, 8}, {0.5f, 24}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.cutoff);
        XeVolumeFace face;
        fillCube(face);
        face.allocateTangents(face.mNumVertices);
        const auto before = triangleSet(face);
        face.optimize(c.cutoff);
        EXPECT_EQ(face.mNumVertices, c.vertices);
        EXPECT_EQ(face.mNumIndices, 36);
        EXPECT_EQ(face.mTangents, nullptr);
        EXPECT_EQ(triangleSet(face), before);
        // Each welded vertex keeps the weight of the corner it stands for.
        expectCubeCornerWeights(face);
    }
}

TEST_F(VolumeFaceOptimize, WeldKeysFollowTheQuantisationStep)
{
    // Two vertices 0.000006 apart on x: close enough to weld, unless a
    // 1/65535 step of the extents falls between them.
    const struct
    {
        float centre;
        int32_t vertices;
    } cases[] = {{1.f / 65535.f, 4}, {0.5f / 65535.f, 3}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.centre);
        XeVolumeFace face;
        const XeVector4a n(0.f, 0.f, 1.f);
        fillFace(face,
                 {{XeVector4a(c.centre - 0.000003f, 0.f, 0.f), n, XeVector2()},
                  {XeVector4a(c.centre + 0.000003f, 0.f, 0.f), n, XeVector2()},
                  {XeVector4a(1.f, 1.f, 0.f), n, XeVector2(1.f, 1.f)},
                  {XeVector4a(0.f, 1.f, 0.f), n, XeVector2(0.f, 1.f)}},
                 {0, 2, 3, 1, 2, 3});
        face.mExtents[0].set(0.f, 0.f, 0.f);
        face.optimize(2.f);
        EXPECT_EQ(face.mNumVertices, c.vertices);
    }
}

TEST_F(VolumeFaceOptimize, FlatFaceWeldsDespiteZeroExtent)
{
    XeVolumeFace face;
    fillGrid(face, 2);
    splitPerUse(face);
    ASSERT_EQ(face.mExtents[1][2] - face.mExtents[0][2], 0.f);
    face.optimize(2.f);
    EXPECT_EQ(face.mNumVertices, 9);
}

TEST_F(VolumeFaceOptimize, BadIndexIsSubstitutedAndLoggedOnce)
{
    for (int round = 0; round < 2; ++round)
    {
        XeVolumeFace face;
        const XeVector4a n(0.f, 0.f, 1.f);
        fillFace(face,
                 {{XeVector4a(0.f, 0.f, 0.f), n, XeVector2()},
                  {XeVector4a(1.f, 0.f, 0.f), n, XeVector2()},
                  {XeVector4a(0.f, 1.f, 0.f), n, XeVector2()}},
                 {0, 1, 3});
        face.optimize(2.f);
        ASSERT_EQ(face.mNumIndices, 3);
        EXPECT_EQ(face.mIndices[2], 2);
        EXPECT_TRUE(near3(face.mPositions[face.mIndices[2]], XeVector4a(0.f, 1.f, 0.f)));
    }
    EXPECT_EQ(count(XeError::LEVEL_DEBUG, "Invalid index, substituting"), 1);
}

TEST_F(VolumeFaceOptimize, WeldThatWouldGrowLeavesTheFace)
{
    // Zero normals fail the angle test even against themselves, so every use
    // of a vertex would become a vertex of its own.
    XeVolumeFace face;
    const XeVector4a zero;
    fillFace(face,
             {{XeVector4a(0.f, 0.f, 0.f), zero, XeVector2()},
              {XeVector4a(1.f, 0.f, 0.f), zero, XeVector2()},
              {XeVector4a(0.f, 1.f, 0.f), zero, XeVector2()}},
             {0, 1, 2, 0, 2, 1});
    face.allocateTangents(3);
    const XeVector4a* positions = face.mPositions;
    face.optimize(0.5f);
    EXPECT_EQ(face.mNumVertices, 3);
    EXPECT_EQ(face.mPositions, positions);
    EXPECT_NE(face.mTangents, nullptr);
}

namespace
{
// The weld as first written: every use of a vertex, in index order, goes to
// the first welded vertex under its quantised position that passes
// VertexData::compareNormal, else becomes a new welded vertex. Gives, per
// welded vertex, the vertex it was taken from, and the welded indices.
struct ReferenceWeld
{
    std::vector<uint16_t> sources;
    std::vector<uint16_t> indices;
};

ReferenceWeld referenceWeld(const XeVolumeFace& face, float cutoff)
{
    auto axis = [](float pos, float lo, float range)
    {
        float q = range > 0.f ? (pos - lo) / range : 0.f;
        q = q > 0.f ? std::min(q, 1.f) : 0.f;
        return static_cast<uint64_t>(static_cast<uint32_t>(q * 65535.f)) & 0xFFFF;
    };
    const XeVector4a lo = face.mExtents[0];
    const XeVector4a range = face.mExtents[1] - face.mExtents[0];
    std::map<uint64_t, std::vector<std::pair<XeVolumeFace::VertexData, uint16_t>>> lists;
    ReferenceWeld weld;
    for (int32_t i = 0; i < face.mNumIndices; ++i)
    {
        const uint16_t idx = std::min<uint16_t>(face.mIndices[i], static_cast<uint16_t>(face.mNumVertices - 1));
        XeVolumeFace::VertexData v;
        face.getVertexData(idx, v);
        const XeVector4a& p = v.getPosition();
        auto& list = lists[axis(p[0], lo[0], range[0]) | axis(p[1], lo[1], range[1]) << 16 |
                           axis(p[2], lo[2], range[2]) << 32];
        auto match = std::find_if(list.begin(), list.end(),
                                  [&](const auto& entry) { return entry.first.compareNormal(v, cutoff); });
        if (match == list.end())
        {
            list.emplace_back(v, static_cast<uint16_t>(weld.sources.size()));
            weld.sources.push_back(idx);
            match = list.end() - 1;
        }
        weld.indices.push_back(match->second);
    }
    return weld;
}

bool sameBits(const void* a, const void* b, size_t bytes)
{
    return std::memcmp(a, b, bytes) == 0;
}
} // namespace

// Welding answers each vertex once and reuses the answer for its later uses;
// the result must still be the first-match weld in every case, including
// vertices that do not weld even to themselves (a zero normal under an angle
// cutoff, a NaN position, here also reached through a bad index), which get a
// new welded vertex at every use.
TEST_F(VolumeFaceOptimize, WeldMatchesTheFirstMatchWeldVertexForVertex)
{
    const XeVector4a up(0.f, 0.f, 1.f);
    const float nan = std::nanf("");
    auto oddVertices = [&](XeVolumeFace& face)
    {
        fillFace(face,
                 {{XeVector4a(0.f, 0.f, 0.f), XeVector4a(), XeVector2()},
                  {XeVector4a(1.f, 0.f, 0.f), up, XeVector2(1.f, 0.f)},
                  {XeVector4a(0.f, 1.f, 0.f), up, XeVector2(0.f, 1.f)},
                  {XeVector4a(1.f, 1.f, 0.f), up, XeVector2(1.f, 1.f)},
                  {XeVector4a(1.f, 0.f, 0.f), up, XeVector2(1.f, 0.f)},
                  {XeVector4a(0.f, 1.f, 0.f), up, XeVector2(0.f, 1.f)},
                  {XeVector4a(1.f, 1.f, 0.f), up, XeVector2(1.f, 1.f)},
                  {XeVector4a(nan, 0.5f, 0.f), up, XeVector2()}},
                 {0, 1, 2, 0, 4, 5, 6, 4, 0, 7, 3, 5, 9, 1, 2});
        face.mExtents[0].set(0.f, 0.f, 0.f);
        face.mExtents[1].set(1.f, 1.f, 0.f);
    };
    auto soup = [](XeVolumeFace& face)
    {
        fillGrid(face, 3);
        splitPerUse(face);
    };
    auto bare = [](XeVolumeFace& face)
    {
        fillGrid(face, 2);
        face.mNormals = nullptr; // both live inside the vertex block
        face.mTexCoords = nullptr;
    };
    const struct
    {
        const char* name;
        std::function<void(XeVolumeFace&)> fill;
        float cutoff;
    } cases[] = {{"cube", fillCube, 2.f},       {"cube", fillCube, 0.5f},      {"cube", fillCube, -1.1f},
                 {"odd", oddVertices, 0.5f},    {"odd", oddVertices, 2.f},     {"soup", soup, 2.f},
                 {"bare", bare, 2.f},           {"bare", bare, -1.1f}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(std::string(c.name) + " " + std::to_string(c.cutoff));
        XeVolumeFace face;
        c.fill(face);
        const ReferenceWeld expected = referenceWeld(face, c.cutoff);
        const std::vector<XeVector4a> positions(face.mPositions, face.mPositions + face.mNumVertices);
        const std::vector<XeVector4a> normals =
            face.mNormals ? std::vector<XeVector4a>(face.mNormals, face.mNormals + face.mNumVertices)
                          : std::vector<XeVector4a>(face.mNumVertices);
        const std::vector<XeVector2> tex_coords =
            face.mTexCoords ? std::vector<XeVector2>(face.mTexCoords, face.mTexCoords + face.mNumVertices)
                            : std::vector<XeVector2>(face.mNumVertices);
        const std::vector<XeVector4a> weights =
            face.mWeights ? std::vector<XeVector4a>(face.mWeights, face.mWeights + face.mNumVertices)
                          : std::vector<XeVector4a>();
        const bool had_normals = face.mNormals != nullptr;
        const bool had_tex_coords = face.mTexCoords != nullptr;
        ASSERT_LE(expected.sources.size(), static_cast<size_t>(face.mNumVertices));

        face.optimize(c.cutoff);

        const size_t n = expected.sources.size();
        ASSERT_EQ(face.mNumVertices, static_cast<int32_t>(n));
        int32_t pushed = 0;
        for (size_t v = 0; v < n; ++v)
        {
            pushed = static_cast<int32_t>(v + 1) > pushed ? 2 * static_cast<int32_t>(v + 1) : pushed;
        }
        EXPECT_EQ(face.mNumAllocatedVertices, pushed);
        EXPECT_EQ(face.mNormals != nullptr, had_normals || c.cutoff <= 1.f);
        EXPECT_EQ(face.mTexCoords != nullptr, had_tex_coords);
        for (size_t v = 0; v < n; ++v)
        {
            const uint16_t from = expected.sources[v];
            EXPECT_TRUE(sameBits(&face.mPositions[v], &positions[from], sizeof(XeVector4a))) << v;
            if (face.mNormals)
            {
                EXPECT_TRUE(sameBits(&face.mNormals[v], &normals[from], sizeof(XeVector4a))) << v;
            }
            if (face.mTexCoords)
            {
                EXPECT_TRUE(sameBits(&face.mTexCoords[v], &tex_coords[from], sizeof(XeVector2))) << v;
            }
            if (!weights.empty())
            {
                EXPECT_TRUE(sameBits(&face.mWeights[v], &weights[from], sizeof(XeVector4a))) << v;
            }
        }
        EXPECT_EQ(std::vector<uint16_t>(face.mIndices, face.mIndices + face.mNumIndices), expected.indices);
    }
}

TEST_F(VolumeFaceOptimize, PushGrowsTheBlockAndKeepsTheData)
{
    XeVolumeFace face;
    std::vector<int32_t> capacities;
    for (int i = 0; i < 7; ++i)
    {
        face.pushVertex(XeVector4a(float(i), 0.f, 0.f), XeVector4a(0.f, float(i), 0.f), XeVector2(float(i), 1.f));
        face.pushIndex(static_cast<uint16_t>(i));
        capacities.push_back(face.mNumAllocatedVertices);
    }
    EXPECT_EQ(capacities, (std::vector<int32_t>{2, 2, 6, 6, 6, 6, 14}));
    ASSERT_EQ(face.mNumVertices, 7);
    ASSERT_EQ(face.mNumIndices, 7);
    for (int i = 0; i < 7; ++i)
    {
        EXPECT_EQ(face.mPositions[i][0], float(i));
        EXPECT_EQ(face.mNormals[i][1], float(i));
        EXPECT_EQ(face.mTexCoords[i].x, float(i));
        EXPECT_EQ(face.mIndices[i], i);
    }
}

TEST_F(VolumeFaceOptimize, WeldedFaceWithoutNormalsOrTexCoordsTakesMoreVertices)
{
    XeVolumeFace face;
    fillGrid(face, 2);
    face.mNormals = nullptr; // both live inside the vertex block
    face.mTexCoords = nullptr;
    face.optimize(2.f);
    ASSERT_EQ(face.mNormals, nullptr);
    ASSERT_EQ(face.mTexCoords, nullptr);
    ASSERT_EQ(face.mNumVertices, 9);
    std::vector<XeVector4a> welded(face.mPositions, face.mPositions + 9);
    for (int i = 0; i < 20; ++i)
    {
        face.pushVertex(XeVector4a(float(i), 2.f, 0.f), XeVector4a(0.f, 0.f, 1.f), XeVector2());
    }
    EXPECT_EQ(face.mNumVertices, 29);
    EXPECT_EQ(face.mPositions[28][0], 19.f);
    for (int i = 0; i < 9; ++i)
    {
        EXPECT_TRUE(near3(face.mPositions[i], welded[i]));
    }
}

TEST_F(VolumeFaceOptimize, RemapMergesDuplicatesAndCarriesWeights)
{
    XeVolumeFace face;
    fillCube(face);
    // Give the faces of the cube one shared normal so that the remap, which
    // wants exact equality, finds the 8 corners.
    for (int32_t i = 0; i < face.mNumVertices; ++i)
    {
        face.mNormals[i].set(0.f, 0.f, 1.f);
    }
    face.allocateTangents(face.mNumVertices);
    const auto before = triangleSet(face);
    face.remap();
    EXPECT_EQ(face.mNumVertices, 8);
    EXPECT_EQ(face.mNumAllocatedVertices, 8);
    EXPECT_EQ(face.mTangents, nullptr);
    EXPECT_EQ(triangleSet(face), before);
    expectCubeCornerWeights(face);
}

// Vertices transformed per triangle with a small post-transform cache.
float cacheMissRatio(const XeVolumeFace& face)
{
    const std::vector<unsigned int> indices(face.mIndices, face.mIndices + face.mNumIndices);
    return meshopt_analyzeVertexCache(indices.data(), indices.size(), static_cast<size_t>(face.mNumVertices), 16, 0, 0)
        .acmr;
}

TEST_F(VolumeFaceOptimize, CacheOrderKeepsTheTriangles)
{
    XeVolumeFace face;
    fillGrid(face, 12);
    // Scatter the triangles so that there is something to reorder.
    std::vector<Triangle> tris;
    for (int32_t t = 0; t < face.mNumIndices; t += 3)
    {
        tris.push_back({face.mIndices[t], face.mIndices[t + 1], face.mIndices[t + 2]});
    }
    for (size_t i = 0; i < tris.size(); ++i)
    {
        std::swap(tris[i], tris[(i * 7919) % tris.size()]);
    }
    for (size_t t = 0; t < tris.size(); ++t)
    {
        std::copy(tris[t].begin(), tris[t].end(), face.mIndices + 3 * t);
    }
    const auto before = triangleSet(face);
    const float missesBefore = cacheMissRatio(face);
    EXPECT_TRUE(face.cacheOptimize(false));
    EXPECT_TRUE(face.mOptimized);
    EXPECT_EQ(face.mNumVertices, 169);
    EXPECT_EQ(face.mTangents, nullptr);
    EXPECT_EQ(triangleSet(face), before);
    // The new order is better for the vertex cache, by a clear margin.
    EXPECT_LT(cacheMissRatio(face), 0.75f * missesBefore);
}

TEST_F(VolumeFaceOptimize, FaceWithoutTexCoordsGetsNoGeneratedTangents)
{
    XeVolumeFace face;
    fillGrid(face, 3);
    face.mTexCoords = nullptr; // lives inside the vertex block
    EXPECT_TRUE(face.cacheOptimize(true));
    EXPECT_EQ(face.mTangents, nullptr);
    EXPECT_EQ(face.mNumVertices, 16);
}

TEST_F(VolumeFaceOptimize, GeneratedTangentsAreUnitWithHandedness)
{
    // A quad whose right half has its texture mirrored in u: the corners on
    // the seam split, and the mirrored side gets handedness -1.
    const struct
    {
        XeVector3 scale;
    } cases[] = {{XeVector3(1.f, 1.f, 1.f)}, {XeVector3(4.f, 0.5f, 2.f)}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.scale.x);
        XeVolumeFace face;
        const XeVector4a n(0.f, 0.f, 1.f);
        fillFace(face,
                 {{XeVector4a(0.f, 0.f, 0.f), n, XeVector2(0.f, 0.f)},
                  {XeVector4a(0.5f, 0.f, 0.f), n, XeVector2(1.f, 0.f)},
                  {XeVector4a(0.5f, 1.f, 0.f), n, XeVector2(1.f, 1.f)},
                  {XeVector4a(0.f, 1.f, 0.f), n, XeVector2(0.f, 1.f)},
                  {XeVector4a(1.f, 0.f, 0.f), n, XeVector2(0.f, 0.f)},
                  {XeVector4a(1.f, 1.f, 0.f), n, XeVector2(0.f, 1.f)}},
                 {0, 1, 2, 0, 2, 3, 1, 4, 5, 1, 5, 2});
        face.mNormalizedScale = c.scale;
        const auto before = triangleSet(face);
        ASSERT_TRUE(face.cacheOptimize(true));
        ASSERT_NE(face.mTangents, nullptr);
        // The seam vertices 1 and 2 carry two tangent spaces each.
        EXPECT_EQ(face.mNumVertices, 8);
        EXPECT_EQ(triangleSet(face), before);
        int right_handed = 0;
        for (int32_t i = 0; i < face.mNumVertices; ++i)
        {
            const XeVector4a& t = face.mTangents[i];
            EXPECT_NEAR(t.getLength3(), 1.f, 1e-4f);
            EXPECT_NEAR(std::fabs(t.dot3(face.mNormals[i])[0]), 0.f, 1e-4f);
            ASSERT_TRUE(t[3] == 1.f || t[3] == -1.f);
            // The tangent runs along x, the way u grows on each half.
            EXPECT_NEAR(std::fabs(t[0]), 1.f, 1e-4f);
            right_handed += t[3] > 0.f ? 1 : 0;
            EXPECT_NEAR(face.mNormals[i].getLength3(), 1.f, 1e-4f);
        }
        EXPECT_EQ(right_handed, 4);
    }
}

TEST_F(VolumeFaceOptimize, ContinuousTextureReweldsToTheSameVertices)
{
    XeVolumeFace face;
    fillGrid(face, 4);
    ASSERT_TRUE(face.cacheOptimize(true));
    EXPECT_EQ(face.mNumVertices, 25);
    ASSERT_NE(face.mTangents, nullptr);
    for (int32_t i = 0; i < face.mNumVertices; ++i)
    {
        EXPECT_TRUE(near3(face.mTangents[i], XeVector4a(1.f, 0.f, 0.f), 1e-4f));
        EXPECT_EQ(face.mTangents[i][3], 1.f);
    }
}

TEST_F(VolumeFaceOptimize, WeightsFollowTheReweld)
{
    XeVolumeFace face;
    fillCube(face);
    ASSERT_TRUE(face.cacheOptimize(true));
    ASSERT_NE(face.mWeights, nullptr);
    expectCubeCornerWeights(face);
}

TEST_F(VolumeFaceOptimize, TooManyReweldedVerticesFallBackToLegacyTangents)
{
    // 21845 triangles of their own vertices: 65535 corners, none alike.
    const int32_t triangles = 21845;
    std::vector<TestVertex> vertices;
    std::vector<uint16_t> indices;
    for (int32_t t = 0; t < triangles; ++t)
    {
        const float x = float(t % 200);
        const float y = float(t / 200);
        const XeVector4a n(0.f, 0.f, 1.f);
        vertices.push_back({XeVector4a(x, y, 0.f), n, XeVector2(x, y)});
        vertices.push_back({XeVector4a(x + 0.5f, y, 0.f), n, XeVector2(x + 0.5f, y)});
        vertices.push_back({XeVector4a(x, y + 0.5f, 0.f), n, XeVector2(x, y + 0.5f)});
        for (int k = 0; k < 3; ++k)
        {
            indices.push_back(static_cast<uint16_t>(3 * t + k));
        }
    }
    XeVolumeFace face;
    fillFace(face, vertices, indices);
    XeVolumeFace legacy(face);
    legacy.createTangents();

    ASSERT_TRUE(face.cacheOptimize(true));
    EXPECT_EQ(face.mNumVertices, 65535);
    ASSERT_NE(face.mTangents, nullptr);
    for (int32_t i = 0; i < face.mNumVertices; i += 997)
    {
        EXPECT_TRUE(near3(face.mTangents[i], legacy.mTangents[i])) << i;
    }
    EXPECT_EQ(count(XeError::LEVEL_WARN, "meshopt_generateVertexRemapMulti failed"), 0);
}

TEST_F(VolumeFaceOptimize, CacheOptimizeRepairsIndicesBeforeReadingThroughThem)
{
    XeVolumeFace face;
    fillGrid(face, 1);
    face.mIndices[4] = 40;
    ASSERT_TRUE(face.cacheOptimize(true));
    for (int32_t i = 0; i < face.mNumIndices; ++i)
    {
        EXPECT_LT(face.mIndices[i], face.mNumVertices);
    }

    // Indices with no vertices at all are dropped.
    XeVolumeFace empty;
    empty.resizeIndices(3);
    empty.mIndices[0] = empty.mIndices[1] = empty.mIndices[2] = 5;
    ASSERT_TRUE(empty.cacheOptimize(true));
    EXPECT_EQ(empty.mNumIndices, 0);
}
