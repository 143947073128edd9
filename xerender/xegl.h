#pragma once

// The GL layer's view of the current context: the GL manager with the
// version, vendor class, limits and video memory; GL error checks, the GL
// debug-output callback and the failure log of a debug session; and the
// scopes that switch GL capabilities and the depth state and restore them.
//
// Everything here runs on the thread that owns the current context, except
// mVRAM, which the window thread's video-memory query may raise.

#include "xesd.h"

#include <atomic>
#include <cstdint>
#include <string>
#include <unordered_map>

class xeofstream;

// Set by the application at start-up. gGLDebugChecks switches every GL error
// and state check on; gDebugSessionMode records failures in the failure log
// instead of ending the program.
extern bool gDebugSessionMode;
extern bool gGLDebugSessionMode;
extern bool gGLDebugChecks;
extern bool gHeadlessMode;

// The failure log of a debug session, "test_failures.log".
extern xeofstream gFailLog;
void xe_init_fail_log(const std::string& filename);
void xe_close_fail_log();
// In a debug session: writes a time-stamped entry with the calling thread's
// stack trace to the failure log; the caller goes on. Otherwise nothing.
void xe_fail(const std::string& message);
// With GL debugging on (gGLDebugChecks): prints the time, the message and the
// calling thread's stack trace to standard output; the caller goes on.
void gl_debug_fail(const std::string& message);

// The window's viewport (x, y, width, height), set by the window and the
// drawing code; what the window gets back when no render target is bound.
extern std::int32_t gWindowViewport[4];

// When checks are on, do_assert_glerror.
void assert_glerror();
// Reads one pending GL error and reports it: a failure-log entry in a debug
// session, otherwise fatal. Further pending errors wait for the next check.
void do_assert_glerror();
// Discards two pending GL errors.
void clear_glerror();
std::uint32_t get_gl_error();
// The GL debug-output callback.
void gl_debug_callback(std::uint32_t source, std::uint32_t type, std::uint32_t id, std::uint32_t severity,
                       std::int32_t length, const char* message, const void* userParam);

class XeGLManager
{
public:
    XeGLManager() = default;

    // On the context the window first creates: extension flags.
    void initWGL();
    // On the real context: versions, vendor class, entry points, video
    // memory and limits. Always true; a second call without shutdown is
    // fatal.
    bool initGL();
    void initExtensions();
    // Before the context goes away.
    void shutdown();

    void printGLInfoString();
    void asXeSD(XeSD& map);
    void fillGLInfo(XeSD& info);
    std::string getVendorRendererString() const;

    bool mInitialized = false;
    bool mGLDisabled = false;
    std::int32_t mMaxSamples = 0;
    std::int32_t mNumTextureImageUnits = 1;
    std::int32_t mMaxSampleMaskWords = 0;
    std::int32_t mMaxColorTextureSamples = 0;
    std::int32_t mMaxDepthTextureSamples = 0;
    std::int32_t mMaxIntegerSamples = 0;
    std::int32_t mMaxVertexRange = 0;
    std::int32_t mMaxIndexRange = 0;
    std::int32_t mMaxTextureSize = 0;
    float mMaxAnisotropy = 0.0f;
    std::int32_t mMaxUniformBlockSize = 0;
    std::int32_t mMaxVaryingVectors = 0;
    // Cube-map textures (core since GL 1.3).
    bool mHasCubeMap = false;
    bool mHasCubeMapArray = false;
    bool mHasDebugOutput = false;
    bool mHasAMDAssociations = false;
    bool mHasNVXGpuMemoryInfo = false;
    bool mIsATI = false;
    bool mIsNVIDIA = false;
    bool mIsIntel = false;
    bool mIsApple = false;
    std::int32_t mDownScaleMethod = 0;
    bool mHasRequirements = true;
    std::int32_t mGLVersionMajor = 1;
    std::int32_t mGLVersionMinor = 0;
    std::int32_t mGLVersionRelease = 0;
    float mGLVersion = 1.0f;
    std::int32_t mGLSLVersionMajor = 0;
    std::int32_t mGLSLVersionMinor = 0;
    std::string mDriverVersion;
    std::string mGLVersionString;
    // Megabytes; the window thread's adapter query may write it while the
    // main thread reads it.
    std::atomic<std::uint32_t> mVRAM{0};
    std::string mGLVendor;
    std::string mGPUVendor;
    std::string mGLRenderer;

