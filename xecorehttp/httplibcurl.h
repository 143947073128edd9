#pragma once

// The libcurl transport of the service thread. Transfers arrive with the
// request operation; until then nothing is ever active, so the transport
// answers idle and finds nothing to cancel.

#include "httpcommon.h"
#include "httpservice.h"

namespace XeCore
{
class HttpLibcurl
{
public:
    explicit HttpLibcurl(HttpService* service) : mService(service) {}
    virtual ~HttpLibcurl() = default;
    HttpLibcurl(const HttpLibcurl&) = delete;
    HttpLibcurl& operator=(const HttpLibcurl&) = delete;

    // Sets up one transfer slot set per policy class.
    void start(int policyCount) { mPolicyCount = policyCount; }
    HttpService::ELoopSpeed processTransport() { return HttpService::LOOP_IDLE; }
    // Cancels an active transfer; false when none has that handle.
    bool cancelActive(HttpHandle) { return false; }
    void cancelAllActive() {}
    // Applies a class's changed options to its transfers.
    void applyClassOptions(policy_t) {}
    int getActiveCountInClass(int) const { return 0; }
    int getPolicyCount() const { return mPolicyCount; }

private:
    HttpService* mService;
    int mPolicyCount = 0;
};
} // namespace XeCore
