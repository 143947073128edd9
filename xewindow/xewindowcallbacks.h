#pragma once

// The receiver of everything the user does to the native window. The viewer
// window implements it; each operation has a harmless default so that a
// receiver overrides only what it handles.

#include "xewindow.h"

#include <cstdint>
#include <map>
#include <string>

// What a drag is doing when it reaches handleDragNDrop.
enum XeDragNDropAction : std::int32_t
{
    DRAG_START_TRACKING = 0,
    DRAG_TRACK = 1,
    DRAG_STOP_TRACKING = 2,
    DRAG_DROPPED = 3,
};

// What the receiver would do with the dragged data.
enum XeDragNDropResult : std::int32_t
{
    DROP_NONE = 0,
    DROP_MOVE = 1,
    DROP_COPY = 2,
    DROP_LINK = 3,
};

class XeWindowCallbacks
{
public:
    using KEY = std::uint8_t;
    using MASK = std::uint32_t;

    virtual ~XeWindowCallbacks() = default;

    virtual bool handleTranslatedKeyDown(KEY key, MASK mask, bool repeated);
    virtual bool handleTranslatedKeyUp(KEY key, MASK mask);
    virtual void handleScanKey(KEY key, bool keyDown, bool keyUp, bool keyLevel);
    virtual bool handleUnicodeChar(char32_t uniChar, MASK mask);
    virtual bool handleMouseDown(XeWindow* window, XeCoordGL position, MASK mask);
    virtual bool handleMouseUp(XeWindow* window, XeCoordGL position, MASK mask);
    virtual void handleMouseLeave(XeWindow* window);
    // True lets handleQuit follow.
    virtual bool handleCloseRequest(XeWindow* window);
    virtual void handleQuit(XeWindow* window);
    virtual bool handleRightMouseDown(XeWindow* window, XeCoordGL position, MASK mask);
    virtual bool handleRightMouseUp(XeWindow* window, XeCoordGL position, MASK mask);
    virtual bool handleMiddleMouseDown(XeWindow* window, XeCoordGL position, MASK mask);
    virtual bool handleMiddleMouseUp(XeWindow* window, XeCoordGL position, MASK mask);
    // Button 4 or 5.
    virtual bool handleOtherMouseDown(XeWindow* window, XeCoordGL position, MASK mask, std::int32_t button);
    virtual bool handleOtherMouseUp(XeWindow* window, XeCoordGL position, MASK mask, std::int32_t button);
    virtual bool handleActivate(XeWindow* window, bool activated);
    virtual bool handleActivateApp(XeWindow* window, bool activating);
    virtual void handleMouseMove(XeWindow* window, XeCoordGL position, MASK mask);
    virtual void handleMouseDragged(XeWindow* window, XeCoordGL position, MASK mask);
    virtual void handleScrollWheel(XeWindow* window, std::int32_t clicks);
    virtual void handleScrollHWheel(XeWindow* window, std::int32_t clicks);
    virtual void handleResize(XeWindow* window, std::int32_t width, std::int32_t height);
    virtual void handleFocus(XeWindow* window);
    virtual void handleFocusLost(XeWindow* window);
    virtual void handleMenuSelect(XeWindow* window, std::int32_t menuItem);
    virtual bool handlePaint(XeWindow* window, std::int32_t x, std::int32_t y, std::int32_t width,
                             std::int32_t height);
    virtual bool handleDoubleClick(XeWindow* window, XeCoordGL position, MASK mask);
    virtual void handleWindowBlock(XeWindow* window);
    virtual void handleWindowUnblock(XeWindow* window);
    virtual void handleDataCopy(XeWindow* window, std::int32_t dataType, void* data);
    virtual bool handleTimerEvent(XeWindow* window);
    virtual bool handleDeviceChange(XeWindow* window);
    virtual bool handleDPIChanged(XeWindow* window, float uiScaleFactor, std::int32_t windowWidth,
                                  std::int32_t windowHeight);
    virtual bool handleDisplayChanged();
    virtual bool handleScreenChanged(XeWindow* window);
    virtual XeDragNDropResult handleDragNDrop(XeWindow* window, XeCoordGL position, MASK mask,
                                              XeDragNDropAction action, const std::string& data);
    virtual void handlePingWatchdog(XeWindow* window, const char* message);
    virtual void handlePauseWatchdog(XeWindow* window);
    virtual void handleResumeWatchdog(XeWindow* window);
    // Localised texts of the window layer's messages, by key.
    virtual std::string translateStringArgs(const std::string& key,
                                            const std::map<std::string, std::string>& args);
    virtual std::string translateString(const std::string& key);
};
