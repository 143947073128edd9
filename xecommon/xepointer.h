#pragma once

// Smart pointer over intrusively counted objects (XeRefCount or
// XeThreadSafeRefCount): a non-null pointer holds exactly one reference.

#include "xeerror.h"

#include <cstddef>
#include <functional>
#include <type_traits>
#include <utility>

template <class T>
class XePointer
{
public:
    XePointer() = default;
    XePointer(std::nullptr_t) {}
    XePointer(T* ptr) : mPointer(ptr) { refTarget(); }
    XePointer(const XePointer& other) : mPointer(other.mPointer) { refTarget(); }
    XePointer(XePointer&& other) noexcept : mPointer(other.mPointer) { other.mPointer = nullptr; }
    template <class U, class = std::enable_if_t<std::is_convertible_v<U*, T*>>>
    XePointer(const XePointer<U>& other) : mPointer(other.get())
    {
        refTarget();
    }

    ~XePointer() { unref(); }

    XePointer& operator=(T* ptr)
    {
        assign(ptr);
        return *this;
    }
    XePointer& operator=(const XePointer& other)
    {
        assign(other.mPointer);
        return *this;
    }
    template <class U, class = std::enable_if_t<std::is_convertible_v<U*, T*>>>
    XePointer& operator=(const XePointer<U>& other)
    {
        assign(other.get());
        return *this;
    }
    XePointer& operator=(XePointer&& other) noexcept
    {
        if (mPointer != other.mPointer)
        {
            unref();
            mPointer = other.mPointer;
            other.mPointer = nullptr;
        }
        return *this;
    }

    T* get() const { return mPointer; }
    T* operator->() const { return mPointer; }
    T& operator*() const { return *mPointer; }
    explicit operator bool() const { return mPointer != nullptr; }
    bool notNull() const { return mPointer != nullptr; }
    bool isNull() const { return mPointer == nullptr; }

    // Releases the held reference and leaves the pointer empty. A destructor
    // of the released object may store a new object in this very pointer;
    // that one is released as well (with a warning), until the pointer stays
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

    friend bool operator==(const XePointer& a, const XePointer& b) { return a.mPointer == b.mPointer; }
    friend bool operator==(const XePointer& a, const T* b) { return a.mPointer == b; }
    friend bool operator==(const XePointer& a, std::nullptr_t) { return a.mPointer == nullptr; }
    friend bool operator<(const XePointer& a, const XePointer& b)
    {
        return std::less<const T*>()(a.mPointer, b.mPointer);
    }

private:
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

template <class T>
struct std::hash<XePointer<T>>
{
    size_t operator()(const XePointer<T>& p) const noexcept { return std::hash<T*>()(p.get()); }
};
