#include "xeglslshader.h"

#include "xetestshaderprogram.h"

#include "xerender.h"
#include "xerendertarget.h"
#include "xetexunit.h"

#include <boost/json.hpp>
#include <epoxy/gl.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace
{
class GLSLShaderTest : public ShaderProgramTest
{
protected:
    void TearDown() override
    {
        for (XeGLSLShader* shader : {&mShader, &mOther, &mThird})
        {
            shader->unload();
        }
        ShaderProgramTest::TearDown();
    }

    std::size_t warnCount(const std::string& part) const { return count(XeError::LEVEL_WARN, part); }

    // Creates a program of the test tree; the shared feature objects are
    // compiled again first, since releasing a program deletes them.
    bool create(XeGLSLShader& shader, const std::string& name, const std::string& vertex,
                const std::string& fragment, std::int32_t level = 1)
    {
        loadFeatures();
        configure(shader, name, vertex, fragment, level);
        return shader.createShader();
    }

    GLint uniformInt(const XeGLSLShader& shader, const char* name) const
    {
        GLint value = -1;
        glGetUniformiv(shader.mProgramObject, glGetUniformLocation(shader.mProgramObject, name), &value);
        return value;
    }

    float uniformFloat(const XeGLSLShader& shader, GLint location) const
    {
        GLfloat value[4] = {};
        glGetUniformfv(shader.mProgramObject, location, value);
        return value[0];
    }

    // Active uniform names in GL's order.
    std::vector<std::string> activeUniforms(const XeGLSLShader& shader) const
    {
        GLint count = 0;
        glGetProgramiv(shader.mProgramObject, GL_ACTIVE_UNIFORMS, &count);
        std::vector<std::string> names;
        for (GLint i = 0; i < count; ++i)
        {
            char name[256];
            GLint size = 0;
            GLenum type = 0;
            glGetActiveUniform(shader.mProgramObject, static_cast<GLuint>(i), sizeof(name), nullptr, &size, &type,
                               name);
            names.emplace_back(name);
        }
        return names;
    }

    // Draws a full-screen triangle (or points) into a small target.
    void draw(GLenum mode = GL_TRIANGLES, GLsizei count = 3)
    {
        glDrawArrays(mode, 0, count);
    }

    XeGLSLShader mShader;
    XeGLSLShader mOther;
    XeGLSLShader mThird;
};

constexpr std::uint32_t DIFFUSE_MAP = 56;
constexpr std::uint32_t SPECULAR_MAP = 58;
constexpr std::uint32_t NORMAL_MAP = 60;
constexpr std::uint32_t BUMP_MAP = 63;
constexpr std::uint32_t ALT_DIFFUSE_MAP = 57;
constexpr std::uint32_t DEPTH_MAP = 156;
constexpr std::uint32_t LIGHT = 34;

// ---------------------------------------------------------------- creation

TEST_F(GLSLShaderTest, LinkFailureFallsBackToLevelZeroAndLeavesTheInstances)
{
    EXPECT_FALSE(create(mShader, "unlinkable", "unlinkableV.glsl", "colourF.glsl", 2));
    EXPECT_EQ(mShader.mShaderLevel, 0);
    EXPECT_EQ(warnCount("Failed to link shader: unlinkable"), 3u); // levels 2, 1, 0
    EXPECT_EQ(warnCount(" trying again using shader level "), 2u);
    EXPECT_EQ(warnCount("Failed to link using shader level 2 trying again using shader level 1"), 1u);
    EXPECT_EQ(warnCount("Failed to link using shader level 1 trying again using shader level 0"), 1u);
    // At level 0 no file is found at all.
    EXPECT_EQ(warnCount("Shader loading failed for SHADER FILE: test/unlinkableV.glsl mShaderLevel=0"), 1u);
    EXPECT_EQ(XeGLSLShader::sInstances.count(&mShader), 0u);
    EXPECT_EQ(mShader.mProgramObject, 0u);
    EXPECT_EQ(mShader.mShaderFiles.size(), 2u); // configuration kept
}

TEST_F(GLSLShaderTest, CreatingAgainReleasesTheOldProgramAndJoinsOnce)
{
    ASSERT_TRUE(create(mShader, "colour", "quadV.glsl", "colourF.glsl"));
    const std::uint32_t first = mShader.mProgramObject;
    EXPECT_EQ(XeGLSLShader::sInstances.count(&mShader), 1u);
    mShader.mLightHash = 1;
    ASSERT_TRUE(create(mShader, "colour", "quadV.glsl", "colourF.glsl"));
    EXPECT_EQ(XeGLSLShader::sInstances.size(), 1u);
    EXPECT_NE(mShader.mProgramObject, 0u);
    EXPECT_FALSE(glIsProgram(first) && first != mShader.mProgramObject);
    EXPECT_EQ(mShader.mLightHash, 0xFFFFFFFFu);
    EXPECT_EQ(mShader.mAttributeLocations.size(), 14u);
    EXPECT_EQ(mShader.mAttributeLocations[0], 0);
    EXPECT_EQ(mShader.mAttributeMask & 0x41u, 0x1u); // position, no colour

    mShader.unload();
    EXPECT_EQ(XeGLSLShader::sInstances.count(&mShader), 0u);
    EXPECT_TRUE(mShader.mShaderFiles.empty());
    EXPECT_TRUE(mShader.mUniformLocations.empty());
    EXPECT_EQ(mShader.getUniformLocation(XeHashedName("customTint")), -1);
}

TEST_F(GLSLShaderTest, FeatureAttachFailureGivesUpWithoutRetry)
{
    configure(mShader, "missing", "quadV.glsl", "colourF.glsl", 2);
    mShader.mFeatures.usesShadowUtil = true; // never compiled
    EXPECT_FALSE(mShader.createShader());
    EXPECT_EQ(mShader.mShaderLevel, 2);
    EXPECT_EQ(warnCount("Failed to link shader"), 0u);
    EXPECT_EQ(XeGLSLShader::sInstances.count(&mShader), 0u);
}

// ---------------------------------------------------------------- channels

TEST_F(GLSLShaderTest, IndexedChannelsComeFirstAndSamplersMoveUp)
{
    mShader.mFeatures.mIndexedTextureChannels = 4;
    ASSERT_TRUE(create(mShader, "indexed", "quadV.glsl", "indexedF.glsl"));
    EXPECT_EQ(mShader.getTextureChannel(DIFFUSE_MAP), 4);
    EXPECT_EQ(mShader.getTextureChannel(SPECULAR_MAP), 5);
    EXPECT_EQ(mShader.mActiveTextureChannels, 6);
    for (int j = 0; j < 4; ++j)
    {
        EXPECT_EQ(uniformInt(mShader, ("tex" + std::to_string(j)).c_str()), j);
    }
    EXPECT_EQ(uniformInt(mShader, "diffuseMap"), 4);
    EXPECT_EQ(uniformInt(mShader, "specularMap"), 5);
    EXPECT_NE(mShader.mAttributeMask & (1u << 13), 0u); // texture_index
    EXPECT_EQ(XeGLSLShader::sCurBoundShaderPtr, nullptr);
    EXPECT_EQ(count(XeError::LEVEL_DEBUG, "indexed has 6 active texture channels"), 1u);
    EXPECT_EQ(count(XeError::LEVEL_DEBUG, "Texture diffuseMap assigned to channel 4"), 1u);
}

TEST_F(GLSLShaderTest, DiffuseMapIsMappedFirstOnlyWhenAnotherMaterialMapPrecedesIt)
{
    ASSERT_TRUE(create(mShader, "maps", "quadV.glsl", "mapsF.glsl"));
    const std::vector<std::string> order = activeUniforms(mShader);
    const auto at = [&](const char* name) { return std::find(order.begin(), order.end(), name) - order.begin(); };
    ASSERT_LT(at("specularMap"), at("diffuseMap")) << "the driver reorders the declarations";
    EXPECT_EQ(mShader.getTextureChannel(DIFFUSE_MAP), 0);
    EXPECT_EQ(mShader.getTextureChannel(SPECULAR_MAP), 1);
    EXPECT_EQ(mShader.getTextureChannel(BUMP_MAP), 2);
    EXPECT_EQ(mShader.getTextureChannel(NORMAL_MAP), -1);
    EXPECT_EQ(uniformInt(mShader, "diffuseMap"), 0);
    EXPECT_EQ(mShader.mActiveTextureChannels, 3);

    // Only the alternative diffuse map beside it: GL's order is kept.
    ASSERT_TRUE(create(mOther, "alt", "quadV.glsl", "altMapsF.glsl"));
    const std::vector<std::string> altOrder = activeUniforms(mOther);
    ASSERT_LT(std::find(altOrder.begin(), altOrder.end(), "altDiffuseMap"),
              std::find(altOrder.begin(), altOrder.end(), "diffuseMap"));
    EXPECT_EQ(mOther.getTextureChannel(ALT_DIFFUSE_MAP), 0);
    EXPECT_EQ(mOther.getTextureChannel(DIFFUSE_MAP), 1);
}

TEST_F(GLSLShaderTest, SamplerArraysTakeAtMostSixteenChannels)
{
    ASSERT_TRUE(create(mShader, "array", "quadV.glsl", "samplerArrayF.glsl"));
    const std::int32_t depth = mShader.getTextureChannel(DEPTH_MAP);
    const std::int32_t normal = mShader.getTextureChannel(NORMAL_MAP);
    EXPECT_EQ(mShader.mActiveTextureChannels, 17);
    EXPECT_TRUE((depth == 0 && normal == 16) || (normal == 0 && depth == 1)) << depth << " " << normal;
    EXPECT_EQ(uniformInt(mShader, "depthMap[15]"), depth + 15);
    EXPECT_EQ(uniformInt(mShader, "depthMap[16]"), 0); // no channel
}

// ---------------------------------------------------------------- lookups

TEST_F(GLSLShaderTest, UniformsAreFoundByHashedNameAndReservedIndex)
{
    ASSERT_TRUE(create(mShader, "colour", "quadV.glsl", "colourF.glsl"));
    // "light" is an array GL reports as "light[0]".
    const GLint light = glGetUniformLocation(mShader.mProgramObject, "light[0]");
    ASSERT_NE(light, -1);
    EXPECT_EQ(mShader.getUniformLocation(XeHashedName("light")), light);
    EXPECT_EQ(mShader.getUniformLocation(LIGHT), light);
    EXPECT_EQ(mShader.getUniformLocation(XeHashedName("lightnorm")), -1);

    // A name that is not reserved has no reserved index.
    const GLint tint = mShader.getUniformLocation(XeHashedName("customTint"));
    ASSERT_NE(tint, -1);
    EXPECT_EQ(std::count(mShader.mUniformLocations.begin(), mShader.mUniformLocations.end(), tint), 0);
    EXPECT_EQ(mShader.mUniformLocations.size(), 274u);
    EXPECT_GT(mShader.mTotalUniformSize, 4 * 4 + 4 + 4); // light[4] alone is 16

    // Out of range: -1 and one warning per message, however often.
    for (int i = 0; i < 3; ++i)
    {
        EXPECT_EQ(mShader.getUniformLocation(300u), -1);
        mShader.uniform1f(300u, 1.f);
    }
    EXPECT_EQ(warnCount("Uniform index 300 out of bounds 274"), 1u);
    EXPECT_EQ(warnCount("Uniform index out of bounds. Size: 274 index: 300"), 1u);

    // A released program answers -1.
    mShader.releaseGLObjects();
    EXPECT_EQ(mShader.getUniformLocation(XeHashedName("customTint")), -1);
    EXPECT_EQ(mShader.getUniformLocation(LIGHT), -1);
}

TEST(HashedName, HashesSignedBytesTimesThirtyThree)
{
    EXPECT_EQ(XeHashedName("").hash(), 0u);
    EXPECT_EQ(XeHashedName("ab").hash(), 97u * 33u + 98u);
    EXPECT_EQ(XeHashedName("\xff").hash(), ~std::uint64_t(0)); // -1
    EXPECT_EQ(XeHashedName("color"), XeHashedName(std::string("color")));
}

// ---------------------------------------------------------------- values

TEST_F(GLSLShaderTest, RepeatedValuesAreNotSentAgain)
{
    ASSERT_TRUE(create(mShader, "colour", "quadV.glsl", "colourF.glsl"));
    mShader.bind();
    const GLint alpha = mShader.mUniformLocations[XeGLSLShader::MINIMUM_ALPHA];
    ASSERT_NE(alpha, -1);

    // The second 0.5 is skipped: a value changed behind the cache's back
    // stays changed.
    mShader.uniform1f(XeGLSLShader::MINIMUM_ALPHA, 0.5f);
    glUniform1f(alpha, 0.25f);
    mShader.uniform1f(XeGLSLShader::MINIMUM_ALPHA, 0.5f);
    EXPECT_EQ(uniformFloat(mShader, alpha), 0.25f);
    mShader.setMinimumAlpha(0.75f);
    EXPECT_EQ(uniformFloat(mShader, alpha), 0.75f);

    // Vectors: one element is judged by the cache, arrays always go.
    const GLint light = mShader.mUniformLocations[LIGHT];
    const float values[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    mGL.mCalls.clear();
    mShader.uniform4fv(LIGHT, 1, values);
    mShader.uniform4fv(LIGHT, 1, values);
    EXPECT_EQ(mGL.countCalls("uniformfv " + std::to_string(light) + " 4 1"), 1u);
    mShader.uniform4fv(LIGHT, 2, values);
    mShader.uniform4fv(LIGHT, 2, values);
    EXPECT_EQ(mGL.countCalls("uniformfv " + std::to_string(light) + " 4 2"), 2u);
    mShader.uniform4fv(LIGHT, 1, values); // the cache holds the first element
    EXPECT_EQ(mGL.countCalls("uniformfv " + std::to_string(light) + " 4 1"), 1u);

    // By name: the same rule; a name the program lacks does nothing, quietly.
    const GLint tint = mShader.getUniformLocation(XeHashedName("customTint"));
    mShader.uniform4f(XeHashedName("customTint"), 1, 0, 0, 1);
    mShader.uniform4f(XeHashedName("customTint"), 1, 0, 0, 1);
    EXPECT_EQ(mGL.countCalls("uniform4f " + std::to_string(tint)), 1u);
    const std::size_t records = mLog->mRecords.size();
    mShader.uniform4f(XeHashedName("absentUniform"), 1, 0, 0, 1);
    mShader.uniform1i(XeHashedName("absentUniform"), 3);
    EXPECT_EQ(mLog->mRecords.size(), records);
    EXPECT_EQ(mGL.countCalls("uniform4f "), 1u);

    // A new creation empties the cache: the first set reaches GL again.
    mShader.unbind();
    ASSERT_TRUE(create(mShader, "colour", "quadV.glsl", "colourF.glsl"));
    mShader.bind();
    mGL.mCalls.clear();
    mShader.uniform4f(XeHashedName("customTint"), 1, 0, 0, 1);
    mShader.uniform1f(XeGLSLShader::MINIMUM_ALPHA, 0.75f);
    EXPECT_EQ(mGL.countCalls("uniform4f "), 1u);
    EXPECT_EQ(uniformFloat(mShader, mShader.mUniformLocations[XeGLSLShader::MINIMUM_ALPHA]), 0.75f);
}

TEST_F(GLSLShaderTest, UniformSetsApplyEveryListInOrder)
{
    ASSERT_TRUE(create(mShader, "colour", "quadV.glsl", "colourF.glsl"));
    mShader.bind();
    XeUniformSet set;
    set.mFloats = {{XeGLSLShader::MINIMUM_ALPHA, 0.125f}};
    set.mVectors4 = {{XeGLSLShader::DIFFUSE_COLOR, {0.f, 0.5f, 1.f, 1.f}}, {LIGHT, {2.f, 0.f, 0.f, 0.f}}};
    set.mIntegers = {{999, 1}}; // out of range: a warning, nothing sent
    set.apply(&mShader);
    EXPECT_EQ(uniformFloat(mShader, mShader.mUniformLocations[XeGLSLShader::MINIMUM_ALPHA]), 0.125f);
    GLfloat colour[4] = {};
    glGetUniformfv(mShader.mProgramObject, mShader.mUniformLocations[XeGLSLShader::DIFFUSE_COLOR], colour);
    EXPECT_EQ(colour[1], 0.5f);
    EXPECT_EQ(uniformFloat(mShader, mShader.mUniformLocations[LIGHT]), 2.f);
    EXPECT_EQ(warnCount("index: 999"), 1u);
}

// A dispatch that also counts program switches.
class UseProgramCounter : public XeTestGLDispatch
{
public:
    void useProgram(std::uint32_t program) override
    {
        mUses.push_back(program);
        XeTestGLDispatch::useProgram(program);
    }
    std::vector<std::uint32_t> mUses;
};

TEST_F(GLSLShaderTest, BindingTheBoundProgramOnlyAppliesDirtyUniforms)
{
    ASSERT_TRUE(create(mShader, "colour", "quadV.glsl", "colourF.glsl"));
    UseProgramCounter gl;
    gl.mUseRealErrors = true;
    mShader.bind();
    EXPECT_EQ(gl.mUses, std::vector<std::uint32_t>{mShader.mProgramObject});
    EXPECT_EQ(XeGLSLShader::sCurBoundShaderPtr, &mShader);
    EXPECT_EQ(XeGLSLShader::sCurBoundShader, mShader.mProgramObject);
    mShader.mUniformsDirty = true;
    mShader.bind();
    EXPECT_EQ(gl.mUses.size(), 1u);
    EXPECT_EQ(mShaderMgr.mUniformUpdates, 1);
    EXPECT_FALSE(mShader.mUniformsDirty);
    mShader.bind();
    EXPECT_EQ(mShaderMgr.mUniformUpdates, 1);
    XeGLSLShader::unbind();
    EXPECT_EQ(gl.mUses.back(), 0u);
    EXPECT_EQ(XeGLSLShader::sCurBoundShaderPtr, nullptr);

    // The rigged form binds the variant.
    ASSERT_TRUE(create(mOther, "rigged", "quadV.glsl", "colourF.glsl"));
    mShader.mRiggedVariant = &mOther;
    mShader.bind(true);
    EXPECT_EQ(XeGLSLShader::sCurBoundShaderPtr, &mOther);
    mShader.bind(false);
    EXPECT_EQ(XeGLSLShader::sCurBoundShaderPtr, &mShader);
    XeGLSLShader::unbind();
}

TEST_F(GLSLShaderTest, GltfVariantsBindByNumber)
{
    configure(mShader, "gltf", "quadV.glsl", "colourF.glsl");
    mShader.mGLTFVariants.assign(XeGLSLShader::NUM_GLTF_VARIANTS, mShader);
    for (std::uint32_t v = 0; v < XeGLSLShader::NUM_GLTF_VARIANTS; v += 15)
    {
        loadFeatures();
        mShader.mGLTFVariants[v].addDefine("VARIANT", std::to_string(v));
        ASSERT_TRUE(mShader.mGLTFVariants[v].createShader());
    }
    mShader.bind(std::uint8_t{15});
    EXPECT_EQ(XeGLSLShader::sCurBoundShaderPtr, &mShader.mGLTFVariants[15]);
    mShader.bind(std::uint8_t{0});
    EXPECT_EQ(XeGLSLShader::sCurBoundShaderPtr, &mShader.mGLTFVariants[0]);
    XeGLSLShader::unbind();
    EXPECT_NE(mShader.mGLTFVariants[0].mProgramHash, mShader.mGLTFVariants[15].mProgramHash);
    for (XeGLSLShader& variant : mShader.mGLTFVariants)
    {
        variant.unload();
    }
}

using GLSLShaderDeathTest = GLSLShaderTest;

TEST_F(GLSLShaderDeathTest, PreconditionsAreFatal)
{
    const struct
    {
        void (*mRun)(XeGLSLShader&);
        const char* mMessage;
    } cases[] = {
        {[](XeGLSLShader& s) { s.bind(); }, "ASSERT \\(mProgramObject != 0\\)"},
        {[](XeGLSLShader& s) { s.bind(true); }, "ASSERT \\(mRiggedVariant\\)"},
        {[](XeGLSLShader& s) { s.bind(std::uint8_t{0}); },
         "ASSERT \\(mGLTFVariants.size\\(\\) == XeGLSLShader::NUM_GLTF_VARIANTS\\)"},
        {[](XeGLSLShader& s) {
             s.mGLTFVariants.resize(XeGLSLShader::NUM_GLTF_VARIANTS);
             s.bind(std::uint8_t{16});
         },
         "ASSERT \\(variant < XeGLSLShader::NUM_GLTF_VARIANTS\\)"},
        {[](XeGLSLShader& s) { s.createShader(); }, "ASSERT \\(!mShaderFiles.empty\\(\\)\\)"},
    };
    for (const auto& c : cases)
    {
        EXPECT_DEATH(
            {
                dieWithRecords();
                XeGLSLShader shader;
                c.mRun(shader);
            },
            c.mMessage);
    }
}

TEST_F(GLSLShaderDeathTest, AStaleNameLocationIsFatalUnderChecks)
{
    ASSERT_TRUE(create(mShader, "colour", "quadV.glsl", "colourF.glsl"));
    // Without checks the recorded location is trusted.
    mShader.mUniformsByName[XeHashedName("customTint")] = 99;
    EXPECT_EQ(mShader.getUniformLocation(XeHashedName("customTint")), 99);
    EXPECT_DEATH(
        {
            dieWithRecords();
            gGLDebugChecks = true;
            mShader.getUniformLocation(XeHashedName("customTint"));
        },
        "Uniform does not match.");
}

TEST_F(GLSLShaderTest, ReleasingWithoutAProgramDropsQueriesAndTables)
{
    ASSERT_TRUE(create(mShader, "colour", "quadV.glsl", "colourF.glsl"));
    mShader.bind();
    mShader.beginProfileQuery(true);
    ASSERT_TRUE(mShader.readProfileQuery(true, true));
    XeGLSLShader::unbind();
    const std::uint32_t query = mShader.mTimerQuery;
    ASSERT_NE(query, 0u);
    const std::uint32_t program = mShader.mProgramObject;
    glDeleteProgram(program);
    mShader.mProgramObject = 0;
    mShader.releaseGLObjects();
    EXPECT_EQ(XeGLSLShader::sInstances.count(&mShader), 0u);
    EXPECT_TRUE(mShader.mUniformLocations.empty());
    EXPECT_TRUE(mShader.mTextureChannels.empty());
    EXPECT_TRUE(mShader.mAttributeLocations.empty());
    EXPECT_EQ(mShader.mTimerQuery, 0u);
    EXPECT_EQ(mShader.mPrimitivesQuery, 0u);
    EXPECT_FALSE(glIsQuery(query));
    EXPECT_FALSE(mShader.mUniformsByName.empty()); // kept for the next creation
}

// ---------------------------------------------------------------- textures

TEST_F(GLSLShaderTest, TexturesGoToTheSamplersChannel)
{
    ASSERT_TRUE(create(mShader, "maps", "quadV.glsl", "mapsF.glsl"));
    gGL.init(false);
    mShader.bind();
    EXPECT_EQ(mShader.enableTexture(SPECULAR_MAP, XeTexUnit::TEX_2D), 1);
    EXPECT_EQ(gGL.getTexUnit(1)->getCurrType(), XeTexUnit::TEX_2D);
    EXPECT_EQ(mShader.disableTexture(SPECULAR_MAP, XeTexUnit::TEX_2D), 1);
    EXPECT_EQ(gGL.getTexUnit(1)->getCurrType(), XeTexUnit::TEX_NONE);
    // Nothing enabled: the channel comes back untouched.
    EXPECT_EQ(mShader.disableTexture(SPECULAR_MAP, XeTexUnit::TEX_CUBE_MAP), 1);
    // Not a sampler, or out of range.
    EXPECT_EQ(mShader.enableTexture(XeGLSLShader::DIFFUSE_COLOR, XeTexUnit::TEX_2D), -1);
    EXPECT_EQ(mShader.enableTexture(400, XeTexUnit::TEX_2D), -1);
    EXPECT_EQ(mShader.disableTexture(400, XeTexUnit::TEX_2D), -1);
    EXPECT_EQ(warnCount("Uniform index out of bounds. Size: 274 index: 400"), 1u);
    XeGLSLShader::unbind();
    gGL.shutdown();
}

TEST_F(GLSLShaderTest, RenderTargetTexturesBindWithTheirFilteringAndMips)
{
    ASSERT_TRUE(create(mShader, "maps", "quadV.glsl", "mapsF.glsl"));
    gGL.init(false);
    mShader.bind();
    XeRenderTarget target;
    ASSERT_TRUE(target.allocate(16, 16, GL_RGBA8, true));
    ASSERT_TRUE(target.addColorAttachment(GL_RGBA8));

    EXPECT_EQ(mShader.bindTexture(SPECULAR_MAP, &target, false, XeTexUnit::FILTER_BILINEAR, 1), 1);
    XeTexUnit* unit = gGL.getTexUnit(1);
    EXPECT_EQ(unit->getCurrTexture(), target.getTexture(1));
    EXPECT_FALSE(unit->getHasMipMaps());
    GLint filter = 0;
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, &filter);
    EXPECT_EQ(filter, GL_LINEAR);

    EXPECT_EQ(mShader.bindTexture(SPECULAR_MAP, &target, false, XeTexUnit::FILTER_TRILINEAR, 0), 1);
    EXPECT_EQ(unit->getCurrTexture(), target.getTexture(0));
    EXPECT_TRUE(unit->getHasMipMaps());

    EXPECT_EQ(mShader.bindTexture(SPECULAR_MAP, &target, true, XeTexUnit::FILTER_POINT, 0), 1);
    EXPECT_EQ(unit->getCurrTexture(), target.getDepth());

    // Not a sampler, or out of range: nothing is bound.
    EXPECT_EQ(mShader.bindTexture(XeGLSLShader::DIFFUSE_COLOR, &target, false, XeTexUnit::FILTER_POINT, 0), -1);
    EXPECT_EQ(mShader.bindTexture(400, static_cast<XeTexture*>(nullptr)), -1);
    target.releaseAll();
    XeGLSLShader::unbind();
    gGL.shutdown();
}

TEST_F(GLSLShaderDeathTest, DisablingAnotherTextureTypeIsFatalUnderChecks)
{
    ASSERT_TRUE(create(mShader, "maps", "quadV.glsl", "mapsF.glsl"));
    EXPECT_DEATH(
        {
            dieWithRecords();
            gGL.init(false);
            mShader.bind();
            mShader.enableTexture(DIFFUSE_MAP, XeTexUnit::TEX_2D);
            gGLDebugChecks = true;
            gDebugSessionMode = false;
            mShader.disableTexture(DIFFUSE_MAP, XeTexUnit::TEX_CUBE_MAP);
        },
        "Texture channel 0 texture type corrupted. Expected: 2, Found: 0");
}

// ---------------------------------------------------------------- hash

TEST_F(GLSLShaderTest, ProgramHashCoversConfigurationAndDriver)
{
    configure(mShader, "hashed", "quadV.glsl", "colourF.glsl", 2);
    mShader.mShaderGroup = 1;
    mShader.addDefine("ONE", "1");
    mShader.addConstant(1);
    mShader.mFeatures.usesSrgb = true;
    const XeUUID base = mShader.computeProgramHash();
    EXPECT_EQ(base.str(), "dec1b23e-aa33-ecfe-e3fc-a71d01b27a7a");
    EXPECT_EQ(mShader.mDefines.at("Xe_SHADER_CONST_STAR_DEPTH"), "0.99999");

    const struct
    {
        const char* mName;
        void (*mChange)(XeGLSLShader&);
    } changes[] = {
        {"define", [](XeGLSLShader& s) { s.addDefine("ONE", "2"); }},
        {"level", [](XeGLSLShader& s) { s.mShaderLevel = 1; }},
        {"group", [](XeGLSLShader& s) { s.mShaderGroup = 2; }},
        {"file type", [](XeGLSLShader& s) { s.mShaderFiles[1].second = GL_GEOMETRY_SHADER; }},
        {"feature", [](XeGLSLShader& s) { s.mFeatures.mIndexedTextureChannels = 1; }},
        {"global define", [](XeGLSLShader&) { XeGLSLShader::sGlobalDefines["G"] = "1"; }},
        {"renderer", [](XeGLSLShader&) { gGLManager.mGLRenderer = "other renderer"; }},
        {"version", [](XeGLSLShader&) { gGLManager.mGLVersionString = "4.6"; }},
    };
    for (const auto& c : changes)
    {
        XeGLSLShader copy = mShader;
        const std::string renderer = gGLManager.mGLRenderer;
        const std::string version = gGLManager.mGLVersionString;
        c.mChange(copy);
        EXPECT_NE(copy.computeProgramHash(), base) << c.mName;
        XeGLSLShader::sGlobalDefines.clear();
        gGLManager.mGLRenderer = renderer;
        gGLManager.mGLVersionString = version;
    }
    // Vendor and renderer are compared upper-cased.
    gGLManager.mGLRenderer = "TEST RENDERER";
    EXPECT_EQ(mShader.computeProgramHash(), base);
    mShader.clearDefines();
    EXPECT_TRUE(mShader.mDefines.empty());
}

// ---------------------------------------------------------------- profiling

class GLSLProfileTest : public GLSLShaderTest
{
protected:
    void SetUp() override
    {
        GLSLShaderTest::SetUp();
        XeGLSLShader::sTotalTimeElapsed = 0;
        XeGLSLShader::sTotalTrianglesDrawn = 0;
        XeGLSLShader::sTotalSamplesDrawn = 0;
        XeGLSLShader::sTotalBinds = 0;
        mTarget = std::make_unique<XeTestTarget>();
        glViewport(0, 0, 4, 4);
    }
    void TearDown() override
    {
        mTarget.reset();
        GLSLShaderTest::TearDown();
    }
    std::unique_ptr<XeTestTarget> mTarget;
};

TEST_F(GLSLProfileTest, FinishWithoutATargetOnlyStops)
{
    ASSERT_TRUE(create(mShader, "colour", "quadV.glsl", "colourF.glsl"));
    XeGLSLShader::beginProfile();
    mShader.bind();
    draw();
    XeGLSLShader::unbind();
    mLog->mRecords.clear();
    XeGLSLShader::finishProfile();
    EXPECT_FALSE(XeGLSLShader::sProfileEnabled);
    EXPECT_EQ(count(XeError::LEVEL_INFO, ""), 0u);
    EXPECT_EQ(mShader.mBinds, 1u);
    EXPECT_EQ(XeGLSLShader::sTotalBinds, 1u);
}

TEST_F(GLSLProfileTest, ReportListsBoundProgramsByTimeAndTheUnused)
{
    ASSERT_TRUE(create(mShader, "first", "quadV.glsl", "colourF.glsl"));
    ASSERT_TRUE(create(mOther, "points", "pointsV.glsl", "colourF.glsl"));
    ASSERT_TRUE(create(mThird, "idle", "quadV.glsl", "colourF.glsl"));
    mShader.mBinds = 7; // cleared by the start
    XeGLSLShader::beginProfile();
    mShader.bind();
    draw();
    mOther.bind();
    draw(GL_POINTS, 10); // ten primitives count as three triangles
    mShader.bind();
    draw();
    XeGLSLShader::unbind();

    EXPECT_EQ(mShader.mBinds, 2u);
    EXPECT_EQ(mOther.mBinds, 1u);
    EXPECT_EQ(mOther.mTrianglesDrawn, 3u);
    EXPECT_EQ(mShader.mTrianglesDrawn, 0u); // one triangle per draw, a third each
    EXPECT_EQ(mThird.mBinds, 0u);
    EXPECT_GT(mShader.mSamplesDrawn, 0u);
    EXPECT_EQ(XeGLSLShader::sTotalBinds, 3u);
    EXPECT_EQ(XeGLSLShader::sTotalSamplesDrawn, mShader.mSamplesDrawn + mOther.mSamplesDrawn);
    EXPECT_EQ(XeGLSLShader::sTotalTimeElapsed, mShader.mTimeElapsed + mOther.mTimeElapsed);

    boost::json::value stats = boost::json::object{{"frame", 1}};
    mLog->mRecords.clear();
    XeGLSLShader::finishProfile(stats);
    const boost::json::object& object = stats.as_object();
    std::vector<std::string> keys;
    for (const auto& entry : object)
    {
        keys.emplace_back(entry.key());
    }
    EXPECT_EQ(keys, (std::vector<std::string>{"frame", "shaders", "totals", "unused"}));
    const boost::json::array& shaders = object.at("shaders").as_array();
    ASSERT_EQ(shaders.size(), 2u);
    EXPECT_LE(shaders[0].at("time").as_double(), shaders[1].at("time").as_double());
    for (const auto& entry : shaders)
    {
        const std::string name(entry.at("name").as_string());
        EXPECT_TRUE(name == "first" || name == "points") << name;
        EXPECT_EQ(entry.at("binds").to_number<std::uint32_t>(), name == "first" ? 2u : 1u);
        EXPECT_EQ(entry.at("files").as_array().size(), 2u);
    }
    EXPECT_EQ(object.at("totals").at("binds").to_number<std::uint32_t>(), 3u);
    EXPECT_EQ(object.at("totals").at("triangles").to_number<std::uint32_t>(), 3u);
    EXPECT_EQ(object.at("unused"), (boost::json::array{"idle"}));
    EXPECT_EQ(count(XeError::LEVEL_INFO, "Total rendering time: "), 1u);
    EXPECT_EQ(count(XeError::LEVEL_INFO, "Total triangles drawn: 0.000 million"), 1u);
    EXPECT_EQ(count(XeError::LEVEL_INFO, "The following shaders were unused: "), 1u);
    EXPECT_EQ(count(XeError::LEVEL_INFO, "Binds: 2 (66.67 pct of total)"), 1u);
    EXPECT_EQ(count(XeError::LEVEL_INFO, "Triangles Drawn: 3 (100.00 pct of total"), 1u);
    EXPECT_FALSE(XeGLSLShader::sProfileEnabled);
}

TEST_F(GLSLProfileTest, RuntimeTimingPollsAndAddsTheTimeOnce)
{
    ASSERT_TRUE(create(mShader, "colour", "quadV.glsl", "colourF.glsl"));
    mShader.bind();
    mShader.clearStats();
    mShader.beginProfileQuery(true);
    draw();
    int polls = 0;
    while (!mShader.readProfileQuery(true, false))
    {
        EXPECT_TRUE(mShader.mProfilePending);
        ASSERT_LT(++polls, 1000000) << "the timer never became available";
    }
    EXPECT_FALSE(mShader.mProfilePending);
    const std::uint64_t first = mShader.mTimeElapsed;
    // Only the time: no binds, no totals.
    EXPECT_EQ(mShader.mBinds, 0u);
    EXPECT_EQ(XeGLSLShader::sTotalTimeElapsed, 0u);
    EXPECT_EQ(XeGLSLShader::sTotalBinds, 0u);

    // A forced read waits and adds the next measure to the first.
    mShader.beginProfileQuery(true);
    draw();
    EXPECT_TRUE(mShader.readProfileQuery(true, true));
    EXPECT_GE(mShader.mTimeElapsed, first);
    EXPECT_EQ(mShader.mBinds, 0u);
    XeGLSLShader::unbind();
}
} // namespace
