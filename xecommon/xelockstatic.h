#pragma once

// Locked access to a function-local static data block that carries its own
// mutex (member mMutex). The block is created on first use under thread-safe
// static initialisation; the accessor locks its mutex for its own lifetime or
// until unlock().
//
// A block is destroyed at process exit unless its type declares
//     static constexpr bool sDestroyAtExit = false;
// for state that code running during exit may still reach.

#include <mutex>

namespace xethread
{

template <typename Static>
class LockStatic
{
public:
    LockStatic() : mData(getStatic()), mLock(mData->mMutex) {}

    LockStatic(const LockStatic&) = delete;
    LockStatic& operator=(const LockStatic&) = delete;

    Static* get() const { return mData; }
    Static* operator->() const { return mData; }
    Static& operator*() const { return *mData; }

    // Releases the mutex before the end of the accessor's scope.
    void unlock() { mLock.unlock(); }

private:
    static constexpr bool destroyAtExit()
    {
        if constexpr (requires { Static::sDestroyAtExit; })
        {
            return Static::sDestroyAtExit;
        }
        else
        {
            return true;
        }
    }

    static Static* getStatic()
    {
        if constexpr (destroyAtExit())
        {
            static Static sData;
            return &sData;
        }
        else
        {
            static Static* sData = new Static;
            return sData;
        }
    }

    Static* mData;
    std::unique_lock<decltype(Static::mMutex)> mLock;
};

} // namespace xethread
