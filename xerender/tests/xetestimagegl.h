#pragma once

// A fixture for the tests of GL images and what is built on them: the
// vertex-buffer fixture's context and counting dispatch, the test thread as
// the main thread, the GL manager as a 4.5 driver with 16 units and no
// compression, and every texture name queued for deletion drained before
// and after, so that a test sees only its own calls and deletions.

#include "xeimagegl.h"
#include "xemainthread.h"
#include "xerender.h"
#include "xetestvertexbuffer.h"

#include <epoxy/gl.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class ImageGLTest : public VertexBufferTest
{
protected:
    void SetUp() override
    {
        // The test thread is the main thread.
        is_main_thread();
        VertexBufferTest::SetUp();
        gGLManager.mGLVersion = 4.5f;
        gGLManager.mGLDisabled = false;
        gGLManager.mIsIntel = false;
        gGLManager.mIsNVIDIA = false;
        gGLManager.mNumTextureImageUnits = 16;
        XeRender::sGLCoreProfile = false;
        XeImageGL::sCompressTextures = false;
        XeImageGL::sSkipAnalyzeAlpha = false;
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
        XeImageGL::setMipGenerator(nullptr);
        XeRender::sGLCoreProfile = false;
        XeImageGL::sCompressTextures = false;
        gGLManager.mGLVersion = 1.f;
        gGLManager.mIsNVIDIA = false;
        gGLManager.mIsIntel = false;
        VertexBufferTest::TearDown();
    }

    // Deletes every queued name, and starts the recorded calls afresh.
    void drainTextures()
    {
        for (int i = 0; i < 4; ++i)
        {
            XeImageGL::deleteDeadTextures();
        }
        mGL.mCalls.clear();
        mGL.mDeletedTextures.clear();
    }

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

    // GL queries on a texture, leaving the binding the texture units
    // believe in.
    static GLint levelParameter(GLuint name, GLint level, GLenum parameter)
    {
        GLint value = -1;
        withBound(name, [&] { glGetTexLevelParameteriv(GL_TEXTURE_2D, level, parameter, &value); });
        return value;
    }
    static std::vector<std::uint8_t> pixelsOf(GLuint name, GLint level, std::size_t bytes)
    {
        std::vector<std::uint8_t> out(bytes);
        withBound(name, [&] { glGetTexImage(GL_TEXTURE_2D, level, GL_RGBA, GL_UNSIGNED_BYTE, out.data()); });
        return out;
    }
    static void withBound(GLuint name, const std::function<void()>& query)
    {
        GLint previous = 0;
        glGetIntegerv(GL_TEXTURE_BINDING_2D, &previous);
        glBindTexture(GL_TEXTURE_2D, name);
        query();
        glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(previous));
    }

    static std::string texImage(int level, GLenum internal, int w, int h, GLenum format, bool data)
    {
        return "texImage2D " + std::to_string(level) + " " + std::to_string(internal) + " " +
               std::to_string(w) + "x" + std::to_string(h) + " " + std::to_string(format) +
               (data ? " data" : " null");
    }
};
