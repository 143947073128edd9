#pragma once

// A table keyed by an enumeration whose rows are named entries, owned by the
// table. The asset types, folder types, inventory types, wearable types and
// other type tables are built on it.

#include "xeerror.h"

#include <map>
#include <string>

// Base of every dictionary row: its name, and the name in a readable form
// ("FOLDER_LINK" -> "FOLDER LINK", "body-part" -> "Body Part").
class XeDictionaryEntry
{
public:
    explicit XeDictionaryEntry(const std::string& name);
    virtual ~XeDictionaryEntry() = default;

    const std::string mName;
    std::string mCapitalizedName;
};

// An ordered map from Index to owned Entry. Iteration runs in ascending index
// order.
template <class Index, class Entry> class XeDictionary
{
public:
    typedef std::map<Index, Entry*> map_t;
    typedef typename map_t::const_iterator const_iterator;

    XeDictionary() = default;
    virtual ~XeDictionary()
    {
        for (auto& item : mEntries)
        {
            delete item.second;
        }
    }

    XeDictionary(const XeDictionary&) = delete;
    XeDictionary& operator=(const XeDictionary&) = delete;

    // The answer of a lookup by name that finds nothing.
    virtual Index notFound() const { return static_cast<Index>(-1); }

    // The entry of the index, or null.
    const Entry* lookup(Index index) const
    {
        const_iterator it = mEntries.find(index);
        return it == mEntries.end() ? nullptr : it->second;
    }

    // The lowest index whose entry has exactly this name, or notFound().
    Index lookup(const std::string& name) const
    {
        for (const auto& item : mEntries)
        {
            if (item.second->mName == name)
            {
                return item.first;
            }
        }
        return notFound();
    }

    const_iterator begin() const { return mEntries.begin(); }
    const_iterator end() const { return mEntries.end(); }
    std::size_t size() const { return mEntries.size(); }
    bool empty() const { return mEntries.empty(); }

protected:
    // Takes ownership of the entry. Adding an index twice is a programming
    // error and ends the program.
    void addEntry(Index index, Entry* entry)
    {
        if (mEntries.find(index) != mEntries.end())
        {
            XE_ERRS() << "Dictionary entry already added (attempted to add duplicate entry)";
        }
        mEntries[index] = entry;
    }

private:
    map_t mEntries;
};
