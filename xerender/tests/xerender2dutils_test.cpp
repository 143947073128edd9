#include "xerender2dutils.h"

#include "xecolor4.h"
#include "xefontgl.h"
#include "xemath.h"
#include "xerender.h"
#include "xetestrendertarget.h"
#include "xetestsizedtexture.h"
#include "xeuuid.h"
#include "xevector3.h"

#include <epoxy/gl.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace
{
// Serves the images it was given, writing down calls and its end.
class FakeProvider : public XeImageProviderInterface
{
public:
    ~FakeProvider() override = default;
    XeUIImagePtr getUIImage(const std::string& name, std::int32_t) override
    {
        mCalls.push_back("name " + name);
        const auto found = mImages.find(name);
        return found == mImages.end() ? XeUIImagePtr() : found->second;
    }
    XeUIImagePtr getUIImageByID(const XeUUID& id, std::int32_t) override
    {
        mCalls.push_back("id " + id.asString());
        return XeUIImagePtr();
    }
    void clearImages() override { mCalls.push_back("clear"); }

    std::map<std::string, XeUIImagePtr> mImages;
    std::vector<std::string> mCalls;
};

std::vector<std::string> gCallbackOrder;
void firstCallback()
{
    gCallbackOrder.push_back("first");
}
void secondCallback()
{
    gCallbackOrder.push_back("second");
}

struct Vertex
{
    float x, y, z, u, v;
    std::array<std::uint8_t, 4> c;
};

struct Batch
{
    std::uint32_t mMode;
    std::vector<Vertex> mVerts;
};

std::vector<std::uint8_t> readBack(std::uint32_t name, std::uint32_t offset, std::uint32_t size)
{
    std::vector<std::uint8_t> bytes(size);
    glBindBuffer(GL_ARRAY_BUFFER, name);
    glGetBufferSubData(GL_ARRAY_BUFFER, offset, size, bytes.data());
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    XeVertexBuffer::unbind();
    return bytes;
}

// The renderer's vertex buffer, a program taking positions, texture
// coordinates and colours, and a 4x4 target; draws are recorded into a
// list and read back from their GL buffers.
class Render2DTest : public RenderTargetTest
{
protected:
    void SetUp() override
    {
        RenderTargetTest::SetUp();
        mLog->setFunction(true);
        mProgram.mShader.mAttributeMask |= XeVertexBuffer::MAP_TEXCOORD0;
        mProgram.mShader.bind();
        gGL.initVertexBuffer();
        // The UI draw pass opens a UI frame.
        gGL.pushUIMatrix();
        XeFontGL::sTextOrigin = {0, 0};
        XeFontGL::sTextDepth = 0.f;
    }
    void TearDown() override
    {
        while (!XeRender2DUtils::sTextOriginStack.empty())
        {
            XeRender2DUtils::popTransform();
        }
        gGL.popUIMatrix();
        gGL.mUIGLScaleFactor = {1.f, 1.f};
        XeFontGL::sTextOrigin = {0, 0};
        XeFontGL::sTextDepth = 0.f;
        mProgram.mShader.bind();
        gGL.flush();
        gGL.shutdown();
        XeGLSLShader::unbind();
        RenderTargetTest::TearDown();
    }

    static std::vector<Batch> capture(const std::function<void()>& draw)
    {
        XeDrawList list;
        gGL.beginList(&list);
        draw();
        gGL.endList();
        std::vector<Batch> out;
        for (const XeRecordedDraw& record : list)
        {
            const XeVertexBuffer& buffer = *record.mBuffer;
            const std::uint32_t n = record.mCount;
            const auto pos =
                readBack(buffer.getGLBuffer(), buffer.getOffset(XeVertexBuffer::TYPE_VERTEX), n * 16);
            const auto tex =
                readBack(buffer.getGLBuffer(), buffer.getOffset(XeVertexBuffer::TYPE_TEXCOORD0), n * 8);
            const auto col =
                readBack(buffer.getGLBuffer(), buffer.getOffset(XeVertexBuffer::TYPE_COLOR), n * 4);
            Batch batch{record.mMode, {}};
            for (std::uint32_t i = 0; i < n; ++i)
            {
                Vertex v{};
                std::memcpy(&v.x, &pos[i * 16], 12);
                std::memcpy(&v.u, &tex[i * 8], 8);
                std::memcpy(v.c.data(), &col[i * 4], 4);
                batch.mVerts.push_back(v);
            }
            out.push_back(std::move(batch));
        }
        return out;
    }

    // All vertices of all batches.
    static std::vector<Vertex> verts(const std::vector<Batch>& batches)
    {
        std::vector<Vertex> out;
        for (const Batch& b : batches)
        {
            out.insert(out.end(), b.mVerts.begin(), b.mVerts.end());
        }
        return out;
    }

    XeTestProgram mProgram{true};
    XeTestTarget mTarget;
    XePointer<XeTexture> mImage = new SizedTexture(32, 32);
    const XeColor4 mWhite{1.f, 1.f, 1.f, 1.f};
};

::testing::AssertionResult sameValues(const std::vector<float>& got, const std::vector<float>& want)
{
    bool same = got.size() == want.size();
    for (std::size_t i = 0; same && i < got.size(); ++i)
    {
        same = std::fabs(got[i] - want[i]) < 1e-5f;
    }
    if (same)
    {
        return ::testing::AssertionSuccess();
    }
    auto out = ::testing::AssertionFailure() << "got";
    for (float g : got)
    {
        out << " " << g;
    }
    return out;
}

void expectXY(const std::vector<Vertex>& got, const std::vector<std::array<float, 2>>& want, const char* what)
{
    ASSERT_EQ(got.size(), want.size()) << what;
    for (std::size_t i = 0; i < want.size(); ++i)
    {
        EXPECT_NEAR(got[i].x, want[i][0], 1e-4f) << what << " vertex " << i;
        EXPECT_NEAR(got[i].y, want[i][1], 1e-4f) << what << " vertex " << i;
    }
}

// The distinct values of one coordinate, sorted.
std::vector<float> distinct(const std::vector<Vertex>& vs, float Vertex::*field)
{
    std::vector<float> out;
    for (const Vertex& v : vs)
    {
        out.push_back(v.*field);
    }
    std::sort(out.begin(), out.end());
    out.erase(std::unique(out.begin(), out.end(), [](float a, float b) { return std::fabs(a - b) < 1e-5f; }),
              out.end());
    return out;
}
} // namespace

