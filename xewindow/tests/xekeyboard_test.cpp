#include "xekeyboard.h"

#include "windowtestsupport.h"
#include "xelogcapture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
// Modifier texts as a UI would give them; every other text comes back as it
// was, marked so that the test sees it went through.
std::string testTranslator(const char* key)
{
    const std::string text(key);
    if (text == "accel-win-control")
    {
        return "Ctrl+";
    }
    if (text == "accel-win-alt")
    {
        return "Alt+";
    }
    if (text == "accel-win-shift")
    {
        return "Shift+";
    }
    return text;
}

std::string markingTranslator(const char* key)
{
    return std::string("<") + key + ">";
}

class KeyboardTextTest : public LogRecordsTest
{
protected:
    void SetUp() override
    {
        LogRecordsTest::SetUp();
        // The names are registered by the first keyboard made.
        XeKeyboardHeadless keyboard;
    }
    void TearDown() override
    {
        XeKeyboard::setStringTranslator(nullptr);
        LogRecordsTest::TearDown();
    }
};

class KeyboardStateTest : public testing::Test
{
protected:
    void SetUp() override { mKeyboard.setCallbacks(&mCallbacks); }

    RecordingCallbacks mCallbacks;
    XeKeyboardHeadless mKeyboard;
};
} // namespace

TEST_F(KeyboardTextTest, KeyFromStringTakesPrintableCharactersAndNamesInAnyCase)
{
    struct Case
    {
        const char* text;
        int key; // -1: fails
    };
    const Case cases[] = {
        {"a", 65},          {"Z", 90},          {"/", 47},    {"~", 126},    {"7", 55},
        {"pad_enter", 203}, {"PAD_Enter", 203}, {"f12", 172}, {"space", 32}, {"Ctrl", 138},
        {" ", -1},          {"nosuchkey", -1},  {"\xE9", -1}, {"", -1},
    };
    for (const Case& c : cases)
    {
        KEY key = 7;
        EXPECT_EQ(c.key >= 0, XeKeyboard::keyFromString(c.text, &key)) << c.text;
        EXPECT_EQ(c.key >= 0 ? c.key : 7, key) << c.text;
    }
    // Every failure but the empty text is reported with what was passed in.
    EXPECT_EQ(3u, warnings().size());
    EXPECT_EQ(1u, count(XeError::LEVEL_WARN, "keyFromString failed:  "));
    EXPECT_EQ(1u, count(XeError::LEVEL_WARN, "keyFromString failed: nosuchkey"));
}

TEST_F(KeyboardTextTest, MaskFromStringKnowsExactlyEightNames)
{
    const std::pair<const char*, MASK> names[] = {
        {"NONE", 0},  {"CTL", 1},       {"ALT", 2},       {"CTL_ALT", 3},
        {"SHIFT", 4}, {"CTL_SHIFT", 5}, {"ALT_SHIFT", 6}, {"CTL_ALT_SHIFT", 7},
    };
    for (const auto& [name, expected] : names)
    {
        MASK mask = 99;
        EXPECT_TRUE(XeKeyboard::maskFromString(name, &mask)) << name;
        EXPECT_EQ(expected, mask) << name;
    }
    for (const char* wrong : {"ctl", "CTL ", "SHIFT_CTL", ""})
    {
        MASK mask = 99;
        EXPECT_FALSE(XeKeyboard::maskFromString(wrong, &mask)) << wrong;
        EXPECT_EQ(99u, mask) << wrong;
    }
}

TEST_F(KeyboardTextTest, KeyAndMouseTextsUseNamesOrTheCharacter)
{
    EXPECT_EQ("A", XeKeyboard::stringFromKey(65, false));
    EXPECT_EQ("PAD_Enter", XeKeyboard::stringFromKey(203, false));
    EXPECT_EQ("-", XeKeyboard::stringFromKey(45, false));
    EXPECT_EQ("-", XeKeyboard::stringFromKey(144, false));
    EXPECT_EQ("F1", XeKeyboard::stringFromKey(161, false));
    EXPECT_EQ("PAD_BUTTON15", XeKeyboard::stringFromKey(223, false));
    EXPECT_EQ("Double LMB", XeKeyboard::stringFromMouse(CLICK_DOUBLELEFT, false));
    EXPECT_EQ("MB4", XeKeyboard::stringFromMouse(CLICK_BUTTON4, true));
    EXPECT_EQ("", XeKeyboard::stringFromMouse(static_cast<XeMouseClickType>(6), true));
    EXPECT_EQ("", XeKeyboard::stringFromMouse(CLICK_NONE, true));

    XeKeyboard::setStringTranslator(markingTranslator);
    EXPECT_EQ("<Space>", XeKeyboard::stringFromKey(32, true));
    EXPECT_EQ("Space", XeKeyboard::stringFromKey(32, false));
    EXPECT_EQ("<RMB>", XeKeyboard::stringFromMouse(CLICK_RIGHT, true));
    EXPECT_EQ("", XeKeyboard::stringFromMouse(static_cast<XeMouseClickType>(9), true));
}

