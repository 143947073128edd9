#include "xerender.h"

#include "xetestvertexbuffer.h"

#include "xecolor4u.h"
#include "xevector2.h"
#include "xevector4a.h"
#include "xevector3.h"

#include <epoxy/gl.h>

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <utility>
#include <string>
#include <vector>

namespace
{
// A renderer with its vertex buffer and a bound program, drawing into a
// small target; draws are recorded, not rasterised.
class RenderTest : public VertexBufferTest
{
protected:
    void SetUp() override
    {
        VertexBufferTest::SetUp();
        mGL.mForwardDraws = false;
        mProgram.mShader.mapUniforms();
        mProgram.mShader.bind();
        gGL.initVertexBuffer();
        gGL.begin(XeRender::TRIANGLES);
        mGL.mCalls.clear();
    }
    void TearDown() override
    {
        mProgram.mShader.bind();
        gGL.flush();
        gGL.begin(XeRender::TRIANGLES);
        gGL.shutdown();
        XeGLSLShader::unbind();
        VertexBufferTest::TearDown();
    }

    std::vector<std::string> draws() const
    {
        std::vector<std::string> out;
        for (const auto& call : mGL.mCalls)
        {
            if (call.rfind("drawArrays", 0) == 0)
            {
                out.push_back(call);
            }
        }
        return out;
    }

    XeTestTarget mTarget;
    XeTestProgram mProgram{true};
};

using RenderDeathTest = RenderTest;
} // namespace

TEST_F(RenderTest, BatchesFlushOnPrimitiveBoundariesPast2048)
{
    const struct
    {
        std::uint32_t mMode;
        int mFlushingCall;
        std::uint32_t mFlushed;
    } cases[] = {
        {XeRender::TRIANGLES, 2050, 2049},
        {XeRender::LINES, 2051, 2050},
        {XeRender::POINTS, 2050, 2049},
    };
    for (const auto& c : cases)
    {
        gGL.begin(c.mMode);
        mGL.mCalls.clear();
        int call = 1;
        for (; call <= 2100 && draws().empty(); ++call)
        {
            gGL.vertex3f(static_cast<float>(call), static_cast<float>(c.mMode), 0.f);
        }
        EXPECT_EQ(call - 1, c.mFlushingCall) << c.mMode;
        EXPECT_EQ(draws(), (std::vector<std::string>{"drawArrays " + std::to_string(XeVertexBuffer::sGLMode[c.mMode]) +
                                                     " 0 " + std::to_string(c.mFlushed)}))
            << c.mMode;
        EXPECT_EQ(gGL.getCount(), 1u); // the flushing call's vertex starts the next batch
        gGL.flush();
    }
    // Past 4094 vertices of a strip, vertices are dropped.
    gGL.begin(XeRender::TRIANGLE_STRIP);
    for (int i = 0; i < 5000; ++i)
    {
        gGL.vertex3f(static_cast<float>(i), 1.f, 2.f);
    }
    EXPECT_EQ(gGL.getCount(), 4095u);
}

TEST_F(RenderTest, EndAndIncompletePrimitives)
{
    const struct
    {
        std::uint32_t mMode;
        int mVertices;
        bool mEndFlushes;
        std::uint32_t mDrawn;
        const char* mWarning;
    } cases[] = {
        {XeRender::TRIANGLE_STRIP, 10, true, 10, nullptr},
        {XeRender::TRIANGLES, 10, false, 9, "Incomplete triangle requested."},
        {XeRender::LINES, 5, false, 4, "Incomplete line requested."},
    };
    for (const auto& c : cases)
    {
        gGL.begin(c.mMode);
        for (int i = 0; i < c.mVertices; ++i)
        {
            gGL.vertex3f(static_cast<float>(i), 0.5f, static_cast<float>(c.mMode));
        }
        mGL.mCalls.clear();
        gGL.end();
        EXPECT_EQ(draws().size(), c.mEndFlushes ? 1u : 0u) << c.mMode;
        const std::size_t warned = c.mWarning ? count(XeError::LEVEL_WARN, c.mWarning) : 0;
        gGL.flush();
        if (!c.mEndFlushes)
        {
            EXPECT_EQ(draws().back(),
                      "drawArrays " + std::to_string(XeVertexBuffer::sGLMode[c.mMode]) + " 0 " + std::to_string(c.mDrawn));
            EXPECT_EQ(count(XeError::LEVEL_WARN, c.mWarning), warned + 1);
        }
        else
        {
            EXPECT_EQ(draws().back(), "drawArrays 5 0 10");
        }
        EXPECT_EQ(gGL.getCount(), 0u);
    }
}

