#pragma once

// The per-caller face of the HTTP service. A caller (a subsystem, a worker
// thread, a coroutine adapter) owns one request object, queues requests
// through it and gets a handle back at once; later it calls update on its own
// thread, which delivers each finished request to its handler. A request
// object belongs to one thread at a time.
//
// The static calls start and stop the service from the main thread:
// createService, the static options and policy classes, startThread; at the
// end a stop request, update until its reply arrives, destroyService.

#include "httpcommon.h"
#include "httphandler.h"
#include "httpheaders.h"
#include "httpoptions.h"
#include "httpservice.h"
#include "httpstatus.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace XeCore
{
class BufferArray;
class HttpOpRequest;
class HttpOperation;
class HttpReplyQueue;
class HttpRequestQueue;

class HttpRequest
{
public:
    typedef std::shared_ptr<HttpRequest> ptr_t;

    HttpRequest();
    virtual ~HttpRequest();
    HttpRequest(const HttpRequest&) = delete;
    HttpRequest& operator=(const HttpRequest&) = delete;

    // Service set-up and tear-down, main thread only.
    static HttpStatus createService();
    static HttpStatus destroyService();
    static HttpStatus startThread();
    // A new policy class, POLICY_CLASS_DEFAULT once the thread runs, or
    // POLICY_CLASS_INVALID when none can be made.
    static policy_t createPolicyClass();
    // Options that must be set before the thread starts (CORE_OPT_NOT_DYNAMIC
    // afterwards). The value read back goes to retValue when given.
    static HttpStatus setStaticPolicyOption(PolicyOption opt, policy_t pclass, std::int32_t value,
                                            std::int32_t* retValue = nullptr);
    static HttpStatus setStaticPolicyOption(PolicyOption opt, policy_t pclass, const std::string& value,
                                            std::string* retValue = nullptr);
    static HttpStatus setStaticPolicyOption(PolicyOption opt, policy_t pclass, policy_callback_t value,
                                            policy_callback_t* retValue = nullptr);

    // Request calls: a handle, or HTTP_HANDLE_INVALID with the reason in
    // getStatus. A class id that names no class is refused with
    // CORE_INVALID_ARG.
    HttpHandle requestGet(policy_t pclass, const std::string& url, const HttpOptions::ptr_t& options,
                          const HttpHeaders::ptr_t& headers, HttpHandler::ptr_t handler);
    HttpHandle requestGetByteRange(policy_t pclass, const std::string& url, std::size_t offset, std::size_t len,
                                   const HttpOptions::ptr_t& options, const HttpHeaders::ptr_t& headers,
                                   HttpHandler::ptr_t handler);
    HttpHandle requestPost(policy_t pclass, const std::string& url, BufferArray* body,
                           const HttpOptions::ptr_t& options, const HttpHeaders::ptr_t& headers,
                           HttpHandler::ptr_t handler);
    HttpHandle requestPut(policy_t pclass, const std::string& url, BufferArray* body,
                          const HttpOptions::ptr_t& options, const HttpHeaders::ptr_t& headers,
                          HttpHandler::ptr_t handler);
    HttpHandle requestPatch(policy_t pclass, const std::string& url, BufferArray* body,
                            const HttpOptions::ptr_t& options, const HttpHeaders::ptr_t& headers,
                            HttpHandler::ptr_t handler);
    HttpHandle requestDelete(policy_t pclass, const std::string& url, const HttpOptions::ptr_t& options,
                             const HttpHeaders::ptr_t& headers, HttpHandler::ptr_t handler);
    HttpHandle requestCopy(policy_t pclass, const std::string& url, const HttpOptions::ptr_t& options,
                           const HttpHeaders::ptr_t& headers, HttpHandler::ptr_t handler);

    // Control calls.
    HttpHandle requestCancel(HttpHandle request, HttpHandler::ptr_t handler);
    HttpHandle requestStopThread(HttpHandler::ptr_t handler);
    HttpHandle setPolicyOption(PolicyOption opt, policy_t pclass, std::int32_t value, HttpHandler::ptr_t handler);

    // The status of the last request call.
    HttpStatus getStatus() const { return mLastReqStatus; }

    // Delivers finished operations to their handlers on the calling thread:
    // all of them for a limit of 0, else one at a time until the limit in
    // microseconds has passed.
    HttpStatus update(std::int32_t usecs);

private:
    typedef std::function<HttpStatus(HttpOpRequest&)> setup_t;

    HttpHandle queueRequest(policy_t pclass, const setup_t& setup, const HttpHandler::ptr_t& handler);
    HttpHandle queueOperation(const std::shared_ptr<HttpOperation>& op, const HttpHandler::ptr_t& handler);

    HttpStatus mLastReqStatus;
    std::shared_ptr<HttpReplyQueue> mReplyQueue;
    HttpRequestQueue* mRequestQueue;
};
} // namespace XeCore
