#include "xeimagegl.h"

#include "xemainthread.h"
#include "xerender.h"
#include "xetestimagegl.h"
#include "xetestrawimage.h"
#include "xetestvertexbuffer.h"

#include <epoxy/egl.h>
#include <epoxy/gl.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace
{
// A GL image that reports its destruction.
class CountedImage : public XeImageGL
{
public:
    CountedImage(std::uint32_t width, std::uint32_t height, std::uint8_t components, bool mips, int* deleted)
        : XeImageGL(width, height, components, mips), mDeleted(deleted)
    {
    }

protected:
    ~CountedImage() override { ++*mDeleted; }

private:
    int* mDeleted;
};

// A context sharing objects with the test's own, made current on another
// thread for as long as that thread runs.
class SharedContext
{
public:
    SharedContext() : mDisplay(eglGetCurrentDisplay())
    {
        const EGLint attributes[] = {EGL_CONTEXT_MAJOR_VERSION, 4, EGL_CONTEXT_MINOR_VERSION, 5, EGL_NONE};
        mContext = eglCreateContext(mDisplay, EGL_NO_CONFIG_KHR, eglGetCurrentContext(), attributes);
    }
    ~SharedContext() { eglDestroyContext(mDisplay, mContext); }
    SharedContext(const SharedContext&) = delete;
    SharedContext& operator=(const SharedContext&) = delete;

    // Runs the work on a new thread with this context current, and waits.
    void run(const std::function<void()>& work)
    {
        ASSERT_NE(mContext, EGL_NO_CONTEXT);
        std::thread thread(
            [&]
            {
                ASSERT_TRUE(eglMakeCurrent(mDisplay, EGL_NO_SURFACE, EGL_NO_SURFACE, mContext));
                work();
                glFinish();
                eglMakeCurrent(mDisplay, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
            });
        thread.join();
    }

private:
    EGLDisplay mDisplay;
    EGLContext mContext = EGL_NO_CONTEXT;
};


using ImageGLDeathTest = ImageGLTest;

// ---------------------------------------------------------------------------
// Size and discard levels

TEST_F(ImageGLTest, SetSizeDerivesTheDiscardRange)
{
    const struct
    {
        int mWidth, mHeight, mComponents, mDiscard;
        bool mOk;
        int mMaxDiscard;
    } cases[] = {
        {1024, 512, 4, -1, true, 5}, {64, 4, 4, -1, true, 2},  {512, 512, 0, -1, true, 5},
        {8, 8, 4, 7, true, 7},       {1, 256, 3, -1, true, 0}, {0, 0, 4, -1, true, 0},
        {100, 64, 4, -1, false, 5},  {-4, 4, 4, -1, false, 5}, {131072, 4, 4, -1, false, 5},
    };
    for (const auto& c : cases)
    {
        XePointer<XeImageGL> image = new XeImageGL();
        mLog->mRecords.clear();
        EXPECT_EQ(image->setSize(c.mWidth, c.mHeight, c.mComponents, c.mDiscard), c.mOk) << c.mWidth;
        EXPECT_EQ(image->mMaxDiscardLevel, c.mMaxDiscard) << c.mWidth << "x" << c.mHeight;
        if (!c.mOk)
        {
            EXPECT_EQ(image->mWidth, 0);
            EXPECT_EQ(mLog->texts(XeError::LEVEL_WARN).size(), 1u);
        }
    }
    XePointer<XeImageGL> image = new XeImageGL();
    EXPECT_FALSE(image->setSize(100, 64, 4));
    EXPECT_EQ(count(XeError::LEVEL_WARN, "Texture has non power of two dimension: 100x64"), 1u);
}

TEST_F(ImageGLTest, WidthAtADiscardLevelIsNeverBelowOne)
{
    XePointer<XeImageGL> image = new XeImageGL(256, 65536 / 2, 4);
    EXPECT_EQ(image->getWidth(0), 256);
    EXPECT_EQ(image->getWidth(3), 32);
    EXPECT_EQ(image->getWidth(9), 1);
    EXPECT_EQ(image->getHeight(16), 1);
    EXPECT_EQ(image->getHeight(127), 1);
    // Without a texture the current level is -1: the full size.
    EXPECT_EQ(image->getWidth(), 256);
    EXPECT_TRUE(XeImageGL::checkSize(0, 1));
    EXPECT_FALSE(XeImageGL::checkSize(3, 4));
}

// ---------------------------------------------------------------------------
// Format tables

TEST_F(ImageGLTest, FormatTablesGiveBitsComponentsAndBytes)
{
    const struct
    {
        GLenum mFormat;
        int mWidth, mHeight;
        std::int64_t mBytes;
    } bytes[] = {
        {GL_COMPRESSED_RGBA_S3TC_DXT5_EXT, 1, 1, 16},
        {GL_COMPRESSED_RGBA_S3TC_DXT1_EXT, 8, 8, 32},
        {GL_RGB, 3, 1, 12},
        {GL_RGBA8, 256, 256, 262144},
        {GL_LUMINANCE, 1, 1, 4},
        {GL_RGBA32F, 2, 2, 64},
        {GL_COMPRESSED_SRGB, 1, 1, 4},
        {GL_RGB16F, 65535, 65535, 25769017352},
    };
    for (const auto& c : bytes)
    {
        EXPECT_EQ(XeImageGL::dataFormatBytes(static_cast<GLint>(c.mFormat), c.mWidth, c.mHeight), c.mBytes)
            << std::hex << c.mFormat;
    }
    EXPECT_EQ(XeImageGL::dataFormatComponents(GL_COMPRESSED_RGBA_S3TC_DXT1_EXT), 3);
    EXPECT_EQ(XeImageGL::dataFormatComponents(GL_LUMINANCE_ALPHA), 2);
    EXPECT_EQ(XeImageGL::dataFormatComponents(GL_BGRA), 4);
    EXPECT_EQ(type_width_from_pixtype(GL_UNSIGNED_INT_8_8_8_8_REV), 1);
    EXPECT_EQ(type_width_from_pixtype(GL_UNSIGNED_SHORT), 2);
    EXPECT_EQ(type_width_from_pixtype(GL_FLOAT), 4);
}

TEST_F(ImageGLDeathTest, UnknownFormatsAndTypesAreFatal)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            dieWithRecords();
            XeImageGL::dataFormatBits(GL_COMPRESSED_RGB_S3TC_DXT1_EXT);
        },
        "XeImageGL::Unknown format: 83f0");
    EXPECT_DEATH(
        {
            dieWithRecords();
            XeImageGL::dataFormatComponents(GL_SRGB8);
        },
        "XeImageGL::Unknown format: 8c41");
    EXPECT_DEATH(
        {
            dieWithRecords();
            type_width_from_pixtype(GL_HALF_FLOAT);
        },
        "Unknown type: 5131");
}

