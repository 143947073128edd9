#pragma once

// The process-wide table of interned message, block and variable names. Every
// name the message system uses passes through it once; afterwards two names
// are the same exactly when their pointers are equal.

#include "xesingleton.h"

#include <cstddef>
#include <cstdint>
#include <vector>

class XeMessageStringTable : public XeSingleton<XeMessageStringTable>
{
    friend class XeSingleton<XeMessageStringTable>;
    XeMessageStringTable();
    void mustDeclareAsSingleton() override {}

public:
    static constexpr std::uint32_t MESSAGE_NUMBER_OF_HASH_BUCKETS = 8192;
    static constexpr std::size_t MESSAGE_MAX_STRINGS_LENGTH = 64;

    // The interned copy of a NUL-terminated name: the address of its slot,
    // valid for the life of the process. Names longer than 63 characters are
    // kept (and matched) as their first 63 characters.
    const char* getString(const char* str);

    // The slot at which the probe for a name starts.
    static std::uint32_t hashSlot(const char* str);

    // Slot i's stored name (empty for a free slot); for tests and the dump.
    const char* slot(std::uint32_t i) const { return mString[i]; }
    std::uint32_t usedCount() const { return mUsed; }

    // Tests that need an empty table take the names out and put them back
    // afterwards, in place: pointers interned before (the prehashed name
    // constants) stay good, which deleting the table would break.
    std::vector<char> saveContents() const;
    void clearContents();
    void restoreContents(const std::vector<char>& saved);

private:
    void dump() const;

    std::uint32_t mUsed = 0;
    bool mEmpty[MESSAGE_NUMBER_OF_HASH_BUCKETS];
    char mString[MESSAGE_NUMBER_OF_HASH_BUCKETS][MESSAGE_MAX_STRINGS_LENGTH];
};

// Shorthand for XeMessageStringTable::getInstance()->getString(str).
const char* xe_intern_message_name(const char* str);
