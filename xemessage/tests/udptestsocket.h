#pragma once

// Plain UDP sockets on 127.0.0.1 for the tests of the socket layer, the
// packet ring and the circuits: the viewer's side, the simulator that
// receives what the viewer sends, and the SOCKS relay stand-in.

#include "xehost.h"
#include "xenet.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <string>

inline std::uint32_t loopbackAddress()
{
    return htonl(INADDR_LOOPBACK);
}

class UdpTestSocket
{
public:
    // Binds 127.0.0.1 and the port (0: the system's choice).
    explicit UdpTestSocket(std::uint16_t port = 0, bool non_blocking = true)
    {
        mFd = ::socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = loopbackAddress();
        address.sin_port = htons(port);
        mBound = ::bind(mFd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0;
        socklen_t length = sizeof(address);
        ::getsockname(mFd, reinterpret_cast<sockaddr*>(&address), &length);
        mPort = ntohs(address.sin_port);
        if (non_blocking)
        {
            ::fcntl(mFd, F_SETFL, ::fcntl(mFd, F_GETFL, 0) | O_NONBLOCK);
        }
    }
    ~UdpTestSocket() { close(); }
    UdpTestSocket(const UdpTestSocket&) = delete;
    UdpTestSocket& operator=(const UdpTestSocket&) = delete;

    void close()
    {
        if (mFd >= 0)
        {
            ::close(mFd);
            mFd = -1;
        }
    }

    bool bound() const { return mBound; }
    int fd() const { return mFd; }
    std::uint16_t port() const { return mPort; }
    XeHost host() const { return XeHost(loopbackAddress(), mPort); }

    bool sendTo(std::uint16_t port, const std::string& bytes) const
    {
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_addr.s_addr = loopbackAddress();
        to.sin_port = htons(port);
        return ::sendto(mFd, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof(to)) ==
               static_cast<ssize_t>(bytes.size());
    }

    // The next datagram, waiting for it up to a limit that only runs out
    // when something is broken; empty when none came.
    std::string receive(std::uint16_t* from_port = nullptr, int limit_ms = 20000) const
    {
        pollfd entry{mFd, POLLIN, 0};
        if (::poll(&entry, 1, limit_ms) <= 0)
        {
            return std::string();
        }
        char buffer[NET_BUFFER_SIZE + 64];
        sockaddr_in from{};
        socklen_t length = sizeof(from);
        const ssize_t got =
            ::recvfrom(mFd, buffer, sizeof(buffer), 0, reinterpret_cast<sockaddr*>(&from), &length);
        if (got < 0)
        {
            return std::string();
        }
        if (from_port != nullptr)
        {
            *from_port = ntohs(from.sin_port);
        }
        return std::string(buffer, static_cast<size_t>(got));
    }

    // True when a datagram is waiting right now.
    bool hasWaiting() const
    {
        pollfd entry{mFd, POLLIN, 0};
        return ::poll(&entry, 1, 0) > 0;
    }

private:
    int mFd = -1;
    std::uint16_t mPort = 0;
    bool mBound = false;
};