TEST_F(RenderTest, ColoursGoToTheBatchOrToTheProgramsUniform)
{
    gGL.color4f(2.f, -1.f, 0.5f, 1.f);
    const std::uint8_t* pending = gGL.getColor(gGL.getCount());
    EXPECT_EQ((std::vector<int>{pending[0], pending[1], pending[2], pending[3]}), (std::vector<int>{255, 0, 127, 255}));
    gGL.color4f(NAN, 0.f, 0.f, 0.f);
    EXPECT_EQ(gGL.getColor(gGL.getCount())[0], 0);
    // A vertex inherits the colour and texture coordinate sent before it.
    gGL.color4ub(1, 2, 3, 4);
    gGL.texCoord2f(0.5f, 0.25f);
    gGL.vertex3f(1.f, 2.f, 3.f);
    EXPECT_EQ(gGL.getColor(1)[2], 3);
    EXPECT_EQ(gGL.getTexCoord(1)[0], 0.5f);
    gGL.flush();

    XeTestProgram plain(false);
    plain.mShader.mapUniforms();
    plain.mShader.bind();
    ASSERT_TRUE(plain.mShader.hasUniform(XeGLSLShader::DIFFUSE_COLOR));
    mGL.mCalls.clear();
    gGL.color4ub(200, 100, 50, 255);
    EXPECT_EQ(mGL.countCalls("uniform4f"), 1u);
    EXPECT_EQ(gGL.getColor(gGL.getCount())[0], 1); // untouched
    GLfloat colour[4] = {};
    glGetUniformfv(plain.mShader.mProgramObject, plain.mShader.mUniformLocations[XeGLSLShader::DIFFUSE_COLOR], colour);
    EXPECT_FLOAT_EQ(colour[1], 100.f / 255.f);
    mProgram.mShader.bind();
}

TEST_F(RenderTest, IdenticalBatchesShareOneCachedBuffer)
{
    auto drawBatch = [&](std::uint8_t red) {
        gGL.color4ub(red, 7, 7, 255);
        gGL.vertex3f(0.125f, 0.f, 0.f);
        gGL.vertex3f(0.f, 0.375f, 0.f);
        gGL.vertex3f(0.f, 0.f, 0.625f);
        mGL.mCalls.clear();
        gGL.flush();
        return mGL.countCalls("bufferSubData");
    };
    EXPECT_GT(drawBatch(1), 0u);          // a miss uploads
    EXPECT_EQ(drawBatch(1), 0u);          // a hit does not
    EXPECT_GT(drawBatch(2), 0u);          // colours count when the program reads them

    XeTestProgram plain(false);
    plain.mShader.mapUniforms();
    plain.mShader.bind();
    EXPECT_GT(drawBatch(3), 0u);
    EXPECT_EQ(drawBatch(4), 0u);          // colours do not count when it does not
    mProgram.mShader.bind();
}

TEST_F(RenderTest, ListsRecordOneBufferPerFlushAndStillDraw)
{
    XeDrawList list;
    gGL.beginList(&list);
    mGL.mCalls.clear();
    for (int f = 0; f < 2; ++f)
    {
        gGL.vertex3f(0.f, 0.f, 0.1f);
        gGL.vertex3f(1.f, 0.f, 0.1f);
        gGL.vertex3f(0.f, 1.f, 0.1f);
        gGL.flush();
    }
    gGL.endList();
    EXPECT_EQ(draws().size(), 2u);
    ASSERT_EQ(list.size(), 2u);
    EXPECT_NE(list.front().mBuffer.get(), list.back().mBuffer.get());
    EXPECT_EQ(list.front().mCount, 3u);
    EXPECT_EQ(list.front().mMode, XeRender::TRIANGLES);

    mGL.mCalls.clear();
    for (const auto& record : list)
    {
        record.draw();
    }
    EXPECT_EQ(draws().size(), 2u);
}

