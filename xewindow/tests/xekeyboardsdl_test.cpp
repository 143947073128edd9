#include "xekeyboardsdl.h"

#include "windowtestsupport.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
// The keyboard with the system's Caps Lock and modifier state set by the test.
class StubbedKeyboard : public XeKeyboardSDL
{
public:
    bool mCapsLock = false;
    bool mShiftDown = false;
    bool mControlDown = false;
    bool mAltDown = false;

protected:
    bool capsLockOn() override { return mCapsLock; }
    bool modifierDown(KEY modifier) override
    {
        return (modifier == KEY_SHIFT && mShiftDown) || (modifier == KEY_CONTROL && mControlDown) ||
               (modifier == KEY_ALT && mAltDown);
    }
};

class KeyboardSDLTest : public testing::Test
{
protected:
    void SetUp() override { mKeyboard.setCallbacks(&mCallbacks); }

    // Every key code that is held.
    std::vector<int> heldKeys() const
    {
        std::vector<int> held;
        for (int key = 0; key < 256; ++key)
        {
            if (mKeyboard.getKeyDown(static_cast<KEY>(key)))
            {
                held.push_back(key);
            }
        }
        return held;
    }

    RecordingCallbacks mCallbacks;
    StubbedKeyboard mKeyboard;
};
} // namespace

TEST_F(KeyboardSDLTest, SdlKeysTranslateLikeTheirWindowsVirtualKeys)
{
    struct Case
    {
        SDL_Keycode keycode;
        bool numLock;
        int virtualKey; // 0: Windows has none
        int key;        // -1: untranslated
    };
    const Case cases[] = {
        {SDLK_a, false, 65, 65},
        {SDLK_z, true, 90, 90},
        {SDLK_0, false, 48, 48},
        {SDLK_9, false, 57, 57},
        {SDLK_KP_0, true, 96, 48},
        {SDLK_KP_5, true, 101, 53},
        {SDLK_KP_9, true, 105, 57},
        {SDLK_KP_7, false, 36, 140},
        {SDLK_KP_8, false, 38, 132},
        {SDLK_KP_9, false, 33, 142},
        {SDLK_KP_4, false, 37, 130},
        {SDLK_KP_5, false, 12, 200},
        {SDLK_KP_6, false, 39, 131},
        {SDLK_KP_1, false, 35, 141},
        {SDLK_KP_2, false, 40, 133},
        {SDLK_KP_3, false, 34, 143},
        {SDLK_KP_0, false, 45, 146},
        {SDLK_KP_PERIOD, false, 46, 136},
        {SDLK_KP_PERIOD, true, 110, -1},
        {SDLK_SEMICOLON, false, 186, ';'},
        {SDLK_EQUALS, false, 187, '='},
        {SDLK_COMMA, false, 188, ','},
        {SDLK_MINUS, false, 189, '-'},
        {SDLK_PERIOD, false, 190, '.'},
        {SDLK_SLASH, false, 191, '/'},
        {SDLK_BACKQUOTE, false, 192, '`'},
        {SDLK_LEFTBRACKET, false, 219, '['},
        {SDLK_BACKSLASH, false, 220, '\\'},
        {SDLK_RIGHTBRACKET, false, 221, ']'},
        {SDLK_QUOTE, false, 222, '\''},
        {SDLK_KP_PLUS, true, 107, 149},
        {SDLK_KP_MINUS, false, 109, 150},
        {SDLK_KP_MULTIPLY, true, 106, 151},
        {SDLK_KP_DIVIDE, false, 111, 152},
        {SDLK_LSHIFT, false, 16, 137},
        {SDLK_RSHIFT, false, 16, 137},
        {SDLK_LCTRL, false, 17, 138},
        {SDLK_RCTRL, false, 17, 138},
        {SDLK_LALT, false, 18, 139},
        {SDLK_RALT, false, 18, 139},
        {SDLK_F1, false, 112, 161},
        {SDLK_F12, false, 123, 172},
        {SDLK_F13, false, 124, -1},
        {SDLK_ESCAPE, false, 27, 134},
        {SDLK_RETURN, false, 13, 129},
        {SDLK_KP_ENTER, true, 13, 129},
        {SDLK_BACKSPACE, false, 8, 135},
        {SDLK_TAB, false, 9, 148},
        {SDLK_CAPSLOCK, false, 20, 147},
        {SDLK_SPACE, false, 32, 32},
        {SDLK_INSERT, false, 45, 146},
        {SDLK_DELETE, true, 46, 136},
        {SDLK_HOME, false, 36, 140},
        {SDLK_END, false, 35, 141},
        {SDLK_PAGEUP, false, 33, 142},
        {SDLK_PAGEDOWN, false, 34, 143},
        {SDLK_LEFT, false, 37, 130},
        {SDLK_RIGHT, false, 39, 131},
        {SDLK_UP, false, 38, 132},
        {SDLK_DOWN, false, 40, 133},
        {SDLK_CLEAR, false, 12, 200},
        {SDLK_LGUI, false, 0, -1},
        {SDLK_PRINTSCREEN, false, 0, -1},
    };
    for (const Case& c : cases)
    {
        const std::uint16_t virtualKey = XeKeyboardSDL::virtualKeyFromSDL(c.keycode, c.numLock);
        EXPECT_EQ(c.virtualKey, virtualKey) << SDL_GetKeyName(c.keycode) << " numlock " << c.numLock;
        KEY key = 99;
        EXPECT_EQ(c.key >= 0, mKeyboard.translateVirtualKey(virtualKey, &key)) << SDL_GetKeyName(c.keycode);
        EXPECT_EQ(c.key >= 0 ? c.key : 0, key) << SDL_GetKeyName(c.keycode) << " numlock " << c.numLock;
    }
}

