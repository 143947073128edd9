#include "socks5standserver.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <list>
#include <stdexcept>

namespace socks5stand
{
namespace
{
constexpr std::size_t kHeader = 10;

std::uint16_t boundPort(int fd)
{
    sockaddr_in addr{};
    socklen_t len = sizeof(addr);
    getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    return ntohs(addr.sin_port);
}

int bindLoopback(int type)
{
    const int fd = socket(AF_INET, type, 0);
    if (fd < 0)
    {
        throw std::runtime_error("socket failed");
    }
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0)
    {
        close(fd);
        throw std::runtime_error("bind failed");
    }
    return fd;
}
} // namespace

struct Server::Connection
{
    enum Step
    {
        MethodStep,
        AuthStep,
        AssociateStep,
        Done
    };
    int fd = -1;
    Step step = MethodStep;
    std::vector<std::uint8_t> in;
};

Server::Server(Script script) : mScript(std::move(script))
{
    if (pipe(mWakePipe) != 0)
    {
        throw std::runtime_error("pipe failed");
    }
    mListenFd = bindLoopback(SOCK_STREAM);
    if (listen(mListenFd, 8) != 0)
    {
        throw std::runtime_error("listen failed");
    }
    mPort = boundPort(mListenFd);
    mUdpFd = bindLoopback(SOCK_DGRAM);
    mRelayPort = boundPort(mUdpFd);
    mThread = std::thread([this] { run(); });
}

Server::~Server()
{
    const char stop = 'x';
    (void)!write(mWakePipe[1], &stop, 1);
    mThread.join();
    close(mListenFd);
    close(mUdpFd);
    close(mWakePipe[0]);
    close(mWakePipe[1]);
}

void Server::setScript(const Script& script)
{
    std::lock_guard<std::mutex> lock(mMutex);
    mScript = script;
}

std::vector<Request> Server::requests() const
{
    std::lock_guard<std::mutex> lock(mMutex);
    return mRequests;
}

void Server::record(Request::Kind kind, const std::uint8_t* data, std::size_t len)
{
    std::lock_guard<std::mutex> lock(mMutex);
    mRequests.push_back({kind, std::vector<std::uint8_t>(data, data + len)});
}

void Server::run()
{
    std::list<Connection> conns;
    for (;;)
    {
        std::vector<pollfd> fds = {{mWakePipe[0], POLLIN, 0}, {mListenFd, POLLIN, 0}, {mUdpFd, POLLIN, 0}};
        for (const Connection& c : conns)
        {
            fds.push_back({c.fd, POLLIN, 0});
        }
        if (poll(fds.data(), fds.size(), -1) < 0)
        {
            continue;
        }
        if (fds[0].revents)
        {
            break;
        }
        if (fds[2].revents & POLLIN)
        {
            relay();
        }
        std::size_t i = 3;
        // Only the connections polled this round have an entry in fds.
        for (auto it = conns.begin(); it != conns.end() && i < fds.size(); ++i)
        {
            bool keep = true;
            if (fds[i].revents)
            {
                std::uint8_t buf[512];
                const ssize_t got = recv(it->fd, buf, sizeof(buf), 0);
                if (got <= 0)
                {
                    ++mClosedByPeer;
                    keep = false;
                }
                else
                {
                    it->in.insert(it->in.end(), buf, buf + got);
                    keep = advance(*it);
                }
            }
            if (!keep)
            {
                close(it->fd);
                it = conns.erase(it);
            }
            else
            {
                ++it;
            }
        }
        if (fds[1].revents & POLLIN)
        {
            const int fd = accept(mListenFd, nullptr, nullptr);
            if (fd >= 0)
            {
                ++mAccepted;
                Connection conn;
                conn.fd = fd;
                conns.push_back(std::move(conn));
            }
        }
    }
    for (const Connection& c : conns)
    {
        close(c.fd);
    }
}

void Server::answer(Connection& conn, Answer how, const std::vector<std::uint8_t>& reply)
{
    std::size_t len = reply.size();
    if (how == Answer::Short)
    {
        len = 1;
    }
    else if (how == Answer::Silent)
    {
        len = 0;
    }
    if (len)
    {
        (void)!send(conn.fd, reply.data(), len, MSG_NOSIGNAL);
    }
}

