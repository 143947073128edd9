#include "xegl.h"

#include "glh_extensions.h"
#include "xedxhardware.h"
#include "xegldispatch.h"
#include "xeimagegl.h"
#include "xerender.h"

#include "xeerror.h"
#include "xefile.h"
#include "xestacktrace.h"
#include "xestringutil.h"

#include <epoxy/gl.h>
#include <epoxy/glx.h>

#include <algorithm>
// After epoxy, whose header stands in for the system GL header GLU includes.
#include <GL/glu.h>

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <vector>

bool gDebugSessionMode = false;
bool gGLDebugSessionMode = false;
bool gGLDebugChecks = false;
bool gHeadlessMode = false;

xeofstream gFailLog;

XeGLManager gGLManager;

std::int32_t gWindowViewport[4] = {0, 0, 0, 0};

namespace
{
std::string hexText(std::uint32_t value, int width = 0)
{
    char buffer[16];
    std::snprintf(buffer, sizeof(buffer), "%0*x", width, value);
    return buffer;
}

std::string rawGLString(std::uint32_t name)
{
    const unsigned char* text = xe_gl().getString(name);
    return text ? reinterpret_cast<const char*>(text) : "";
}

std::int32_t getInteger(std::uint32_t name, std::int32_t current)
{
    // A query GL does not know leaves the value as it was.
    std::int32_t value = current;
    xe_gl().getIntegerv(name, &value);
    return value;
}

bool isSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

// The whole part as a signed 32-bit number; 0 when it is not one.
std::int32_t toS32(std::string_view part)
{
    std::int32_t value = 0;
    const auto result = std::from_chars(part.data(), part.data() + part.size(), value);
    return result.ec == std::errc() && result.ptr == part.data() + part.size() ? value : 0;
}

XeGLState::FlushFunction sFlushFunction = nullptr;
} // namespace

// ---------------------------------------------------------------------------
// Failure log and error checks

void xe_init_fail_log(const std::string& filename)
{
    gFailLog.open(filename, std::ios_base::out | std::ios_base::trunc);
}

void xe_close_fail_log()
{
    gFailLog.close();
}

void xe_fail(const std::string& message)
{
    if (!gDebugSessionMode)
    {
        return;
    }
    gFailLog << XeError::utcTimestamp() << " " << message << "\n";
    gFailLog << "Stack Trace:\n";
    std::vector<std::string> lines;
    getCallStackLines(lines);
    for (const std::string& line : lines)
    {
        gFailLog << line << "\n";
    }
    gFailLog << "End of Stack Trace.\n\n";
    gFailLog.flush();
}

void gl_debug_fail(const std::string& message)
{
    if (!gGLDebugChecks)
    {
        return;
    }
    std::vector<std::string> lines;
    getCallStackLines(lines);
    std::string text = XeError::utcTimestamp() + " " + message + "\nStack Trace:\n";
    for (const std::string& line : lines)
    {
        text += line + "\n";
    }
    text += "End of Stack Trace.\n";
    std::fputs(text.c_str(), stdout);
    std::fflush(stdout);
}

void assert_glerror()
{
    if (gGLDebugChecks)
    {
        do_assert_glerror();
    }
}

void do_assert_glerror()
{
    const std::uint32_t code = xe_gl().getError();
    if (code == 0)
    {
        return;
    }
    const GLubyte* text = gluErrorString(code);
    if (text)
    {
        XE_WARNS("RenderState") << "GL Error:" << code;
        XE_WARNS("RenderState") << "GL Error String:" << reinterpret_cast<const char*>(text);
        if (gDebugSessionMode)
        {
            gFailLog << "GL Error:" << reinterpret_cast<const char*>(text) << std::endl;
        }
    }
    else
    {
        XE_WARNS("RenderState") << "GL Error: UNKNOWN 0x" << hexText(code);
        if (gDebugSessionMode)
        {
            gFailLog << "GL Error: UNKNOWN 0x" << hexText(code) << std::endl;
        }
    }
    if (gDebugSessionMode)
    {
        xe_fail("assert_glerror failed");
        return;
    }
    XE_ERRS() << "One or more unhandled GL errors.";
}

void clear_glerror()
{
    xe_gl().getError();
    xe_gl().getError();
}

std::uint32_t get_gl_error()
{
    return xe_gl().getError();
}

