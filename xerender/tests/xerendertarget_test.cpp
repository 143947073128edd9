#include "xerendertarget.h"

#include "xeimagegl.h"
#include "xepointer.h"
#include "xetestrawimage.h"
#include "xetestrendertarget.h"

#include <epoxy/gl.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace
{
constexpr std::array<std::uint8_t, 4> RED = {255, 0, 0, 255};
constexpr std::array<std::uint8_t, 4> GREEN = {0, 255, 0, 255};
constexpr std::array<std::uint8_t, 4> BLUE = {0, 0, 255, 255};

void clearColour(const std::array<std::uint8_t, 4>& colour)
{
    glClearColor(colour[0] / 255.f, colour[1] / 255.f, colour[2] / 255.f, colour[3] / 255.f);
}

std::array<GLint, 4> currentViewport()
{
    std::array<GLint, 4> viewport{};
    glGetIntegerv(GL_VIEWPORT, viewport.data());
    return viewport;
}
} // namespace

using RenderTargetDeathTest = RenderTargetTest;

// ---------------------------------------------------------------------------
// Allocation

TEST_F(RenderTargetTest, DepthOnlyTargetDrawsIntoNoColourBuffer)
{
    XeRenderTarget target;
    ASSERT_TRUE(target.allocate(32, 32, 0, true));
    EXPECT_TRUE(target.hasAttachments());
    EXPECT_EQ(target.getAttachmentCount(), 0u);
    EXPECT_NE(target.getDepth(), 0u);

    target.beginRender();
    GLint draw = -1;
    GLint read = -1;
    glGetIntegerv(GL_DRAW_BUFFER, &draw);
    glGetIntegerv(GL_READ_BUFFER, &read);
    EXPECT_EQ(draw, GL_NONE);
    EXPECT_EQ(read, GL_NONE);
    EXPECT_EQ(glCheckFramebufferStatus(GL_DRAW_FRAMEBUFFER), static_cast<GLenum>(GL_FRAMEBUFFER_COMPLETE));
    target.endRender();
}

TEST_F(RenderTargetTest, AtMostFourColourAttachmentsAllDrawnAtOnce)
{
    XeRenderTarget target;
    ASSERT_TRUE(target.allocate(16, 16, GL_RGBA8));
    for (int i = 0; i < 3; ++i)
    {
        ASSERT_TRUE(target.addColorAttachment(GL_RGBA8));
    }
    EXPECT_FALSE(target.addColorAttachment(GL_RGBA8));
    EXPECT_EQ(count(XeError::LEVEL_WARN, "Too many color attachments"), 1u);
    EXPECT_EQ(target.getAttachmentCount(), 4u);

    // One clear reaches all four draw buffers.
    target.beginRender();
    clearColour(BLUE);
    target.clearBuffers(GL_COLOR_BUFFER_BIT);
    target.endRender();
    for (std::uint32_t i = 0; i < 4; ++i)
    {
        EXPECT_TRUE(allPixels(readTexture(target.getTexture(i)), BLUE)) << "attachment " << i;
    }
}

TEST_F(RenderTargetTest, ByteCountFollowsAllocationResizeAndRelease)
{
    const std::uint32_t before = XeRenderTarget::sAllocatedBytes;
    XeRenderTarget target;
    ASSERT_TRUE(target.allocate(100, 100, GL_RGBA8, true));
    ASSERT_TRUE(target.addColorAttachment(GL_RGBA16F));
    // Depth and two colour textures, four bytes a pixel whatever the format.
    EXPECT_EQ(XeRenderTarget::sAllocatedBytes - before, 120000u);

    target.resizeStorage(50, 40);
    EXPECT_EQ(XeRenderTarget::sAllocatedBytes - before, 3u * 50u * 40u * 4u);
    GLint width = 0;
    glGetTextureLevelParameteriv(target.getTexture(1), 0, GL_TEXTURE_WIDTH, &width);
    EXPECT_EQ(width, 50);

    target.releaseAll();
    EXPECT_EQ(XeRenderTarget::sAllocatedBytes, before);
    EXPECT_FALSE(target.hasAttachments());
    EXPECT_EQ(target.getFramebuffer(), 0u);
    EXPECT_EQ(target.getWidth(), 0u);
}

