#pragma once

// A bounded FIFO shared between threads and coroutines.
//
// The lock and the conditions are Boost.Fiber primitives: a coroutine that
// blocks on a full or empty queue suspends only itself, and the other
// coroutines of its thread keep running; a plain thread blocks.

#include "xeexception.h"

#include <boost/fiber/condition_variable.hpp>
#include <boost/fiber/mutex.hpp>

#include <cstddef>
#include <deque>
#include <mutex>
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
        {
            lock_t lock(mLock);
            if (mClosed)
            {
                return false;
            }
            while (mStorage.size() >= mCapacity)
            {
                mCapacityCond.wait(lock);
                if (mClosed)
                {
                    return false;
                }
            }
            mStorage.push_back(std::forward<T>(element));
        }
        mEmptyCond.notify_one();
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
        {
            lock_t lock(mLock, std::try_to_lock);
            if (!lock.owns_lock() || mClosed || mStorage.size() >= mCapacity)
            {
                return false;
            }
            mStorage.push_back(std::move(copy));
        }
        mEmptyCond.notify_one();
        return true;
    }

    // Takes the front item, waiting while the queue is empty. Items queued
    // before close are still delivered; a closed, empty queue raises
    // XeThreadSafeQueueInterrupt.
    ElementT pop()
    {
        lock_t lock(mLock);
        while (mStorage.empty())
        {
            if (mClosed)
            {
                lock.unlock();
                XE_THROW(XeThreadSafeQueueInterrupt());
            }
            mEmptyCond.wait(lock);
        }
        ElementT element(std::move(mStorage.front()));
        mStorage.pop_front();
        lock.unlock();
        mCapacityCond.notify_one();
        return element;
    }

    // Takes the front item without waiting; false when the lock is busy or
    // the queue is empty.
    bool tryPop(ElementT& element)
    {
        {
            lock_t lock(mLock, std::try_to_lock);
            if (!lock.owns_lock() || mStorage.empty())
            {
                return false;
            }
            element = std::move(mStorage.front());
            mStorage.pop_front();
        }
        mCapacityCond.notify_one();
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
    using lock_t = std::unique_lock<boost::fibers::mutex>;

    std::deque<ElementT> mStorage;
    std::size_t mCapacity;
    bool mClosed = false;
    boost::fibers::mutex mLock;
    boost::fibers::condition_variable mCapacityCond;
    boost::fibers::condition_variable mEmptyCond;
};