void gl_debug_callback(std::uint32_t source, std::uint32_t type, std::uint32_t id, std::uint32_t severity,
                       std::int32_t, const char* message, const void*)
{
    if (gGLManager.mGLDisabled && severity == GL_DEBUG_SEVERITY_HIGH && source == GL_DEBUG_SOURCE_API &&
        type == GL_DEBUG_TYPE_ERROR && id == GL_INVALID_VALUE)
    {
        // Expected while GL objects are being released.
        return;
    }
    const char* text = message ? message : "";
    static constexpr const char* kIgnoredPrefixes[] = {
        "Buffer detailed info:",
        "Program undefined behavior warning: The current GL state uses a sampler (0) that has depth "
        "comparisons enabled",
    };
    for (const char* prefix : kIgnoredPrefixes)
    {
        if (std::strncmp(text, prefix, std::strlen(prefix)) == 0)
        {
            return;
        }
    }
    const bool high = severity == GL_DEBUG_SEVERITY_HIGH;
    XE_WARNS() << (high ? "----- GL ERROR --------" : "----- GL WARNING -------");
    XE_WARNS() << "Type: " << hexText(type);
    XE_WARNS() << "ID: " << hexText(id);
    XE_WARNS() << "Severity: " << hexText(severity);
    XE_WARNS() << "Message: " << text;
    XE_WARNS() << "-----------------------";
    if (high && !gGLManager.mGLDisabled)
    {
        XE_ERRS() << "Halting on GL Error";
    }
}

// ---------------------------------------------------------------------------
// Version parsing

namespace
{
// "major.minor": the major part up to the first '.', the minor part up to
// the next '.' or white space. Returns where the minor part ended (npos
// without a '.').
std::size_t parseMajorMinor(std::string_view all, std::int32_t* major, std::int32_t* minor)
{
    std::size_t at = all.find('.');
    *major = toS32(all.substr(0, at));
    if (at == std::string_view::npos)
    {
        return at;
    }
    const std::size_t start = at + 1;
    at = start;
    while (at < all.size() && all[at] != '.' && !isSpace(all[at]))
    {
        ++at;
    }
    *minor = toS32(all.substr(start, at - start));
    return at;
}
} // namespace

void parse_gl_version(const char* text, std::int32_t* major, std::int32_t* minor, std::int32_t* release,
                      std::string* driver, std::string* whole)
{
    *major = 0;
    *minor = 0;
    *release = 0;
    driver->clear();
    whole->clear();
    if (!text)
    {
        return;
    }
    *whole = text;
    const std::string_view all(text);
    std::size_t at = parseMajorMinor(all, major, minor);
    if (at == std::string_view::npos)
    {
        return;
    }
    if (at < all.size() && all[at] == '.')
    {
        const std::size_t start = at + 1;
        at = start;
        while (at < all.size() && !isSpace(all[at]))
        {
            ++at;
        }
        *release = toS32(all.substr(start, at - start));
    }
    while (at < all.size() && isSpace(all[at]))
    {
        ++at;
    }
    if (at < all.size())
    {
        *driver = std::string(all.substr(at));
    }
}

void parse_glsl_version(const char* text, std::int32_t* major, std::int32_t* minor)
{
    *major = 0;
    *minor = 0;
    if (text)
    {
        parseMajorMinor(text, major, minor);
    }
}

// ---------------------------------------------------------------------------
// GL manager

void XeGLManager::initWGL()
{
    if (!glh_load_extensions("WGL_ARB_pixel_format"))
    {
        XE_WARNS("RenderInit") << "No ARB pixel format extensions";
    }
    // libepoxy resolves the context-creation entry points on use; only
    // their presence matters here.
    if (!glh_has_extension("GLX_ARB_create_context") && !glh_has_extension("EGL_KHR_create_context"))
    {
        XE_WARNS("RenderInit") << "No ARB create context extensions";
    }
    mHasAMDAssociations = glh_has_extension("GLX_AMD_gpu_association");
    mHasNVXGpuMemoryInfo = glh_has_extension("GL_NVX_gpu_memory_info");
    if (!glh_load_extensions("WGL_ARB_pbuffer"))
    {
        XE_WARNS("RenderInit") << "No ARB WGL PBuffer extensions";
    }
    if (!glh_load_extensions("WGL_ARB_render_texture"))
    {
        XE_WARNS("RenderInit") << "No ARB WGL render texture extensions";
    }
}

