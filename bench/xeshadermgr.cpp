// Creating a set of 20 GLSL programs cold (preamble, compile and link of
// every file) beside creating the same set from the warm program binary
// cache; the cold path is the anchor, the ratio is what the cache saves.
#include "xedir.h"
#include "xegl.h"
#include "xeglslshader.h"
#include "xetestglcontext.h"
#include "xetestshadermgr.h"
#include "xetesttempdir.h"
#include "xevertexbuffer.h"

#include <benchmark/benchmark.h>
#include <epoxy/gl.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace
{
constexpr int PROGRAMS = 20;

// The driver's own compiled-shader cache would make every "cold" compile a
// cache hit; it is switched off before the context exists.
struct NoDriverShaderCache
{
    NoDriverShaderCache() { setenv("MESA_SHADER_CACHE_DISABLE", "true", 1); }
};

struct Scene
{
    Scene() : manager(std::string(XE_SHADER_DATA_DIR) + "/class")
    {
        if (!context.ok() || !temp.create("shaderbench") || !gDirectoryp->setCacheDir(temp.dir()))
        {
            std::abort();
        }
        gGLManager.mInitialized = true;
        gGLManager.mGLSLVersionMajor = 4;
        gGLManager.mGLSLVersionMinor = 50;
        gGLManager.mGLVersion = 4.5f;
        gGLManager.mGLRenderer = "bench";
        XeVertexBuffer::initClass();
        programs.resize(PROGRAMS);
        for (int i = 0; i < PROGRAMS; ++i)
        {
            programs[i].mName = "bench" + std::to_string(i);
        }
    }

    // Creates the whole set (the shared feature files first, since the last
    // release deleted them) and releases it again.
    void createAll()
    {
        std::int32_t level = 1;
        for (const char* file : {"deferred/textureUtilV.glsl", "objects/nonindexedTextureV.glsl"})
        {
            manager.loadShaderFile(file, level, GL_VERTEX_SHADER, nullptr, 0);
        }
        manager.loadShaderFile("deferred/globalF.glsl", level, GL_FRAGMENT_SHADER, nullptr, 0);
        for (int i = 0; i < PROGRAMS; ++i)
        {
            XeGLSLShader& program = programs[i];
            program.mShaderLevel = 1;
            program.mShaderFiles = {{"test/quadV.glsl", GL_VERTEX_SHADER}, {"test/colourF.glsl", GL_FRAGMENT_SHADER}};
            program.addDefine("BENCH_VARIANT", std::to_string(i));
            if (!program.createShader())
            {
                std::abort();
            }
        }
        for (XeGLSLShader& program : programs)
        {
            program.unload();
        }
    }

    NoDriverShaderCache noDriverCache;
    XeTestGLContext context;
    TempTestDir temp;
    XeTestShaderMgr manager;
    std::vector<XeGLSLShader> programs;
};

Scene& scene()
{
    static Scene s;
    return s;
}

void BM_CreateProgramsCold(benchmark::State& state)
{
    Scene& s = scene();
    s.manager.mBinaryCacheOn = false;
    for (auto _ : state)
    {
        s.createAll();
    }
    state.SetItemsProcessed(state.iterations() * PROGRAMS);
}
BENCHMARK(BM_CreateProgramsCold)->Unit(benchmark::kMillisecond);

void BM_CreateProgramsFromWarmCache(benchmark::State& state)
{
    Scene& s = scene();
    s.manager.initShaderCache(true, XeUUID(), XeUUID());
    s.createAll(); // fills the cache
    for (auto _ : state)
    {
        s.createAll();
    }
    state.SetItemsProcessed(state.iterations() * PROGRAMS);
    s.manager.mBinaryCacheOn = false;
}
BENCHMARK(BM_CreateProgramsFromWarmCache)->Unit(benchmark::kMillisecond);
} // namespace
