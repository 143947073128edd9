#pragma once

// A fixture for the off-screen surfaces and cube maps: the GL image
// fixture with cube maps supported, a 4096 texture size limit and no bound
// render target, plus pixel read-back helpers.

#include "xerender.h"
#include "xerendertarget.h"
#include "xetestimagegl.h"

#include <epoxy/gl.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

class RenderTargetTest : public ImageGLTest
{
protected:
    void SetUp() override
    {
        ImageGLTest::SetUp();
        gGLManager.mHasCubeMap = true;
        gGLManager.mHasCubeMapArray = true;
        gGLManager.mMaxTextureSize = 4096;
        XeRenderTarget::sTopTarget = nullptr;
        XeRenderTarget::sBoundFramebuffer = 0;
    }
    void TearDown() override
    {
        XeRenderTarget::sTopTarget = nullptr;
        XeRenderTarget::sBoundFramebuffer = 0;
        gGLManager.mHasCubeMap = false;
        gGLManager.mHasCubeMapArray = false;
        gGLManager.mMaxTextureSize = 0;
        for (std::int32_t& value : gWindowViewport)
        {
            value = 0;
        }
        ImageGLTest::TearDown();
    }

    // The RGBA bytes of level 0 (or another level) of a 2D texture.
    static std::vector<std::uint8_t> readTexture(std::uint32_t name, std::int32_t level = 0)
    {
        GLint width = 0;
        GLint height = 0;
        glGetTextureLevelParameteriv(name, level, GL_TEXTURE_WIDTH, &width);
        glGetTextureLevelParameteriv(name, level, GL_TEXTURE_HEIGHT, &height);
        std::vector<std::uint8_t> pixels(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) *
                                         4);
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
};
