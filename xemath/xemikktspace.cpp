#include "xemikktspace.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <unordered_map>
#include <vector>

namespace
{
struct Vec3
{
    float x = 0.f;
    float y = 0.f;
    float z = 0.f;
};

Vec3 operator+(Vec3 a, Vec3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
Vec3 operator-(Vec3 a, Vec3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
Vec3 operator*(Vec3 a, float s) { return {a.x * s, a.y * s, a.z * s}; }
float dot(Vec3 a, Vec3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
float length(Vec3 a) { return std::sqrt(dot(a, a)); }

// Below this a vector is taken as having no direction.
constexpr float kTiny = 1e-20f;

bool normalizeInPlace(Vec3& v)
{
    const float len2 = dot(v, v);
    if (!(len2 > kTiny) || !std::isfinite(len2))
    {
        return false;
    }
    v = v * (1.f / std::sqrt(len2));
    return true;
}

// v without its component along the unit (or zero) normal n.
Vec3 projectToPlane(Vec3 v, Vec3 n) { return v - n * dot(n, v); }

// Some unit vector perpendicular to n, for corners no triangle gives a
// usable direction.
Vec3 anyPerpendicular(Vec3 n)
{
    const float ax = std::fabs(n.x);
    const float ay = std::fabs(n.y);
    const float az = std::fabs(n.z);
    Vec3 axis{1.f, 0.f, 0.f};
    if (ay <= ax && ay <= az)
    {
        axis = {0.f, 1.f, 0.f};
    }
    else if (az <= ax && az <= ay)
    {
        axis = {0.f, 0.f, 1.f};
    }
    Vec3 t = projectToPlane(axis, n);
    if (!normalizeInPlace(t))
    {
        t = {1.f, 0.f, 0.f};
    }
    return t;
}

struct Corner
{
    Vec3 position;
    Vec3 normal;
    float uv[2] = {0.f, 0.f};
};

// Corners belong to one vertex when their data are bit for bit equal and
// their triangles agree on the texture orientation.
struct VertexKey
{
    float values[8];
    bool orientation;

    bool operator==(const VertexKey& rhs) const
    {
        return orientation == rhs.orientation && std::memcmp(values, rhs.values, sizeof(values)) == 0;
    }
};

struct VertexKeyHash
{
    size_t operator()(const VertexKey& key) const
    {
        uint32_t bits[8];
        std::memcpy(bits, key.values, sizeof(bits));
        size_t h = key.orientation ? 0x9e3779b97f4a7c15ull : 0;
        for (uint32_t b : bits)
        {
            h ^= b + 0x9e3779b9u + (h << 6) + (h >> 2);
        }
        return h;
    }
};

VertexKey makeKey(const Corner& c, bool orientation)
{
    return VertexKey{{c.position.x, c.position.y, c.position.z, c.normal.x, c.normal.y, c.normal.z, c.uv[0], c.uv[1]},
                     orientation};
}

struct Triangle
{
    Vec3 tangent; // unit, or zero when texture space is degenerate
    bool orientation = true;
    bool usable = false;
};

// c points at the triangle's three corners.
Triangle triangleTangent(const Corner* c)
{
    const Vec3 d1 = c[1].position - c[0].position;
    const Vec3 d2 = c[2].position - c[0].position;
    const float s1 = c[1].uv[0] - c[0].uv[0];
    const float t1 = c[1].uv[1] - c[0].uv[1];
    const float s2 = c[2].uv[0] - c[0].uv[0];
    const float t2 = c[2].uv[1] - c[0].uv[1];
    const float signed_area = s1 * t2 - s2 * t1;

    Triangle tri;
    tri.orientation = signed_area > 0.f;
    // The direction of growing s across the triangle, scaled by the signed
    // texture area; dividing by the area's sign puts it the right way round.
    Vec3 tangent = (d1 * t2 - d2 * t1) * (tri.orientation ? 1.f : -1.f);
    tri.usable = std::fabs(signed_area) > kTiny && normalizeInPlace(tangent);
    tri.tangent = tri.usable ? tangent : Vec3{};
    return tri;
}

// The angle of the triangle at corner i, measured in the tangent plane of
// that corner's normal.
float cornerAngle(const Corner* c, int i)
{
    const Vec3 n = c[i].normal;
    Vec3 e1 = projectToPlane(c[(i + 1) % 3].position - c[i].position, n);
    Vec3 e2 = projectToPlane(c[(i + 2) % 3].position - c[i].position, n);
    if (!normalizeInPlace(e1) || !normalizeInPlace(e2))
    {
        return 0.f;
    }
    return std::acos(std::clamp(dot(e1, e2), -1.f, 1.f));
}

Vec3 unitOrZero(Vec3 v)
{
    const float len = length(v);
    return len > 0.0000001f && std::isfinite(len) ? v * (1.f / len) : Vec3{};
}
} // namespace

void xe_gen_tang_space(XeMikkTSpaceMesh& mesh)
{
    const int32_t num_faces = std::max(mesh.getNumFaces(), 0);
    std::vector<Corner> corners(3 * static_cast<size_t>(num_faces));
    std::vector<Triangle> triangles(static_cast<size_t>(num_faces));
    std::vector<bool> is_triangle(static_cast<size_t>(num_faces), false);

    for (int32_t f = 0; f < num_faces; ++f)
    {
        if (mesh.getNumVerticesOfFace(f) != 3)
        {
            continue;
        }
        is_triangle[f] = true;
        Corner* c = &corners[3 * static_cast<size_t>(f)];
        for (int v = 0; v < 3; ++v)
        {
            float p[3];
            float n[3];
            mesh.getPosition(p, f, v);
            mesh.getNormal(n, f, v);
            mesh.getTexCoord(c[v].uv, f, v);
            c[v].position = {p[0], p[1], p[2]};
            // A zero normal stays zero: nothing is projected away.
            c[v].normal = unitOrZero({n[0], n[1], n[2]});
        }
        triangles[f] = triangleTangent(c);
    }

    // Angle-weighted sums of the projected triangle tangents per vertex.
    std::unordered_map<VertexKey, Vec3, VertexKeyHash> sums;
    sums.reserve(corners.size());
    for (int32_t f = 0; f < num_faces; ++f)
    {
        if (!is_triangle[f] || !triangles[f].usable)
        {
            continue;
        }
        const Corner* c = &corners[3 * static_cast<size_t>(f)];
        for (int v = 0; v < 3; ++v)
        {
            Vec3 t = projectToPlane(triangles[f].tangent, c[v].normal);
            if (!normalizeInPlace(t))
            {
                continue;
            }
            Vec3& sum = sums[makeKey(c[v], triangles[f].orientation)];
            sum = sum + t * cornerAngle(c, v);
        }
    }

    for (int32_t f = 0; f < num_faces; ++f)
    {
        if (!is_triangle[f])
        {
            continue;
        }
        const Corner* c = &corners[3 * static_cast<size_t>(f)];
        for (int v = 0; v < 3; ++v)
        {
            // A triangle flat in texture space borrows from a neighbour that
            // shares the vertex, of either orientation.
            bool orientation = triangles[f].orientation;
            auto found = sums.find(makeKey(c[v], orientation));
            if (!triangles[f].usable && found == sums.end())
            {
                orientation = !orientation;
                found = sums.find(makeKey(c[v], orientation));
            }
            Vec3 t = found != sums.end() ? projectToPlane(found->second, c[v].normal) : Vec3{};
            if (!normalizeInPlace(t))
            {
                t = anyPerpendicular(c[v].normal);
            }
            const float out[3] = {t.x, t.y, t.z};
            mesh.setTSpaceBasic(out, orientation, f, v);
        }
    }
}
