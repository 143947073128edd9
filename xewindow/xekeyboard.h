#pragma once

// The process-wide keyboard: the platform-neutral key codes with their names,
// the per-key state the viewer polls (held, pressed or released since the
// last scan, auto-repeat, how long held), the modifier mask and the texts
// shown for accelerators. A platform subclass translates native key events
// and hands the translated keys to the window's callbacks.
//
// Main thread only.

#include "xemousehandler.h"
#include "xetimer.h"

#include <array>
#include <cstdint>
#include <map>
#include <string>

class XeWindowCallbacks;

// Key code: printable keys are their upper-case ASCII code, special keys 129
// and up, 255 no key.
typedef std::uint8_t KEY;
// Modifier mask: 1 control, 2 alt, 4 shift.
typedef std::uint32_t MASK;

constexpr MASK MASK_NONE = 0;
constexpr MASK MASK_CONTROL = 1;
constexpr MASK MASK_ALT = 2;
constexpr MASK MASK_SHIFT = 4;
constexpr MASK MASK_MODIFIERS = MASK_CONTROL | MASK_ALT | MASK_SHIFT;

constexpr KEY KEY_SPACE = 32;
constexpr KEY KEY_RETURN = 129;
constexpr KEY KEY_LEFT = 130;
constexpr KEY KEY_RIGHT = 131;
constexpr KEY KEY_UP = 132;
constexpr KEY KEY_DOWN = 133;
constexpr KEY KEY_ESCAPE = 134;
constexpr KEY KEY_BACKSPACE = 135;
constexpr KEY KEY_DELETE = 136;
constexpr KEY KEY_SHIFT = 137;
constexpr KEY KEY_CONTROL = 138;
constexpr KEY KEY_ALT = 139;
constexpr KEY KEY_HOME = 140;
constexpr KEY KEY_END = 141;
constexpr KEY KEY_PAGE_UP = 142;
constexpr KEY KEY_PAGE_DOWN = 143;
constexpr KEY KEY_HYPHEN = 144;
constexpr KEY KEY_EQUALS = 145;
constexpr KEY KEY_INSERT = 146;
constexpr KEY KEY_CAPSLOCK = 147;
constexpr KEY KEY_TAB = 148;
constexpr KEY KEY_ADD = 149;
constexpr KEY KEY_SUBTRACT = 150;
constexpr KEY KEY_MULTIPLY = 151;
constexpr KEY KEY_DIVIDE = 152;
constexpr KEY KEY_F1 = 161;
constexpr KEY KEY_F12 = 172;
constexpr KEY KEY_PAD_UP = 192;
constexpr KEY KEY_PAD_DOWN = 193;
constexpr KEY KEY_PAD_LEFT = 194;
constexpr KEY KEY_PAD_RIGHT = 195;
constexpr KEY KEY_PAD_HOME = 196;
constexpr KEY KEY_PAD_END = 197;
constexpr KEY KEY_PAD_PGUP = 198;
constexpr KEY KEY_PAD_PGDN = 199;
constexpr KEY KEY_PAD_CENTER = 200;
constexpr KEY KEY_PAD_INS = 201;
constexpr KEY KEY_PAD_DEL = 202;
constexpr KEY KEY_PAD_RETURN = 203;
constexpr KEY KEY_PAD_DIVIDE = 207;
constexpr KEY KEY_BUTTON0 = 208;
constexpr KEY KEY_BUTTON15 = 223;
constexpr KEY KEY_NONE = 255;

class XeKeyboard
{
public:
    // Text key -> localised text (the UI's text look-up).
    using StringTranslator = std::string (*)(const char* key);

    // Registers the key names in the shared tables.
    XeKeyboard();
    virtual ~XeKeyboard() = default;

    XeKeyboard(const XeKeyboard&) = delete;
    XeKeyboard& operator=(const XeKeyboard&) = delete;

    // Native key events: the platform's key number and a flag it may use.
    virtual bool handleKeyUp(std::uint16_t key, MASK mask) = 0;
    virtual bool handleKeyDown(std::uint16_t key, MASK mask) = 0;
    // Picks up modifiers pressed while the window had no focus.
    virtual void refreshModifierKeys() = 0;
    // Once per frame: reports every key that is held or changed.
    virtual void scanKeys() = 0;
    virtual MASK currentModifierMask(bool forMouseEvent) = 0;
    virtual KEY currentKey() { return mCurrentKey; }

