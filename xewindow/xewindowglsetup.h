#pragma once

// What the native window needs of the GL layer while it creates and
// releases its contexts. The GL layer sits above the window layer, so the
// application installs an implementation at start-up; the default does
// nothing and reports success, for windows that draw nothing of their own.
class XeWindowGLSetup
{
public:
    virtual ~XeWindowGLSetup() = default;

    // Before a context goes away.
    virtual void shutdown() {}
    virtual bool isInitialized() { return false; }
    // On the new context, in this order.
    virtual void initWGL() {}
    virtual bool initGL() { return true; }
    // The context to ask for.
    virtual bool useCoreProfile() { return false; }
    virtual bool debugContext() { return false; }
    // Adapters whose gamma ramp is not read back.
    virtual bool isIntelAdapter() { return false; }
    // Clears the colour buffer of the current context to transparent black.
    virtual void clearColorBuffer() {}

    static XeWindowGLSetup& get();
    // Not owned; null restores the default.
    static void install(XeWindowGLSetup* setup);
};