TEST_F(RenderTest, MatrixStacksOverflowUnderflowAndHashes)
{
    gGL.matrixMode(XeRender::MATRIX_MODELVIEW);
    const std::uint32_t hash = gGL.getMatrixHash(XeRender::MATRIX_MODELVIEW);
    gGL.popMatrix();
    EXPECT_EQ(count(XeError::LEVEL_WARN, "Matrix stack underflow."), 1u);
    EXPECT_EQ(gGL.getMatrixHash(XeRender::MATRIX_MODELVIEW), hash);

    const XeMatrix16 before = gGL.getTop(XeRender::MATRIX_MODELVIEW);
    gGL.pushMatrix();
    gGL.translatef(1.f, 2.f, 3.f);
    EXPECT_EQ(gGL.getTop(XeRender::MATRIX_MODELVIEW)[13], 2.f);
    gGL.popMatrix();
    EXPECT_EQ(gGL.getMatrixHash(XeRender::MATRIX_MODELVIEW), hash + 2);
    EXPECT_EQ(gGL.getTop(XeRender::MATRIX_MODELVIEW), before);

    for (int i = 0; i < 31; ++i)
    {
        gGL.pushMatrix();
    }
    EXPECT_EQ(count(XeError::LEVEL_WARN, "Matrix stack overflow."), 0u);
    gGL.pushMatrix();
    EXPECT_EQ(count(XeError::LEVEL_WARN, "Matrix stack overflow."), 1u);
    EXPECT_EQ(gGL.getMatrixDepth(XeRender::MATRIX_MODELVIEW), 31u);
    for (int i = 0; i < 31; ++i)
    {
        gGL.popMatrix();
    }

    // Texture matrix of the active unit; units past 3 fall back to unit 0.
    const struct
    {
        std::uint32_t mUnit;
        std::uint32_t mMode;
    } units[] = {{1, XeRender::MATRIX_TEXTURE1}, {5, XeRender::MATRIX_TEXTURE0}};
    for (const auto& u : units)
    {
        gGL.getTexUnit(u.mUnit)->activate();
        const std::uint32_t texHash = gGL.getMatrixHash(u.mMode);
        gGL.matrixMode(XeRender::MATRIX_TEXTURE);
        EXPECT_EQ(gGL.getMatrixMode(), static_cast<std::uint32_t>(XeRender::MATRIX_TEXTURE));
        gGL.loadIdentity();
        EXPECT_EQ(gGL.getMatrixHash(u.mMode), texHash + 1) << u.mUnit;
    }
    EXPECT_EQ(count(XeError::LEVEL_WARN, "Attempted to assign matrix mode out of bounds: 7"), 1u);
    gGL.getTexUnit(0)->activate();

    // A mode outside the six stacks changes none of them.
    gGL.matrixMode(6);
    gGL.translatef(5.f, 5.f, 5.f);
    gGL.pushMatrix();
    gGL.matrixMode(XeRender::MATRIX_MODELVIEW);
    EXPECT_EQ(gGL.getTop(XeRender::MATRIX_MODELVIEW), before);
    EXPECT_EQ(gGL.getMatrixDepth(XeRender::MATRIX_MODELVIEW), 0u);
}

TEST_F(RenderTest, MatrixOperationsFollowGLsDefinitions)
{
    gGL.matrixMode(XeRender::MATRIX_PROJECTION);
    gGL.pushMatrix();
    gGL.loadIdentity();
    gGL.ortho(0.f, 200.f, 0.f, 100.f, -1.f, 1.f);
    auto p = transformPointProjective(gGL.getTop(XeRender::MATRIX_PROJECTION), {200.f, 50.f, 0.f});
    EXPECT_FLOAT_EQ(p[0], 1.f);
    EXPECT_FLOAT_EQ(p[1], 0.f);
    gGL.loadIdentity();
    gGL.rotatef(90.f, 0.f, 0.f, 2.f);
    gGL.scalef(2.f, 1.f, 1.f);
    p = transformPointProjective(gGL.getTop(XeRender::MATRIX_PROJECTION), {1.f, 0.f, 0.f});
    EXPECT_NEAR(p[0], 0.f, 1e-6);
    EXPECT_NEAR(p[1], 2.f, 1e-6);
    const XeMatrix16 inverse = mat4_inverse(gGL.getTop(XeRender::MATRIX_PROJECTION));
    p = transformPointProjective(inverse, {0.f, 2.f, 0.f});
    EXPECT_NEAR(p[0], 1.f, 1e-6);
    gGL.popMatrix();
    gGL.matrixMode(XeRender::MATRIX_MODELVIEW);
}

TEST_F(RenderTest, UIFramesOffsetAndScaleSentVertices)
{
    EXPECT_EQ(gGL.getUIScale(), (std::array<float, 3>{1.f, 1.f, 1.f}));
    gGL.pushUIMatrix();
    gGL.translateUI(10.f, 20.f, 0.f);
    gGL.scaleUI(2.f, 2.f, 1.f);
    gGL.vertex3f(1.f, 1.f, 0.f);
    const float* stored = gGL.getPosition(0);
    EXPECT_EQ((std::vector<float>{stored[0], stored[1], stored[2]}), (std::vector<float>{22.f, 42.f, 0.f}));
    gGL.pushUIMatrix();
    EXPECT_EQ(gGL.getUITranslation(), (std::array<float, 3>{10.f, 20.f, 0.f}));
    EXPECT_EQ(gGL.getUIScale(), (std::array<float, 3>{2.f, 2.f, 1.f}));
    gGL.loadUIIdentity();
    EXPECT_EQ(gGL.getUITranslation(), (std::array<float, 3>{0.f, 0.f, 0.f}));
    gGL.popUIMatrix();
    const std::int32_t calls = XeRender::sUICalls;
    gGL.vertex3f(0.f, 0.f, 0.f);
    gGL.vertex3f(0.f, 0.f, 0.f);
    gGL.flush();
    EXPECT_EQ(XeRender::sUICalls, calls + 1);
    gGL.popUIMatrix();
}

TEST_F(RenderTest, ImmediateRoutinesDrawThroughTheBatch)
{
    XeVertexBuffer::drawImmediateArrays(XeRender::LINE_STRIP, {XeVector3(0.f, 0.f, 0.f), XeVector3(1.f, 1.f, 0.f)});
    EXPECT_EQ(draws(), (std::vector<std::string>{"drawArrays 3 0 2"}));
    const XeVector4a positions[3] = {{0.f, 0.f, 0.2f}, {1.f, 0.f, 0.2f}, {0.f, 1.f, 0.2f}};
    const std::uint16_t indices[3] = {2, 1, 0};
    mGL.mCalls.clear();
    gGL.begin(XeRender::TRIANGLES);
    XeVertexBuffer::drawImmediateElements(XeRender::TRIANGLES, positions, nullptr, 3, indices);
    EXPECT_EQ(draws(), (std::vector<std::string>{"drawArrays 4 0 3"}));
}

