#include "workqueue.h"

#include "xeerror.h"
#include "xeexception.h"

#include <atomic>

namespace Xe
{
std::string WorkQueueBase::makeName(const std::string& name)
{
    if (!name.empty())
    {
        return name;
    }
    static std::atomic<unsigned> sDiscriminator{0};
    return "WorkQueue" + std::to_string(sDiscriminator.fetch_add(1));
}

WorkQueueBase::WorkQueueBase(const std::string& name)
    : XeInstanceTracker<WorkQueueBase, std::string>(makeName(name)), mName(getKey())
{
    mSelf = XeInstanceTracker<WorkQueueBase, std::string>::getInstance(mName);
}

void WorkQueueBase::callWork(const Work& work)
{
    try
    {
        work();
    }
    catch (const XeContinueError&)
    {
        reportUnhandledException(__FILE__, __LINE__, __func__, "XeContinue in work queue");
    }
}

void WorkQueueBase::runUntilClose()
{
    try
    {
        for (;;)
        {
            callWork(popItem());
        }
    }
    catch (const XeThreadSafeQueueInterrupt&)
    {
        // Closed and drained.
    }
}

bool WorkQueueBase::runPending()
{
    for (Work work; tryPopItem(work);)
    {
        callWork(work);
    }
    return !done();
}

bool WorkQueueBase::runUntil(const TimePoint& until)
{
    for (Work work; std::chrono::steady_clock::now() < until && tryPopItem(work);)
    {
        callWork(work);
    }
    return !done();
}

void WorkQueueBase::postReply(const weak_t& origin, Work reply)
{
    if (std::shared_ptr<WorkQueueBase> queue = origin.lock())
    {
        // A closed origin refuses the reply, which is then dropped.
        queue->post(reply);
    }
}

WorkQueue::WorkQueue(const std::string& name, std::size_t capacity)
    : WorkQueueBase(name), mQueue(capacity)
{
}

WorkQueue::~WorkQueue()
{
    // Posters that found the queue before it left the registry get false
    // rather than a queue being torn down.
    mQueue.close();
}

WorkQueue::ptr_t WorkQueue::getInstance(const std::string& name)
{
    return std::dynamic_pointer_cast<WorkQueue>(WorkQueueBase::getInstance(name));
}

void WorkQueue::close()
{
    mQueue.close();
}

std::size_t WorkQueue::size()
{
    return mQueue.size();
}

bool WorkQueue::isClosed()
{
    return mQueue.isClosed();
}

bool WorkQueue::done()
{
    return mQueue.done();
}

bool WorkQueue::post(const Work& work)
{
    return mQueue.pushIf(work);
}

bool WorkQueue::tryPost(const Work& work)
{
    return mQueue.tryPush(work);
}

WorkQueueBase::Work WorkQueue::popItem()
{
    return mQueue.pop();
}

bool WorkQueue::tryPopItem(Work& work)
{
    return mQueue.tryPop(work);
}
} // namespace Xe
