#pragma once

// APR sockets for pump chains and the proxy's control connection: a socket
// wrapper owning its own memory pool, and a pipe that reads a socket into
// its chain's buffer array whenever the pump finds it readable.

#include "xepumpio.h"

#include <apr_network_io.h>
#include <apr_pools.h>

#include <cstdint>
#include <memory>

class XeHost;

class XeSocket
{
public:
    typedef std::shared_ptr<XeSocket> ptr_t;

    enum EType
    {
        STREAM_TCP = 0,
        DATAGRAM_UDP = 1
    };

    // The port of a socket that is not bound to one of its own.
    static constexpr std::uint16_t PORT_EPHEMERAL = 0;
    static constexpr std::uint16_t PORT_INVALID = 0xFFFF;

    // A TCP or UDP socket in a child pool of pool (the global pool when
    // null). With a port it is bound to host name and port (and a TCP socket
    // listens); null on any failure or an unknown type.
    static ptr_t create(apr_pool_t* pool, EType type, std::uint16_t port = PORT_EPHEMERAL,
                        const char* hostname = APR_ANYADDR);
    // Takes over an existing socket (an accepted one, say) and its pool,
    // non-blocking; null for a null socket.
    static ptr_t create(apr_socket_t* socket, apr_pool_t* pool);

    ~XeSocket();
    XeSocket(const XeSocket&) = delete;
    XeSocket& operator=(const XeSocket&) = delete;

    // Connects to the host, waiting for the connection; non-blocking again
    // afterwards when it worked.
    bool blockingConnect(const XeHost& host);
    // Reads and writes wait up to timeout microseconds.
    void setBlocking(std::int32_t timeout);
    void setNonBlocking();

    apr_socket_t* getSocket() const { return mSocket; }
    std::uint16_t getPort() const { return mPort; }

private:
    XeSocket(apr_socket_t* socket, apr_pool_t* pool);
    void setBufferSizes();

    apr_socket_t* mSocket;
    apr_pool_t* mPool;
    std::uint16_t mPort = PORT_INVALID;
};

class XeIOSocketReader : public XeIOPipe
{
public:
    explicit XeIOSocketReader(XeSocket::ptr_t reader);
    ~XeIOSocketReader() override;

protected:
    EStatus process_impl(const XeChannelPair& channels, buffer_ptr_t& buffer, bool& eos, XeSD& context,
                         XePumpIO* pump) override;

private:
    XeSocket::ptr_t mSource;
    bool mInitialized = false;
};
