#include "xegl.h"

#include "glh_extensions.h"
#include "xetestgldispatch.h"
#include "xetestglcontext.h"

#include "xefile.h"
#include "xelogcapture.h"
#include "xestringutil.h"
#include "xetesttempdir.h"

#include <epoxy/gl.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace
{
// Every test starts with the process flags off and the caches as at start-up,
// on a fresh 4.5 compatibility context.
class GLTest : public XeGLContextTest
{
protected:
    void SetUp() override
    {
        XeGLContextTest::SetUp();
        resetGlobals();
        XeError::attachRecorder(mLog);
    }
    void TearDown() override
    {
        XeError::detachRecorder(mLog);
        resetGlobals();
    }

    static void resetGlobals()
    {
        gGLDebugChecks = false;
        gDebugSessionMode = false;
        gHeadlessMode = false;
        XeGLState::sStateMap.clear();
        XeGLState::setFlushFunction(nullptr);
        XeGLDepthTest::sDepthEnabled = false;
        XeGLDepthTest::sDepthFunc = GL_LESS;
        XeGLDepthTest::sWriteEnabled = true;
        glh_reset_extension_string();
        xe_close_fail_log();
    }

    std::size_t count(XeError::ELevel level, const std::string& part) const { return mLog->count(level, part); }

    std::shared_ptr<CaptureRecorder> mLog = std::make_shared<CaptureRecorder>();
};

using GLDeathTest = GLTest;

void dieWithRecords()
{
    XeError::attachRecorder(std::make_shared<StderrTestRecorder>());
}
} // namespace

// ---------------------------------------------------------------------------
// Version strings

TEST(GLVersionParse, SplitsVersionAndDriverText)
{
    const struct
    {
        const char* mText;
        std::int32_t mMajor, mMinor, mRelease;
        const char* mDriver;
    } cases[] = {
        {"4.6.0 NVIDIA 537.13", 4, 6, 0, "NVIDIA 537.13"},
        {"3.3", 3, 3, 0, ""},
        {"4.5 (Core Profile) Mesa 22.3.6", 4, 5, 0, "(Core Profile) Mesa 22.3.6"},
        {"2.1.7   Vendor", 2, 1, 7, "Vendor"},
        {"4.6.0", 4, 6, 0, ""},
        {"x.y", 0, 0, 0, ""},
        {"", 0, 0, 0, ""},
    };
    for (const auto& c : cases)
    {
        std::int32_t major = -1, minor = -1, release = -1;
        std::string driver = "old", whole = "old";
        parse_gl_version(c.mText, &major, &minor, &release, &driver, &whole);
        EXPECT_EQ(c.mMajor, major) << c.mText;
        EXPECT_EQ(c.mMinor, minor) << c.mText;
        EXPECT_EQ(c.mRelease, release) << c.mText;
        EXPECT_EQ(c.mDriver, driver) << c.mText;
        EXPECT_EQ(c.mText, whole);
    }

    std::int32_t major = 9, minor = 9, release = 9;
    std::string driver = "old", whole = "old";
    parse_gl_version(nullptr, &major, &minor, &release, &driver, &whole);
    EXPECT_EQ(0, major + minor + release);
    EXPECT_EQ("", driver + whole);
}

TEST(GLVersionParse, ShadingLanguageKeepsTheMinorAsWritten)
{
    const struct
    {
        const char* mText;
        std::int32_t mMajor, mMinor;
    } cases[] = {
        {"4.60 NVIDIA", 4, 60}, {"1.20", 1, 20}, {"4.50.1 x", 4, 50}, {"", 0, 0}, {nullptr, 0, 0},
    };
    for (const auto& c : cases)
    {
        std::int32_t major = -1, minor = -1;
        parse_glsl_version(c.mText, &major, &minor);
        EXPECT_EQ(c.mMajor, major) << (c.mText ? c.mText : "(null)");
        EXPECT_EQ(c.mMinor, minor) << (c.mText ? c.mText : "(null)");
    }
}

// ---------------------------------------------------------------------------
// GL manager

