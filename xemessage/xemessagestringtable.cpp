#include "xemessagestringtable.h"

#include "xeerror.h"

#include <cstring>

XeMessageStringTable::XeMessageStringTable()
{
    clearContents();
}

void XeMessageStringTable::clearContents()
{
    for (std::uint32_t i = 0; i < MESSAGE_NUMBER_OF_HASH_BUCKETS; ++i)
    {
        mEmpty[i] = true;
        mString[i][0] = 0;
    }
    mUsed = 0;
}

std::vector<char> XeMessageStringTable::saveContents() const
{
    std::vector<char> saved(sizeof(mUsed) + sizeof(mEmpty) + sizeof(mString));
    char* out = saved.data();
    std::memcpy(out, &mUsed, sizeof(mUsed));
    std::memcpy(out + sizeof(mUsed), mEmpty, sizeof(mEmpty));
    std::memcpy(out + sizeof(mUsed) + sizeof(mEmpty), mString, sizeof(mString));
    return saved;
}

void XeMessageStringTable::restoreContents(const std::vector<char>& saved)
{
    if (saved.size() != sizeof(mUsed) + sizeof(mEmpty) + sizeof(mString))
    {
        XE_ERRS("Messaging") << "Message name table contents of the wrong size";
    }
    const char* in = saved.data();
    std::memcpy(&mUsed, in, sizeof(mUsed));
    std::memcpy(mEmpty, in + sizeof(mUsed), sizeof(mEmpty));
    std::memcpy(mString, in + sizeof(mUsed) + sizeof(mEmpty), sizeof(mString));
}

std::uint32_t XeMessageStringTable::hashSlot(const char* str)
{
    std::uint32_t hash = 0;
    if (str[0] != 0)
    {
        // The first character takes no part; the terminating NUL does.
        const char* c = str + 1;
        do
        {
            hash =
                (hash + static_cast<std::uint32_t>(static_cast<std::int32_t>(static_cast<signed char>(*c)))) *
                2;
        } while (*c++ != 0);
    }
    return hash & (MESSAGE_NUMBER_OF_HASH_BUCKETS - 1);
}

const char* XeMessageStringTable::getString(const char* str)
{
    constexpr std::size_t keep = MESSAGE_MAX_STRINGS_LENGTH - 1;
    std::uint32_t slot = hashSlot(str);
    // One full turn at most: a full table would otherwise be probed for ever.
    for (std::uint32_t probes = 0; probes < MESSAGE_NUMBER_OF_HASH_BUCKETS; ++probes)
    {
        if (mEmpty[slot])
        {
            std::strncpy(mString[slot], str, keep);
            mString[slot][keep] = 0;
            mEmpty[slot] = false;
            if (++mUsed >= MESSAGE_NUMBER_OF_HASH_BUCKETS - 1)
            {
                dump();
            }
            return mString[slot];
        }
        if (std::strncmp(str, mString[slot], keep) == 0)
        {
            return mString[slot];
        }
        slot = (slot + 1) & (MESSAGE_NUMBER_OF_HASH_BUCKETS - 1);
    }
    XE_ERRS("Messaging") << "Message name table full, cannot intern " << str;
}

void XeMessageStringTable::dump() const
{
    XE_INFOS() << "Dumping string table before crashing on HashTable full!";
    for (std::uint32_t i = 0; i < MESSAGE_NUMBER_OF_HASH_BUCKETS; ++i)
    {
        XE_INFOS() << "Entry #" << i << ": " << mString[i];
    }
}

const char* xe_intern_message_name(const char* str)
{
    return XeMessageStringTable::getInstance()->getString(str);
}
