#pragma once

// A table of interned string copies: equal texts inserted into one table give
// the same pointer, so names can be compared and ordered by pointer value.
// Unlike XeStringTable it keeps whole texts and no counts; copies live as long
// as the table.

#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <vector>

// Handle of an interned text: the pointer to its single stored copy.
typedef const char* XeInternedString;

class XeStringInternTable
{
public:
    // 0 asks for 256 buckets; other counts are rounded to a power of two.
    explicit XeStringInternTable(uint32_t bucket_count = 0);
    XeStringInternTable(const XeStringInternTable&) = delete;
    XeStringInternTable& operator=(const XeStringInternTable&) = delete;

    // The stored copy of the text, made on first insertion.
    XeInternedString insert(std::string_view text);
    // The stored copy in the given bucket, or null when the text is absent.
    XeInternedString findInBucket(uint32_t bucket, std::string_view text) const;
    // The stored copy wherever the text hashes to, or null.
    XeInternedString find(std::string_view text) const;

    uint32_t bucketOf(std::string_view text) const;
    uint32_t getBucketCount() const { return static_cast<uint32_t>(mBuckets.size()); }
    size_t size() const { return mSize; }

    static uint32_t roundBucketCount(uint32_t requested);

private:
    std::vector<std::set<std::string, std::less<>>> mBuckets;
    size_t mSize = 0;
};
