#pragma once

// Interned C strings: equal strings added to one table share one stored,
// counted copy, so that users can keep the returned `const char*` and compare
// names by pointer.

#include <cstdint>
#include <string>
#include <vector>

class XeStringTable
{
public:
    // Stored characters are at most this many bytes, the NUL included.
    static constexpr int32_t MAX_STRINGS_LENGTH = 256;
    static constexpr int32_t DEFAULT_BUCKET_COUNT = 4096;

    class Entry
    {
    public:
        // Copies at most MAX_STRINGS_LENGTH - 1 characters of the text.
        explicit Entry(const char* text);
        ~Entry();
        Entry(const Entry&) = delete;
        Entry& operator=(const Entry&) = delete;

        char* mString;
        // Additions not yet removed.
        int32_t mCount;

    private:
        friend class XeStringTable;
        // The bucket's chain, and hashText of the text, so that a look-up
        // passes other entries without comparing their characters.
        Entry* mNext = nullptr;
        uint32_t mHash = 0;
    };

    // The starting bucket count: 0 asks for the default; other requests are
    // rounded to the nearest power of two (the midpoint rounds up). The count
    // doubles whenever the entries outnumber the buckets, so look-ups stay
    // short however many names the table holds.
    explicit XeStringTable(int32_t requested_bucket_count = DEFAULT_BUCKET_COUNT);
    ~XeStringTable();
    XeStringTable(const XeStringTable&) = delete;
    XeStringTable& operator=(const XeStringTable&) = delete;

    // The entry for the text, created when absent, with one more addition
    // counted. Null for a null text.
    Entry* internEntry(const char* text);
    Entry* internEntry(const std::string& text) { return internEntry(text.c_str()); }

    // The stored characters of internEntry's entry; the pointer is the
    // string's identity while the entry lives.
    const char* intern(const char* text);
    const char* intern(const std::string& text) { return intern(text.c_str()); }

    // Look-ups change no count and create nothing.
    Entry* lookup(const char* text) const;
    const char* find(const char* text) const;
    const char* find(const std::string& text) const { return find(text.c_str()); }

    // Drops one addition; the entry is freed with its last one. Unknown and
    // null texts are ignored.
    void removeString(const char* text);

    // The current bucket count.
    int32_t getBucketCount() const { return mMaxEntries; }
    int32_t getUniqueEntries() const { return mUniqueEntries; }

    // The rounding rule of the constructor, for a request already known to
    // be positive.
    static int32_t roundBucketCount(int32_t requested);
    // The ELF hash over signed bytes of the text as it would be stored.
    static uint32_t hashText(const char* text);

private:
    // The head of the chain the hash belongs to.
    Entry*& bucketFor(uint32_t hash) { return mStringList[hash & static_cast<uint32_t>(mMaxEntries - 1)]; }
    static bool holds(const Entry& entry, const char* text, uint32_t hash);
    Entry* findIn(const char* text, uint32_t hash) const;
    // Doubles the bucket count and moves every entry to its new chain.
    void grow();

    int32_t mMaxEntries;
    int32_t mUniqueEntries = 0;
    std::vector<Entry*> mStringList; // chain heads
};
