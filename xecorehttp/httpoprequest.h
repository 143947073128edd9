#pragma once

// The operation that carries one HTTP request: method, URL, body, headers and
// options as the caller gave them, the reply as it arrives, and the retry
// bookkeeping of the policy layer.
//
// Set-up runs on the caller's thread before the request is queued; the
// stages run on the service thread; notifyHandler runs on the requester's
// thread after delivery.

#include "httpheaders.h"
#include "httpoperation.h"
#include "httpoptions.h"
#include "httpresponse.h"
#include "httpservice.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace XeCore
{
class BufferArray;

class HttpOpRequest : public HttpOperation
{
public:
    typedef std::shared_ptr<HttpOpRequest> ptr_t;

    enum EMethod : std::int32_t
    {
        METHOD_GET = 0,
        METHOD_POST = 1,
        METHOD_PUT = 2,
        METHOD_DELETE = 3,
        METHOD_PATCH = 4,
        METHOD_COPY = 5,
        METHOD_MOVE = 6
    };

    // Processing flags.
    static constexpr std::uint32_t FLAG_SCAN_RANGE = 0x00000001u;
    static constexpr std::uint32_t FLAG_SAVE_HEADERS = 0x00000002u;
    static constexpr std::uint32_t FLAG_READ_RETRY_AFTER = 0x00000004u;

    HttpOpRequest();
    ~HttpOpRequest() override;

    HttpStatus setupGet(policy_t pclass, const std::string& url, const HttpOptions::ptr_t& options,
                        const HttpHeaders::ptr_t& headers);
    // Offset and length 0 ask for the whole entity; an offset that does not
    // fit the 32-bit range fields is refused with CORE_INVALID_ARG.
    HttpStatus setupGetRange(policy_t pclass, const std::string& url, std::size_t offset, std::size_t len,
                             const HttpOptions::ptr_t& options, const HttpHeaders::ptr_t& headers);
    HttpStatus setupPost(policy_t pclass, const std::string& url, BufferArray* body,
                         const HttpOptions::ptr_t& options, const HttpHeaders::ptr_t& headers);
    HttpStatus setupPut(policy_t pclass, const std::string& url, BufferArray* body,
                        const HttpOptions::ptr_t& options, const HttpHeaders::ptr_t& headers);
    HttpStatus setupDelete(policy_t pclass, const std::string& url, const HttpOptions::ptr_t& options,
                           const HttpHeaders::ptr_t& headers);
    HttpStatus setupPatch(policy_t pclass, const std::string& url, BufferArray* body,
                          const HttpOptions::ptr_t& options, const HttpHeaders::ptr_t& headers);
    HttpStatus setupCopy(policy_t pclass, const std::string& url, const HttpOptions::ptr_t& options,
                         const HttpHeaders::ptr_t& headers);

    void stageFromRequest(HttpService* service) override;
    void stageFromActive(HttpService* service) override;
    void notifyHandler(HttpRequest* request) override;
    HttpStatus cancelOp() override;

    // The method's name, "UNKNOWN" for a number outside 0..6.
    static const char* methodName(std::int32_t method);

    std::uint32_t mProcFlags = 0;
    std::int32_t mReqMethod = METHOD_GET;
    std::string mReqURL;
    BufferArray* mReqBody = nullptr;
    std::uint32_t mReqOffset = 0;
    std::uint64_t mReqLength = 0;
    HttpHeaders::ptr_t mReqHeaders;
    HttpOptions::ptr_t mOptions;

    BufferArray* mReplyBody = nullptr;
    std::uint32_t mReplyOffset = 0;
    std::uint64_t mReplyLength = 0;
    std::uint64_t mReplyFullLength = 0;
    HttpHeaders::ptr_t mReplyHeaders;
    std::string mReplyContentType;
    std::int32_t mReplyRetryAfter = 0;
    HttpResponse::TransferStats mStats;

    std::int32_t mRetries = 0;
    std::int32_t mRetries503 = 0;
    std::uint64_t mRetryTime = 0;
    std::int32_t mRetryLimit = 5;
    std::uint64_t mMinBackoff = 1000000;
    std::uint64_t mMaxBackoff = 50000006;

private:
    HttpStatus setupCommon(policy_t pclass, const std::string& url, BufferArray* body,
                           const HttpOptions::ptr_t& options, const HttpHeaders::ptr_t& headers);
    HttpStatus setupWith(EMethod method, policy_t pclass, const std::string& url, BufferArray* body,
                         const HttpOptions::ptr_t& options, const HttpHeaders::ptr_t& headers);
};
} // namespace XeCore
