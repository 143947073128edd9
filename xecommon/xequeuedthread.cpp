#include "xequeuedthread.h"

#include "xeerror.h"

#include <thread>
#include <vector>

XeQueuedThread::QueuedRequest::QueuedRequest(handle_t handle, uint32_t flags)
    : XeSimpleHashEntry<handle_t>(handle), mFlags(flags)
{
}

XeQueuedThread::QueuedRequest::~QueuedRequest()
{
    XE_ASSERT(mStatus == STATUS_DELETE);
}

void XeQueuedThread::QueuedRequest::finishRequest(bool) {}

void XeQueuedThread::QueuedRequest::deleteRequest()
{
    XE_ASSERT(mStatus != STATUS_INPROGRESS);
    setStatus(STATUS_DELETE);
    delete this;
}

XeQueuedThread::XeQueuedThread(const std::string& name, bool threaded, bool startPaused)
    : XeThread(name), mThreaded(threaded), mRequestQueue(std::make_shared<Xe::WorkQueue>(name, 1024 * 1024))
{
    if (Xe::WorkQueue::ptr_t mainloop = Xe::WorkQueue::getInstance("mainloop"))
    {
        mMainQueue = mainloop->getWeak();
    }
    if (mThreaded)
    {
        if (startPaused)
        {
            pause();
        }
        start();
    }
}

XeQueuedThread::~XeQueuedThread()
{
    XeQueuedThread::shutdown();
}

void XeQueuedThread::shutdown()
{
    if (mShutDown)
    {
        return;
    }
    mShutDown = true;
    setQuitting();
    unpause();

    bool stopped = true;
    if (mThreaded)
    {
        // Closed even with steps still queued: the thread drains them, each
        // aborting its request, and then leaves its loop.
        mRequestQueue->close();
        int steps = 0;
        while (!isStopped() && steps++ < SHUTDOWN_WAIT_STEPS)
        {
            std::this_thread::sleep_for(SHUTDOWN_WAIT_STEP);
            yield();
        }
        if (!isStopped())
        {
            stopped = false;
            XE_WARNS("THREAD") << "~XeQueuedThread (" << getName() << ") timed out!";
        }
    }

    if (!stopped)
    {
        // The thread may still be inside a request: deleting any of them
        // now could pull it from under the thread. They and the queue are
        // left to the process.
        new std::shared_ptr<Xe::WorkQueue>(mRequestQueue);
        return;
    }

    int activeCount = 0;
    for (std::size_t i = 0; i < mRequestHash.getTableSize(); ++i)
    {
        while (auto* entry = mRequestHash.getBucket(i))
        {
            auto* req = static_cast<QueuedRequest*>(entry);
            mRequestHash.erase(req);
            const status_t status = req->getStatus();
            if (status == STATUS_QUEUED || status == STATUS_INPROGRESS)
            {
                ++activeCount;
                req->setStatus(STATUS_ABORTED);
            }
            req->deleteRequest();
        }
    }
    if (activeCount > 0)
    {
        XE_WARNS("THREAD") << "~XeQueuedThread() called with active requests: " << activeCount;
    }
    mRequestQueue->close();
}

XeQueuedThread::handle_t XeQueuedThread::generateHandle()
{
    handle_t handle = ++mNextHandle;
    while (handle == nullHandle())
    {
        handle = ++mNextHandle;
    }
    return handle;
}

bool XeQueuedThread::addRequest(QueuedRequest* req)
{
    // An unthreaded thread never reaches QUITTING: its shutdown is what
    // ends it.
    if (getStatus() == QUITTING || mShutDown)
    {
        return false;
    }
    lockData();
    req->setStatus(STATUS_QUEUED);
    mRequestHash.insert(req);
    unlockData();
    if (!mRequestQueue->post([this, req] { processRequest(req); }))
    {
        // Only a closing thread refuses steps; take the request back.
        lockData();
        mRequestHash.erase(req);
        req->setStatus(STATUS_UNKNOWN);
        unlockData();
        return false;
    }
    // A threaded queue that found nothing to do when it started sleeps until
    // woken; without this, a request queued before the owner's next update
    // would wait for it. A paused thread stays asleep.
    wake();
    return true;
}

