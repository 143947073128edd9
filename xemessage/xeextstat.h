#pragma once

// Outcome codes shared by asset fetches and stores, xfers, transfers and
// reliable-packet completions: a signed status code with an unsigned extended
// status that qualifies it.

#include <cstdint>

constexpr std::int32_t ERR_NONE = 0;
constexpr std::int32_t ERR_ASSET_REQUEST_FAILED = -1;
constexpr std::int32_t ERR_ASSET_NONEXISTENT_FILE = -3;
constexpr std::int32_t ERR_ASSET_NOT_IN_DATABASE = -4;
constexpr std::int32_t ERR_END_OF_FILE = -39;
constexpr std::int32_t ERR_CANNOT_OPEN_FILE = -42;
constexpr std::int32_t ERR_FILE_NOT_FOUND = -43;
constexpr std::int32_t ERR_TRANSFER_TIMEOUT = -23016;
constexpr std::int32_t ERR_CIRCUIT_GONE = -23017;
constexpr std::int32_t ERR_PRICE_MISMATCH = -23018;

// Values the transfer system produces beyond these pass through unchanged,
// so this is an open set of 32-bit values rather than a closed enumeration.
enum class XeExtStat : std::uint32_t
{
    None = 0x00000000,
    NullId = 0x00010001,
    NoUpstream = 0x00010002,
    MissingCacheFile = 0x00010004,
    BadSourceFile = 0x00010005,
    Cached = 0xC0000001,
    CacheCorrupt = 0xC0000002,
};
