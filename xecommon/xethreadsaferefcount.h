#pragma once

#include <atomic>
#include <cstdint>

// Base of counted objects shared between threads: the count is atomic.
// Hold such objects through XePointer<T>, exactly like XeRefCount objects.
class XeThreadSafeRefCount
{
public:
    XeThreadSafeRefCount() = default;
    // A copy is a new object and starts without references.
    XeThreadSafeRefCount(const XeThreadSafeRefCount&) : mRef(0) {}
    XeThreadSafeRefCount& operator=(const XeThreadSafeRefCount&) { return *this; }

    void ref() const { mRef.fetch_add(1, std::memory_order_relaxed); }
    // Releases one reference; the thread that releases the last one deletes
    // the object through its virtual destructor.
    void unref() const
    {
        if (mRef.fetch_sub(1, std::memory_order_acq_rel) == 1)
        {
            delete this;
        }
    }
    int32_t getNumRefs() const { return mRef.load(std::memory_order_relaxed); }

protected:
    // Deleting an object that is still referenced is fatal
    // ("deleting referenced object mRef = <count>").
    virtual ~XeThreadSafeRefCount();

private:
    mutable std::atomic<int32_t> mRef{0};
};