TEST_F(RenderDeathTest, ProgrammingErrorsAreFatal)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const struct
    {
        void (*mRun)();
        const char* mPattern;
    } cases[] = {
        {[] { gGL.popUIMatrix(); }, "UI offset stack blown."},
        {[] { gGL.translateUI(1.f, 0.f, 0.f); }, "Need to push a UI translation frame before offsetting"},
        {[] { gGL.matrixMode(6); gGL.loadIdentity(); }, "mMatrixMode < NUM_MATRIX_MODES"},
        {[] { gGL.begin(XeRender::LINE_STRIP); gGL.vertex2f(0.f, 0.f); gGL.begin(XeRender::LINE_LOOP); },
         "gGL.begin\\(\\) called redundantly."},
        {[] { gGL.vertex2f(0.f, 0.f); XeGLSLShader::sCurBoundShaderPtr = nullptr; gGL.flush(); },
         "sCurBoundShaderPtr != nullptr"},
        {[] { gGL.setSceneBlendType(7); }, "Unknown Scene Blend Type: 7"},
    };
    for (const auto& c : cases)
    {
        EXPECT_DEATH(
            {
                dieWithRecords();
                c.mRun();
            },
            c.mPattern);
    }
}

TEST_F(RenderTest, FarClipSquashPutsGeometryJustInFrontOfTheFarPlane)
{
    gGL.matrixMode(XeRender::MATRIX_PROJECTION);
    gGL.pushMatrix();
    gGL.loadIdentity();
    gGL.ortho(-1.f, 1.f, -1.f, 1.f, 0.1f, 100.f);
    const XeMatrix16 projection = gGL.getTop(XeRender::MATRIX_PROJECTION);
    gGL.matrixMode(XeRender::MATRIX_MODELVIEW);
    const struct
    {
        std::uint32_t mLayer;
        float mDepth;
    } cases[] = {{0, 0.99999f}, {1, 0.99989f}};
    for (const auto& c : cases)
    {
        {
            XeGLFarClipSquash squash(projection.data(), c.mLayer);
            EXPECT_EQ(gGL.getMatrixMode(), static_cast<std::uint32_t>(XeRender::MATRIX_MODELVIEW));
            EXPECT_EQ(gGL.getMatrixDepth(XeRender::MATRIX_PROJECTION), 2u);
            for (const float z : {-0.5f, -50.f})
            {
                const auto p = transformPointProjective(gGL.getTop(XeRender::MATRIX_PROJECTION), {0.3f, 0.2f, z});
                EXPECT_NEAR(p[2], c.mDepth, 1e-6) << c.mLayer;
            }
        }
        EXPECT_EQ(gGL.getTop(XeRender::MATRIX_PROJECTION), projection);
    }
    gGL.matrixMode(XeRender::MATRIX_PROJECTION);
    gGL.popMatrix();
    gGL.matrixMode(XeRender::MATRIX_MODELVIEW);
}

TEST_F(RenderTest, LineWidthAndColourMaskSkipUnchangedState)
{
    mGL.mIntegerArrays[GL_ALIASED_LINE_WIDTH_RANGE] = {1, 1};
    mGL.mIntegerArrays[GL_LINE_WIDTH_RANGE] = {1, 8};
    gGL.shutdown();
    gGL.initVertexBuffer();
    mGL.mCalls.clear();
    gGL.setLineWidth(5.f);
    gGL.setLineWidth(5.f);
    EXPECT_EQ(mGL.countCalls("lineWidth"), 1u);
    EXPECT_EQ(mGL.countCalls("lineWidth 1.0"), 1u);
    EXPECT_EQ(gGL.getLineWidth(), 1.f);

    // Changing the width flushes a pending line batch first.
    gGL.begin(XeRender::LINES);
    gGL.vertex2f(0.f, 0.f);
    gGL.vertex2f(1.f, 1.f);
    XeRender::sGLCoreProfile = false;
    glEnable(GL_LINE_SMOOTH);
    gGL.setLineWidth(5.f);
    glDisable(GL_LINE_SMOOTH);
    EXPECT_EQ(gGL.getCount(), 0u);
    EXPECT_EQ(gGL.getLineWidth(), 5.f);
    XeRender::sGLCoreProfile = true;
    gGL.setLineWidth(5.f);
    EXPECT_EQ(gGL.getLineWidth(), 1.f);
    XeRender::sGLCoreProfile = false;

    GLboolean mask[4] = {};
    gGL.setColorMask(true, false);
    glGetBooleanv(GL_COLOR_WRITEMASK, mask);
    EXPECT_EQ(mask[3], GL_FALSE);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE); // behind the renderer's back
    gGL.setColorMask(true, false);
    glGetBooleanv(GL_COLOR_WRITEMASK, mask);
    EXPECT_EQ(mask[3], GL_TRUE); // cached: no GL call
    gGL.refreshState();
    glGetBooleanv(GL_COLOR_WRITEMASK, mask);
    EXPECT_EQ(mask[3], GL_FALSE);
    gGL.setColorMask(true, true);
    gGL.begin(XeRender::TRIANGLES);
}

