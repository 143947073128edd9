#pragma once

// The GL layer's side of the native window's context creation: the GL
// manager's start and stop, the context flags and the clear of a re-created
// window. The application installs one at start-up.

#include "xewindowglsetup.h"

class XeGLWindowSetup : public XeWindowGLSetup
{
public:
    void shutdown() override;
    bool isInitialized() override;
    void initWGL() override;
    bool initGL() override;
    bool useCoreProfile() override { return mCoreProfile; }
    bool debugContext() override;
    bool isIntelAdapter() override;
    void clearColorBuffer() override;

    // Setting "RenderGLContextCoreProfile".
    bool mCoreProfile = false;
};
