#include "xekeyboardsdl.h"

#include <SDL.h>

#include <utility>

namespace
{
// Windows virtual-key numbers used by the translation.
enum VirtualKey : std::uint16_t
{
    VK_BACK = 8,
    VK_TAB = 9,
    VK_CLEAR = 12,
    VK_RETURN = 13,
    VK_SHIFT = 16,
    VK_CONTROL = 17,
    VK_MENU = 18,
    VK_CAPITAL = 20,
    VK_ESCAPE = 27,
    VK_SPACE = 32,
    VK_PRIOR = 33,
    VK_NEXT = 34,
    VK_END = 35,
    VK_HOME = 36,
    VK_LEFT = 37,
    VK_UP = 38,
    VK_RIGHT = 39,
    VK_DOWN = 40,
    VK_INSERT = 45,
    VK_DELETE = 46,
    VK_NUMPAD0 = 96,
    VK_MULTIPLY = 106,
    VK_ADD = 107,
    VK_SUBTRACT = 109,
    VK_DECIMAL = 110,
    VK_DIVIDE = 111,
    VK_F1 = 112,
    VK_OEM_1 = 186,
    VK_OEM_PLUS = 187,
    VK_OEM_COMMA = 188,
    VK_OEM_MINUS = 189,
    VK_OEM_PERIOD = 190,
    VK_OEM_2 = 191,
    VK_OEM_3 = 192,
    VK_OEM_4 = 219,
    VK_OEM_5 = 220,
    VK_OEM_6 = 221,
    VK_OEM_7 = 222,
};

// SDL key codes that map to one virtual key whatever the Num Lock state.
const std::pair<SDL_Keycode, std::uint16_t> kFixedKeys[] = {
    {SDLK_BACKSPACE, VK_BACK},
    {SDLK_TAB, VK_TAB},
    {SDLK_CLEAR, VK_CLEAR},
    {SDLK_RETURN, VK_RETURN},
    {SDLK_KP_ENTER, VK_RETURN},
    {SDLK_LSHIFT, VK_SHIFT},
    {SDLK_RSHIFT, VK_SHIFT},
    {SDLK_LCTRL, VK_CONTROL},
    {SDLK_RCTRL, VK_CONTROL},
    {SDLK_LALT, VK_MENU},
    {SDLK_RALT, VK_MENU},
    {SDLK_CAPSLOCK, VK_CAPITAL},
    {SDLK_ESCAPE, VK_ESCAPE},
    {SDLK_SPACE, VK_SPACE},
    {SDLK_PAGEUP, VK_PRIOR},
    {SDLK_PAGEDOWN, VK_NEXT},
    {SDLK_END, VK_END},
    {SDLK_HOME, VK_HOME},
    {SDLK_LEFT, VK_LEFT},
    {SDLK_UP, VK_UP},
    {SDLK_RIGHT, VK_RIGHT},
    {SDLK_DOWN, VK_DOWN},
    {SDLK_INSERT, VK_INSERT},
    {SDLK_DELETE, VK_DELETE},
    {SDLK_KP_MULTIPLY, VK_MULTIPLY},
    {SDLK_KP_PLUS, VK_ADD},
    {SDLK_KP_MINUS, VK_SUBTRACT},
    {SDLK_KP_DIVIDE, VK_DIVIDE},
    {SDLK_SEMICOLON, VK_OEM_1},
    {SDLK_EQUALS, VK_OEM_PLUS},
    {SDLK_COMMA, VK_OEM_COMMA},
    {SDLK_MINUS, VK_OEM_MINUS},
    {SDLK_PERIOD, VK_OEM_PERIOD},
    {SDLK_SLASH, VK_OEM_2},
    {SDLK_BACKQUOTE, VK_OEM_3},
    {SDLK_LEFTBRACKET, VK_OEM_4},
    {SDLK_BACKSLASH, VK_OEM_5},
    {SDLK_RIGHTBRACKET, VK_OEM_6},
    {SDLK_QUOTE, VK_OEM_7},
};

// Keypad keys without Num Lock: the navigation keys Windows gives for them.
const std::pair<SDL_Keycode, std::uint16_t> kKeypadNavigation[] = {
    {SDLK_KP_0, VK_INSERT}, {SDLK_KP_1, VK_END},   {SDLK_KP_2, VK_DOWN},        {SDLK_KP_3, VK_NEXT},
    {SDLK_KP_4, VK_LEFT},   {SDLK_KP_5, VK_CLEAR}, {SDLK_KP_6, VK_RIGHT},       {SDLK_KP_7, VK_HOME},
    {SDLK_KP_8, VK_UP},     {SDLK_KP_9, VK_PRIOR}, {SDLK_KP_PERIOD, VK_DELETE},
};

// Keypad digit 1-9 and 0 in SDL's order.
int keypadDigit(SDL_Keycode keycode)
{
    return keycode == SDLK_KP_0 ? 0 : static_cast<int>(keycode - SDLK_KP_1) + 1;
}
} // namespace

