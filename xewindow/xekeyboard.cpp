#include "xekeyboard.h"

#include "xeerror.h"
#include "xewindowcallbacks.h"

#include <cctype>
#include <utility>

XeKeyboard* gKeyboard = nullptr;

namespace
{
struct KeyNames
{
    // Key -> display name.
    std::map<KEY, std::string> mKeyToName;
    // Upper-cased name -> key.
    std::map<std::string, KEY> mNameToKey;
    XeKeyboard::StringTranslator mTranslator = nullptr;
};

KeyNames& keyNames()
{
    static KeyNames names;
    return names;
}

std::string upperCased(std::string text)
{
    for (char& c : text)
    {
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    return text;
}

// The text through the installed translator, when asked and there is one.
std::string translated(const std::string& text, bool translate)
{
    const XeKeyboard::StringTranslator translator = keyNames().mTranslator;
    return translate && translator ? translator(text.c_str()) : text;
}

// A printable character that stands for its own key: digits, punctuation
// and (upper-cased) letters; not the space.
bool isOwnKey(unsigned char c)
{
    return std::isdigit(c) || (c >= 33 && c <= 47) || (c >= 58 && c <= 96) || (c >= 123 && c <= 126);
}
} // namespace

void xe_install_keyboard(XeKeyboard* keyboard, XeWindowCallbacks* callbacks)
{
    // One keyboard per process: a later window replaces the earlier one's.
    delete gKeyboard;
    gKeyboard = keyboard;
    gKeyboard->setCallbacks(callbacks);
}

XeKeyboard::XeKeyboard()
{
    static const std::pair<KEY, const char*> names[] = {
        {KEY_SPACE, "Space"},
        {KEY_RETURN, "Enter"},
        {KEY_LEFT, "Left"},
        {KEY_RIGHT, "Right"},
        {KEY_UP, "Up"},
        {KEY_DOWN, "Down"},
        {KEY_ESCAPE, "Esc"},
        {KEY_BACKSPACE, "Backsp"},
        {KEY_DELETE, "Del"},
        {KEY_SHIFT, "Shift"},
        {KEY_CONTROL, "Ctrl"},
        {KEY_ALT, "Alt"},
        {KEY_HOME, "Home"},
        {KEY_END, "End"},
        {KEY_PAGE_UP, "PgUp"},
        {KEY_PAGE_DOWN, "PgDn"},
        {KEY_HYPHEN, "-"},
        {KEY_EQUALS, "="},
        {KEY_INSERT, "Ins"},
        {KEY_CAPSLOCK, "CapsLock"},
        {KEY_TAB, "Tab"},
        {KEY_ADD, "Add"},
        {KEY_SUBTRACT, "Subtract"},
        {KEY_MULTIPLY, "Multiply"},
        {KEY_DIVIDE, "Divide"},
        {KEY_PAD_UP, "PAD_UP"},
        {KEY_PAD_DOWN, "PAD_DOWN"},
        {KEY_PAD_LEFT, "PAD_LEFT"},
        {KEY_PAD_RIGHT, "PAD_RIGHT"},
        {KEY_PAD_HOME, "PAD_HOME"},
        {KEY_PAD_END, "PAD_END"},
        {KEY_PAD_PGUP, "PAD_PGUP"},
        {KEY_PAD_PGDN, "PAD_PGDN"},
        {KEY_PAD_CENTER, "PAD_CENTER"},
        {KEY_PAD_INS, "PAD_INS"},
        {KEY_PAD_DEL, "PAD_DEL"},
        {KEY_PAD_RETURN, "PAD_Enter"},
        {KEY_PAD_DIVIDE, "PAD_DIVIDE"},
    };
    for (const auto& [key, name] : names)
    {
        addKeyName(key, name);
    }
    for (int i = 0; i < 12; ++i)
    {
        addKeyName(static_cast<KEY>(KEY_F1 + i), "F" + std::to_string(i + 1));
    }
    for (int i = 0; i < 16; ++i)
    {
        addKeyName(static_cast<KEY>(KEY_BUTTON0 + i), "PAD_BUTTON" + std::to_string(i));
    }
}

void XeKeyboard::addKeyName(KEY key, const std::string& name)
{
    KeyNames& names = keyNames();
    names.mKeyToName[key] = name;
    names.mNameToKey[upperCased(name)] = key;
}

void XeKeyboard::setStringTranslator(StringTranslator translator)
{
    keyNames().mTranslator = translator;
}

bool XeKeyboard::handleTranslatedKeyDown(KEY key, MASK mask)
{
    if (!mKeyLevel[key])
    {
        mKeyLevel[key] = true;
        mKeyLevelTimer[key].reset();
        mKeyLevelFrameCount[key] = 0;
        mKeyRepeated[key] = false;
    }
    else
    {
        // Auto-repeat: the key keeps its timer and frame count.
        mKeyRepeated[key] = true;
    }
    mKeyDown[key] = true;
    mCurrentKey = key;
    return mCallbacks && mCallbacks->handleTranslatedKeyDown(key, mask, mKeyRepeated[key]);
}

bool XeKeyboard::handleTranslatedKeyUp(KEY key, MASK mask)
{
    bool handled = false;
    if (mKeyLevel[key])
    {
        mKeyLevel[key] = false;
        mKeyUp[key] = true;
        handled = mCallbacks && mCallbacks->handleTranslatedKeyUp(key, mask);
    }
    XE_DEBUGS("UserInput") << "keyup -" << static_cast<char>(key) << "-";
    return handled;
}

void XeKeyboard::reportScannedKeys()
{
    for (int key = 0; key < 256; ++key)
    {
        if (mKeyLevel[key] || mKeyDown[key] || mKeyUp[key])
        {
            mCurrentScanKey = static_cast<KEY>(key);
            if (mCallbacks)
            {
                mCallbacks->handleScanKey(static_cast<KEY>(key), mKeyDown[key], mKeyUp[key], mKeyLevel[key]);
            }
        }
    }
    for (int key = 0; key < 256; ++key)
    {
        mKeyUp[key] = false;
        mKeyDown[key] = false;
        if (mKeyLevel[key])
        {
            ++mKeyLevelFrameCount[key];
        }
    }
}

void XeKeyboard::releaseDownKeys()
{
    // Every release carries the modifiers as they were before the first.
    const MASK mask = currentModifierMask(false);
    for (int key = 0; key < 256; ++key)
    {
        if (mKeyLevel[key])
        {
            mKeyDown[key] = false;
            mKeyLevel[key] = false;
            mKeyUp[key] = true;
            mCurrentKey = static_cast<KEY>(key);
            if (mCallbacks)
            {
                mCallbacks->handleTranslatedKeyUp(static_cast<KEY>(key), mask);
            }
        }
    }
}

void XeKeyboard::resetKeys()
{
    mKeyLevel.fill(false);
    mKeyUp.fill(false);
    mKeyDown.fill(false);
    mKeyRepeated.fill(false);
}

bool XeKeyboard::keyFromString(const std::string& text, KEY* key)
{
    if (text.empty())
    {
        return false;
    }
    if (text.size() == 1)
    {
        const auto c = static_cast<unsigned char>(std::toupper(static_cast<unsigned char>(text[0])));
        if (isOwnKey(c))
        {
            *key = c;
            return true;
        }
    }
    const KeyNames& names = keyNames();
    auto found = names.mNameToKey.find(upperCased(text));
    if (found != names.mNameToKey.end() && found->second != 0)
    {
        *key = found->second;
        return true;
    }
    XE_WARNS() << "keyFromString failed: " << text;
    return false;
}

bool XeKeyboard::maskFromString(const std::string& text, MASK* mask)
{
    static const std::pair<const char*, MASK> masks[] = {
        {"NONE", MASK_NONE},
        {"CTL", MASK_CONTROL},
        {"ALT", MASK_ALT},
        {"CTL_ALT", MASK_CONTROL | MASK_ALT},
        {"SHIFT", MASK_SHIFT},
        {"CTL_SHIFT", MASK_CONTROL | MASK_SHIFT},
        {"ALT_SHIFT", MASK_ALT | MASK_SHIFT},
        {"CTL_ALT_SHIFT", MASK_MODIFIERS},
    };
    for (const auto& [name, value] : masks)
    {
        if (text == name)
        {
            *mask = value;
            return true;
        }
    }
    return false;
}

std::string XeKeyboard::stringFromKey(KEY key, bool translate)
{
    const KeyNames& names = keyNames();
    auto found = names.mKeyToName.find(key);
    const std::string text =
        found != names.mKeyToName.end() ? found->second : std::string(1, static_cast<char>(key));
    return translated(text, translate);
}

std::string XeKeyboard::stringFromMouse(XeMouseClickType click, bool translate)
{
    static const char* const clicks[] = {"LMB", "MMB", "RMB", "MB4", "MB5", "Double LMB"};
    if (click < CLICK_LEFT || click > CLICK_DOUBLELEFT)
    {
        return {};
    }
    return translated(clicks[click], translate);
}

std::string XeKeyboard::stringFromAccelerator(MASK mask)
{
    if (!keyNames().mTranslator)
    {
        XE_ERRS() << "No mKeyStringTranslator";
    }
    std::string text;
    if (mask & MASK_CONTROL)
    {
        text += translated("accel-win-control", true);
    }
    if (mask & MASK_ALT)
    {
        text += translated("accel-win-alt", true);
    }
    if (mask & MASK_SHIFT)
    {
        text += translated("accel-win-shift", true);
    }
    return text;
}

std::string XeKeyboard::stringFromAccelerator(MASK mask, KEY key)
{
    if (key == KEY_NONE)
    {
        return {};
    }
    std::string text = stringFromAccelerator(mask);
    const std::string keyText = stringFromKey(key, true);
    // "Ctrl+-" would read as a typo: keep the modifiers apart from such keys.
    if ((mask & MASK_MODIFIERS) && !keyText.empty() &&
        (keyText[0] == '-' || keyText[0] == '=' || keyText[0] == '+'))
    {
        text += ' ';
    }
    return text + keyText;
}

std::string XeKeyboard::stringFromAccelerator(MASK mask, XeMouseClickType click)
{
    if (click == CLICK_NONE)
    {
        return {};
    }
    return stringFromAccelerator(mask) + stringFromMouse(click, true);
}
