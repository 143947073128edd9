#pragma once

// Work for the main loop's idle pass: a list of plain (callback, data) pairs
// that the main loop runs once per pass, and conveniences that run a function
// object once at the next pass, at every pass until it returns true, once
// after an interval, or periodically until it returns true.
//
// Everything here belongs to the main thread, except that run_after_interval
// and run_periodically may also be called from other threads (their timers
// still run on the main thread).

#include "xeeventtimer.h"

#include <functional>
#include <list>
#include <utility>

class XeIdleCallbackList
{
public:
    using callback_t = void (*)(void* data);

    // Appends the pair unless the callback is null or the pair is present.
    void add(callback_t callback, void* data);
    bool contains(callback_t callback, void* data) const;
    // Removes the pair; false when it was not present.
    bool remove(callback_t callback, void* data);

    // Calls every callback with its data, in list order. A callback may
    // remove any entry, itself included: a removed entry is not called
    // afterwards. An entry appended during the pass is reached in it unless
    // the entry running when it was appended was the last.
    void callAll();

private:
    struct Entry
    {
        callback_t mCallback;
        void* mData;
        bool mRemoved; // removed during a pass, erased when the pass ends
    };
    using entries_t = std::list<Entry>;

    // The live entry holding the pair, or the end.
    template <typename ENTRIES>
    static auto find(ENTRIES& entries, callback_t callback, void* data) -> decltype(entries.begin());
    void sweep();

    entries_t mEntries;
    int mPassDepth = 0; // callAll may be re-entered from a callback
};

// The list the main loop runs once per idle pass.
extern XeIdleCallbackList idle_callbacks;

// Runs a copy of the function at the next pass of idle_callbacks, once.
void run_once_on_idle(const std::function<void()>& function);
// Runs a copy of the function at every pass of idle_callbacks until it
// returns true.
void run_on_idle_until_true(const std::function<bool()>& function);
// Runs a copy of the function once, at the first event-timer pass after the
// interval.
void run_after_interval(const std::function<void()>& function, float seconds);
// Runs a copy of the function at the first event-timer pass after each
// period, until it returns true.
void run_periodically(const std::function<bool()>& function, float seconds);

// Event timers around a function object; both throw std::bad_function_call
// from tick when the function object is empty.
class NullaryFuncEventTimer : public XeEventTimer
{
public:
    NullaryFuncEventTimer(const std::function<void()>& function, float period);
    // Calls the function and asks to be deleted.
    bool tick() override;

private:
    std::function<void()> mFunction;
};

class BoolFuncEventTimer : public XeEventTimer
{
public:
    BoolFuncEventTimer(const std::function<bool()>& function, float period);
    // Asks to be deleted when the function returns true.
    bool tick() override;

private:
    std::function<bool()> mFunction;
};
