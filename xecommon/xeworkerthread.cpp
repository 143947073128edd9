#include "xeworkerthread.h"

#include "xeapr.h"
#include "xeerror.h"

#include <vector>

XeWorkerThread::XeWorkerThread(const std::string& name, bool threaded, bool startPaused)
    : XeQueuedThread(name, threaded, startPaused), mDeleteMutex(new XeMutex())
{
    if (!mLocalAPRFilePool)
    {
        mLocalAPRFilePool = new XeVolatileAPRPool();
    }
}

XeWorkerThread::~XeWorkerThread()
{
    if (!mDeleteList.empty())
    {
        XE_WARNS("THREAD") << "Worker Thread: " << getName() << " destroyed with " << mDeleteList.size()
                           << " entries in delete list.";
    }
    // The thread is stopped first: it may still be running requests that
    // reach their workers and, through them, this object.
    XeQueuedThread::shutdown();
    delete mDeleteMutex;
    mDeleteMutex = nullptr;
}

size_t XeWorkerThread::getDeleteListSize()
{
    XeMutexLock lock(mDeleteMutex);
    return mDeleteList.size();
}

void XeWorkerThread::addToDeleteList(XeWorkerClass* workerclass)
{
    XeMutexLock lock(mDeleteMutex);
    mDeleteList.push_back(workerclass);
}

void XeWorkerThread::clearDeleteList()
{
    XeMutexLock lock(mDeleteMutex);
    if (mDeleteList.empty())
    {
        return;
    }
    XE_WARNS("THREAD") << "Worker Thread: " << getName() << " destroyed with " << mDeleteList.size()
                       << " entries in delete list.";
    for (XeWorkerClass* worker : mDeleteList)
    {
        worker->mRequestHandle = nullHandle();
        worker->clearFlags(XeWorkerClass::WCF_HAVE_WORK | XeWorkerClass::WCF_WORKING);
        delete worker;
    }
    mDeleteList.clear();
}

size_t XeWorkerThread::updateQueue(float maxTimeMs)
{
    const size_t res = XeQueuedThread::updateQueue(maxTimeMs);

    std::vector<XeWorkerClass*> deleteList;
    std::vector<XeWorkerClass*> abortList;
    mDeleteMutex->lock();
    for (auto it = mDeleteList.begin(); it != mDeleteList.end();)
    {
        XeWorkerClass* worker = *it;
        if (worker->deleteOK())
        {
            if (worker->getFlags(XeWorkerClass::WCF_WORK_FINISHED) || worker->mRequestHandle == nullHandle())
            {
                // Its work finished, or it has no request at all: nothing
                // on the thread refers to the worker any more.
                worker->setFlags(XeWorkerClass::WCF_DELETE_REQUESTED);
                deleteList.push_back(worker);
                it = mDeleteList.erase(it);
                continue;
            }
            if (!worker->getFlags(XeWorkerClass::WCF_ABORT_REQUESTED))
            {
                abortList.push_back(worker);
            }
        }
        ++it;
    }
    mDeleteMutex->unlock();

    for (XeWorkerClass* worker : abortList)
    {
        XeMutexLock lock(&worker->mMutex);
        if (worker->mRequestHandle != nullHandle())
        {
            abortRequest(worker->mRequestHandle, false);
            worker->setFlags(XeWorkerClass::WCF_ABORT_REQUESTED);
        }
    }

    for (XeWorkerClass* worker : deleteList)
    {
        if (worker->mRequestHandle != nullHandle())
        {
            // Finished but never collected.
            completeRequest(worker->mRequestHandle);
            worker->mRequestHandle = nullHandle();
            worker->clearFlags(XeWorkerClass::WCF_HAVE_WORK);
        }
        delete worker;
    }

    return res + abortList.size() + deleteList.size();
}

XeQueuedThread::handle_t XeWorkerThread::addWorkRequest(XeWorkerClass* workerclass, int32_t param)
{
    const handle_t handle = generateHandle();
    auto* req = new WorkRequest(handle, 0, workerclass, param);
    if (!addRequest(req))
    {
        req->deleteRequest();
        XE_ERRS("THREAD") << "add called after XeWorkerThread::cleanupClass()";
        return nullHandle();
    }
    return handle;
}

XeWorkerThread::WorkRequest::WorkRequest(handle_t handle, uint32_t flags, XeWorkerClass* workerclass,
                                         int32_t param)
    : QueuedRequest(handle, flags), mWorkerClass(workerclass), mParam(param)
{
}

