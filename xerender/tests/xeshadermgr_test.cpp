#include "xeshadermgr.h"

#include "xetestshaderprogram.h"

#include "xedir.h"
#include "xesd.h"
#include "xesdnotationparser.h"
#include "xesdserialize.h"
#include "xetesttempdir.h"

#include <epoxy/gl.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

namespace
{
std::string joined(const std::vector<std::string>& lines)
{
    std::string out;
    for (const auto& line : lines)
    {
        out += line;
    }
    return out;
}

// ------------------------------------------------------------- preamble

struct PreambleCase
{
    const char* mName;
    std::uint32_t mType;
    std::int32_t mMajor;
    std::int32_t mMinor;
    std::int32_t mChannels;
    bool mNVIDIA;
    bool mAMD;
    const char* mVersionLine;
    std::vector<const char*> mPresent;
    std::vector<const char*> mAbsent;
};

class PreambleTable : public testing::TestWithParam<PreambleCase>
{
};

TEST_P(PreambleTable, VersionLineAndGeneratedCode)
{
    const PreambleCase& c = GetParam();
    const std::map<std::string, std::string> defines = {{"ZED", "3"}, {"ALPHA", "1"}};
    const XeShaderMgr::XeShaderPreamble preamble =
        XeShaderMgr::buildPreamble(c.mType, &defines, c.mChannels, c.mMajor, c.mMinor, c.mNVIDIA, c.mAMD);
    EXPECT_EQ(preamble.mVersionLine, c.mVersionLine);
    const std::string code = joined(preamble.mExtraCode);
    for (const char* part : c.mPresent)
    {
        EXPECT_NE(code.find(part), std::string::npos) << part << "\n" << code;
    }
    for (const char* part : c.mAbsent)
    {
        EXPECT_EQ(code.find(part), std::string::npos) << part << "\n" << code;
    }
    // Fixed lines in every preamble: the flag block with its exact spacing,
    // defines in key order, the struct last.
    EXPECT_NE(code.find("#define GBUFFER_FLAG_SKIP_ATMOS   0.0 \n#define GBUFFER_FLAG_HAS_ATMOS    0.34\n"
                        "#define GBUFFER_FLAG_HAS_PBR      0.67\n#define GBUFFER_FLAG_HAS_HDRI      1.0\n"
                        "#define GET_GBUFFER_FLAG(data, flag)    (abs(data-flag)< 0.1)\n"
                        "#define ALPHA 1\n#define ZED 3\n"),
              std::string::npos);
    EXPECT_EQ(preamble.mExtraCode.back().rfind("struct GBufferInfo {", 0), 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Shaders, PreambleTable,
    testing::Values(
        PreambleCase{"Glsl130Vertex", GL_VERTEX_SHADER, 1, 30, 0, false, false, "#version 140\n",
                     {"precision mediump int;\nprecision highp float;\n#define VERTEX_SHADER 1\n"},
                     {"FRAGMENT_SHADER"}},
        PreambleCase{"Glsl130Geometry", GL_GEOMETRY_SHADER, 1, 30, 0, false, false, "#version 150\n",
                     {"precision mediump int;\n", "#define VERTEX_SHADER 1\n"}, {}},
        PreambleCase{"Glsl120", GL_VERTEX_SHADER, 1, 20, 0, false, false, "", {}, {"precision"}},
        PreambleCase{"Glsl150", GL_FRAGMENT_SHADER, 1, 50, 0, false, false, "#version 150\n",
                     {"precision highp float;\n", "#define FRAGMENT_SHADER 1\n"}, {}},
        PreambleCase{"Glsl330", GL_VERTEX_SHADER, 3, 30, 0, false, false, "#version 330\n", {}, {"precision"}},
        PreambleCase{"Glsl320", GL_VERTEX_SHADER, 3, 20, 0, false, false, "#version 150\n", {}, {"precision"}},
        PreambleCase{"Glsl410", GL_VERTEX_SHADER, 4, 10, 0, false, false, "#version 400\n", {}, {}},
        PreambleCase{"Glsl450", GL_VERTEX_SHADER, 4, 50, 0, false, false, "#version 420\n", {}, {"precision"}},
        PreambleCase{"OneChannel", GL_FRAGMENT_SHADER, 4, 50, 1, false, false, "#version 420\n",
                     {"#define HAS_DIFFUSE_LOOKUP\nuniform sampler2D tex0;\nvec4 diffuseLookup(vec2 texcoord)\n{\n"
                      "return texture(tex0, texcoord);\n}\n"},
                     {"vary_texture_index", "tex1"}},
        PreambleCase{"ChannelsOnVertexIgnored", GL_VERTEX_SHADER, 4, 50, 4, false, false, "#version 420\n", {},
                     {"diffuseLookup"}},
        PreambleCase{"FourChannelsAMD", GL_FRAGMENT_SHADER, 4, 50, 4, false, true, "#version 420\n",
                     {"#define IS_AMD_CARD 1\n",
                      "uniform sampler2D tex3;\nflat in int vary_texture_index;\n",
                      "\tvec4 ret = vec4(1,0,1,1);\n\tswitch (vary_texture_index)\n\t{\n"
                      "\t\tcase 0: return texture(tex0, texcoord);\n\t\tcase 1: return texture(tex1, texcoord);\n"
                      "\t\tcase 2: return texture(tex2, texcoord);\n\t\tcase 3: return texture(tex3, texcoord);\n"
                      "\t}\n\treturn ret;\n}\n"},
                     {"else if"}},
        PreambleCase{"FourChannelsNVIDIA", GL_FRAGMENT_SHADER, 4, 50, 4, true, false, "#version 420\n",
                     {"\tif (vary_texture_index == 0) { return texture(tex0, texcoord); }\n"
                      "\telse if (vary_texture_index == 1) { return texture(tex1, texcoord); }\n",
                      "\telse if (vary_texture_index == 3) { return texture(tex3, texcoord); }\n"
                      "\treturn vec4(1,0,1,1);\n}\n"},
                     {"switch", "IS_AMD_CARD"}}),
    [](const testing::TestParamInfo<PreambleCase>& info) { return std::string(info.param.mName); });

TEST(ShaderPreambleDeathTest, IndexedTexturesNeedGlsl130)
{
    EXPECT_DEATH(
        {
            dieWithRecords();
            XeShaderMgr::buildPreamble(GL_FRAGMENT_SHADER, nullptr, 2, 1, 20, false, false);
        },
        "Indexed texture rendering requires GLSL 1.30 or later.");
}

TEST(ShaderSourceAssembly, ExtraCodeGoesWhereTheMarkerIs)
{
    XeShaderMgr::XeShaderPreamble preamble;
    preamble.mVersionLine = "#version 420\n";
    preamble.mExtraCode = {"E1\n", "E2\n"};
    const struct
    {
        std::vector<std::string> mFile;
        std::vector<std::string> mText;
    } cases[] = {
        // No marker: right after the version line.
        {{"a\n", "b\n"}, {"#version 420\n", "E1\n", "E2\n", "a\n", "b\n"}},
        // Marker first: replaced, the marker line never reaches GL.
        {{"// [EXTRA_CODE_HERE]\n", "a\n"}, {"#version 420\n", "E1\n", "E2\n", "a\n"}},
        // Only the first marker counts; a second one stays as text.
        {{"a\n", "[EXTRA_CODE_HERE]\n", "b\n", "[EXTRA_CODE_HERE]\n"},
         {"#version 420\n", "a\n", "E1\n", "E2\n", "b\n", "[EXTRA_CODE_HERE]\n"}},
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ(XeShaderMgr::assembleSource(preamble, c.mFile), c.mText);
    }
    // Without a version line the text starts with the generated code, and a
    // long file is kept whole (nothing beyond a fixed table is dropped).
    preamble.mVersionLine.clear();
    std::vector<std::string> many(6000, "x\n");
    const std::vector<std::string> text = XeShaderMgr::assembleSource(preamble, many);
    EXPECT_EQ(text.size(), 6002u);
    EXPECT_EQ(text.front(), "E1\n");
}

// ------------------------------------------------------------- names

TEST(ShaderReservedNames, TablesInOrderAndFilledOnce)
{
    XeTestShaderMgr manager;
    ASSERT_EQ(manager.mReservedAttribNames.size(), 14u);
    ASSERT_EQ(manager.mReservedUniformNames.size(), 274u);
    EXPECT_EQ(manager.mReservedAttribNames[0], "position");
    EXPECT_EQ(manager.mReservedAttribNames[6], "diffuse_color");
    EXPECT_EQ(manager.mReservedAttribNames[13], "texture_index");
    const std::pair<std::size_t, const char*> uniforms[] = {
        {0, "modelview_matrix"}, {34, "light"},          {49, "color"},          {56, "diffuseMap"},
        {73, "lightnorm"},       {108, "minimum_alpha"}, {267, "sun_up_factor"}, {268, "moonlight_color"},
        {273, "blendTex"},
    };
    for (const auto& [index, name] : uniforms)
    {
        EXPECT_EQ(manager.mReservedUniformNames[index], name) << index;
    }
    // The indexes the GL layer sets by name agree with the table.
    EXPECT_EQ(manager.mReservedUniformNames[XeGLSLShader::MINIMUM_ALPHA], "minimum_alpha");
    EXPECT_EQ(manager.mReservedUniformNames[XeGLSLShader::DIFFUSE_COLOR], "color");
    EXPECT_EQ(manager.mReservedUniformNames[XeGLSLShader::LIGHT_AMBIENT], "light_ambient");

    const auto attribs = manager.mReservedAttribNames;
    const auto uniformNames = manager.mReservedUniformNames;
    manager.initAttribsAndUniforms();
    EXPECT_EQ(manager.mReservedAttribNames, attribs);
    EXPECT_EQ(manager.mReservedUniformNames, uniformNames);
}

// A manager whose table already holds a name the base list repeats.
class DuplicatingShaderMgr : public XeTestShaderMgr
{
public:
    void initAttribsAndUniforms() override
    {
        mReservedUniformNames.push_back("blendTex");
        XeShaderMgr::initAttribsAndUniforms();
    }
};

TEST(ShaderReservedNamesDeathTest, DuplicateUniformNameIsFatal)
{
    EXPECT_DEATH(
        {
            dieWithRecords();
            DuplicatingShaderMgr manager;
            manager.initAttribsAndUniforms();
        },
        "Duplicate reserved uniform name found: blendTex");
}

TEST(ShaderManagerDeathTest, InstanceWithoutManagerIsFatal)
{
    ASSERT_EQ(XeShaderMgr::sRegisteredInstance, nullptr);
    EXPECT_DEATH(
        {
            dieWithRecords();
            XeShaderMgr::instance();
        },
        "XeShaderMgr should already have been instantiated by the application!");
}

// ------------------------------------------------------------- loading

class ShaderMgrTest : public ShaderProgramTest
{
protected:
    std::size_t debugCount(const std::string& part) const { return count(XeError::LEVEL_DEBUG, part); }
    std::size_t warnCount(const std::string& part) const { return count(XeError::LEVEL_WARN, part); }
};

TEST_F(ShaderMgrTest, FindsFilesFromTheLevelDownAndKeepsTheLevel)
{
    std::int32_t level = 3;
    const std::map<std::string, std::string> defines = {{"UNUSED_DEFINE", "1"}};
    const std::uint32_t object =
        mShaderMgr.loadShaderFile("test/quadV.glsl", level, GL_VERTEX_SHADER, &defines, 0);
    ASSERT_NE(object, 0u);
    EXPECT_EQ(level, 3);
    const std::string dir = shaderDir();
    for (int c : {3, 2, 1})
    {
        EXPECT_EQ(debugCount("Looking in " + dir + "/class" + std::to_string(c) + "/test/quadV.glsl"), 1u) << c;
    }
    EXPECT_EQ(debugCount("Loading file: " + dir + "/class1/test/quadV.glsl (Want class 1)"), 1u);
    EXPECT_EQ(mShaderMgr.mVertexObjects.at("test/quadV.glsl"), object);
    EXPECT_EQ(mShaderMgr.mFragmentObjects.count("test/quadV.glsl"), 0u);
    GLint compiled = 0;
    glGetShaderiv(object, GL_COMPILE_STATUS, &compiled);
    EXPECT_EQ(compiled, GL_TRUE);
    glDeleteShader(object);
}

TEST_F(ShaderMgrTest, CompileFailureFallsBackALevelAtATime)
{
    std::int32_t level = 3;
    EXPECT_EQ(mShaderMgr.loadShaderFile("test/brokenF.glsl", level, GL_FRAGMENT_SHADER, nullptr, 0), 0u);
    EXPECT_EQ(level, 1);
    EXPECT_EQ(warnCount("GLSL Compilation Error:"), 3u);
    for (int c : {3, 2, 1})
    {
        EXPECT_EQ(warnCount("Shader loading from " + shaderDir() + "/class" + std::to_string(c) +
                            "/test/brokenF.glsl"),
                  1u);
    }
    // The numbered source shows what GL got: the version line first.
    // (Records reach the recorders on one line, line feeds escaped.)
    EXPECT_EQ(warnCount(R"(\n   1: #version 420\n   2: #define FRAGMENT_SHADER 1\n)"), 3u);
    EXPECT_EQ(warnCount("Failed to load test/brokenF.glsl"), 1u);
    EXPECT_EQ(mShaderMgr.mFragmentObjects.count("test/brokenF.glsl"), 0u);
}

TEST_F(ShaderMgrTest, MissingFilesAndNamesGiveZero)
{
    const struct
    {
        const char* mFile;
        std::int32_t mLevel;
        std::string mMessage;
    } cases[] = {
        {"test/quadV.glsl", 0, "GLSL Shader file not found: "},
        {"test/absent.glsl", 2, "GLSL Shader file not found: " + shaderDir() + "/class1/test/absent.glsl"},
        {"", 2, "tried loading empty filename"},
    };
    for (const auto& c : cases)
    {
        mLog->mRecords.clear();
        std::int32_t level = c.mLevel;
        EXPECT_EQ(mShaderMgr.loadShaderFile(c.mFile, level, GL_VERTEX_SHADER, nullptr, 0), 0u) << c.mFile;
        EXPECT_EQ(level, c.mLevel);
        ASSERT_EQ(mLog->texts(XeError::LEVEL_WARN).size(), 1u) << c.mFile;
        const std::string text = mLog->texts(XeError::LEVEL_WARN)[0];
        EXPECT_EQ(text.substr(text.size() - std::min(text.size(), c.mMessage.size())), c.mMessage);
    }
}

TEST_F(ShaderMgrTest, LinkFailsOnSoftwareInTheLogInAnyCase)
{
    std::int32_t level = 1;
    const GLuint program = glCreateProgram();
    // The unresolved function's name puts "Software" into the linker's log.
    const char* text = "#version 420\nvoid SoftwareFallback();\nvoid main() { SoftwareFallback(); }\n";
    const GLuint vertex = glCreateShader(GL_VERTEX_SHADER);
    glShaderSource(vertex, 1, &text, nullptr);
    glCompileShader(vertex);
    glAttachShader(program, vertex);
    EXPECT_FALSE(mShaderMgr.linkProgramObject(program, true));
    EXPECT_EQ(warnCount("GLSL Linker: Running in Software:"), 1u);
    EXPECT_EQ(warnCount("GLSL Linker Error:"), 0u);

    // Not suppressed, the failure is reported with the log as the linker's.
    mLog->mRecords.clear();
    EXPECT_FALSE(mShaderMgr.linkProgramObject(program, false));
    EXPECT_EQ(warnCount("GLSL Linker Error:"), 1u);
    EXPECT_EQ(warnCount("Shader loading from linker"), 1u);

    // A clean program links.
    const GLuint good = glCreateProgram();
    const GLuint quad = mShaderMgr.loadShaderFile("test/quadV.glsl", level, GL_VERTEX_SHADER, nullptr, 0);
    for (const char* file : {"deferred/textureUtilV.glsl", "objects/nonindexedTextureV.glsl"})
    {
        glAttachShader(good, mShaderMgr.mVertexObjects.at(file));
    }
    glAttachShader(good, quad);
    EXPECT_TRUE(mShaderMgr.linkProgramObject(good, false));
    glDeleteProgram(good);
    glDeleteProgram(program);
    glDeleteShader(vertex);
    glDeleteShader(quad);
}

// ------------------------------------------------------------- features

class ShaderFeaturesTest : public ShaderMgrTest
{
protected:
    // Stand-in objects under every feature file name: attaching needs a
    // shader object, not a compiled one.
    void SetUp() override
    {
        ShaderMgrTest::SetUp();
        for (const char* file : {"lighting/lightFuncV.glsl", "lighting/sumLightsV.glsl", "lighting/lightV.glsl",
                                 "vodadodez/atmosphericsHelpersV.glsl", "avatar/objectSkinV.glsl"})
        {
            mShaderMgr.mVertexObjects[file] = glCreateShader(GL_VERTEX_SHADER);
        }
        for (const char* file : {"lighting/lightF.glsl", "lighting/lightNonIndexedF.glsl",
                                 "vodadodez/atmosphericsHelpersF.glsl", "environment/waterFogF.glsl"})
        {
            mShaderMgr.mFragmentObjects[file] = glCreateShader(GL_FRAGMENT_SHADER);
        }
        mShader.mProgramObject = glCreateProgram();
    }
    void TearDown() override
    {
        glDeleteProgram(mShader.mProgramObject);
        ShaderMgrTest::TearDown();
    }

    // The file names of the attached objects, in the manager's maps.
    std::vector<std::string> attached() const
    {
        GLuint objects[64];
        GLsizei count = 0;
        glGetAttachedShaders(mShader.mProgramObject, 64, &count, objects);
        std::vector<std::string> names;
        for (GLsizei i = 0; i < count; ++i)
        {
            for (const auto* map : {&mShaderMgr.mVertexObjects, &mShaderMgr.mFragmentObjects})
            {
                for (const auto& [file, object] : *map)
                {
                    if (object == objects[i])
                    {
                        names.push_back(file);
                    }
                }
            }
        }
        std::sort(names.begin(), names.end());
        return names;
    }

    XeGLSLShader mShader;
};

TEST_F(ShaderFeaturesTest, FlagsChooseTheAttachedFiles)
{
    const struct
    {
        const char* mName;
        void (*mSet)(XeShaderFeatures&);
        bool mResult;
        std::vector<std::string> mFiles;
    } cases[] = {
        {"none", [](XeShaderFeatures& f) { f.attachesNoFeatures = true; }, true, {}},
        {"plain", [](XeShaderFeatures&) {}, true,
         {"deferred/globalF.glsl", "deferred/textureUtilV.glsl", "objects/nonindexedTextureV.glsl"}},
        {"vertexLighting", [](XeShaderFeatures& f) { f.usesVertexLighting = true; }, true,
         {"deferred/globalF.glsl", "deferred/textureUtilV.glsl", "lighting/lightFuncV.glsl", "lighting/lightV.glsl",
          "lighting/sumLightsV.glsl", "objects/nonindexedTextureV.glsl", "vodadodez/atmosphericsHelpersF.glsl",
          "vodadodez/atmosphericsHelpersV.glsl"}},
        {"omitsLightSum",
         [](XeShaderFeatures& f) {
             f.usesVertexLighting = true;
             f.omitsLightSum = true;
         },
         true,
         {"deferred/globalF.glsl", "deferred/textureUtilV.glsl", "lighting/lightFuncV.glsl", "lighting/lightV.glsl",
          "objects/nonindexedTextureV.glsl", "vodadodez/atmosphericsHelpersF.glsl",
          "vodadodez/atmosphericsHelpersV.glsl"}},
        // Four channels asked, the renderer supports one: the indexed light
        // file, then the non-indexed texture file.
        {"fragmentLightingIndexed",
         [](XeShaderFeatures& f) {
             f.usesFragmentLighting = true;
             f.mIndexedTextureChannels = 4;
         },
         true,
         {"deferred/globalF.glsl", "deferred/textureUtilV.glsl", "lighting/lightF.glsl",
          "objects/nonindexedTextureV.glsl"}},
        {"fragmentLighting", [](XeShaderFeatures& f) { f.usesFragmentLighting = true; }, true,
         {"deferred/globalF.glsl", "deferred/textureUtilV.glsl", "lighting/lightNonIndexedF.glsl",
          "objects/nonindexedTextureV.glsl"}},
        {"indexedWithoutLighting", [](XeShaderFeatures& f) { f.mIndexedTextureChannels = 3; }, true,
         {"deferred/globalF.glsl", "deferred/textureUtilV.glsl", "objects/indexedTextureV.glsl"}},
        // Never compiled: the operation stops there.
        {"missingFeature", [](XeShaderFeatures& f) { f.usesAmbientOcclusion = true; }, false,
         {"deferred/globalF.glsl", "deferred/textureUtilV.glsl"}},
    };
    XeGLSLShader::sIndexedTextureChannels = 1;
    for (const auto& c : cases)
    {
        glDeleteProgram(mShader.mProgramObject);
        mShader.mProgramObject = glCreateProgram();
        mShader.mFeatures = XeShaderFeatures();
        c.mSet(mShader.mFeatures);
        mLog->mRecords.clear();
        EXPECT_EQ(mShaderMgr.attachShaderFeatures(&mShader), c.mResult) << c.mName;
        EXPECT_EQ(attached(), c.mFiles) << c.mName;
    }
    EXPECT_EQ(warnCount("Attempting to attach shader object: 'deferred/aoUtil.glsl' that hasn't been compiled."),
              1u);
    EXPECT_EQ(mShader.mFeatures.mIndexedTextureChannels, 0); // the last case's
}

TEST_F(ShaderFeaturesTest, ObjectSkinMakesTheProgramItsOwnRiggedVariant)
{
    mShader.mFeatures.usesObjectSkin = true;
    ASSERT_TRUE(mShaderMgr.attachShaderFeatures(&mShader));
    EXPECT_EQ(mShader.mRiggedVariant, &mShader);
    const std::vector<std::string> files = attached();
    EXPECT_NE(std::find(files.begin(), files.end(), "avatar/objectSkinV.glsl"), files.end());

    // With the renderer at four channels the program keeps its count.
    mShader.mFeatures = XeShaderFeatures();
    mShader.mFeatures.usesFragmentLighting = true;
    mShader.mFeatures.mIndexedTextureChannels = 6;
    XeGLSLShader::sIndexedTextureChannels = 4;
    glDeleteProgram(mShader.mProgramObject);
    mShader.mProgramObject = glCreateProgram();
    ASSERT_TRUE(mShaderMgr.attachShaderFeatures(&mShader));
    EXPECT_EQ(mShader.mFeatures.mIndexedTextureChannels, 4);
    const std::vector<std::string> indexed = attached();
    EXPECT_NE(std::find(indexed.begin(), indexed.end(), "objects/indexedTextureV.glsl"), indexed.end());
}

// ------------------------------------------------------------- binary cache

class ShaderCacheTest : public ShaderMgrTest
{
protected:
    void SetUp() override
    {
        ShaderMgrTest::SetUp();
        ASSERT_TRUE(mTemp.create("shadercache"));
        mSavedCacheDir = gDirectoryp->getCacheDir();
        ASSERT_TRUE(gDirectoryp->setCacheDir(mTemp.dir()));
        mCacheDir = mTemp.dir() + "/shader_cache";
        mShaderMgr.mClock = [this] { return mNow; };
    }
    void TearDown() override
    {
        unload();
        gDirectoryp->setCacheDir(mSavedCacheDir);
        ShaderMgrTest::TearDown();
    }

    void unload()
    {
        for (XeGLSLShader* shader : {&mShader, &mOther})
        {
            shader->unload();
        }
    }

    // The program drawn into a 4x4 target: a full-screen triangle in the
    // program's colour, read back at one pixel.
    std::array<GLubyte, 4> draw(XeGLSLShader& shader)
    {
        XeTestTarget target;
        glViewport(0, 0, 4, 4);
        glClearColor(0.f, 0.f, 0.f, 0.f);
        glClear(GL_COLOR_BUFFER_BIT);
        shader.bind();
        shader.uniform4f(XeGLSLShader::DIFFUSE_COLOR, 1.f, 0.5f, 0.f, 1.f);
        shader.uniform4f(XeHashedName("customTint"), 1.f, 1.f, 1.f, 1.f);
        glDrawArrays(GL_TRIANGLES, 0, 3);
        std::array<GLubyte, 4> pixel = {};
        glReadPixels(1, 1, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, pixel.data());
        XeGLSLShader::unbind();
        return pixel;
    }

    void configureColour(XeGLSLShader& shader, const std::string& name = "colour")
    {
        configure(shader, name, "quadV.glsl", "colourF.glsl");
    }

    std::string binaryFile(const XeGLSLShader& shader) const
    {
        return mCacheDir + "/" + shader.mProgramHash.str() + ".shaderbin";
    }

    XeSD readMetadata() const
    {
        XeSD metadata;
        std::ifstream in(mCacheDir + "/shaderdata.xesd");
        XeSDNotationParser().parse(in, metadata, XeSDSerialize::UNLIMITED);
        return metadata;
    }

    void writeMetadata(const std::string& text) const { writeTestFile(mCacheDir + "/shaderdata.xesd", text); }

    std::size_t fileCount() const
    {
        return static_cast<std::size_t>(std::distance(std::filesystem::directory_iterator(mCacheDir),
                                                      std::filesystem::directory_iterator()));
    }

    TempTestDir mTemp;
    std::string mSavedCacheDir;
    std::string mCacheDir;
    std::time_t mNow = 1700000000;
    XeUUID mVersion{"11111111-2222-3333-4444-555555555555"};
    XeGLSLShader mShader;
    XeGLSLShader mOther;
};

TEST_F(ShaderCacheTest, OldGLLeavesTheCacheOff)
{
    gGLManager.mGLVersion = 4.0f;
    mShaderMgr.initShaderCache(true, mVersion, mVersion);
    EXPECT_FALSE(mShaderMgr.mBinaryCacheOn);
    mShader.mProgramObject = glCreateProgram();
    EXPECT_FALSE(mShaderMgr.loadCachedProgramBinary(&mShader));
    EXPECT_TRUE(mShaderMgr.writeCachedProgramBinary(&mShader));
    mShaderMgr.persistShaderCacheMetadata();
    EXPECT_FALSE(std::filesystem::exists(mCacheDir));
    glDeleteProgram(mShader.mProgramObject);
    mShader.mProgramObject = 0;
}

TEST_F(ShaderCacheTest, ALinkedProgramLoadsFromTheCacheInAFreshManager)
{
    mShaderMgr.initShaderCache(true, mVersion, mVersion);
    ASSERT_TRUE(mShaderMgr.mBinaryCacheOn);
    configureColour(mShader);
    ASSERT_TRUE(mShader.createShader());
    EXPECT_FALSE(mShader.mLoadedFromBinary);
    const std::array<GLubyte, 4> compiled = draw(mShader);
    EXPECT_EQ(compiled[0], 255);
    EXPECT_EQ(compiled[1], 128);
    ASSERT_TRUE(std::filesystem::exists(binaryFile(mShader)));
    mShaderMgr.persistShaderCacheMetadata();
    const XeSD entry = readMetadata().get(mShader.mProgramHash.str());
    EXPECT_EQ(entry.get("binary_size").toInteger(),
              static_cast<XeSD::Integer>(std::filesystem::file_size(binaryFile(mShader))));
    EXPECT_EQ(entry.get("last_used").toReal(), static_cast<double>(static_cast<float>(mNow)));
    const XeUUID hash = mShader.mProgramHash;
    unload();

    // The next run: a fresh manager over the same folder.
    XeTestShaderMgr next(mShaderMgr.mPrefix);
    next.mClock = [this] { return mNow; };
    next.initShaderCache(true, mVersion, mVersion);
    ASSERT_EQ(next.mProgramBinaries.count(hash), 1u);
    loadFeatures(&next);
    mLog->mRecords.clear();
    configureColour(mShader);
    ASSERT_TRUE(mShader.createShader());
    EXPECT_TRUE(mShader.mLoadedFromBinary);
    EXPECT_EQ(mShader.mProgramHash, hash);
    EXPECT_EQ(count(XeError::LEVEL_INFO, "Loaded cached binary for shader: colour"), 1u);
    EXPECT_EQ(count(XeError::LEVEL_DEBUG, "SHADER FILE: "), 0u); // nothing compiled
    EXPECT_GE(mShader.mUniformLocations[XeGLSLShader::DIFFUSE_COLOR], 0);
    EXPECT_NE(mShader.mAttributeMask & 1u, 0u);
    EXPECT_EQ(draw(mShader), compiled);
}

TEST_F(ShaderCacheTest, BadEntriesFallBackToCompilationAndLeaveTheCache)
{
    // The hash of the program is known before it is created.
    configureColour(mShader);
    const XeUUID hash = mShader.computeProgramHash();
    const std::string file = mCacheDir + "/" + hash.str() + ".shaderbin";
    const struct
    {
        const char* mName;
        const char* mSize;
        std::string mBytes;
    } cases[] = {
        {"zeroSize", "0", "garbage"},
        {"shortFile", "64", "short"},
        // Damaged metadata asks for 2 GB; the file's size says no first.
        {"hugeSize", "2147483647", "tiny"},
        {"notABinary", "16", std::string(16, 'x')},
    };
    for (const auto& c : cases)
    {
        std::filesystem::create_directories(mCacheDir);
        writeMetadata("{'" + hash.str() + "':{'binary_format':i1,'binary_size':i" + c.mSize +
                      ",'last_used':r1700000000}}");
        writeTestFile(file, c.mBytes);
        XeTestShaderMgr manager(mShaderMgr.mPrefix);
        manager.initShaderCache(true, mVersion, mVersion);
        ASSERT_EQ(manager.mProgramBinaries.count(hash), 1u) << c.mName;
        loadFeatures(&manager);
        mLog->mRecords.clear();
        configureColour(mShader);
        EXPECT_TRUE(mShader.createShader()) << c.mName;
        EXPECT_FALSE(mShader.mLoadedFromBinary) << c.mName;
        EXPECT_EQ(count(XeError::LEVEL_INFO, "Failed to load cached binary for shader: colour falling back to "
                                             "compilation"),
                  1u)
            << c.mName;
        // Compiled and linked afresh, and stored again in its place.
        EXPECT_EQ(manager.mProgramBinaries.at(hash).mSize,
                  static_cast<std::int32_t>(std::filesystem::file_size(file)))
            << c.mName;
        EXPECT_NE(readTestFile(file), c.mBytes);
        mShader.unload();
        std::filesystem::remove_all(mCacheDir);
    }
}

TEST_F(ShaderCacheTest, AFailedWriteKeepsNoEntryAndNoFile)
{
    mShaderMgr.initShaderCache(true, mVersion, mVersion);
    configureColour(mShader);
    mShader.mProgramHash = mShader.computeProgramHash();
    // A directory where the binary should go: the write cannot complete.
    std::filesystem::create_directories(binaryFile(mShader));
    writeTestFile(binaryFile(mShader) + "/keep", "x");
    ASSERT_TRUE(mShader.createShader()); // the program itself is fine
    EXPECT_FALSE(mShader.mLoadedFromBinary);
    EXPECT_TRUE(mShaderMgr.mProgramBinaries.empty());
    EXPECT_FALSE(std::filesystem::exists(binaryFile(mShader) + ".tmp"));
    EXPECT_FALSE(mShaderMgr.writeCachedProgramBinary(&mShader));
    mShaderMgr.persistShaderCacheMetadata();
    EXPECT_EQ(readMetadata().size(), 0u);
}

TEST_F(ShaderCacheTest, FailedLoadDropsTheEntryAndItsFile)
{
    configureColour(mShader);
    mShader.mProgramHash = mShader.computeProgramHash();
    std::filesystem::create_directories(mCacheDir);
    writeMetadata("{'" + mShader.mProgramHash.str() +
                  "':{'binary_format':i1,'binary_size':i0,'last_used':r1700000000}}");
    writeTestFile(binaryFile(mShader), "bytes");
    mShaderMgr.initShaderCache(true, mVersion, mVersion);
    mShader.mProgramObject = glCreateProgram();
    EXPECT_FALSE(mShaderMgr.loadCachedProgramBinary(&mShader));
    EXPECT_FALSE(std::filesystem::exists(binaryFile(mShader)));
    EXPECT_TRUE(mShaderMgr.mProgramBinaries.empty());
    glDeleteProgram(mShader.mProgramObject);
    mShader.mProgramObject = 0;
}

TEST_F(ShaderCacheTest, VersionChangePurgesEveryFile)
{
    std::filesystem::create_directories(mCacheDir);
    writeMetadata("{'01234567-89ab-cdef-0123-456789abcdef':{'binary_format':i1,'binary_size':i5,'last_used':r1}}");
    writeTestFile(mCacheDir + "/01234567-89ab-cdef-0123-456789abcdef.shaderbin", "bytes");
    writeTestFile(mCacheDir + "/stray.shaderbin", "x");
    mShaderMgr.initShaderCache(true, mVersion, XeUUID("99999999-2222-3333-4444-555555555555"));
    EXPECT_EQ(count(XeError::LEVEL_INFO, "Shader cache version mismatch detected. Purging."), 1u);
    EXPECT_TRUE(mShaderMgr.mProgramBinaries.empty());
    EXPECT_TRUE(std::filesystem::is_directory(mCacheDir));
    EXPECT_EQ(fileCount(), 0u);

    // Set up once per process: a second call only switches the flag.
    mShaderMgr.initShaderCache(false, mVersion, mVersion);
    EXPECT_FALSE(mShaderMgr.mBinaryCacheOn);
    mShaderMgr.initShaderCache(true, mVersion, XeUUID());
    EXPECT_TRUE(mShaderMgr.mBinaryCacheOn);
    EXPECT_EQ(count(XeError::LEVEL_INFO, "Purging."), 1u);
}

TEST_F(ShaderCacheTest, PersistDropsEntriesOlderThanAWeekAndIsStable)
{
    std::filesystem::create_directories(mCacheDir);
    const std::string oldKey = "01234567-89ab-cdef-0123-456789abcdef";
    const std::string recentKey = "fedcba98-7654-3210-fedc-ba9876543210";
    const float day = 86400.f;
    const auto entry = [](float lastUsed) {
        return "{'binary_format':i7,'binary_size':i5,'last_used':r" + std::to_string(lastUsed) + "}";
    };
    const float now = static_cast<float>(mNow);
    writeMetadata("{'" + oldKey + "':" + entry(now - 8 * day) + ",'" + recentKey + "':" + entry(now - 6 * day) +
                  ",'not-a-hash':" + entry(now) + "}");
    writeTestFile(mCacheDir + "/" + oldKey + ".shaderbin", "12345");
    writeTestFile(mCacheDir + "/" + recentKey + ".shaderbin", "12345");
    mShaderMgr.initShaderCache(true, mVersion, mVersion);
    EXPECT_EQ(mShaderMgr.mProgramBinaries.size(), 2u);

    mShaderMgr.persistShaderCacheMetadata();
    EXPECT_FALSE(std::filesystem::exists(mCacheDir + "/" + oldKey + ".shaderbin"));
    EXPECT_TRUE(std::filesystem::exists(mCacheDir + "/" + recentKey + ".shaderbin"));
    const XeSD metadata = readMetadata();
    EXPECT_FALSE(metadata.hasKey(oldKey));
    ASSERT_TRUE(metadata.hasKey(recentKey));
    EXPECT_EQ(metadata.get(recentKey).get("binary_format").toInteger(), 7);
    EXPECT_EQ(metadata.get(recentKey).get("binary_size").toInteger(), 5);
    EXPECT_FLOAT_EQ(static_cast<float>(metadata.get(recentKey).get("last_used").toReal()), now - 6 * day);

    const std::string first = readTestFile(mCacheDir + "/shaderdata.xesd");
    mShaderMgr.persistShaderCacheMetadata();
    EXPECT_EQ(readTestFile(mCacheDir + "/shaderdata.xesd"), first);
    EXPECT_EQ(first.find('\n'), std::string::npos); // compact
    EXPECT_EQ(fileCount(), 2u);                      // no temporary left behind
}
} // namespace
