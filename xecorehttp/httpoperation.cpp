#include "httpoperation.h"

#include "httpreplyqueue.h"
#include "httpresponse.h"
#include "httpservice.h"

#include "xeerror.h"
#include "xetimer.h"

#include <map>
#include <mutex>

namespace XeCore
{
namespace
{
struct HandleRegistry
{
    std::mutex mMutex;
    std::map<HttpHandle, HttpOperation::wptr_t> mMap;
};

HandleRegistry& registry()
{
    static HandleRegistry sRegistry;
    return sRegistry;
}
} // namespace

HttpOperation::HttpOperation() : mCreationTime(XeTimer::totalMicroseconds()) {}

HttpOperation::~HttpOperation()
{
    if (mHandle != HTTP_HANDLE_INVALID)
    {
        HandleRegistry& reg = registry();
        std::lock_guard<std::mutex> lock(reg.mMutex);
        reg.mMap.erase(mHandle);
    }
}

void HttpOperation::setReplyTarget(const HttpReplyQueuePtr_t& replyQueue, const HttpHandler::ptr_t& handler)
{
    mReplyQueue = replyQueue;
    mUserHandler = handler;
}

void HttpOperation::stageFromRequest(HttpService*)
{
    XE_ERRS("CoreHttp") << "Default stageFromRequest method may not be called.";
}

void HttpOperation::stageFromReady(HttpService*)
{
    XE_ERRS("CoreHttp") << "Default stageFromReady method may not be called.";
}

void HttpOperation::stageFromActive(HttpService*)
{
    XE_ERRS("CoreHttp") << "Default stageFromActive method may not be called.";
}

void HttpOperation::notifyHandler(HttpRequest*)
{
    if (mUserHandler)
    {
        HttpResponse* response = new HttpResponse();
        response->setStatus(mStatus);
        mUserHandler->onCompleted(getOrCreateHandle(), response);
        response->release();
    }
}

HttpStatus HttpOperation::cancelOp()
{
    return HttpStatus();
}

void HttpOperation::addAsReply()
{
    if (mTracing > 0)
    {
        XE_INFOS("CoreHttp") << "TRACE, ToReplyQueue, Handle:  " << getOrCreateHandle();
    }
    // The queue will hold the operation; the operation lets go of the queue
    // so that a request object that goes away with undelivered replies
    // frees them instead of keeping a queue-operation cycle alive.
    const HttpReplyQueuePtr_t replyQueue = std::move(mReplyQueue);
    if (replyQueue)
    {
        replyQueue->addOp(shared_from_this());
    }
}

HttpHandle HttpOperation::getOrCreateHandle()
{
    return mHandle != HTTP_HANDLE_INVALID ? mHandle : registerHandle();
}

HttpHandle HttpOperation::registerHandle()
{
    // Throws std::bad_weak_ptr when no shared reference owns the operation.
    wptr_t self = shared_from_this();
    HandleRegistry& reg = registry();
    std::lock_guard<std::mutex> lock(reg.mMutex);
    HttpHandle handle = static_cast<HttpHandle>(this);
    reg.mMap[handle] = self;
    mHandle = handle;
    return handle;
}

HttpOperation::ptr_t HttpOperation::findByHandle(HttpHandle handle)
{
    if (handle == HTTP_HANDLE_INVALID)
    {
        return ptr_t();
    }
    HandleRegistry& reg = registry();
    std::lock_guard<std::mutex> lock(reg.mMutex);
    const auto it = reg.mMap.find(handle);
    if (it == reg.mMap.end())
    {
        XE_WARNS("XeCore::HTTP") << "Could not find operation for handle " << handle;
        return ptr_t();
    }
    return it->second.lock();
}

void HttpOpStop::stageFromRequest(HttpService* service)
{
    service->requestStop();
    addAsReply();
}

void HttpOpCancel::stageFromRequest(HttpService* service)
{
    if (!service->cancel(mTargetHandle))
    {
        mStatus = HttpStatus(HttpStatus::TYPE_CORE, CORE_HANDLE_NOT_FOUND);
    }
    addAsReply();
}

HttpStatus HttpOpSetGet::setupSet(PolicyOption opt, policy_t pclass, std::int32_t value)
{
    const PolicyOptionDesc* desc = policyOptionDesc(opt);
    if (!desc || !desc->mIsLong)
    {
        return HttpStatus(HttpStatus::TYPE_CORE, CORE_INVALID_ARG);
    }
    if (!desc->mIsDynamic)
    {
        return HttpStatus(HttpStatus::TYPE_CORE, CORE_OPT_NOT_DYNAMIC);
    }
    mOption = opt;
    mClass = pclass;
    mIsSet = true;
    mIntValue = value;
    return HttpStatus();
}

void HttpOpSetGet::stageFromRequest(HttpService* service)
{
    const PolicyOptionDesc* desc = policyOptionDesc(mOption);
    const bool isLong = desc && desc->mIsLong;
    if (mIsSet)
    {
        mStatus = isLong ? service->setPolicyOption(mOption, mClass, mIntValue, &mIntResult)
                         : service->setPolicyOption(mOption, mClass, mStrValue, &mStrResult);
    }
    else
    {
        mStatus = isLong ? service->getPolicyOption(mOption, mClass, &mIntResult)
                         : service->getPolicyOption(mOption, mClass, &mStrResult);
    }
    addAsReply();
}
} // namespace XeCore