bool XeWorkerThread::WorkRequest::processRequest()
{
    mWorkerClass->setWorking(true);
    const bool finished = mWorkerClass->doWork(mParam);
    mWorkerClass->setWorking(false);
    return finished;
}

void XeWorkerThread::WorkRequest::finishRequest(bool completed)
{
    mWorkerClass->finishWork(mParam, completed);
    mWorkerClass->setFlags(completed ? XeWorkerClass::WCF_WORK_FINISHED
                                     : XeWorkerClass::WCF_WORK_FINISHED | XeWorkerClass::WCF_WORK_ABORTED);
}

void XeWorkerThread::WorkRequest::deleteRequest()
{
    QueuedRequest::deleteRequest();
}

XeWorkerClass::XeWorkerClass(XeWorkerThread* workerthread, const std::string& name)
    : mWorkerThread(workerthread), mWorkerClassName(name)
{
    if (!mWorkerThread)
    {
        XE_ERRS("THREAD") << "XeWorkerClass() called with NULL workerthread: " << name;
    }
}

XeWorkerClass::~XeWorkerClass()
{
    XE_ASSERT(!(mWorkFlags & WCF_WORKING));
    XE_ASSERT(mWorkFlags & WCF_DELETE_REQUESTED);
    XE_ASSERT(!mMutex.isLocked());
    if (mRequestHandle != XeQueuedThread::nullHandle())
    {
        auto* workreq = static_cast<XeWorkerThread::WorkRequest*>(mWorkerThread->getRequest(mRequestHandle));
        if (!workreq)
        {
            XE_ERRS("THREAD") << "XeWorkerClass destroyed with stale work handle";
        }
        if (workreq->getStatus() != XeQueuedThread::STATUS_ABORTED &&
            workreq->getStatus() != XeQueuedThread::STATUS_COMPLETE)
        {
            XE_ERRS("THREAD") << "XeWorkerClass destroyed with active worker! Worker Status: "
                              << workreq->getStatus();
        }
    }
}

void XeWorkerClass::finishWork(int32_t, bool) {}

void XeWorkerClass::setWorking(bool working)
{
    XeMutexLock lock(&mMutex);
    if (working)
    {
        XE_ASSERT(!(mWorkFlags & WCF_WORKING));
        setFlags(WCF_WORKING);
    }
    else
    {
        XE_ASSERT((mWorkFlags & WCF_WORKING));
        clearFlags(WCF_WORKING);
    }
}

void XeWorkerClass::addWork(int32_t param)
{
    XeMutexLock lock(&mMutex);
    XE_ASSERT(!(mWorkFlags & (WCF_WORKING | WCF_HAVE_WORK)));
    if (mRequestHandle != XeQueuedThread::nullHandle())
    {
        XE_ERRS("THREAD") << "XeWorkerClass attempt to add work with active worker!";
    }
    startWork(param);
    clearFlags(WCF_WORK_FINISHED | WCF_WORK_ABORTED);
    setFlags(WCF_HAVE_WORK);
    mRequestHandle = mWorkerThread->addWorkRequest(this, param);
}

bool XeWorkerClass::checkWork(bool aborting)
{
    XeMutexLock lock(&mMutex);
    if (mRequestHandle == XeQueuedThread::nullHandle())
    {
        return true;
    }
    auto* workreq = static_cast<XeWorkerThread::WorkRequest*>(mWorkerThread->getRequest(mRequestHandle));
    if (!workreq)
    {
        if (mWorkerThread->getStatus() == XeThread::RUNNING)
        {
            XE_ASSERT(workreq);
        }
        mRequestHandle = XeQueuedThread::nullHandle();
        clearFlags(WCF_HAVE_WORK);
        return true;
    }
    const XeQueuedThread::status_t status = workreq->getStatus();
    if (status != XeQueuedThread::STATUS_COMPLETE && status != XeQueuedThread::STATUS_ABORTED)
    {
        XE_ASSERT(!aborting || (workreq->getFlags() & XeQueuedThread::FLAG_ABORT));
        return false;
    }
    XE_ASSERT(!(getFlags(WCF_WORKING)));
    endWork(workreq->getParam(), status == XeQueuedThread::STATUS_ABORTED);
    mWorkerThread->completeRequest(mRequestHandle);
    mRequestHandle = XeQueuedThread::nullHandle();
    clearFlags(WCF_HAVE_WORK);
    return true;
}

void XeWorkerClass::scheduleDelete()
{
    {
        XeMutexLock lock(&mMutex);
        if (getFlags(WCF_DELETE_REQUESTED))
        {
            return;
        }
        setFlags(WCF_DELETE_REQUESTED);
    }
    mWorkerThread->addToDeleteList(this);
}
