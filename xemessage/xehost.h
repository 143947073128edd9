#pragma once

// One end of a UDP circuit: an IPv4 address (network order) and a port (host
// order), with the URL of the simulator's untrusted-message capability.

#include <cstdint>
#include <iosfwd>
#include <string>

class XeHost
{
public:
    XeHost() = default;
    XeHost(std::uint32_t ipv4_addr, std::uint32_t port) : mPort(port), mIP(ipv4_addr) {}
    // "a.b.c.d:port"; text without ":" is all address and the port is 0.
    explicit XeHost(const std::string& ip_and_port);

    // A copy takes the URL too; an assignment keeps the target's URL.
    XeHost(const XeHost& rhs) = default;
    XeHost& operator=(const XeHost& rhs)
    {
        if (this != &rhs)
        {
            mIP = rhs.mIP;
            mPort = rhs.mPort;
        }
        return *this;
    }

    void set(std::uint32_t ip, std::uint32_t port)
    {
        mIP = ip;
        mPort = port;
    }
    void setAddress(std::uint32_t ip) { mIP = ip; }
    void setPort(std::uint32_t port) { mPort = port; }
    std::uint32_t getAddress() const { return mIP; }
    std::uint32_t getPort() const { return mPort; }
    const std::string& getUntrustedMessageCapURL() const { return mUntrustedMessageCapURL; }
    void setUntrustedMessageCapURL(const std::string& url) { mUntrustedMessageCapURL = url; }

    bool isValid() const { return mIP != 0 && mPort != 0; }
    void invalidate()
    {
        mIP = 0;
        mPort = 0;
    }

    // The dotted address, or "(bad IP addr)".
    std::string getIPText() const;
    // "a.b.c.d:port".
    std::string getAddressText() const;
    // The name of the address by reverse look-up; empty (with a warning) when
    // there is none.
    std::string getHostName() const;
    // Resolves a host name (IPv4) into the address; the port and URL stay.
    bool setHostByName(const std::string& hostname);

    friend bool operator==(const XeHost& a, const XeHost& b)
    {
        return a.mIP == b.mIP && a.mPort == b.mPort;
    }
    friend bool operator!=(const XeHost& a, const XeHost& b) { return !(a == b); }
    // By the network-order address word, then the port; the URL takes no part.
    friend bool operator<(const XeHost& a, const XeHost& b)
    {
        return a.mIP < b.mIP || (a.mIP == b.mIP && a.mPort < b.mPort);
    }
    friend std::ostream& operator<<(std::ostream& out, const XeHost& host);

private:
    std::uint32_t mPort = 0;
    std::uint32_t mIP = 0;
    std::string mUntrustedMessageCapURL;
};

// Dotted address text to an address in network order; 0 with a warning when
// the text is not an address ("255.255.255.255" is one).
std::uint32_t ip_string_to_u32(const char* ip_string);
// The dotted text of an address in network order, or "(bad IP addr)". The
// text is returned by value so that callers on different threads never share
// a buffer.
std::string ip_u32_to_string(std::uint32_t ip);
