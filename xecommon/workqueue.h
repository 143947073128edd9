#pragma once

// Named work queues: bounded FIFOs of work items (callables taking and
// returning nothing) and the loops that drain them. Queues register under
// their name, so any code can post to one found with getInstance; postTo runs
// a callable on another queue's thread and brings its result, or its
// exception, back to this queue's thread.

#include "xeinstancetracker.h"
#include "xethreadsafequeue.h"

#include <chrono>
#include <cstddef>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <type_traits>
#include <utility>

namespace Xe
{
class WorkQueueBase : public XeInstanceTracker<WorkQueueBase, std::string>
{
public:
    using Work = std::function<void()>;
    using TimePoint = std::chrono::steady_clock::time_point;
    using weak_t = std::weak_ptr<WorkQueueBase>;

    // An empty name becomes "WorkQueue" followed by a process-wide number.
    // A name already registered is a fatal error.
    explicit WorkQueueBase(const std::string& name);
    ~WorkQueueBase() override = default;

    const std::string& getName() const { return mName; }
    // Does not keep the queue alive: it expires when the queue is destroyed.
    weak_t getWeak() const { return mSelf; }

    virtual void close() = 0;
    virtual std::size_t size() = 0;
    virtual bool isClosed() = 0;
    // Closed and empty.
    virtual bool done() = 0;
    // Blocking append; false when the queue is or becomes closed.
    virtual bool post(const Work& work) = 0;
    // Non-blocking append; false when busy, closed or full.
    virtual bool tryPost(const Work& work) = 0;

    // Runs the callable on the target's thread, then the callback, with the
    // callable's result (if it has one), on this queue's thread. An exception
    // from the callable is raised again on this queue's thread instead. False
    // when the target no longer exists or is closed. Should this queue be
    // gone when the reply is ready, the reply is dropped.
    template <typename CALLABLE, typename FOLLOWUP>
    bool postTo(const weak_t& target, CALLABLE&& callable, FOLLOWUP&& callback);

    // Runs items, waiting for more, until the queue is closed and empty.
    void runUntilClose();
    // Runs the items available now; false once the queue is done.
    bool runPending();
    // Runs available items until the deadline; an item started before it
    // runs to its end. False once the queue is done.
    bool runUntil(const TimePoint& until);
    template <typename Rep, typename Period>
    bool runFor(const std::chrono::duration<Rep, Period>& timeout)
    {
        return runUntil(std::chrono::steady_clock::now() + timeout);
    }

protected:
    // Raises XeThreadSafeQueueInterrupt once the queue is closed and empty.
    virtual Work popItem() = 0;
    virtual bool tryPopItem(Work& work) = 0;

    // Runs one item. An XeContinueError is logged and swallowed; any other
    // exception leaves the run loop.
    static void callWork(const Work& work);

private:
    static std::string makeName(const std::string& name);
    // Posts the reply to the origin, if it still exists.
    static void postReply(const weak_t& origin, Work reply);

    std::string mName;
    weak_t mSelf;
};

class WorkQueue : public WorkQueueBase
{
public:
    using ptr_t = std::shared_ptr<WorkQueue>;

    explicit WorkQueue(const std::string& name = std::string(), std::size_t capacity = 1024);
    // Items still queued are destroyed without running.
    ~WorkQueue() override;

    // The queue registered under the name, or null.
    static ptr_t getInstance(const std::string& name);

    void close() override;
    std::size_t size() override;
    bool isClosed() override;
    bool done() override;
    bool post(const Work& work) override;
    bool tryPost(const Work& work) override;

protected:
    Work popItem() override;
    bool tryPopItem(Work& work) override;

private:
    XeThreadSafeQueue<Work> mQueue;
};

template <typename CALLABLE, typename FOLLOWUP>
bool WorkQueueBase::postTo(const weak_t& target, CALLABLE&& callable, FOLLOWUP&& callback)
{
    std::shared_ptr<WorkQueueBase> targetQueue = target.lock();
    if (!targetQueue)
    {
        return false;
    }
    return targetQueue->post(
        [origin = getWeak(), callable = std::forward<CALLABLE>(callable),
         callback = std::forward<FOLLOWUP>(callback)]() mutable
        {
            using Result = std::invoke_result_t<decltype(callable)&>;
            Work reply;
            try
            {
                if constexpr (std::is_void_v<Result>)
                {
                    callable();
                    reply = [callback]() mutable { callback(); };
                }
                else
                {
                    reply = [callback, result = callable()]() mutable { callback(std::move(result)); };
                }
            }
            catch (...)
            {
                reply = [error = std::current_exception()]() { std::rethrow_exception(error); };
            }
            postReply(origin, std::move(reply));
        });
}
} // namespace Xe
