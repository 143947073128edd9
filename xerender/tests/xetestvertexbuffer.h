#pragma once

// A fixture for the tests of the vertex buffers and their pool: a current GL
// context, a counting GL dispatch, the GL manager marked initialised on
// non-Apple, non-ATI hardware, a fresh pool and no bound program, with the
// class-wide state put back afterwards.

#include "xegl.h"
#include "xeglslshader.h"
#include "xeimagegl.h"
#include "xetestgldispatch.h"
#include "xetestglcontext.h"
#include "xetestshadermgr.h"
#include "xevertexbuffer.h"

#include "xelogcapture.h"

#include <epoxy/gl.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>

class VertexBufferTest : public XeGLContextTest
{
protected:
    void SetUp() override
    {
        XeGLContextTest::SetUp();
        // Fresh log settings, so once-only warnings show in every test.
        XeError::resetSettings();
        XeError::attachRecorder(mLog);
        gGLManager.mInitialized = true;
        gGLManager.mIsApple = false;
        gGLManager.mIsATI = false;
        gGLDebugChecks = false;
        XeImageGL::sFrameCount = 0;
        XeGLSLShader::sCurBoundShaderPtr = nullptr;
        XeGLSLShader::sCurBoundShader = 0;
        XeVertexBuffer::sLastMask = 0;
        XeVertexBuffer::initClass();
        XeVertexBuffer::unbind();
    }
    void TearDown() override
    {
        // Texture names queued for deletion belong to this context: delete
        // them while it is current, not in a later test's.
        for (int i = 0; i < 4; ++i)
        {
            XeImageGL::deleteDeadTextures();
        }
        XeVertexBuffer::flushBuffers();
        XeVertexBuffer::cleanupClass();
        XeGLSLShader::sCurBoundShaderPtr = nullptr;
        XeGLSLShader::sCurBoundShader = 0;
        gGLManager.mInitialized = false;
        gGLManager.mIsApple = false;
        gGLDebugChecks = false;
        XeError::resetSettings();
    }

    // Empties the deletion ring so that the next release in frame deletes
    // nothing of earlier tests: releasing name 0 (which GL ignores) in the
    // four frames before frame deletes everything else waiting.
    // The recorded calls start empty after it.
    void drainDeletionRing(std::uint32_t frame)
    {
        const std::uint32_t none = 0;
        for (std::uint32_t f = frame - 4; f != frame; ++f)
        {
            XeImageGL::sFrameCount = f;
            XeVertexBuffer::deleteBuffers(1, &none);
        }
        XeImageGL::sFrameCount = frame;
        mGL.mCalls.clear();
        mGL.mDeletedNames.clear();
    }

    std::size_t count(XeError::ELevel level, const std::string& part) const { return mLog->count(level, part); }

    XeTestGLDispatch mGL;
    // Programs map their uniforms through the reserved names of a manager.
    XeTestShaderMgr mShaderMgr;
    std::shared_ptr<CaptureRecorder> mLog = std::make_shared<CaptureRecorder>();
};

// A tiny linked GLSL program bound through the program skeleton: position
// at location 0, optionally a colour at 6 or the model-view and product
// matrices; uniform "color" multiplies the colour.
class XeTestProgram
{
public:
    explicit XeTestProgram(bool withColour, bool withMatrices = false)
    {
        const char* matrices = "#version 330 core\n"
                               "layout(location = 0) in vec3 position;\n"
                               "uniform mat4 modelview_matrix;\n"
                               "uniform mat4 modelview_projection_matrix;\n"
                               "out vec4 vertex_color;\n"
                               "void main() { vertex_color = modelview_matrix[0];"
                               " gl_Position = modelview_projection_matrix * vec4(position, 1.0); }\n";
        const char* vertex = withColour ? "#version 330 core\n"
                                          "layout(location = 0) in vec3 position;\n"
                                          "layout(location = 6) in vec4 diffuse_color;\n"
                                          "out vec4 vertex_color;\n"
                                          "void main() { vertex_color = diffuse_color;"
                                          " gl_Position = vec4(position, 1.0); }\n"
                                        : "#version 330 core\n"
                                          "layout(location = 0) in vec3 position;\n"
                                          "out vec4 vertex_color;\n"
                                          "void main() { vertex_color = vec4(1.0);"
                                          " gl_Position = vec4(position, 1.0); }\n";
        const char* fragment = "#version 330 core\n"
                               "uniform vec4 color;\n"
                               "in vec4 vertex_color;\n"
                               "out vec4 frag_color;\n"
                               "void main() { frag_color = vertex_color * color; }\n";
        const GLuint vs = compile(GL_VERTEX_SHADER, withMatrices ? matrices : vertex);
        const GLuint fs = compile(GL_FRAGMENT_SHADER, fragment);
        mShader.mProgramObject = glCreateProgram();
        glAttachShader(mShader.mProgramObject, vs);
        glAttachShader(mShader.mProgramObject, fs);
        glLinkProgram(mShader.mProgramObject);
        glDeleteShader(vs);
        glDeleteShader(fs);
        GLint linked = 0;
        glGetProgramiv(mShader.mProgramObject, GL_LINK_STATUS, &linked);
        EXPECT_EQ(linked, GL_TRUE);
        mShader.mAttributeMask =
            XeVertexBuffer::MAP_VERTEX | (withColour && !withMatrices ? XeVertexBuffer::MAP_COLOR : 0u);
        mShader.mapUniforms();
    }
    ~XeTestProgram()
    {
        if (XeGLSLShader::sCurBoundShaderPtr == &mShader)
        {
            XeGLSLShader::unbind();
        }
        glDeleteProgram(mShader.mProgramObject);
    }
    XeTestProgram(const XeTestProgram&) = delete;
    XeTestProgram& operator=(const XeTestProgram&) = delete;

    XeGLSLShader mShader;

private:
    static GLuint compile(GLenum type, const char* text)
    {
        const GLuint shader = glCreateShader(type);
        glShaderSource(shader, 1, &text, nullptr);
        glCompileShader(shader);
        GLint compiled = 0;
        glGetShaderiv(shader, GL_COMPILE_STATUS, &compiled);
        EXPECT_EQ(compiled, GL_TRUE);
        return shader;
    }
};

// A 4x4 RGBA target bound for drawing, since the surfaceless context has no
// window.
class XeTestTarget
{
public:
    XeTestTarget()
    {
        glGenFramebuffers(1, &mFramebuffer);
        glGenRenderbuffers(1, &mColour);
        glBindRenderbuffer(GL_RENDERBUFFER, mColour);
        glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, 4, 4);
        glBindFramebuffer(GL_FRAMEBUFFER, mFramebuffer);
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, mColour);
        EXPECT_EQ(glCheckFramebufferStatus(GL_FRAMEBUFFER), static_cast<GLenum>(GL_FRAMEBUFFER_COMPLETE));
    }
    ~XeTestTarget()
    {
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        glDeleteFramebuffers(1, &mFramebuffer);
        glDeleteRenderbuffers(1, &mColour);
    }
    XeTestTarget(const XeTestTarget&) = delete;
    XeTestTarget& operator=(const XeTestTarget&) = delete;

private:
    GLuint mFramebuffer = 0;
    GLuint mColour = 0;
};

inline void dieWithRecords()
{
    XeError::attachRecorder(std::make_shared<StderrTestRecorder>());
}
