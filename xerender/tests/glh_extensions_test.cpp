#include "glh_extensions.h"

#include "xetestgldispatch.h"
#include "xetestglcontext.h"

#include <epoxy/gl.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace
{
// Each test builds the combined string from the context or strings it sets up.
class ExtensionStringTest : public XeGLContextTest
{
protected:
    void SetUp() override
    {
        XeGLContextTest::SetUp();
        glh_reset_extension_string();
    }
    void TearDown() override { glh_reset_extension_string(); }
};

class RealContextExtensions : public testing::TestWithParam<XeTestGLContext::Profile>
{
protected:
    void TearDown() override { glh_reset_extension_string(); }
};
} // namespace

// A core profile has no GL_EXTENSIONS string; the names must still be found.
TEST_P(RealContextExtensions, CombineGLAndEGLNamesAsWholeWords)
{
    XeTestGLContext context(4, 5, GetParam());
    ASSERT_TRUE(context.ok()) << context.error();
    glh_reset_extension_string();

    ASSERT_TRUE(glh_load_extensions(nullptr));
    ASSERT_NE(nullptr, gGLHExtensionString);
    const std::string combined = gGLHExtensionString;
    EXPECT_EQ(' ', combined.back());

    GLint count = 0;
    glGetIntegerv(GL_NUM_EXTENSIONS, &count);
    ASSERT_GT(count, 0);
    for (GLint i : {0, count / 2, count - 1})
    {
        const char* name = reinterpret_cast<const char*>(glGetStringi(GL_EXTENSIONS, i));
        EXPECT_TRUE(glh_has_extension(name)) << name;
    }
    EXPECT_TRUE(glh_has_extension("EGL_KHR_create_context"));
    EXPECT_FALSE(glh_has_extension("GL_NO_SUCH_extension"));
    EXPECT_EQ(GL_NO_ERROR, glGetError());
}

INSTANTIATE_TEST_SUITE_P(Profiles, RealContextExtensions,
                         testing::Values(XeTestGLContext::PROFILE_CORE, XeTestGLContext::PROFILE_COMPATIBILITY));

TEST_F(ExtensionStringTest, MatchesOnlyWholeNames)
{
    XeTestGLDispatch gl;
    gl.mIndexedExtensions = std::vector<std::string>{"GL_EXT_foo", "GL_ARB_bar_baz"};
    gl.setWindowSystem("WGL_EXT_foo GLX_ARB_bar");
    ASSERT_TRUE(glh_load_extensions(nullptr));
    EXPECT_STREQ("GL_EXT_foo GL_ARB_bar_baz WGL_EXT_foo GLX_ARB_bar ", gGLHExtensionString);

    const struct
    {
        const char* mName;
        bool mPresent;
    } cases[] = {
        {"GL_EXT_foo", true},      {"GLX_ARB_bar", true},  {"GL_ARB_bar_baz", true},
        {"EXT_foo", false},        {"GL_ARB_bar", false},  {"ARB_bar_baz", false},
        {"GL_EXT_foo GL", false},  {"", false},            {nullptr, false},
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ(c.mPresent, glh_has_extension(c.mName)) << (c.mName ? c.mName : "(null)");
    }
}

TEST_F(ExtensionStringTest, OldContextWithoutWindowSystemStringEndsInTwoSpaces)
{
    XeTestGLDispatch gl;
    gl.mContextVersion = 21;
    gl.setString(GL_EXTENSIONS, "GL_ARB_multitexture GL_EXT_blend_color");
    gl.setWindowSystem(std::nullopt);
    ASSERT_TRUE(glh_load_extensions(nullptr));
    EXPECT_STREQ("GL_ARB_multitexture GL_EXT_blend_color  ", gGLHExtensionString);

    // Built once: a later context's strings do not replace it.
    gl.setString(GL_EXTENSIONS, "GL_OTHER");
    EXPECT_TRUE(glh_load_extensions(nullptr));
    EXPECT_FALSE(glh_has_extension("GL_OTHER"));
}

TEST_F(ExtensionStringTest, MissingGLStringLeavesEverythingAbsentAndRetries)
{
    XeTestGLDispatch gl;
    gl.mContextVersion = 21;
    gl.setString(GL_EXTENSIONS, std::nullopt);
    EXPECT_FALSE(glh_load_extensions(nullptr));
    EXPECT_EQ(nullptr, gGLHExtensionString);
    EXPECT_FALSE(glh_has_extension("GL_ARB_multitexture"));

    gl.setString(GL_EXTENSIONS, "GL_ARB_multitexture");
    EXPECT_TRUE(glh_load_extensions(nullptr));
    EXPECT_TRUE(glh_has_extension("GL_ARB_multitexture"));
}

TEST_F(ExtensionStringTest, ListIsSupportedOnlyWhenEveryNameIsPresentAndLoads)
{
    XeTestGLDispatch gl;
    gl.mIndexedExtensions = std::vector<std::string>{"GL_NVX_gpu_memory_info"};
    gl.setWindowSystem("GLX_AMD_gpu_association GLX_ARB_create_context WGL_ARB_render_texture");

    const struct
    {
        const char* mList;
        bool mSupported;
    } cases[] = {
        {"GLX_AMD_gpu_association", true},
        {"GLX_AMD_gpu_association\tGLX_ARB_create_context\n", true},
        // Present, but nothing here can load it.
        {"WGL_ARB_render_texture", false},
        {"GL_NVX_gpu_memory_info", false},
        // Loadable, but absent.
        {"GLX_AMD_gpu_association GLX_ARB_create_context_missing", false},
        {"WGL_ARB_pixel_format", false},
        {"", true},
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ(c.mSupported, glh_load_extensions(c.mList)) << c.mList;
    }
}

// One entry point per gate, with the gate it sits under.
TEST(EntryPointGates, CallableOnlyUpToTheGateTheLoadReached)
{
    const struct
    {
        const char* mName;
        float mGate;
    } table[] = {
        {"glEnable", 0.0f},
        {"glTexImage3D", 1.19f},
        {"glActiveTexture", 1.29f},
        {"glBlendFuncSeparate", 1.39f},
        {"glGenBuffers", 1.49f},
        {"glCreateProgram", 1.9f},
        {"glUniformMatrix4x3fv", 2.09f},
        {"glGenVertexArrays", 2.99f},
        {"glDrawArraysInstanced", 3.09f},
        {"glFenceSync", 3.19f},
        {"glVertexAttribDivisor", 3.29f},
        {"glMinSampleShading", 3.99f},
        {"glProgramBinary", 4.09f},
        {"glTexStorage2D", 4.19f},
        {"glDebugMessageCallback", 4.29f},
        {"glBufferStorage", 4.39f},
        {"glCreateTextures", 4.49f},
        {"glSpecializeShader", 4.59f},
        {"glPolygonOffsetClamp", 4.59f},
    };
    for (const auto& entry : table)
    {
        EXPECT_FLOAT_EQ(entry.mGate, glh_entry_point_gate(entry.mName)) << entry.mName;
    }
    // Versions as the GL manager computes them, in single precision.
    for (float version : {1.0f, 2.0f, 3.0f + 3 * 0.1f, 4.0f + 5 * 0.1f, 4.0f + 6 * 0.1f, 3.0f + 3 * 0.1f})
    {
        glh_load_entry_points(version);
        for (const auto& entry : table)
        {
            EXPECT_EQ(entry.mGate <= version, glh_can_call(entry.mName)) << entry.mName << " at " << version;
        }
    }
    EXPECT_FALSE(glh_can_call(nullptr));
}
