#include "xetexunit.h"

#include "xerender.h"
#include "xetestvertexbuffer.h"

#include <epoxy/gl.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
// The thread's renderer with its units back at rest after each test, and
// two real texture names plus a default 2D texture name.
class TexUnitTest : public VertexBufferTest
{
protected:
    void SetUp() override
    {
        VertexBufferTest::SetUp();
        glGenTextures(3, mNames);
        XeTexUnit::sDefault2DTexture = mNames[2];
        gGL.getTexUnit(0)->activate();
        mGL.mCalls.clear();
    }
    void TearDown() override
    {
        for (std::uint32_t i = 0; i < XeRender::MAX_TEXTURE_UNITS; ++i)
        {
            gGL.getTexUnit(i)->disable();
        }
        gGL.getTexUnit(0)->activate();
        XeTexUnit::sDefault2DTexture = 0;
        gGLManager.mGLVersion = 1.f;
        XeImageGL::sGlobalUseAnisotropic = false;
        glDeleteTextures(3, mNames);
        VertexBufferTest::TearDown();
    }

    static std::string bindCall(GLenum target, GLuint name)
    {
        return "bindTexture " + std::to_string(target) + " " + std::to_string(name);
    }

    GLuint mNames[3] = {};
};

TEST_F(TexUnitTest, BindManualSkipsTheNameAlreadyBoundWhateverItsType)
{
    XeTexUnit* unit = gGL.getTexUnit(0);
    EXPECT_TRUE(unit->bindManual(XeTexUnit::TEX_2D, mNames[0], true));
    EXPECT_EQ(mGL.mCalls, (std::vector<std::string>{bindCall(GL_TEXTURE_2D, mNames[0])}));
    mGL.mCalls.clear();
    EXPECT_TRUE(unit->bindManual(XeTexUnit::TEX_2D, mNames[0]));
    EXPECT_TRUE(unit->bindManual(XeTexUnit::TEX_3D, mNames[0]));
    EXPECT_TRUE(mGL.mCalls.empty());
    EXPECT_EQ(unit->getCurrType(), XeTexUnit::TEX_2D);
    EXPECT_TRUE(unit->getHasMipMaps());
}

TEST_F(TexUnitTest, SwitchingTypesAndUnbindingLeaveDefinedTextures)
{
    // A 2D texture then a cube map on unit 3: the default 2D name goes back
    // on the 2D target before the cube map is bound.
    XeTexUnit* unit = gGL.getTexUnit(3);
    ASSERT_TRUE(unit->bindManual(XeTexUnit::TEX_2D, mNames[0]));
    ASSERT_TRUE(unit->bindManual(XeTexUnit::TEX_CUBE_MAP, mNames[1]));
    EXPECT_EQ(mGL.mCalls, (std::vector<std::string>{"activeTexture " + std::to_string(GL_TEXTURE3),
                                                    bindCall(GL_TEXTURE_2D, mNames[0]),
                                                    bindCall(GL_TEXTURE_2D, mNames[2]),
                                                    bindCall(GL_TEXTURE_CUBE_MAP, mNames[1])}));
    EXPECT_EQ(gGL.mCurrTextureUnitIndex, 3u);

    // unbind acts only on the enabled type; the type stays enabled.
    const struct
    {
        XeTexUnit::eTextureType mBound;
        XeTexUnit::eTextureType mUnbound;
        std::vector<std::string> mCalls;
    } cases[] = {
        {XeTexUnit::TEX_2D, XeTexUnit::TEX_2D, {bindCall(GL_TEXTURE_2D, mNames[2])}},
        {XeTexUnit::TEX_3D, XeTexUnit::TEX_3D, {bindCall(GL_TEXTURE_3D, 0)}},
        {XeTexUnit::TEX_3D, XeTexUnit::TEX_2D, {}},
        {XeTexUnit::TEX_3D, XeTexUnit::TEX_NONE, {}},
    };
    for (const auto& c : cases)
    {
        unit->disable();
        ASSERT_TRUE(unit->bindManual(c.mBound, mNames[0]));
        mGL.mCalls.clear();
        unit->unbind(c.mUnbound);
        EXPECT_EQ(mGL.mCalls, c.mCalls) << c.mBound << " " << c.mUnbound;
        EXPECT_EQ(unit->getCurrTexture(), c.mCalls.empty() ? mNames[0] : 0u);
        EXPECT_EQ(unit->getCurrType(), c.mBound);
    }
    // disable leaves no type and the default on the 2D target.
    unit->disable();
    unit->bindManual(XeTexUnit::TEX_2D, mNames[0]);
    unit->disable();
    EXPECT_EQ(unit->getCurrType(), XeTexUnit::TEX_NONE);
    GLint bound = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
    EXPECT_EQ(static_cast<GLuint>(bound), mNames[2]);
}

TEST_F(TexUnitTest, UnitsPastTheLastAreTheDummyThatIgnoresEverything)
{
    EXPECT_EQ(gGL.getTexUnit(31)->getIndex(), 31);
    EXPECT_EQ(count(XeError::LEVEL_DEBUG, "Non-existing texture unit layer requested"), 0u);
    XeTexUnit* dummy = gGL.getTexUnit(40);
    EXPECT_EQ(dummy->getIndex(), -1);
    EXPECT_EQ(count(XeError::LEVEL_DEBUG, "Non-existing texture unit layer requested: 40"), 1u);
    EXPECT_FALSE(dummy->bindManual(XeTexUnit::TEX_2D, mNames[0]));
    dummy->activate();
    dummy->enable(XeTexUnit::TEX_2D);
    dummy->unbind(XeTexUnit::TEX_2D);
    dummy->setTextureFilteringOption(XeTexUnit::FILTER_POINT);
    EXPECT_TRUE(mGL.mCalls.empty());
    EXPECT_EQ(dummy->getCurrTexture(), 0u);
    EXPECT_EQ(gGL.mCurrTextureUnitIndex, 0u);
}