    // The identity reported in headless mode.
    static constexpr const char* HEADLESS_VENDOR_STRING = "Marrow Lab";
    static constexpr const char* HEADLESS_RENDERER_STRING = "Headless";
    static constexpr const char* HEADLESS_VERSION_STRING = "1.0";

private:
    void initVendorClass();
    void detectVRAM();
    void readLimits();
};

extern XeGLManager gGLManager;

// GL_VERSION: "major.minor[.release][ driver]". Outputs start at 0 and empty;
// a null text leaves them so.
void parse_gl_version(const char* text, std::int32_t* major, std::int32_t* minor, std::int32_t* release,
                      std::string* driver, std::string* whole);
void parse_glsl_version(const char* text, std::int32_t* major, std::int32_t* minor);

// One GL capability switched for the guard's lifetime. enabled: 1 enables,
// 0 disables, -2 keeps the current state and only remembers it. A guard for
// capability 0 does nothing.
class XeGLState
{
public:
    XeGLState(std::uint32_t state, std::int32_t enabled);
    ~XeGLState();
    XeGLState(const XeGLState&) = delete;
    XeGLState& operator=(const XeGLState&) = delete;

    void setEnabled(std::int32_t enabled);

    // With checks on: the blend functions must be at their defaults and
    // every cached capability must match GL (fatal otherwise).
    static void checkStates();
    static void dumpStates();

    // What the GL layer believes each capability's state is; a look-up of
    // an unknown capability records it as disabled.
    static std::unordered_map<std::uint32_t, bool> sStateMap;

    // Draws what the calling thread's renderer has batched, before a state
    // change; installed by the renderer.
    using FlushFunction = void (*)();
    static void setFlushFunction(FlushFunction flush);
    static void flush();

protected:
    std::uint32_t mState;
    bool mWasEnabled = false;
    bool mIsEnabled = false;

private:
    void apply(std::int32_t enabled);
};

// The depth test, function and write mask for the guard's lifetime, against
// a process-wide cache of GL's depth state.
class XeGLDepthTest
{
public:
    XeGLDepthTest(bool depthEnabled, bool writeEnabled = true, std::uint32_t depthFunc = 0x0203 /* GL_LEQUAL */);
    ~XeGLDepthTest();
    XeGLDepthTest(const XeGLDepthTest&) = delete;
    XeGLDepthTest& operator=(const XeGLDepthTest&) = delete;

    // With checks on: GL's depth state must match the cache.
    static void checkState();

    static bool sDepthEnabled;
    static std::uint32_t sDepthFunc;
    static bool sWriteEnabled;

private:
    static void set(bool enabled, std::uint32_t func, bool write);

    bool mPrevDepthEnabled;
    std::uint32_t mPrevDepthFunc;
    bool mPrevWriteEnabled;
};

// Squashes everything drawn while it lives to just in front of the far plane
// (a higher layer lands nearer), by pushing a flattened projection on the
// renderer's projection stack.
class XeGLFarClipSquash
{
public:
    // The current scene projection, layer 0.
    XeGLFarClipSquash();
    // projection: 16 floats, column-major.
    XeGLFarClipSquash(const float* projection, std::uint32_t layer);
    ~XeGLFarClipSquash();
    XeGLFarClipSquash(const XeGLFarClipSquash&) = delete;
    XeGLFarClipSquash& operator=(const XeGLFarClipSquash&) = delete;
};

// The sky is drawn without face culling, squashed to the far plane.
class XeGLSkyBoxState
{
public:
    XeGLSkyBoxState() = default;

private:
    XeGLState mCullFace{0x0B44 /* GL_CULL_FACE */, 0};
    XeGLFarClipSquash mSquash;
};

class XeGLSkyBoxDepthState
{
public:
    XeGLSkyBoxDepthState(bool depthTest, bool depthWrite)
        : mDepth(depthTest, depthTest && depthWrite, 0x0203 /* GL_LEQUAL */)
    {
    }

private:
    XeGLSkyBoxState mSkyBox;
    XeGLDepthTest mDepth;
};

class XeGLSkyBoxBlendState
{
public:
    XeGLSkyBoxBlendState(bool depthTest, bool depthWrite);

private:
    XeGLSkyBoxDepthState mDepthState;
    XeGLState mBlend{0x0BE2 /* GL_BLEND */, 1};
};