TEST_F(RenderTest, InitSetsUpTheContext)
{
    gGL.setSceneBlendType(XeRender::SCENE_BLEND_ADD);
    gGL.setAmbientLightColor({0.5f, 0.5f, 0.5f, 1.f});
    const std::uint32_t lightHash = gGL.getLightHash();
    gGL.shutdown();
    ASSERT_TRUE(gGL.init(true));
    // Alpha blending on both colour and alpha, and an opaque black ambient.
    const GLenum blend[] = {GL_BLEND_SRC_RGB, GL_BLEND_DST_RGB, GL_BLEND_SRC_ALPHA, GL_BLEND_DST_ALPHA};
    const GLint expected[] = {GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA};
    for (int i = 0; i < 4; ++i)
    {
        GLint factor = 0;
        glGetIntegerv(blend[i], &factor);
        EXPECT_EQ(factor, expected[i]) << i;
    }
    EXPECT_EQ(gGL.getAmbientLightColor(), (std::array<float, 4>{0.f, 0.f, 0.f, 1.f}));
    EXPECT_EQ(gGL.getLightHash(), lightHash + 1);
    EXPECT_NE(gGL.getBuffer(), nullptr);
    GLint value = 0;
    glGetIntegerv(GL_UNPACK_ALIGNMENT, &value);
    EXPECT_EQ(value, 1);
    glGetIntegerv(GL_CULL_FACE_MODE, &value);
    EXPECT_EQ(value, GL_BACK);
    glGetIntegerv(GL_VERTEX_ARRAY_BINDING, &value);
    EXPECT_NE(value, 0);
    EXPECT_TRUE(glIsEnabled(GL_TEXTURE_CUBE_MAP_SEAMLESS));
    // State scopes now flush the batch before they change GL.
    gGL.vertex2f(0.f, 0.f);
    gGL.vertex2f(1.f, 0.f);
    gGL.vertex2f(0.f, 1.f);
    {
        XeGLState blend(GL_BLEND, 1);
    }
    EXPECT_EQ(gGL.getCount(), 0u);
    XeGLState::setFlushFunction(nullptr);
}

TEST_F(RenderTest, SyncMatricesUploadsOnlyWhatChangedToEachProgram)
{
    XeTestProgram first(false, true);
    XeTestProgram second(false, true);
    ASSERT_TRUE(first.mShader.hasUniform(XeGLSLShader::MODELVIEW_PROJECTION_MATRIX));
    ASSERT_FALSE(first.mShader.hasUniform(XeGLSLShader::NORMAL_MATRIX));
    const GLint mvp = first.mShader.mUniformLocations[XeGLSLShader::MODELVIEW_PROJECTION_MATRIX];
    const GLint mv = first.mShader.mUniformLocations[XeGLSLShader::MODELVIEW_MATRIX];

    gGL.matrixMode(XeRender::MATRIX_PROJECTION);
    gGL.pushMatrix();
    gGL.loadIdentity();
    gGL.scalef(2.f, 2.f, 1.f);
    gGL.matrixMode(XeRender::MATRIX_MODELVIEW);
    gGL.pushMatrix();
    gGL.translatef(1.f, 2.f, 3.f);

    for (XeTestProgram* program : {&first, &second})
    {
        program->mShader.bind();
        mGL.mCalls.clear();
        gGL.syncMatrices();
        EXPECT_EQ(mGL.countCalls("uniformMatrix4fv " + std::to_string(mv)), 1u);
        EXPECT_EQ(mGL.countCalls("uniformMatrix4fv " + std::to_string(mvp)), 1u);
        GLfloat product[16];
        glGetUniformfv(program->mShader.mProgramObject, mvp, product);
        // P x MV: the translation is scaled by the projection.
        EXPECT_EQ(product[12], 2.f);
        EXPECT_EQ(product[13], 4.f);
        EXPECT_EQ(product[14], 3.f);
        // Nothing changed since: nothing is sent again.
        mGL.mCalls.clear();
        gGL.syncMatrices();
        EXPECT_EQ(mGL.countCalls("uniformMatrix"), 0u);
    }

    gGL.popMatrix();
    gGL.matrixMode(XeRender::MATRIX_PROJECTION);
    gGL.popMatrix();
    gGL.matrixMode(XeRender::MATRIX_MODELVIEW);
    mProgram.mShader.bind();
}

namespace
{
std::chrono::steady_clock::time_point sFakeNow;
std::chrono::steady_clock::time_point fakeNow()
{
    return sFakeNow;
}
} // namespace

