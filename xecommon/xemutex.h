#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <shared_mutex>
#include <unordered_map>

// A mutex that its owning thread may lock again: the owner's further locks
// are counted on top of one plain (non-recursive) mutex, and it is free again
// once it has been unlocked as often as it was locked.
class XeMutex
{
public:
    XeMutex() = default;
    virtual ~XeMutex() = default;

    XeMutex(const XeMutex&) = delete;
    XeMutex& operator=(const XeMutex&) = delete;

    void lock();
    // Unlocking a mutex the calling thread does not own is a fatal error.
    void unlock();
    // Locks without waiting when the mutex is free or already the caller's.
    bool trylock();
    // True while any thread holds the mutex, the caller included.
    bool isLocked();

    // The calling thread's OS id, as stored in mLockingThread (never 0).
    static uint32_t currentThreadId();

protected:
    std::mutex mMutex;
    uint32_t mCount = 0; // locks by the owner beyond the first
    // Read without holding mMutex by every thread that asks whether it is the
    // owner, hence atomic; 0 when free.
    std::atomic<uint32_t> mLockingThread{0};
};

// An XeMutex with a condition variable bound to its plain mutex.
//
// wait() takes the plain mutex itself (not through lock(), so it does not
// re-enter), waits once and releases it; there is no predicate loop, callers
// test their own condition again. A thread must not hold the condition through
// lock() while it waits. signal() and broadcast() take no lock.
class XeCondition : public XeMutex
{
public:
    void wait();
    // Waits once while the caller holds the condition through lock() (any
    // number of times): the hold is given up for the wait and taken back,
    // with its count, before returning. A waiter that tests its predicate
    // while holding the condition cannot miss a signal sent under the same
    // hold. Spurious wake-ups happen; callers loop on their predicate.
    void waitLocked();
    void signal();
    void broadcast();

private:
    std::condition_variable mCond;
};

// A reader/writer lock that a thread may re-enter. The outermost acquisition
// decides the mode: a thread holding it exclusively may also take it shared
// (counted on the same entry), but a thread holding it shared may not take it
// exclusively (fatal error). The last release must be of the outermost mode.
class XeSharedMutex
{
public:
    XeSharedMutex();

    XeSharedMutex(const XeSharedMutex&) = delete;
    XeSharedMutex& operator=(const XeSharedMutex&) = delete;

    void lockShared();
    void unlockShared();
    void lockExclusive();
    void unlockExclusive();

private:
    void release(bool shared);

    std::shared_mutex mSharedMutex;
    std::mutex mLockMutex; // guards the two fields below; never held while blocking on mSharedMutex
    std::unordered_map<uint32_t, uint32_t> mLockingThreads; // thread id -> times taken
    bool mIsShared = false;                                 // mode of the last acquisition
};

// Scoped lock over an XeMutex; a null mutex makes it do nothing.
class XeMutexLock
{
public:
    explicit XeMutexLock(XeMutex* mutex) : mMutex(mutex)
    {
        if (mMutex)
        {
            mMutex->lock();
        }
    }
    ~XeMutexLock()
    {
        if (mMutex)
        {
            mMutex->unlock();
        }
    }
    XeMutexLock(const XeMutexLock&) = delete;
    XeMutexLock& operator=(const XeMutexLock&) = delete;

private:
    XeMutex* mMutex;
};

// Scoped single try at an XeMutex; isLocked() tells whether it succeeded.
class XeMutexTrylock
{
public:
    explicit XeMutexTrylock(XeMutex* mutex) : mMutex(mutex), mLocked(mutex && mutex->trylock()) {}
    ~XeMutexTrylock()
    {
        if (mLocked)
        {
            mMutex->unlock();
        }
    }
    XeMutexTrylock(const XeMutexTrylock&) = delete;
    XeMutexTrylock& operator=(const XeMutexTrylock&) = delete;

    bool isLocked() const { return mLocked; }

private:
    XeMutex* mMutex;
    bool mLocked;
};

// Scoped lock over a standard mutex that may be released early. A null mutex
// leaves it unlocked. Locking may throw std::system_error, as the standard
// mutex does on a detected deadlock.
class XeScopedLock
{
public:
    explicit XeScopedLock(std::mutex* mutex) : mMutex(mutex)
    {
        if (mMutex)
        {
            mMutex->lock();
            mLocked = true;
        }
    }
    ~XeScopedLock() { unlock(); }
    XeScopedLock(const XeScopedLock&) = delete;
    XeScopedLock& operator=(const XeScopedLock&) = delete;

    bool isLocked() const { return mLocked; }
    void unlock()
    {
        if (mLocked)
        {
            mMutex->unlock();
            mLocked = false;
        }
    }

private:
    std::mutex* mMutex;
    bool mLocked = false;
};

// The APR pool code knows the scoped standard-mutex lock by this name.
using XeStdMutexGuard = XeScopedLock;

// Scoped shared hold of an XeSharedMutex; a null mutex makes it do nothing.
class XeSharedMutexReadLock
{
public:
    explicit XeSharedMutexReadLock(XeSharedMutex* mutex) : mMutex(mutex)
    {
        if (mMutex)
        {
            mMutex->lockShared();
        }
    }
    ~XeSharedMutexReadLock()
    {
        if (mMutex)
        {
            mMutex->unlockShared();
        }
    }
    XeSharedMutexReadLock(const XeSharedMutexReadLock&) = delete;
    XeSharedMutexReadLock& operator=(const XeSharedMutexReadLock&) = delete;

private:
    XeSharedMutex* mMutex;
};

// Scoped exclusive hold of an XeSharedMutex; a null mutex makes it do nothing.
class XeSharedMutexWriteLock
{
public:
    explicit XeSharedMutexWriteLock(XeSharedMutex* mutex) : mMutex(mutex)
    {
        if (mMutex)
        {
            mMutex->lockExclusive();
        }
    }
    ~XeSharedMutexWriteLock()
    {
        if (mMutex)
        {
            mMutex->unlockExclusive();
        }
    }
    XeSharedMutexWriteLock(const XeSharedMutexWriteLock&) = delete;
    XeSharedMutexWriteLock& operator=(const XeSharedMutexWriteLock&) = delete;

private:
    XeSharedMutex* mMutex;
};
