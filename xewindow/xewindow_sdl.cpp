// The native message box of the window layer over SDL.

#include "xewindow.h"
#include "xewindowsdl.h"

#include "xeerror.h"

#include <SDL.h>

#include <atomic>

namespace
{
std::atomic<std::uint32_t> sMessageBoxParent{0};
} // namespace

void XeWindowSDL::setMessageBoxParent(std::uint32_t handle)
{
    sMessageBoxParent = handle;
}

std::uint32_t XeWindowSDL::getMessageBoxParent()
{
    return sMessageBoxParent;
}

XeMessageBoxButton OSMessageBoxNative(const std::string& text, const std::string& caption, std::uint32_t type)
{
    const Uint32 enterKey = SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT;
    const Uint32 escapeKey = SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT;
    const SDL_MessageBoxButtonData ok[] = {{enterKey | escapeKey, OSBTN_OK, "OK"}};
    const SDL_MessageBoxButtonData okCancel[] = {{enterKey, OSBTN_OK, "OK"},
                                                 {escapeKey, OSBTN_CANCEL, "Cancel"}};
    const SDL_MessageBoxButtonData yesNo[] = {{enterKey, OSBTN_YES, "Yes"}, {escapeKey, OSBTN_NO, "No"}};

    SDL_MessageBoxData data{};
    data.flags = SDL_MESSAGEBOX_INFORMATION;
    data.title = caption.c_str();
    data.message = text.c_str();
    switch (type)
    {
    case OSMB_OKCANCEL:
        data.buttons = okCancel;
        data.numbuttons = 2;
        break;
    case OSMB_YESNO:
        data.buttons = yesNo;
        data.numbuttons = 2;
        break;
    default:
        data.buttons = ok;
        data.numbuttons = 1;
        break;
    }
    // A parent that has gone away is forgotten; the box then stands alone.
    const std::uint32_t parent = XeWindowSDL::getMessageBoxParent();
    data.window = parent ? SDL_GetWindowFromID(parent) : nullptr;
    if (parent && !data.window)
    {
        XeWindowSDL::setMessageBoxParent(0);
    }
    int pressed = -1;
    if (SDL_ShowMessageBox(&data, &pressed) != 0)
    {
        XE_WARNS("Window") << "Could not show the message box: " << SDL_GetError();
        return OSBTN_CANCEL;
    }
    switch (pressed)
    {
    case OSBTN_OK:
    case OSBTN_YES:
    case OSBTN_NO:
        return static_cast<XeMessageBoxButton>(pressed);
    default:
        // Cancel, or the box closed without a button.
        return OSBTN_CANCEL;
    }
}
