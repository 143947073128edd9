#pragma once

// A registry of every live instance of a class T, which derives from
// XeInstanceTracker<T> (no key: a set of instances) or
// XeInstanceTracker<T, KEY> (a map from key to instance).
//
// The registry never owns an instance: it holds a shared owner with a no-op
// deleter, and each instance keeps a weak reference to it. Snapshots copy the
// weak references under the class lock and walk them without it, so an
// instance destroyed during the walk (its entry erased, its weak reference
// expired) is skipped rather than reached.

#include "xelockstatic.h"

#include <cstddef>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <type_traits>
#include <typeinfo>
#include <utility>
#include <vector>

// What adding an already registered key does.
enum XeInstanceKeyCollision
{
    ReportDuplicateKey = 0,  // keep the existing entry; fatal error
    ReplaceDuplicateKey = 1, // the new instance takes the key over
};

namespace XeInstanceTrackerPrivate
{
// Logs one error record (which ends the program): the readable name of the
// class, followed directly by the three texts.
void logerrs(const char* cls, const std::string& a, const std::string& b, const std::string& c);

// How a key appears in error messages: strings between apostrophes, anything
// else in its stream form (enumerations as their number).
template <typename KEY>
std::string reportForm(const KEY& key)
{
    std::ostringstream out;
    if constexpr (std::is_enum_v<KEY>)
    {
        out << static_cast<std::underlying_type_t<KEY>>(key);
    }
    else
    {
        out << key;
    }
    return out.str();
}
inline std::string reportForm(const std::string& key)
{
    return "'" + key + "'";
}

// The registry's shared owners delete nothing: instances belong to their
// owners and may live on the stack.
template <typename Owner>
void noOpDelete(Owner*)
{
}

// A snapshot entry's weak owner: the entry itself, or the second of a
// (key, owner) pair.
template <typename WEAK>
const WEAK& weakOwnerOf(const WEAK& entry)
{
    return entry;
}
template <typename KEY, typename WEAK>
const WEAK& weakOwnerOf(const std::pair<KEY, WEAK>& entry)
{
    return entry.second;
}

// The position shared by the snapshot iterators: it stops only at entries
// whose instance still lives, and keeps the reached entry's owner while it is
// current. The tracker part is only turned into a T when the caller asks for
// it: an instance being built or torn down on another thread is not a whole
// T yet (or any more).
template <typename ENTRY, typename OWNER>
class LiveEntryCursor
{
public:
    LiveEntryCursor() = default;
    LiveEntryCursor(const std::vector<ENTRY>* entries, std::size_t index)
        : mEntries(entries), mIndex(index)
    {
        settle();
    }

    bool operator==(const LiveEntryCursor& other) const { return mIndex == other.mIndex; }

protected:
    // Stops at the first entry, from here on, whose instance still lives.
    void settle()
    {
        mCurrent.reset();
        for (; mEntries && mIndex < mEntries->size(); ++mIndex)
        {
            mCurrent = weakOwnerOf((*mEntries)[mIndex]).lock();
            if (mCurrent)
            {
                return;
            }
        }
    }

    const std::vector<ENTRY>* mEntries = nullptr;
    std::size_t mIndex = 0;
    OWNER mCurrent;
};
} // namespace XeInstanceTrackerPrivate

// Keyed tracker.
template <typename T, typename KEY = void, XeInstanceKeyCollision KEYCOLLISION = ReportDuplicateKey>
class XeInstanceTracker
{
    using self_t = XeInstanceTracker;
    using owner_t = std::shared_ptr<self_t>;
    using weak_owner_t = std::weak_ptr<self_t>;

    struct StaticData
    {
        std::mutex mMutex;
        std::map<KEY, owner_t> mMap;
    };
    using LockStatic = xethread::LockStatic<StaticData>;

public:
    using ptr_t = std::shared_ptr<T>;
    using weak_t = std::weak_ptr<T>;

    // The instance registered under key, or an empty pointer.
    static ptr_t getInstance(const KEY& key)
    {
        LockStatic lock;
        auto found = lock->mMap.find(key);
        if (found == lock->mMap.end())
        {
            return {};
        }
        return std::static_pointer_cast<T>(found->second);
    }

    static std::size_t instanceCount()
    {
        LockStatic lock;
        return lock->mMap.size();
    }

    // The registry as it was when constructed, in key order. Iterating yields
    // (key, instance) pairs and skips instances destroyed since.
    class snapshot
    {
        using entries_t = std::vector<std::pair<KEY, weak_owner_t>>;

    public:
        snapshot()
        {
            LockStatic lock;
            mEntries.reserve(lock->mMap.size());
            for (const auto& [key, owner] : lock->mMap)
            {
                mEntries.emplace_back(key, owner);
            }
        }

        class iterator
            : public XeInstanceTrackerPrivate::LiveEntryCursor<typename entries_t::value_type, owner_t>
        {
            using cursor_t = XeInstanceTrackerPrivate::LiveEntryCursor<typename entries_t::value_type, owner_t>;

        public:
            using iterator_category = std::input_iterator_tag;
            using value_type = std::pair<const KEY&, T&>;
            using difference_type = std::ptrdiff_t;
            using reference = value_type;

            using cursor_t::cursor_t;

            value_type operator*() const
            {
                return {(*this->mEntries)[this->mIndex].first, static_cast<T&>(*this->mCurrent)};
            }
            iterator& operator++()
            {
                ++this->mIndex;
                this->settle();
                return *this;
            }
        };