TEST_F(TexUnitTest, FilteringFollowsTheTableAndAnisotropyOnlyFromGL46)
{
    const struct
    {
        XeTexUnit::eTextureFilteringOption mOption;
        bool mMips;
        float mGLVersion;
        bool mUseAnisotropic;
        GLint mMag;
        GLint mMin;
        const char* mAnisotropy; // null: no call
    } cases[] = {
        {XeTexUnit::FILTER_POINT, false, 4.5f, false, GL_NEAREST, GL_NEAREST, nullptr},
        {XeTexUnit::FILTER_POINT, true, 4.5f, false, GL_NEAREST, GL_NEAREST_MIPMAP_NEAREST, nullptr},
        {XeTexUnit::FILTER_BILINEAR, true, 4.5f, false, GL_LINEAR, GL_LINEAR_MIPMAP_NEAREST, nullptr},
        {XeTexUnit::FILTER_TRILINEAR, false, 4.5f, false, GL_LINEAR, GL_LINEAR, nullptr},
        {XeTexUnit::FILTER_TRILINEAR, true, 4.6f, true, GL_LINEAR, GL_LINEAR_MIPMAP_LINEAR, "1.000000"},
        {XeTexUnit::FILTER_ANISOTROPIC, true, 4.6f, true, GL_LINEAR, GL_LINEAR_MIPMAP_LINEAR, "16.000000"},
        {XeTexUnit::FILTER_ANISOTROPIC, false, 4.6f, false, GL_LINEAR, GL_LINEAR, "1.000000"},
    };
    gGLManager.mMaxAnisotropy = 16.f;
    XeTexUnit* unit = gGL.getTexUnit(0);
    for (const auto& c : cases)
    {
        unit->disable();
        ASSERT_TRUE(unit->bindManual(XeTexUnit::TEX_2D, mNames[0], c.mMips));
        gGLManager.mGLVersion = c.mGLVersion;
        XeImageGL::sGlobalUseAnisotropic = c.mUseAnisotropic;
        mGL.mCalls.clear();
        unit->setTextureFilteringOption(c.mOption);
        std::vector<std::string> expected = {
            "texParameteri 3553 " + std::to_string(GL_TEXTURE_MAG_FILTER) + " " + std::to_string(c.mMag),
            "texParameteri 3553 " + std::to_string(GL_TEXTURE_MIN_FILTER) + " " + std::to_string(c.mMin)};
        if (c.mAnisotropy)
        {
            expected.push_back("texParameterf 3553 " + std::to_string(GL_TEXTURE_MAX_ANISOTROPY) + " " +
                               c.mAnisotropy);
        }
        EXPECT_EQ(mGL.mCalls, expected) << c.mOption << " " << c.mMips << " " << c.mGLVersion;
    }
    gGLManager.mMaxAnisotropy = 0.f;

    // A multisample texture, and a unit with nothing bound, get no call.
    unit->disable();
    mGL.mCalls.clear();
    unit->setTextureFilteringOption(XeTexUnit::FILTER_POINT);
    unit->setTextureAddressMode(XeTexUnit::ADDRESS_CLAMP);
    ASSERT_TRUE(unit->bindManual(XeTexUnit::TEX_2D_MULTISAMPLE, mNames[1]));
    mGL.mCalls.clear();
    unit->setTextureFilteringOption(XeTexUnit::FILTER_BILINEAR);
    EXPECT_TRUE(mGL.mCalls.empty());
}

TEST_F(TexUnitTest, AddressModesWrapROnlyOnCubeMaps)
{
    const struct
    {
        XeTexUnit::eTextureType mType;
        XeTexUnit::eTextureAddressMode mMode;
        GLint mWrap;
        std::size_t mCalls;
    } cases[] = {
        {XeTexUnit::TEX_2D, XeTexUnit::ADDRESS_WRAP, GL_REPEAT, 2},
        {XeTexUnit::TEX_2D, XeTexUnit::ADDRESS_MIRROR, GL_MIRRORED_REPEAT, 2},
        {XeTexUnit::TEX_CUBE_MAP, XeTexUnit::ADDRESS_CLAMP, GL_CLAMP_TO_EDGE, 3},
    };
    XeTexUnit* unit = gGL.getTexUnit(1);
    for (const auto& c : cases)
    {
        unit->disable();
        // A name keeps the target it was first bound to: a fresh one each.
        GLuint fresh = 0;
        glGenTextures(1, &fresh);
        ASSERT_TRUE(unit->bindManual(c.mType, fresh));
        mGL.mCalls.clear();
        unit->setTextureAddressMode(c.mMode);
        EXPECT_EQ(mGL.countCalls("texParameteri"), c.mCalls) << c.mType;
        GLint wrap = 0;
        glGetTexParameteriv(XeTexUnit::getInternalType(c.mType), GL_TEXTURE_WRAP_T, &wrap);
        EXPECT_EQ(wrap, c.mWrap) << c.mType;
        unit->disable();
        glDeleteTextures(1, &fresh);
    }
}
} // namespace
