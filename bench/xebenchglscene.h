#pragma once

// A headless GL scene for the renderer benchmarks: a current context, a
// small colour target, a bound colour program and the renderer's buffer,
// made once for the whole run. Draw calls reach the dispatch layer but not
// the rasteriser, so the benchmarks measure the CPU side.
#include "xegl.h"
#include "xegldispatch.h"
#include "xeglslshader.h"
#include "xerender.h"
#include "xetestglcontext.h"
#include "xetestshadermgr.h"
#include "xevertexbuffer.h"

#include <epoxy/gl.h>

#include <cstdlib>

namespace xebench
{
inline GLuint compile(GLenum type, const char* text)
{
    const GLuint shader = glCreateShader(type);
    glShaderSource(shader, 1, &text, nullptr);
    glCompileShader(shader);
    return shader;
}

// Rasterising the triangles would swamp the renderer's own cost: draws are
// submitted to the dispatch layer and dropped there.
class NoDrawDispatch : public XeGLDispatch
{
public:
    void drawArrays(std::uint32_t, std::int32_t, std::int32_t) override {}
    void drawRangeElements(std::uint32_t, std::uint32_t, std::uint32_t, std::int32_t, std::uint32_t,
                           std::uintptr_t) override
    {
    }
};

// A context, a target, a bound colour program and the renderer's buffer,
// made once for the whole run.
struct Scene
{
    Scene()
    {
        if (!context.ok())
        {
            std::abort();
        }
        XeGLDispatch::install(&dispatch);
        gGLManager.mInitialized = true;
        XeVertexBuffer::initClass();
        gGL.init(true);
        glGenFramebuffers(1, &framebuffer);
        glGenRenderbuffers(1, &colour);
        glBindRenderbuffer(GL_RENDERBUFFER, colour);
        glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, 64, 64);
        glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, colour);
        const GLuint vs = compile(GL_VERTEX_SHADER, "#version 330 core\n"
                                                    "layout(location = 0) in vec3 position;\n"
                                                    "layout(location = 6) in vec4 diffuse_color;\n"
                                                    "out vec4 c;\n"
                                                    "void main() { c = diffuse_color; gl_Position = vec4(position, 1.0); }\n");
        const GLuint fs = compile(GL_FRAGMENT_SHADER, "#version 330 core\n"
                                                      "in vec4 c; out vec4 o; void main() { o = c; }\n");
        shader.mProgramObject = glCreateProgram();
        glAttachShader(shader.mProgramObject, vs);
        glAttachShader(shader.mProgramObject, fs);
        glLinkProgram(shader.mProgramObject);
        shader.mAttributeMask = XeVertexBuffer::MAP_VERTEX | XeVertexBuffer::MAP_COLOR;
        shader.mapUniforms();
        shader.bind();
    }

    XeTestGLContext context;
    XeTestShaderMgr manager;
    NoDrawDispatch dispatch;
    GLuint framebuffer = 0;
    GLuint colour = 0;
    XeGLSLShader shader;
};

inline Scene& scene()
{
    static Scene s;
    return s;
}

} // namespace xebench
