#include "xeunitsphere.h"

#include "xerender.h"
#include "xetestvertexbuffer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace
{
// A renderer with its vertex buffer; draws are recorded, not rasterised.
class UnitSphereTest : public VertexBufferTest
{
protected:
    void SetUp() override
    {
        VertexBufferTest::SetUp();
        mGL.mForwardDraws = false;
        gGL.initVertexBuffer();
    }
    void TearDown() override
    {
        gGL.flush();
        gGL.shutdown();
        XeGLSLShader::unbind();
        VertexBufferTest::TearDown();
    }

    // The vertex counts of the recorded calls whose text starts with prefix.
    std::vector<std::string> calls(const std::string& prefix) const
    {
        std::vector<std::string> out;
        for (const auto& call : mGL.mCalls)
        {
            if (call.rfind(prefix, 0) == 0)
            {
                out.push_back(call);
            }
        }
        return out;
    }

    XeTestTarget mTarget;
};

void expectPoint(const XeVector3& p, float x, float y, float z, const std::string& where)
{
    EXPECT_NEAR(p.x, x, 1e-5f) << where;
    EXPECT_NEAR(p.y, y, 1e-5f) << where;
    EXPECT_NEAR(p.z, z, 1e-5f) << where;
}
} // namespace

TEST_F(UnitSphereTest, PositionOnlyProgramsDrawTheOneBufferBuiltOnFirstUse)
{
    XeTestProgram program(false);
    program.mShader.bind();
    XeUnitSphere sphere;
    EXPECT_EQ(sphere.getVertexBuffer(), nullptr);
    mGL.mCalls.clear();
    gGLDebugChecks = true; // the draw range must pass the buffer's own checks

    sphere.draw();
    XeVertexBuffer* buffer = sphere.getVertexBuffer();
    ASSERT_NE(buffer, nullptr);
    EXPECT_EQ(buffer->getTypeMask(), XeVertexBuffer::MAP_VERTEX);
    EXPECT_EQ(buffer->getNumVerts(), 651u);
    EXPECT_EQ(buffer->getNumIndices(), 3600u);
    sphere.render();
    EXPECT_EQ(sphere.getVertexBuffer(), buffer);

    // GL_TRIANGLES over vertices 0..650, all 3600 indices, from the start.
    const auto draws = calls("drawRangeElements");
    ASSERT_EQ(draws.size(), 2u);
    EXPECT_EQ(draws[0].rfind("drawRangeElements 4 0 650 3600 ", 0), 0u) << draws[0];
    EXPECT_EQ(draws[1], draws[0]);
    EXPECT_TRUE(calls("drawArrays").empty());

    // Quad (i, j) = (1, 2): b = 33.
    XeStrider<std::uint16_t> indices;
    ASSERT_TRUE(buffer->getIndexStrider(indices));
    const std::uint16_t expected[6] = {33, 34, 64, 64, 34, 65};
    for (int k = 0; k < 6; ++k)
    {
        EXPECT_EQ(indices[6 * (1 * 30 + 2) + k], expected[k]) << k;
    }
    EXPECT_EQ(indices[3599], 650);
}

TEST_F(UnitSphereTest, GridHasPolesOnRowsZeroTenAndTwentyAndClosesItsSeam)
{
    XeTestProgram program(false);
    program.mShader.bind();
    XeUnitSphere sphere;
    sphere.draw();
    const auto& points = sphere.getPoints();
    ASSERT_EQ(points.size(), 21u);
    const struct
    {
        std::uint32_t row;
        float z;
    } poles[] = {{0, 1.f}, {10, -1.f}, {20, 1.f}};
    for (const auto& pole : poles)
    {
        ASSERT_EQ(points[pole.row].size(), 31u);
        for (std::uint32_t j = 0; j < 31; ++j)
        {
            expectPoint(points[pole.row][j], 0.f, 0.f, pole.z, "row " + std::to_string(pole.row));
        }
    }
    XeStrider<XeVector3> positions;
    ASSERT_TRUE(sphere.getVertexBuffer()->getPositionStrider(positions));
    for (std::uint32_t i = 0; i < 21; ++i)
    {
        const XeVector3& first = points[i][0];
        expectPoint(points[i][30], first.x, first.y, first.z, "seam of row " + std::to_string(i));
        for (std::uint32_t j = 0; j < 31; ++j)
        {
            const XeVector3& p = points[i][j];
            EXPECT_NEAR(p.x * p.x + p.y * p.y + p.z * p.z, 1.f, 1e-5f);
            expectPoint(positions[std::int32_t(i * 31 + j)], p.x, p.y, p.z, "vertex");
        }
    }
}

TEST_F(UnitSphereTest, ProgramsTakingColoursDrawImmediatelyWithTheCurrentColour)
{
    XeTestProgram program(true);
    program.mShader.bind();
    XeUnitSphere sphere;
    mGL.mCalls.clear();
    gGL.color4ub(9, 8, 7, 255);
    sphere.draw();
    ASSERT_NE(sphere.getVertexBuffer(), nullptr); // built all the same
    EXPECT_TRUE(calls("drawRangeElements").empty());
    ASSERT_GT(gGL.getCount(), 0u);
    for (std::uint32_t v = 0; v < gGL.getCount(); ++v)
    {
        ASSERT_EQ(gGL.getColor(v)[0], 9) << v;
        ASSERT_EQ(gGL.getColor(v)[2], 7) << v;
    }
    gGL.flush();
    int drawn = 0;
    for (const auto& call : calls("drawArrays 4 0 "))
    {
        drawn += std::stoi(call.substr(std::string("drawArrays 4 0 ").size()));
    }
    EXPECT_EQ(drawn, 20 * 30 * 6);
}
