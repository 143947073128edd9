#include "xenet.h"

#include "xeerror.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <fcntl.h>

namespace
{
// Per thread, so that a second message system on a thread of its own (a
// simulator stand-in beside the viewer's) neither races on nor mixes up the
// addresses of the last exchange.
thread_local sockaddr_in sBindAddress{};
thread_local sockaddr_in sSendAddress{};
thread_local sockaddr_in sLastSender{};
thread_local std::uint32_t sWantedBindAddress = htonl(INADDR_ANY);
// Nothing sets the receiving interface; it stays the null address.
in_addr sReceivingInterface{};

// How long a send waits for room in a full socket buffer, in all.
constexpr int SEND_WAIT_MILLISECONDS = 5;

bool tryBind(int fd, std::uint32_t port)
{
    sBindAddress.sin_port = htons(static_cast<std::uint16_t>(port));
    return ::bind(fd, reinterpret_cast<const sockaddr*>(&sBindAddress), sizeof(sBindAddress)) == 0;
}

// The port search after the wanted port was taken; false when none binds.
bool searchPort(int fd)
{
    for (std::uint32_t port = PORT_DISCOVERY_RANGE_MIN; port <= PORT_DISCOVERY_RANGE_MAX; ++port)
    {
        XE_DEBUGS("AppInit") << "trying port " << port;
        if (tryBind(fd, port))
        {
            return true;
        }
        if (errno != EADDRINUSE)
        {
            return false;
        }
    }
    return false;
}

int readBufferSize(int fd, int option)
{
    int value = 0;
    socklen_t length = sizeof(value);
    if (::getsockopt(fd, SOL_SOCKET, option, &value, &length) != 0)
    {
        return -1;
    }
    return value;
}

void setBufferSizes(int fd)
{
    // The system doubles and caps what it is given, so only the value read
    // back is worth reporting.
    int receive_size = 800000;
    if (::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &receive_size, sizeof(receive_size)) != 0)
    {
        XE_INFOS("AppInit") << "Can't set receive buffer size!";
    }
    int send_size = 200000;
    if (::setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &send_size, sizeof(send_size)) != 0)
    {
        XE_INFOS("AppInit") << "Can't set send buffer size!";
    }
    XE_DEBUGS("AppInit") << "startNet - receive buffer size : " << readBufferSize(fd, SO_RCVBUF);
    XE_DEBUGS("AppInit") << "startNet - send buffer size    : " << readBufferSize(fd, SO_SNDBUF);
}

// Waits until the socket can take a datagram; false when the wait ran out.
bool waitWritable(int fd)
{
    pollfd entry{};
    entry.fd = fd;
    entry.events = POLLOUT;
    int result;
    do
    {
        result = ::poll(&entry, 1, SEND_WAIT_MILLISECONDS);
    } while (result < 0 && errno == EINTR);
    return result > 0 && (entry.revents & POLLOUT) != 0;
}
} // namespace

std::int32_t start_net(std::int32_t& socket_out, std::int32_t& port)
{
    const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    if (fd < 0)
    {
        XE_WARNS("AppInit") << "socket() failed, err " << errno;
        return NET_SOCKET_FAILED;
    }

    // No address reuse: it would let the bind succeed on a taken port and
    // so defeat the port search.
    sBindAddress = sockaddr_in{};
    sBindAddress.sin_family = AF_INET;
    sBindAddress.sin_addr.s_addr = sWantedBindAddress;
    XE_DEBUGS("AppInit") << "attempting to connect on port " << port;
    if (!tryBind(fd, static_cast<std::uint32_t>(port)))
    {
        const int error = errno;
        if (error != EADDRINUSE)
        {
            char text[64];
            std::snprintf(text, sizeof(text), "bind() port: %d failed, Err: %d\n", port, error);
            XE_WARNS("AppInit") << text;
            ::close(fd);
            return NET_BIND_FAILED;
        }
        if (!searchPort(fd))
        {
            XE_WARNS("AppInit") << "startNet() : Couldn't find available network port.";
            ::close(fd);
            return NET_NO_FREE_PORT;
        }
    }

    sockaddr_in bound{};
    socklen_t length = sizeof(bound);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&bound), &length);
    port = ntohs(bound.sin_port);
    XE_INFOS("AppInit") << "connected on port " << port;

    const int flags = ::fcntl(fd, F_GETFL, 0);
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) != 0)
    {
        std::printf("Failed to set socket non-blocking, Err: %d\n", errno);
    }
    setBufferSizes(fd);

    sSendAddress = sockaddr_in{};
    sSendAddress.sin_family = AF_INET;
    sSendAddress.sin_port = htons(static_cast<std::uint16_t>(port));
    socket_out = fd;
    return 0;
}

void stop_net(std::int32_t socket)
{
    if (socket >= 0)
    {
        ::shutdown(socket, SHUT_RDWR);
        ::close(socket);
    }
}

std::int32_t receive_packet(std::int32_t socket, char* receive_buffer)
{
    socklen_t length = sizeof(sLastSender);
    const ssize_t received = ::recvfrom(socket, receive_buffer, NET_BUFFER_SIZE, 0,
                                        reinterpret_cast<sockaddr*>(&sLastSender), &length);
    if (received >= 0)
    {
        return static_cast<std::int32_t>(received);
    }
    // A port-unreachable answer to an earlier send shows up here as a
    // refused connection; like an empty socket it means no datagram.
    const int error = errno;
    if (error == EAGAIN || error == EWOULDBLOCK || error == ECONNREFUSED || error == EINTR)
    {
        return 0;
    }
    XE_INFOS() << "receivePacket() failed, Error: " << error;
    return -1;
}

bool send_packet(std::int32_t socket, const char* send_buffer, std::int32_t size, std::uint32_t recipient,
                 std::uint32_t port)
{
    sSendAddress.sin_family = AF_INET;
    sSendAddress.sin_addr.s_addr = recipient;
    sSendAddress.sin_port = htons(static_cast<std::uint16_t>(port));

    // A full send buffer is waited on only briefly, so that a stalled
    // network never holds the main loop.
    bool waited = false;
    while (true)
    {
        const ssize_t sent = ::sendto(socket, send_buffer, static_cast<size_t>(size), 0,
                                      reinterpret_cast<const sockaddr*>(&sSendAddress), sizeof(sSendAddress));
        if (sent >= 0)
        {
            return true;
        }
        const int error = errno;
        if (error == ECONNREFUSED)
        {
            return true;
        }
        if ((error == EAGAIN || error == EWOULDBLOCK || error == EINTR) && !waited)
        {
            waited = true;
            if (waitWritable(socket))
            {
                continue;
            }
        }
        XE_INFOS() << "sendto() failed to " << ip_u32_to_string(recipient) << ":" << port << ", Error "
                   << error;
        return false;
    }
}

void set_thread_net_bind_address(std::uint32_t address)
{
    sWantedBindAddress = address;
}

XeHost lastSenderHost()
{
    return XeHost(sLastSender.sin_addr.s_addr, ntohs(sLastSender.sin_port));
}

XeHost receivingInterfaceHost()
{
    return XeHost(sReceivingInterface.s_addr, 0);
}
