#pragma once

// A holder for a value that is set some time later, typically a global
// pointer to a service that start-up creates (the message system). Code that
// needs the value asks callWhenReady(): the callback runs at once when the
// value is there, or is queued and runs when the value is set.
//
// The queues live in XePounceableQueueSingleton, keyed by the holder, rather
// than in the holder itself: a holder with static storage may be asked for
// callbacks by other static initialisers before its own constructor has run.
//
// Holders and their queues belong to the main thread; nothing is locked.

#include "xesingleton.h"

#include <functional>
#include <map>
#include <utility>
#include <vector>

template <typename T>
class XePounceableQueueSingleton : public XeSingleton<XePounceableQueueSingleton<T>>
{
    friend class XeSingleton<XePounceableQueueSingleton<T>>;

public:
    using func_t = std::function<void(const T&)>;
    using queue_t = std::vector<func_t>;

    // The callbacks waiting for one holder, created empty on first use.
    queue_t& queueFor(const void* holder) { return mQueues[holder]; }

    // Takes the holder's callbacks out, leaving no entry behind.
    queue_t takeQueue(const void* holder)
    {
        queue_t taken;
        auto found = mQueues.find(holder);
        if (found != mQueues.end())
        {
            taken.swap(found->second);
            mQueues.erase(found);
        }
        return taken;
    }

    void dropQueue(const void* holder) { mQueues.erase(holder); }

private:
    XePounceableQueueSingleton() = default;
    void mustDeclareAsSingleton() override {}

    std::map<const void*, queue_t> mQueues;
};

template <typename T>
class XePounceable
{
public:
    using func_t = typename XePounceableQueueSingleton<T>::func_t;

    XePounceable(T value = T()) : mHeld(std::move(value)) {}
    XePounceable(const XePounceable&) = delete;
    XePounceable& operator=(const XePounceable&) = delete;
    ~XePounceable()
    {
        // At exit the queue singleton may already be gone; never revive it.
        if (XePounceableQueueSingleton<T>::isInitialized())
        {
            XePounceableQueueSingleton<T>::getInstance()->dropQueue(this);
        }
    }

    const T& get() const { return mHeld; }
    operator T() const { return mHeld; }
    const T& operator->() const { return mHeld; }
    explicit operator bool() const { return static_cast<bool>(mHeld); }

    // Stores the value. A set value then runs the callbacks queued so far,
    // in the order they came, and drops them; an unset one only stores.
    XePounceable& operator=(T value)
    {
        set(std::move(value));
        return *this;
    }
    void set(T value)
    {
        mHeld = std::move(value);
        if (!mHeld)
        {
            return;
        }
        // Taken out first: a callback may queue again or reset the value.
        const auto queued = XePounceableQueueSingleton<T>::getInstance()->takeQueue(this);
        const T ready = mHeld;
        for (const auto& callback : queued)
        {
            callback(ready);
        }
    }
    void reset() { set(T()); }

    // Runs the callback with the value now if it is set, else when it is set.
    void callWhenReady(func_t callback)
    {
        if (mHeld)
        {
            callback(mHeld);
        }
        else
        {
            XePounceableQueueSingleton<T>::getInstance()->queueFor(this).push_back(std::move(callback));
        }
    }

private:
    T mHeld;
};
