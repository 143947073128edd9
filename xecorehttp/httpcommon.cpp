#include "httpcommon.h"

#include <array>

namespace XeCore
{
namespace
{
constexpr std::array<PolicyOptionDesc, POLICY_OPTION_COUNT> kOptionDescs = {{
    {true, true, true, true, false},     // ConnectionLimit
    {true, true, false, true, false},    // PerHostConnectionLimit
    {false, false, true, false, false},  // CaPath
    {false, false, true, false, false},  // CaFile
    {false, true, true, false, false},   // HttpProxy
    {true, true, true, false, false},    // UseXeProxy
    {true, true, true, false, false},    // Trace
    {true, true, false, true, false},    // PipeliningDepth
    {true, true, false, true, false},    // ThrottleRate
    {false, false, true, false, true},   // SslVerifyCallback
}};
} // namespace

const PolicyOptionDesc* policyOptionDesc(PolicyOption option)
{
    const auto id = static_cast<std::int32_t>(option);
    return id >= 0 && id < POLICY_OPTION_COUNT ? &kOptionDescs[id] : nullptr;
}
} // namespace XeCore
