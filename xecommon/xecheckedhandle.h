#pragma once

// A handle that refuses to hand out a target that is gone: where a plain
// XeHandle reads null, a checked handle throws XeCheckedHandleBase::Stale,
// so code that must not go on without its target fails loudly, at the place
// of the access.

#include "xeexception.h"
#include "xehandle.h"

#include "xesourcelocation.h"

class XeCheckedHandleBase
{
public:
    class Stale : public XeException
    {
    public:
        Stale() : XeException("Attempt to access stale handle.") {}
    };

protected:
    // Throws Stale with the given place of the access and the call stack.
    [[noreturn]] static void throwStale(const XeSourceLocation& where);
};

template <class T>
class XeCheckedHandle : public XeCheckedHandleBase
{
public:
    XeCheckedHandle(const XeHandle<T>& handle) : mHandle(handle) {}

    // Throws Stale when the target is gone; does nothing otherwise.
    void check(const XeSourceLocation& where = XeSourceLocation::current()) const
    {
        if (!mHandle.get())
        {
            throwStale(where);
        }
    }

    // The target; throws Stale when it is gone.
    T* get(const XeSourceLocation& where = XeSourceLocation::current()) const
    {
        T* target = mHandle.get();
        if (!target)
        {
            throwStale(where);
        }
        return target;
    }
    T* operator->() const { return get(); }
    T& operator*() const { return *get(); }

    // The unchecked handle, for code that copes with a missing target.
    const XeHandle<T>& getHandle() const { return mHandle; }

private:
    XeHandle<T> mHandle;
};
