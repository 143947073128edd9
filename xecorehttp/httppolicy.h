#pragma once

// The policy layer between the request queue and the transport: the option
// values (global and per class) and, per class, the requests waiting to
// start or to be retried. Each pass decides how many may start (connection
// limits, pipelining, a per-second throttle); failed requests come back
// with exponential back-off or the server's Retry-After. Every call runs on
// the service thread, except class creation and option setting before the
// thread starts.

#include "httpcommon.h"
#include "httppolicyclassoptions.h"
#include "httppolicyglobal.h"
#include "httpservice.h"

#include <cstdint>
#include <deque>
#include <memory>
#include <vector>

namespace XeCore
{
class HttpOpRequest;

// The queues and counters of one policy class.
class HttpPolicyClassState
{
public:
    typedef std::shared_ptr<HttpOpRequest> opReqPtr_t;

    // Earliest retry time at the front of the heap.
    struct RetryLater
    {
        bool operator()(const opReqPtr_t& a, const opReqPtr_t& b) const;
    };

    std::deque<opReqPtr_t> mReadyQueue;
    // A heap under RetryLater: the earliest retry time at its front.
    std::vector<opReqPtr_t> mRetryQueue;
    HttpPolicyClassOptions mOptions;
    std::uint64_t mThrottleEnd = 0;
    std::int32_t mThrottleLeft = 0;
    std::int32_t mRequestCount = 0;
    bool mStallStaging = false;
};

class HttpPolicy
{
public:
    typedef std::shared_ptr<HttpOpRequest> opReqPtr_t;

    explicit HttpPolicy(HttpService* service);
    virtual ~HttpPolicy();
    HttpPolicy(const HttpPolicy&) = delete;
    HttpPolicy& operator=(const HttpPolicy&) = delete;

    // No start-up work.
    void start() {}

    // Index of a new class with default options, or POLICY_CLASS_INVALID
    // once HTTP_POLICY_CLASS_LIMIT classes exist.
    policy_t addPolicyClass();
    // A class outside the list is a fatal programming error.
    HttpPolicyClassOptions& getClassOptions(policy_t pclass);
    HttpPolicyGlobal& getGlobalOptions() { return mGlobalOptions; }

    // Queues a request in its class's ready queue, retry counts cleared.
    void addOp(const opReqPtr_t& op);
    // One scheduling pass over all classes.
    HttpService::ELoopSpeed processReadyQueue();
    // A finished transfer: true when it was queued for a retry, false when
    // it was completed.
    bool stageAfterCompletion(const opReqPtr_t& op);
    void retryOp(const opReqPtr_t& op);
    // Answers a queued request with CORE_OP_CANCELED; false when none has
    // that handle.
    bool cancelQueued(HttpHandle handle);
    void cancelAllQueued();
    // Requests waiting in a class, ready or for a retry; 0 for an index
    // outside the list.
    std::size_t readyCount(policy_t pclass) const;
    // The previous value; false for an index outside the list.
    bool setClassStalled(policy_t pclass, bool stall);

private:
    HttpPolicyGlobal mGlobalOptions;
    std::vector<std::unique_ptr<HttpPolicyClassState>> mClasses;
    HttpService* mService;
};
} // namespace XeCore
