#include "httprequestqueue.h"

#include "xeerror.h"

namespace XeCore
{
HttpRequestQueue* HttpRequestQueue::sInstance = nullptr;

void HttpRequestQueue::init()
{
    XE_ASSERT(! sInstance);
    sInstance = new HttpRequestQueue();
}

void HttpRequestQueue::term()
{
    if (sInstance)
    {
        sInstance->release();
        sInstance = nullptr;
    }
}

HttpStatus HttpRequestQueue::addOp(const HttpOperation::ptr_t& op)
{
    bool wasEmpty = false;
    {
        std::lock_guard<std::mutex> lock(mQueueMutex);
        if (mQueueStopped)
        {
            return HttpStatus(HttpStatus::TYPE_CORE, CORE_SHUTTING_DOWN);
        }
        wasEmpty = mQueue.empty();
        mQueue.push_back(op);
    }
    if (wasEmpty)
    {
        mQueueCV.notify_all();
    }
    return HttpStatus();
}

void HttpRequestQueue::fetchAll(bool wait, OpContainer& ops)
{
    XE_ASSERT(ops.empty());
    std::unique_lock<std::mutex> lock(mQueueMutex);
    while (mQueue.empty())
    {
        if (!wait || mQueueStopped)
        {
            return;
        }
        mQueueCV.wait(lock);
    }
    mQueue.swap(ops);
}

bool HttpRequestQueue::stopQueue()
{
    bool stoppedNow = false;
    {
        std::lock_guard<std::mutex> lock(mQueueMutex);
        stoppedNow = !mQueueStopped;
        mQueueStopped = true;
    }
    mQueueCV.notify_all();
    return stoppedNow;
}
} // namespace XeCore