XeKeyboardSDL::XeKeyboardSDL()
{
    for (std::uint16_t c = 'A'; c <= 'Z'; ++c)
    {
        mTranslateKeyMap[c] = static_cast<KEY>(c);
    }
    for (std::uint16_t i = 0; i < 10; ++i)
    {
        mTranslateKeyMap['0' + i] = static_cast<KEY>('0' + i);
        mTranslateKeyMap[VK_NUMPAD0 + i] = static_cast<KEY>('0' + i);
    }
    static const std::pair<std::uint16_t, KEY> table[] = {
        {VK_SPACE, KEY_SPACE},
        {VK_OEM_1, ';'},
        {VK_OEM_PLUS, '='},
        {VK_OEM_COMMA, ','},
        {VK_OEM_MINUS, '-'},
        {VK_OEM_PERIOD, '.'},
        {VK_OEM_2, '/'},
        {VK_OEM_3, '`'},
        {VK_OEM_4, '['},
        {VK_OEM_5, '\\'},
        {VK_OEM_6, ']'},
        {VK_OEM_7, '\''},
        {VK_ESCAPE, KEY_ESCAPE},
        {VK_RETURN, KEY_RETURN},
        {VK_LEFT, KEY_LEFT},
        {VK_RIGHT, KEY_RIGHT},
        {VK_UP, KEY_UP},
        {VK_DOWN, KEY_DOWN},
        {VK_BACK, KEY_BACKSPACE},
        {VK_INSERT, KEY_INSERT},
        {VK_DELETE, KEY_DELETE},
        {VK_SHIFT, KEY_SHIFT},
        {VK_CONTROL, KEY_CONTROL},
        {VK_MENU, KEY_ALT},
        {VK_CAPITAL, KEY_CAPSLOCK},
        {VK_HOME, KEY_HOME},
        {VK_END, KEY_END},
        {VK_PRIOR, KEY_PAGE_UP},
        {VK_NEXT, KEY_PAGE_DOWN},
        {VK_TAB, KEY_TAB},
        {VK_ADD, KEY_ADD},
        {VK_SUBTRACT, KEY_SUBTRACT},
        {VK_MULTIPLY, KEY_MULTIPLY},
        {VK_DIVIDE, KEY_DIVIDE},
        {VK_CLEAR, KEY_PAD_CENTER},
    };
    for (const auto& [virtualKey, key] : table)
    {
        mTranslateKeyMap[virtualKey] = key;
    }
    for (std::uint16_t i = 0; i < 12; ++i)
    {
        mTranslateKeyMap[VK_F1 + i] = static_cast<KEY>(KEY_F1 + i);
    }
}