TEST(ImageProviderTest, RemovalCallbacksRunInOrderAndRemoveTakesTheFirstMatch)
{
    gCallbackOrder.clear();
    {
        FakeProvider provider;
        provider.addRemovalCallback(&firstCallback);
        provider.addRemovalCallback(&secondCallback);
        provider.addRemovalCallback(&firstCallback);
        provider.removeRemovalCallback(&firstCallback);
        provider.removeRemovalCallback(&XeRender2DUtils::onProviderRemoved); // not registered: no effect
    }
    EXPECT_EQ(gCallbackOrder, (std::vector<std::string>{"second", "first"}));
}

TEST(ImageProviderTest, TheHolderForgetsAProviderThatGoesFirstAndClearsOneThatStays)
{
    {
        auto* provider = new FakeProvider;
        XeRender2DUtils::sInstance = new XeRender2DUtils(provider);
        EXPECT_EQ(XeRender2DUtils::sInstance->getImageProvider(), provider);
        delete provider;
        EXPECT_EQ(XeRender2DUtils::sInstance->getImageProvider(), nullptr);
        delete XeRender2DUtils::sInstance;
        XeRender2DUtils::sInstance = nullptr;
    }
    FakeProvider provider;
    {
        XeRender2DUtils utils(&provider);
    }
    EXPECT_EQ(provider.mCalls, (std::vector<std::string>{"clear"}));
    gCallbackOrder.clear();
    provider.addRemovalCallback(&firstCallback);
    // Unregistered: destroying the provider later calls only the test's
    // callback, not the gone holder's.
}

TEST_F(Render2DTest, TransformsMoveTheTextOriginByTruncatedSteps)
{
    XeRender2DUtils::translate(2.7f, -1.5f, 0.25f);
    EXPECT_EQ(XeFontGL::sTextOrigin, (std::array<std::int32_t, 2>{2, -1}));
    EXPECT_FLOAT_EQ(XeFontGL::sTextDepth, 0.25f);
    EXPECT_FLOAT_EQ(gGL.getUITranslation()[0], 2.7f);

    XeRender2DUtils::pushTransform();
    XeRender2DUtils::translate(10.9f, 20.f, 1.f);
    EXPECT_EQ(XeFontGL::sTextOrigin, (std::array<std::int32_t, 2>{12, 19}));
    XeRender2DUtils::popTransform();
    EXPECT_EQ(XeFontGL::sTextOrigin, (std::array<std::int32_t, 2>{2, -1}));
    EXPECT_FLOAT_EQ(XeFontGL::sTextDepth, 0.25f);
    EXPECT_FLOAT_EQ(gGL.getUITranslation()[0], 2.7f);
    EXPECT_TRUE(XeRender2DUtils::sTextOriginStack.empty());

    // An unmatched pop warns and changes nothing.
    XeRender2DUtils::popTransform();
    EXPECT_EQ(count(XeError::LEVEL_WARN, "popTransform without a matching pushTransform."), 1u);
    EXPECT_EQ(XeFontGL::sTextOrigin, (std::array<std::int32_t, 2>{2, -1}));
    EXPECT_FLOAT_EQ(gGL.getUITranslation()[0], 2.7f);

    XeRender2DUtils::resetTransform();
    EXPECT_EQ(XeFontGL::sTextOrigin, (std::array<std::int32_t, 2>{0, 0}));
    EXPECT_FLOAT_EQ(XeFontGL::sTextDepth, 0.f);
    EXPECT_FLOAT_EQ(gGL.getUITranslation()[0], 0.f);
}