TEST_F(GLTest, VendorStringChoosesTheVendorClass)
{
    const struct
    {
        const char* mVendor;
        const char* mClass;
        bool mATI, mNVIDIA, mIntel, mApple;
    } cases[] = {
        {"ATI Technologies Inc.", "AMD", true, false, false, false},
        {"Advanced Micro Devices, Inc.", "MISC", false, false, false, false},
        {"NVIDIA Corporation", "NVIDIA", false, true, false, false},
        {"NVIDIA", "MISC", false, false, false, false},
        {"Intel Open Source Technology Center", "INTEL", false, false, true, false},
        {"apple inc.", "APPLE", false, false, false, true},
        {"Mesa/X.org", "MISC", false, false, false, false},
    };
    for (const auto& c : cases)
    {
        XeTestGLDispatch gl;
        gl.setString(GL_VENDOR, c.mVendor);
        XeGLManager manager;
        EXPECT_TRUE(manager.initGL());
        EXPECT_EQ(c.mClass, manager.mGPUVendor) << c.mVendor;
        EXPECT_EQ(c.mATI, manager.mIsATI) << c.mVendor;
        EXPECT_EQ(c.mNVIDIA, manager.mIsNVIDIA) << c.mVendor;
        EXPECT_EQ(c.mIntel, manager.mIsIntel) << c.mVendor;
        EXPECT_EQ(c.mApple, manager.mIsApple) << c.mVendor;
        std::string upper = c.mVendor;
        XeStringUtil::toUpper(upper);
        EXPECT_EQ(upper, manager.mGLVendor);
        EXPECT_EQ(c.mVendor, manager.getVendorRendererString().substr(0, upper.size()));
    }
}

TEST_F(GLTest, VideoMemoryFromTheDriverWithItsFallBack)
{
    const struct
    {
        std::int32_t mKilobytes;
        std::uint32_t mFallBack;
        std::uint32_t mExpected;
        bool mReverted;
    } cases[] = {
        {2097151, 0, 2047, false},
        {102400, 4096, 4096, true},
        {102400, 0, 100, false},
        {1048576, 512, 1024, false},
        {-5, 0, 0, false},
    };
    for (const auto& c : cases)
    {
        mLog->mRecords.clear();
        XeTestGLDispatch gl;
        gl.mIntegers[GL_GPU_MEMORY_INFO_DEDICATED_VIDMEM_NVX] = c.mKilobytes;
        XeGLManager manager;
        manager.mHasNVXGpuMemoryInfo = true;
        manager.mVRAM = c.mFallBack;
        manager.initGL();
        EXPECT_EQ(c.mExpected, manager.mVRAM.load()) << c.mKilobytes;
        EXPECT_EQ(c.mReverted ? 1u : 0u,
                  count(XeError::LEVEL_WARN,
                        "most likely broken. Reverting to " + std::to_string(c.mFallBack) + " MB"))
            << c.mKilobytes;
    }
}

TEST_F(GLTest, VideoMemoryFromGPUAssociationTakesTheLargestGPU)
{
    XeTestGLDispatch gl;
    gl.mGPURam = {512, 3072, 1024};
    gl.mIntegers[GL_GPU_MEMORY_INFO_DEDICATED_VIDMEM_NVX] = 1024 * 1024;
    XeGLManager manager;
    manager.mHasAMDAssociations = true;
    manager.mHasNVXGpuMemoryInfo = true;
    manager.initGL();
    EXPECT_EQ(3072u, manager.mVRAM.load());
    EXPECT_EQ(1u, count(XeError::LEVEL_WARN, "VRAM Detected (AMDAssociations):3072"));
}

