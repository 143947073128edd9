#include "httprequest.h"

#include "httpoperation.h"
#include "httpoprequest.h"
#include "httpreplyqueue.h"
#include "httprequestqueue.h"
#include "httpstats.h"

#include "xetimer.h"

#include <atomic>

namespace XeCore
{
namespace
{
std::atomic<bool> sServiceInitialized{false};

HttpStatus coreStatus(HttpError code)
{
    return HttpStatus(HttpStatus::TYPE_CORE, code);
}
} // namespace

HttpRequest::HttpRequest()
    : mReplyQueue(std::make_shared<HttpReplyQueue>()), mRequestQueue(HttpRequestQueue::instanceOf())
{
    if (mRequestQueue)
    {
        mRequestQueue->addRef();
    }
    if (HTTPStats* stats = HTTPStats::instance())
    {
        stats->recordHTTPRequest();
    }
}

HttpRequest::~HttpRequest()
{
    if (mRequestQueue)
    {
        mRequestQueue->release();
        mRequestQueue = nullptr;
    }
    mReplyQueue.reset();
}

HttpStatus HttpRequest::createService()
{
    if (!sServiceInitialized)
    {
        HttpRequestQueue::init();
        HttpService::init(HttpRequestQueue::instanceOf());
        HTTPStats::createInstance();
        sServiceInitialized = true;
    }
    return HttpStatus();
}

HttpStatus HttpRequest::destroyService()
{
    if (sServiceInitialized)
    {
        HTTPStats::deleteInstance();
        HttpService::term();
        HttpRequestQueue::term();
        sServiceInitialized = false;
    }
    return HttpStatus();
}

HttpStatus HttpRequest::startThread()
{
    if (HttpService* service = HttpService::instanceOf())
    {
        service->startThread();
    }
    return HttpStatus();
}

policy_t HttpRequest::createPolicyClass()
{
    if (HttpService::RUNNING == HttpService::getState())
    {
        return POLICY_CLASS_DEFAULT;
    }
    HttpService* service = HttpService::instanceOf();
    return service ? service->createPolicyClass() : POLICY_CLASS_INVALID;
}

namespace
{
template <typename VALUE, typename RESULT>
HttpStatus setStatic(PolicyOption opt, policy_t pclass, VALUE&& value, RESULT* retValue)
{
    if (HttpService::RUNNING == HttpService::getState())
    {
        return coreStatus(CORE_OPT_NOT_DYNAMIC);
    }
    HttpService* service = HttpService::instanceOf();
    if (!service)
    {
        return coreStatus(CORE_INVALID_ARG);
    }
    return service->setPolicyOption(opt, pclass, std::forward<VALUE>(value), retValue);
}
} // namespace

HttpStatus HttpRequest::setStaticPolicyOption(PolicyOption opt, policy_t pclass, std::int32_t value,
                                              std::int32_t* retValue)
{
    return setStatic(opt, pclass, value, retValue);
}

HttpStatus HttpRequest::setStaticPolicyOption(PolicyOption opt, policy_t pclass, const std::string& value,
                                              std::string* retValue)
{
    return setStatic(opt, pclass, value, retValue);
}

HttpStatus HttpRequest::setStaticPolicyOption(PolicyOption opt, policy_t pclass, policy_callback_t value,
                                              policy_callback_t* retValue)
{
    return setStatic(opt, pclass, std::move(value), retValue);
}

HttpHandle HttpRequest::queueOperation(const HttpOperation::ptr_t& op, const HttpHandler::ptr_t& handler)
{
    if (!mRequestQueue)
    {
        mLastReqStatus = coreStatus(CORE_SHUTTING_DOWN);
        return HTTP_HANDLE_INVALID;
    }
    op->setReplyTarget(mReplyQueue, handler);
    // The handle is registered before the service thread can see the
    // operation, so the caller's handle always names it while it lives.
    const HttpHandle handle = op->getOrCreateHandle();
    mLastReqStatus = mRequestQueue->addOp(op);
    return mLastReqStatus ? handle : HTTP_HANDLE_INVALID;
}

HttpHandle HttpRequest::queueRequest(policy_t pclass, const setup_t& setup, const HttpHandler::ptr_t& handler)
{
    const HttpService* service = HttpService::instanceOf();
    if (service && !service->isValidPolicyClass(pclass))
    {
        // A class id beyond the classes made would index past the policy's
        // class list on the service thread.
        mLastReqStatus = coreStatus(CORE_INVALID_ARG);
        return HTTP_HANDLE_INVALID;
    }
    auto op = std::make_shared<HttpOpRequest>();
    const HttpStatus status = setup(*op);
    if (!status)
    {
        mLastReqStatus = status;
        return HTTP_HANDLE_INVALID;
    }
    return queueOperation(op, handler);
}

HttpHandle HttpRequest::requestGet(policy_t pclass, const std::string& url, const HttpOptions::ptr_t& options,
                                   const HttpHeaders::ptr_t& headers, HttpHandler::ptr_t handler)
{
    return queueRequest(pclass, [&](HttpOpRequest& op) { return op.setupGet(pclass, url, options, headers); },
                        handler);
}

HttpHandle HttpRequest::requestGetByteRange(policy_t pclass, const std::string& url, std::size_t offset,
                                            std::size_t len, const HttpOptions::ptr_t& options,
                                            const HttpHeaders::ptr_t& headers, HttpHandler::ptr_t handler)
{
    return queueRequest(
        pclass, [&](HttpOpRequest& op) { return op.setupGetRange(pclass, url, offset, len, options, headers); },
        handler);
}

HttpHandle HttpRequest::requestPost(policy_t pclass, const std::string& url, BufferArray* body,
                                    const HttpOptions::ptr_t& options, const HttpHeaders::ptr_t& headers,
                                    HttpHandler::ptr_t handler)
{
    return queueRequest(
        pclass, [&](HttpOpRequest& op) { return op.setupPost(pclass, url, body, options, headers); }, handler);
}

HttpHandle HttpRequest::requestPut(policy_t pclass, const std::string& url, BufferArray* body,
                                   const HttpOptions::ptr_t& options, const HttpHeaders::ptr_t& headers,
                                   HttpHandler::ptr_t handler)
{
    return queueRequest(
        pclass, [&](HttpOpRequest& op) { return op.setupPut(pclass, url, body, options, headers); }, handler);
}

HttpHandle HttpRequest::requestPatch(policy_t pclass, const std::string& url, BufferArray* body,
                                     const HttpOptions::ptr_t& options, const HttpHeaders::ptr_t& headers,
                                     HttpHandler::ptr_t handler)
{
    return queueRequest(
        pclass, [&](HttpOpRequest& op) { return op.setupPatch(pclass, url, body, options, headers); }, handler);
}

HttpHandle HttpRequest::requestDelete(policy_t pclass, const std::string& url, const HttpOptions::ptr_t& options,
                                      const HttpHeaders::ptr_t& headers, HttpHandler::ptr_t handler)
{
    return queueRequest(
        pclass, [&](HttpOpRequest& op) { return op.setupDelete(pclass, url, options, headers); }, handler);
}

HttpHandle HttpRequest::requestCopy(policy_t pclass, const std::string& url, const HttpOptions::ptr_t& options,
                                    const HttpHeaders::ptr_t& headers, HttpHandler::ptr_t handler)
{
    return queueRequest(
        pclass, [&](HttpOpRequest& op) { return op.setupCopy(pclass, url, options, headers); }, handler);
}

HttpHandle HttpRequest::requestCancel(HttpHandle request, HttpHandler::ptr_t handler)
{
    return queueOperation(std::make_shared<HttpOpCancel>(request), handler);
}

HttpHandle HttpRequest::requestStopThread(HttpHandler::ptr_t handler)
{
    return queueOperation(std::make_shared<HttpOpStop>(), handler);
}

HttpHandle HttpRequest::setPolicyOption(PolicyOption opt, policy_t pclass, std::int32_t value,
                                        HttpHandler::ptr_t handler)
{
    auto op = std::make_shared<HttpOpSetGet>();
    const HttpStatus status = op->setupSet(opt, pclass, value);
    if (!status)
    {
        mLastReqStatus = status;
        return HTTP_HANDLE_INVALID;
    }
    return queueOperation(op, handler);
}

HttpStatus HttpRequest::update(std::int32_t usecs)
{
    if (usecs == 0)
    {
        HttpReplyQueue::OpContainer replies;
        mReplyQueue->fetchAll(replies);
        for (HttpOperation::ptr_t& op : replies)
        {
            op->notifyHandler(this);
            op.reset();
        }
        return HttpStatus();
    }
    const auto now = [] { return static_cast<std::int64_t>(XeTimer::totalMicroseconds()); };
    const std::int64_t deadline = now() + usecs;
    while (now() <= deadline)
    {
        HttpOperation::ptr_t op = mReplyQueue->fetchOp();
        if (!op)
        {
            break;
        }
        op->notifyHandler(this);
    }
    return HttpStatus();
}
} // namespace XeCore