TEST_F(Render2DTest, UILineWidthScalesByTheMeanGLScaleAndOrthoSetsUpTheStacks)
{
    gGL.mUIGLScaleFactor = {2.f, 1.f};
    mGL.mCalls.clear();
    XeRender2DUtils::setUILineWidth(1.f);
    EXPECT_FLOAT_EQ(gGL.getLineWidth(), 1.5f);
    gl_draw_line_3d(XeVector3(0.f, 0.f, 0.f), XeVector3(1.f, 1.f, 1.f), mWhite);
    EXPECT_FLOAT_EQ(gGL.getLineWidth(), 1.5f); // back to the UI width after 2.5
    EXPECT_NE(std::find(mGL.mCalls.begin(), mGL.mCalls.end(), "lineWidth 2.500000"), mGL.mCalls.end());

    gl_setup_2d_projection(0, 200);
    EXPECT_EQ(gGL.getMatrixMode(), XeRender::MATRIX_MODELVIEW);
    const XeMatrix16& proj = gGL.getTop(XeRender::MATRIX_PROJECTION);
    EXPECT_FLOAT_EQ(proj[0], 2.f); // width clamped to 1
    EXPECT_FLOAT_EQ(proj[5], 2.f / 200.f);
    EXPECT_FLOAT_EQ(gGL.getTop(XeRender::MATRIX_MODELVIEW)[12], 0.f);
}