// ---------------------------------------------------------------------------
// Texture names and the deletion queue

TEST_F(ImageGLTest, NamePoolRefillsOnceAndServesLargeRequestsStraightFromGL)
{
    SharedContext worker;
    std::vector<std::uint32_t> large(1025);
    std::uint32_t one = 0;
    std::vector<std::string> after;
    worker.run(
        [&]
        {
            XeImageGL::generateTextures(1025, large.data());
            XeImageGL::generateTextures(1, &one);
            after = mGL.mCalls;
            glDeleteTextures(1025, large.data());
        });
    // A fresh thread fills its pool, then the request bypasses it; the pool
    // then serves a small request without GL.
    EXPECT_EQ(after, (std::vector<std::string>{"genTextures 1024", "genTextures 1025"}));
    EXPECT_NE(one, 0u);
    EXPECT_NE(large.front(), 0u);
    EXPECT_NE(large.back(), 0u);
}

TEST_F(ImageGLTest, QueuedNamesAreDeletedByTheNextFlush)
{
    std::uint32_t names[2] = {};
    XeImageGL::generateTextures(2, names);
    XeImageGL::deleteTextures(1, &names[0]);
    XeImageGL::deleteTextures(1, &names[0]);
    EXPECT_TRUE(mGL.mDeletedTextures.empty());
    XeImageGL::deleteDeadTextures();
    // Queued twice in the pass: given twice.
    EXPECT_EQ(mGL.mDeletedTextures, (std::vector<std::uint32_t>{names[0], names[0]}));

    // A later pass's name waits for its own flush.
    mGL.mDeletedTextures.clear();
    XeImageGL::deleteTextures(1, &names[1]);
    XeImageGL::deleteDeadTextures();
    EXPECT_EQ(mGL.mDeletedTextures, (std::vector<std::uint32_t>{names[1]}));

    // Before the GL manager starts, names are dropped.
    gGLManager.mInitialized = false;
    XeImageGL::deleteTextures(1, &names[1]);
    gGLManager.mInitialized = true;
    mGL.mDeletedTextures.clear();
    drainTextures();
    EXPECT_TRUE(mGL.mDeletedTextures.empty());
}

TEST_F(ImageGLTest, DestroyInvalidateAndSyncQueueTheOldName)
{
    const std::int64_t before = XeImageGL::getTextureBytesAllocated();
    TestRaw raw(8, 8, 4);
    XePointer<XeImageGL> image = new XeImageGL(&raw, false);
    const std::uint32_t first = image->mTexName;
    ASSERT_NE(first, 0u);
    EXPECT_EQ(image->mCurrentDiscardLevel, 0);
    EXPECT_EQ(XeImageGL::getTextureBytesAllocated(), before + 8 * 8 * 4);

    image->syncTexName(0);
    EXPECT_EQ(image->mTexName, first);
    GLuint second = 0;
    glGenTextures(1, &second);
    image->syncTexName(second);
    EXPECT_EQ(image->mTexName, second);

    image->invalidateGLTexture();
    EXPECT_EQ(image->mTexName, 0u);
    EXPECT_EQ(image->mCurrentDiscardLevel, -1);
    EXPECT_EQ(image->mTextureMemory, 0);
    XeImageGL::deleteDeadTextures();
    EXPECT_EQ(mGL.mDeletedTextures, (std::vector<std::uint32_t>{first, second}));
    EXPECT_EQ(XeImageGL::getTextureBytesAllocated(), before);

    // Destroying keeps nothing of the texture.
    ASSERT_TRUE(image->createGLTexture(0, &raw));
    image->destroyGLTexture();
    EXPECT_EQ(image->mTexName, 0u);
    EXPECT_FALSE(image->mGLTextureCreated);
    EXPECT_EQ(image->mCurrentDiscardLevel, -1);
}

TEST_F(ImageGLTest, ExternalImagesAreNeitherCountedNorDeleted)
{
    GLuint name = 0;
    glGenTextures(1, &name);
    const std::int32_t before = XeImageGL::sCount;
    {
        XePointer<XeImageGL> image = new XeImageGL(name, 4, GL_TEXTURE_2D, GL_RGBA8, GL_RGBA,
                                                   GL_UNSIGNED_BYTE, XeTexUnit::ADDRESS_CLAMP);
        EXPECT_EQ(XeImageGL::sCount, before);
        EXPECT_EQ(XeImageGL::sImageList.count(image.get()), 0u);
        EXPECT_EQ(image->getWidth(0), 1);
    }
    drainTextures();
    EXPECT_EQ(XeImageGL::sCount, before);
    glDeleteTextures(1, &name);
}

// ---------------------------------------------------------------------------
// Creation from raw images

TEST_F(ImageGLTest, CreationAtADiscardLevelSetsTheFullSize)
{
    TestRaw raw(64, 64, 4);
    XePointer<XeImageGL> image = new XeImageGL(0, 0, 0, false);
    ASSERT_TRUE(image->createGLTexture(2, &raw));
    EXPECT_EQ(image->mWidth, 256);
    EXPECT_EQ(image->mHeight, 256);
    EXPECT_EQ(image->mCurrentDiscardLevel, 2);
    EXPECT_TRUE(image->mGLTextureCreated);
    EXPECT_EQ(levelParameter(image->mTexName, 0, GL_TEXTURE_WIDTH), 64);
    EXPECT_EQ(levelParameter(image->mTexName, 0, GL_TEXTURE_HEIGHT), 64);
    EXPECT_EQ(image->mTextureMemory, 64 * 64 * 4);

    // Same level again: the same name is re-filled.
    const std::uint32_t name = image->mTexName;
    ASSERT_TRUE(image->createGLTexture(2, &raw));
    EXPECT_EQ(image->mTexName, name);
}

