#include "httpservice.h"

#include "httplibcurl.h"
#include "httppolicy.h"
#include "httprequestqueue.h"
#include "httpthread.h"

#include "xecallstacks.h"
#include "xeerror.h"
#include "xeexception.h"
#include "xememory.h"
#include "xeuseralert.h"

#include <algorithm>
#include <chrono>
#include <new>
#include <thread>

namespace XeCore
{
std::atomic<HttpService*> HttpService::sInstance{nullptr};
std::atomic<std::int32_t> HttpService::sState{HttpService::NOT_INITIALIZED};

namespace
{
// How long term waits for a thread asked to stop, and then the last-resort
// join on top of it.
constexpr std::chrono::milliseconds kStopWait(1000);
constexpr std::chrono::milliseconds kJoinWait(250);
} // namespace

HttpService::HttpService(HttpRequestQueue* queue) : mRequestQueue(queue)
{
    mRequestQueue->addRef();
    mPolicy = std::make_unique<HttpPolicy>(this);
    mTransport = std::make_unique<HttpLibcurl>(this);
}

HttpService::~HttpService()
{
    mExitRequested.exchange(1);
    // term frees the service only once its thread has ended, or lets the
    // thread free it; nothing here can still be in use by the thread.
    mTransport.reset();
    mPolicy.reset();
    if (mRequestQueue)
    {
        // Nothing will take operations any more; later adds are refused.
        mRequestQueue->stopQueue();
        mRequestQueue->release();
        mRequestQueue = nullptr;
    }
    if (mThread)
    {
        mThread->release();
        mThread = nullptr;
    }
}

void HttpService::init(HttpRequestQueue* queue)
{
    XE_ASSERT(! sInstance);
    XE_ASSERT(NOT_INITIALIZED == sState);
    sInstance = new HttpService(queue);
    sState = INITIALIZED;
}

void HttpService::term()
{
    HttpService* service = sInstance.load();
    if (service)
    {
        bool canFree = true;
        if (service->mThread)
        {
            if (RUNNING == sState)
            {
                service->mExitRequested.exchange(1);
                service->mRequestQueue->stopQueue();
            }
            // Also a thread that reported STOPPED is still on its way out
            // through the service's members: wait for it before freeing.
            canFree = service->waitForThreadOrAbandon();
        }
        sInstance = nullptr;
        if (canFree)
        {
            delete service;
        }
    }
    sState = NOT_INITIALIZED;
}

bool HttpService::waitForThreadOrAbandon()
{
    if (mThread->timedJoin(kStopWait) || mThread->timedJoin(kJoinWait))
    {
        return true;
    }
    XE_WARNS("CoreHttp") << "Destroying HttpService with running thread.  Expect problems.\n"
                         << "State: " << sState.load() << " Last policy: " << mLastPolicy.load();
    std::lock_guard<std::mutex> lock(mEndMutex);
    if (mThreadEnded)
    {
        // It ended between the join and here.
        mThread->timedJoin(kJoinWait);
        return true;
    }
    // Forcing the thread down could leave locks held and the policy,
    // transport and queue in use; it frees the service when it ends.
    mAbandoned = true;
    return false;
}

void HttpService::startThread()
{
    XE_ASSERT(! mThread || STOPPED == sState);
    XE_ASSERT(INITIALIZED == sState || STOPPED == sState);
    if (mThread)
    {
        mThread->release();
        mThread = nullptr;
    }
    mPolicy->start();
    mTransport->start(static_cast<int>(mLastPolicy.load()) + 1);
    mThread = new XeCoreInt::HttpThread([this](XeCoreInt::HttpThread* thread) { threadRun(thread); });
    sState = RUNNING;
}

policy_t HttpService::createPolicyClass()
{
    const policy_t pclass = mPolicy->addPolicyClass();
    if (pclass != POLICY_CLASS_INVALID)
    {
        mLastPolicy = pclass;
    }
    return pclass;
}

bool HttpService::cancel(HttpHandle handle)
{
    return mPolicy->cancelQueued(handle) || mTransport->cancelActive(handle);
}

void HttpService::threadRun(XeCoreInt::HttpThread*)
{
    ELoopSpeed loop = LOOP_IDLE;
    while (!isExitRequested())
    {
        runPass(loop);
    }
    shutdown();
    if (sInstance.load() == this)
    {
        sState = STOPPED;
    }
    bool abandoned = false;
    {
        std::lock_guard<std::mutex> lock(mEndMutex);
        mThreadEnded = true;
        abandoned = mAbandoned;
    }
    if (abandoned)
    {
        delete this;
    }
}

void HttpService::runPass(ELoopSpeed& loop)
{
    try
    {
        loop = processRequestQueue(loop);
        loop = std::min(loop, mPolicy->processReadyQueue());
        loop = std::min(loop, mTransport->processTransport());
        if (loop != LOOP_IDLE)
        {
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }
    catch (const XeContinueError&)
    {
        reportUnhandledException(__FILE__, __LINE__, __func__);
    }
    catch (const std::bad_alloc&)
    {
        XeMemory::logMemoryInfo(true);
        XeError::UserAlert::raiseOutOfMemory();
        XeError::XeCallStacks::print();
        XE_ERRS() << "Bad memory allocation in HttpService::threadRun()!";
    }
    catch (...)
    {
        failOnUnhandledException(__FILE__, __LINE__, __func__);
    }
}

HttpService::ELoopSpeed HttpService::processRequestQueue(ELoopSpeed loop)
{
    HttpRequestQueue::OpContainer ops;
    mRequestQueue->fetchAll(loop == LOOP_IDLE, ops);
    for (HttpOperation::ptr_t& op : ops)
    {
        if (isExitRequested())
        {
            // A stop came first: nothing more is staged. Requests are
            // answered as canceled, as at shutdown, so that no caller waits
            // for a reply that never comes; control operations go quietly.
            op->cancelOp();
            op.reset();
            continue;
        }
        std::int32_t trace = 0;
        mPolicy->getGlobalOptions().get(PolicyOption::Trace, &trace);
        op->setTracing(std::max(op->getTracing(), trace));
        if (op->getTracing() > 0)
        {
            XE_INFOS("CoreHttp") << "TRACE, FromRequestQueue, Handle:  " << op->getOrCreateHandle();
        }
        op->stageFromRequest(this);
        op.reset();
    }
    return LOOP_IDLE;
}

void HttpService::shutdown()
{
    mRequestQueue->stopQueue();
    HttpRequestQueue::OpContainer ops;
    mRequestQueue->fetchAll(false, ops);
    for (HttpOperation::ptr_t& op : ops)
    {
        op->cancelOp();
    }
    ops.clear();
    mTransport->cancelAllActive();
    mPolicy->cancelAllQueued();
}

const PolicyOptionDesc* HttpService::acceptOption(PolicyOption opt, policy_t pclass, bool wantLong,
                                                  bool isSet) const
{
    const PolicyOptionDesc* desc = policyOptionDesc(opt);
    if (!desc || desc->mIsLong != wantLong)
    {
        return nullptr;
    }
    const bool classOk = (pclass == POLICY_CLASS_GLOBAL && desc->mIsGlobal) ||
                         (pclass != POLICY_CLASS_GLOBAL && pclass <= mLastPolicy.load() && desc->mIsClass);
    if (!classOk)
    {
        return nullptr;
    }
    if (isSet && RUNNING == sState && !desc->mIsDynamic)
    {
        return nullptr;
    }
    return desc;
}

HttpStatus HttpService::setPolicyOption(PolicyOption opt, policy_t pclass, std::int32_t value,
                                        std::int32_t* retValue)
{
    if (!acceptOption(opt, pclass, true, true))
    {
        return HttpStatus(HttpStatus::TYPE_CORE, CORE_INVALID_ARG);
    }
    HttpStatus status;
    if (pclass == POLICY_CLASS_GLOBAL)
    {
        status = mPolicy->getGlobalOptions().set(opt, value);
        if (status && retValue)
        {
            status = mPolicy->getGlobalOptions().get(opt, retValue);
        }
        return status;
    }
    HttpPolicyClassOptions& options = mPolicy->getClassOptions(pclass);
    status = options.set(opt, value);
    if (status)
    {
        mTransport->applyClassOptions(pclass);
        if (retValue)
        {
            status = options.get(opt, retValue);
        }
    }
    return status;
}

HttpStatus HttpService::setPolicyOption(PolicyOption opt, policy_t pclass, const std::string& value,
                                        std::string* retValue)
{
    if (pclass != POLICY_CLASS_GLOBAL || !acceptOption(opt, pclass, false, true))
    {
        return HttpStatus(HttpStatus::TYPE_CORE, CORE_INVALID_ARG);
    }
    HttpStatus status = mPolicy->getGlobalOptions().set(opt, value);
    if (status && retValue)
    {
        status = mPolicy->getGlobalOptions().get(opt, retValue);
    }
    return status;
}

HttpStatus HttpService::setPolicyOption(PolicyOption opt, policy_t pclass, policy_callback_t value,
                                        policy_callback_t* retValue)
{
    if (pclass != POLICY_CLASS_GLOBAL || !acceptOption(opt, pclass, false, true))
    {
        return HttpStatus(HttpStatus::TYPE_CORE, CORE_INVALID_ARG);
    }
    HttpStatus status = mPolicy->getGlobalOptions().set(opt, std::move(value));
    if (status && retValue)
    {
        status = mPolicy->getGlobalOptions().get(opt, retValue);
    }
    return status;
}

HttpStatus HttpService::getPolicyOption(PolicyOption opt, policy_t pclass, std::int32_t* retValue)
{
    if (!acceptOption(opt, pclass, true, false))
    {
        return HttpStatus(HttpStatus::TYPE_CORE, CORE_INVALID_ARG);
    }
    if (pclass == POLICY_CLASS_GLOBAL)
    {
        return mPolicy->getGlobalOptions().get(opt, retValue);
    }
    return mPolicy->getClassOptions(pclass).get(opt, retValue);
}

HttpStatus HttpService::getPolicyOption(PolicyOption opt, policy_t pclass, std::string* retValue)
{
    if (pclass != POLICY_CLASS_GLOBAL || !acceptOption(opt, pclass, false, false))
    {
        return HttpStatus(HttpStatus::TYPE_CORE, CORE_INVALID_ARG);
    }
    return mPolicy->getGlobalOptions().get(opt, retValue);
}
} // namespace XeCore
