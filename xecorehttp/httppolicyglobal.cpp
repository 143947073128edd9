#include "httppolicyglobal.h"

#include "xeerror.h"

#include <algorithm>

namespace XeCore
{
namespace
{
HttpStatus invalidArg()
{
    return HttpStatus(HttpStatus::TYPE_CORE, CORE_INVALID_ARG);
}
} // namespace

HttpStatus HttpPolicyGlobal::set(PolicyOption opt, std::int32_t value)
{
    switch (opt)
    {
    case PolicyOption::ConnectionLimit:
        mConnectionLimit = std::clamp(value, 1, 256);
        break;
    case PolicyOption::Trace:
        mTrace = std::clamp(value, 0, 3);
        break;
    case PolicyOption::UseXeProxy:
        mUseXeProxy = std::clamp(value, 0, 1);
        break;
    default:
        return invalidArg();
    }
    return HttpStatus();
}

HttpStatus HttpPolicyGlobal::set(PolicyOption opt, const std::string& value)
{
    switch (opt)
    {
    case PolicyOption::CaPath:
        XE_DEBUGS("CoreHttp") << "Setting global CA Path to " << value;
        mCAPath = value;
        break;
    case PolicyOption::CaFile:
        XE_DEBUGS("CoreHttp") << "Setting global CA File to " << value;
        mCAFile = value;
        break;
    case PolicyOption::HttpProxy:
        XE_DEBUGS("CoreHttp") << "Setting global Proxy to " << value;
        mHttpProxy = value;
        break;
    default:
        return invalidArg();
    }
    return HttpStatus();
}

HttpStatus HttpPolicyGlobal::set(PolicyOption opt, policy_callback_t value)
{
    if (opt != PolicyOption::SslVerifyCallback)
    {
        return invalidArg();
    }
    mSslVerifyCallback = std::move(value);
    return HttpStatus();
}

HttpStatus HttpPolicyGlobal::get(PolicyOption opt, std::int32_t* value) const
{
    switch (opt)
    {
    case PolicyOption::ConnectionLimit:
        *value = mConnectionLimit;
        break;
    case PolicyOption::Trace:
        *value = mTrace;
        break;
    case PolicyOption::UseXeProxy:
        *value = mUseXeProxy;
        break;
    default:
        return invalidArg();
    }
    return HttpStatus();
}

HttpStatus HttpPolicyGlobal::get(PolicyOption opt, std::string* value) const
{
    switch (opt)
    {
    case PolicyOption::CaPath:
        *value = mCAPath;
        break;
    case PolicyOption::CaFile:
        *value = mCAFile;
        break;
    case PolicyOption::HttpProxy:
        *value = mHttpProxy;
        break;
    default:
        return invalidArg();
    }
    return HttpStatus();
}

HttpStatus HttpPolicyGlobal::get(PolicyOption opt, policy_callback_t* value) const
{
    if (opt != PolicyOption::SslVerifyCallback)
    {
        return invalidArg();
    }
    *value = mSslVerifyCallback;
    return HttpStatus();
}
} // namespace XeCore