TEST_F(RenderTargetTest, SizeIsClampedAndMipLevelsFollowTheSinglePrecisionLogarithm)
{
    const struct
    {
        std::uint32_t mWidth;
        std::uint32_t mHeight;
        std::uint32_t mClampedWidth;
        std::uint32_t mClampedHeight;
        std::uint32_t mLevels;
    } cases[] = {
        {8192, 300, 4096, 300, 13}, {1024, 1024, 1024, 1024, 10}, {2048, 16, 2048, 16, 11},
        {512, 512, 512, 512, 10},   {300, 5000, 300, 4096, 13},   {1, 1, 1, 1, 1},
    };
    for (const auto& c : cases)
    {
        XeRenderTarget target;
        ASSERT_TRUE(target.allocate(c.mWidth, c.mHeight, GL_RGBA8, false, XeTexUnit::TEX_2D, 1));
        EXPECT_EQ(target.getWidth(), c.mClampedWidth) << c.mWidth << "x" << c.mHeight;
        EXPECT_EQ(target.getHeight(), c.mClampedHeight) << c.mWidth << "x" << c.mHeight;
        EXPECT_EQ(target.getMipLevelCount(), c.mLevels) << c.mWidth << "x" << c.mHeight;
    }
}

TEST_F(RenderTargetTest, AGLErrorWhileMakingATextureFailsTheStepWithItsWarning)
{
    const std::uint32_t before = XeRenderTarget::sAllocatedBytes;
    {
        // The two errors the pre-check discards, then the upload's own.
        XeRenderTarget target;
        ASSERT_TRUE(target.allocate(8, 8, GL_RGBA8));
        mGL.mErrors = {GL_NO_ERROR, GL_NO_ERROR, GL_OUT_OF_MEMORY};
        EXPECT_FALSE(target.addColorAttachment(GL_RGBA8));
        EXPECT_EQ(count(XeError::LEVEL_WARN, "Could not allocate color buffer for render target."), 1u);
        EXPECT_EQ(target.getAttachmentCount(), 1u);
        EXPECT_EQ(XeRenderTarget::sAllocatedBytes - before, 8u * 8u * 4u);
    }
    EXPECT_EQ(XeRenderTarget::sAllocatedBytes, before);
    {
        XeRenderTarget target;
        mGL.mErrors = {GL_NO_ERROR, GL_NO_ERROR, GL_OUT_OF_MEMORY};
        EXPECT_FALSE(target.allocate(8, 8, GL_RGBA8, true));
        EXPECT_EQ(count(XeError::LEVEL_WARN, "Unable to allocate depth buffer for render target."), 1u);
        EXPECT_EQ(count(XeError::LEVEL_WARN, "Failed to allocate depth buffer for render target."), 1u);
        EXPECT_EQ(target.getAttachmentCount(), 0u);
    }
    EXPECT_EQ(XeRenderTarget::sAllocatedBytes, before);
}

TEST_F(RenderTargetTest, IncompleteFramebufferIsReportedOnlyWithGLDebugging)
{
    // Neither colour nor depth: GL calls the framebuffer incomplete.
    XeRenderTarget target;
    ASSERT_TRUE(target.allocate(8, 8, 0));
    for (const bool debug : {false, true})
    {
        gGLDebugChecks = debug;
        target.beginRender();
        gGLDebugChecks = false;
        target.endRender();
        glGetError();
        EXPECT_EQ(count(XeError::LEVEL_WARN, "check_framebuffer_status failed -- 8cd7"), debug ? 1u : 0u);
    }
}

// ---------------------------------------------------------------------------
// The binding stack

TEST_F(RenderTargetTest, EndingATargetReturnsToThePreviousOneThenToTheWindow)
{
    gWindowViewport[0] = 3;
    gWindowViewport[1] = 4;
    gWindowViewport[2] = 300;
    gWindowViewport[3] = 200;
    XeRenderTarget outer;
    XeRenderTarget inner;
    ASSERT_TRUE(outer.allocate(16, 16, GL_RGBA8));
    ASSERT_TRUE(inner.allocate(8, 4, GL_RGBA8));

    outer.beginRender();
    inner.beginRender();
    EXPECT_EQ(XeRenderTarget::sTopTarget, &inner);
    clearColour(RED);
    inner.clearBuffers();
    inner.endRender();

    EXPECT_EQ(XeRenderTarget::sTopTarget, &outer);
    EXPECT_EQ(XeRenderTarget::sBoundFramebuffer, outer.getFramebuffer());
    EXPECT_EQ(currentViewport(), (std::array<GLint, 4>{0, 0, 16, 16}));
    EXPECT_EQ(XeRenderTarget::sBoundWidth, 16);
    clearColour(GREEN);
    outer.clearBuffers();

    mGL.mCalls.clear();
    outer.endRender();
    EXPECT_EQ(XeRenderTarget::sTopTarget, nullptr);
    EXPECT_EQ(XeRenderTarget::sBoundFramebuffer, 0u);
    EXPECT_EQ(currentViewport(), (std::array<GLint, 4>{3, 4, 300, 200}));
    EXPECT_EQ(XeRenderTarget::sBoundWidth, 300);
    EXPECT_EQ(XeRenderTarget::sBoundHeight, 200);
    EXPECT_FALSE(calls("bindFramebuffer " + std::to_string(GL_FRAMEBUFFER) + " 0").empty());
    EXPECT_FALSE(calls("drawBuffer " + std::to_string(GL_BACK)).empty());
    EXPECT_FALSE(calls("readBuffer " + std::to_string(GL_BACK)).empty());

    EXPECT_TRUE(allPixels(readTexture(inner.getTexture()), RED));
    EXPECT_TRUE(allPixels(readTexture(outer.getTexture()), GREEN));
}

