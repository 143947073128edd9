#include "xehost.h"

#include "xeerror.h"
#include "xehost_platform.h"

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <ostream>

std::uint32_t ip_string_to_u32(const char* ip_string)
{
    std::uint32_t address = 0;
    const bool parsed = XeHostPlatform::parseDotted(ip_string, address);
    // All ones is the old parsers' error value; only the broadcast text may
    // give it.
    const bool broadcast = std::strncmp(ip_string, "255.255.255.255", 17) == 0;
    if (!parsed || (address == 0xFFFFFFFF && !broadcast))
    {
        XE_WARNS() << "ip_string_to_u32() failed, Error: Invalid IP string '" << ip_string << "'";
        return 0;
    }
    return address;
}

std::string ip_u32_to_string(std::uint32_t ip)
{
    std::string text;
    if (!XeHostPlatform::formatDotted(ip, text))
    {
        return "(bad IP addr)";
    }
    // The old text buffer held 16 characters and its terminator.
    return text.substr(0, 16);
}

XeHost::XeHost(const std::string& ip_and_port)
{
    const std::size_t colon = ip_and_port.find(':');
    if (colon == std::string::npos)
    {
        mIP = ip_string_to_u32(ip_and_port.c_str());
        mPort = 0;
        return;
    }
    mIP = ip_string_to_u32(ip_and_port.substr(0, colon).c_str());
    mPort = static_cast<std::uint32_t>(std::atol(ip_and_port.c_str() + colon + 1));
}

std::string XeHost::getIPText() const
{
    return ip_u32_to_string(mIP);
}

std::string XeHost::getAddressText() const
{
    return getIPText() + ":" + std::to_string(mPort);
}

std::ostream& operator<<(std::ostream& out, const XeHost& host)
{
    return out << host.getIPText() << ":" << host.mPort;
}

std::string XeHost::getHostName() const
{
    if (mIP == 0)
    {
        XE_WARNS() << "XeHost::getHostName() : Invalid IP address";
        return std::string();
    }
    std::string name;
    int error = 0;
    if (XeHostPlatform::resolveAddress(mIP, name, error))
    {
        return name;
    }
    XE_WARNS() << "XeHost::getHostName() : Couldn't find host name for address " << mIP
               << ", Error: " << error;
    return std::string();
}

bool XeHost::setHostByName(const std::string& hostname)
{
    std::string upper = hostname;
    for (char& c : upper)
    {
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }

    std::uint32_t address = 0;
    int error = 0;
    if (XeHostPlatform::resolveName(upper, address, error))
    {
        mIP = address;
        return true;
    }
    // A dotted address with a reverse entry resolves to itself.
    const std::uint32_t dotted = ip_string_to_u32(hostname.c_str());
    std::string reverse_name;
    if (XeHostPlatform::resolveAddress(dotted, reverse_name, error))
    {
        mIP = dotted;
        return true;
    }

    mIP = ip_string_to_u32(upper.c_str());
    switch (error)
    {
    case XeHostPlatform::LOOKUP_HOST_NOT_FOUND:
    case XeHostPlatform::LOOKUP_NO_DATA:
        XE_WARNS() << "XeHost::setAddress(): host not found";
        break;
    case XeHostPlatform::LOOKUP_TRY_AGAIN:
        XE_WARNS() << "XeHost::setAddress(): try again";
        break;
    case XeHostPlatform::LOOKUP_NO_RECOVERY:
        XE_WARNS() << "XeHost::setAddress(): unrecoverable error";
        break;
    default:
        XE_WARNS() << "XeHost::setAddress(): unknown error - " << error;
        break;
    }
    return false;
}