TEST_F(Render2DTest, GeometryOfTheShapes)
{
    const float r = 10.f;
    const auto polar = [r](float a) { return std::array<float, 2>{r * std::cos(a), r * std::sin(a)}; };
    const XeColor4 c(1.f, 0.f, 0.f, 1.f);
    const struct
    {
        const char* mName;
        std::function<void()> mDraw;
        std::uint32_t mMode;
        std::vector<std::array<float, 2>> mXY;
    } cases[] = {
        {"outline rect touches 0..9",
         [] { gl_rect_2d(0, 10, 10, 0, false); },
         XeRender::LINE_STRIP,
         {{0, 9}, {0, 0}, {9, 0}, {9, 9}, {0, 9}}},
        {"filled rect",
         [] { gl_rect_2d(0, 10, 10, 0, true); },
         XeRender::TRIANGLES,
         {{0, 10}, {0, 0}, {10, 0}, {0, 10}, {10, 0}, {10, 10}}},
        {"arc outline stops a step before the end",
         [] { gl_draw_arc(0.f, 0.f, 10.f, 4, false, 0.f, F_PI); },
         XeRender::LINE_STRIP,
         {polar(0.f), polar(F_PI / 4), polar(F_PI / 2), polar(3 * F_PI / 4)}},
        {"arc end below start wraps",
         [] { gl_draw_arc(0.f, 0.f, 10.f, 2, false, 1.5f * F_PI, 0.f); },
         XeRender::LINE_STRIP,
         {polar(1.5f * F_PI), polar(1.75f * F_PI)}},
        {"filled arc fan closes at the end",
         [] { gl_draw_arc(5.f, 5.f, 10.f, 2, true, 0.f, F_PI); },
         XeRender::TRIANGLE_FAN,
         {{5, 5}, {15, 5}, {5, 15}, {-5, 5}}},
        {"filled circle",
         [] { gl_draw_circle(1.f, 2.f, 10.f, 4, true); },
         XeRender::TRIANGLE_FAN,
         {{1, 2}, {11, 2}, {1, 12}, {-9, 2}, {1, -8}, {11, 2}}},
        {"circle outline",
         [] { gl_draw_circle(0.f, 0.f, 10.f, 4, false); },
         XeRender::LINE_LOOP,
         {{10, 0}, {0, 10}, {-10, 0}, {0, -10}}},
        {"washer pairs outer then inner",
         [&c] { gl_draw_washer(10.f, 5.f, 2, c, c); },
         XeRender::TRIANGLE_STRIP,
         {{10, 0}, {5, 0}, {-10, 0}, {-5, 0}, {10, 0}, {5, 0}}},
        {"washer segment",
         [&c] { gl_draw_washer_segment(10.f, 5.f, F_PI / 2, F_PI, 1, c, c); },
         XeRender::TRIANGLE_STRIP,
         {{0, 10}, {0, 5}, {-10, 0}, {-5, 0}}},
        {"triangle outline",
         [&c] { gl_draw_triangle(0, 0, 4, 0, 0, 3, c, false); },
         XeRender::LINE_LOOP,
         {{0, 0}, {4, 0}, {0, 3}}},
        {"diagonals",
         [&c] { gl_draw_rect_diagonals(XeRect(0, 10, 20, 0), c); },
         XeRender::LINES,
         {{0, 10}, {20, 0}, {0, 0}, {20, 10}}},
        {"rect from origin",
         [] { gl_draw_rect_from_origin(3, 4); },
         XeRender::TRIANGLES,
         {{3, 4}, {0, 4}, {0, 0}, {3, 4}, {0, 0}, {3, 0}}},
        // Odd width: centre at x + 5 / 2 = x + 2, rotated a quarter turn.
        {"rotated image centred with truncation",
         [this] { gl_draw_scaled_rotated_image(10, 20, 5, 4, 90.f, mImage.get(), mWhite); },
         XeRender::TRIANGLES,
         {{10, 24}, {10, 20}, {14, 20}, {10, 24}, {14, 20}, {14, 24}}},
    };
    for (const auto& k : cases)
    {
        const auto batches = capture(k.mDraw);
        ASSERT_EQ(batches.size(), 1u) << k.mName;
        EXPECT_EQ(batches[0].mMode, k.mMode) << k.mName;
        expectXY(batches[0].mVerts, k.mXY, k.mName);
    }
}

TEST_F(Render2DTest, RoundShapesWithoutStepsDrawNothing)
{
    const XeColor4 c(1.f, 1.f, 1.f, 1.f);
    for (std::int32_t steps : {0, -3})
    {
        const auto batches = capture(
            [&]
            {
                gl_draw_circle(0.f, 0.f, 5.f, steps, true);
                gl_draw_arc(0.f, 0.f, 5.f, steps, false, 0.f, 1.f);
                gl_draw_washer(5.f, 2.f, steps, c, c);
                gl_draw_washer_segment(5.f, 2.f, 0.f, 1.f, steps, c, c);
                gl_draw_ring(5.f, 1.f, c, c, steps, true);
                gl_draw_ring(5.f, 1.f, c, c, steps, false);
            });
        EXPECT_TRUE(batches.empty()) << steps;
    }
    EXPECT_TRUE(gGL.getUITranslation() == (std::array<float, 3>{0.f, 0.f, 0.f}));
}

TEST_F(Render2DTest, WasherColoursAndRingDepths)
{
    const XeColor4 inner(1.f, 0.f, 0.f, 1.f);
    const XeColor4 outer(0.f, 0.f, 1.f, 1.f);
    const auto washer = verts(capture([&] { gl_draw_washer(10.f, 5.f, 3, inner, outer); }));
    ASSERT_EQ(washer.size(), 8u);
    for (std::size_t i = 0; i < washer.size(); ++i)
    {
        EXPECT_EQ(washer[i].c, (i % 2 == 0 ? std::array<std::uint8_t, 4>{0, 0, 255, 255}
                                           : std::array<std::uint8_t, 4>{255, 0, 0, 255}));
    }

    // The centre: a strip at depths width and 0, moved back by half the width.
    const auto deep = verts(capture([&] { gl_draw_ring(10.f, 2.f, inner, outer, 4, true); }));
    ASSERT_EQ(deep.size(), 10u);
    EXPECT_FLOAT_EQ(deep[0].z, 1.f);
    EXPECT_FLOAT_EQ(deep[1].z, -1.f);
    // The sides: two washers, the second one width further on.
    const auto sides = capture([&] { gl_draw_ring(10.f, 2.f, inner, outer, 4, false); });
    ASSERT_EQ(sides.size(), 2u);
    EXPECT_FLOAT_EQ(sides[0].mVerts[1].x, 8.f);
    EXPECT_FLOAT_EQ(sides[0].mVerts[1].z, -1.f);
    EXPECT_FLOAT_EQ(sides[1].mVerts[0].x, 8.f);
    EXPECT_FLOAT_EQ(sides[1].mVerts[0].z, 1.f);
    EXPECT_TRUE(gGL.getUITranslation() == (std::array<float, 3>{0.f, 0.f, 0.f}));
}

