#include "xeidlecallbacks.h"

#include <iterator>
#include <memory>

XeIdleCallbackList idle_callbacks;

template <typename ENTRIES>
auto XeIdleCallbackList::find(ENTRIES& entries, callback_t callback, void* data) -> decltype(entries.begin())
{
    for (auto entry = entries.begin(); entry != entries.end(); ++entry)
    {
        if (!entry->mRemoved && entry->mCallback == callback && entry->mData == data)
        {
            return entry;
        }
    }
    return entries.end();
}

void XeIdleCallbackList::add(callback_t callback, void* data)
{
    if (callback && find(mEntries, callback, data) == mEntries.end())
    {
        mEntries.push_back(Entry{callback, data, false});
    }
}

bool XeIdleCallbackList::contains(callback_t callback, void* data) const
{
    return find(mEntries, callback, data) != mEntries.end();
}

bool XeIdleCallbackList::remove(callback_t callback, void* data)
{
    const auto entry = find(mEntries, callback, data);
    if (entry == mEntries.end())
    {
        return false;
    }
    if (mPassDepth > 0)
    {
        // A pass may hold this entry as the one to run next: keep the node
        // until the pass is over.
        entry->mRemoved = true;
    }
    else
    {
        mEntries.erase(entry);
    }
    return true;
}

void XeIdleCallbackList::sweep()
{
    mEntries.remove_if([](const Entry& entry) { return entry.mRemoved; });
}

void XeIdleCallbackList::callAll()
{
    // Ends the pass however it is left, a throwing callback included.
    struct Pass
    {
        XeIdleCallbackList& mList;
        explicit Pass(XeIdleCallbackList& list) : mList(list) { ++mList.mPassDepth; }
        ~Pass()
        {
            if (--mList.mPassDepth == 0)
            {
                mList.sweep();
            }
        }
    } pass(*this);

    auto entry = mEntries.begin();
    while (entry != mEntries.end())
    {
        // The successor is taken before the call, as the end of the pass is:
        // nodes are not erased while a pass runs, so it stays valid.
        const auto next = std::next(entry);
        if (!entry->mRemoved)
        {
            entry->mCallback(entry->mData);
        }
        entry = next;
    }
}

namespace
{
template <typename FUNCTION>
struct Holder
{
    FUNCTION mFunction;
};

using OnceHolder = Holder<std::function<void()>>;
using RepeatHolder = Holder<std::function<bool()>>;

void onceTrampoline(void* data)
{
    std::unique_ptr<OnceHolder> holder(static_cast<OnceHolder*>(data));
    idle_callbacks.remove(&onceTrampoline, data);
    holder->mFunction(); // throws std::bad_function_call when empty
}

void repeatTrampoline(void* data)
{
    auto* holder = static_cast<RepeatHolder*>(data);
    if (!holder->mFunction)
    {
        // It could never finish: report it once rather than at every pass.
        idle_callbacks.remove(&repeatTrampoline, data);
        delete holder;
        throw std::bad_function_call();
    }
    if (holder->mFunction())
    {
        idle_callbacks.remove(&repeatTrampoline, data);
        delete holder;
    }
}
} // namespace

void run_once_on_idle(const std::function<void()>& function)
{
    idle_callbacks.add(&onceTrampoline, new OnceHolder{function});
}

void run_on_idle_until_true(const std::function<bool()>& function)
{
    idle_callbacks.add(&repeatTrampoline, new RepeatHolder{function});
}

void run_after_interval(const std::function<void()>& function, float seconds)
{
    XeEventTimer::ConstructionLock building;
    new NullaryFuncEventTimer(function, seconds); // deleted by the timer pass after its tick
}

void run_periodically(const std::function<bool()>& function, float seconds)
{
    XeEventTimer::ConstructionLock building;
    new BoolFuncEventTimer(function, seconds); // deleted by the timer pass once it returns true
}

NullaryFuncEventTimer::NullaryFuncEventTimer(const std::function<void()>& function, float period)
    : XeEventTimer(period), mFunction(function)
{
}

bool NullaryFuncEventTimer::tick()
{
    mFunction();
    return true;
}

BoolFuncEventTimer::BoolFuncEventTimer(const std::function<bool()>& function, float period)
    : XeEventTimer(period), mFunction(function)
{
}

bool BoolFuncEventTimer::tick()
{
    return mFunction();
}
