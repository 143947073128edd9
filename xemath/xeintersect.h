#pragma once

// Ray and segment intersection tests shared by picking: lines against
// planes, rays and segments against spheres, triangles and the tree
// tetrahedron.
//
// Every test answers true on a hit. Its outputs are meaningful only then: a
// failing test may already have written them. Ray directions are unit vectors
// supplied by the caller; segment tests derive theirs from the end points.

class XeVector3;
class XeQuaternion;

// The infinite line through the point along the direction, against the plane
// through plane_point with the given normal. False only when the line runs
// parallel to the plane; the intersection may lie behind the line point.
bool linePlane(const XeVector3& line_point, const XeVector3& line_direction,
               const XeVector3& plane_point, const XeVector3& plane_normal,
               XeVector3& intersection);

// As linePlane, but the ray starts at ray_point: a plane behind it is missed.
bool rayPlane(const XeVector3& ray_point, const XeVector3& ray_direction,
              const XeVector3& plane_point, const XeVector3& plane_normal,
              XeVector3& intersection);

// The nearer point where the ray enters the sphere, or the exit point for a
// ray starting inside it. The normal is the outward unit normal there, or
// (0, 0, 0) for a radius that is not above 0.
bool raySphere(const XeVector3& ray_point, const XeVector3& ray_direction,
               const XeVector3& sphere_center, float sphere_radius,
               XeVector3& intersection, XeVector3& intersection_normal);

// As raySphere from start towards end, hitting only up to end. A segment of
// (nearly) zero length hits only from inside the sphere, at its start.
bool segmentSphere(const XeVector3& start, const XeVector3& end,
                   const XeVector3& sphere_center, float sphere_radius,
                   XeVector3& intersection, XeVector3& intersection_normal);

// The ray against the triangle p1, p2, p3 from either side; hits on an edge
// or a vertex count. The normal is the unit normal of the winding p1, p2, p3.
bool rayTriangle(const XeVector3& ray_point, const XeVector3& ray_direction,
                 const XeVector3& p1, const XeVector3& p2, const XeVector3& p3,
                 XeVector3& intersection, XeVector3& intersection_normal);

// The ray against the regular tetrahedron of the tree impostors (apex up,
// base at z = -0.25 before scaling), scaled per axis, then rotated, then
// moved to the centre. Only faces turned towards the ray are tested; the
// nearest hit and its face normal are returned.
bool rayTetrahedron(const XeVector3& ray_point, const XeVector3& ray_direction,
                    const XeVector3& center, const XeVector3& scale, const XeQuaternion& rotation,
                    XeVector3& intersection, XeVector3& intersection_normal);

// As rayTetrahedron from start towards end, hitting only up to end.
bool segmentTetrahedron(const XeVector3& start, const XeVector3& end,
                        const XeVector3& center, const XeVector3& scale,
                        const XeQuaternion& rotation,
                        XeVector3& intersection, XeVector3& intersection_normal);