TEST_F(RenderTest, IdleCacheEntriesGoOnlyAtTheSweepPast1024Insertions)
{
    sFakeNow = std::chrono::steady_clock::now() + std::chrono::hours(1);
    XeRender::setNowFunction(&fakeNow);
    int serial = 0;
    auto drawBatch = [&](float x) {
        gGL.vertex3f(x, 0.f, 0.9f);
        gGL.vertex3f(0.f, x, 0.9f);
        gGL.vertex3f(0.f, 0.f, x);
        mGL.mCalls.clear();
        gGL.flush();
        return mGL.countCalls("bufferSubData") > 0; // a miss uploads
    };
    auto insertUntil = [&](std::uint32_t insertions) {
        while (XeRender::getBatchCacheInsertions() != insertions)
        {
            ASSERT_TRUE(drawBatch(1000.f + static_cast<float>(++serial)));
        }
    };
    const float kept = -3.25f;
    insertUntil(1);
    EXPECT_TRUE(drawBatch(kept));

    sFakeNow += std::chrono::seconds(2);
    insertUntil(1023);
    EXPECT_FALSE(drawBatch(kept)); // idle two seconds and still cached

    sFakeNow += std::chrono::seconds(2);
    insertUntil(1024);
    EXPECT_TRUE(drawBatch(kept - 1.f)); // the insertion that passes 1024 sweeps
    // Everything idle over a second went, the kept batch with it.
    EXPECT_EQ(XeRender::getBatchCacheInsertions(), 0u);
    EXPECT_TRUE(drawBatch(kept));
    XeRender::setNowFunction(nullptr);
}

TEST_F(RenderTest, PreTransformedBatchesSkipUIFramesAndCarryMissingAttributes)
{
    gGL.color4ub(9, 8, 7, 6);
    gGL.texCoord2f(0.5f, 0.5f);
    gGL.pushUIMatrix();
    gGL.translateUI(100.f, 100.f, 0.f);
    const XeVector4a positions[3] = {{1.f, 2.f, 3.f}, {4.f, 5.f, 6.f}, {7.f, 8.f, 9.f}};
    const XeVector2 texcoords[3] = {{0.f, 0.f}, {1.f, 0.f}, {0.f, 1.f}};
    gGL.vertexBatchPreTransformed(positions, texcoords, 3);
    gGL.popUIMatrix();
    ASSERT_EQ(gGL.getCount(), 3u);
    EXPECT_EQ(gGL.getPosition(1)[0], 4.f); // no UI offset
    EXPECT_EQ(gGL.getTexCoord(2)[1], 1.f);
    EXPECT_EQ(gGL.getColor(2)[0], 9);      // colour carried from before
    EXPECT_EQ(gGL.getPosition(3)[2], 9.f); // the pending slot copies the last vertex
    EXPECT_EQ(gGL.getTexCoord(3)[1], 1.f);

    // A call that would pass 4094 vertices is ignored whole.
    std::vector<XeVector4a> many(4092);
    gGL.vertexBatchPreTransformed(many.data(), static_cast<std::uint32_t>(many.size()));
    EXPECT_EQ(gGL.getCount(), 3u);
    gGL.flush();

    // The diffuse forms set only the program's uniform.
    mGL.mCalls.clear();
    gGL.diffuseColor4ub(255, 0, 0, 255);
    EXPECT_EQ(mGL.countCalls("uniform4f"), 1u);
    XeGLSLShader::sCurBoundShaderPtr = nullptr;
    XeGLSLShader::sCurBoundShader = 0;
    gGL.diffuseColor3f(1.f, 1.f, 1.f);
    EXPECT_EQ(mGL.countCalls("uniform4f"), 1u);
    mProgram.mShader.bind();
}

