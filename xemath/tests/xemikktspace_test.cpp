#include "xemikktspace.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

namespace
{
struct Corner
{
    std::array<float, 3> position{};
    std::array<float, 3> normal{};
    std::array<float, 2> uv{};
};

struct Tangent
{
    std::array<float, 3> direction{};
    float sign = 0.f;
    int calls = 0;
};

// A mesh of triangles given corner by corner, three per face, that records
// what the generator hands back. Faces listed in `otherSizes` claim another
// number of corners.
class TestMesh : public XeMikkTSpaceMesh
{
public:
    explicit TestMesh(std::vector<Corner> corners, std::vector<int32_t> otherSizes = {})
        : mCorners(std::move(corners)), mOut(mCorners.size()), mOtherSizes(std::move(otherSizes))
    {
    }

    int32_t getNumFaces() const override { return static_cast<int32_t>(mCorners.size() / 3); }
    int32_t getNumVerticesOfFace(int32_t face) const override
    {
        for (const int32_t other : mOtherSizes)
        {
            if (other == face)
            {
                return 4;
            }
        }
        return 3;
    }
    void getPosition(float out[3], int32_t face, int32_t vert) const override
    {
        copy(at(face, vert).position.data(), out, 3);
    }
    void getNormal(float out[3], int32_t face, int32_t vert) const override
    {
        copy(at(face, vert).normal.data(), out, 3);
    }
    void getTexCoord(float out[2], int32_t face, int32_t vert) const override
    {
        copy(at(face, vert).uv.data(), out, 2);
    }
    void setTSpaceBasic(const float tangent[3], bool orientation, int32_t face, int32_t vert) override
    {
        Tangent& t = mOut[3 * static_cast<size_t>(face) + static_cast<size_t>(vert)];
        copy(tangent, t.direction.data(), 3);
        t.sign = orientation ? 1.f : -1.f;
        ++t.calls;
    }

    const std::vector<Tangent>& out() const { return mOut; }

private:
    static void copy(const float* from, float* to, int count)
    {
        for (int i = 0; i < count; ++i)
        {
            to[i] = from[i];
        }
    }
    const Corner& at(int32_t face, int32_t vert) const
    {
        return mCorners[3 * static_cast<size_t>(face) + static_cast<size_t>(vert)];
    }

