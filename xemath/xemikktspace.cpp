#include "xemikktspace.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <unordered_map>
#include <vector>

// The steps below follow the published MikkTSpace algorithm, so that normal
// maps baked against it by other tools look right here:
//  1. corners equal in position, normal and texture coordinate are one vertex;
//  2. triangles with two corners at one position are degenerate and set aside;
//  3. each triangle gets its texture-space directions and orientation;
//  4. triangles are joined across edges whose two vertices they share;
//  5. around each vertex, the triangles reachable from one another across
//     such edges, with one orientation, form a group;
//  6. each corner gets the angle-weighted average of its group's directions,
//     projected into the plane of the vertex normal;
//  7. corners of degenerate triangles copy a corner of a good triangle at the
//     same vertex.
// The arithmetic is single precision and its order is the published one, so
// results agree with other implementations to the last bits or nearly.

namespace
{
struct Vec3
{
    float x = 0.f;
    float y = 0.f;
    float z = 0.f;
};

Vec3 add(Vec3 a, Vec3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
Vec3 sub(Vec3 a, Vec3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
Vec3 scale(float s, Vec3 v) { return {s * v.x, s * v.y, s * v.z}; }
float dot(Vec3 a, Vec3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
float length(Vec3 v) { return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z); }
bool equal(Vec3 a, Vec3 b) { return a.x == b.x && a.y == b.y && a.z == b.z; }

bool notZero(float f) { return std::fabs(f) > FLT_MIN; }
bool notZero(Vec3 v) { return notZero(v.x) || notZero(v.y) || notZero(v.z); }
Vec3 normalize(Vec3 v) { return scale(1.f / length(v), v); }
Vec3 normalizeIfNotZero(Vec3 v) { return notZero(v) ? normalize(v) : v; }

// v without its component along n.
Vec3 project(Vec3 v, Vec3 n) { return sub(v, scale(dot(n, v), n)); }

// Only the cosine's sign and size matter below 180 degrees: the published
// default threshold lets every pair of directions into one tangent space
// except two that point exactly apart.
constexpr float kThresholdCos = -1.f;

struct Corner
{
    Vec3 position;
    Vec3 normal;
    float uv[2] = {0.f, 0.f};
};

struct TangentSpace
{
    Vec3 os{1.f, 0.f, 0.f};
    bool orient = false;
};

struct Triangle
{
    int32_t face = 0;       // the mesh's face number
    int vert[3] = {0, 0, 0}; // shared vertex of each corner
    int neighbour[3] = {-1, -1, -1}; // across the edge from corner i to i + 1
    int group[3] = {-1, -1, -1};
    Vec3 os; // texture-space directions, unit where they exist
    Vec3 ot;
    bool orientPreserving = false;
    // No usable texture-space directions: joins any group at its vertices.
    bool groupWithAny = true;
};

struct Group
{
    int vertex = 0;
    bool orientPreserving = false;
    std::vector<int> triangles;
};

class Generator
{
public:
    explicit Generator(XeMikkTSpaceMesh& mesh) : mMesh(mesh) {}

    void run();

private:
    void readCorners();
    void shareVertices();
    void initTriangles();
    void buildNeighbours();
    void buildGroups();
    void assignGroup(int start, int groupIndex);
    void generateTangentSpaces();
    TangentSpace evalTangentSpace(const std::vector<int>& members, int vertex) const;
    void copyToDegenerates();
    void output();

    int cornerAt(int t, int vertex) const
    {
        const Triangle& tri = mTriangles[t];
        return tri.vert[0] == vertex ? 0 : (tri.vert[1] == vertex ? 1 : 2);
    }
    const Corner& vertexData(int vertex) const { return mCorners[static_cast<size_t>(vertex)]; }

    XeMikkTSpaceMesh& mMesh;
    std::vector<Corner> mCorners;        // 3 per triangle, in triangle order
    std::vector<Triangle> mTriangles;    // good ones first, in face order
    std::vector<TangentSpace> mSpaces;   // 3 per triangle, as mTriangles
    std::vector<Group> mGroups;
    size_t mGoodCount = 0;
};

void Generator::readCorners()
{
    const int32_t faces = std::max(mMesh.getNumFaces(), 0);
    for (int32_t f = 0; f < faces; ++f)
    {
        if (mMesh.getNumVerticesOfFace(f) != 3)
        {
            continue;
        }
        Triangle tri;
        tri.face = f;
        mTriangles.push_back(tri);
        for (int32_t v = 0; v < 3; ++v)
        {
            float p[3];
            float n[3];
            Corner c;
            mMesh.getPosition(p, f, v);
            mMesh.getNormal(n, f, v);
            mMesh.getTexCoord(c.uv, f, v);
            c.position = {p[0], p[1], p[2]};
            c.normal = {n[0], n[1], n[2]};
            mCorners.push_back(c);
        }
    }
}

// Corners whose position, normal and texture coordinate compare equal become
// one vertex, numbered by the first such corner.
void Generator::shareVertices()
{
    struct Key
    {
        float values[8];
        bool operator==(const Key& rhs) const { return std::memcmp(values, rhs.values, sizeof(values)) == 0; }
    };
    struct KeyHash
    {
        size_t operator()(const Key& key) const
        {
            uint32_t bits[8];
            std::memcpy(bits, key.values, sizeof(bits));
            size_t h = 0;
            for (uint32_t b : bits)
            {
                h ^= b + 0x9e3779b9u + (h << 6) + (h >> 2);
            }
            return h;
        }
    };
    std::unordered_map<Key, int, KeyHash> first;
    first.reserve(mCorners.size());
    for (size_t i = 0; i < mCorners.size(); ++i)
    {
        const Corner& c = mCorners[i];
        Key key{{c.position.x, c.position.y, c.position.z, c.normal.x, c.normal.y, c.normal.z, c.uv[0], c.uv[1]}};
        bool comparable = true;
        for (float& value : key.values)
        {
            comparable = comparable && !std::isnan(value);
            value = value == 0.f ? 0.f : value; // -0 equals 0
        }
        int vertex = static_cast<int>(i);
        if (comparable) // a NaN equals nothing, not even itself
        {
            vertex = first.emplace(key, vertex).first->second;
        }
        mTriangles[i / 3].vert[i % 3] = vertex;
    }

    // Degenerate triangles go behind the good ones, which keep their order.
    const auto good = std::stable_partition(mTriangles.begin(), mTriangles.end(), [this](const Triangle& tri) {
        const Vec3 p0 = vertexData(tri.vert[0]).position;
        const Vec3 p1 = vertexData(tri.vert[1]).position;
        const Vec3 p2 = vertexData(tri.vert[2]).position;
        return !(equal(p0, p1) || equal(p0, p2) || equal(p1, p2));
    });
    mGoodCount = static_cast<size_t>(good - mTriangles.begin());
}

void Generator::initTriangles()
{
    for (size_t t = 0; t < mGoodCount; ++t)
    {
        Triangle& tri = mTriangles[t];
        const Corner& c1 = vertexData(tri.vert[0]);
        const Corner& c2 = vertexData(tri.vert[1]);
        const Corner& c3 = vertexData(tri.vert[2]);
        const float t21x = c2.uv[0] - c1.uv[0];
        const float t21y = c2.uv[1] - c1.uv[1];
        const float t31x = c3.uv[0] - c1.uv[0];
        const float t31y = c3.uv[1] - c1.uv[1];
        const Vec3 d1 = sub(c2.position, c1.position);
        const Vec3 d2 = sub(c3.position, c1.position);

        const float signedAreaSTx2 = t21x * t31y - t21y * t31x;
        Vec3 os = sub(scale(t31y, d1), scale(t21y, d2));
        Vec3 ot = add(scale(-t31x, d1), scale(t21x, d2));
        tri.orientPreserving = signedAreaSTx2 > 0.f;
        if (notZero(signedAreaSTx2))
        {
            const float absArea = std::fabs(signedAreaSTx2);
            const float lenOs = length(os);
            const float lenOt = length(ot);
            const float sign = tri.orientPreserving ? 1.f : -1.f;
            if (notZero(lenOs))
            {
                os = scale(sign / lenOs, os);
            }
            if (notZero(lenOt))
            {
                ot = scale(sign / lenOt, ot);
            }
            // Both directions must have a size for the triangle to shape a
            // group of its own.
            if (notZero(lenOs / absArea) && notZero(lenOt / absArea))
            {
                tri.groupWithAny = false;
            }
        }
        tri.os = os;
        tri.ot = ot;
    }
}

// Pairs each edge with one running the other way between the same two
// vertices, taking edges in the order of their vertices and triangles so
// that a mesh where more than two triangles share an edge gives a fixed
// result.
void Generator::buildNeighbours()
{
    struct Edge
    {
        int low;
        int high;
        int triangle;
        int number; // the edge from corner number to number + 1
    };
    std::vector<Edge> edges;
    edges.reserve(3 * mGoodCount);
    for (size_t t = 0; t < mGoodCount; ++t)
    {
        for (int i = 0; i < 3; ++i)
        {
            const int a = mTriangles[t].vert[i];
            const int b = mTriangles[t].vert[(i + 1) % 3];
            edges.push_back({std::min(a, b), std::max(a, b), static_cast<int>(t), i});
        }
    }
    std::sort(edges.begin(), edges.end(), [](const Edge& a, const Edge& b) {
        if (a.low != b.low)
        {
            return a.low < b.low;
        }
        if (a.high != b.high)
        {
            return a.high < b.high;
        }
        if (a.triangle != b.triangle)
        {
            return a.triangle < b.triangle;
        }
        return a.number < b.number;
    });
    const auto from = [this](const Edge& e) { return mTriangles[e.triangle].vert[e.number]; };
    for (size_t i = 0; i < edges.size(); ++i)
    {
        const Edge& a = edges[i];
        if (mTriangles[a.triangle].neighbour[a.number] != -1)
        {
            continue;
        }
        for (size_t j = i + 1; j < edges.size() && edges[j].low == a.low && edges[j].high == a.high; ++j)
        {
            const Edge& b = edges[j];
            if (from(b) != from(a) && mTriangles[b.triangle].neighbour[b.number] == -1)
            {
                mTriangles[a.triangle].neighbour[a.number] = b.triangle;
                mTriangles[b.triangle].neighbour[b.number] = a.triangle;
                break;
            }
        }
    }
}

// Spreads a group from a triangle to the neighbours around its vertex, depth
// first as the published recursion does (the order decides which group a
// triangle without directions joins), with a stack of its own so that no
// mesh can exhaust the thread's.
void Generator::assignGroup(int start, int groupIndex)
{
    Group& group = mGroups[static_cast<size_t>(groupIndex)];
    std::vector<int> pending{start};
    while (!pending.empty())
    {
        const int t = pending.back();
        pending.pop_back();
        Triangle& tri = mTriangles[static_cast<size_t>(t)];
        const int i = cornerAt(t, group.vertex);
        if (tri.group[i] != -1)
        {
            continue; // already in this group, or in another
        }
        if (tri.groupWithAny && tri.group[0] == -1 && tri.group[1] == -1 && tri.group[2] == -1)
        {
            // The first group to reach it decides its orientation.
            tri.orientPreserving = group.orientPreserving;
        }
        if (tri.orientPreserving != group.orientPreserving)
        {
            continue;
        }
        group.triangles.push_back(t);
        tri.group[i] = groupIndex;
        const int left = tri.neighbour[i];
        const int right = tri.neighbour[(i + 2) % 3];
        if (right >= 0)
        {
            pending.push_back(right);
        }
        if (left >= 0)
        {
            pending.push_back(left);
        }
    }
}

void Generator::buildGroups()
{
    for (size_t t = 0; t < mGoodCount; ++t)
    {
        for (int i = 0; i < 3; ++i)
        {
            Triangle& tri = mTriangles[t];
            if (tri.groupWithAny || tri.group[i] != -1)
            {
                continue;
            }
            const int groupIndex = static_cast<int>(mGroups.size());
            mGroups.push_back({tri.vert[i], tri.orientPreserving, {static_cast<int>(t)}});
            tri.group[i] = groupIndex;
            const int left = tri.neighbour[i];
            const int right = tri.neighbour[(i + 2) % 3];
            if (left >= 0)
            {
                assignGroup(left, groupIndex);
            }
            if (right >= 0)
            {
                assignGroup(right, groupIndex);
            }
        }
    }
}

TangentSpace Generator::evalTangentSpace(const std::vector<int>& members, int vertex) const
{
    Vec3 os;
    float angleSum = 0.f;
    for (const int t : members)
    {
        const Triangle& tri = mTriangles[static_cast<size_t>(t)];
        if (tri.groupWithAny)
        {
            continue; // only triangles with directions contribute
        }
        const int i = cornerAt(t, vertex);
        const Vec3 n = vertexData(tri.vert[i]).normal;
        const Vec3 projected = normalizeIfNotZero(project(tri.os, n));

        const Vec3 p0 = vertexData(tri.vert[(i + 2) % 3]).position;
        const Vec3 p1 = vertexData(tri.vert[i]).position;
        const Vec3 p2 = vertexData(tri.vert[(i + 1) % 3]).position;
        const Vec3 v1 = normalizeIfNotZero(project(sub(p0, p1), n));
        const Vec3 v2 = normalizeIfNotZero(project(sub(p2, p1), n));
        // Weighted by the corner's angle in the plane of the normal.
        const float cosine = std::clamp(dot(v1, v2), -1.f, 1.f);
        const float angle = static_cast<float>(std::acos(static_cast<double>(cosine)));
        os = add(os, scale(angle, projected));
        angleSum += angle;
    }
    TangentSpace space;
    space.os = normalizeIfNotZero(os);
    return space;
}

// Within a group, triangles whose directions at the vertex differ too much
// would get tangent spaces of their own; with the published threshold only
// directions pointing exactly apart differ that much.
void Generator::generateTangentSpaces()
{
    for (size_t g = 0; g < mGroups.size(); ++g)
    {
        const Group& group = mGroups[g];
        std::vector<std::vector<int>> subgroups;
        std::vector<TangentSpace> subgroupSpaces;
        for (const int t : group.triangles)
        {
            const Triangle& tri = mTriangles[static_cast<size_t>(t)];
            const int index = tri.group[0] == static_cast<int>(g) ? 0 : (tri.group[1] == static_cast<int>(g) ? 1 : 2);
            const Vec3 n = vertexData(tri.vert[index]).normal;
            const Vec3 os = normalizeIfNotZero(project(tri.os, n));
            const Vec3 ot = normalizeIfNotZero(project(tri.ot, n));

            std::vector<int> members;
            for (const int other : group.triangles)
            {
                const Triangle& tri2 = mTriangles[static_cast<size_t>(other)];
                const Vec3 os2 = normalizeIfNotZero(project(tri2.os, n));
                const Vec3 ot2 = normalizeIfNotZero(project(tri2.ot, n));
                const bool any = tri.groupWithAny || tri2.groupWithAny;
                if (any || other == t || (dot(os, os2) > kThresholdCos && dot(ot, ot2) > kThresholdCos))
                {
                    members.push_back(other);
                }
            }
            std::sort(members.begin(), members.end());

            auto found = std::find(subgroups.begin(), subgroups.end(), members);
            if (found == subgroups.end())
            {
                subgroupSpaces.push_back(evalTangentSpace(members, group.vertex));
                subgroups.push_back(std::move(members));
                found = subgroups.end() - 1;
            }
            TangentSpace& out = mSpaces[3 * static_cast<size_t>(t) + static_cast<size_t>(index)];
            out = subgroupSpaces[static_cast<size_t>(found - subgroups.begin())];
            out.orient = group.orientPreserving;
        }
    }
}

void Generator::copyToDegenerates()
{
    // The first corner of a good triangle at each vertex.
    std::unordered_map<int, size_t> goodCorner;
    for (size_t c = 0; c < 3 * mGoodCount; ++c)
    {
        goodCorner.emplace(mTriangles[c / 3].vert[c % 3], c);
    }
    for (size_t t = mGoodCount; t < mTriangles.size(); ++t)
    {
        for (size_t i = 0; i < 3; ++i)
        {
            const auto found = goodCorner.find(mTriangles[t].vert[i]);
            if (found != goodCorner.end())
            {
                mSpaces[3 * t + i] = mSpaces[found->second];
            }
        }
    }
}

void Generator::output()
{
    for (size_t t = 0; t < mTriangles.size(); ++t)
    {
        for (int32_t v = 0; v < 3; ++v)
        {
            const TangentSpace& space = mSpaces[3 * t + static_cast<size_t>(v)];
            const float tangent[3] = {space.os.x, space.os.y, space.os.z};
            mMesh.setTSpaceBasic(tangent, space.orient, mTriangles[t].face, v);
        }
    }
}

void Generator::run()
{
    readCorners();
    if (mTriangles.empty())
    {
        return;
    }
    shareVertices();
    mSpaces.assign(3 * mTriangles.size(), TangentSpace());
    initTriangles();
    buildNeighbours();
    buildGroups();
    generateTangentSpaces();
    copyToDegenerates();
    output();
}
} // namespace

void xe_gen_tang_space(XeMikkTSpaceMesh& mesh)
{
    Generator(mesh).run();
}