TEST_F(RenderTest, BlendFactorsAreCachedAndFlushPendingVerticesFirst)
{
    // A state no case below starts from, so the first request reaches GL.
    gGL.blendFunc(XeRender::FACTOR_ZERO, XeRender::FACTOR_ZERO, XeRender::FACTOR_ZERO, XeRender::FACTOR_ZERO);
    mGL.mCalls.clear();

    // Repeats cost nothing; the two-factor form differs from a four-factor
    // state whose alpha factors differ.
    gGL.setSceneBlendType(XeRender::SCENE_BLEND_ALPHA);
    gGL.setSceneBlendType(XeRender::SCENE_BLEND_ALPHA);
    gGL.blendFunc(XeRender::FACTOR_ONE, XeRender::FACTOR_ZERO, XeRender::FACTOR_SOURCE_ALPHA, XeRender::FACTOR_ONE);
    gGL.blendFunc(XeRender::FACTOR_ONE, XeRender::FACTOR_ZERO, XeRender::FACTOR_SOURCE_ALPHA, XeRender::FACTOR_ONE);
    gGL.blendFunc(XeRender::FACTOR_ONE, XeRender::FACTOR_ZERO);
    EXPECT_EQ(mGL.mCalls, (std::vector<std::string>{"blendFunc 770 771", "blendFuncSeparate 1 0 770 1",
                                                    "blendFunc 1 0"}));

    // Every scene blend type and its factors.
    const struct
    {
        std::uint32_t mType;
        GLenum mSource;
        GLenum mDestination;
    } types[] = {
        {XeRender::SCENE_BLEND_ADD, GL_ONE, GL_ONE},
        {XeRender::SCENE_BLEND_ADD_WITH_ALPHA, GL_SRC_ALPHA, GL_ONE},
        {XeRender::SCENE_BLEND_MULT, GL_DST_COLOR, GL_ZERO},
        {XeRender::SCENE_BLEND_MULT_ALPHA, GL_DST_ALPHA, GL_ZERO},
        {XeRender::SCENE_BLEND_MULT_X2, GL_DST_COLOR, GL_SRC_COLOR},
        {XeRender::SCENE_BLEND_ALPHA, GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA},
        {XeRender::SCENE_BLEND_REPLACE, GL_ONE, GL_ZERO},
    };
    for (const auto& t : types)
    {
        gGL.setSceneBlendType(t.mType);
        GLint source = 0;
        GLint destination = 0;
        glGetIntegerv(GL_BLEND_SRC_ALPHA, &source);
        glGetIntegerv(GL_BLEND_DST_RGB, &destination);
        EXPECT_EQ(static_cast<GLenum>(source), t.mSource) << t.mType;
        EXPECT_EQ(static_cast<GLenum>(destination), t.mDestination) << t.mType;
    }

    // Vertices sent before a change are drawn before GL changes.
    mGL.mCalls.clear();
    gGL.vertex2f(0.f, 0.f);
    gGL.vertex2f(1.f, 0.f);
    gGL.vertex2f(0.f, 1.f);
    gGL.setSceneBlendType(XeRender::SCENE_BLEND_ALPHA);
    EXPECT_EQ(draws(), (std::vector<std::string>{"drawArrays 4 0 3"}));
    ASSERT_FALSE(mGL.mCalls.empty());
    EXPECT_EQ(mGL.mCalls.back(), "blendFunc 770 771");
}

TEST_F(RenderTest, RefreshStateRebindsEveryUnitAndKeepsTheActiveOne)
{
    GLuint names[2] = {};
    glGenTextures(2, names);
    ASSERT_TRUE(gGL.getTexUnit(0)->bindManual(XeTexUnit::TEX_2D, names[0]));
    ASSERT_TRUE(gGL.getTexUnit(2)->bindManual(XeTexUnit::TEX_3D, names[1]));
    // GL loses the bindings behind the renderer's back.
    for (GLenum unit : {GL_TEXTURE0, GL_TEXTURE2})
    {
        glActiveTexture(unit);
        glBindTexture(GL_TEXTURE_2D, 0);
        glBindTexture(GL_TEXTURE_3D, 0);
    }
    glActiveTexture(GL_TEXTURE5);
    mGL.mCalls.clear();

    gGL.refreshState();
    EXPECT_EQ(mGL.countCalls("activeTexture"), 33u);
    EXPECT_EQ(mGL.countCalls("bindTexture"), 32u);
    EXPECT_EQ(mGL.countCalls("bindTexture 3553 0"), 30u); // units without a type
    const struct
    {
        GLenum mUnit;
        GLenum mBinding;
        GLuint mName;
    } expected[] = {{GL_TEXTURE0, GL_TEXTURE_BINDING_2D, names[0]}, {GL_TEXTURE2, GL_TEXTURE_BINDING_3D, names[1]}};
    for (const auto& e : expected)
    {
        glActiveTexture(e.mUnit);
        GLint bound = 0;
        glGetIntegerv(e.mBinding, &bound);
        EXPECT_EQ(static_cast<GLuint>(bound), e.mName) << e.mUnit;
    }
    // The renderer's active unit (2, the last one activated) is active again.
    glActiveTexture(GL_TEXTURE0);
    gGL.refreshState();
    GLint active = 0;
    glGetIntegerv(GL_ACTIVE_TEXTURE, &active);
    EXPECT_EQ(active, GL_TEXTURE2);
    EXPECT_FALSE(gGL.isDirty());

    gGL.getTexUnit(2)->disable();
    gGL.getTexUnit(0)->disable();
    gGL.getTexUnit(0)->activate();
    glDeleteTextures(2, names);
}

