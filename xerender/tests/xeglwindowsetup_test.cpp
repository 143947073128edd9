#include "xeglwindowsetup.h"

#include "xegl.h"
#include "xewindow.h"
#include "xewindowcallbacks.h"

#include "xelogcapture.h"

#include <epoxy/gl.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <thread>

// A real window on the display the suite runs with (Xvfb with Mesa's
// software renderer): the GL manager starts on its context, a shared context
// on a worker sees the main context's objects, and a re-creation comes back
// with a working context.
TEST(GLWindow, OpensSharesAndRecreatesWithRealGL)
{
    ASSERT_NE(nullptr, std::getenv("DISPLAY")) << "this test needs a display";
    XeGLWindowSetup setup;
    XeWindowGLSetup::install(&setup);
    XeWindowCallbacks callbacks;

    XeWindow* window = XeWindowManager::createWindow(&callbacks, "GL window", "", 0, 0, 320, 240, 0, false, false,
                                                     false, true, false, 0, 0, 4.5f);
    ASSERT_NE(nullptr, window);
    EXPECT_TRUE(gGLManager.mInitialized);
    EXPECT_GE(gGLManager.mGLVersion, 3.0f);
    ASSERT_NE(nullptr, glGetString(GL_VERSION));

    GLuint texture = 0;
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    const unsigned char pixel[4] = {255, 0, 0, 255};
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixel);
    glFinish();

    XeWindow::ContextHandle shared = window->createSharedContext();
    ASSERT_NE(nullptr, shared);
    // The main thread keeps its context.
    EXPECT_EQ(GL_TRUE, glIsTexture(texture));
    bool seen = false;
    std::thread worker([&]() {
        window->makeContextCurrent(shared);
        seen = glIsTexture(texture) == GL_TRUE;
        window->makeContextCurrent(nullptr);
    });
    worker.join();
    EXPECT_TRUE(seen);
    window->destroySharedContext(shared);
    glDeleteTextures(1, &texture);

    EXPECT_TRUE(window->switchContext(false, XeCoordScreen(400, 300), false));
    EXPECT_TRUE(gGLManager.mInitialized);
    GLubyte read[4] = {1, 1, 1, 1};
    glReadBuffer(GL_FRONT);
    glReadPixels(0, 0, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, read);
    EXPECT_EQ(0, read[0] + read[1] + read[2]);
    EXPECT_EQ(static_cast<GLenum>(GL_NO_ERROR), glGetError());

    EXPECT_TRUE(XeWindowManager::destroyWindow(window));
    EXPECT_FALSE(gGLManager.mInitialized);
    XeWindowGLSetup::install(nullptr);
}