TEST_F(ImageGLTest, BadInputsAreRefusedWithWarnings)
{
    const struct
    {
        std::uint16_t mWidth;
        int mDiscard;
        bool mBad;
        const char* mWarning;
    } cases[] = {
        {64, 0, true, "Trying to create a texture from invalid image data"},
        {4096, 5, false, "Trying to create a texture with incorrect dimensions!"},
        {48, 0, false, "Trying to create a texture with incorrect dimensions!"},
        {1, 40, false, "Trying to create a texture with incorrect dimensions!"},
    };
    for (const auto& c : cases)
    {
        TestRaw raw(c.mWidth, 4, 1);
        raw.mBad = c.mBad;
        XePointer<XeImageGL> image = new XeImageGL();
        mLog->mRecords.clear();
        EXPECT_FALSE(image->createGLTexture(c.mDiscard, &raw)) << c.mWidth;
        EXPECT_EQ(count(XeError::LEVEL_WARN, c.mWarning), 1u) << c.mWidth;
        EXPECT_FALSE(image->mGLTextureCreated);
        EXPECT_EQ(image->mTexName, 0u);
        EXPECT_EQ(image->mWidth, 0);
    }
    gGLManager.mGLDisabled = true;
    TestRaw raw(4, 4, 4);
    XePointer<XeImageGL> image = new XeImageGL();
    EXPECT_FALSE(image->createGLTexture(0, &raw));
    EXPECT_FALSE(image->createGLTexture());
    EXPECT_EQ(count(XeError::LEVEL_WARN, "Trying to create a texture while GL is disabled!"), 2u);
    gGLManager.mGLDisabled = false;
}

TEST_F(ImageGLTest, ExplicitFormatsAreCheckedAgainstTheComponents)
{
    TestRaw raw(16, 16, 3);
    XePointer<XeImageGL> image = new XeImageGL(0, 0, 0, false);
    image->setExplicitFormat(GL_RGBA8, GL_RGBA);
    ASSERT_TRUE(image->createGLTexture(0, &raw));
    EXPECT_EQ(count(XeError::LEVEL_WARN, "Incorrect format: 1908 components: 3"), 1u);
    EXPECT_FALSE(image->mHasExplicitFormat);
    EXPECT_EQ(image->mFormatInternal, GL_RGB8);
    EXPECT_EQ(image->mFormatPrimary, static_cast<std::uint32_t>(GL_RGB));
    EXPECT_EQ(levelParameter(image->mTexName, 0, GL_TEXTURE_INTERNAL_FORMAT), GL_RGB8);

    // Defaults by component count.
    const struct
    {
        std::int8_t mComponents;
        GLint mInternal;
        GLenum mPrimary;
    } defaults[] = {{1, GL_LUMINANCE8, GL_LUMINANCE},
                    {2, GL_LUMINANCE8_ALPHA8, GL_LUMINANCE_ALPHA},
                    {4, GL_RGBA8, GL_RGBA}};
    for (const auto& c : defaults)
    {
        TestRaw picture(4, 4, c.mComponents);
        XePointer<XeImageGL> other = new XeImageGL(0, 0, 0, false);
        ASSERT_TRUE(other->createGLTexture(0, &picture, 0, false));
        EXPECT_EQ(other->mFormatInternal, c.mInternal);
        EXPECT_EQ(other->mFormatPrimary, c.mPrimary);
        EXPECT_EQ(other->mTexName, 0u);
        EXPECT_EQ(other->mCurrentDiscardLevel, 0);
    }
}

TEST_F(ImageGLTest, MipmappedImagesGetGLGeneratedLevels)
{
    // The generation itself stays in the driver's hands.
    mGL.mForwardDraws = false;
    TestRaw raw(256, 256, 4);
    for (const bool core : {false, true})
    {
        XeRender::sGLCoreProfile = core;
        mGL.mCalls.clear();
        XePointer<XeImageGL> image = new XeImageGL(0, 0, 0, true);
        ASSERT_TRUE(image->createGLTexture(0, &raw));
        EXPECT_TRUE(image->mAutoGenMips);
        EXPECT_TRUE(image->mHasMipMaps);
        EXPECT_EQ(image->mMipLevels, 8);
        EXPECT_EQ(image->mTextureMemory, 349524);
        // Core profiles generate after the upload; older ones ask GL to
        // generate on upload.
        EXPECT_EQ(calls("generateMipmap").size(), core ? 1u : 0u);
        EXPECT_EQ(calls("texParameteri 3553 33169 1").size(), core ? 0u : 1u);
        EXPECT_EQ(levelParameter(image->mTexName, 0, GL_TEXTURE_WIDTH), 256);
        EXPECT_EQ(levelParameter(image->mTexName, 0, GL_TEXTURE_INTERNAL_FORMAT), GL_RGBA8);
    }
}

TEST_F(ImageGLTest, MipDataUploadsEveryLevelFromTheSmallestBack)
{
    // Levels of 4x4, 2x2 and 1x1 RGBA laid out smallest first; the pointer
    // names the largest.
    XePointer<XeImageGL> image = new XeImageGL(4, 4, 4, true);
    image->setExplicitFormat(GL_RGBA8, GL_RGBA);
    std::vector<std::uint8_t> chain(16 * 4 + 4 * 4 + 4, 0);
    std::fill(chain.begin(), chain.begin() + 4, 1);
    std::fill(chain.begin() + 4, chain.begin() + 20, 2);
    std::fill(chain.begin() + 20, chain.end(), 3);
    ASSERT_TRUE(image->createGLTexture(0, chain.data() + 20, true));
    EXPECT_EQ(image->mMipLevels, 2);
    EXPECT_EQ(pixelsOf(image->mTexName, 2, 4)[0], 1);
    EXPECT_EQ(pixelsOf(image->mTexName, 1, 16)[0], 2);
    EXPECT_EQ(pixelsOf(image->mTexName, 0, 64)[0], 3);
}