XeQueuedThread::QueuedRequest* XeQueuedThread::getRequest(handle_t handle)
{
    if (handle == nullHandle())
    {
        return nullptr;
    }
    lockData();
    auto* req = static_cast<QueuedRequest*>(mRequestHash.find(handle));
    unlockData();
    return req;
}

void XeQueuedThread::abortRequest(handle_t handle, bool autoComplete)
{
    lockData();
    if (auto* req = static_cast<QueuedRequest*>(mRequestHash.find(handle)))
    {
        req->setFlags(FLAG_ABORT | (autoComplete ? uint32_t{FLAG_AUTO_COMPLETE} : 0u));
    }
    unlockData();
}

bool XeQueuedThread::completeRequest(handle_t handle)
{
    lockData();
    auto* req = static_cast<QueuedRequest*>(mRequestHash.find(handle));
    if (!req)
    {
        unlockData();
        return false;
    }
    XE_ASSERT(req->getStatus() != STATUS_QUEUED);
    XE_ASSERT(req->getStatus() != STATUS_INPROGRESS);
    mRequestHash.erase(req);
    req->deleteRequest();
    unlockData();
    return true;
}

void XeQueuedThread::processRequest(QueuedRequest* req)
{
    mIdleThread = false;
    lockData();
    if ((req->getFlags() & FLAG_ABORT) || getStatus() == QUITTING)
    {
        req->setStatus(STATUS_ABORTED);
        req->finishRequest(false);
    }
    else
    {
        XE_ASSERT(req->getStatus() == STATUS_QUEUED);
        req->setStatus(STATUS_INPROGRESS);
        unlockData();
        const bool finished = req->processRequest();
        lockData();
        if (!finished)
        {
            req->setStatus(STATUS_QUEUED);
            unlockData();
            postRetry(req);
            mIdleThread = true;
            return;
        }
        req->setStatus(STATUS_COMPLETE);
        req->finishRequest(true);
    }
    if (req->getFlags() & FLAG_AUTO_COMPLETE)
    {
        mRequestHash.erase(req);
        req->deleteRequest();
    }
    unlockData();
    mIdleThread = true;
}

void XeQueuedThread::postRetry(QueuedRequest* req)
{
    const auto deadline = std::chrono::steady_clock::now() + RETRY_DELAY;
    // A refused retry (the queue closed at shutdown) leaves the request
    // queued in the table, where shutdown aborts and deletes it.
    mRequestQueue->post(
        [this, req, deadline]
        {
            const auto now = std::chrono::steady_clock::now();
            if (deadline > now)
            {
                // Rounded up so that the retry never comes early.
                std::this_thread::sleep_for(std::chrono::ceil<std::chrono::milliseconds>(deadline - now));
            }
            processRequest(req);
        });
}

void XeQueuedThread::run()
{
    checkPause();
    startThread();
    mStarted = true;
    mRequestQueue->runUntilClose();
    endThread();
    XE_INFOS("THREAD") << "XeQueuedThread " << getName() << " EXITING.";
}

bool XeQueuedThread::runCondition()
{
    return getPending() != 0 || !mIdleThread.load();
}

size_t XeQueuedThread::updateQueue(float maxTimeMs)
{
    if (!mStarted && !mThreaded)
    {
        startThread();
        mStarted = true;
    }
    if (mThreaded)
    {
        if (getStatus() != QUITTING)
        {
            mRequestQueue->post(
                [this]
                {
                    mIdleThread = false;
                    threadedUpdate();
                    mIdleThread = true;
                });
        }
        if (getPending() != 0)
        {
            unpause();
        }
    }
    else
    {
        const auto budget = std::chrono::microseconds(static_cast<int64_t>(maxTimeMs * 1000.0f));
        mRequestQueue->runUntil(std::chrono::steady_clock::now() + budget);
        threadedUpdate();
    }
    return getPending();
}

size_t XeQueuedThread::getPending()
{
    return mRequestQueue->size();
}

void XeQueuedThread::waitUntilIdle()
{
    updateQueue(0);
    while (!mIdleThread.load())
    {
        if (mThreaded)
        {
            yield();
        }
        updateQueue(0);
    }
}