TEST_F(Render2DTest, DropShadowFadesOutwardFromTheRightAndBottomEdges)
{
    const auto vs =
        verts(capture([] { gl_draw_drop_shadow(0, 100, 50, 0, XeColor4(0.f, 0.f, 0.f, 0.5f), 4); }));
    ASSERT_EQ(vs.size(), 30u);
    // Right band: from the inner edge x = 49 out to x = 54.
    EXPECT_FLOAT_EQ(vs[0].x, 49.f);
    EXPECT_FLOAT_EQ(vs[0].y, 95.f);
    EXPECT_EQ(vs[0].c[3], 127u);
    EXPECT_FLOAT_EQ(vs[2].x, 54.f);
    EXPECT_EQ(vs[2].c[3], 0u);
    // Every faded vertex lies outside the rectangle's inner edge.
    for (const Vertex& v : vs)
    {
        if (v.c[3] == 0u)
        {
            EXPECT_TRUE(v.x > 49.f || v.y < 1.f || v.x < 5.f || v.y > 95.f) << v.x << "," << v.y;
        }
    }
}

TEST_F(Render2DTest, PixelOffsetRectWorksInScreenPixels)
{
    gGL.mUIGLScaleFactor = {2.f, 2.f};
    XeFontGL::sTextOrigin = {1, 2};
    gGL.translateUI(100.f, 100.f, 0.f); // ignored: the UI frame is reset for the draw
    const auto batches = capture([] { gl_draw_rect_pixel_offset(0, 10, 10, 0, XeColor4(), 1, false); });
    ASSERT_EQ(batches.size(), 1u);
    // (left 2, top 24, right 22, bottom 4) widened by one pixel, then the
    // outline's top and right come in by one.
    expectXY(batches[0].mVerts, {{1, 24}, {1, 3}, {22, 3}, {22, 24}, {1, 24}}, "pixel offset");
    EXPECT_FLOAT_EQ(gGL.getUITranslation()[0], 100.f);
}

TEST_F(Render2DTest, UnrotatedImageRoundsItsSizeNotItsCorner)
{
    gGL.pushUIMatrix();
    gGL.scaleUI(1.5f, 1.5f, 1.f);
    const auto batches = capture(
        [this] { gl_draw_scaled_image(1, 1, 3, 3, mImage.get(), mWhite, XeRectf(0.f, 1.f, 0.5f, 0.f)); });
    gGL.popUIMatrix();
    ASSERT_EQ(batches.size(), 1u);
    // Corner 1.5 stays; size 4.5 rounds to 5.
    expectXY(batches[0].mVerts,
             {{6.5f, 6.5f}, {1.5f, 6.5f}, {1.5f, 1.5f}, {6.5f, 6.5f}, {1.5f, 1.5f}, {6.5f, 1.5f}}, "scaled");
    EXPECT_FLOAT_EQ(batches[0].mVerts[0].u, 0.5f);
    EXPECT_FLOAT_EQ(batches[0].mVerts[0].v, 1.f);
    EXPECT_FLOAT_EQ(batches[0].mVerts[2].u, 0.f);

    // The plain image takes the texture's own size.
    const auto plain = verts(capture([this] { gl_draw_image(0, 0, mImage.get(), mWhite); }));
    ASSERT_EQ(plain.size(), 6u);
    EXPECT_FLOAT_EQ(plain[0].x, 32.f);
    EXPECT_FLOAT_EQ(plain[0].y, 32.f);
}

