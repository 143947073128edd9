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

// Copy-on-write use of a counted object: holders share one object for
// reading, and write() first gives the writing holder its own copy when the
// object is shared, so no other holder sees the change. The object type must
// be copy-constructible; its counted base starts each copy without references.
//
// The stay-unique flag is for a holder whose object is written behind its
// back (through raw pointers handed out while it is set): such a holder must
// never share. The flag travels with assignment, and an assignment or copy
// from a holder that has it set copies the object at once, so the original
// holder stays the only one. Setting the flag makes the holder unique first.
template <class T>
class XeCopyOnWritePointer : public XePointer<T>
{
    using Base = XePointer<T>;

public:
    XeCopyOnWritePointer() = default;
    XeCopyOnWritePointer(std::nullptr_t) {}
    XeCopyOnWritePointer(T* ptr) : Base(ptr) {}
    XeCopyOnWritePointer(const XeCopyOnWritePointer& other) : Base(other), mStayUnique(other.mStayUnique)
    {
        if (mStayUnique)
        {
            makeUnique();
        }
    }
    // Moving never adds a holder, so the object stays as unique as it was.
    XeCopyOnWritePointer(XeCopyOnWritePointer&& other) noexcept
        : Base(std::move(other)), mStayUnique(other.mStayUnique)
    {
    }

    XeCopyOnWritePointer& operator=(const XeCopyOnWritePointer& other)
    {
        if (this != &other)
        {
            Base::operator=(other);
            mStayUnique = other.mStayUnique;
            if (mStayUnique)
            {
                makeUnique();
            }
        }
        return *this;
    }
    XeCopyOnWritePointer& operator=(XeCopyOnWritePointer&& other) noexcept
    {
        if (this != &other)
        {
            mStayUnique = other.mStayUnique;
            Base::operator=(std::move(other));
        }
        return *this;
    }
    XeCopyOnWritePointer& operator=(T* ptr)
    {
        Base::operator=(ptr);
        return *this;
    }

    // Reading never copies.
    const T* get() const { return Base::get(); }
    const T* operator->() const { return Base::get(); }
    const T& operator*() const { return *Base::get(); }

    // The object for writing, first copied when another holder shares it.
    T* write()
    {
        makeUnique();
        return Base::get();
    }

    // When the object has other holders, replaces it here by a copy.
    void makeUnique()
    {
        const T* shared = Base::get();
        if (shared && shared->getNumRefs() > 1)
        {
            Base::operator=(new T(*shared));
        }
    }

    bool getStayUnique() const { return mStayUnique; }
    void setStayUnique(bool stay)
    {
        if (stay)
        {
            makeUnique();
        }
        mStayUnique = stay;
    }

private:
    bool mStayUnique = false;
};