    std::vector<Corner> mCorners;
    std::vector<Tangent> mOut;
    std::vector<int32_t> mOtherSizes;
};

struct Fixture
{
    std::vector<Corner> corners;
    std::vector<Tangent> expected;
};

// One corner per line: position, normal, texture coordinate, then the
// reference tangent and its sign.
Fixture readFixture(const std::string& name)
{
    Fixture fixture;
    std::ifstream in(std::string(XE_TEST_DATA_DIR) + "/tangents_" + name + ".txt");
    EXPECT_TRUE(in.is_open()) << name;
    std::string line;
    while (std::getline(in, line))
    {
        if (line.empty() || line[0] == '#')
        {
            continue;
        }
        std::istringstream fields(line);
        Corner c;
        Tangent t;
        fields >> c.position[0] >> c.position[1] >> c.position[2] >> c.normal[0] >> c.normal[1] >> c.normal[2] >>
            c.uv[0] >> c.uv[1] >> t.direction[0] >> t.direction[1] >> t.direction[2] >> t.sign;
        EXPECT_FALSE(fields.fail()) << name << ": " << line;
        fixture.corners.push_back(c);
        fixture.expected.push_back(t);
    }
    EXPECT_EQ(fixture.corners.size() % 3, 0u) << name;
    return fixture;
}

TEST(MikkTSpace, MatchesReferenceTangents)
{
    // Reference numbers for: a cube whose faces have their own normals and
    // differently turned (two of them mirrored) textures; two fans that meet
    // at one vertex only, each of which keeps its own tangent there; and a
    // mesh with a degenerate triangle whose corners copy a good corner at the
    // same vertex, or get the default where there is none.
    for (const char* name : {"cube", "two_fans", "degenerate"})
    {
        SCOPED_TRACE(name);
        const Fixture fixture = readFixture(name);
        ASSERT_FALSE(fixture.corners.empty());
        TestMesh mesh(fixture.corners);
        xe_gen_tang_space(mesh);
        for (size_t i = 0; i < fixture.expected.size(); ++i)
        {
            const Tangent& got = mesh.out()[i];
            const Tangent& want = fixture.expected[i];
            EXPECT_EQ(got.calls, 1) << "corner " << i;
            for (int k = 0; k < 3; ++k)
            {
                EXPECT_NEAR(got.direction[k], want.direction[k], 2e-5f) << "corner " << i << " axis " << k;
            }
            EXPECT_EQ(got.sign, want.sign) << "corner " << i;
        }
    }
}

TEST(MikkTSpace, HostileInputGivesAnAnswerForEveryTriangleCorner)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const std::array<float, 3> up{0.f, 0.f, 1.f};
    struct Case
    {
        const char* name;
        std::vector<Corner> corners;
    };
    const Case cases[] = {
        {"no texture area", {{{0, 0, 0}, up, {0.5f, 0.5f}}, {{1, 0, 0}, up, {0.5f, 0.5f}}, {{0, 1, 0}, up, {0.5f, 0.5f}}}},
        {"all at one point", {{{1, 1, 1}, up, {0, 0}}, {{1, 1, 1}, up, {1, 0}}, {{1, 1, 1}, up, {0, 1}}}},
        {"not a number", {{{nan, 0, 0}, up, {0, 0}}, {{1, 0, 0}, {nan, 0, 0}, {1, 0}}, {{0, 1, 0}, up, {nan, 1}}}},
        {"infinite", {{{inf, 0, 0}, up, {0, 0}}, {{1, 0, 0}, up, {inf, 0}}, {{0, 1, 0}, up, {0, 1}}}},
        {"zero normal", {{{0, 0, 0}, {0, 0, 0}, {0, 0}}, {{1, 0, 0}, {0, 0, 0}, {1, 0}}, {{0, 1, 0}, {0, 0, 0}, {0, 1}}}},
        // The same edge shared by three triangles, and a triangle twice.
        {"non-manifold",
         {{{0, 0, 0}, up, {0, 0}}, {{1, 0, 0}, up, {1, 0}}, {{0, 1, 0}, up, {0, 1}},
          {{1, 0, 0}, up, {1, 0}}, {{0, 0, 0}, up, {0, 0}}, {{0, -1, 0}, up, {0, -1}},
          {{1, 0, 0}, up, {1, 0}}, {{0, 0, 0}, up, {0, 0}}, {{0, 0, 1}, up, {0, 1}},
          {{0, 0, 0}, up, {0, 0}}, {{1, 0, 0}, up, {1, 0}}, {{0, 1, 0}, up, {0, 1}}}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        TestMesh mesh(c.corners);
        xe_gen_tang_space(mesh);
        for (const Tangent& t : mesh.out())
        {
            EXPECT_EQ(t.calls, 1);
            EXPECT_TRUE(t.sign == 1.f || t.sign == -1.f);
        }
    }
    // A texture without area gives the default tangent.
    TestMesh flat(cases[0].corners);
    xe_gen_tang_space(flat);
    EXPECT_EQ(flat.out()[0].direction, (std::array<float, 3>{1.f, 0.f, 0.f}));
    EXPECT_EQ(flat.out()[0].sign, -1.f);
}

TEST(MikkTSpace, OnlyTrianglesAreAnswered)
{
    const std::array<float, 3> up{0.f, 0.f, 1.f};
    const Corner a{{0, 0, 0}, up, {0, 0}};
    const Corner b{{1, 0, 0}, up, {1, 0}};
    const Corner c{{0, 1, 0}, up, {0, 1}};
    TestMesh mesh({a, b, c, a, b, c}, {0});
    xe_gen_tang_space(mesh);
    for (int i = 0; i < 3; ++i)
    {
        EXPECT_EQ(mesh.out()[static_cast<size_t>(i)].calls, 0);
        EXPECT_EQ(mesh.out()[static_cast<size_t>(3 + i)].calls, 1);
        EXPECT_EQ(mesh.out()[static_cast<size_t>(3 + i)].direction, (std::array<float, 3>{1.f, 0.f, 0.f}));
        EXPECT_EQ(mesh.out()[static_cast<size_t>(3 + i)].sign, 1.f);
    }
    TestMesh empty({});
    xe_gen_tang_space(empty);
    EXPECT_TRUE(empty.out().empty());
}
} // namespace
