#pragma once

// An ordered list of entries found by interned name pointer: entries stay in
// insertion order (the wire order of blocks and variables). Blocks and
// variables are few per message, so a scan of the name pointers beats a
// tree and allocates nothing per look-up.

#include <algorithm>
#include <cstddef>
#include <vector>

template <typename T>
class XeNameIndexedList
{
public:
    using iterator = typename std::vector<T>::iterator;
    using const_iterator = typename std::vector<T>::const_iterator;

    XeNameIndexedList()
    {
        mNames.reserve(8);
        mEntries.reserve(8);
    }

    // The entry of a name, created empty at the end when the name is new.
    T& operator[](const char* name)
    {
        if (T* found = find(name))
        {
            return *found;
        }
        mNames.push_back(name);
        mEntries.emplace_back();
        return mEntries.back();
    }

    // The entry of a name, or null; never adds one.
    T* find(const char* name)
    {
        const auto at = std::find(mNames.begin(), mNames.end(), name);
        return at == mNames.end() ? nullptr : &mEntries[static_cast<std::size_t>(at - mNames.begin())];
    }
    const T* find(const char* name) const
    {
        return const_cast<XeNameIndexedList*>(this)->find(name);
    }

    iterator begin() { return mEntries.begin(); }
    iterator end() { return mEntries.end(); }
    const_iterator begin() const { return mEntries.begin(); }
    const_iterator end() const { return mEntries.end(); }
    std::size_t size() const { return mEntries.size(); }
    bool empty() const { return mEntries.empty(); }

private:
    std::vector<const char*> mNames;
    std::vector<T> mEntries;
};