TEST_F(ImageGLTest, CpuMipsNeedTheInstalledGenerator)
{
    XePointer<XeImageGL> image = new XeImageGL(8, 8, 4, true);
    image->setExplicitFormat(GL_RGBA8, GL_RGBA);
    ASSERT_TRUE(image->createGLTexture());
    image->mCurrentDiscardLevel = 0;
    std::vector<std::uint8_t> pixels(8 * 8 * 4, 200);
    EXPECT_FALSE(image->setImage(pixels.data()));
    EXPECT_FALSE(image->mGLTextureCreated);

    static int generated = 0;
    generated = 0;
    XeImageGL::setMipGenerator(
        [](const std::uint8_t*, std::uint8_t* out, int w, int h, int c)
        {
            std::fill(out, out + w * h * c, 100);
            ++generated;
        });
    EXPECT_TRUE(image->setImage(pixels.data()));
    EXPECT_EQ(image->mMipLevels, 4);
    EXPECT_EQ(generated, 3);
    EXPECT_EQ(pixelsOf(image->mTexName, 3, 4)[0], 100);
}

// ---------------------------------------------------------------------------
// Uploads

TEST_F(ImageGLTest, CoreProfileStoresLuminanceAndAlphaWithSwizzles)
{
    XeRender::sGLCoreProfile = true;
    const struct
    {
        std::int8_t mComponents;
        GLint mInternal;
        GLint mSwizzle[4];
    } cases[] = {
        {2, GL_RG8, {GL_RED, GL_RED, GL_RED, GL_GREEN}},
        {1, GL_R8, {GL_RED, GL_RED, GL_RED, GL_ONE}},
    };
    for (const auto& c : cases)
    {
        TestRaw raw(8, 8, c.mComponents);
        XePointer<XeImageGL> image = new XeImageGL(0, 0, 0, false);
        ASSERT_TRUE(image->createGLTexture(0, &raw));
        EXPECT_EQ(levelParameter(image->mTexName, 0, GL_TEXTURE_INTERNAL_FORMAT), c.mInternal);
        GLint swizzle[4] = {};
        withBound(image->mTexName,
                  [&] { glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_SWIZZLE_RGBA, swizzle); });
        EXPECT_EQ(std::vector<GLint>(swizzle, swizzle + 4), std::vector<GLint>(c.mSwizzle, c.mSwizzle + 4));
    }
}

TEST_F(ImageGLTest, OldCoreContextsExpandIntoTheScratchBuffer)
{
    XeRender::sGLCoreProfile = true;
    gGLManager.mGLVersion = 3.1f;
    TestRaw raw(4, 4, 2);
    for (std::size_t i = 0; i < raw.mData.size(); i += 2)
    {
        raw.mData[i] = 10;
        raw.mData[i + 1] = 20;
    }
    // Without the buffer nothing is expanded or uploaded.
    XePointer<XeImageGL> image = new XeImageGL(0, 0, 0, false);
    mGL.mCalls.clear();
    ASSERT_TRUE(image->createGLTexture(0, &raw));
    EXPECT_EQ(count(XeError::LEVEL_WARN, "Cannot expand texture for upload: 4x4"), 1u);
    EXPECT_TRUE(calls("texImage2D").empty());

    XeImageGL::allocateConversionBuffer();
    ASSERT_NE(XeImageGL::sManualScratch, nullptr);
    mGL.mCalls.clear();
    ASSERT_TRUE(image->createGLTexture(0, &raw, image->mTexName));
    EXPECT_EQ(calls("texImage2D"), (std::vector<std::string>{texImage(0, GL_RGBA8, 4, 4, GL_RGBA, false)}));
    const std::vector<std::uint8_t> pixel = pixelsOf(image->mTexName, 0, 4 * 4 * 4);
    EXPECT_EQ(std::vector<int>(pixel.begin(), pixel.begin() + 4), (std::vector<int>{10, 10, 10, 20}));

    // A picture of more than 2^24 pixels is refused, not written past the
    // buffer.
    mGL.mCalls.clear();
    XeImageGL::setManualImage(GL_TEXTURE_2D, 0, GL_LUMINANCE8, 8192, 4096, GL_LUMINANCE, GL_UNSIGNED_BYTE,
                              raw.mData.data());
    EXPECT_EQ(count(XeError::LEVEL_WARN, "Cannot expand texture for upload: 8192x4096"), 1u);
    EXPECT_TRUE(calls("texImage2D").empty());
}

TEST_F(ImageGLTest, CompressionPicksGenericFormatsOrWarns)
{
    XeImageGL::sCompressTextures = true;
    GLuint name = 0;
    glGenTextures(1, &name);
    gGL.getTexUnit(0)->bindManual(XeTexUnit::TEX_2D, name);
    std::vector<std::uint8_t> pixels(512 * 64 * 8, 7);
    mGL.mCalls.clear();
    XeImageGL::setManualImage(GL_TEXTURE_2D, 0, GL_RGBA8, 512, 64, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    XeImageGL::setManualImage(GL_TEXTURE_2D, 0, GL_RGBA16F, 512, 64, GL_RGBA, GL_UNSIGNED_BYTE,
                              pixels.data());
    // Without permission the format stays.
    XeImageGL::setManualImage(GL_TEXTURE_2D, 0, GL_RGBA8, 512, 64, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data(),
                              false);
    EXPECT_EQ(calls("tex"),
              (std::vector<std::string>{texImage(0, GL_COMPRESSED_RGBA, 512, 64, GL_RGBA, true),
                                        texImage(0, GL_RGBA16F, 512, 64, GL_RGBA, true),
                                        texImage(0, GL_RGBA8, 512, 64, GL_RGBA, false),
                                        "texSubImage2D 0,0 512x32", "texSubImage2D 0,32 512x32"}));
    EXPECT_EQ(count(XeError::LEVEL_WARN, "Could not compress format: 881a"), 1u);
    // The tally holds the last upload's size under the name.
    EXPECT_EQ(XeImageGL::sTextureAllocs.at(name), 512 * 64 * 4);
    XeImageGL::deleteTextures(1, &name);
}

TEST_F(ImageGLTest, MainThreadUploadsGoInStripes)
{
    const struct
    {
        int mWidth, mHeight, mDataWidth;
        std::size_t mCalls;
        const char* mFirst;
    } cases[] = {
        {512, 64, 512, 2, "texSubImage2D 0,0 512x32"},   {1024, 64, 1024, 4, "texSubImage2D 0,0 1024x16"},
        {2048, 32, 2048, 4, "texSubImage2D 0,0 2048x8"}, {512, 100, 512, 100, "texSubImage2D 0,0 512x1"},
        {256, 64, 512, 64, "texSubImage2D 0,0 256x1"},
    };
    GLuint name = 0;
    glGenTextures(1, &name);
    gGL.getTexUnit(0)->bindManual(XeTexUnit::TEX_2D, name);
    std::vector<std::uint8_t> pixels(2048 * 100 * 4, 9);
    xe_gl().texImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 2048, 128, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    for (const auto& c : cases)
    {
        mGL.mCalls.clear();
        XeImageGL::subImageLines(GL_TEXTURE_2D, 0, 0, 0, c.mWidth, c.mHeight, GL_RGBA, GL_UNSIGNED_BYTE,
                                 pixels.data(), c.mDataWidth);
        ASSERT_EQ(mGL.mCalls.size(), c.mCalls) << c.mWidth << "x" << c.mHeight;
        EXPECT_EQ(mGL.mCalls.front(), c.mFirst);
    }
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));

    // On Intel, and off the main thread, one call.
    gGLManager.mIsIntel = true;
    mGL.mCalls.clear();
    XeImageGL::setManualImage(GL_TEXTURE_2D, 0, GL_RGBA8, 512, 64, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    EXPECT_EQ(mGL.mCalls, (std::vector<std::string>{texImage(0, GL_RGBA8, 512, 64, GL_RGBA, true)}));
    gGLManager.mIsIntel = false;
    glDeleteTextures(1, &name);
}