TEST_F(RenderTargetTest, MipModeOneGeneratesTheChainAtTheEnd)
{
    // Mip generation is a draw inside the driver whose compiled code the
    // leak checker reports: the call is recorded, not forwarded.
    mGL.mForwardDraws = false;
    const struct
    {
        std::int32_t mMode;
        bool mGenerates;
    } cases[] = {{1, true}, {0, false}, {2, false}};
    for (const auto& c : cases)
    {
        XeRenderTarget target;
        ASSERT_TRUE(target.allocate(16, 16, GL_RGBA8, false, XeTexUnit::TEX_2D, c.mMode));
        EXPECT_EQ(target.getMipLevelCount(), c.mMode != 0 ? 5u : 0u);
        target.beginRender();
        mGL.mCalls.clear();
        target.endRender();
        EXPECT_EQ(!calls("generateMipmap " + std::to_string(GL_TEXTURE_2D)).empty(), c.mGenerates)
            << "mode " << c.mMode;
        if (c.mGenerates)
        {
            EXPECT_EQ(gGL.getTexUnit(0)->getCurrTexture(), target.getTexture());
            EXPECT_TRUE(gGL.getTexUnit(0)->getHasMipMaps());
            GLint min_filter = 0;
            glGetTextureParameteriv(target.getTexture(), GL_TEXTURE_MIN_FILTER, &min_filter);
            EXPECT_EQ(min_filter, GL_LINEAR_MIPMAP_LINEAR);
        }
    }
}

// ---------------------------------------------------------------------------
// Look-ups and sampling

TEST_F(RenderTargetTest, AttachmentIndexOutOfRangeWarnsAndAnswersZero)
{
    XeRenderTarget target;
    ASSERT_TRUE(target.allocate(8, 8, GL_RGBA8));
    EXPECT_EQ(target.getTexture(1), 0u);
    EXPECT_EQ(count(XeError::LEVEL_WARN, "Invalid attachment index 1 for size 1"), 1u);

    // Sampling a missing attachment binds nothing.
    const std::uint32_t held = gGL.getTexUnit(2)->getCurrTexture();
    target.bindAttachmentTexture(3, 2);
    EXPECT_EQ(gGL.getTexUnit(2)->getCurrTexture(), held);
    EXPECT_EQ(count(XeError::LEVEL_WARN, "Invalid attachment index 3 for size 1"), 1u);

    std::int32_t viewport[4] = {-1, -1, -1, -1};
    target.getViewportRect(viewport);
    EXPECT_EQ(std::vector<std::int32_t>(viewport, viewport + 4), (std::vector<std::int32_t>{0, 0, 8, 8}));
}

TEST_F(RenderTargetTest, AttachmentsBindOnTheAskedUnitWithTheirMipState)
{
    XeRenderTarget target;
    ASSERT_TRUE(target.allocate(8, 8, GL_RGBA8, true));
    ASSERT_TRUE(target.addColorAttachment(GL_RGBA8));

    target.bindAttachmentTexture(1, 3, XeTexUnit::FILTER_TRILINEAR);
    EXPECT_EQ(gGL.getTexUnit(3)->getCurrTexture(), target.getTexture(1));
    EXPECT_TRUE(gGL.getTexUnit(3)->getHasMipMaps());
    GLint min_filter = 0;
    glGetTextureParameteriv(target.getTexture(1), GL_TEXTURE_MIN_FILTER, &min_filter);
    EXPECT_EQ(min_filter, GL_LINEAR_MIPMAP_LINEAR);

    EXPECT_TRUE(gGL.getTexUnit(4)->bind(&target, true));
    EXPECT_EQ(gGL.getTexUnit(4)->getCurrTexture(), target.getDepth());
    EXPECT_TRUE(gGL.getTexUnit(5)->bind(&target));
    EXPECT_EQ(gGL.getTexUnit(5)->getCurrTexture(), target.getTexture(0));
}

