#pragma once

// Key-binding records. XeKeyData is one key or mouse combination that can
// trigger a command; XeKeyBind is the ordered list of combinations of one
// command, with the matching rules, the editing operations of the
// key-binding preferences and the XeSD form kept in the user's settings.

#include "xesd.h"

#include <cstdint>
#include <vector>

class XeKeyData
{
public:
    static constexpr std::int32_t NO_MOUSE = -1;
    static constexpr std::uint8_t NO_KEY = 255;

    XeKeyData() = default;
    XeKeyData(std::int32_t mouse, std::uint8_t key, std::uint32_t mask, bool ignoreMasks);

    // No mouse button and no key; mask and flag do not matter.
    bool isEmpty() const;

    bool operator==(const XeKeyData& other) const = default;

    std::int32_t mMouse = NO_MOUSE;
    std::uint8_t mKey = NO_KEY;
    // The modifier keys that must be held.
    std::uint32_t mMask = 0;
    // When set, modifiers held beyond mMask do not prevent a match.
    bool mIgnoreMasks = false;
};

class XeKeyBind
{
public:
    XeKeyBind() = default;
    // Reads the stored form: an array of maps with "mouse", "key", "mask"
    // and "ignore_accelerators". Anything other than an array gives an empty
    // list; a missing key leaves its field as in an empty record.
    explicit XeKeyBind(const XeSD& keyBind);

    // The stored form, one map per entry, empty entries included.
    XeSD asXeSD() const;

    // Whether an input event matches one of the entries.
    bool canHandle(std::int32_t mouse, std::uint8_t key, std::uint32_t mask) const;

    // Appends the combination unless an equal one is already there (false
    // then). An empty combination is always appended.
    bool addKeyData(std::int32_t mouse, std::uint8_t key, std::uint32_t mask, bool ignore);
    // The index of the first equal entry; -1 when none or for an empty record.
    std::int32_t findKeyData(const XeKeyData& data) const;
    // Stores the record at the index, growing the list with empty entries as
    // needed. An equal entry elsewhere is emptied first, so that one
    // combination never stands at two positions.
    void replaceKeyData(const XeKeyData& data, std::uint32_t index);
    // Empties the entry; an index beyond the end does nothing.
    void resetKeyData(std::uint32_t index);
    // A copy of the entry, or an empty record beyond the end.
    XeKeyData getKeyData(std::uint32_t index) const;
    std::uint32_t getDataCount() const;
    // True when every entry is empty, also when there are none.
    bool isEmpty() const;
    // Removes empty entries from the end; empty ones between others stay.
    void trimEmpty();

private:
    std::vector<XeKeyData> mData;
};
