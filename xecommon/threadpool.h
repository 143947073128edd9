#pragma once

// Thread pools: a named set of OS threads that all drain one work queue. The
// width comes from the "ThreadPoolSizes" setting when it names the pool, else
// from the creator's default. Every pool thread runs its items inside a
// Boost.Fiber scheduler, so an item may launch coroutines or wait on
// coroutine-aware primitives without blocking the other items.

#include "workqueue.h"
#include "xeinstancetracker.h"

#include <algorithm>
#include <cstddef>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace Xe
{
class ThreadPoolBase : public XeInstanceTracker<ThreadPoolBase, std::string>
{
public:
    // Widths beyond this are taken as a configuration mistake, not a wish.
    static constexpr std::size_t MAX_WIDTH = 256;

    // Takes over the queue. Registers under name; the width is fixed here.
    ThreadPoolBase(const std::string& name, std::size_t threads, WorkQueueBase* queue,
                   bool autoShutdown = true);
    ~ThreadPoolBase() override;

    ThreadPoolBase(const ThreadPoolBase&) = delete;
    ThreadPoolBase& operator=(const ThreadPoolBase&) = delete;

    // The "ThreadPoolSizes" entry for the pool when it is a usable integer,
    // else the default.
    static std::size_t getConfiguredWidth(const std::string& name, std::size_t dft);

    // Starts the threads and, when asked, the shutdown on the application's
    // status. A pool is started once.
    void start();
    // Closes the queue and joins the threads (not the calling one, should a
    // pool thread end up here through a status change it posted itself).
    virtual void close();
    // The body of every pool thread.
    virtual void run();
    // Gives up on the threads without waiting for them: each is detached and
    // the pool stops following the application's status. For threads that no
    // longer answer; whatever they still use must outlive them.
    void detachThreads();

    std::size_t getWidth() const { return mThreadCount; }
    // The names of the started threads, in start order.
    std::vector<std::string> getThreadNames() const;

protected:
    WorkQueueBase& getQueueBase() { return *mQueue; }
    // Caps the width, whatever the setting says, for a pool whose threads
    // share a resource that only one can hold; before start.
    void limitWidth(std::size_t maxWidth) { mThreadCount = std::min(mThreadCount, maxWidth); }

private:
    void threadEntry(const std::string& name);

    std::unique_ptr<WorkQueueBase> mQueue;
    std::vector<std::pair<std::string, std::thread>> mThreads;
    bool mAutomaticShutdown;
    std::string mName;
    std::size_t mThreadCount;
};

template <class QUEUE>
class ThreadPoolUsing : public ThreadPoolBase
{
public:
    ThreadPoolUsing(const std::string& name, std::size_t threads = 1, std::size_t capacity = 1024 * 1024,
                    bool autoShutdown = true)
        : ThreadPoolBase(name, threads, new QUEUE(name, capacity), autoShutdown)
    {
    }

    QUEUE& getQueue() { return static_cast<QUEUE&>(getQueueBase()); }
};

using ThreadPool = ThreadPoolUsing<WorkQueue>;
} // namespace Xe
