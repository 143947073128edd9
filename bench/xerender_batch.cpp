// The renderer's batch: one flush of a 600-vertex UI batch when the batch
// cache already holds its buffer (a hit) and when it does not (a miss), and
// the per-vertex cost of vertex3f inside UI frames. XXH64 over the same
// batch bytes, the digest every flush pays, is the anchor. Draw calls reach
// the dispatch layer but not the rasteriser.
#include "xegl.h"
#include "xegldispatch.h"
#include "xeglslshader.h"
#include "xerender.h"
#include "xetestglcontext.h"
#include "xetestshadermgr.h"
#include "xevertexbuffer.h"

#include <benchmark/benchmark.h>
#include <epoxy/gl.h>
#include <xxhash.h>

#include <cstdlib>
#include <memory>
#include <vector>

namespace
{
constexpr int BATCH = 600;

GLuint compile(GLenum type, const char* text)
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

Scene& scene()
{
    static Scene s;
    return s;
}

void sendBatch(float shift)
{
    gGL.begin(XeRender::TRIANGLES);
    gGL.color4ub(200, 100, 50, 255);
    for (int i = 0; i < BATCH; ++i)
    {
        gGL.vertex3f(static_cast<float>(i % 40) * 0.05f - 1.f + shift, static_cast<float>(i / 40) * 0.1f - 1.f, 0.f);
    }
}

void BM_FlushCacheHit(benchmark::State& state)
{
    scene();
    gGL.pushUIMatrix();
    sendBatch(0.f);
    gGL.flush();
    for (auto _ : state)
    {
        state.PauseTiming();
        sendBatch(0.f);
        state.ResumeTiming();
        gGL.flush();
    }
    gGL.popUIMatrix();
}
BENCHMARK(BM_FlushCacheHit);

void BM_FlushCacheMiss(benchmark::State& state)
{
    scene();
    gGL.pushUIMatrix();
    float shift = 0.f;
    for (auto _ : state)
    {
        state.PauseTiming();
        shift += 1e-4f;
        sendBatch(shift);
        state.ResumeTiming();
        gGL.flush();
    }
    gGL.popUIMatrix();
}
BENCHMARK(BM_FlushCacheMiss);

void BM_Vertex3fInUIFrame(benchmark::State& state)
{
    scene();
    gGL.pushUIMatrix();
    gGL.translateUI(10.f, 20.f, 0.f);
    gGL.scaleUI(2.f, 2.f, 1.f);
    for (auto _ : state)
    {
        for (int i = 0; i < BATCH; ++i)
        {
            gGL.vertex3f(static_cast<float>(i), 1.f, 0.f);
        }
        state.PauseTiming();
        gGL.flush();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * BATCH);
    gGL.popUIMatrix();
}
BENCHMARK(BM_Vertex3fInUIFrame);

// The anchor: the digest a flush computes over positions and colours.
void BM_AnchorDigestOfBatch(benchmark::State& state)
{
    std::vector<float> positions(BATCH * 4, 0.5f);
    std::vector<unsigned char> colours(BATCH * 4, 7);
    for (auto _ : state)
    {
        XXH64_state_t* digest = XXH64_createState();
        XXH64_reset(digest, 0);
        XXH64_update(digest, positions.data(), positions.size() * sizeof(float));
        XXH64_update(digest, colours.data(), colours.size());
        benchmark::DoNotOptimize(XXH64_digest(digest));
        XXH64_freeState(digest);
    }
}
BENCHMARK(BM_AnchorDigestOfBatch);
} // namespace
