#include "httppolicyclassoptions.h"

#include <algorithm>

namespace XeCore
{
HttpStatus HttpPolicyClassOptions::set(PolicyOption opt, std::int32_t value)
{
    switch (opt)
    {
    case PolicyOption::ConnectionLimit:
        mConnectionLimit = std::clamp(value, 1, 256);
        break;
    case PolicyOption::PerHostConnectionLimit:
        mPerHostConnectionLimit = std::clamp(value, 1, mConnectionLimit);
        break;
    case PolicyOption::PipeliningDepth:
        mPipelining = std::clamp(value, 0, 20);
        break;
    case PolicyOption::ThrottleRate:
        mThrottleRate = std::clamp(value, 0, 1000000);
        break;
    default:
        return HttpStatus(HttpStatus::TYPE_CORE, CORE_INVALID_ARG);
    }
    return HttpStatus();
}

HttpStatus HttpPolicyClassOptions::get(PolicyOption opt, std::int32_t* value) const
{
    switch (opt)
    {
    case PolicyOption::ConnectionLimit:
        *value = mConnectionLimit;
        break;
    case PolicyOption::PerHostConnectionLimit:
        *value = mPerHostConnectionLimit;
        break;
    case PolicyOption::PipeliningDepth:
        *value = mPipelining;
        break;
    case PolicyOption::ThrottleRate:
        *value = mThrottleRate;
        break;
    default:
        return HttpStatus(HttpStatus::TYPE_CORE, CORE_INVALID_ARG);
    }
    return HttpStatus();
}
} // namespace XeCore