TEST_F(Render2DTest, NullImagesWarnUnderTheirFunctionsAndDrawNothing)
{
    const XeColor4 c;
    const auto batches = capture(
        [&]
        {
            gl_draw_image(0, 0, nullptr, c);
            gl_draw_scaled_image(0, 0, 4, 4, nullptr, c);
            gl_draw_scaled_image_with_border(0, 0, 4, 4, nullptr, c, true);
            gl_draw_scaled_rotated_image(0, 0, 4, 4, 0.f, nullptr, c);
            gl_draw_scaled_render_target(0, 0, 4, 4, nullptr, c);
        });
    EXPECT_TRUE(batches.empty());
    for (const char* name : {"gl_draw_image", "gl_draw_scaled_image", "gl_draw_scaled_image_with_border"})
    {
        EXPECT_EQ(count(XeError::LEVEL_WARN, std::string(name) + " : image == NULL; aborting function"), 1u)
            << name;
    }
    // The render-target form goes through the rotated one.
    EXPECT_EQ(count(XeError::LEVEL_WARN, "gl_draw_scaled_rotated_image : image == NULL; aborting function"),
              2u);
    // No solid-colour program was bound for the missing image.
    EXPECT_EQ(XeGLSLShader::sCurBoundShaderPtr, &mProgram.mShader);
}

TEST_F(Render2DTest, NineSliceWithTheWholeScaleRectIsTheScaledImage)
{
    const XeRectf uv(0.f, 1.f, 0.5f, 0.25f);
    const auto sliced = verts(capture(
        [&] {
            gl_draw_scaled_image_with_border(3, 4, 20, 10, mImage.get(), mWhite, false, uv,
                                             XeRectf(0, 1, 1, 0));
        }));
    const auto scaled = verts(capture([&] { gl_draw_scaled_image(3, 4, 20, 10, mImage.get(), mWhite, uv); }));
    ASSERT_EQ(sliced.size(), 6u);
    ASSERT_EQ(scaled.size(), 6u);
    for (std::size_t i = 0; i < 6; ++i)
    {
        EXPECT_EQ(std::memcmp(&sliced[i], &scaled[i], sizeof(Vertex)), 0) << i;
    }
}

TEST_F(Render2DTest, NineSliceGridLines)
{
    // 32x32 image, scale rectangle 8 texels in from every side.
    const XeRectf inner(0.25f, 0.75f, 0.75f, 0.25f);
    const struct
    {
        const char* mName;
        std::int32_t mWidth, mHeight;
        bool mScaleInner;
        std::vector<float> mXs, mYs;
    } cases[] = {
        {"borders keep their size", 40, 32, true, {0, 8, 32, 40}, {0, 8, 24, 32}},
        // Narrower than both borders: they shrink by one factor (0.625)
        // and meet; the rows shrink by the same factor.
        {"borders shrink together", 10, 32, true, {0, 5, 10}, {0, 5, 27, 32}},
        // Inner part kept at 16 pixels, centred.
        {"inner part keeps its size", 40, 32, false, {0, 12, 28, 40}, {0, 8, 24, 32}},
        // Smaller than the inner part: it shrinks by 0.5, centred at 6.
        {"inner part shrinks centred", 12, 8, false, {0, 2, 10, 12}, {0, 8}},
    };
    for (const auto& k : cases)
    {
        const auto vs = verts(capture(
            [&]
            {
                gl_draw_scaled_image_with_border(0, 0, k.mWidth, k.mHeight, mImage.get(), mWhite, false,
                                                 XeRectf(0, 1, 1, 0), inner, k.mScaleInner);
            }));
        ASSERT_EQ(vs.size(), 54u) << k.mName;
        EXPECT_TRUE(sameValues(distinct(vs, &Vertex::x), k.mXs)) << k.mName;
        EXPECT_TRUE(sameValues(distinct(vs, &Vertex::y), k.mYs)) << k.mName;
        EXPECT_TRUE(sameValues(distinct(vs, &Vertex::u), (std::vector<float>{0.f, 0.25f, 0.75f, 1.f})))
            << k.mName;
    }
    // The shrunk middle column has width 0: patches 1, 4 and 7.
    const auto narrow = verts(capture(
        [&]
        {
            gl_draw_scaled_image_with_border(0, 0, 10, 32, mImage.get(), mWhite, false, XeRectf(0, 1, 1, 0),
                                             inner);
        }));
    for (std::size_t patch : {1u, 4u, 7u})
    {
        for (std::size_t i = 0; i < 6; ++i)
        {
            EXPECT_FLOAT_EQ(narrow[patch * 6 + i].x, 5.f);
        }
    }
}

TEST_F(Render2DTest, NineSliceRoundsOnlyTheInnerLines)
{
    gGL.pushUIMatrix();
    gGL.translateUI(0.3f, 0.3f, 0.f);
    const auto vs = verts(capture(
        [&]
        {
            gl_draw_scaled_image_with_border(0, 0, 40, 32, mImage.get(), mWhite, false, XeRectf(0, 1, 1, 0),
                                             XeRectf(0.25f, 0.75f, 0.75f, 0.25f));
        }));
    gGL.popUIMatrix();
    EXPECT_TRUE(sameValues(distinct(vs, &Vertex::x), (std::vector<float>{0.3f, 8.f, 32.f, 40.3f})));
    EXPECT_TRUE(sameValues(distinct(vs, &Vertex::y), (std::vector<float>{0.3f, 8.f, 24.f, 32.3f})));
}