TEST_F(KeyboardSDLTest, UntranslatedKeyChangesOnlyTheCapsLockLevel)
{
    mKeyboard.mCapsLock = true;
    EXPECT_FALSE(mKeyboard.handleKeyDown(XeKeyboardSDL::virtualKeyFromSDL(SDLK_F13, false), 0));
    EXPECT_EQ(std::vector<int>{KEY_CAPSLOCK}, heldKeys());
    EXPECT_TRUE(mCallbacks.mCalls.empty());

    // Every key event, down or up, brings the Caps Lock level along.
    mKeyboard.mCapsLock = false;
    EXPECT_FALSE(mKeyboard.handleKeyUp(124, 0));
    EXPECT_TRUE(heldKeys().empty());
    mKeyboard.mCapsLock = true;
    EXPECT_TRUE(mKeyboard.handleKeyDown('A', 0));
    EXPECT_EQ((std::vector<int>{'A', KEY_CAPSLOCK}), heldKeys());
}

TEST_F(KeyboardSDLTest, MaskComesFromHeldModifiersAndFocusRefresh)
{
    mKeyboard.handleKeyDown(16, 0);
    mKeyboard.handleKeyDown('A', 0);
    // Ctrl went down while the window had no focus: unseen until a refresh.
    mKeyboard.mControlDown = true;
    mKeyboard.handleKeyDown('B', 0);
    mKeyboard.refreshModifierKeys();
    mKeyboard.handleKeyDown('C', 0);
    EXPECT_EQ(MASK_SHIFT | MASK_CONTROL, mKeyboard.currentModifierMask(true));
    mKeyboard.handleKeyUp(16, 0);
    mKeyboard.handleKeyUp('C', 0);
    EXPECT_EQ((std::vector<std::string>{"keydown 137 m0", "keydown 65 m4", "keydown 66 m4", "keydown 67 m5",
                                        "keyup 137 m5", "keyup 67 m1"}),
              mCallbacks.mCalls);
}

TEST_F(KeyboardSDLTest, ReleasingHeldKeysUsesTheMaskFromBeforeTheFirstRelease)
{
    mKeyboard.handleKeyDown(17, 0);
    mKeyboard.handleKeyDown(18, 0);
    mCallbacks.mCalls.clear();
    mKeyboard.releaseDownKeys();
    EXPECT_EQ(KEY_ALT, mKeyboard.currentKey());
    mKeyboard.scanKeys();
    EXPECT_EQ((std::vector<std::string>{"keyup 138 m3", "keyup 139 m3", "scan 138 010", "scan 139 010"}),
              mCallbacks.mCalls);
}