TEST_F(GLTest, VersionDecidesFeaturesLimitsAndCallableEntryPoints)
{
    const struct
    {
        const char* mVersion;
        float mGLVersion;
        bool mCubeMapArray, mDebugOutput;
        float mAnisotropy;
        const char* mLastCallable;
        const char* mFirstUncallable;
    } cases[] = {
        {"3.3 Mesa", 3.3f, false, false, 0.0f, "glVertexAttribDivisor", "glMinSampleShading"},
        {"4.5 Mesa", 4.5f, true, true, 0.0f, "glCreateTextures", "glSpecializeShader"},
        {"4.6.0 Driver", 4.6f, true, true, 16.0f, "glPolygonOffsetClamp", nullptr},
    };
    for (const auto& c : cases)
    {
        XeTestGLDispatch gl;
        gl.setString(GL_VERSION, c.mVersion);
        gl.mIntegers[GL_MAX_UNIFORM_BLOCK_SIZE] = 131072;
        gl.mIntegers[GL_MAX_TEXTURE_SIZE] = 12345;
        gl.mFloats[GL_MAX_TEXTURE_MAX_ANISOTROPY] = 16.0f;
        XeGLManager manager;
        manager.initGL();
        EXPECT_FLOAT_EQ(c.mGLVersion, manager.mGLVersion) << c.mVersion;
        EXPECT_EQ(c.mCubeMapArray, manager.mHasCubeMapArray) << c.mVersion;
        EXPECT_EQ(c.mDebugOutput, manager.mHasDebugOutput) << c.mVersion;
        EXPECT_EQ(c.mAnisotropy, manager.mMaxAnisotropy) << c.mVersion;
        EXPECT_EQ(65536, manager.mMaxUniformBlockSize);
        EXPECT_EQ(12345, manager.mMaxTextureSize);
        EXPECT_TRUE(glh_can_call(c.mLastCallable)) << c.mVersion;
        if (c.mFirstUncallable)
        {
            EXPECT_FALSE(glh_can_call(c.mFirstUncallable)) << c.mVersion;
        }
    }
}

TEST_F(GLTest, RealContextInitialisesReportsAndShutsDown)
{
    XeGLManager manager;
    manager.initWGL();
    EXPECT_EQ(1u, count(XeError::LEVEL_WARN, "No ARB pixel format extensions"));
    EXPECT_EQ(1u, count(XeError::LEVEL_WARN, "No ARB WGL PBuffer extensions"));
    EXPECT_EQ(1u, count(XeError::LEVEL_WARN, "No ARB WGL render texture extensions"));
    EXPECT_EQ(0u, count(XeError::LEVEL_WARN, "No ARB create context extensions"));
    EXPECT_FALSE(manager.mHasAMDAssociations);

    ASSERT_TRUE(manager.initGL());
    EXPECT_TRUE(manager.mInitialized);
    EXPECT_EQ(4, manager.mGLVersionMajor);
    EXPECT_GE(manager.mGLVersion, 4.49f);
    EXPECT_EQ(4, manager.mGLSLVersionMajor);
    EXPECT_EQ("MISC", manager.mGPUVendor);
    EXPECT_NE(std::string::npos, manager.mGLRenderer.find("LLVMPIPE"));
    EXPECT_GE(manager.mNumTextureImageUnits, 16);
    EXPECT_GE(manager.mMaxTextureSize, 2048);
    EXPECT_GT(manager.mMaxSamples, 0);
    EXPECT_TRUE(XeGLState::sStateMap.at(GL_DITHER));
    EXPECT_FALSE(XeGLState::sStateMap.at(GL_MULTISAMPLE));
    EXPECT_FALSE(glIsEnabled(GL_MULTISAMPLE));
    EXPECT_EQ(GL_NO_ERROR, glGetError());

    XeSD stats = XeSD::newMap();
    manager.asXeSD(stats);
    EXPECT_EQ("MISC", stats["gpu_vendor"].toString());
    EXPECT_EQ(manager.mMaxTextureSize, stats["max_texture_size"].toInteger());
    EXPECT_FALSE(stats["is_nvidia"].toBoolean());

    XeSD info = XeSD::newMap();
    manager.fillGLInfo(info);
    EXPECT_EQ(reinterpret_cast<const char*>(glGetString(GL_VERSION)), info["GLInfo"]["GLVersion"].toString());
    ASSERT_GT(info["GLInfo"]["GLExtensions"].size(), 10u);
    EXPECT_TRUE(glh_has_extension(info["GLInfo"]["GLExtensions"][0].toString().c_str()));

    gHeadlessMode = true;
    mLog->mRecords.clear();
    manager.printGLInfoString();
    EXPECT_EQ(1u, count(XeError::LEVEL_INFO, "GL_VENDOR:     Marrow Lab"));
    EXPECT_EQ(1u, count(XeError::LEVEL_INFO, "GL_RENDERER:   Headless"));
    EXPECT_EQ(1u, count(XeError::LEVEL_INFO, "GL_VERSION:    1.0"));
    EXPECT_EQ("Marrow Lab Headless", manager.getVendorRendererString());
    XeSD headless = XeSD::newMap();
    manager.fillGLInfo(headless);
    EXPECT_EQ("Headless", headless["GLInfo"]["GLRenderer"].toString());
    EXPECT_FALSE(headless["GLInfo"].hasKey("GLExtensions"));

    gGLDebugChecks = true;
    manager.shutdown();
    EXPECT_FALSE(manager.mInitialized);
    EXPECT_EQ(4, manager.mGLVersionMajor);
    // Initialising again after a shutdown is allowed.
    EXPECT_TRUE(manager.initGL());
}