        iterator begin() const { return iterator(&mEntries, 0); }
        iterator end() const { return iterator(&mEntries, mEntries.size()); }

    private:
        entries_t mEntries;
    };

    XeInstanceTracker(const XeInstanceTracker&) = delete;
    XeInstanceTracker& operator=(const XeInstanceTracker&) = delete;

    virtual ~XeInstanceTracker()
    {
        owner_t released;
        LockStatic lock;
        // Found by key alone: under ReplaceDuplicateKey the entry may by now
        // hold the instance that took the key over, and it goes all the same.
        auto found = lock->mMap.find(mInstanceKey);
        if (found != lock->mMap.end())
        {
            released = std::move(found->second);
            lock->mMap.erase(found);
        }
    }

    // Moves this instance to a new key.
    virtual void setKey(KEY key)
    {
        LockStatic lock;
        owner_t owner;
        auto found = lock->mMap.find(mInstanceKey);
        if (found != lock->mMap.end() && found->second.get() == this)
        {
            owner = std::move(found->second);
            lock->mMap.erase(found);
        }
        else
        {
            // The old key was taken over by another instance (or is gone):
            // leave that entry alone and register this instance afresh.
            owner = makeOwner();
        }
        add_(lock, key, std::move(owner));
    }

    virtual KEY getKey() const { return mInstanceKey; }

protected:
    explicit XeInstanceTracker(const KEY& key)
    {
        LockStatic lock;
        add_(lock, key, makeOwner());
    }

private:
    owner_t makeOwner()
    {
        owner_t owner(this, &XeInstanceTrackerPrivate::noOpDelete<self_t>);
        mSelf = owner;
        return owner;
    }

    void add_(LockStatic& lock, const KEY& key, owner_t owner)
    {
        mInstanceKey = key;
        auto [found, inserted] = lock->mMap.emplace(key, owner);
        if (inserted)
        {
            return;
        }
        if constexpr (KEYCOLLISION == ReplaceDuplicateKey)
        {
            found->second = std::move(owner);
        }
        else
        {
            // Report without the lock: whatever the fatal path runs may look
            // at this registry.
            lock.unlock();
            XeInstanceTrackerPrivate::logerrs(typeid(T).name(), " instance with key ",
                                              XeInstanceTrackerPrivate::reportForm(key),
                                              " already exists!");
        }
    }

    weak_owner_t mSelf;
    KEY mInstanceKey;
};

// Tracker without key.
template <typename T, XeInstanceKeyCollision KEYCOLLISION>
class XeInstanceTracker<T, void, KEYCOLLISION>
{
    using self_t = XeInstanceTracker;
    using owner_t = std::shared_ptr<self_t>;
    using weak_owner_t = std::weak_ptr<self_t>;

    struct StaticData
    {
        std::mutex mMutex;
        // Keyed by address, which is also the snapshot order.
        std::map<const self_t*, owner_t> mMap;
    };
    using LockStatic = xethread::LockStatic<StaticData>;

public:
    using ptr_t = std::shared_ptr<T>;
    using weak_t = std::weak_ptr<T>;

    static std::size_t instanceCount()
    {
        LockStatic lock;
        return lock->mMap.size();
    }

    // The registry as it was when constructed. Iterating yields the instances
    // and skips those destroyed since.
    class instanceSnapshot
    {
        using entries_t = std::vector<weak_owner_t>;

    public:
        instanceSnapshot()
        {
            LockStatic lock;
            mEntries.reserve(lock->mMap.size());
            for (const auto& entry : lock->mMap)
            {
                mEntries.emplace_back(entry.second);
            }
        }

        class iterator : public XeInstanceTrackerPrivate::LiveEntryCursor<weak_owner_t, owner_t>
        {
            using cursor_t = XeInstanceTrackerPrivate::LiveEntryCursor<weak_owner_t, owner_t>;

        public:
            using iterator_category = std::input_iterator_tag;
            using value_type = T;
            using difference_type = std::ptrdiff_t;
            using pointer = T*;
            using reference = T&;

            using cursor_t::cursor_t;

            T& operator*() const { return static_cast<T&>(*this->mCurrent); }
            T* operator->() const { return &**this; }
            iterator& operator++()
            {
                ++this->mIndex;
                this->settle();
                return *this;
            }
        };

        iterator begin() const { return iterator(&mEntries, 0); }
        iterator end() const { return iterator(&mEntries, mEntries.size()); }

    private:
        entries_t mEntries;
    };

    XeInstanceTracker(const XeInstanceTracker&) = delete;
    XeInstanceTracker& operator=(const XeInstanceTracker&) = delete;

    virtual ~XeInstanceTracker()
    {
        owner_t released;
        LockStatic lock;
        auto found = lock->mMap.find(this);
        if (found != lock->mMap.end())
        {
            released = std::move(found->second);
            lock->mMap.erase(found);
        }
    }

protected:
    XeInstanceTracker()
    {
        owner_t owner(this, &XeInstanceTrackerPrivate::noOpDelete<self_t>);
        mSelf = owner;
        LockStatic lock;
        lock->mMap.emplace(this, std::move(owner));
    }

private:
    weak_owner_t mSelf;
};
