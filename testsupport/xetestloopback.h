#pragma once

// Plain sockets on 127.0.0.1 for tests that play a peer themselves.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>

// A socket of the type connected to the loopback port, or -1.
inline int xe_test_connect_loopback(std::uint16_t port, int type = SOCK_STREAM)
{
    const int fd = socket(AF_INET, type, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(port);
    if (fd >= 0 && connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0)
    {
        close(fd);
        return -1;
    }
    return fd;
}

// A socket of the type bound to a free loopback port (with its port), or -1.
inline int xe_test_bind_loopback(std::uint16_t& port, int type = SOCK_STREAM)
{
    const int fd = socket(AF_INET, type, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof(addr);
    if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0 ||
        getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
    {
        if (fd >= 0)
        {
            close(fd);
        }
        return -1;
    }
    port = ntohs(addr.sin_port);
    return fd;
}

// A loopback TCP port that nobody listens on (free when asked).
inline std::uint16_t xe_test_closed_loopback_port()
{
    std::uint16_t port = 0;
    const int fd = xe_test_bind_loopback(port);
    if (fd >= 0)
    {
        close(fd);
    }
    return port;
}
