#include "xeiosocket.h"

#include "xehost.h"

#include "xeapr.h"
#include "xeerror.h"

#include <apr_errno.h>

namespace
{
// Send and receive buffer sizes of every socket mode change.
constexpr apr_int32_t kSocketBufferSize = 40000;
constexpr apr_size_t kReadChunk = 1024;
} // namespace

XeSocket::XeSocket(apr_socket_t* socket, apr_pool_t* pool) : mSocket(socket), mPool(pool) {}

XeSocket::~XeSocket()
{
    if (mSocket)
    {
        apr_socket_close(mSocket);
        mSocket = nullptr;
    }
    if (mPool)
    {
        apr_pool_destroy(mPool);
        mPool = nullptr;
    }
}

XeSocket::ptr_t XeSocket::create(apr_pool_t* pool, EType type, std::uint16_t port, const char* hostname)
{
    apr_pool_t* new_pool = nullptr;
    if (xe_apr_warn_status(apr_pool_create(&new_pool, pool ? pool : gAPRPoolp)))
    {
        return nullptr;
    }
    int sock_type = 0;
    int protocol = 0;
    switch (type)
    {
    case STREAM_TCP:
        sock_type = SOCK_STREAM;
        protocol = APR_PROTO_TCP;
        break;
    case DATAGRAM_UDP:
        sock_type = SOCK_DGRAM;
        protocol = APR_PROTO_UDP;
        break;
    default:
        apr_pool_destroy(new_pool);
        return nullptr;
    }
    apr_socket_t* socket = nullptr;
    if (xe_apr_warn_status(apr_socket_create(&socket, APR_INET, sock_type, protocol, new_pool)))
    {
        apr_pool_destroy(new_pool);
        return nullptr;
    }
    ptr_t rv(new XeSocket(socket, new_pool));
    if (port == PORT_EPHEMERAL)
    {
        rv->mPort = PORT_EPHEMERAL;
        rv->setNonBlocking();
        return rv;
    }
    apr_sockaddr_t* sa = nullptr;
    if (xe_apr_warn_status(apr_sockaddr_info_get(&sa, hostname, APR_INET, port, 0, new_pool)))
    {
        return nullptr;
    }
    xe_apr_warn_status(apr_socket_opt_set(socket, APR_SO_REUSEADDR, 1));
    if (xe_apr_warn_status(apr_socket_bind(socket, sa)))
    {
        return nullptr;
    }
    apr_sockaddr_t* bound = nullptr;
    std::uint16_t bound_port = port;
    if (apr_socket_addr_get(&bound, APR_LOCAL, socket) == APR_SUCCESS)
    {
        bound_port = static_cast<std::uint16_t>(bound->port);
    }
    XE_DEBUGS() << "Bound " << (type == DATAGRAM_UDP ? "udp" : "tcp") << " socket to port: " << bound_port;
    if (type == STREAM_TCP)
    {
        XE_DEBUGS() << "Setting listen state for socket.";
        if (xe_apr_warn_status(apr_socket_listen(socket, 10)))
        {
            return nullptr;
        }
    }
    rv->mPort = bound_port;
    rv->setNonBlocking();
    return rv;
}

XeSocket::ptr_t XeSocket::create(apr_socket_t* socket, apr_pool_t* pool)
{
    if (!socket)
    {
        return nullptr;
    }
    ptr_t rv(new XeSocket(socket, pool));
    rv->mPort = PORT_EPHEMERAL;
    rv->setNonBlocking();
    return rv;
}

bool XeSocket::blockingConnect(const XeHost& host)
{
    if (!mSocket)
    {
        return false;
    }
    apr_sockaddr_t* sa = nullptr;
    const std::string ip = host.getIPText();
    if (xe_apr_warn_status(apr_sockaddr_info_get(&sa, ip.c_str(), APR_UNSPEC, host.getPort(), 0, mPool)))
    {
        return false;
    }
    // A connect limited to the mode's short time-out would never reach a
    // server further away than the local network: the connect itself waits
    // for the peer's answer, as a plain blocking connect does.
    setBlocking(1000);
    xe_apr_warn_status(apr_socket_timeout_set(mSocket, -1));
    if (apr_socket_connect(mSocket, sa) != APR_SUCCESS)
    {
        return false;
    }
    setNonBlocking();
    return true;
}

void XeSocket::setBufferSizes()
{
    xe_apr_warn_status(apr_socket_opt_set(mSocket, APR_SO_SNDBUF, kSocketBufferSize));
    xe_apr_warn_status(apr_socket_opt_set(mSocket, APR_SO_RCVBUF, kSocketBufferSize));
}

void XeSocket::setBlocking(std::int32_t timeout)
{
    // APR keeps the descriptor non-blocking and waits itself while a
    // positive time-out is set, but only switches to that when it leaves the
    // fully blocking state; going through it makes the time-out hold
    // (otherwise a silent peer would block a read for ever).
    xe_apr_warn_status(apr_socket_timeout_set(mSocket, -1));
    xe_apr_warn_status(apr_socket_opt_set(mSocket, APR_SO_NONBLOCK, 0));
    xe_apr_warn_status(apr_socket_timeout_set(mSocket, timeout));
    setBufferSizes();
}

void XeSocket::setNonBlocking()
{
    xe_apr_warn_status(apr_socket_timeout_set(mSocket, 0));
    xe_apr_warn_status(apr_socket_opt_set(mSocket, APR_SO_NONBLOCK, 1));
    setBufferSizes();
}

XeIOSocketReader::XeIOSocketReader(XeSocket::ptr_t reader) : mSource(std::move(reader)) {}

XeIOSocketReader::~XeIOSocketReader() = default;

XeIOPipe::EStatus XeIOSocketReader::process_impl(const XeChannelPair& channels, buffer_ptr_t& buffer, bool& eos,
                                                 XeSD&, XePumpIO* pump)
{
    if (!mSource)
    {
        return STATUS_PRECONDITION_NOT_MET;
    }
    if (!mInitialized)
    {
        if (pump)
        {
            XE_DEBUGS() << "Initializing poll descriptor for XeIOSocketReader.";
            apr_pollfd_t poll = {};
            poll.desc_type = APR_POLL_SOCKET;
            poll.reqevents = APR_POLLIN;
            poll.desc.s = mSource->getSocket();
            pump->setConditional(this, &poll);
        }
        mInitialized = true;
    }
    char read_buf[kReadChunk];
    apr_size_t len = 0;
    apr_status_t status = APR_SUCCESS;
    do
    {
        len = kReadChunk;
        status = apr_socket_recv(mSource->getSocket(), read_buf, &len);
        if (len > 0)
        {
            buffer->append(channels.out(), reinterpret_cast<const std::uint8_t*>(read_buf),
                           static_cast<std::int32_t>(len));
        }
    } while (status == APR_SUCCESS && len == kReadChunk);
    XE_DEBUGS() << "socket read status: " << status;
    if (APR_STATUS_IS_EAGAIN(status))
    {
        return STATUS_OK;
    }
    if (status == APR_EOF)
    {
        if (pump)
        {
            pump->setConditional(this, nullptr);
        }
        eos = true;
        return STATUS_DONE;
    }
    return xe_apr_warn_status(status) ? STATUS_ERROR : STATUS_OK;
}
