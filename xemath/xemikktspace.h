#pragma once

#include <cstdint>

// Per-corner tangent spaces of a triangle mesh by the MikkTSpace algorithm,
// the one normal maps are commonly baked against: corners equal in position,
// normal and texture coordinate are one vertex; around each vertex the
// triangles connected through shared edges and sharing one texture
// orientation form a group, and each corner gets its group's angle-weighted
// texture-space direction projected into the plane of the vertex normal.
// Corners of degenerate triangles (two corners at one position) copy a good
// corner at the same vertex; a corner no group reaches gets (1, 0, 0) with
// mirrored orientation, as the published algorithm gives.
//
// The mesh is read through this adapter; normals are expected to be of unit
// length (or zero). Only faces of three vertices take part.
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
    // not zero); orientation is true where the texture space is not mirrored
    // (the bitangent is the normal crossed with the tangent).
    virtual void setTSpaceBasic(const float tangent[3], bool orientation, int32_t face, int32_t vert) = 0;
};

// Computes and hands out the tangent of every corner of every triangle.
// Throws std::bad_alloc when its working memory cannot be had.
void xe_gen_tang_space(XeMikkTSpaceMesh& mesh);
