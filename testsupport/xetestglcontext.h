#pragma once

// A GL context for tests that draw without a window: EGL on Mesa's
// surfaceless platform (the software renderer), made current on the calling
// thread. Link libepoxy to use it. A machine without it fails the test; the
// GL tests never skip.

#include <epoxy/egl.h>
#include <epoxy/gl.h>

#include <gtest/gtest.h>

#include <string>

class XeTestGLContext
{
public:
    enum Profile
    {
        PROFILE_CORE,
        PROFILE_COMPATIBILITY,
    };

    // Creates the context and makes it current; ok() says whether it worked
    // and error() why not.
    explicit XeTestGLContext(int major = 4, int minor = 5, Profile profile = PROFILE_COMPATIBILITY)
    {
        mDisplay = eglGetPlatformDisplayEXT(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
        if (mDisplay == EGL_NO_DISPLAY)
        {
            mError = "no surfaceless EGL display";
            return;
        }
        if (!eglInitialize(mDisplay, nullptr, nullptr))
        {
            mError = "eglInitialize failed";
            mDisplay = EGL_NO_DISPLAY;
            return;
        }
        if (!eglBindAPI(EGL_OPENGL_API))
        {
            mError = "desktop GL unavailable through EGL";
            return;
        }
        const EGLint attributes[] = {
            EGL_CONTEXT_MAJOR_VERSION, major,
            EGL_CONTEXT_MINOR_VERSION, minor,
            EGL_CONTEXT_OPENGL_PROFILE_MASK,
            profile == PROFILE_CORE ? EGL_CONTEXT_OPENGL_CORE_PROFILE_BIT
                                    : EGL_CONTEXT_OPENGL_COMPATIBILITY_PROFILE_BIT,
            EGL_NONE,
        };
        mContext = eglCreateContext(mDisplay, EGL_NO_CONFIG_KHR, EGL_NO_CONTEXT, attributes);
        if (mContext == EGL_NO_CONTEXT)
        {
            mError = "eglCreateContext failed";
            return;
        }
        if (!eglMakeCurrent(mDisplay, EGL_NO_SURFACE, EGL_NO_SURFACE, mContext))
        {
            mError = "eglMakeCurrent failed";
        }
    }

    ~XeTestGLContext()
    {
        if (mDisplay != EGL_NO_DISPLAY)
        {
            eglMakeCurrent(mDisplay, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
            if (mContext != EGL_NO_CONTEXT)
            {
                eglDestroyContext(mDisplay, mContext);
            }
            eglTerminate(mDisplay);
        }
    }

    XeTestGLContext(const XeTestGLContext&) = delete;
    XeTestGLContext& operator=(const XeTestGLContext&) = delete;

    bool ok() const { return mError.empty(); }
    const std::string& error() const { return mError; }

private:
    EGLDisplay mDisplay = EGL_NO_DISPLAY;
    EGLContext mContext = EGL_NO_CONTEXT;
    std::string mError;
};

// A fixture whose tests run with a current GL context.
class XeGLContextTest : public testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(mContext.ok()) << mContext.error(); }

    XeTestGLContext mContext;
};