bool XeGLManager::initGL()
{
    if (mInitialized)
    {
        XE_ERRS("RenderInit") << "Calling init on XeGLManager after already initialized!";
    }
    mGLVendor = rawGLString(GL_VENDOR);
    XeStringUtil::toUpper(mGLVendor);
    mGLRenderer = rawGLString(GL_RENDERER);
    XeStringUtil::toUpper(mGLRenderer);

    parse_gl_version(reinterpret_cast<const char*>(xe_gl().getString(GL_VERSION)), &mGLVersionMajor,
                     &mGLVersionMinor, &mGLVersionRelease, &mDriverVersion, &mGLVersionString);
    mGLVersion = static_cast<float>(mGLVersionMinor) * 0.1f + static_cast<float>(mGLVersionMajor);
    if (mGLVersion >= 2.0f)
    {
        parse_glsl_version(reinterpret_cast<const char*>(xe_gl().getString(GL_SHADING_LANGUAGE_VERSION)),
                           &mGLSLVersionMajor, &mGLSLVersionMinor);
    }

    if (mGLVersion < 2.1f)
    {
        XeImageGL::sCompressTextures = false;
    }
    else if (XeImageGL::sCompressTextures)
    {
        xe_gl().hint(GL_TEXTURE_COMPRESSION_HINT, GL_NICEST);
    }

    initVendorClass();
    initExtensions();
    detectVRAM();
    readLimits();
    // What the window thread's adapter queries need of this context; the
    // memory figure stays ours and is only raised through its atomic.
    XeDXHardware::setGLMemoryFields({&mHasAMDAssociations, &mHasNVXGpuMemoryInfo, &mIsIntel, &mVRAM});
    XeDXHardware::setGLAdapterInfo({mGLRenderer, mDriverVersion, xe_gl().rendererVideoMemoryMESA()});

    XeGLState::sStateMap[GL_DITHER] = true;
    XeGLState::sStateMap[GL_MULTISAMPLE] = false;
    xe_gl().disable(GL_MULTISAMPLE);
    return true;
}

void XeGLManager::initVendorClass()
{
    if (mGLVendor.compare(0, 4, "ATI ") == 0)
    {
        mGPUVendor = "AMD";
        mIsATI = true;
    }
    else if (mGLVendor.find("NVIDIA ") != std::string::npos)
    {
        mGPUVendor = "NVIDIA";
        mIsNVIDIA = true;
    }
    else if (mGLVendor.find("INTEL") != std::string::npos)
    {
        mGPUVendor = "INTEL";
        mIsIntel = true;
    }
    else if (mGLVendor.find("APPLE") != std::string::npos)
    {
        mGPUVendor = "APPLE";
        mIsApple = true;
    }
    else
    {
        mGPUVendor = "MISC";
    }
}

void XeGLManager::detectVRAM()
{
    const std::uint32_t fallback = mVRAM.exchange(0);
    if (mHasAMDAssociations)
    {
        const std::uint32_t count = xe_gl().getGPUIDsAMD(0, nullptr);
        if (count != 0)
        {
            std::vector<std::uint32_t> ids(count);
            const std::uint32_t filled = std::min(count, xe_gl().getGPUIDsAMD(count, ids.data()));
            std::uint32_t largest = 0;
            for (std::uint32_t i = 0; i < filled; ++i)
            {
                // Room for four values, whatever unit the driver counts the
                // size in.
                std::uint32_t value[4] = {0, 0, 0, 0};
                xe_gl().getGPUInfoAMD(ids[i], GLX_GPU_RAM_AMD, GL_UNSIGNED_INT, 4, value);
                largest = std::max(largest, value[0]);
            }
            mVRAM = largest;
            if (largest != 0)
            {
                XE_WARNS("RenderInit") << "VRAM Detected (AMDAssociations):" << largest;
            }
        }
    }
    else if (mHasNVXGpuMemoryInfo)
    {
        const std::int32_t kilobytes = getInteger(GL_GPU_MEMORY_INFO_DEDICATED_VIDMEM_NVX, 0);
        const std::uint32_t megabytes = kilobytes > 0 ? static_cast<std::uint32_t>(kilobytes) / 1024 : 0;
        mVRAM = megabytes;
        if (megabytes != 0)
        {
            XE_WARNS("RenderInit") << "VRAM Detected (NVXGpuMemoryInfo):" << megabytes;
        }
    }
    if (mVRAM < 256 && fallback != 0)
    {
        mVRAM = fallback;
        XE_WARNS("RenderInit") << "VRAM detected via MemInfo OpenGL extension most likely broken. Reverting to "
                               << fallback << " MB";
    }
}

