#include "xestringtable.h"

#include "xeerror.h"

#include <cstring>

namespace
{
// Texts of MAX_STRINGS_LENGTH characters or more are stored cut to this many
// characters. Hashing and comparing over the same prefix lets such a text find
// its own entry again instead of adding a fresh cut copy on every interning.
constexpr size_t STORED_CHARS = XeStringTable::MAX_STRINGS_LENGTH - 1;

// Large enough for any table the program sizes; a request near the top of the
// 32-bit range would otherwise round past it.
constexpr int32_t MAX_BUCKET_COUNT = 1 << 30;
}

XeStringTable::Entry::Entry(const char* text) : mString(nullptr), mCount(1)
{
    size_t length = strnlen(text, STORED_CHARS);
    mString = new char[length + 1];
    std::memcpy(mString, text, length);
    mString[length] = '\0';
}

XeStringTable::Entry::~Entry()
{
    delete[] mString;
    mString = nullptr;
    mCount = 0;
}

int32_t XeStringTable::roundBucketCount(int32_t requested)
{
    uint32_t request = static_cast<uint32_t>(requested);
    for (int bit = 31; bit >= 1; --bit)
    {
        if (request & (1u << bit))
        {
            uint64_t low = uint64_t(1) << bit;
            uint64_t rounded = request < 3 * (low >> 1) ? low : low << 1;
            return rounded > MAX_BUCKET_COUNT ? MAX_BUCKET_COUNT : static_cast<int32_t>(rounded);
        }
    }
    return 1;
}

XeStringTable::XeStringTable(int32_t requested_bucket_count)
{
    if (requested_bucket_count < 0)
    {
        XE_WARNS() << "XeStringTable: bucket count " << requested_bucket_count
                   << " is negative, using " << DEFAULT_BUCKET_COUNT;
        requested_bucket_count = 0;
    }
    if (requested_bucket_count == 0)
    {
        requested_bucket_count = DEFAULT_BUCKET_COUNT;
    }
    mMaxEntries = roundBucketCount(requested_bucket_count);
    mStringList.resize(static_cast<size_t>(mMaxEntries));
}

XeStringTable::~XeStringTable()
{
    for (Entry* entry : mStringList)
    {
        while (entry)
        {
            Entry* next = entry->mNext;
            delete entry;
            entry = next;
        }
    }
}

uint32_t XeStringTable::hashText(const char* text)
{
    uint32_t h = 0;
    for (size_t i = 0; i < STORED_CHARS && text[i] != '\0'; ++i)
    {
        // Bytes from 0x80 up count as negative, as a signed char would.
        int32_t c = static_cast<signed char>(text[i]);
        h = (h << 4) + static_cast<uint32_t>(c);
        uint32_t g = h & 0xF0000000u;
        if (g != 0)
        {
            h ^= g >> 24;
        }
        h &= ~g;
    }
    return h;
}

bool XeStringTable::holds(const Entry& entry, const char* text, uint32_t hash)
{
    return entry.mHash == hash && std::strncmp(entry.mString, text, STORED_CHARS) == 0;
}

XeStringTable::Entry* XeStringTable::findIn(const char* text, uint32_t hash) const
{
    for (Entry* entry = mStringList[hash & static_cast<uint32_t>(mMaxEntries - 1)]; entry; entry = entry->mNext)
    {
        if (holds(*entry, text, hash))
        {
            return entry;
        }
    }
    return nullptr;
}

void XeStringTable::grow()
{
    std::vector<Entry*> old(static_cast<size_t>(mMaxEntries) * 2, nullptr);
    old.swap(mStringList);
    mMaxEntries *= 2;
    for (Entry* entry : old)
    {
        while (entry)
        {
            Entry* next = entry->mNext;
            Entry*& head = bucketFor(entry->mHash);
            entry->mNext = head;
            head = entry;
            entry = next;
        }
    }
}

XeStringTable::Entry* XeStringTable::lookup(const char* text) const
{
    return text ? findIn(text, hashText(text)) : nullptr;
}

const char* XeStringTable::find(const char* text) const
{
    Entry* entry = lookup(text);
    return entry ? entry->mString : nullptr;
}

XeStringTable::Entry* XeStringTable::internEntry(const char* text)
{
    if (!text)
    {
        return nullptr;
    }
    const uint32_t hash = hashText(text);
    if (Entry* found = findIn(text, hash))
    {
        ++found->mCount;
        return found;
    }
    if (mUniqueEntries >= mMaxEntries && mMaxEntries < MAX_BUCKET_COUNT)
    {
        grow();
    }
    auto* entry = new Entry(text);
    entry->mHash = hash;
    Entry*& head = bucketFor(hash);
    entry->mNext = head;
    head = entry;
    ++mUniqueEntries;
    return entry;
}

const char* XeStringTable::intern(const char* text)
{
    Entry* entry = internEntry(text);
    return entry ? entry->mString : nullptr;
}

void XeStringTable::removeString(const char* text)
{
    if (!text)
    {
        return;
    }
    const uint32_t hash = hashText(text);
    Entry** link = &bucketFor(hash);
    while (*link && !holds(**link, text, hash))
    {
        link = &(*link)->mNext;
    }
    Entry* entry = *link;
    if (!entry)
    {
        return;
    }
    if (--entry->mCount != 0)
    {
        return;
    }
    if (--mUniqueEntries < 0)
    {
        XE_ERRS() << "XeStringTable:removeString trying to remove too many strings!";
    }
    *link = entry->mNext;
    delete entry;
}
