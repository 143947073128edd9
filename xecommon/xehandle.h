#pragma once

// Weak handles: an object hands out XeHandle<T> values through which others
// refer to it without keeping it alive; once the object is gone, every handle
// answers null. The object owns an XeRootHandle, the only place that sets or
// clears the shared tombstone's target.

#include "xepointer.h"
#include "xerefcount.h"

#include <cstddef>
#include <type_traits>
#include <utility>

// The shared record between a root handle and the handles copied from it.
class XeTombStone : public XeRefCount
{
public:
    explicit XeTombStone(void* target = nullptr) : mTarget(target) {}
    void* getTarget() const { return mTarget; }
    void setTarget(void* target) { mTarget = target; }

private:
    void* mTarget;
};

template <class T>
class XeHandle
{
    template <class U>
    friend class XeHandle;
    template <class U>
    friend class XeHandleProvider;

public:
    // Holds the default tombstone of this handle type: reads null.
    XeHandle() : mTombStone(getDefaultTombStone()) {}
    XeHandle(const XeHandle&) = default;
    XeHandle& operator=(const XeHandle&) = default;
    XeHandle(XeHandle&&) = default;
    XeHandle& operator=(XeHandle&&) = default;

    // The object, or null once it has gone or when the handle was never bound.
    T* get() const
    {
        void* target = mTombStone->getTarget();
        return target ? reinterpret_cast<T*>(static_cast<char*>(target) + mOffset) : nullptr;
    }
    T* operator->() const { return get(); }
    T& operator*() const { return *get(); }

    friend bool operator==(const XeHandle& a, const XeHandle& b) { return a.get() == b.get(); }
    friend bool operator<(const XeHandle& a, const XeHandle& b)
    {
        return std::less<const T*>()(a.get(), b.get());
    }

    const XePointer<XeTombStone>& getTombStone() const { return mTombStone; }

protected:
    static const XePointer<XeTombStone>& getDefaultTombStone()
    {
        // One per handle type, held for the life of the process.
        static const XePointer<XeTombStone> sDefaultTombStone(new XeTombStone());
        return sDefaultTombStone;
    }

    XePointer<XeTombStone> mTombStone;
    // Distance from the tombstone's target (the provider's object) to the
    // T part of it; zero unless the handle came from getHandleAs of a base
    // that does not sit at the start of T.
    std::ptrdiff_t mOffset = 0;
};

// The handle owned by the object itself.
template <class T>
class XeRootHandle : public XeHandle<T>
{
public:
    XeRootHandle() = default;
    XeRootHandle(const XeRootHandle&) = delete;
    XeRootHandle& operator=(const XeRootHandle&) = delete;
    ~XeRootHandle() { this->mTombStone->setTarget(nullptr); }

    // Re-binding to the same object keeps earlier handles; binding another
    // object makes every earlier handle read null.
    void bind(T* object)
    {
        if (this->mTombStone->getTarget() != static_cast<void*>(object))
        {
            this->mTombStone->setTarget(nullptr);
            this->mTombStone = new XeTombStone(static_cast<void*>(object));
        }
    }
};

// Base of objects that hand out handles to themselves (T derives from
// XeHandleProvider<T>). No tombstone is made until a handle is asked for.
template <class T>
class XeHandleProvider
{
public:
    XeHandle<T> getHandle() const
    {
        T* self = static_cast<T*>(const_cast<XeHandleProvider*>(this));
        mHandle.bind(self);
        return mHandle;
    }

    // A handle of a class derived from T that shares this provider's tombstone.
    template <class U>
    XeHandle<U> getHandleAs() const
    {
        static_assert(std::is_base_of_v<T, U>, "getHandleAs needs a class derived from T");
        XeHandle<U> handle;
        XeHandle<T> mine = getHandle();
        T* self = mine.get();
        U* derived = static_cast<U*>(self);
        handle.mTombStone = std::move(mine.mTombStone);
        handle.mOffset = reinterpret_cast<char*>(derived) - reinterpret_cast<char*>(self);
        return handle;
    }

protected:
    XeHandleProvider() = default;
    // A copy of an object is another object: it gets its own handles.
    XeHandleProvider(const XeHandleProvider&) {}
    XeHandleProvider& operator=(const XeHandleProvider&) { return *this; }

private:
    mutable XeRootHandle<T> mHandle;
};