TEST_F(ImageGLTest, SubImagesReplaceARectangleOrTheWholeImage)
{
    TestRaw raw(8, 8, 4, 0);
    XePointer<XeImageGL> image = new XeImageGL(&raw, false);
    ASSERT_NE(image->mTexName, 0u);
    std::vector<std::uint8_t> source(8 * 8 * 4, 0);
    for (std::size_t i = 0; i < source.size(); ++i)
    {
        source[i] = static_cast<std::uint8_t>(i / 4);
    }

    // Nothing to do, nothing done.
    mGL.mCalls.clear();
    EXPECT_TRUE(image->setSubImage(source.data(), 8, 8, 0, 0, 0, 4));
    EXPECT_TRUE(mGL.mCalls.empty());
    EXPECT_FALSE(image->setSubImage(nullptr, 8, 8, 0, 0, 4, 4));

    // The whole image without force goes through a full upload.
    EXPECT_TRUE(image->setSubImage(source.data(), 8, 8, 0, 0, 8, 8));
    EXPECT_EQ(calls("texImage2D").size(), 1u);

    // A 2 x 2 rectangle at (3, 5) from the same source, forced.
    std::fill(source.begin(), source.end(), 0);
    source[(5 * 8 + 3) * 4] = 77;
    source[(6 * 8 + 4) * 4] = 88;
    mGL.mCalls.clear();
    EXPECT_TRUE(image->setSubImage(source.data(), 8, 8, 3, 5, 2, 2, true));
    EXPECT_TRUE(calls("texImage2D").empty());
    EXPECT_EQ(calls("texSubImage2D"),
              (std::vector<std::string>{"texSubImage2D 3,5 2x1", "texSubImage2D 3,6 2x1"}));
    const std::vector<std::uint8_t> back = pixelsOf(image->mTexName, 0, 8 * 8 * 4);
    EXPECT_EQ(back[(5 * 8 + 3) * 4], 77);
    EXPECT_EQ(back[(6 * 8 + 4) * 4], 88);
    EXPECT_EQ(back[(5 * 8 + 4) * 4], 0);
    EXPECT_EQ(back[0], 0);
    GLint rowLength = -1;
    glGetIntegerv(GL_UNPACK_ROW_LENGTH, &rowLength);
    EXPECT_EQ(rowLength, 0);
}

TEST_F(ImageGLDeathTest, SubImagesOutsideTheImageAreFatal)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    TestRaw raw(8, 8, 4, 0);
    XePointer<XeImageGL> image = new XeImageGL(&raw, false);
    std::vector<std::uint8_t> source(16 * 16 * 4, 0);
    const struct
    {
        int mX, mY, mW, mH, mDataW, mDataH;
        const char* mPattern;
    } cases[] = {
        {6, 0, 4, 4, 16, 16, "Subimage not wholly in target image!"},
        {2, 2, 4, 4, 4, 4, "Subimage not wholly in source image!"},
        {-1, 0, 4, 4, 16, 16, "ASSERT \\(x_pos >= 0 && y_pos >= 0\\)"},
    };
    for (const auto& c : cases)
    {
        EXPECT_DEATH(
            {
                dieWithRecords();
                image->setSubImage(source.data(), c.mDataW, c.mDataH, c.mX, c.mY, c.mW, c.mH, true);
            },
            c.mPattern);
    }
}

// ---------------------------------------------------------------------------
// Hand-over from the GL image thread

// Records the fence calls with the name the image had at that moment.
class FenceDispatch : public XeTestGLDispatch
{
public:
    void* fenceSync() override
    {
        mCalls.push_back("fenceSync");
        return XeGLDispatch::fenceSync();
    }
    void clientWaitSync(void* sync) override
    {
        mCalls.push_back("clientWaitSync");
        XeGLDispatch::clientWaitSync(sync);
    }
    void waitSync(void* sync) override
    {
        mCalls.push_back("waitSync " + std::to_string(mImage ? mImage->mTexName : 0));
        XeGLDispatch::waitSync(sync);
    }
    XeImageGL* mImage = nullptr;
};