namespace
{
// A program that reads every light uniform, so none is optimised away.
GLuint compileLightProgram()
{
    const char* vertex = "#version 330 core\n"
                         "layout(location = 0) in vec3 position;\n"
                         "uniform vec4 light_position[8];\n"
                         "uniform vec3 light_direction[8];\n"
                         "uniform vec4 light_attenuation[8];\n"
                         "uniform vec2 light_deferred_attenuation[8];\n"
                         "uniform vec3 light_diffuse[8];\n"
                         "uniform vec3 light_ambient;\n"
                         "uniform int sun_up_factor;\n"
                         "uniform vec3 sunlight_color;\n"
                         "uniform vec3 ambient_color;\n"
                         "uniform vec3 moonlight_color;\n"
                         "out vec4 vertex_color;\n"
                         "void main() {\n"
                         "  vec4 s = vec4(light_ambient + sunlight_color + ambient_color + moonlight_color,"
                         " float(sun_up_factor));\n"
                         "  for (int i = 0; i < 8; ++i) {\n"
                         "    s += light_position[i] + vec4(light_direction[i], 0.0) + light_attenuation[i]"
                         " + vec4(light_deferred_attenuation[i], 0.0, 0.0) + vec4(light_diffuse[i], 0.0);\n"
                         "  }\n"
                         "  vertex_color = s;\n"
                         "  gl_Position = vec4(position, 1.0);\n"
                         "}\n";
    const char* fragment = "#version 330 core\n"
                           "in vec4 vertex_color;\n"
                           "out vec4 frag_color;\n"
                           "void main() { frag_color = vertex_color; }\n";
    const GLuint program = glCreateProgram();
    for (const auto& [type, text] : {std::pair{GL_VERTEX_SHADER, vertex}, std::pair{GL_FRAGMENT_SHADER, fragment}})
    {
        const GLuint shader = glCreateShader(type);
        glShaderSource(shader, 1, &text, nullptr);
        glCompileShader(shader);
        glAttachShader(program, shader);
        glDeleteShader(shader);
    }
    glLinkProgram(program);
    GLint linked = 0;
    glGetProgramiv(program, GL_LINK_STATUS, &linked);
    EXPECT_EQ(linked, GL_TRUE);
    return program;
}
} // namespace

TEST_F(RenderTest, LightsReachLitProgramsOnlyWhenTheyChanged)
{
    XeGLSLShader lit;
    lit.mProgramObject = compileLightProgram();
    lit.mAttributeMask = XeVertexBuffer::MAP_VERTEX;
    lit.mapUniforms();
    const std::string position = "uniformfv " + std::to_string(lit.mUniformLocations[XeGLSLShader::LIGHT_POSITION]) + " 4 8";
    auto draw = [] {
        gGL.vertex2f(0.f, 0.f);
        gGL.vertex2f(1.f, 0.f);
        gGL.vertex2f(0.f, 1.f);
        gGL.flush();
    };
    auto uploads = [&](std::int32_t index) {
        const std::string location = std::to_string(lit.mUniformLocations[index]);
        return index == XeGLSLShader::SUN_UP_FACTOR ? mGL.countCalls("uniform1i " + location)
                                                    : mGL.countCalls("uniformfv " + location + " ");
    };

    // A program without a lighting feature never receives lights.
    lit.bind();
    mGL.mCalls.clear();
    draw();
    EXPECT_EQ(mGL.countCalls(position), 0u);

    const struct
    {
        bool mClassic;
        std::size_t mClassicUploads;
    } modes[] = {{false, 0}, {true, 1}};
    for (const auto& m : modes)
    {
        gClassicMode = m.mClassic;
        lit.mFeatures.usesFragmentLighting = true;
        gGL.getLight(0)->setDiffuse({m.mClassic ? 0.25f : 0.5f, 0.f, 0.f, 1.f});
        mGL.mCalls.clear();
        draw();
        draw();
        EXPECT_EQ(mGL.countCalls(position), 1u) << m.mClassic;
        for (std::int32_t index : {XeGLSLShader::LIGHT_DIRECTION, XeGLSLShader::LIGHT_ATTENUATION,
                                   XeGLSLShader::LIGHT_DEFERRED_ATTENUATION, XeGLSLShader::LIGHT_DIFFUSE})
        {
            EXPECT_EQ(uploads(index), 1u) << index;
        }
        // Single values the program already holds are not sent again.
        for (std::int32_t index : {XeGLSLShader::LIGHT_AMBIENT, XeGLSLShader::SUN_UP_FACTOR})
        {
            EXPECT_EQ(uploads(index), m.mClassic ? 0u : 1u) << index;
        }
        for (std::int32_t index :
             {XeGLSLShader::SUNLIGHT_COLOR, XeGLSLShader::MOONLIGHT_COLOR, XeGLSLShader::AMBIENT_COLOR})
        {
            EXPECT_EQ(uploads(index), m.mClassicUploads) << index;
        }
        EXPECT_EQ(lit.mLightHash, gGL.getLightHash());
    }
    gClassicMode = false;

    // The values land in the program: slot 0's diffuse and the sun flag.
    GLfloat diffuse[3] = {};
    glGetUniformfv(lit.mProgramObject, lit.mUniformLocations[XeGLSLShader::LIGHT_DIFFUSE], diffuse);
    EXPECT_EQ(diffuse[0], 0.25f);
    GLint sunUp = -1;
    glGetUniformiv(lit.mProgramObject, lit.mUniformLocations[XeGLSLShader::SUN_UP_FACTOR], &sunUp);
    EXPECT_EQ(sunUp, 1);

    mProgram.mShader.bind();
    glDeleteProgram(lit.mProgramObject);
}