TEST_F(Render2DTest, NineSliceOfNoPixelsDrawsNothing)
{
    XePointer<XeTexture> empty = new SizedTexture(0, 0);
    const XeRectf inner(0.25f, 0.75f, 0.75f, 0.25f);
    for (bool scale_inner : {true, false})
    {
        const auto batches = capture(
            [&]
            {
                gl_draw_scaled_image_with_border(0, 0, 10, 10, empty.get(), mWhite, false,
                                                 XeRectf(0, 1, 1, 0), inner, scale_inner);
                // An empty uv rectangle has no natural size either.
                gl_draw_scaled_image_with_border(0, 0, 10, 10, mImage.get(), mWhite, false,
                                                 XeRectf(0.5f, 1, 0.5f, 0), inner, scale_inner);
            });
        EXPECT_TRUE(batches.empty()) << scale_inner;
    }
}

TEST_F(Render2DTest, SolidColourNineSliceBindsTheSolidProgramThenTheUIProgram)
{
    XeTestProgram solid(true);
    XeTestProgram ui(true);
    gShaderSolidColor.mProgramObject = solid.mShader.mProgramObject;
    gShaderSolidColor.mAttributeMask = solid.mShader.mAttributeMask | XeVertexBuffer::MAP_TEXCOORD0;
    gShaderUI.mProgramObject = ui.mShader.mProgramObject;
    gShaderUI.mAttributeMask = ui.mShader.mAttributeMask | XeVertexBuffer::MAP_TEXCOORD0;
    std::vector<std::uint32_t> programs;
    const auto batches = capture(
        [&]
        {
            gl_draw_scaled_image_with_border(0, 0, 40, 32, mImage.get(), mWhite, true, XeRectf(0, 1, 1, 0),
                                             XeRectf(0.25f, 0.75f, 0.75f, 0.25f));
        });
    EXPECT_EQ(XeGLSLShader::sCurBoundShaderPtr, &gShaderUI);
    ASSERT_EQ(batches.size(), 1u);
    EXPECT_EQ(batches[0].mVerts.size(), 54u);
    mProgram.mShader.bind();
    gShaderSolidColor.mProgramObject = 0;
    gShaderUI.mProgramObject = 0;
}

TEST_F(Render2DTest, SegmentedFragments)
{
    // 100x20 rectangle, 32x32 texture, 8-texel border: border fraction 0.08.
    const XeRect rect(0, 20, 100, 0);
    const struct
    {
        const char* mName;
        float mStart, mEnd;
        std::uint32_t mEdges;
        std::size_t mVerts;
        std::vector<float> mXs, mYs, mUs;
    } cases[] = {
        // clang-format off
        {"whole: caps and middle", 0.f, 1.f, ROUNDED_RECT_ALL, 54, {0, 8, 92, 100}, {0, 8, 12, 20}, {0, 0.25f, 0.75f, 1}},
        {"no edges: no borders, no gap", 0.f, 1.f, 0, 54, {0, 100}, {0, 20}, {0, 0.25f, 0.75f, 1}},
        {"left edge only", 0.f, 1.f, ROUNDED_RECT_LEFT, 54, {0, 8, 100}, {0, 8, 12, 20}, {0, 0.25f, 0.75f, 1}},
        {"a slice of the middle", 0.5f, 0.6f, ROUNDED_RECT_ALL, 18, {50, 60}, {0, 8, 12, 20}, {0.25f, 0.75f}},
        // The middle joins with no width.
        {"half the left cap", 0.f, 0.04f, ROUNDED_RECT_ALL, 36, {0, 4, 8}, {0, 8, 12, 20}, {0, 0.125f, 0.25f, 0.75f}},
        // clang-format on
    };
    for (const auto& k : cases)
    {
        const auto vs = verts(
            capture([&] { gl_draw_segmented_rect_fragment(rect, 32, 32, 8, k.mStart, k.mEnd, k.mEdges); }));
        ASSERT_EQ(vs.size(), k.mVerts) << k.mName;
        EXPECT_TRUE(sameValues(distinct(vs, &Vertex::x), k.mXs)) << k.mName;
        EXPECT_TRUE(sameValues(distinct(vs, &Vertex::y), k.mYs)) << k.mName;
        EXPECT_TRUE(sameValues(distinct(vs, &Vertex::u), k.mUs)) << k.mName;
    }
    // An empty rectangle or texture draws nothing.
    EXPECT_TRUE(
        capture([] { gl_draw_segmented_rect_fragment(XeRect(5, 20, 5, 0), 32, 32, 8, 0.f, 1.f); }).empty());
    EXPECT_TRUE(capture([&] { gl_draw_segmented_rect_fragment(rect, 0, 32, 8, 0.f, 1.f); }).empty());
    EXPECT_TRUE(gGL.getUITranslation() == (std::array<float, 3>{0.f, 0.f, 0.f}));
}