TEST_F(KeyboardTextTest, AcceleratorTextsJoinModifiersAndSpaceOffSignKeys)
{
    XeKeyboard::setStringTranslator(testTranslator);
    struct Case
    {
        MASK mask;
        KEY key;
        const char* text;
    };
    const Case cases[] = {
        {MASK_CONTROL, 45, "Ctrl+ -"},
        {MASK_ALT, 144, "Alt+ -"},
        {MASK_SHIFT, 61, "Shift+ ="},
        {MASK_NONE, 45, "-"},
        {MASK_CONTROL | MASK_SHIFT, 65, "Ctrl+Shift+A"},
        {MASK_MODIFIERS, 161, "Ctrl+Alt+Shift+F1"},
        {MASK_CONTROL, KEY_NONE, ""},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(c.text, XeKeyboard::stringFromAccelerator(c.mask, c.key)) << c.text;
    }
    EXPECT_EQ("Alt+", XeKeyboard::stringFromAccelerator(MASK_ALT));
    EXPECT_EQ("Ctrl+RMB", XeKeyboard::stringFromAccelerator(MASK_CONTROL, CLICK_RIGHT));
    EXPECT_EQ("", XeKeyboard::stringFromAccelerator(MASK_CONTROL, CLICK_NONE));
}

TEST(KeyboardTextDeathTest, AcceleratorTextWithoutTranslatorIsFatal)
{
    for (MASK mask : {MASK_NONE, MASK_SHIFT})
    {
        EXPECT_DEATH(
            {
                XeError::attachRecorder(std::make_shared<StderrTestRecorder>());
                XeKeyboard::setStringTranslator(nullptr);
                XeKeyboard::stringFromAccelerator(mask, static_cast<KEY>('A'));
            },
            "No mKeyStringTranslator");
    }
}

TEST_F(KeyboardStateTest, AutoRepeatKeepsTheHoldAndMarksTheRepeat)
{
    EXPECT_TRUE(mKeyboard.handleTranslatedKeyDown(65, MASK_NONE));
    mKeyboard.scanKeys();
    mKeyboard.scanKeys();
    EXPECT_EQ(2, mKeyboard.keyElapsedFrameCount(65));
    EXPECT_FALSE(mKeyboard.getKeyRepeated(65));

    mKeyboard.handleTranslatedKeyDown(65, MASK_SHIFT);
    EXPECT_TRUE(mKeyboard.getKeyRepeated(65));
    EXPECT_EQ(2, mKeyboard.keyElapsedFrameCount(65));
    EXPECT_EQ(65, mKeyboard.currentKey());
    mKeyboard.scanKeys();
    EXPECT_EQ(65, mKeyboard.currentScanKey());
    EXPECT_EQ((std::vector<std::string>{"keydown 65 m0", "scan 65 101", "scan 65 001", "keydown 65 m4 repeat",
                                        "scan 65 101"}),
              mCallbacks.mCalls);

    // A second press after a release starts the hold afresh.
    EXPECT_TRUE(mKeyboard.handleTranslatedKeyUp(65, MASK_NONE));
    mKeyboard.handleTranslatedKeyDown(65, MASK_NONE);
    EXPECT_FALSE(mKeyboard.getKeyRepeated(65));
    EXPECT_EQ(0, mKeyboard.keyElapsedFrameCount(65));
}

TEST_F(KeyboardStateTest, ReleaseOfAKeyNotHeldIsIgnored)
{
    EXPECT_FALSE(mKeyboard.handleTranslatedKeyUp(66, MASK_NONE));
    mKeyboard.scanKeys();
    EXPECT_TRUE(mCallbacks.mCalls.empty());
}

TEST_F(KeyboardStateTest, ResetAfterReleasingLeavesNothingToScan)
{
    mKeyboard.handleTranslatedKeyDown(65, MASK_NONE);
    mKeyboard.handleTranslatedKeyDown(66, MASK_NONE);
    mKeyboard.releaseDownKeys();
    mKeyboard.resetKeys();
    mCallbacks.mCalls.clear();
    mKeyboard.scanKeys();
    EXPECT_TRUE(mCallbacks.mCalls.empty());
    EXPECT_FALSE(mKeyboard.getKeyDown(65));
}

TEST_F(KeyboardStateTest, InsertModeToggles)
{
    EXPECT_EQ(0, mKeyboard.insertMode());
    mKeyboard.toggleInsertMode();
    EXPECT_EQ(1, mKeyboard.insertMode());
    mKeyboard.toggleInsertMode();
    EXPECT_EQ(0, mKeyboard.insertMode());
}
