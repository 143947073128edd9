#include "xewindowcallbacks.h"

#include "xeerror.h"

bool XeWindowCallbacks::handleTranslatedKeyDown(KEY, MASK, bool)
{
    return false;
}

bool XeWindowCallbacks::handleTranslatedKeyUp(KEY, MASK)
{
    return false;
}

void XeWindowCallbacks::handleScanKey(KEY, bool, bool, bool) {}

bool XeWindowCallbacks::handleUnicodeChar(char32_t, MASK)
{
    return false;
}

bool XeWindowCallbacks::handleMouseDown(XeWindow*, XeCoordGL, MASK)
{
    return false;
}

bool XeWindowCallbacks::handleMouseUp(XeWindow*, XeCoordGL, MASK)
{
    return false;
}

void XeWindowCallbacks::handleMouseLeave(XeWindow*) {}

bool XeWindowCallbacks::handleCloseRequest(XeWindow*)
{
    return true;
}

void XeWindowCallbacks::handleQuit(XeWindow*) {}

bool XeWindowCallbacks::handleRightMouseDown(XeWindow*, XeCoordGL, MASK)
{
    return false;
}

bool XeWindowCallbacks::handleRightMouseUp(XeWindow*, XeCoordGL, MASK)
{
    return false;
}

bool XeWindowCallbacks::handleMiddleMouseDown(XeWindow*, XeCoordGL, MASK)
{
    return false;
}

bool XeWindowCallbacks::handleMiddleMouseUp(XeWindow*, XeCoordGL, MASK)
{
    return false;
}

bool XeWindowCallbacks::handleOtherMouseDown(XeWindow*, XeCoordGL, MASK, std::int32_t)
{
    return false;
}

bool XeWindowCallbacks::handleOtherMouseUp(XeWindow*, XeCoordGL, MASK, std::int32_t)
{
    return false;
}

bool XeWindowCallbacks::handleActivate(XeWindow*, bool)
{
    return false;
}

bool XeWindowCallbacks::handleActivateApp(XeWindow*, bool)
{
    return false;
}

void XeWindowCallbacks::handleMouseMove(XeWindow*, XeCoordGL, MASK) {}

void XeWindowCallbacks::handleMouseDragged(XeWindow*, XeCoordGL, MASK) {}

void XeWindowCallbacks::handleScrollWheel(XeWindow*, std::int32_t) {}

void XeWindowCallbacks::handleScrollHWheel(XeWindow*, std::int32_t) {}

void XeWindowCallbacks::handleResize(XeWindow*, std::int32_t, std::int32_t) {}

void XeWindowCallbacks::handleFocus(XeWindow*)
{
    // A receiver that gets focus reports is expected to override this.
    XE_WARNS("COCOA") << "Called handleFocus proto";
}

void XeWindowCallbacks::handleFocusLost(XeWindow*) {}

void XeWindowCallbacks::handleMenuSelect(XeWindow*, std::int32_t) {}

bool XeWindowCallbacks::handlePaint(XeWindow*, std::int32_t, std::int32_t, std::int32_t, std::int32_t)
{
    return false;
}

bool XeWindowCallbacks::handleDoubleClick(XeWindow*, XeCoordGL, MASK)
{
    return false;
}

void XeWindowCallbacks::handleWindowBlock(XeWindow*) {}

void XeWindowCallbacks::handleWindowUnblock(XeWindow*) {}

void XeWindowCallbacks::handleDataCopy(XeWindow*, std::int32_t, void*) {}

bool XeWindowCallbacks::handleTimerEvent(XeWindow*)
{
    return false;
}

bool XeWindowCallbacks::handleDeviceChange(XeWindow*)
{
    return false;
}

bool XeWindowCallbacks::handleDPIChanged(XeWindow*, float, std::int32_t, std::int32_t)
{
    return false;
}

bool XeWindowCallbacks::handleDisplayChanged()
{
    return false;
}

bool XeWindowCallbacks::handleScreenChanged(XeWindow*)
{
    return false;
}

XeDragNDropResult XeWindowCallbacks::handleDragNDrop(XeWindow*, XeCoordGL, MASK, XeDragNDropAction,
                                                     const std::string&)
{
    return DROP_NONE;
}

void XeWindowCallbacks::handlePingWatchdog(XeWindow*, const char*) {}

void XeWindowCallbacks::handlePauseWatchdog(XeWindow*) {}

void XeWindowCallbacks::handleResumeWatchdog(XeWindow*) {}

std::string XeWindowCallbacks::translateStringArgs(const std::string&,
                                                   const std::map<std::string, std::string>&)
{
    return {};
}

std::string XeWindowCallbacks::translateString(const std::string&)
{
    return {};
}
