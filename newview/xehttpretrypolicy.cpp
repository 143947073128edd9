#include "xehttpretrypolicy.h"

#include "xeerror.h"

#include <curl/curl.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <limits>

bool XeHTTPRetryPolicy::parseRetryAfter(const std::string& retryAfter, float& secondsToWait)
{
    if (retryAfter.empty())
    {
        secondsToWait = 0.0f;
        return true;
    }
    char* end = nullptr;
    const float seconds = std::strtof(retryAfter.c_str(), &end);
    // A number must fill the whole text and be finite: "inf" or "nan" would
    // arm a timer that never or always expires.
    if (end && *end == '\0' && end != retryAfter.c_str() && std::isfinite(seconds))
    {
        secondsToWait = seconds;
        return true;
    }
    const time_t date = curl_getdate(retryAfter.c_str(), nullptr);
    if (date == -1)
    {
        return false;
    }
    const double now = std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
    secondsToWait = static_cast<float>(static_cast<double>(date) - now);
    return true;
}

XeAdaptiveRetryPolicy::XeAdaptiveRetryPolicy(float delayFloor_, float delayCeiling_, float backoffFactor_,
                                             std::uint32_t retryLimit_, bool retryClientErrors_)
    : delayFloor(delayFloor_), delayCeiling(delayCeiling_), backoffFactor(backoffFactor_), retryLimit(retryLimit_),
      nextDelay(delayFloor_), failureCount(0), retryAllowed(true), retryClientErrors(retryClientErrors_)
{
    init();
}

void XeAdaptiveRetryPolicy::init()
{
    nextDelay = delayFloor;
    failureCount = 0;
    retryAllowed = true;
}

void XeAdaptiveRetryPolicy::recordSuccess()
{
    init();
}

void XeAdaptiveRetryPolicy::restart()
{
    init();
}

void XeAdaptiveRetryPolicy::recordFailure(const XeCore::HttpResponse* response)
{
    float retryAfter = 0.0f;
    bool hasRetryAfter = false;
    if (const auto& headers = response->getHeaders())
    {
        const std::string* value = headers->find("retry-after");
        hasRetryAfter = value && parseRetryAfter(*value, retryAfter);
    }
    onFailureCommon(response->getStatus().getType(), hasRetryAfter, retryAfter);
}

void XeAdaptiveRetryPolicy::recordFailure(std::int32_t status, const XeSD& headers)
{
    float retryAfter = 0.0f;
    bool hasRetryAfter = false;
    if (headers.hasKey("retry-after"))
    {
        hasRetryAfter = parseRetryAfter(headers.get("retry-after").toString(), retryAfter);
    }
    onFailureCommon(status, hasRetryAfter, retryAfter);
}

void XeAdaptiveRetryPolicy::onFailureCommon(std::int32_t status, bool canRetry, float retryAfter)
{
    if (!retryAllowed)
    {
        XE_INFOS() << "keep on failing";
        return;
    }
    if (failureCount > 0)
    {
        const float product = nextDelay * backoffFactor;
        nextDelay = product < delayFloor ? delayFloor : std::min(delayCeiling, product);
    }
    const float wait = canRetry ? retryAfter : nextDelay;
    if (failureCount >= retryLimit)
    {
        XE_INFOS() << "Too many retries " << failureCount << ", will not retry";
        retryAllowed = false;
    }
    if (!retryClientErrors && !(status == 499 || (status >= 500 && status <= 599)))
    {
        XE_INFOS() << "Non-server error " << status << ", will not retry";
        retryAllowed = false;
    }
    if (retryAllowed)
    {
        XE_INFOS() << "Retry count " << failureCount << " should retry after " << wait;
        retryTimer.reset();
        retryTimer.setExpiry(wait);
    }
    ++failureCount;
}

bool XeAdaptiveRetryPolicy::mayRetry(float& secondsToWait) const
{
    if (failureCount == 0 || !retryAllowed)
    {
        secondsToWait = std::numeric_limits<float>::max();
        return false;
    }
    secondsToWait = retryTimer.remainingSeconds();
    return true;
}