TEST_F(ImageGLTest, WorkerTexturesReachTheImageThroughTheMainLoop)
{
    for (const bool nvidia : {false, true})
    {
        auto mainloop = std::make_shared<Xe::WorkQueue>("mainloop");
        FenceDispatch gl;
        gGLManager.mIsNVIDIA = nvidia;
        int deleted = 0;
        TestRaw raw(16, 16, 4, 10);
        XePointer<XeImageGL> image = new CountedImage(0, 0, 0, false, &deleted);
        ASSERT_TRUE(image->createGLTexture(0, &raw));
        const std::uint32_t old_name = image->mTexName;
        gl.mImage = image.get();

        SharedContext worker;
        std::vector<std::uint8_t> pixels(16 * 16 * 4, 200);
        bool created = false;
        std::uint32_t new_name = 0;
        worker.run([&] { created = image->createGLTexture(0, pixels.data(), false, 0, false, &new_name); });
        ASSERT_TRUE(created);
        ASSERT_NE(new_name, old_name);
        // Until the main loop runs, the image draws with its old name.
        EXPECT_EQ(image->mTexName, old_name);
        EXPECT_EQ(mainloop->size(), nvidia ? 1u : 2u);

        // The queued switch keeps the image alive on its own.
        XeImageGL* const kept = image.get();
        image = nullptr;
        EXPECT_EQ(deleted, 0);
        gl.mCalls.clear();
        gl.mImage = kept;
        kept->ref();
        mainloop->runPending();
        EXPECT_EQ(kept->mTexName, new_name);
        // The fence wait ran first, while the old name was still in place.
        EXPECT_EQ(gl.mCalls, nvidia ? std::vector<std::string>{}
                                    : std::vector<std::string>{"waitSync " + std::to_string(old_name)});
        kept->unref();
        EXPECT_EQ(deleted, 1);

        gl.mCalls.clear();
        XeImageGL::deleteDeadTextures();
        EXPECT_NE(std::find(gl.mDeletedTextures.begin(), gl.mDeletedTextures.end(), old_name),
                  gl.mDeletedTextures.end());
        drainTextures();
    }
}

TEST_F(ImageGLTest, WithoutAMainLoopNothingIsPostedAndTheReferenceIsReturned)
{
    int deleted = 0;
    XePointer<XeImageGL> image = new CountedImage(0, 0, 0, false, &deleted);
    TestRaw raw(4, 4, 4);
    ASSERT_TRUE(image->createGLTexture(0, &raw, 0, false));
    SharedContext worker;
    std::uint32_t new_name = 0;
    worker.run([&] { EXPECT_TRUE(image->createGLTexture(0, raw.getData(), false, 0, false, &new_name)); });
    EXPECT_EQ(image->mTexName, 0u);
    EXPECT_EQ(image->getNumRefs(), 1);
    image = nullptr;
    EXPECT_EQ(deleted, 1);
    glDeleteTextures(1, &new_name);
}

// ---------------------------------------------------------------------------
// Texture options and bind statistics

TEST_F(ImageGLTest, DirtyOptionsAreAppliedAtTheNextBindOnly)
{
    TestRaw raw(4, 4, 4);
    XePointer<XeImageGL> image = new XeImageGL(&raw, false);
    image->setAddressMode(XeTexUnit::ADDRESS_CLAMP);
    XeImageGL::dirtyTexOptions();
    EXPECT_TRUE(image->mTexOptionsDirty);
    XeImageGL::updateStats(5.f);
    mGL.mCalls.clear();
    XeTexUnit* unit = gGL.getTexUnit(1);
    ASSERT_TRUE(unit->bind(image.get()));
    EXPECT_FALSE(image->mTexOptionsDirty);
    EXPECT_EQ(calls("texParameteri " + std::to_string(GL_TEXTURE_2D) + " " +
                    std::to_string(GL_TEXTURE_WRAP_S) + " " + std::to_string(GL_CLAMP_TO_EDGE))
                  .size(),
              1u);
    EXPECT_EQ(image->mLastBindTime, 5.f);
    EXPECT_TRUE(image->getBoundRecently());
    mGL.mCalls.clear();
    ASSERT_TRUE(unit->bind(image.get(), true));
    EXPECT_TRUE(calls("texParameteri").empty());
    XeImageGL::updateStats(15.5f);
    EXPECT_FALSE(image->getBoundRecently());
    EXPECT_FLOAT_EQ(image->getTimePassedSinceLastBound(), 10.5f);
    XeImageGL::updateStats(0.f);
}
} // namespace

