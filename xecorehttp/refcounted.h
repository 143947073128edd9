#pragma once

// Base of the HTTP library's objects that travel between threads by raw
// pointer with explicit reference counting (bodies, responses, the request
// queue, the service thread). The creator holds the first reference.

#include <atomic>
#include <cstdint>

namespace XeCoreInt
{
class RefCounted
{
public:
    // Reserved count value of an object that must never be released.
    static constexpr std::int32_t NOT_REF_COUNTED = -1;

    RefCounted() = default;
    RefCounted(const RefCounted&) = delete;
    RefCounted& operator=(const RefCounted&) = delete;

    // A count that turns negative is a fatal programming error.
    void addRef() const;
    // The release that drops the last reference destroys the object.
    // Releasing an object at 0 or marked NOT_REF_COUNTED is fatal.
    void release() const;

    std::int32_t getRefCount() const { return mRefCount.load(); }

protected:
    virtual ~RefCounted() = default;
    virtual void destroySelf();

private:
    mutable std::atomic<std::int32_t> mRefCount{1};
};
} // namespace XeCoreInt
