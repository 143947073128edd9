#pragma once

// A counted pointer for objects that callers use without testing for null:
// member access on an empty handle yields a shared, default-constructed T
// kept by a singleton (the null instance), so asking an absent object
// something gives the answer of an empty one instead of a crash.
//
// T takes and releases references (XeRefCount or XeThreadSafeRefCount), has a
// default constructor and a destructor that its null-instance holder may call.
// Handles are not synchronised; every empty handle of one T shares the same
// null instance.

#include "xeerror.h"
#include "xesingleton.h"

#include <cstddef>

template <typename T>
class XeSafeHandle
{
public:
    XeSafeHandle() = default;
    XeSafeHandle(T* ptr) : mPointer(ptr) { refTarget(); }
    XeSafeHandle(const XeSafeHandle& other) : mPointer(other.mPointer) { refTarget(); }
    ~XeSafeHandle() { unref(); }

    XeSafeHandle& operator=(T* ptr)
    {
        assign(ptr);
        return *this;
    }
    XeSafeHandle& operator=(const XeSafeHandle& other)
    {
        assign(other.mPointer);
        return *this;
    }

    // The target, or the null instance when the handle is empty; never null.
    T* operator->() const { return mPointer ? mPointer : nullInstance(); }

    T* get() const { return mPointer; }
    bool isNull() const { return mPointer == nullptr; }
    bool notNull() const { return mPointer != nullptr; }
    explicit operator bool() const { return mPointer != nullptr; }

    friend bool operator==(const XeSafeHandle& a, const XeSafeHandle& b) { return a.mPointer == b.mPointer; }
    friend bool operator==(const XeSafeHandle& a, const T* b) { return a.mPointer == b; }

    // Releases the held reference and leaves the handle empty. A destructor
    // of the released object may store a new object in this very handle;
    // that one is released as well (with a warning), until the handle stays
    // empty.
    void unref()
    {
        while (mPointer)
        {
            T* released = mPointer;
            mPointer = nullptr;
            released->unref();
            if (mPointer)
            {
                XE_WARNS() << "Unreference did assignment to non-NULL because of destructor";
            }
        }
    }

    // Keeps the null instance of T from the first access on an empty handle
    // until the singletons are deleted at shutdown. No handle ever references
    // the null instance, so its count stays 0 and its destruction is clean.
    class NullInstanceHolder : public XeSingleton<NullInstanceHolder>
    {
        friend class XeSingleton<NullInstanceHolder>;
        NullInstanceHolder() = default;
        void mustDeclareAsSingleton() override {}

    public:
        T mNullInstance;
    };

private:
    static T* nullInstance() { return &NullInstanceHolder::getInstance()->mNullInstance; }

    void refTarget()
    {
        if (mPointer)
        {
            mPointer->ref();
        }
    }

    void assign(T* ptr)
    {
        if (ptr != mPointer)
        {
            unref();
            mPointer = ptr;
            refTarget();
        }
    }

    T* mPointer = nullptr;
};