TEST_F(GLDeathTest, SecondInitialisationWithoutShutdownIsFatal)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            dieWithRecords();
            XeGLManager manager;
            manager.initGL();
            manager.initGL();
        },
        "Calling init on XeGLManager after already initialized!");
}

// ---------------------------------------------------------------------------
// Error checks and the failure log

TEST_F(GLDeathTest, PendingErrorOutsideADebugSessionIsFatal)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const struct
    {
        std::uint32_t mCode;
        const char* mPattern;
    } cases[] = {
        {GL_INVALID_ENUM,
         "GL Error:1280\\](.|\n)*GL Error String:invalid enumerant(.|\n)*One or more unhandled GL errors\\."},
        {0x9999, "GL Error: UNKNOWN 0x9999(.|\n)*One or more unhandled GL errors\\."},
    };
    for (const auto& c : cases)
    {
        EXPECT_DEATH(
            {
                dieWithRecords();
                XeTestGLDispatch gl;
                gl.mErrors.push_back(c.mCode);
                gGLDebugChecks = true;
                assert_glerror();
            },
            c.mPattern);
    }
}

TEST_F(GLTest, DebugSessionLogsEachErrorWithAStackTraceAndGoesOn)
{
    TempTestDir dir;
    ASSERT_TRUE(dir.create("xegl"));
    const std::string logFile = dir.path("test_failures.log");
    xe_init_fail_log(logFile);
    gDebugSessionMode = true;
    gGLDebugChecks = true;

    XeTestGLDispatch gl;
    gl.mErrors = {GL_INVALID_ENUM, GL_INVALID_VALUE};
    assert_glerror();
    EXPECT_EQ(1u, count(XeError::LEVEL_WARN, "GL Error:1280"));
    EXPECT_EQ(0u, count(XeError::LEVEL_WARN, "GL Error:1281"));
    assert_glerror();
    EXPECT_EQ(1u, count(XeError::LEVEL_WARN, "GL Error:1281"));
    assert_glerror();
    EXPECT_EQ(4u, mLog->texts(XeError::LEVEL_WARN).size());
    xe_close_fail_log();

    const std::string text = readTestFile(logFile);
    EXPECT_NE(std::string::npos, text.find("GL Error:invalid enumerant\n"));
    EXPECT_NE(std::string::npos, text.find("GL Error:invalid value\n"));
    // "YYYY-MM-DDTHH:MM:SSZ assert_glerror failed", then the stack.
    const std::size_t entry = text.find("Z assert_glerror failed\nStack Trace:\n");
    ASSERT_NE(std::string::npos, entry);
    EXPECT_EQ('T', text[entry - 9]);
    EXPECT_NE(std::string::npos, text.find("End of Stack Trace.\n\n", entry));
}

TEST_F(GLTest, ChecksOffReadNoError)
{
    XeTestGLDispatch gl;
    gl.mErrors = {GL_INVALID_ENUM};
    assert_glerror();
    xe_fail("not a debug session");
    EXPECT_EQ(1u, gl.mErrors.size());
    EXPECT_EQ(GL_INVALID_ENUM, get_gl_error());

    gl.mErrors = {GL_INVALID_ENUM, GL_INVALID_VALUE, GL_OUT_OF_MEMORY};
    clear_glerror();
    EXPECT_EQ(GL_OUT_OF_MEMORY, get_gl_error());
}