void XeGLManager::readLimits()
{
    mNumTextureImageUnits = getInteger(GL_MAX_TEXTURE_IMAGE_UNITS, mNumTextureImageUnits);
    mMaxColorTextureSamples = getInteger(GL_MAX_COLOR_TEXTURE_SAMPLES, mMaxColorTextureSamples);
    mMaxDepthTextureSamples = getInteger(GL_MAX_DEPTH_TEXTURE_SAMPLES, mMaxDepthTextureSamples);
    mMaxIntegerSamples = getInteger(GL_MAX_INTEGER_SAMPLES, mMaxIntegerSamples);
    mMaxSampleMaskWords = getInteger(GL_MAX_SAMPLE_MASK_WORDS, mMaxSampleMaskWords);
    mMaxSamples = getInteger(GL_MAX_SAMPLES, mMaxSamples);
    mMaxVaryingVectors = getInteger(GL_MAX_VARYING_VECTORS, mMaxVaryingVectors);
    mMaxUniformBlockSize = std::min(getInteger(GL_MAX_UNIFORM_BLOCK_SIZE, mMaxUniformBlockSize), 65536);
    if (mGLVersion >= 4.59f)
    {
        xe_gl().getFloatv(GL_MAX_TEXTURE_MAX_ANISOTROPY, &mMaxAnisotropy);
    }
}

void XeGLManager::initExtensions()
{
    mHasCubeMap = mGLVersion >= 1.29f;
    mHasCubeMapArray = mGLVersion >= 3.99f;
    mHasDebugOutput = mGLVersion >= 4.29f;
    mMaxVertexRange = getInteger(GL_MAX_ELEMENTS_VERTICES, mMaxVertexRange);
    mMaxIndexRange = getInteger(GL_MAX_ELEMENTS_INDICES, mMaxIndexRange);
    mMaxTextureSize = getInteger(GL_MAX_TEXTURE_SIZE, mMaxTextureSize);
    mInitialized = true;
    glh_load_entry_points(mGLVersion);
}

void XeGLManager::shutdown()
{
    if (!mInitialized)
    {
        return;
    }
    xe_gl().finish();
    if (gGLDebugChecks)
    {
        do_assert_glerror();
    }
    mInitialized = false;
}

void XeGLManager::printGLInfoString()
{
    if (gHeadlessMode)
    {
        XE_INFOS("RenderInit") << "GL_VENDOR:     " << HEADLESS_VENDOR_STRING;
        XE_INFOS("RenderInit") << "GL_RENDERER:   " << HEADLESS_RENDERER_STRING;
        XE_INFOS("RenderInit") << "GL_VERSION:    " << HEADLESS_VERSION_STRING;
    }
    else
    {
        XE_INFOS("RenderInit") << "GL_VENDOR:     " << rawGLString(GL_VENDOR);
        XE_INFOS("RenderInit") << "GL_RENDERER:   " << rawGLString(GL_RENDERER);
        XE_INFOS("RenderInit") << "GL_VERSION:    " << rawGLString(GL_VERSION);
    }
    std::string extensions = gGLHExtensionString ? gGLHExtensionString : "";
    std::replace(extensions.begin(), extensions.end(), ' ', '\n');
    XE_DEBUGS("RenderInit") << "GL_EXTENSIONS:\n" << extensions;
}

void XeGLManager::asXeSD(XeSD& map)
{
    map["gpu_vendor"] = mGPUVendor;
    map["gpu_version"] = mDriverVersion;
    map["opengl_version"] = mGLVersionString;
    map["vram"] = static_cast<XeSD::Integer>(mVRAM.load());
    map["max_samples"] = mMaxSamples;
    map["num_texture_image_units"] = mNumTextureImageUnits;
    map["max_sample_mask_words"] = mMaxSampleMaskWords;
    map["max_color_texture_samples"] = mMaxColorTextureSamples;
    map["max_depth_texture_samples"] = mMaxDepthTextureSamples;
    map["max_integer_samples"] = mMaxIntegerSamples;
    map["max_vertex_range"] = mMaxVertexRange;
    map["max_index_range"] = mMaxIndexRange;
    map["max_texture_size"] = mMaxTextureSize;
    map["is_ati"] = mIsATI;
    map["is_nvidia"] = mIsNVIDIA;
    map["is_intel"] = mIsIntel;
    map["gl_renderer"] = mGLRenderer;
}

