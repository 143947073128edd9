#pragma once

// A bounded FIFO shared between threads and coroutines.
//
// The conditions are Boost.Fiber primitives: a coroutine that blocks on a full
// or empty queue suspends only itself, and the other coroutines of its thread
// keep running; a plain thread blocks. The lock guarding the items is a plain
// mutex: it is held only for a few steps that never suspend (the waits give
// it up first), and unlike the fiber mutex, whose try-lock always passes
// control to the fiber scheduler, it costs next to nothing uncontended, which
// is what each tryPush and tryPop of a run of pending work meets.

#include "xeexception.h"

#include <boost/fiber/condition_variable.hpp>

#include <cstddef>
#include <deque>
#include <mutex>
#include <thread>
#include <utility>

class XeThreadSafeQueueError : public XeException
{
public:
    explicit XeThreadSafeQueueError(const std::string& what) : XeException(what) {}
};

// Raised by push on a closed queue and by pop on a closed, empty queue.
class XeThreadSafeQueueInterrupt : public XeThreadSafeQueueError
{
public:
    XeThreadSafeQueueInterrupt() : XeThreadSafeQueueError("queue operation interrupted") {}
};

template <typename ElementT>
class XeThreadSafeQueue
{
public:
    using value_type = ElementT;

    explicit XeThreadSafeQueue(std::size_t capacity = 1024) : mCapacity(capacity) {}
    virtual ~XeThreadSafeQueue() = default;

    XeThreadSafeQueue(const XeThreadSafeQueue&) = delete;
    XeThreadSafeQueue& operator=(const XeThreadSafeQueue&) = delete;

    // Appends, waiting while the queue is full; false when it is or becomes
    // closed.
    template <typename T>
    bool pushIf(T&& element)
    {
        bool wake;
        {
            lock_t lock(mLock);
            if (mClosed)
            {
                return false;
            }
            while (mStorage.size() >= mCapacity)
            {
                waitCounted(mCapacityCond, mPushersWaiting, lock);
                if (mClosed)
                {
                    return false;
                }
            }
            mStorage.push_back(std::forward<T>(element));
            wake = mPoppersWaiting != 0;
        }
        if (wake)
        {
            mEmptyCond.notify_one();
        }
        return true;
    }

    // As pushIf, but a closed queue raises XeThreadSafeQueueInterrupt.
    template <typename T>
    void push(T&& element)
    {
        if (!pushIf(std::forward<T>(element)))
        {
            XE_THROW(XeThreadSafeQueueInterrupt());
        }
    }

    // Appends without waiting; false when the lock is busy or the queue is
    // closed or full.
    template <typename T>
    bool tryPush(T&& element)
    {
        ElementT copy(std::forward<T>(element));
        bool wake;
        {
            lock_t lock(mLock, std::try_to_lock);
            if (!lock.owns_lock() || mClosed || mStorage.size() >= mCapacity)
            {
                return false;
            }
            mStorage.push_back(std::move(copy));
            wake = mPoppersWaiting != 0;
        }
        if (wake)
        {
            mEmptyCond.notify_one();
        }
        return true;
    }

    // Takes the front item, waiting while the queue is empty. Items queued
    // before close are still delivered; a closed, empty queue raises
    // XeThreadSafeQueueInterrupt.
    ElementT pop()
    {
        lock_t lock(mLock);
        bool yielded = false;
        while (mStorage.empty())
        {
            if (mClosed)
            {
                lock.unlock();
                XE_THROW(XeThreadSafeQueueInterrupt());
            }
            if (!yielded)
            {
                // Sleeping goes through the fiber scheduler and waking costs
                // the poster a kernel call made under the scheduler's spin
                // lock. Give the processor away once first: a poster sharing
                // it gets to finish and post more, which are then taken in
                // one run instead of one sleep per item.
                yielded = true;
                lock.unlock();
                std::this_thread::yield();
                lock.lock();
                continue;
            }
            waitCounted(mEmptyCond, mPoppersWaiting, lock);
        }
        return takeFront(lock);
    }

    // Takes the front item without waiting; false when the lock is busy or
    // the queue is empty.
    bool tryPop(ElementT& element)
    {
        lock_t lock(mLock, std::try_to_lock);
        if (!lock.owns_lock() || mStorage.empty())
        {
            return false;
        }
        // Assigned after the lock is given up: what the element held before
        // is destroyed here, and its destructor may use this queue.
        element = takeFront(lock);
        return true;
    }

    // No new items from now on; every waiter is woken. Idempotent.
    void close()
    {
        {
            lock_t lock(mLock);
            mClosed = true;
        }
        mCapacityCond.notify_all();
        mEmptyCond.notify_all();
    }

    bool isClosed()
    {
        lock_t lock(mLock);
        return mClosed;
    }

    // Closed and empty: nothing more will come out.
    bool done()
    {
        lock_t lock(mLock);
        return mClosed && mStorage.empty();
    }

    std::size_t size()
    {
        lock_t lock(mLock);
        return mStorage.size();
    }

protected:
    using lock_t = std::unique_lock<std::mutex>;

    // Removes the front item of a non-empty queue, gives up the lock and
    // wakes a waiting pusher, if any.
    ElementT takeFront(lock_t& lock)
    {
        ElementT element(std::move(mStorage.front()));
        mStorage.pop_front();
        const bool wake = mPushersWaiting != 0;
        lock.unlock();
        if (wake)
        {
            mCapacityCond.notify_one();
        }
        return element;
    }

    // Waits once on the condition, counted among its waiters meanwhile: the
    // other side signals only when the count says someone waits, since a
    // signal costs a trip through the fiber scheduler's own lock even when
    // nobody listens. The count is kept under mLock, which the wait holds
    // until this waiter is queued on the condition, so no signal is missed.
    static void waitCounted(boost::fibers::condition_variable_any& condition, std::size_t& waiters, lock_t& lock)
    {
        ++waiters;
        condition.wait(lock);
        --waiters;
    }

    std::deque<ElementT> mStorage;
    std::size_t mCapacity;
    bool mClosed = false;
    std::mutex mLock;
    boost::fibers::condition_variable_any mCapacityCond;
    boost::fibers::condition_variable_any mEmptyCond;
    // Blocked in pushIf on a full queue, and in pop on an empty one.
    std::size_t mPushersWaiting = 0;
    std::size_t mPoppersWaiting = 0;
};
