#pragma once

// A fixture for the off-screen surfaces and cube maps: the vertex-buffer
// fixture's GL context and counting dispatch, the GL manager set up as a
// 4.5 driver with cube maps and 16 units, and every texture name queued for
// deletion drained before and after, so that a test sees only its own
// deletions.

#include "xerender.h"
#include "xerendertarget.h"
#include "xetestvertexbuffer.h"

#include <epoxy/gl.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

class RenderTargetTest : public VertexBufferTest
{
protected:
    void SetUp() override
    {
        VertexBufferTest::SetUp();
        gGLManager.mGLVersion = 4.5f;
        gGLManager.mGLDisabled = false;
        gGLManager.mHasCubeMap = true;
        gGLManager.mHasCubeMapArray = true;
        gGLManager.mNumTextureImageUnits = 16;
        gGLManager.mMaxTextureSize = 4096;
        XeRender::sGLCoreProfile = false;
        XeImageGL::sCompressTextures = false;
        XeRenderTarget::sTopTarget = nullptr;
        XeRenderTarget::sBoundFramebuffer = 0;
        drainTextures();
    }
    void TearDown() override
    {
        for (std::uint32_t i = 0; i < XeRender::MAX_TEXTURE_UNITS; ++i)
        {
            gGL.getTexUnit(i)->disable();
        }
        gGL.getTexUnit(0)->activate();
        drainTextures();
        XeImageGL::cleanupClass();
        XeRenderTarget::sTopTarget = nullptr;
        XeRenderTarget::sBoundFramebuffer = 0;
        gGLManager.mGLVersion = 1.f;
        gGLManager.mHasCubeMap = false;
        gGLManager.mHasCubeMapArray = false;
        gGLManager.mMaxTextureSize = 0;
        for (std::int32_t& value : gWindowViewport)
        {
            value = 0;
        }
        VertexBufferTest::TearDown();
    }

    // Deletes every queued name; the recorded calls start afresh.
    void drainTextures()
    {
        for (int i = 0; i < 4; ++i)
        {
            XeImageGL::deleteDeadTextures();
        }
        mGL.mCalls.clear();
        mGL.mDeletedTextures.clear();
    }

    // The RGBA bytes of level 0 (or another level) of a 2D texture.
    static std::vector<std::uint8_t> readTexture(std::uint32_t name, std::int32_t level = 0)
    {
        GLint width = 0;
        GLint height = 0;
        glGetTextureLevelParameteriv(name, level, GL_TEXTURE_WIDTH, &width);
        glGetTextureLevelParameteriv(name, level, GL_TEXTURE_HEIGHT, &height);
        std::vector<std::uint8_t> pixels(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4);
        glGetTextureImage(name, level, GL_RGBA, GL_UNSIGNED_BYTE, static_cast<GLsizei>(pixels.size()),
                          pixels.data());
        return pixels;
    }

    // Whether every pixel of the bytes is the colour.
    static bool allPixels(const std::vector<std::uint8_t>& pixels, std::array<std::uint8_t, 4> colour)
    {
        if (pixels.empty())
        {
            return false;
        }
        for (std::size_t i = 0; i < pixels.size(); i += 4)
        {
            if (pixels[i] != colour[0] || pixels[i + 1] != colour[1] || pixels[i + 2] != colour[2] ||
                pixels[i + 3] != colour[3])
            {
                return false;
            }
        }
        return true;
    }

    bool called(const std::string& call) const
    {
        for (const std::string& c : mGL.mCalls)
        {
            if (c == call)
            {
                return true;
            }
        }
        return false;
    }
};