std::uint16_t XeKeyboardSDL::virtualKeyFromSDL(std::int32_t keycode, bool numLock)
{
    if (keycode >= SDLK_a && keycode <= SDLK_z)
    {
        return static_cast<std::uint16_t>('A' + (keycode - SDLK_a));
    }
    if (keycode >= SDLK_0 && keycode <= SDLK_9)
    {
        return static_cast<std::uint16_t>(keycode);
    }
    if (keycode >= SDLK_F1 && keycode <= SDLK_F12)
    {
        return static_cast<std::uint16_t>(VK_F1 + (keycode - SDLK_F1));
    }
    if (keycode >= SDLK_F13 && keycode <= SDLK_F24)
    {
        return static_cast<std::uint16_t>(VK_F1 + 12 + (keycode - SDLK_F13));
    }
    const bool keypadDigitKey = (keycode >= SDLK_KP_1 && keycode <= SDLK_KP_9) || keycode == SDLK_KP_0;
    if (numLock && keypadDigitKey)
    {
        return static_cast<std::uint16_t>(VK_NUMPAD0 + keypadDigit(keycode));
    }
    if (numLock && keycode == SDLK_KP_PERIOD)
    {
        return VK_DECIMAL;
    }
    if (!numLock)
    {
        for (const auto& [sdl, virtualKey] : kKeypadNavigation)
        {
            if (sdl == keycode)
            {
                return virtualKey;
            }
        }
    }
    for (const auto& [sdl, virtualKey] : kFixedKeys)
    {
        if (sdl == keycode)
        {
            return virtualKey;
        }
    }
    return 0;
}

bool XeKeyboardSDL::translateVirtualKey(std::uint16_t virtualKey, KEY* key) const
{
    auto found = mTranslateKeyMap.find(virtualKey);
    if (found == mTranslateKeyMap.end())
    {
        *key = 0;
        return false;
    }
    *key = found->second;
    return true;
}

bool XeKeyboardSDL::handleKey(std::uint16_t virtualKey, bool down)
{
    // Every key event, translated or not, brings the Caps Lock level up to date.
    mKeyLevel[KEY_CAPSLOCK] = capsLockOn();
    const MASK mask = currentModifierMask(false);
    KEY key = 0;
    if (!translateVirtualKey(virtualKey, &key))
    {
        return false;
    }
    return down ? handleTranslatedKeyDown(key, mask) : handleTranslatedKeyUp(key, mask);
}

bool XeKeyboardSDL::handleKeyDown(std::uint16_t virtualKey, MASK)
{
    return handleKey(virtualKey, true);
}

bool XeKeyboardSDL::handleKeyUp(std::uint16_t virtualKey, MASK)
{
    return handleKey(virtualKey, false);
}

MASK XeKeyboardSDL::currentModifierMask(bool)
{
    MASK mask = MASK_NONE;
    if (mKeyLevel[KEY_SHIFT])
    {
        mask |= MASK_SHIFT;
    }
    if (mKeyLevel[KEY_CONTROL])
    {
        mask |= MASK_CONTROL;
    }
    if (mKeyLevel[KEY_ALT])
    {
        mask |= MASK_ALT;
    }
    return mask;
}

void XeKeyboardSDL::refreshModifierKeys()
{
    // Only keys physically down are set; the others stay as they are.
    for (KEY modifier : {KEY_SHIFT, KEY_CONTROL, KEY_ALT})
    {
        if (modifierDown(modifier))
        {
            mKeyLevel[modifier] = true;
        }
    }
}

bool XeKeyboardSDL::capsLockOn()
{
    return (SDL_GetModState() & KMOD_CAPS) != 0;
}

bool XeKeyboardSDL::modifierDown(KEY modifier)
{
    int count = 0;
    const Uint8* state = SDL_GetKeyboardState(&count);
    auto down = [&](SDL_Scancode code) { return code < count && state[code] != 0; };
    switch (modifier)
    {
    case KEY_SHIFT:
        return down(SDL_SCANCODE_LSHIFT) || down(SDL_SCANCODE_RSHIFT);
    case KEY_CONTROL:
        return down(SDL_SCANCODE_LCTRL) || down(SDL_SCANCODE_RCTRL);
    case KEY_ALT:
        return down(SDL_SCANCODE_LALT) || down(SDL_SCANCODE_RALT);
    default:
        return false;
    }
}
