#include "xestringinterntable.h"

uint32_t XeStringInternTable::roundBucketCount(uint32_t requested)
{
    if (requested == 0)
    {
        return 256;
    }
    // With n the highest set bit: below 3 * 2^(n-1) rounds down to 2^n,
    // otherwise up to 2^(n+1). Counts above 2^31 stay at 2^31.
    uint32_t n = 31;
    while (!(requested & (uint32_t(1) << n)))
    {
        --n;
    }
    const uint64_t low = uint64_t(1) << n;
    // requested < 3 * 2^(n-1), kept in whole numbers for n = 0.
    if (n == 31 || 2 * uint64_t(requested) < 3 * low)
    {
        return static_cast<uint32_t>(low);
    }
    return static_cast<uint32_t>(low << 1);
}

XeStringInternTable::XeStringInternTable(uint32_t bucket_count)
    : mBuckets(roundBucketCount(bucket_count))
{
}

uint32_t XeStringInternTable::bucketOf(std::string_view text) const
{
    // h = h * 33 + byte, the byte taken as signed; unsigned arithmetic wraps
    // the same way the 32-bit signed sum would.
    uint32_t h = 0;
    for (char c : text)
    {
        h = h * 33u + static_cast<uint32_t>(static_cast<int32_t>(static_cast<signed char>(c)));
    }
    return h & (getBucketCount() - 1);
}

XeInternedString XeStringInternTable::insert(std::string_view text)
{
    auto& bucket = mBuckets[bucketOf(text)];
    auto found = bucket.find(text);
    if (found == bucket.end())
    {
        found = bucket.emplace(text).first;
        ++mSize;
    }
    // Set nodes never move, so the copy's characters stay where they are.
    return found->c_str();
}

XeInternedString XeStringInternTable::findInBucket(uint32_t bucket, std::string_view text) const
{
    if (bucket >= mBuckets.size())
    {
        return nullptr;
    }
    const auto& entries = mBuckets[bucket];
    auto found = entries.find(text);
    return found == entries.end() ? nullptr : found->c_str();
}

XeInternedString XeStringInternTable::find(std::string_view text) const
{
    return findInBucket(bucketOf(text), text);
}
