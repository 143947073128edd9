#pragma once

#include <cstdint>

// Per-corner tangent spaces of a triangle mesh in the MikkTSpace manner: each
// triangle's texture-space tangent is projected into the tangent plane of
// every corner's normal, and the corners that share one vertex (equal
// position, normal and texture coordinate) and one texture orientation
// average their triangles' tangents, weighted by the corner angles. Corners
// that an exporter split for any other reason therefore get identical
// tangents, which lets a later weld merge them again.
//
// The mesh is read through this adapter; only faces of three vertices take
// part.
class XeMikkTSpaceMesh
{
public:
    virtual ~XeMikkTSpaceMesh() = default;

    virtual int32_t getNumFaces() const = 0;
    virtual int32_t getNumVerticesOfFace(int32_t face) const = 0;
    virtual void getPosition(float out[3], int32_t face, int32_t vert) const = 0;
    virtual void getNormal(float out[3], int32_t face, int32_t vert) const = 0;
    virtual void getTexCoord(float out[2], int32_t face, int32_t vert) const = 0;
    // A unit tangent perpendicular to the corner's normal (when the normal is
    // not zero); orientation is true where the texture space is not mirrored.
    virtual void setTSpaceBasic(const float tangent[3], bool orientation, int32_t face, int32_t vert) = 0;
};

// Computes and hands out the tangent of every corner of every triangle.
// Throws std::bad_alloc when its working memory cannot be had.
void xe_gen_tang_space(XeMikkTSpaceMesh& mesh);