void XeGLManager::fillGLInfo(XeSD& info)
{
    XeSD& gl = info["GLInfo"];
    if (gHeadlessMode)
    {
        gl["GLVendor"] = HEADLESS_VENDOR_STRING;
        gl["GLRenderer"] = HEADLESS_RENDERER_STRING;
        gl["GLVersion"] = HEADLESS_VERSION_STRING;
        return;
    }
    gl["GLVendor"] = rawGLString(GL_VENDOR);
    gl["GLRenderer"] = rawGLString(GL_RENDERER);
    gl["GLVersion"] = rawGLString(GL_VERSION);
    XeSD& list = gl["GLExtensions"];
    std::string_view rest(gGLHExtensionString ? gGLHExtensionString : "");
    while (!rest.empty())
    {
        const std::size_t end = rest.find(' ');
        const std::string_view word = rest.substr(0, end);
        if (!word.empty())
        {
            list.pushBack(std::string(word));
        }
        if (end == std::string_view::npos)
        {
            break;
        }
        rest.remove_prefix(end + 1);
    }
}

std::string XeGLManager::getVendorRendererString() const
{
    if (gHeadlessMode)
    {
        return std::string(HEADLESS_VENDOR_STRING) + " " + HEADLESS_RENDERER_STRING;
    }
    return rawGLString(GL_VENDOR) + " " + rawGLString(GL_RENDERER);
}

// ---------------------------------------------------------------------------
// Capability scopes

std::unordered_map<std::uint32_t, bool> XeGLState::sStateMap;

void XeGLState::setFlushFunction(FlushFunction flush)
{
    sFlushFunction = flush;
}

void XeGLState::flush()
{
    if (sFlushFunction)
    {
        sFlushFunction();
    }
}

XeGLState::XeGLState(std::uint32_t state, std::int32_t enabled) : mState(state)
{
    if (mState == 0)
    {
        return;
    }
    mWasEnabled = sStateMap[mState];
    apply(enabled);
}

void XeGLState::setEnabled(std::int32_t enabled)
{
    if (mState != 0)
    {
        apply(enabled);
    }
}

void XeGLState::apply(std::int32_t enabled)
{
    bool& cached = sStateMap[mState];
    if (enabled == -2)
    {
        mIsEnabled = cached;
    }
    else if (enabled == 1)
    {
        if (!cached)
        {
            flush();
            xe_gl().enable(mState);
            cached = true;
        }
        mIsEnabled = true;
    }
    else if (enabled == 0)
    {
        if (cached)
        {
            flush();
            xe_gl().disable(mState);
            cached = false;
        }
        mIsEnabled = false;
    }
    else
    {
        mIsEnabled = true;
    }
}

XeGLState::~XeGLState()
{
    if (mState == 0)
    {
        return;
    }
    if (gGLDebugChecks && sStateMap[mState] != xe_gl().isEnabled(mState))
    {
        if (gDebugSessionMode)
        {
            xe_fail("GL enabled state does not match expected");
        }
        else
        {
            XE_ERRS() << "ASSERT (sStateMap[mState] == glIsEnabled(mState))";
        }
    }
    if (mIsEnabled != mWasEnabled)
    {
        flush();
        if (mWasEnabled)
        {
            xe_gl().enable(mState);
        }
        else
        {
            xe_gl().disable(mState);
        }
        sStateMap[mState] = mWasEnabled;
    }
}

void XeGLState::checkStates()
{
    if (!gGLDebugChecks)
    {
        return;
    }
    std::int32_t srcRGB = 0;
    std::int32_t dstRGB = 0;
    std::int32_t srcAlpha = 0;
    std::int32_t dstAlpha = 0;
    xe_gl().getIntegerv(GL_BLEND_SRC_RGB, &srcRGB);
    xe_gl().getIntegerv(GL_BLEND_DST_RGB, &dstRGB);
    xe_gl().getIntegerv(GL_BLEND_SRC_ALPHA, &srcAlpha);
    xe_gl().getIntegerv(GL_BLEND_DST_ALPHA, &dstAlpha);
    XE_ASSERT(srcRGB == GL_SRC_ALPHA);
    XE_ASSERT(srcAlpha == GL_SRC_ALPHA);
    XE_ASSERT(dstRGB == GL_ONE_MINUS_SRC_ALPHA);
    XE_ASSERT(dstAlpha == GL_ONE_MINUS_SRC_ALPHA);
    for (const auto& [state, enabled] : sStateMap)
    {
        if (enabled != xe_gl().isEnabled(state))
        {
            dumpStates();
            XE_ERRS("RenderState") << "XeGLState error. State: 0x" << hexText(state, 4);
        }
    }
}

