#pragma once

// What every UI view and tool offers to the mouse: the click handlers, hover,
// wheels, tool tips, capture and the mapping between screen and local
// points. handleAnyMouseClick dispatches one click by its type.

#include <cstdint>
#include <string>

// Click types: the three buttons, the two extra buttons and the left double
// click.
enum XeMouseClickType : std::int32_t
{
    CLICK_NONE = -1,
    CLICK_LEFT = 0,
    CLICK_MIDDLE = 1,
    CLICK_RIGHT = 2,
    CLICK_BUTTON4 = 3,
    CLICK_BUTTON5 = 4,
    CLICK_DOUBLELEFT = 5,
};

class XeMouseHandler
{
public:
    using MASK = std::uint32_t;

    virtual ~XeMouseHandler() = default;

    // The handler of the click's type and direction, and its result; the
    // extra buttons and unknown types are only logged (false).
    virtual bool handleAnyMouseClick(std::int32_t x, std::int32_t y, MASK mask, XeMouseClickType clickType,
                                     bool down);
    virtual bool handleMouseDown(std::int32_t x, std::int32_t y, MASK mask) = 0;
    virtual bool handleMouseUp(std::int32_t x, std::int32_t y, MASK mask) = 0;
    virtual bool handleMiddleMouseDown(std::int32_t x, std::int32_t y, MASK mask) = 0;
    virtual bool handleMiddleMouseUp(std::int32_t x, std::int32_t y, MASK mask) = 0;
    virtual bool handleRightMouseDown(std::int32_t x, std::int32_t y, MASK mask) = 0;
    virtual bool handleRightMouseUp(std::int32_t x, std::int32_t y, MASK mask) = 0;
    virtual bool handleDoubleClick(std::int32_t x, std::int32_t y, MASK mask) = 0;
    virtual bool handleHover(std::int32_t x, std::int32_t y, MASK mask) = 0;
    virtual bool handleScrollWheel(std::int32_t x, std::int32_t y, std::int32_t clicks) = 0;
    virtual bool handleScrollHWheel(std::int32_t x, std::int32_t y, std::int32_t clicks) = 0;
    virtual bool handleToolTip(std::int32_t x, std::int32_t y, MASK mask) = 0;
    // The name used in diagnostics.
    virtual const std::string& getName() const = 0;
    virtual void onMouseCaptureLost() = 0;
    virtual void screenPointToLocal(std::int32_t screenX, std::int32_t screenY, std::int32_t* localX,
                                    std::int32_t* localY) const = 0;
    virtual void localPointToScreen(std::int32_t localX, std::int32_t localY, std::int32_t* screenX,
                                    std::int32_t* screenY) const = 0;
    virtual bool hasMouseCapture() = 0;
};