bool Server::advance(Connection& conn)
{
    Script script;
    {
        std::lock_guard<std::mutex> lock(mMutex);
        script = mScript;
    }
    for (;;)
    {
        std::vector<std::uint8_t>& in = conn.in;
        std::size_t need = 0;
        switch (conn.step)
        {
        case Connection::MethodStep:
            need = in.size() >= 2 ? 2u + in[1] : 2u;
            break;
        case Connection::AuthStep:
            need = in.size() >= 2 ? 3u + in[1] : 2u;
            if (in.size() >= 2u + in[1] + 1u)
            {
                need = 3u + in[1] + in[2u + in[1]];
            }
            break;
        case Connection::AssociateStep:
            need = kHeader;
            break;
        case Connection::Done:
            // Nothing more is expected; stray bytes are dropped.
            in.clear();
            return true;
        }
        if (in.size() < need)
        {
            return true;
        }
        const std::vector<std::uint8_t> msg(in.begin(), in.begin() + need);
        in.erase(in.begin(), in.begin() + need);
        switch (conn.step)
        {
        case Connection::MethodStep:
        {
            record(Request::Method, msg.data(), msg.size());
            std::uint8_t chosen = 0xFF;
            if (script.chooseMethod >= 0)
            {
                for (std::size_t m = 2; m < msg.size(); ++m)
                {
                    if (msg[m] == script.chooseMethod)
                    {
                        chosen = msg[m];
                    }
                }
            }
            else if (msg.size() > 2)
            {
                chosen = msg[2];
            }
            answer(conn, script.methodAnswer, {0x05, chosen});
            if (chosen == 0xFF)
            {
                // RFC 1928: the client must close; the server waits for it.
                conn.step = Connection::Done;
                return true;
            }
            conn.step = chosen == 0x02 ? Connection::AuthStep : Connection::AssociateStep;
            break;
        }
        case Connection::AuthStep:
        {
            record(Request::Auth, msg.data(), msg.size());
            const std::size_t ulen = msg[1];
            const std::string user(msg.begin() + 2, msg.begin() + 2 + ulen);
            const std::string pass(msg.begin() + 3 + ulen, msg.end());
            const bool ok = user == script.user && pass == script.password;
            answer(conn, script.authAnswer, {0x01, static_cast<std::uint8_t>(ok ? 0x00 : 0x01)});
            conn.step = ok ? Connection::AssociateStep : Connection::Done;
            break;
        }
        case Connection::AssociateStep:
        {
            record(Request::Associate, msg.data(), msg.size());
            // The bound address is left 0.0.0.0: a client must use the
            // server's own address with the port given here.
            answer(conn, script.associateAnswer,
                   {0x05, static_cast<std::uint8_t>(script.grantUdp ? 0x00 : 0x02), 0x00, 0x01, 0, 0, 0, 0,
                    static_cast<std::uint8_t>(mRelayPort >> 8), static_cast<std::uint8_t>(mRelayPort & 0xFF)});
            conn.step = Connection::Done;
            break;
        }
        case Connection::Done:
            break;
        }
    }
}

void Server::relay()
{
    std::uint8_t buf[65536];
    sockaddr_in from{};
    socklen_t fromLen = sizeof(from);
    const ssize_t got = recvfrom(mUdpFd, buf + kHeader, sizeof(buf) - kHeader, 0,
                                 reinterpret_cast<sockaddr*>(&from), &fromLen);
    if (got <= 0)
    {
        return;
    }
    const bool fromClient = (mClientAddr == 0 && mClientPort == 0) ||
                            (from.sin_addr.s_addr == mClientAddr && from.sin_port == mClientPort);
    if (fromClient)
    {
        // Client datagram: header then payload; send the payload on.
        const std::uint8_t* dgram = buf + kHeader;
        if (static_cast<std::size_t>(got) <= kHeader || dgram[3] != 0x01)
        {
            return;
        }
        mClientAddr = from.sin_addr.s_addr;
        mClientPort = from.sin_port;
        sockaddr_in to{};
        to.sin_family = AF_INET;
        std::memcpy(&to.sin_addr.s_addr, dgram + 4, 4);
        std::memcpy(&to.sin_port, dgram + 8, 2);
        sendto(mUdpFd, dgram + kHeader, got - kHeader, 0, reinterpret_cast<sockaddr*>(&to), sizeof(to));
        ++mRelayedOut;
        return;
    }
    // A reply from elsewhere: prefix the header naming the sender.
    std::memset(buf, 0, 4);
    buf[3] = 0x01;
    std::memcpy(buf + 4, &from.sin_addr.s_addr, 4);
    std::memcpy(buf + 8, &from.sin_port, 2);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = mClientAddr;
    to.sin_port = mClientPort;
    sendto(mUdpFd, buf, got + kHeader, 0, reinterpret_cast<sockaddr*>(&to), sizeof(to));
    ++mRelayedIn;
}
} // namespace socks5stand
