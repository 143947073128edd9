#include "httpoprequest.h"

#include "bufferarray.h"
#include "httppolicy.h"

#include <algorithm>
#include <array>

namespace XeCore
{
namespace
{
// The longest retry delay a request computes from its options.
constexpr std::uint64_t kMaxBackoffCap = 20000000;
} // namespace

HttpOpRequest::HttpOpRequest() = default;

HttpOpRequest::~HttpOpRequest()
{
    if (mReqBody)
    {
        mReqBody->release();
        mReqBody = nullptr;
    }
    if (mReplyBody)
    {
        mReplyBody->release();
        mReplyBody = nullptr;
    }
}

const char* HttpOpRequest::methodName(std::int32_t method)
{
    static constexpr std::array<const char*, 7> kNames = {"GET", "POST", "PUT", "DELETE",
                                                          "PATCH", "COPY", "MOVE"};
    return method >= 0 && method < static_cast<std::int32_t>(kNames.size()) ? kNames[method] : "UNKNOWN";
}

HttpStatus HttpOpRequest::setupCommon(policy_t pclass, const std::string& url, BufferArray* body,
                                      const HttpOptions::ptr_t& options, const HttpHeaders::ptr_t& headers)
{
    mReqPolicy = pclass;
    mProcFlags = 0;
    mReqURL = url;
    if (body)
    {
        body->addRef();
        if (mReqBody)
        {
            mReqBody->release();
        }
        mReqBody = body;
    }
    if (headers && !mReqHeaders)
    {
        mReqHeaders = headers;
    }
    if (options && !mOptions)
    {
        mOptions = options;
        if (options->getWantHeaders())
        {
            mProcFlags |= FLAG_SAVE_HEADERS;
        }
        if (options->getUseRetryAfter())
        {
            mProcFlags |= FLAG_READ_RETRY_AFTER;
        }
        mRetryLimit = std::clamp(options->getRetries(), 0, 100);
        mTracing = std::max(mTracing, std::clamp(options->getTrace(), 0, 3));
        mMinBackoff = std::min(options->getMinRetryBackoff(), kMaxBackoffCap);
        mMaxBackoff =
            std::clamp(options->getMaxRetryBackoff(), mMinBackoff, kMaxBackoffCap);
    }
    return HttpStatus();
}

HttpStatus HttpOpRequest::setupWith(EMethod method, policy_t pclass, const std::string& url, BufferArray* body,
                                    const HttpOptions::ptr_t& options, const HttpHeaders::ptr_t& headers)
{
    const HttpStatus status = setupCommon(pclass, url, body, options, headers);
    mReqMethod = method;
    return status;
}

HttpStatus HttpOpRequest::setupGet(policy_t pclass, const std::string& url, const HttpOptions::ptr_t& options,
                                   const HttpHeaders::ptr_t& headers)
{
    return setupWith(METHOD_GET, pclass, url, nullptr, options, headers);
}

HttpStatus HttpOpRequest::setupGetRange(policy_t pclass, const std::string& url, std::size_t offset,
                                        std::size_t len, const HttpOptions::ptr_t& options,
                                        const HttpHeaders::ptr_t& headers)
{
    if (offset > 0xFFFFFFFFu)
    {
        // The range fields are 32-bit: a wrapped offset would ask for other bytes.
        return HttpStatus(HttpStatus::TYPE_CORE, CORE_INVALID_ARG);
    }
    const HttpStatus status = setupWith(METHOD_GET, pclass, url, nullptr, options, headers);
    mReqOffset = static_cast<std::uint32_t>(offset);
    mReqLength = len;
    if (offset || len)
    {
        mProcFlags |= FLAG_SCAN_RANGE;
    }
    return status;
}

HttpStatus HttpOpRequest::setupPost(policy_t pclass, const std::string& url, BufferArray* body,
                                    const HttpOptions::ptr_t& options, const HttpHeaders::ptr_t& headers)
{
    return setupWith(METHOD_POST, pclass, url, body, options, headers);
}

HttpStatus HttpOpRequest::setupPut(policy_t pclass, const std::string& url, BufferArray* body,
                                   const HttpOptions::ptr_t& options, const HttpHeaders::ptr_t& headers)
{
    return setupWith(METHOD_PUT, pclass, url, body, options, headers);
}

HttpStatus HttpOpRequest::setupDelete(policy_t pclass, const std::string& url, const HttpOptions::ptr_t& options,
                                      const HttpHeaders::ptr_t& headers)
{
    return setupWith(METHOD_DELETE, pclass, url, nullptr, options, headers);
}

HttpStatus HttpOpRequest::setupPatch(policy_t pclass, const std::string& url, BufferArray* body,
                                     const HttpOptions::ptr_t& options, const HttpHeaders::ptr_t& headers)
{
    return setupWith(METHOD_PATCH, pclass, url, body, options, headers);
}

HttpStatus HttpOpRequest::setupCopy(policy_t pclass, const std::string& url, const HttpOptions::ptr_t& options,
                                    const HttpHeaders::ptr_t& headers)
{
    return setupWith(METHOD_COPY, pclass, url, nullptr, options, headers);
}

void HttpOpRequest::stageFromRequest(HttpService* service)
{
    service->getPolicy().addOp(std::static_pointer_cast<HttpOpRequest>(shared_from_this()));
}

void HttpOpRequest::stageFromActive(HttpService*)
{
    if (mReplyLength && mReplyBody && mReplyBody->size() && mReplyBody->size() != mReplyLength)
    {
        mStatus = HttpStatus(HttpStatus::TYPE_CORE, CORE_BAD_CONTENT_RANGE);
    }
    addAsReply();
}

HttpStatus HttpOpRequest::cancelOp()
{
    mStatus = HttpStatus(HttpStatus::TYPE_CORE, CORE_OP_CANCELED);
    addAsReply();
    return HttpStatus();
}

void HttpOpRequest::notifyHandler(HttpRequest*)
{
    if (!mUserHandler)
    {
        return;
    }
    HttpResponse* response = new HttpResponse();
    response->setStatus(mStatus);
    response->setBody(mReplyBody);
    response->setHeaders(mReplyHeaders);
    response->setRequestURL(mReqURL);
    response->setRequestMethod(methodName(mReqMethod));
    if (mReplyOffset || mReplyLength)
    {
        response->setRange(mReplyOffset, static_cast<std::uint32_t>(mReplyLength),
                           static_cast<std::uint32_t>(mReplyFullLength));
    }
    response->setContentType(mReplyContentType);
    response->setRetries(static_cast<std::uint32_t>(mRetries),
                         static_cast<std::uint32_t>(mRetries503));
    response->setTransferStats(std::make_shared<HttpResponse::TransferStats>(mStats));
    mUserHandler->onCompleted(getOrCreateHandle(), response);
    response->release();
}
} // namespace XeCore
