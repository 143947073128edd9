#pragma once

// The keyboard of the SDL window. Native key events arrive as Windows-style
// virtual keys (the window procedure maps SDL key codes onto them, so that
// the recorded native key data means the same on every platform); this
// keyboard translates them into key codes and keeps the Shift, Ctrl, Alt and
// Caps Lock state.

#include "xekeyboard.h"

#include <cstdint>

class XeKeyboardSDL : public XeKeyboard
{
public:
    // Fills the virtual-key translation table.
    XeKeyboardSDL();

    // The virtual key and an unused flag.
    bool handleKeyUp(std::uint16_t virtualKey, MASK mask) override;
    bool handleKeyDown(std::uint16_t virtualKey, MASK mask) override;
    void refreshModifierKeys() override;
    void scanKeys() override { reportScannedKeys(); }
    // The flag is not used: the mask is the same for mouse and key events.
    MASK currentModifierMask(bool forMouseEvent) override;

    // A hit gives its key code; a miss gives 0 and false.
    bool translateVirtualKey(std::uint16_t virtualKey, KEY* key) const;

    // The virtual key Windows gives for an SDL key code (with Num Lock on or
    // off for the keypad), 0 for none.
    static std::uint16_t virtualKeyFromSDL(std::int32_t keycode, bool numLock);

protected:
    // The system's state: Caps Lock toggled on, and whether any key of a
    // modifier (KEY_SHIFT, KEY_CONTROL or KEY_ALT) is physically down.
    virtual bool capsLockOn();
    virtual bool modifierDown(KEY modifier);

private:
    bool handleKey(std::uint16_t virtualKey, bool down);
};
