#pragma once

// Names shared by the whole HTTP library: request handles, policy class ids
// and the ids and descriptors of the service's policy options.

#include <cstdint>

namespace XeCore
{
// Names one queued operation (its address); null names nothing.
typedef void* HttpHandle;
constexpr HttpHandle HTTP_HANDLE_INVALID = nullptr;

typedef std::uint32_t policy_t;
constexpr policy_t POLICY_CLASS_DEFAULT = 0;
constexpr policy_t POLICY_CLASS_GLOBAL = 0xFFFFFFFEu;
constexpr policy_t POLICY_CLASS_INVALID = 0xFFFFFFFFu;

// The most policy classes the service keeps, the default class included.
constexpr std::uint32_t HTTP_POLICY_CLASS_LIMIT = 32;

// Ids 0..9 of the service's options; any other id is invalid.
enum class PolicyOption : std::int32_t
{
    ConnectionLimit = 0,
    PerHostConnectionLimit = 1,
    CaPath = 2,
    CaFile = 3,
    HttpProxy = 4,
    UseXeProxy = 5,
    Trace = 6,
    PipeliningDepth = 7,
    ThrottleRate = 8,
    SslVerifyCallback = 9
};

constexpr std::int32_t POLICY_OPTION_COUNT = 10;

struct PolicyOptionDesc
{
    bool mIsLong;     // integer value (else string or callback)
    bool mIsDynamic;  // may change while the service thread runs
    bool mIsGlobal;   // valid for POLICY_CLASS_GLOBAL
    bool mIsClass;    // valid for a policy class
    bool mIsCallback; // callback value
};

// The descriptor of an option, or null for an id outside 0..9.
const PolicyOptionDesc* policyOptionDesc(PolicyOption option);
} // namespace XeCore
