#pragma once

// A fixture for the program and shader-manager tests: the vertex-buffer
// fixture's GL context and counting dispatch (real GL errors let through),
// debug-level log capture, a GLSL 4.50 driver with fixed identity strings,
// the shader tree of the test data and the shared feature files compiled.

#include "xetestvertexbuffer.h"

#include "xegl.h"
#include "xeglslshader.h"

#include <epoxy/gl.h>

#include <string>

class ShaderProgramTest : public VertexBufferTest
{
protected:
    void SetUp() override
    {
        VertexBufferTest::SetUp();
        mGL.mUseRealErrors = true;
        XeError::setDefaultLogLevel(XeError::LEVEL_DEBUG);
        mShaderMgr.mPrefix = shaderDir() + "/class";
        mSavedGLSLMajor = gGLManager.mGLSLVersionMajor;
        mSavedGLSLMinor = gGLManager.mGLSLVersionMinor;
        mSavedGLVersion = gGLManager.mGLVersion;
        gGLManager.mGLSLVersionMajor = 4;
        gGLManager.mGLSLVersionMinor = 50;
        gGLManager.mGLVersion = 4.5f;
        gGLManager.mIsNVIDIA = false;
        gGLManager.mIsATI = false;
        gGLManager.mGLVendor = "Test Vendor";
        gGLManager.mGLRenderer = "test renderer";
        gGLManager.mGLVersionString = "4.5 (Compatibility Profile) Test";
        XeGLSLShader::sGlobalDefines.clear();
        XeGLSLShader::sIndexedTextureChannels = 0;
        loadFeatures();
    }
    void TearDown() override
    {
        if (XeGLSLShader::sCurBoundShaderPtr)
        {
            XeGLSLShader::unbind();
        }
        XeGLSLShader::sProfileEnabled = false;
        XeGLSLShader::sGlobalDefines.clear();
        XeGLSLShader::sIndexedTextureChannels = 0;
        gGLManager.mGLSLVersionMajor = mSavedGLSLMajor;
        gGLManager.mGLSLVersionMinor = mSavedGLSLMinor;
        gGLManager.mGLVersion = mSavedGLVersion;
        gGLManager.mIsNVIDIA = false;
        gGLManager.mIsATI = false;
        gGLManager.mGLVendor.clear();
        gGLManager.mGLRenderer.clear();
        gGLManager.mGLVersionString.clear();
        VertexBufferTest::TearDown();
    }

    static std::string shaderDir() { return std::string(XE_TEST_DATA_DIR) + "/shaders"; }

    // Compiles the shared feature files every program needs (again after a
    // released program deleted them).
    void loadFeatures(XeShaderMgr* manager = nullptr)
    {
        XeShaderMgr& into = manager ? *manager : mShaderMgr;
        std::int32_t level = 1;
        for (const char* file :
             {"deferred/textureUtilV.glsl", "objects/nonindexedTextureV.glsl", "objects/indexedTextureV.glsl"})
        {
            ASSERT_NE(into.loadShaderFile(file, level, GL_VERTEX_SHADER, nullptr, 0), 0u) << file;
        }
        ASSERT_NE(into.loadShaderFile("deferred/globalF.glsl", level, GL_FRAGMENT_SHADER, nullptr, 0), 0u);
    }

    // A program of one vertex and one fragment file of the test tree.
    static void configure(XeGLSLShader& shader, const std::string& name, const std::string& vertex,
                          const std::string& fragment, std::int32_t level = 1)
    {
        shader.mName = name;
        shader.mShaderLevel = level;
        shader.mShaderFiles = {{"test/" + vertex, GL_VERTEX_SHADER}, {"test/" + fragment, GL_FRAGMENT_SHADER}};
    }

    std::int32_t mSavedGLSLMajor = 0;
    std::int32_t mSavedGLSLMinor = 0;
    float mSavedGLVersion = 0.f;
};
