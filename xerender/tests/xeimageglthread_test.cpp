#include "xeimageglthread.h"

#include "xeimagegl.h"
#include "xemainthread.h"
#include "xerender.h"
#include "xetestrawimage.h"
#include "xetestvertexbuffer.h"
#include "xetestwait.h"
#include "xewindow.h"

#include "../../xecommon/tests/viewercontrolstub.h"

#include <epoxy/egl.h>
#include <epoxy/gl.h>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <vector>

namespace
{
// A window whose shared contexts are EGL contexts sharing with the test's
// own; it can be told to fail, as a driver without sharing would.
class SharedContextWindow : public XeWindowNoDisplay
{
public:
    SharedContextWindow() : XeWindowNoDisplay(nullptr, false, 0) {}

    ContextHandle createSharedContext() override
    {
        if (mFail)
        {
            return nullptr;
        }
        const EGLint attributes[] = {EGL_CONTEXT_MAJOR_VERSION, 4, EGL_CONTEXT_MINOR_VERSION, 5, EGL_NONE};
        EGLContext context =
            eglCreateContext(mDisplay, EGL_NO_CONFIG_KHR, eglGetCurrentContext(), attributes);
        return context == EGL_NO_CONTEXT ? nullptr : context;
    }
    void makeContextCurrent(ContextHandle context) override
    {
        mMadeCurrent =
            eglMakeCurrent(mDisplay, EGL_NO_SURFACE, EGL_NO_SURFACE, static_cast<EGLContext>(context));
    }
    void destroySharedContext(ContextHandle context) override
    {
        eglMakeCurrent(mDisplay, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
        eglDestroyContext(mDisplay, static_cast<EGLContext>(context));
        mDestroyed = true;
    }

    EGLDisplay mDisplay = eglGetCurrentDisplay();
    bool mFail = false;
    std::atomic<bool> mMadeCurrent{false};
    std::atomic<bool> mDestroyed{false};
};

class ImageGLThreadTest : public VertexBufferTest
{
protected:
    void SetUp() override
    {
        is_main_thread();
        VertexBufferTest::SetUp();
        gGLManager.mGLVersion = 4.5f;
    }
    void TearDown() override
    {
        XeImageGL::cleanupClass();
        for (int i = 0; i < 4; ++i)
        {
            XeImageGL::deleteDeadTextures();
        }
        gGLManager.mGLVersion = 1.f;
        VertexBufferTest::TearDown();
    }

    SharedContextWindow mWindow;
};

TEST_F(ImageGLThreadTest, WorkerTexturesAreDrawableAfterTheMainLoopRuns)
{
    auto mainloop = std::make_shared<Xe::WorkQueue>("mainloop");
    XeImageGL::initClass(&mWindow, 0, false, true, false);
    ASSERT_TRUE(XeImageGLThread::instanceExists());
    EXPECT_TRUE(XeImageGL::sEnabledForTextures);
    EXPECT_FALSE(XeImageGL::sEnabledForMedia);
    EXPECT_EQ(XeImageGLThread::getInstance()->getWidth(), 1u);

    TestRaw raw(32, 32, 4, 0);
    XePointer<XeImageGL> image = new XeImageGL(0, 0, 0, false);
    ASSERT_TRUE(image->createGLTexture(0, &raw, 0, false));
    const std::vector<std::uint8_t> pixels(32 * 32 * 4, 123);
    std::atomic<bool> done{false};
    std::atomic<bool> created{false};
    Xe::WorkQueue::ptr_t queue = Xe::WorkQueue::getInstance("XeImageGL");
    ASSERT_TRUE(queue);
    ASSERT_TRUE(queue->post(
        [&, image]
        {
            created = image->createGLTexture(0, pixels.data());
            done = true;
        }));
    ASSERT_TRUE(waitFor([&] { return done.load(); }));
    EXPECT_TRUE(created);
    EXPECT_TRUE(mWindow.mMadeCurrent);
    EXPECT_EQ(image->mTexName, 0u);

    ASSERT_TRUE(waitFor([&] { return mainloop->size() == 2; }));
    mainloop->runPending();
    ASSERT_NE(image->mTexName, 0u);
    std::vector<std::uint8_t> back(32 * 32 * 4, 0);
    glBindTexture(GL_TEXTURE_2D, image->mTexName);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, back.data());
    glBindTexture(GL_TEXTURE_2D, 0);
    EXPECT_EQ(back, pixels);

    // After close, posting fails and nothing runs; the context went with
    // the thread.
    XeImageGLThread::getInstance()->close();
    EXPECT_TRUE(mWindow.mDestroyed);
    bool ran = false;
    EXPECT_FALSE(queue->post([&] { ran = true; }));
    EXPECT_FALSE(ran);
    XeImageGL::cleanupClass();
    EXPECT_FALSE(XeImageGLThread::instanceExists());
    EXPECT_FALSE(XeImageGL::sEnabledForTextures);
}

TEST_F(ImageGLThreadTest, NoThreadWithoutASharedContextOrWithoutTheAsking)
{
    mWindow.mFail = true;
    XeImageGL::initClass(&mWindow, 0, false, true, true);
    EXPECT_FALSE(XeImageGLThread::instanceExists());
    EXPECT_FALSE(XeImageGL::sEnabledForTextures);
    EXPECT_FALSE(XeImageGL::sEnabledForMedia);
    EXPECT_FALSE(Xe::WorkQueue::getInstance("XeImageGL"));
    EXPECT_NE(XeImageGL::sScratchPBO, 0u);

    mWindow.mFail = false;
    XeImageGL::cleanupClass();
    XeImageGL::initClass(&mWindow, 0, true, false, false);
    EXPECT_FALSE(XeImageGLThread::instanceExists());
    EXPECT_TRUE(XeImageGL::sSkipAnalyzeAlpha);
    XeImageGL::sSkipAnalyzeAlpha = false;
}

TEST_F(ImageGLThreadTest, OldGLKeepsTheThreadButUsesItForNothing)
{
    gGLManager.mGLVersion = 3.3f;
    XeImageGL::initClass(&mWindow, 0, false, true, true);
    EXPECT_TRUE(XeImageGLThread::instanceExists());
    EXPECT_FALSE(XeImageGL::sEnabledForTextures);
    EXPECT_FALSE(XeImageGL::sEnabledForMedia);
}

TEST_F(ImageGLThreadTest, OneThreadWhateverTheSettingsAsk)
{
    ViewerControlStub controls;
    XeSD sizes;
    sizes["XeImageGL"] = 4;
    controls.setControl("Global", "ThreadPoolSizes", sizes);
    ASSERT_EQ(Xe::ThreadPoolBase::getConfiguredWidth("XeImageGL", 1), 4u);
    XeImageGL::initClass(&mWindow, 0, false, false, true);
    ASSERT_TRUE(XeImageGLThread::instanceExists());
    EXPECT_EQ(XeImageGLThread::getInstance()->getWidth(), 1u);
    EXPECT_EQ(XeImageGLThread::getInstance()->getThreadNames().size(), 1u);
    EXPECT_TRUE(XeImageGL::sEnabledForMedia);
    XeImageGL::cleanupClass();
}
} // namespace
