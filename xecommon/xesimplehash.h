#pragma once

// A small intrusive hash table: entries carry their own key and chain link,
// the table never owns them and never locks; its owner does both.

#include <cstddef>

template <typename HASH_KEY_TYPE> class XeSimpleHashEntry
{
public:
    explicit XeSimpleHashEntry(HASH_KEY_TYPE key) : mHashKey(key) {}
    virtual ~XeSimpleHashEntry() = default;

    HASH_KEY_TYPE getHashKey() const { return mHashKey; }
    XeSimpleHashEntry* getNextEntry() const { return mNextEntry; }
    void setNextEntry(XeSimpleHashEntry* next) { mNextEntry = next; }

protected:
    HASH_KEY_TYPE mHashKey;
    XeSimpleHashEntry* mNextEntry = nullptr;
};

template <typename HASH_KEY_TYPE, std::size_t TABLE_SIZE> class XeSimpleHash
{
    static_assert(TABLE_SIZE > 0 && (TABLE_SIZE & (TABLE_SIZE - 1)) == 0,
                  "table size must be a power of two");

public:
    using Entry = XeSimpleHashEntry<HASH_KEY_TYPE>;

    XeSimpleHash() = default;
    virtual ~XeSimpleHash() = default;
    XeSimpleHash(const XeSimpleHash&) = delete;
    XeSimpleHash& operator=(const XeSimpleHash&) = delete;

    virtual std::size_t getIndex(HASH_KEY_TYPE key) const
    {
        return static_cast<std::size_t>(key) & (TABLE_SIZE - 1);
    }

    void insert(Entry* entry)
    {
        Entry*& head = mEntryTable[getIndex(entry->getHashKey())];
        entry->setNextEntry(head);
        head = entry;
    }

    Entry* find(HASH_KEY_TYPE key) const
    {
        for (Entry* entry = mEntryTable[getIndex(key)]; entry; entry = entry->getNextEntry())
        {
            if (entry->getHashKey() == key)
            {
                return entry;
            }
        }
        return nullptr;
    }

    bool erase(HASH_KEY_TYPE key) { return eraseIf(key, nullptr); }
    bool erase(Entry* entry) { return entry && eraseIf(entry->getHashKey(), entry); }

    static constexpr std::size_t getTableSize() { return TABLE_SIZE; }
    Entry* getBucket(std::size_t index) const { return mEntryTable[index]; }

private:
    // Unlinks the entry with the key (that very entry when one is given).
    bool eraseIf(HASH_KEY_TYPE key, Entry* wanted)
    {
        Entry* prev = nullptr;
        for (Entry* entry = mEntryTable[getIndex(key)]; entry; prev = entry, entry = entry->getNextEntry())
        {
            if (wanted ? entry == wanted : entry->getHashKey() == key)
            {
                if (prev)
                {
                    prev->setNextEntry(entry->getNextEntry());
                }
                else
                {
                    mEntryTable[getIndex(key)] = entry->getNextEntry();
                }
                entry->setNextEntry(nullptr);
                return true;
            }
        }
        return false;
    }

    Entry* mEntryTable[TABLE_SIZE] = {};
};
