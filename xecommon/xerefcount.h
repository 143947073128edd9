#pragma once

#include <cstdint>

// Base of objects that live by an intrusive, non-atomic reference count.
// An XeRefCount object is referenced and released by one thread at a time;
// objects shared between threads derive from XeThreadSafeRefCount instead.
// Hold such objects through XePointer<T>.
class XeRefCount
{
public:
    // Stored in the count by the last release, just before the object is
    // deleted, so that the destructor can tell a normal last release from the
    // deletion of an object that is still referenced.
    static constexpr int32_t DELETE_MARKER = 1234567890;

    XeRefCount() = default;
    // A copy is a new object: it starts without references. Copying the
    // count would make the copy outlive (or die before) its real holders.
    XeRefCount(const XeRefCount&) : mRef(0) {}
    // Assignment copies the value, never the count of the source.
    XeRefCount& operator=(const XeRefCount&) { return *this; }

    void ref() const { ++mRef; }
    // Releases one reference; the last one deletes the object.
    void unref() const;
    int32_t getNumRefs() const { return mRef; }

protected:
    // Deleting an object whose count is neither 0 nor the marker is fatal
    // ("deleting non-zero reference").
    virtual ~XeRefCount();

private:
    mutable int32_t mRef = 0;
};
