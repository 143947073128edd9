#pragma once

// Runs a function on the main thread and hands its result, or the exception
// it threw, back to the calling thread. From any thread but the main one the
// call blocks until the main loop's next XeEventTimer::updateClass pass has
// run the function, so it must never be used from a thread the main loop
// itself waits for.

#include "xeeventtimer.h"
#include "xemainthread.h"

#include <atomic>
#include <future>
#include <type_traits>
#include <utility>

class XeMainThreadTask
{
public:
    // A one-shot event timer around a packaged task: due at the first pass
    // after its creation, it runs the task once and asks to be deleted.
    template <typename RESULT>
    class Task : public XeEventTimer
    {
    public:
        explicit Task(std::packaged_task<RESULT()>&& task) : XeEventTimer(0.0f), mTask(std::move(task)) {}

        bool tick() override
        {
            // The packaged task keeps the result or the exception for the
            // waiting thread; nothing escapes into the timer loop.
            mTask();
            --sPending;
            return true;
        }

    private:
        std::packaged_task<RESULT()> mTask;
    };

    template <typename CALLABLE>
    static auto runOnMainThread(CALLABLE&& callable) -> std::invoke_result_t<CALLABLE&>
    {
        using result_t = std::invoke_result_t<CALLABLE&>;
        if (is_main_thread())
        {
            return callable();
        }
        // The future is taken before the task is handed over: once the timer
        // exists, the main thread may run and delete it at any moment.
        std::packaged_task<result_t()> packaged(std::forward<CALLABLE>(callable));
        std::future<result_t> result = packaged.get_future();
        {
            // The main loop must not reach the task before it is whole.
            XeEventTimer::ConstructionLock building;
            new Task<result_t>(std::move(packaged)); // deleted by updateClass after its tick
        }
        ++sPending;
        return result.get();
    }

    // Tasks whose construction has finished and that have not run yet; lets
    // a loop that stands in for the main loop pump only while requests wait.
    static long pendingCount() { return sPending.load(); }

private:
    // Signed: the main loop may run a task before its creator has counted it.
    static inline std::atomic<long> sPending{0};
};
