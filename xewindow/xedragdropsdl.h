#pragma once

// The window's drop target for text dragged from other programs (a URL, as
// the drop log calls it). Registering the target turns on SDL's text-drop
// events, which makes the native window announce that it accepts drops;
// closing the window turns them off. A dropped text reaches the window's
// callbacks as a drop (action 3) at the pointer's last position. SDL reports
// no positions while something is dragged over the window, so the
// start/track/stop actions are never sent. Dropped files take the window's
// file-drop path, not this one.

#include "xewindow.h"
#include "xewindowcallbacks.h"

#include <cstddef>
#include <cstdint>
#include <string>

// The drop effects reported to the dragging program.
enum XeDropEffect : std::uint32_t
{
    DROP_EFFECT_NONE = 0,
    DROP_EFFECT_COPY = 1,
    DROP_EFFECT_MOVE = 2,
    DROP_EFFECT_LINK = 4,
};

// 0 none, 1 move, 2 copy, 3 link; any other result is no effect.
XeDropEffect xe_drop_effect(std::int32_t result);

class XeDragDropSDL
{
public:
    // Dropped texts longer than this are refused: the text comes from
    // another program and is passed on whole.
    static constexpr std::size_t MAX_DROP_TEXT_BYTES = 64 * 1024;

    explicit XeDragDropSDL(XeWindow* window) : mWindow(window) {}

    // Turns on (init) or off (reset) SDL's text-drop events; call on the
    // thread that runs SDL's event loop.
    static void enableTextDrops(bool enable);

    // A text dropped at the pointer's position (client coordinates, and the
    // same point on the screen for the log): checked, logged and handed to
    // the window's callbacks. Returns the drop effect of their answer; a
    // refused text gives no effect and reaches no callback.
    XeDropEffect drop(const std::string& text, const XeCoordWindow& client, const XeCoordScreen& raw,
                      XeWindowCallbacks::MASK mask);

private:
    XeWindow* mWindow;
};
