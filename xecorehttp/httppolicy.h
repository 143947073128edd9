#pragma once

// The policy layer between the request queue and the transport: the option
// values (global and per class) and, per class, the requests waiting to
// start. Every call runs on the service thread, except class creation and
// option setting before the thread starts.
//
// Scheduling (connection limits, throttle, retries) comes with the transport;
// until then the pass answers idle and requests wait in their class's ready
// queue until they are cancelled or the service stops.

#include "httpcommon.h"
#include "httppolicyclassoptions.h"
#include "httppolicyglobal.h"
#include "httpservice.h"

#include <deque>
#include <memory>
#include <vector>

namespace XeCore
{
class HttpOpRequest;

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

    // Queues a request in its class; the facade has checked the class.
    void addOp(const opReqPtr_t& op);
    HttpService::ELoopSpeed processReadyQueue();
    // Answers a queued request with CORE_OP_CANCELED; false when none has
    // that handle.
    bool cancelQueued(HttpHandle handle);
    void cancelAllQueued();
    // Requests waiting in a class; 0 for an index outside the list.
    std::size_t readyCount(policy_t pclass) const;

private:
    struct ClassState
    {
        std::deque<opReqPtr_t> mReadyQueue;
        HttpPolicyClassOptions mOptions;
    };

    HttpPolicyGlobal mGlobalOptions;
    std::vector<std::unique_ptr<ClassState>> mClasses;
    HttpService* mService;
};
} // namespace XeCore
