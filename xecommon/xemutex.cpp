#include "xemutex.h"

#include <pthread.h>
#include <unistd.h>

#include "xeerror.h"

namespace
{
// The kernel id of the calling thread, asked for once per thread: every lock
// and unlock needs it, and a system call each time would cost more than the
// lock itself. 0 means "not asked yet".
thread_local uint32_t tThreadId = 0;

// A forked child runs on a new kernel thread but inherits the parent's copy
// of the calling thread's cache; it must ask again.
void forgetThreadIdInChild()
{
    tThreadId = 0;
}

uint32_t askThreadId()
{
    static const bool sForkHandlerInstalled = [] {
        return pthread_atfork(nullptr, nullptr, forgetThreadIdInChild) == 0;
    }();
    (void)sForkHandlerInstalled;
    // Kernel thread ids are positive, so 0 can mean "no owner".
    tThreadId = static_cast<uint32_t>(gettid());
    return tThreadId;
}
} // namespace

uint32_t XeMutex::currentThreadId()
{
    const uint32_t id = tThreadId;
    return id != 0 ? id : askThreadId();
}

// mLockingThread is stored relaxed: only the owning thread ever stores its own
// id there, so a thread reads its own id exactly when it holds the lock, and
// the ordering of the guarded data comes from mMutex itself. (A full-fence
// store would cost as much as the lock.)

void XeMutex::lock()
{
    const uint32_t self = currentThreadId();
    if (mLockingThread.load() == self)
    {
        ++mCount;
        return;
    }
    mMutex.lock();
    mLockingThread.store(self, std::memory_order_relaxed);
}

void XeMutex::unlock()
{
    // Releasing another thread's lock would hand its critical section to
    // whoever comes next; catch the caller's mistake where it is made.
    XE_ASSERT(mLockingThread.load() == currentThreadId());
    if (mCount != 0)
    {
        --mCount;
        return;
    }
    mLockingThread.store(0, std::memory_order_relaxed);
    mMutex.unlock();
}

bool XeMutex::trylock()
{
    const uint32_t self = currentThreadId();
    if (mLockingThread.load() == self)
    {
        ++mCount;
        return true;
    }
    if (!mMutex.try_lock())
    {
        return false;
    }
    mLockingThread.store(self, std::memory_order_relaxed);
    return true;
}

bool XeMutex::isLocked()
{
    if (!mMutex.try_lock())
    {
        return true;
    }
    mMutex.unlock();
    return false;
}

void XeCondition::wait()
{
    std::unique_lock<std::mutex> guard(mMutex);
    mCond.wait(guard);
}

void XeCondition::waitLocked()
{
    XE_ASSERT(mLockingThread.load() == currentThreadId());
    const uint32_t count = mCount;
    const uint32_t self = mLockingThread.load();
    mCount = 0;
    mLockingThread.store(0);
    std::unique_lock<std::mutex> guard(mMutex, std::adopt_lock);
    mCond.wait(guard);
    guard.release();
    mLockingThread.store(self);
    mCount = count;
}

void XeCondition::signal()
{
    mCond.notify_one();
}

void XeCondition::broadcast()
{
    mCond.notify_all();
}

XeSharedMutex::XeSharedMutex() : mLockingThreads(8) {}

void XeSharedMutex::lockShared()
{
    const uint32_t self = XeMutex::currentThreadId();
    {
        std::lock_guard<std::mutex> guard(mLockMutex);
        auto it = mLockingThreads.find(self);
        if (it != mLockingThreads.end())
        {
            ++it->second;
            return;
        }
    }
    mSharedMutex.lock_shared();
    std::lock_guard<std::mutex> guard(mLockMutex);
    mLockingThreads[self] = 1;
    mIsShared = true;
}

void XeSharedMutex::lockExclusive()
{
    const uint32_t self = XeMutex::currentThreadId();
    {
        std::lock_guard<std::mutex> guard(mLockMutex);
        auto it = mLockingThreads.find(self);
        if (it != mLockingThreads.end())
        {
            if (mIsShared)
            {
                XE_ERRS()
                    << "ASSERT (The current thread is already locked SHARED and can't be locked EXCLUSIVE)";
            }
            ++it->second;
            return;
        }
    }
    mSharedMutex.lock();
    std::lock_guard<std::mutex> guard(mLockMutex);
    mLockingThreads[self] = 1;
    mIsShared = false;
}

void XeSharedMutex::unlockShared()
{
    release(true);
}

void XeSharedMutex::unlockExclusive()
{
    release(false);
}

void XeSharedMutex::release(bool shared)
{
    std::lock_guard<std::mutex> guard(mLockMutex);
    auto it = mLockingThreads.find(XeMutex::currentThreadId());
    if (it == mLockingThreads.end())
    {
        return;
    }
    if (it->second < 2)
    {
        // Releasing the underlying lock in the other mode than it was taken
        // in would corrupt it; the outermost acquisition decided the mode.
        XE_ASSERT(shared == mIsShared);
        mLockingThreads.erase(it);
        if (shared)
        {
            mSharedMutex.unlock_shared();
        }
        else
        {
            mSharedMutex.unlock();
        }
        return;
    }
    --it->second;
}