TEST_F(GLTest, DebugCallbackFiltersAndWarns)
{
    const struct
    {
        const char* mMessage;
        std::uint32_t mSeverity, mSource, mType, mId;
        bool mGLDisabled;
        const char* mHeader;
    } cases[] = {
        {"Buffer detailed info: buffer 3", GL_DEBUG_SEVERITY_HIGH, GL_DEBUG_SOURCE_API, GL_DEBUG_TYPE_OTHER, 131185,
         false, nullptr},
        {"Program undefined behavior warning: The current GL state uses a sampler (0) that has depth "
         "comparisons enabled, with a texture object",
         GL_DEBUG_SEVERITY_MEDIUM, GL_DEBUG_SOURCE_API, GL_DEBUG_TYPE_UNDEFINED_BEHAVIOR, 7, false, nullptr},
        {"bad value", GL_DEBUG_SEVERITY_HIGH, GL_DEBUG_SOURCE_API, GL_DEBUG_TYPE_ERROR, GL_INVALID_VALUE, true,
         nullptr},
        {"slow path", GL_DEBUG_SEVERITY_MEDIUM, GL_DEBUG_SOURCE_API, GL_DEBUG_TYPE_PERFORMANCE, 0x20, false,
         "----- GL WARNING -------"},
        {"bad enum", GL_DEBUG_SEVERITY_HIGH, GL_DEBUG_SOURCE_API, GL_DEBUG_TYPE_ERROR, GL_INVALID_ENUM, true,
         "----- GL ERROR --------"},
    };
    for (const auto& c : cases)
    {
        mLog->mRecords.clear();
        gGLManager.mGLDisabled = c.mGLDisabled;
        gl_debug_callback(c.mSource, c.mType, c.mId, c.mSeverity, -1, c.mMessage, nullptr);
        gGLManager.mGLDisabled = false;
        if (!c.mHeader)
        {
            EXPECT_TRUE(mLog->mRecords.empty()) << c.mMessage;
            continue;
        }
        const auto lines = mLog->texts(XeError::LEVEL_WARN);
        ASSERT_EQ(6u, lines.size()) << c.mMessage;
        EXPECT_EQ(c.mHeader, messageOf(lines[0]));
        EXPECT_EQ("Type: " + std::string(c.mType == GL_DEBUG_TYPE_ERROR ? "824c" : "8250"), messageOf(lines[1]));
        EXPECT_EQ(std::string("Message: ") + c.mMessage, messageOf(lines[4]));
        EXPECT_EQ("-----------------------", messageOf(lines[5]));
    }
}

TEST_F(GLDeathTest, HighSeverityDebugMessageHalts)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            dieWithRecords();
            gl_debug_callback(GL_DEBUG_SOURCE_API, GL_DEBUG_TYPE_ERROR, GL_INVALID_OPERATION,
                              GL_DEBUG_SEVERITY_HIGH, -1, "invalid operation", nullptr);
        },
        "----- GL ERROR --------(.|\n)*Halting on GL Error");
}

// ---------------------------------------------------------------------------
// Capability and depth scopes

namespace
{
int sFlushes = 0;
void countFlush()
{
    ++sFlushes;
}
} // namespace

TEST_F(GLTest, CapabilityScopesChangeGLOnlyWhenTheStateChanges)
{
    gGLDebugChecks = true;
    XeGLState::setFlushFunction(countFlush);
    sFlushes = 0;
    XeTestGLDispatch gl;
    const std::string blend = std::to_string(GL_BLEND);
    {
        XeGLState outer(GL_BLEND, 1);
        EXPECT_TRUE(glIsEnabled(GL_BLEND));
        {
            XeGLState inner(GL_BLEND, 1);
            XeGLState keep(GL_BLEND, -2);
        }
        EXPECT_EQ(std::vector<std::string>{"enable " + blend}, gl.mCalls);
        EXPECT_TRUE(glIsEnabled(GL_BLEND));
        {
            XeGLState off(GL_BLEND, 0);
            EXPECT_FALSE(glIsEnabled(GL_BLEND));
            off.setEnabled(1);
            EXPECT_TRUE(glIsEnabled(GL_BLEND));
        }
    }
    EXPECT_EQ((std::vector<std::string>{"enable " + blend, "disable " + blend, "enable " + blend,
                                        "disable " + blend}),
              gl.mCalls);
    EXPECT_EQ(4, sFlushes);
    EXPECT_FALSE(glIsEnabled(GL_BLEND));
    EXPECT_FALSE(XeGLState::sStateMap.at(GL_BLEND));

    gl.mCalls.clear();
    {
        XeGLState nothing(0, 1);
        nothing.setEnabled(0);
    }
    EXPECT_TRUE(gl.mCalls.empty());
    EXPECT_EQ(0u, XeGLState::sStateMap.count(0));
    EXPECT_EQ(4, sFlushes);
}