TEST_F(RenderTargetTest, SwapExchangesFramebuffersAndColourTextures)
{
    XeRenderTarget a;
    XeRenderTarget b;
    ASSERT_TRUE(a.allocate(8, 8, GL_RGBA8));
    ASSERT_TRUE(b.allocate(8, 8, GL_RGBA8));
    const std::uint32_t fa = a.getFramebuffer();
    const std::uint32_t ta = a.getTexture();
    a.swapFramebuffers(b);
    EXPECT_EQ(b.getFramebuffer(), fa);
    EXPECT_EQ(b.getTexture(), ta);
    EXPECT_NE(a.getFramebuffer(), fa);

    // Swapping with itself keeps everything.
    b.swapFramebuffers(b);
    EXPECT_EQ(b.getFramebuffer(), fa);
    EXPECT_EQ(b.getTexture(), ta);
}

// ---------------------------------------------------------------------------
// Depth sharing

TEST_F(RenderTargetTest, SharedDepthIsUsedByTheBorrowerAndStaysWithTheLender)
{
    XeRenderTarget lender;
    XeRenderTarget borrower;
    ASSERT_TRUE(lender.allocate(8, 8, GL_RGBA8, true));
    ASSERT_TRUE(borrower.allocate(8, 8, GL_RGBA8));
    lender.shareDepthBuffer(borrower);
    EXPECT_TRUE(borrower.hasDepth());

    GLint attached = 0;
    glGetNamedFramebufferAttachmentParameteriv(borrower.getFramebuffer(), GL_DEPTH_ATTACHMENT,
                                               GL_FRAMEBUFFER_ATTACHMENT_OBJECT_NAME, &attached);
    EXPECT_EQ(static_cast<std::uint32_t>(attached), lender.getDepth());

    const std::uint32_t depth = lender.getDepth();
    borrower.releaseAll();
    EXPECT_FALSE(borrower.hasDepth());
    drainTextures();
    EXPECT_EQ(lender.getDepth(), depth);
    EXPECT_TRUE(glIsTexture(depth));
}

TEST_F(RenderTargetDeathTest, MisusedDepthSharingIsFatal)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            XeError::attachRecorder(std::make_shared<StderrTestRecorder>());
            XeRenderTarget a;
            XeRenderTarget b;
            a.shareDepthBuffer(b);
        },
        "Cannot share depth buffer between non FBO render targets\\.");
    EXPECT_DEATH(
        {
            XeError::attachRecorder(std::make_shared<StderrTestRecorder>());
            XeRenderTarget a;
            XeRenderTarget b;
            a.allocate(8, 8, GL_RGBA8, true);
            b.allocate(8, 8, GL_RGBA8, true);
            a.shareDepthBuffer(b);
        },
        "Attempting to override existing depth buffer\\.  Detach existing buffer first\\.");
    EXPECT_DEATH(
        {
            XeError::attachRecorder(std::make_shared<StderrTestRecorder>());
            XeRenderTarget a;
            XeRenderTarget b;
            XeRenderTarget c;
            a.allocate(8, 8, GL_RGBA8, true);
            b.allocate(8, 8, GL_RGBA8);
            c.allocate(8, 8, GL_RGBA8, true);
            a.shareDepthBuffer(b);
            c.shareDepthBuffer(b);
        },
        "Attempting to override existing shared depth buffer\\. Detach existing buffer first\\.");
}

// ---------------------------------------------------------------------------
// External colour textures

TEST_F(RenderTargetTest, ExternalTextureIsDrawnIntoAndNeverFreedByTheTarget)
{
    const TestRaw raw(8, 8, 4);
    XePointer<XeImageGL> image = new XeImageGL(8, 8, 4, false);
    ASSERT_TRUE(image->createGLTexture(0, &raw));
    const std::uint32_t name = image->getTexName();
    const std::uint32_t before = XeRenderTarget::sAllocatedBytes;

    // Both ways out: detached first, and released while still attached.
    for (const bool detach : {true, false})
    {
        XeRenderTarget target;
        target.attachExternalColor(image.get());
        EXPECT_EQ(target.getWidth(), 8u);
        EXPECT_EQ(target.getTexture(), name);
        target.beginRender();
        clearColour(detach ? BLUE : GREEN);
        target.clearBuffers();
        target.endRender();
        if (detach)
        {
            target.detachExternalColor();
            EXPECT_EQ(target.getAttachmentCount(), 0u);
        }
        target.releaseAll();
        EXPECT_EQ(XeRenderTarget::sAllocatedBytes, before);
        drainTextures();
        EXPECT_EQ(std::count(mGL.mDeletedTextures.begin(), mGL.mDeletedTextures.end(), name), 0);
        ASSERT_TRUE(glIsTexture(name));
        EXPECT_TRUE(allPixels(readTexture(name), detach ? BLUE : GREEN));
    }
}
