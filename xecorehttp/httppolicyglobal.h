#pragma once

// The service-wide option values: connection limit, certificate locations,
// HTTP proxy, trace level, use of the SOCKS/HTTP proxy settings, and the
// certificate check. Values out of range are clamped, never refused.

#include "httpcommon.h"
#include "httpservice.h"
#include "httpstatus.h"

#include <cstdint>
#include <string>

namespace XeCore
{
class HttpPolicyGlobal
{
public:
    HttpPolicyGlobal() = default;

    // Integer options ConnectionLimit, UseXeProxy and Trace.
    HttpStatus set(PolicyOption opt, std::int32_t value);
    // String options CaPath, CaFile and HttpProxy.
    HttpStatus set(PolicyOption opt, const std::string& value);
    // The SslVerifyCallback option.
    HttpStatus set(PolicyOption opt, policy_callback_t value);

    HttpStatus get(PolicyOption opt, std::int32_t* value) const;
    HttpStatus get(PolicyOption opt, std::string* value) const;
    HttpStatus get(PolicyOption opt, policy_callback_t* value) const;

private:
    std::int32_t mConnectionLimit = 8;
    std::string mCAPath;
    std::string mCAFile;
    std::string mHttpProxy;
    std::int32_t mTrace = 0;
    std::int32_t mUseXeProxy = 0;
    policy_callback_t mSslVerifyCallback;
};
} // namespace XeCore