TEST_F(GLTest, DepthScopeFollowsTheCache)
{
    gGLDebugChecks = true;
    XeGLState::setFlushFunction(countFlush);
    sFlushes = 0;
    XeTestGLDispatch gl;
    glEnable(GL_DEPTH_TEST);
    XeGLDepthTest::sDepthEnabled = true;
    {
        // The cache already holds this state: nothing to do either way.
        XeGLDepthTest same(true, true, GL_LESS);
    }
    EXPECT_TRUE(gl.mCalls.empty());
    EXPECT_EQ(0, sFlushes);
    glDisable(GL_DEPTH_TEST);
    XeGLDepthTest::sDepthEnabled = false;
    {
        // No depth test means no depth writes, whatever was asked.
        XeGLDepthTest noTest(false, true, GL_LEQUAL);
        EXPECT_FALSE(XeGLDepthTest::sWriteEnabled);
        GLboolean mask = GL_TRUE;
        glGetBooleanv(GL_DEPTH_WRITEMASK, &mask);
        EXPECT_EQ(GL_FALSE, mask);
        {
            XeGLDepthTest test(true, true, GL_LEQUAL);
            EXPECT_TRUE(glIsEnabled(GL_DEPTH_TEST));
        }
    }
    const std::string depth = std::to_string(GL_DEPTH_TEST);
    EXPECT_EQ((std::vector<std::string>{"depthFunc " + std::to_string(GL_LEQUAL), "depthMask 0",
                                        "enable " + depth, "depthMask 1", "disable " + depth, "depthMask 0",
                                        "depthFunc " + std::to_string(GL_LESS), "depthMask 1"}),
              gl.mCalls);
    EXPECT_EQ(8, sFlushes);
    EXPECT_EQ(GL_NO_ERROR, glGetError());
}

TEST_F(GLDeathTest, StateChecksCatchDrift)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const struct
    {
        void (*mDrift)();
        void (*mCheck)();
        const char* mPattern;
    } cases[] = {
        {[] { glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_SRC_ALPHA, GL_ONE); },
         [] { XeGLState::checkStates(); }, "ASSERT \\(dstAlpha == GL_ONE_MINUS_SRC_ALPHA\\)"},
        {[] {
             glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
             XeGLState::sStateMap[GL_CULL_FACE] = true;
         },
         [] { XeGLState::checkStates(); }, "GL States:(.|\n)*XeGLState error\\. State: 0x0b44"},
        {[] { glEnable(GL_SCISSOR_TEST); },
         [] { XeGLState scissor(GL_SCISSOR_TEST, -2); },
         "ASSERT \\(sStateMap\\[mState\\] == glIsEnabled\\(mState\\)\\)"},
        {[] { glDepthFunc(GL_GREATER); }, [] { XeGLDepthTest depth(false, false, GL_LESS); },
         "Unexpected depth testing state\\."},
    };
    for (const auto& c : cases)
    {
        EXPECT_DEATH(
            {
                dieWithRecords();
                gGLDebugChecks = true;
                c.mDrift();
                c.mCheck();
            },
            c.mPattern);
    }
}

TEST_F(GLTest, DriftInADebugSessionGoesToTheFailureLog)
{
    TempTestDir dir;
    ASSERT_TRUE(dir.create("xegl"));
    xe_init_fail_log(dir.path("test_failures.log"));
    gDebugSessionMode = true;
    gGLDebugChecks = true;
    glEnable(GL_SCISSOR_TEST);
    {
        XeGLState scissor(GL_SCISSOR_TEST, -2);
    }
    glDepthFunc(GL_GREATER);
    {
        XeGLDepthTest depth(false, false, GL_LESS);
    }
    xe_close_fail_log();
    const std::string text = readTestFile(dir.path("test_failures.log"));
    EXPECT_NE(std::string::npos, text.find("Z GL enabled state does not match expected\nStack Trace:\n"));
    EXPECT_NE(std::string::npos, text.find("\nUnexpected depth testing state.\n"));
}
