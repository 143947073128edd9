#pragma once

// Every request handed to the HTTP service travels as an operation: built on
// a caller's thread, staged on the service thread from queue to queue, and
// handed back through the caller's reply queue. Operations are named by
// handles (their addresses) kept in one process-wide registry of weak
// references, so a stale handle finds nothing instead of a freed object.
//
// The three small control operations (stop, cancel, option set) finish
// inside their first stage.

#include "httpcommon.h"
#include "httphandler.h"
#include "httpstatus.h"

#include <cstdint>
#include <memory>
#include <string>

namespace XeCore
{
class HttpReplyQueue;
class HttpRequest;
class HttpService;

class HttpOperation : public std::enable_shared_from_this<HttpOperation>
{
public:
    typedef std::shared_ptr<HttpOperation> ptr_t;
    typedef std::weak_ptr<HttpOperation> wptr_t;
    typedef std::shared_ptr<HttpReplyQueue> HttpReplyQueuePtr_t;

    HttpOperation();
    virtual ~HttpOperation();
    HttpOperation(const HttpOperation&) = delete;
    HttpOperation& operator=(const HttpOperation&) = delete;

    // Where the finished operation goes and whom it tells.
    void setReplyTarget(const HttpReplyQueuePtr_t& replyQueue, const HttpHandler::ptr_t& handler);

    // The service thread took the operation from the request queue.
    virtual void stageFromRequest(HttpService* service);
    // The policy releases the operation to the transport.
    virtual void stageFromReady(HttpService* service);
    // The transport has finished with the operation.
    virtual void stageFromActive(HttpService* service);
    // On the requester's thread: tell the user handler.
    virtual void notifyHandler(HttpRequest* request);
    // Cancels the operation; control operations are never cancelled.
    virtual HttpStatus cancelOp();

    // The operation's handle, registered on first use. The operation must be
    // owned by a shared reference by then.
    HttpHandle getOrCreateHandle();

    // The living operation of a handle, or empty. An unknown handle is
    // logged; a null one is not.
    static ptr_t findByHandle(HttpHandle handle);

    // Puts the operation on its reply queue; without one it is dropped.
    void addAsReply();

    const HttpStatus& getStatus() const { return mStatus; }
    void setStatus(const HttpStatus& status) { mStatus = status; }
    std::int32_t getTracing() const { return mTracing; }
    void setTracing(std::int32_t level) { mTracing = level; }
    policy_t getPolicyClass() const { return mReqPolicy; }
    std::uint64_t getCreationTime() const { return mCreationTime; }

protected:
    HttpReplyQueuePtr_t mReplyQueue;
    HttpHandler::ptr_t mUserHandler;
    policy_t mReqPolicy = POLICY_CLASS_DEFAULT;
    HttpStatus mStatus;
    std::uint64_t mCreationTime;
    std::int32_t mTracing = 0;

private:
    HttpHandle registerHandle();

    HttpHandle mHandle = HTTP_HANDLE_INVALID;
};

// Ends the service thread's loop; answered before the thread stops.
class HttpOpStop : public HttpOperation
{
public:
    HttpOpStop() = default;
    void stageFromRequest(HttpService* service) override;
};

// Cancels a queued or active request by handle. Its own status tells
// whether the target was found; the target is answered on its own.
class HttpOpCancel : public HttpOperation
{
public:
    explicit HttpOpCancel(HttpHandle handle) : mTargetHandle(handle) {}
    void stageFromRequest(HttpService* service) override;

private:
    HttpHandle mTargetHandle;
};

// Sets (or reads) one policy option on the service thread.
class HttpOpSetGet : public HttpOperation
{
public:
    typedef std::shared_ptr<HttpOpSetGet> ptr_t;

    HttpOpSetGet() = default;

    // Accepts only dynamic integer options.
    HttpStatus setupSet(PolicyOption opt, policy_t pclass, std::int32_t value);

    void stageFromRequest(HttpService* service) override;

    std::int32_t getIntResult() const { return mIntResult; }
    const std::string& getStrResult() const { return mStrResult; }

private:
    PolicyOption mOption = PolicyOption::ConnectionLimit;
    policy_t mClass = POLICY_CLASS_INVALID;
    bool mIsSet = false;
    std::int32_t mIntValue = 0;
    std::string mStrValue;
    std::int32_t mIntResult = 0;
    std::string mStrResult;
};
} // namespace XeCore
