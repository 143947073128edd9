#pragma once

// An ordered list of entries found by interned name pointer: entries stay in
// insertion order (the wire order of blocks and variables) and each name
// maps to its position.

#include <cstddef>
#include <map>
#include <vector>

template <typename T>
class XeNameIndexedList
{
public:
    using iterator = typename std::vector<T>::iterator;
    using const_iterator = typename std::vector<T>::const_iterator;

    XeNameIndexedList() { mEntries.reserve(8); }

    // The entry of a name, created empty at the end when the name is new.
    T& operator[](const char* name)
    {
        auto found = mIndex.find(name);
        if (found != mIndex.end())
        {
            return mEntries[found->second];
        }
        mIndex.emplace(name, mEntries.size());
        mEntries.emplace_back();
        return mEntries.back();
    }

    // The entry of a name, or null; never adds one.
    T* find(const char* name)
    {
        auto found = mIndex.find(name);
        return found == mIndex.end() ? nullptr : &mEntries[found->second];
    }
    const T* find(const char* name) const
    {
        auto found = mIndex.find(name);
        return found == mIndex.end() ? nullptr : &mEntries[found->second];
    }

    iterator begin() { return mEntries.begin(); }
    iterator end() { return mEntries.end(); }
    const_iterator begin() const { return mEntries.begin(); }
    const_iterator end() const { return mEntries.end(); }
    std::size_t size() const { return mEntries.size(); }
    bool empty() const { return mEntries.empty(); }

private:
    std::vector<T> mEntries;
    std::map<const char*, std::size_t> mIndex;
};
