#pragma once

// Retry decisions for callers that run their own HTTP request loop: the
// caller reports each outcome and asks, before trying again, whether to retry
// and how many seconds remain to wait.

#include "httpresponse.h"

#include "xesd.h"
#include "xethreadsaferefcount.h"
#include "xetimer.h"

#include <cstdint>
#include <string>

class XeHTTPRetryPolicy : public XeThreadSafeRefCount
{
public:
    ~XeHTTPRetryPolicy() override = default;

    virtual void recordSuccess() = 0;
    virtual void recordFailure(const XeCore::HttpResponse* response) = 0;
    // headers: the reply headers as a map of name to value.
    virtual void recordFailure(std::int32_t status, const XeSD& headers) = 0;
    // True when a retry is allowed; secondsToWait tells how long until it is
    // due (the largest float when no retry is allowed).
    virtual bool mayRetry(float& secondsToWait) const = 0;
    virtual void restart() = 0;

    // A "retry-after" value: seconds, or an HTTP date turned into seconds from
    // now (negative when past). An empty text means 0; false when unreadable.
    static bool parseRetryAfter(const std::string& retryAfter, float& secondsToWait);
};

// Grows the delay by a factor per failure between a floor and a ceiling,
// honours a server's "retry-after", stops after a number of failures and, by
// default, retries only server-side failures (499 and 5xx).
class XeAdaptiveRetryPolicy : public XeHTTPRetryPolicy
{
public:
    XeAdaptiveRetryPolicy(float delayFloor, float delayCeiling, float backoffFactor, std::uint32_t retryLimit,
                          bool retryClientErrors = false);

    void recordSuccess() override;
    void recordFailure(const XeCore::HttpResponse* response) override;
    void recordFailure(std::int32_t status, const XeSD& headers) override;
    bool mayRetry(float& secondsToWait) const override;
    void restart() override;

    std::uint32_t getFailureCount() const { return failureCount; }

protected:
    void init();
    void onFailureCommon(std::int32_t status, bool canRetry, float retryAfter);

private:
    float delayFloor;
    float delayCeiling;
    float backoffFactor;
    std::uint32_t retryLimit;
    float nextDelay;
    std::uint32_t failureCount;
    XeTimer retryTimer;
    bool retryAllowed;
    bool retryClientErrors;
};