namespace
{
TEST_F(ImageGLTest, FrameBufferRectanglesCopyIntoTheTexture)
{
    XeTestTarget target;
    glClearColor(0.f, 1.f, 0.f, 1.f);
    glClear(GL_COLOR_BUFFER_BIT);
    TestRaw raw(8, 8, 4, 0);
    XePointer<XeImageGL> image = new XeImageGL(&raw, false);
    image->mGLTextureCreated = false;
    ASSERT_TRUE(image->setSubImageFromFrameBuffer(4, 2, 0, 0, 2, 2));
    EXPECT_TRUE(image->mGLTextureCreated);
    const std::vector<std::uint8_t> back = pixelsOf(image->mTexName, 0, 8 * 8 * 4);
    EXPECT_EQ(back[(2 * 8 + 4) * 4 + 1], 255);
    EXPECT_EQ(back[(3 * 8 + 5) * 4 + 1], 255);
    EXPECT_EQ(back[(2 * 8 + 3) * 4 + 1], 0);
    EXPECT_EQ(back[(4 * 8 + 4) * 4 + 1], 0);

    // Nothing to bind, nothing copied.
    XePointer<XeImageGL> empty = new XeImageGL(8, 8, 4);
    mGL.mCalls.clear();
    EXPECT_FALSE(empty->setSubImageFromFrameBuffer(0, 0, 0, 0, 2, 2));
    EXPECT_FALSE(empty->mGLTextureCreated);
}

TEST_F(ImageGLTest, UnbindAllTexturesLeavesTheDefaultOnEveryUnit)
{
    TestRaw raw(4, 4, 4);
    XePointer<XeImageGL> image = new XeImageGL(&raw, false);
    gGLManager.mNumTextureImageUnits = 4;
    for (std::uint32_t i = 0; i < 4; ++i)
    {
        ASSERT_TRUE(gGL.getTexUnit(i)->bind(image.get()));
    }
    XeImageGL::unbindAllTextures();
    for (std::uint32_t i = 0; i < 4; ++i)
    {
        EXPECT_EQ(gGL.getTexUnit(i)->getCurrTexture(), 0u) << i;
    }
}

// ---------------------------------------------------------------------------
// Alpha analysis and the pick mask

TEST_F(ImageGLTest, AlphaAnalysisTellsMasksFromBlends)
{
    const struct
    {
        std::uint32_t mWidth, mHeight;
        std::vector<std::uint8_t> mAlpha;
        bool mMask;
    } cases[] = {
        {4, 4, std::vector<std::uint8_t>(16, 0), true},
        {4, 4, std::vector<std::uint8_t>(16, 255), true},
        {4, 4, std::vector<std::uint8_t>(16, 128), false},
        // Top row clear, bottom row opaque: the block average is a blend.
        {2, 2, {0, 0, 255, 255}, false},
        {4, 4, {0, 0, 255, 255, 0, 0, 255, 255, 0, 0, 0, 0, 0, 0, 0, 0}, true},
        // One sample per pixel.
        {1, 8, {0, 255, 0, 255, 0, 255, 0, 255}, true},
        {1, 8, {0, 255, 0, 100, 0, 255, 0, 255}, false},
        {4, 4, std::vector<std::uint8_t>(16, 20), false},
    };
    for (const auto& c : cases)
    {
        std::vector<std::uint8_t> pixels(c.mAlpha.size() * 4, 50);
        for (std::size_t i = 0; i < c.mAlpha.size(); ++i)
        {
            pixels[i * 4 + 3] = c.mAlpha[i];
        }
        XePointer<XeImageGL> image = new XeImageGL();
        image->setExplicitFormat(GL_RGBA8, GL_RGBA);
        image->mIsMask = !c.mMask;
        image->analyzeAlpha(pixels.data(), c.mWidth, c.mHeight);
        EXPECT_EQ(image->getIsAlphaMask(), c.mMask)
            << c.mWidth << "x" << c.mHeight << " " << int(c.mAlpha[1]);
    }

    // No alpha: never a mask, no pick mask.
    TestRaw rgb(4, 4, 3);
    XePointer<XeImageGL> image = new XeImageGL(&rgb, false);
    EXPECT_FALSE(image->getIsAlphaMask());
    EXPECT_FALSE(image->mNeedsAlphaAndPickMask);
    EXPECT_EQ(image->mPickMask, nullptr);
    EXPECT_TRUE(image->getMask(0.5f, 0.5f));

    // Switched off: nothing analysed until switched on again.
    XePointer<XeImageGL> off = new XeImageGL();
    off->setNeedsAlphaAndPickMask(false);
    EXPECT_EQ(off->mAlphaOffset, XeImageGL::NO_ALPHA_ANALYSIS);
    off->setExplicitFormat(GL_RGBA8, GL_RGBA);
    EXPECT_EQ(off->mAlphaOffset, XeImageGL::NO_ALPHA_ANALYSIS);
    off->setNeedsAlphaAndPickMask(true);
    off->calcAlphaChannelOffsetAndStride();
    EXPECT_EQ(off->mAlphaOffset, 3);
    EXPECT_EQ(off->mAlphaStride, 4);
}

TEST_F(ImageGLTest, FormatsWithoutAReadableAlphaSwitchAnalysisOff)
{
    XePointer<XeImageGL> image = new XeImageGL();
    image->setExplicitFormat(GL_RGBA16F, GL_BGRA, GL_FLOAT);
    EXPECT_FALSE(image->mNeedsAlphaAndPickMask);
    EXPECT_EQ(count(XeError::LEVEL_WARN, "Cannot analyze alpha for image with format type 1406"), 1u);
    XePointer<XeImageGL> rev = new XeImageGL();
    rev->setExplicitFormat(GL_RGBA8, GL_RGBA, GL_UNSIGNED_INT_8_8_8_8_REV);
    EXPECT_TRUE(rev->mNeedsAlphaAndPickMask);
    EXPECT_EQ(rev->mAlphaOffset, 3);
}

TEST_F(ImageGLTest, PickMaskReadsHalfResolutionBitsAndWrapsCoordinates)
{
    // 4 x 4: samples at columns 0 and 2 of rows 0 and 2; only (2, 2) opaque.
    std::vector<std::uint8_t> pixels(4 * 4 * 4, 0);
    pixels[(2 * 4 + 2) * 4 + 3] = 200;
    pixels[(1 * 4 + 1) * 4 + 3] = 200; // not a sample
    XePointer<XeImageGL> image = new XeImageGL();
    image->setExplicitFormat(GL_RGBA8, GL_RGBA);
    image->updatePickMask(4, 4, pixels.data());
    ASSERT_NE(image->mPickMask, nullptr);
    EXPECT_EQ(image->mPickMaskWidth, 2);
    EXPECT_EQ(image->mPickMaskHeight, 2);
    const struct
    {
        float mU, mV;
        bool mSet;
    } reads[] = {{0.75f, 0.75f, true},  {0.25f, 0.75f, false}, {0.f, 0.f, false},    {2.75f, 0.75f, true},
                 {2.25f, 0.75f, false}, {-0.25f, 0.75f, true}, {0.75f, 0.25f, false}};
    for (const auto& r : reads)
    {
        EXPECT_EQ(image->getMask(r.mU, r.mV), r.mSet) << r.mU << "," << r.mV;
    }
    // Non-finite coordinates read bit 0, with one warning for the run.
    pixels[3] = 255;
    image->updatePickMask(4, 4, pixels.data());
    EXPECT_TRUE(image->getMask(std::nanf(""), 0.5f));
    EXPECT_TRUE(image->getMask(0.5f, INFINITY));
    EXPECT_EQ(count(XeError::LEVEL_WARN, "Ugh, non-finite u/v in mask pick"), 1u);
    // Just below 1 reads the last sample; 1 itself wraps to 0.
    EXPECT_TRUE(image->getMask(1.f - 1e-7f, 1.f - 1e-7f));
    pixels[3] = 0;
    image->updatePickMask(4, 4, pixels.data());
    EXPECT_FALSE(image->getMask(1.f, 1.f));

    // Other formats drop the mask.
    image->setExplicitFormat(GL_LUMINANCE8_ALPHA8, GL_LUMINANCE_ALPHA);
    image->updatePickMask(4, 4, pixels.data());
    EXPECT_EQ(image->mPickMask, nullptr);
    EXPECT_EQ(image->mPickMaskWidth, 0);
}

TEST_F(ImageGLDeathTest, AskingForTheMaskVerdictWhileAnalysisIsSkippedIsFatal)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    XePointer<XeImageGL> image = new XeImageGL();
    EXPECT_DEATH(
        {
            dieWithRecords();
            XeImageGL::sSkipAnalyzeAlpha = true;
            image->getIsAlphaMask();
        },
        "ASSERT \\(!sSkipAnalyzeAlpha\\)");
}
} // namespace

