#include "xeintersect.h"

#include <cmath>

#include "xequaternion.h"
#include "xevector3.h"

namespace
{
// How many directions along from point the line meets the plane (negative
// behind the point); false when the line runs parallel to the plane.
bool planeDistanceAlong(const XeVector3& point, const XeVector3& direction,
                        const XeVector3& plane_point, const XeVector3& plane_normal, float& t)
{
    const float den = dot(plane_normal, direction);
    if (den == 0.f)
    {
        return false;
    }
    t = dot(plane_normal, plane_point - point) / den;
    return true;
}
} // namespace

bool linePlane(const XeVector3& line_point, const XeVector3& line_direction,
               const XeVector3& plane_point, const XeVector3& plane_normal,
               XeVector3& intersection)
{
    float t = 0.f;
    if (!planeDistanceAlong(line_point, line_direction, plane_point, plane_normal, t))
    {
        return false;
    }
    intersection = line_point + t * line_direction;
    return true;
}

bool rayPlane(const XeVector3& ray_point, const XeVector3& ray_direction,
              const XeVector3& plane_point, const XeVector3& plane_normal,
              XeVector3& intersection)
{
    float t = 0.f;
    // Written so that a t that is not a number fails as well.
    if (!planeDistanceAlong(ray_point, ray_direction, plane_point, plane_normal, t) || !(t >= 0.f))
    {
        return false;
    }
    intersection = ray_point + t * ray_direction;
    return true;
}

bool raySphere(const XeVector3& ray_point, const XeVector3& ray_direction,
               const XeVector3& sphere_center, float sphere_radius,
               XeVector3& intersection, XeVector3& intersection_normal)
{
    const XeVector3 v = sphere_center - ray_point;
    const float h = dot(ray_direction, v);
    // From the centre to the point of the ray's line closest to it.
    const XeVector3 w = ray_direction * h - v;
    const float radius_squared = sphere_radius * sphere_radius;
    const float w_squared = w.lengthSquared();
    if (w_squared > radius_squared)
    {
        return false;
    }

    const float l = std::sqrt(radius_squared - w_squared);
    const XeVector3 far_point = sphere_center + w + l * ray_direction;
    if (dot(far_point - ray_point, ray_direction) < 0.f)
    {
        // The whole sphere lies behind the ray.
        return false;
    }
    const XeVector3 near_point = far_point - (2.f * l) * ray_direction;
    // A ray starting inside the sphere leaves it through the far side.
    intersection = dot(near_point - ray_point, ray_direction) > 0.f ? near_point : far_point;

    if (sphere_radius > 0.f)
    {
        intersection_normal = (intersection - sphere_center) / sphere_radius;
    }
    else
    {
        intersection_normal.setZero();
    }
    return true;
}

bool segmentSphere(const XeVector3& start, const XeVector3& end,
                   const XeVector3& sphere_center, float sphere_radius,
                   XeVector3& intersection, XeVector3& intersection_normal)
{
    XeVector3 direction = end - start;
    const float segment_length = direction.normalize();
    if (!raySphere(start, direction, sphere_center, sphere_radius, intersection, intersection_normal))
    {
        return false;
    }
    return segment_length >= (intersection - start).length();
}

bool rayTriangle(const XeVector3& ray_point, const XeVector3& ray_direction,
                 const XeVector3& p1, const XeVector3& p2, const XeVector3& p3,
                 XeVector3& intersection, XeVector3& intersection_normal)
{
    XeVector3 normal = cross(p2 - p1, p3 - p2);
    normal.normalize();

    if (!rayPlane(ray_point, ray_direction, p1, normal, intersection))
    {
        return false;
    }

    // Inside (or on an edge) when the hit lies on the inner side of all
    // three edges, taken in winding order.
    if (dot(cross(p2 - p1, intersection - p1), normal) >= 0.f &&
        dot(cross(p3 - p2, intersection - p2), normal) >= 0.f &&
        dot(cross(p1 - p3, intersection - p3), normal) >= 0.f)
    {
        intersection_normal = normal;
        return true;
    }
    return false;
}

bool rayTetrahedron(const XeVector3& ray_point, const XeVector3& ray_direction,
                    const XeVector3& center, const XeVector3& scale, const XeQuaternion& rotation,
                    XeVector3& intersection, XeVector3& intersection_normal)
{
    // A regular tetrahedron centred on the origin, every vertex 0.75 from
    // it: the apex on +z, the base triangle level at z = -0.25.
    static const XeVector3 kVertices[4] = {
        XeVector3(0.f, 0.f, 0.75f),                 // A, apex
        XeVector3(0.7071067f, 0.f, -0.25f),         // B
        XeVector3(-0.3535534f, 0.6123724f, -0.25f), // C
        XeVector3(-0.3535534f, -0.6123724f, -0.25f) // D
    };
    enum { A, B, C, D };
    // Each face wound so that (p2 - p1) x (p3 - p1) points outwards.
    static const int kFaces[4][3] = {{B, C, A}, {C, D, A}, {D, B, A}, {D, C, B}};

    XeVector3 vertices[4];
    for (int i = 0; i < 4; ++i)
    {
        vertices[i] = kVertices[i].scaledVec(scale) * rotation + center;
    }

    bool hit = false;
    float closest_squared = 1e12f;
    for (const auto& face : kFaces)
    {
        const XeVector3& p1 = vertices[face[0]];
        const XeVector3& p2 = vertices[face[1]];
        const XeVector3& p3 = vertices[face[2]];
        if (dot(ray_direction, cross(p2 - p1, p3 - p1)) >= 0.f)
        {
            // The face looks away from the ray.
            continue;
        }
        XeVector3 face_hit;
        XeVector3 face_normal;
        if (rayTriangle(ray_point, ray_direction, p1, p2, p3, face_hit, face_normal))
        {
            const float distance_squared = (face_hit - ray_point).lengthSquared();
            if (distance_squared < closest_squared)
            {
                closest_squared = distance_squared;
                intersection = face_hit;
                intersection_normal = face_normal;
                hit = true;
            }
        }
    }
    return hit;
}

bool segmentTetrahedron(const XeVector3& start, const XeVector3& end,
                        const XeVector3& center, const XeVector3& scale,
                        const XeQuaternion& rotation,
                        XeVector3& intersection, XeVector3& intersection_normal)
{
    XeVector3 direction = end - start;
    const float segment_length = direction.normalize();
    if (!rayTetrahedron(start, direction, center, scale, rotation, intersection, intersection_normal))
    {
        return false;
    }
    return segment_length >= (intersection - start).length();
}