void XeGLState::dumpStates()
{
    XE_INFOS("RenderState") << "GL States:";
    for (const auto& [state, enabled] : sStateMap)
    {
        XE_INFOS("RenderState") << " 0x" << hexText(state, 4) << " : " << (enabled ? "true" : "false");
    }
}

// ---------------------------------------------------------------------------
// Depth scope

bool XeGLDepthTest::sDepthEnabled = false;
std::uint32_t XeGLDepthTest::sDepthFunc = GL_LESS;
bool XeGLDepthTest::sWriteEnabled = true;

XeGLDepthTest::XeGLDepthTest(bool depthEnabled, bool writeEnabled, std::uint32_t depthFunc)
    : mPrevDepthEnabled(sDepthEnabled), mPrevDepthFunc(sDepthFunc), mPrevWriteEnabled(sWriteEnabled)
{
    if (gGLDebugChecks)
    {
        do_assert_glerror();
    }
    checkState();
    // Writing without testing is not offered: the mask follows the test.
    set(depthEnabled, depthFunc, depthEnabled && writeEnabled);
}

XeGLDepthTest::~XeGLDepthTest()
{
    checkState();
    set(mPrevDepthEnabled, mPrevDepthFunc, mPrevWriteEnabled);
}

void XeGLDepthTest::set(bool enabled, std::uint32_t func, bool write)
{
    if (enabled != sDepthEnabled)
    {
        XeGLState::flush();
        if (enabled)
        {
            xe_gl().enable(GL_DEPTH_TEST);
        }
        else
        {
            xe_gl().disable(GL_DEPTH_TEST);
        }
        sDepthEnabled = enabled;
    }
    if (func != sDepthFunc)
    {
        XeGLState::flush();
        xe_gl().depthFunc(func);
        sDepthFunc = func;
    }
    if (write != sWriteEnabled)
    {
        XeGLState::flush();
        xe_gl().depthMask(write);
        sWriteEnabled = write;
    }
}

void XeGLDepthTest::checkState()
{
    if (!gGLDebugChecks)
    {
        return;
    }
    std::int32_t func = 0;
    std::int32_t write = 0;
    xe_gl().getIntegerv(GL_DEPTH_FUNC, &func);
    xe_gl().getIntegerv(GL_DEPTH_WRITEMASK, &write);
    const bool enabled = xe_gl().isEnabled(GL_DEPTH_TEST);
    if (static_cast<std::uint32_t>(func) == sDepthFunc && (write != 0) == sWriteEnabled && enabled == sDepthEnabled)
    {
        return;
    }
    if (gDebugSessionMode)
    {
        gFailLog << "Unexpected depth testing state." << std::endl;
    }
    else
    {
        XE_ERRS("RenderState") << "Unexpected depth testing state.";
    }
}

// ---------------------------------------------------------------------------
// Far-plane squash and sky scopes

XeGLFarClipSquash::XeGLFarClipSquash() : XeGLFarClipSquash(get_current_projection().data(), 0) {}

XeGLFarClipSquash::XeGLFarClipSquash(const float* projection, std::uint32_t layer)
{
    const float depth = 0.99999f - static_cast<float>(layer) * 0.0001f;
    XeMatrix16 squashed;
    std::copy(projection, projection + 16, squashed.begin());
    // Clip z becomes w times depth: every vertex lands at that device depth.
    for (int c = 0; c < 4; ++c)
    {
        squashed[4 * c + 2] = squashed[4 * c + 3] * depth;
    }
    const std::uint32_t mode = gGL.getMatrixMode();
    gGL.matrixMode(XeRender::MATRIX_PROJECTION);
    gGL.pushMatrix();
    gGL.loadMatrix(squashed.data());
    gGL.matrixMode(mode);
}

XeGLFarClipSquash::~XeGLFarClipSquash()
{
    const std::uint32_t mode = gGL.getMatrixMode();
    gGL.matrixMode(XeRender::MATRIX_PROJECTION);
    gGL.popMatrix();
    gGL.matrixMode(mode);
}

XeGLSkyBoxBlendState::XeGLSkyBoxBlendState(bool depthTest, bool depthWrite) : mDepthState(depthTest, depthWrite)
{
    // Alpha blending until the blend-type code owns it.
    glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
}
