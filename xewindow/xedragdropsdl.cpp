#include "xedragdropsdl.h"

#include "xeerror.h"

#include <SDL.h>

namespace
{
// Well-formed UTF-8: no stray or missing continuation bytes, no overlong
// forms, no surrogates, nothing above U+10FFFF.
bool isValidUTF8(const std::string& text)
{
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const auto* end = p + text.size();
    while (p < end)
    {
        const unsigned char c = *p;
        std::size_t length = 0;
        unsigned char low = 0x80;
        unsigned char high = 0xBF;
        if (c < 0x80)
        {
            ++p;
            continue;
        }
        if (c >= 0xC2 && c <= 0xDF)
        {
            length = 2;
        }
        else if (c >= 0xE0 && c <= 0xEF)
        {
            length = 3;
            low = c == 0xE0 ? 0xA0 : 0x80;
            high = c == 0xED ? 0x9F : 0xBF;
        }
        else if (c >= 0xF0 && c <= 0xF4)
        {
            length = 4;
            low = c == 0xF0 ? 0x90 : 0x80;
            high = c == 0xF4 ? 0x8F : 0xBF;
        }
        else
        {
            return false;
        }
        if (std::size_t(end - p) < length || p[1] < low || p[1] > high)
        {
            return false;
        }
        for (std::size_t i = 2; i < length; ++i)
        {
            if (p[i] < 0x80 || p[i] > 0xBF)
            {
                return false;
            }
        }
        p += length;
    }
    return true;
}
} // namespace

XeDropEffect xe_drop_effect(std::int32_t result)
{
    switch (result)
    {
    case DROP_MOVE:
        return DROP_EFFECT_MOVE;
    case DROP_COPY:
        return DROP_EFFECT_COPY;
    case DROP_LINK:
        return DROP_EFFECT_LINK;
    default:
        return DROP_EFFECT_NONE;
    }
}

void XeDragDropSDL::enableTextDrops(bool enable)
{
    const int state = enable ? SDL_ENABLE : SDL_DISABLE;
    SDL_EventState(SDL_DROPBEGIN, state);
    SDL_EventState(SDL_DROPTEXT, state);
    SDL_EventState(SDL_DROPCOMPLETE, state);
}

XeDropEffect XeDragDropSDL::drop(const std::string& text, const XeCoordWindow& client, const XeCoordScreen& raw,
                                 XeWindowCallbacks::MASK mask)
{
    if (!mWindow)
    {
        return DROP_EFFECT_NONE;
    }
    if (text.size() > MAX_DROP_TEXT_BYTES || !isValidUTF8(text))
    {
        XE_WARNS("Window") << "Refused a dropped text of " << text.size()
                           << " bytes that is too long or not UTF-8";
        return DROP_EFFECT_NONE;
    }
    XeCoordGL gl(client.mX, client.mY);
    mWindow->convertWindowToGL(client, &gl);
    XE_INFOS("Window") << "### (Drop) URL is: " << text;
    XE_INFOS("Window") << "###        raw coords are: " << raw.mX << " x " << raw.mY;
    XE_INFOS("Window") << "###      client coords are: " << client.mX << " x " << client.mY;
    XE_INFOS("Window") << "###         GL coords are: " << gl.mX << " x " << gl.mY;
    return xe_drop_effect(mWindow->completeDragNDropRequest(gl, mask, DRAG_DROPPED, text));
}