namespace
{
// ---------------------------------------------------------------------------
// Read-back and scale-down

TEST_F(ImageGLTest, ReadBackReturnsTheUploadedPixels)
{
    TestRaw raw(64, 64, 4);
    for (std::size_t i = 0; i < raw.mData.size(); ++i)
    {
        raw.mData[i] = static_cast<std::uint8_t>(i * 7 + i / 256);
    }
    XePointer<XeImageGL> image = new XeImageGL(&raw, false);
    TestRaw back(1, 1, 1);
    ASSERT_TRUE(image->readBackRaw(0, &back, false));
    EXPECT_FALSE(back.mLocked);
    EXPECT_EQ(back.mWidth, 64);
    EXPECT_EQ(back.mComponents, 4);
    EXPECT_EQ(back.mData, raw.mData);
    EXPECT_TRUE(image->readBackRaw(-1, &back, true));
    EXPECT_EQ(back.mData, raw.mData);

    // Out of range: refused before any GL call.
    mGL.mCalls.clear();
    EXPECT_FALSE(image->readBackRaw(image->mMaxDiscardLevel + 1, &back, false));
    EXPECT_TRUE(mGL.mCalls.empty());

    // A level GL does not have.
    EXPECT_FALSE(image->readBackRaw(3, &back, false));
}

TEST_F(ImageGLTest, ImplausibleReadBackSizesOnlyWarnWhenRefused)
{
    TestRaw raw(2048, 1024, 4);
    XePointer<XeImageGL> image = new XeImageGL(&raw, false);
    TestRaw back(1, 1, 1);
    back.mRefuse = true;
    EXPECT_FALSE(image->readBackRaw(0, &back, false));
    EXPECT_EQ(count(XeError::LEVEL_WARN,
                    "Memory allocation failed for reading back texture. Data size is: 8388608"),
              1u);
    EXPECT_FALSE(back.mLocked);
}

TEST_F(ImageGLDeathTest, RefusedPlausibleReadBackIsOutOfMemory)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    TestRaw raw(64, 64, 4);
    XePointer<XeImageGL> image = new XeImageGL(&raw, false);
    TestRaw back(1, 1, 1);
    back.mRefuse = true;
    EXPECT_DEATH(
        {
            dieWithRecords();
            image->readBackRaw(0, &back, false);
        },
        "Memory allocation failed for reading back texture. Data size: 16384");
}

TEST_F(ImageGLTest, ReadBackRefusesAGLLevelLargerThanTheBuffer)
{
    TestRaw raw(8, 8, 4);
    XePointer<XeImageGL> image = new XeImageGL(&raw, false);
    // GL's level is taller than the image believes.
    const std::vector<std::uint8_t> tall(8 * 16 * 4, 1);
    glBindTexture(GL_TEXTURE_2D, image->mTexName);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 8, 16, 0, GL_RGBA, GL_UNSIGNED_BYTE, tall.data());
    TestRaw back(1, 1, 1);
    EXPECT_FALSE(image->readBackRaw(0, &back, false));
    EXPECT_EQ(count(XeError::LEVEL_WARN, "texture size is smaller than it should be."), 1u);
    EXPECT_EQ(back.mData.size(), 1u);
}

TEST_F(ImageGLTest, ScaleDownThroughThePixelBufferKeepsTheName)
{
    gGLManager.mDownScaleMethod = 1;
    TestRaw raw(256, 256, 4, 90);
    XePointer<XeImageGL> image = new XeImageGL(0, 0, 0, true);
    mGL.mForwardDraws = false;
    ASSERT_TRUE(image->createGLTexture(0, &raw));
    // Level 1 by hand, since generation stays in the driver's hands.
    const std::vector<std::uint8_t> half(128 * 128 * 4, 60);
    glBindTexture(GL_TEXTURE_2D, image->mTexName);
    glTexImage2D(GL_TEXTURE_2D, 1, GL_RGBA8, 128, 128, 0, GL_RGBA, GL_UNSIGNED_BYTE, half.data());
    glBindTexture(GL_TEXTURE_2D, 0);
    const std::uint32_t name = image->mTexName;

    EXPECT_FALSE(image->scaleDown(0));
    ASSERT_TRUE(image->scaleDown(1));
    EXPECT_EQ(image->mTexName, name);
    EXPECT_EQ(image->mCurrentDiscardLevel, 1);
    EXPECT_EQ(levelParameter(name, 0, GL_TEXTURE_WIDTH), 128);
    EXPECT_EQ(pixelsOf(name, 0, 128 * 128 * 4)[5], 60);
    EXPECT_EQ(XeImageGL::sTextureAllocs.at(name), 128 * 128 * 4);
    EXPECT_GE(XeImageGL::sScratchPBOSize, 128u * 128u * 4u);
    EXPECT_EQ(calls("generateMipmap").size(), 1u);
    gGLManager.mDownScaleMethod = 0;
}

TEST_F(ImageGLTest, ScaleDownRefusesWhatItCannotShrink)
{
    TestRaw raw(16, 16, 4);
    XePointer<XeImageGL> image = new XeImageGL(&raw, false);
    EXPECT_FALSE(image->scaleDown(0));
    image->setTarget(GL_TEXTURE_CUBE_MAP, XeTexUnit::TEX_CUBE_MAP);
    EXPECT_FALSE(image->scaleDown(2));
    image->setTarget(GL_TEXTURE_2D, XeTexUnit::TEX_2D);
    XePointer<XeImageGL> unformatted = new XeImageGL(16, 16, 4);
    EXPECT_FALSE(unformatted->scaleDown(2));
}

TEST_F(ImageGLTest, ScaleDownByDrawingCopiesTheRenderedLevel)
{
    XeTestTarget target;
    glClearColor(0.f, 0.f, 1.f, 1.f);
    glClear(GL_COLOR_BUFFER_BIT);
    mGL.mForwardDraws = false;
    TestRaw raw(8, 8, 4, 0);
    XePointer<XeImageGL> image = new XeImageGL(&raw, false);
    image->mTexOptionsDirty = false;
    mGL.mCalls.clear();
    ASSERT_TRUE(image->scaleDown(1));
    EXPECT_EQ(calls("viewport"), (std::vector<std::string>{"viewport 4x4"}));
    EXPECT_EQ(calls("drawArrays").size(), 1u);
    EXPECT_TRUE(image->mTexOptionsDirty);
    EXPECT_EQ(levelParameter(image->mTexName, 0, GL_TEXTURE_WIDTH), 4);
    EXPECT_EQ(pixelsOf(image->mTexName, 0, 4 * 4 * 4)[2], 255);
}
} // namespace