TEST_F(Render2DTest, SegmentedRect3DSpansTheTwoVectors)
{
    const auto vs = verts(capture(
        []
        {
            gl_draw_segmented_rect_3d(XeRectf(0, 1, 1, 0), XeRectf(0.25f, 0.75f, 0.75f, 0.25f),
                                      XeRectf(0.1f, 0.9f, 0.9f, 0.1f), XeVector3(10.f, 0.f, 0.f),
                                      XeVector3(0.f, 0.f, 5.f));
        }));
    ASSERT_EQ(vs.size(), 54u);
    EXPECT_TRUE(sameValues(distinct(vs, &Vertex::x), (std::vector<float>{0.f, 1.f, 9.f, 10.f})));
    EXPECT_TRUE(sameValues(distinct(vs, &Vertex::z), (std::vector<float>{0.f, 0.5f, 4.5f, 5.f})));
    // The centre patch carries the centre uv rectangle.
    EXPECT_FLOAT_EQ(vs[4 * 6].u, 0.25f);
    EXPECT_FLOAT_EQ(vs[4 * 6 + 2].v, 0.75f);
}

TEST_F(Render2DTest, CheckerboardTilesTheProvidersCheckerImage)
{
    FakeProvider provider;
    XeRender2DUtils utils(&provider);
    XeRender2DUtils::sInstance = &utils;
    const XeRect rect(0, 64, 96, 0);
    EXPECT_TRUE(capture([&] { gl_draw_checkerboard(rect, 0.5f); }).empty());

    provider.mImages["Checker"] = new XeUIImage("Checker", mImage);
    const auto vs = verts(capture([&] { gl_draw_checkerboard(rect, 0.5f); }));
    XeRender2DUtils::sInstance = nullptr;
    ASSERT_EQ(vs.size(), 6u);
    EXPECT_FLOAT_EQ(vs[0].x, 96.f);
    EXPECT_FLOAT_EQ(vs[0].u, 3.f);
    EXPECT_FLOAT_EQ(vs[0].v, 0.f);
    EXPECT_FLOAT_EQ(vs[2].v, 2.f);
    EXPECT_EQ(vs[0].c, (std::array<std::uint8_t, 4>{255, 255, 255, 127}));
}

TEST_F(Render2DTest, RenderTargetImageBindsTheTargetsColourTexture)
{
    XeRenderTarget target;
    ASSERT_TRUE(target.allocate(8, 8, GL_RGBA8));
    mGL.mCalls.clear();
    const auto vs = verts(capture([&] { gl_draw_scaled_render_target(0, 0, 8, 8, &target, mWhite); }));
    EXPECT_EQ(vs.size(), 6u);
    EXPECT_EQ(gGL.getTexUnit(0)->getCurrTexture(), target.getTexture(0));
}

TEST_F(Render2DTest, FilledRectangleReachesThePixels)
{
    mGL.mForwardDraws = true;
    glViewport(0, 0, 4, 4);
    glClearColor(0.f, 0.f, 0.f, 0.f);
    glClear(GL_COLOR_BUFFER_BIT);
    gGL.diffuseColor4f(1.f, 1.f, 1.f, 1.f);
    // The test program takes positions as clip coordinates: this covers
    // the left half.
    gl_rect_2d_color(XeRect(-1, 1, 0, -1), XeColor4(0.f, 1.f, 0.f, 1.f), true);
    gGL.flush();
    std::vector<std::uint8_t> pixels(4 * 4 * 4);
    glReadPixels(0, 0, 4, 4, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    for (int y = 0; y < 4; ++y)
    {
        for (int x = 0; x < 4; ++x)
        {
            const std::uint8_t* p = &pixels[static_cast<std::size_t>((y * 4 + x) * 4)];
            EXPECT_EQ(p[1], x < 2 ? 255u : 0u) << x << "," << y;
        }
    }
}
