#include "xemousehandler.h"

#include "xeerror.h"

bool XeMouseHandler::handleAnyMouseClick(std::int32_t x, std::int32_t y, MASK mask,
                                         XeMouseClickType clickType, bool down)
{
    switch (clickType)
    {
    case CLICK_LEFT:
        return down ? handleMouseDown(x, y, mask) : handleMouseUp(x, y, mask);
    case CLICK_MIDDLE:
        return down ? handleMiddleMouseDown(x, y, mask) : handleMiddleMouseUp(x, y, mask);
    case CLICK_RIGHT:
        return down ? handleRightMouseDown(x, y, mask) : handleRightMouseUp(x, y, mask);
    case CLICK_BUTTON4:
    case CLICK_BUTTON5:
        XE_INFOS() << "Handle mouse button " << clickType + 1 << (down ? " down." : " up.");
        return false;
    case CLICK_DOUBLELEFT:
        // Both halves of a double click report it.
        return handleDoubleClick(x, y, mask);
    default:
        XE_WARNS() << "Unhandled enum.";
        return false;
    }
}
