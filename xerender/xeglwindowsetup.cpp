#include "xeglwindowsetup.h"

#include "xegl.h"

#include <epoxy/gl.h>

void XeGLWindowSetup::shutdown()
{
    gGLManager.shutdown();
}

bool XeGLWindowSetup::isInitialized()
{
    return gGLManager.mInitialized;
}

void XeGLWindowSetup::initWGL()
{
    gGLManager.initWGL();
}

bool XeGLWindowSetup::initGL()
{
    return gGLManager.initGL();
}

bool XeGLWindowSetup::debugContext()
{
    return gGLDebugChecks;
}

bool XeGLWindowSetup::isIntelAdapter()
{
    return gGLManager.mIsIntel;
}

void XeGLWindowSetup::clearColorBuffer()
{
    glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
    glClear(GL_COLOR_BUFFER_BIT);
}
