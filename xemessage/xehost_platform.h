#pragma once

// The IPv4 resolver and dotted-address conversions of the platform, behind
// the host class. Error codes keep the four classes the host's warnings name.

#include <cstdint>
#include <string>

namespace XeHostPlatform
{
// Resolver failure classes.
constexpr int LOOKUP_HOST_NOT_FOUND = 11001;
constexpr int LOOKUP_TRY_AGAIN = 11002;
constexpr int LOOKUP_NO_RECOVERY = 11003;
constexpr int LOOKUP_NO_DATA = 11004;

// Parses a dotted address into network order; false when it is not one.
bool parseDotted(const char* text, std::uint32_t& address);
// The dotted text of an address; false when it cannot be rendered.
bool formatDotted(std::uint32_t address, std::string& text);
// Forward look-up of an IPv4 host name: the first address found.
bool resolveName(const std::string& name, std::uint32_t& address, int& error);
// Reverse look-up of an address: the host's name.
bool resolveAddress(std::uint32_t address, std::string& name, int& error);
// How many look-ups (either kind) have been asked of the resolver.
std::uint64_t lookupCount();
} // namespace XeHostPlatform
