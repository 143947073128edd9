#include "xegltexture.h"

#include "xemainthread.h"
#include "xerender.h"
#include "xetestrawimage.h"
#include "xetestvertexbuffer.h"

#include <epoxy/gl.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace
{
// A viewer-side texture: counts what a bind asks of it and binds a default
// image of its own while it has none.
class ViewerTexture : public XeGLTexture
{
public:
    using XeGLTexture::XeGLTexture;

    bool bindDefaultImage(std::int32_t stage) override
    {
        ++mDefaultBinds;
        return mDefault && gGL.getTexUnit(static_cast<std::uint32_t>(stage))->bind(mDefault);
    }
    void forceImmediateUpdate() override { ++mUpdates; }
    void updateMetricStats() override { ++mMetricUpdates; }

    XeImageGL* mDefault = nullptr;
    int mDefaultBinds = 0;
    int mUpdates = 0;
    int mMetricUpdates = 0;

protected:
    ~ViewerTexture() override = default;
};

class GLTextureTest : public VertexBufferTest
{
protected:
    void SetUp() override
    {
        is_main_thread();
        VertexBufferTest::SetUp();
    }
    void TearDown() override
    {
        for (std::uint32_t i = 0; i < XeRender::MAX_TEXTURE_UNITS; ++i)
        {
            gGL.getTexUnit(i)->disable();
        }
        gGL.getTexUnit(0)->activate();
        for (int i = 0; i < 4; ++i)
        {
            XeImageGL::deleteDeadTextures();
        }
        XeImageGL::updateStats(0.f);
        VertexBufferTest::TearDown();
    }
};

TEST_F(GLTextureTest, SizeBookkeepingAndState)
{
    const struct
    {
        std::uint32_t mWidth, mHeight, mTexels;
    } sizes[] = {{4096, 1024, 2048u * 1024u}, {256, 128, 256u * 128u}, {0, 64, 0}};
    for (const auto& c : sizes)
    {
        XePointer<XeGLTexture> texture = new XeGLTexture(c.mWidth, c.mHeight, 4);
        EXPECT_EQ(texture->mTexelsPerImage, c.mTexels) << c.mWidth;
    }

    XePointer<XeGLTexture> texture = new XeGLTexture(64, 64, 4);
    EXPECT_EQ(texture->getTextureState(), XeGLTexture::NO_DELETE);
    texture->setActive();
    EXPECT_EQ(texture->getTextureState(), XeGLTexture::NO_DELETE);
    texture->forceActive();
    EXPECT_EQ(texture->getTextureState(), XeGLTexture::ACTIVE);
    texture->mTextureState = XeGLTexture::DELETED;
    texture->setActive();
    EXPECT_EQ(texture->getTextureState(), XeGLTexture::ACTIVE);

    // No image, or an image without a name: nothing to destroy, state kept.
    texture->destroyGLTexture();
    EXPECT_EQ(texture->getTextureState(), XeGLTexture::ACTIVE);
    texture->generateGLTexture();
    ASSERT_TRUE(texture->mGLTexture);
    EXPECT_EQ(texture->mGLTexture->mWidth, 64);
    EXPECT_FALSE(texture->hasGLTexture());
    texture->destroyGLTexture();
    EXPECT_EQ(texture->getTextureState(), XeGLTexture::ACTIVE);

    // The memory figure keeps the low 32 bits.
    texture->mGLTexture->mTextureMemory = std::int64_t{5} << 30;
    EXPECT_EQ(texture->getTextureMemory(), 1u << 30);
    EXPECT_FALSE(XePointer<XeGLTexture>(new XeGLTexture())->getBoundRecently());
    EXPECT_EQ(texture->getID(), XeUUID::null);
}

TEST_F(GLTextureTest, CreationFormsFillTheSizeAndTheImage)
{
    // Mip generation stays in the driver's hands.
    mGL.mForwardDraws = false;
    TestRaw raw(32, 16, 4);
    XePointer<XeGLTexture> fromRaw = new XeGLTexture(&raw, false);
    EXPECT_TRUE(fromRaw->hasGLTexture());
    EXPECT_EQ(fromRaw->mFullWidth, 32);
    EXPECT_EQ(fromRaw->mFullHeight, 16);
    EXPECT_EQ(fromRaw->mComponents, 4);
    EXPECT_EQ(fromRaw->mTexelsPerImage, 32u * 16u);
    EXPECT_EQ(fromRaw->getWidth(0), 32);

    XePointer<XeGLTexture> texture = new XeGLTexture(true);
    EXPECT_TRUE(texture->createGLTexture());
    ASSERT_TRUE(texture->hasGLTexture());
    TestRaw small(16, 16, 3);
    texture->setExplicitFormat(GL_RGB8, GL_RGB);
    ASSERT_TRUE(texture->createGLTexture(1, &small));
    EXPECT_EQ(texture->mFullWidth, 32);
    EXPECT_EQ(texture->mComponents, 3);
    EXPECT_EQ(texture->getDiscardLevel(), 1);
    EXPECT_EQ(texture->getPrimaryFormat(), static_cast<std::uint32_t>(GL_RGB));
}

TEST_F(GLTextureTest, DestroyingTheTextureDeletesTheGLTextureEvenWhileTheImageIsHeld)
{
    TestRaw raw(8, 8, 4);
    XePointer<XeGLTexture> texture = new XeGLTexture(&raw, false);
    XePointer<XeImageGL> image = texture->mGLTexture;
    const std::uint32_t name = image->mTexName;
    texture->forceActive();
    texture->destroyGLTexture();
    EXPECT_EQ(texture->getTextureState(), XeGLTexture::DELETED);
    EXPECT_EQ(image->mTexName, 0u);

    ASSERT_TRUE(texture->createGLTexture(0, &raw));
    const std::uint32_t second = image->mTexName;
    texture = nullptr;
    EXPECT_EQ(image->mTexName, 0u);
    mGL.mDeletedTextures.clear();
    for (int i = 0; i < 4; ++i)
    {
        XeImageGL::deleteDeadTextures();
    }
    EXPECT_EQ(mGL.mDeletedTextures.size(), 2u);
    EXPECT_NE(std::find(mGL.mDeletedTextures.begin(), mGL.mDeletedTextures.end(), name),
              mGL.mDeletedTextures.end());
    EXPECT_NE(std::find(mGL.mDeletedTextures.begin(), mGL.mDeletedTextures.end(), second),
              mGL.mDeletedTextures.end());
}

TEST_F(GLTextureTest, UnitsBindTexturesOrTheirDefaultImages)
{
    TestRaw raw(8, 8, 4);
    XePointer<XeImageGL> fallback = new XeImageGL(&raw, false);
    XePointer<ViewerTexture> texture = new ViewerTexture(8u, 8u, std::uint8_t{4}, false);
    texture->mDefault = fallback.get();
    texture->mTextureState = XeGLTexture::DELETED;
    XeTexUnit* unit = gGL.getTexUnit(2);

    // Without an image: refused.
    EXPECT_FALSE(unit->bind(static_cast<XeTexture*>(texture.get())));
    EXPECT_EQ(count(XeError::LEVEL_DEBUG, "NULL XeTexUnit::bind GL image"), 1u);

    // Without a name: the default image, and a request for the data.
    texture->generateGLTexture();
    XeImageGL::updateStats(3.f);
    EXPECT_TRUE(unit->bind(static_cast<XeTexture*>(texture.get())));
    EXPECT_EQ(texture->mUpdates, 1);
    EXPECT_EQ(texture->mDefaultBinds, 1);
    EXPECT_EQ(unit->getCurrTexture(), fallback->mTexName);
    EXPECT_EQ(texture->mGLTexture->mLastBindTime, 3.f);

    // With its own name: the first bind of a frame marks it active once.
    ASSERT_TRUE(texture->createGLTexture(0, &raw));
    XeImageGL::updateStats(4.f);
    mGL.mCalls.clear();
    EXPECT_TRUE(unit->bind(static_cast<XeTexture*>(texture.get())));
    EXPECT_TRUE(unit->bind(static_cast<XeTexture*>(texture.get())));
    EXPECT_EQ(mGL.countCalls("bindTexture " + std::to_string(GL_TEXTURE_2D) + " " +
                             std::to_string(texture->getTexName())),
              1u);
    EXPECT_TRUE(unit->bind(static_cast<XeTexture*>(texture.get()), true));
    EXPECT_EQ(texture->getTextureState(), XeGLTexture::ACTIVE);
    EXPECT_EQ(texture->mMetricUpdates, 1);

    // The fast form binds without looking at the cache.
    mGL.mCalls.clear();
    unit->bindFast(texture.get());
    EXPECT_EQ(mGL.mCalls, (std::vector<std::string>{"activeTexture " + std::to_string(GL_TEXTURE2),
                                                    "bindTexture " + std::to_string(GL_TEXTURE_2D) + " " +
                                                        std::to_string(texture->getTexName())}));
}
} // namespace
