#include "xehost_platform.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <atomic>
#include <cstring>

namespace
{
std::atomic<std::uint64_t> sLookups{0};

int mapError(int eai)
{
    switch (eai)
    {
    case EAI_NONAME:
        return XeHostPlatform::LOOKUP_HOST_NOT_FOUND;
#ifdef EAI_NODATA
    case EAI_NODATA:
        return XeHostPlatform::LOOKUP_NO_DATA;
#endif
    case EAI_AGAIN:
        return XeHostPlatform::LOOKUP_TRY_AGAIN;
    case EAI_FAIL:
        return XeHostPlatform::LOOKUP_NO_RECOVERY;
    default:
        return eai;
    }
}
} // namespace

namespace XeHostPlatform
{
bool parseDotted(const char* text, std::uint32_t& address)
{
    in_addr parsed{};
    if (inet_pton(AF_INET, text, &parsed) != 1)
    {
        return false;
    }
    address = parsed.s_addr;
    return true;
}

bool formatDotted(std::uint32_t address, std::string& text)
{
    in_addr in{};
    in.s_addr = address;
    char buffer[INET_ADDRSTRLEN] = {};
    if (inet_ntop(AF_INET, &in, buffer, sizeof(buffer)) == nullptr)
    {
        return false;
    }
    text = buffer;
    return true;
}

bool resolveName(const std::string& name, std::uint32_t& address, int& error)
{
    ++sLookups;
    addrinfo hints{};
    hints.ai_family = AF_INET;
    addrinfo* result = nullptr;
    const int rc = getaddrinfo(name.c_str(), nullptr, &hints, &result);
    if (rc != 0 || result == nullptr)
    {
        error = rc != 0 ? mapError(rc) : LOOKUP_HOST_NOT_FOUND;
        return false;
    }
    address = reinterpret_cast<const sockaddr_in*>(result->ai_addr)->sin_addr.s_addr;
    freeaddrinfo(result);
    error = 0;
    return true;
}

bool resolveAddress(std::uint32_t address, std::string& name, int& error)
{
    ++sLookups;
    sockaddr_in in{};
    in.sin_family = AF_INET;
    in.sin_addr.s_addr = address;
    char host[NI_MAXHOST] = {};
    const int rc = getnameinfo(reinterpret_cast<const sockaddr*>(&in), sizeof(in), host,
                               sizeof(host), nullptr, 0, NI_NAMEREQD);
    if (rc != 0)
    {
        error = mapError(rc);
        return false;
    }
    name = host;
    error = 0;
    return true;
}

std::uint64_t lookupCount()
{
    return sLookups.load();
}
} // namespace XeHostPlatform
