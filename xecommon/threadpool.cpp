#include "threadpool.h"

#include "commoncontrol.h"
#include "xeerror.h"
#include "xeevents.h"
#include "xesdserialize.h"

#include <boost/fiber/algo/round_robin.hpp>
#include <boost/fiber/operations.hpp>

#include <chrono>

namespace
{
// Round robin that never waits for a notification: an idle pool thread polls
// every millisecond, which keeps work items posted from other threads from
// waiting on a wake-up that the queue does not send.
class sleepy_robin : public boost::fibers::algo::round_robin
{
public:
    void suspend_until(const std::chrono::steady_clock::time_point&) noexcept override
    {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }

    void notify() noexcept override {}
};
} // namespace

namespace Xe
{
ThreadPoolBase::ThreadPoolBase(const std::string& name, std::size_t threads, WorkQueueBase* queue,
                               bool autoShutdown)
    : XeInstanceTracker<ThreadPoolBase, std::string>(name),
      mQueue(queue),
      mAutomaticShutdown(autoShutdown),
      mName("ThreadPool:" + name),
      mThreadCount(getConfiguredWidth(name, threads))
{
}

ThreadPoolBase::~ThreadPoolBase()
{
    close();
    // The registry may already be gone at process exit; fetching it then
    // would build a fresh one.
    if (!XeEventPumps::wasDeleted())
    {
        XeEventPumps::getInstance()->obtain("XeApp").stopListening(mName);
    }
    // Threads that could not be joined (close called from one of them)
    // must not end the process when their handles go.
    for (auto& entry : mThreads)
    {
        if (entry.second.joinable())
        {
            entry.second.detach();
        }
    }
}

std::size_t ThreadPoolBase::getConfiguredWidth(const std::string& name, std::size_t dft)
{
    XeSD poolSizes;
    try
    {
        poolSizes = Xe::CommonControl::getValue("Global", "ThreadPoolSizes");
    }
    catch (const Xe::CommonControl::Error& error)
    {
        XE_WARNS("ThreadPool") << "Can't check 'ThreadPoolSizes': " << error.what();
    }
    if (poolSizes.isUndefined())
    {
        XE_WARNS("ThreadPool") << "No 'ThreadPoolSizes' setting for ThreadPool '" << name << "'";
    }
    XE_DEBUGS("ThreadPool") << "ThreadPoolSizes = " << poolSizes;
    const XeSD& entry = poolSizes.at(name);
    if (!entry.isInteger())
    {
        return dft;
    }
    // A zero or negative entry would become a huge unsigned width.
    if (entry.toInteger() < 1)
    {
        XE_WARNS("ThreadPool") << "Ignoring 'ThreadPoolSizes' entry " << entry.toInteger() << " for ThreadPool '"
                               << name << "'";
        return dft;
    }
    std::size_t width = static_cast<std::size_t>(entry.toInteger());
    if (width > MAX_WIDTH)
    {
        XE_WARNS("ThreadPool") << "Capping 'ThreadPoolSizes' entry " << width << " for ThreadPool '" << name
                               << "' at " << MAX_WIDTH;
        width = MAX_WIDTH;
    }
    return width;
}

void ThreadPoolBase::start()
{
    for (std::size_t i = 1; i <= mThreadCount; ++i)
    {
        std::string threadName = mName + ":" + std::to_string(i) + "/" + std::to_string(mThreadCount);
        mThreads.emplace_back(threadName, std::thread([this, threadName]() { threadEntry(threadName); }));
    }
    if (mAutomaticShutdown)
    {
        XeEventPumps::getInstance()->obtain("XeApp").listen(mName,
                                                            [this](const XeSD& event)
                                                            {
                                                                std::string status = event.at("status").toString();
                                                                if (status != "running")
                                                                {
                                                                    XE_DEBUGS("ThreadPool")
                                                                        << mName << " saw " << status;
                                                                    close();
                                                                }
                                                                return false;
                                                            });
    }
}

void ThreadPoolBase::close()
{
    const std::thread::id self = std::this_thread::get_id();
    bool toJoin = false;
    for (const auto& entry : mThreads)
    {
        toJoin = toJoin || (entry.second.joinable() && entry.second.get_id() != self);
    }
    if (mQueue->isClosed() && !toJoin)
    {
        return;
    }
    XE_DEBUGS("ThreadPool") << mName << " closing queue and joining threads";
    mQueue->close();
    for (auto& entry : mThreads)
    {
        if (entry.second.joinable() && entry.second.get_id() != self)
        {
            XE_DEBUGS("ThreadPool") << mName << " waiting on thread " << entry.first;
            entry.second.join();
        }
    }
    XE_DEBUGS("ThreadPool") << mName << " shutdown complete";
}

void ThreadPoolBase::detachThreads()
{
    if (mAutomaticShutdown && !XeEventPumps::wasDeleted())
    {
        XeEventPumps::getInstance()->obtain("XeApp").stopListening(mName);
    }
    for (auto& entry : mThreads)
    {
        if (entry.second.joinable())
        {
            XE_DEBUGS("ThreadPool") << mName << " detaching thread " << entry.first;
            entry.second.detach();
        }
    }
}

void ThreadPoolBase::run()
{
    mQueue->runUntilClose();
}

std::vector<std::string> ThreadPoolBase::getThreadNames() const
{
    std::vector<std::string> names;
    for (const auto& entry : mThreads)
    {
        names.push_back(entry.first);
    }
    return names;
}

void ThreadPoolBase::threadEntry(const std::string& name)
{
    // Fibers launched by work items get Boost's fixed-size stacks (128 KiB),
    // scheduled by the polling round robin.
    boost::fibers::use_scheduling_algorithm<sleepy_robin>();
    XE_DEBUGS("ThreadPool") << name << " starting";
    run();
    XE_DEBUGS("ThreadPool") << name << " stopping";
}
} // namespace Xe
