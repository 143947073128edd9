#pragma once

// The option values of one policy class: connection limits, pipelining depth
// and request throttle. Values out of range are clamped, never refused.

#include "httpcommon.h"
#include "httpstatus.h"

#include <cstdint>

namespace XeCore
{
class HttpPolicyClassOptions
{
public:
    HttpPolicyClassOptions() = default;

    // Options ConnectionLimit, PerHostConnectionLimit, PipeliningDepth and
    // ThrottleRate; any other id is CORE_INVALID_ARG.
    HttpStatus set(PolicyOption opt, std::int32_t value);
    HttpStatus get(PolicyOption opt, std::int32_t* value) const;

    std::int32_t mConnectionLimit = 8;
    std::int32_t mPerHostConnectionLimit = 8;
    std::int32_t mPipelining = 0;
    std::int32_t mThrottleRate = 0;
};
} // namespace XeCore