    void setCallbacks(XeWindowCallbacks* callbacks) { mCallbacks = callbacks; }

    bool getKeyDown(KEY key) const { return mKeyLevel[key]; }
    bool getKeyRepeated(KEY key) const { return mKeyRepeated[key]; }
    // Seconds since the key went down.
    float keyElapsedTime(KEY key) const { return mKeyLevelTimer[key].elapsedSeconds(); }
    // Scans during which the key has been held.
    std::int32_t keyElapsedFrameCount(KEY key) const { return mKeyLevelFrameCount[key]; }
    KEY currentScanKey() const { return mCurrentScanKey; }
    // 0 insert, 1 overwrite.
    std::int32_t insertMode() const { return mInsertMode; }
    void toggleInsertMode() { mInsertMode = mInsertMode == 0 ? 1 : 0; }

    // Translated key events; they update the key state and tell the
    // callbacks.
    bool handleTranslatedKeyDown(KEY key, MASK mask);
    bool handleTranslatedKeyUp(KEY key, MASK mask);

    // Reports every held key as released (focus lost).
    void releaseDownKeys();
    // Forgets every key state without reporting anything.
    void resetKeys();

    // Key from a single printable character or a key name (any letter case);
    // out is left alone on failure.
    static bool keyFromString(const std::string& text, KEY* key);
    // One of "NONE", "CTL", "ALT", "CTL_ALT", "SHIFT", "CTL_SHIFT",
    // "ALT_SHIFT", "CTL_ALT_SHIFT"; out is left alone on failure.
    static bool maskFromString(const std::string& text, MASK* mask);
    // The key's name, or the key code as a one-character text.
    static std::string stringFromKey(KEY key, bool translate = true);
    // "LMB", "MMB", "RMB", "MB4", "MB5", "Double LMB"; "" for anything else.
    static std::string stringFromMouse(XeMouseClickType click, bool translate = true);
    // The modifier texts; asking for one before a translator is installed is
    // a fatal programming error.
    static std::string stringFromAccelerator(MASK mask);
    static std::string stringFromAccelerator(MASK mask, KEY key);
    static std::string stringFromAccelerator(MASK mask, XeMouseClickType click);
    static void setStringTranslator(StringTranslator translator);
    static void addKeyName(KEY key, const std::string& name);

protected:
    // The scan shared by every platform: report, then clear the edges and
    // count the frames of held keys.
    void reportScannedKeys();

    // Native key number -> key code, filled by the platform subclass.
    std::map<std::uint16_t, KEY> mTranslateKeyMap;
    XeWindowCallbacks* mCallbacks = nullptr;
    std::array<XeTimer, 256> mKeyLevelTimer;
    std::array<std::int32_t, 256> mKeyLevelFrameCount{};
    std::array<bool, 256> mKeyLevel{};
    std::array<bool, 256> mKeyRepeated{};
    std::array<bool, 256> mKeyUp{};
    std::array<bool, 256> mKeyDown{};
    KEY mCurrentKey = KEY_NONE;
    KEY mCurrentScanKey = KEY_NONE;
    std::int32_t mInsertMode = 0;
};

// The keyboard of a window without a display: it translates nothing.
class XeKeyboardHeadless : public XeKeyboard
{
public:
    bool handleKeyUp(std::uint16_t, MASK) override { return false; }
    bool handleKeyDown(std::uint16_t, MASK) override { return false; }
    void refreshModifierKeys() override {}
    void scanKeys() override { reportScannedKeys(); }
    MASK currentModifierMask(bool) override { return MASK_NONE; }
};

// The process-wide keyboard; created by the first window, deleted by the
// application at clean-up.
extern XeKeyboard* gKeyboard;

// Replaces the process-wide keyboard (deleting the one there was) and hands
// it the window's callbacks.
void xe_install_keyboard(XeKeyboard* keyboard, XeWindowCallbacks* callbacks);
