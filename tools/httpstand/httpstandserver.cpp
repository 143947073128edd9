#include "httpstandserver.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <stdexcept>

namespace httpstand
{
namespace
{
std::string lower(std::string text)
{
    for (char& c : text)
    {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return text;
}
} // namespace

const std::string* Request::header(const std::string& name) const
{
    for (const auto& h : headers)
    {
        if (lower(h.first) == lower(name))
        {
            return &h.second;
        }
    }
    return nullptr;
}

Scenario always(const Reply& reply)
{
    return [reply](const Request&) { return reply; };
}

struct Server::Connection
{
    int fd = -1;
    SSL* ssl = nullptr;
    int id = 0;
    std::string pending;
    std::thread thread;
};

Server::Server(Scenario scenario, const TlsFiles* tls) : mScenario(std::move(scenario))
{
    // TLS writes go through plain writes; a client that hangs up (one that
    // refuses the certificate, say) must not end the test process.
    std::signal(SIGPIPE, SIG_IGN);
    if (tls)
    {
        SSL_CTX* ctx = SSL_CTX_new(TLS_server_method());
        if (!ctx || SSL_CTX_use_certificate_chain_file(ctx, tls->certificate.c_str()) != 1 ||
            SSL_CTX_use_PrivateKey_file(ctx, tls->key.c_str(), SSL_FILETYPE_PEM) != 1)
        {
            SSL_CTX_free(ctx);
            throw std::runtime_error("TLS set-up failed");
        }
        mSslCtx = ctx;
    }
    if (pipe(mWakePipe) != 0)
    {
        throw std::runtime_error("pipe failed");
    }
    mListenFd = socket(AF_INET, SOCK_STREAM, 0);
    const int one = 1;
    setsockopt(mListenFd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof(one));
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (bind(mListenFd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0 || listen(mListenFd, 64) != 0)
    {
        throw std::runtime_error("listen failed");
    }
    socklen_t len = sizeof(addr);
    getsockname(mListenFd, reinterpret_cast<sockaddr*>(&addr), &len);
    mPort = ntohs(addr.sin_port);
    mAcceptThread = std::thread([this] { acceptLoop(); });
}

Server::~Server()
{
    {
        std::lock_guard<std::mutex> lock(mMutex);
        mStopping = true;
        for (Connection& conn : mConns)
        {
            shutdown(conn.fd, SHUT_RDWR);
        }
    }
    mReleased.notify_all();
    const char stop = 'x';
    (void)!write(mWakePipe[1], &stop, 1);
    mAcceptThread.join();
    for (Connection& conn : mConns)
    {
        conn.thread.join();
        if (conn.ssl)
        {
            SSL_free(conn.ssl);
        }
        close(conn.fd);
    }
    close(mListenFd);
    close(mWakePipe[0]);
    close(mWakePipe[1]);
    SSL_CTX_free(static_cast<SSL_CTX*>(mSslCtx));
}

std::string Server::url(const std::string& path) const
{
    return std::string(mSslCtx ? "https" : "http") + "://127.0.0.1:" + std::to_string(mPort) + path;
}

void Server::setScenario(Scenario scenario)
{
    std::lock_guard<std::mutex> lock(mMutex);
    mScenario = std::move(scenario);
}

void Server::release()
{
    {
        std::lock_guard<std::mutex> lock(mMutex);
        mReleaseAll = true;
    }
    mReleased.notify_all();
}

std::vector<Request> Server::requests() const
{
    std::lock_guard<std::mutex> lock(mMutex);
    return mRequests;
}

std::size_t Server::requestCount() const
{
    std::lock_guard<std::mutex> lock(mMutex);
    return mRequests.size();
}

void Server::acceptLoop()
{
    for (;;)
    {
        pollfd fds[2] = {{mWakePipe[0], POLLIN, 0}, {mListenFd, POLLIN, 0}};
        if (poll(fds, 2, -1) < 0)
        {
            continue;
        }
        if (fds[0].revents)
        {
            return;
        }
        const int fd = accept(mListenFd, nullptr, nullptr);
        if (fd < 0)
        {
            continue;
        }
        std::lock_guard<std::mutex> lock(mMutex);
        if (mStopping)
        {
            close(fd);
            return;
        }
        mConns.emplace_back();
        Connection& conn = mConns.back();
        conn.fd = fd;
        conn.id = ++mConnections;
        conn.thread = std::thread([this, &conn] { serve(conn); });
    }
}

std::size_t Server::readSome(Connection& conn, char* buf, std::size_t len)
{
    if (conn.ssl)
    {
        const int got = SSL_read(conn.ssl, buf, static_cast<int>(len));
        return got > 0 ? static_cast<std::size_t>(got) : 0;
    }
    const ssize_t got = recv(conn.fd, buf, len, 0);
    return got > 0 ? static_cast<std::size_t>(got) : 0;
}

bool Server::sendAll(Connection& conn, const std::string& data)
{
    std::size_t done = 0;
    while (done < data.size())
    {
        long sent = 0;
        if (conn.ssl)
        {
            sent = SSL_write(conn.ssl, data.data() + done, static_cast<int>(data.size() - done));
        }
        else
        {
            sent = send(conn.fd, data.data() + done, data.size() - done, MSG_NOSIGNAL);
        }
        if (sent <= 0)
        {
            return false;
        }
        done += static_cast<std::size_t>(sent);
    }
    return true;
}

bool Server::readRequest(Connection& conn, Request& request)
{
    char buf[4096];
    std::size_t end = 0;
    while ((end = conn.pending.find("\r\n\r\n")) == std::string::npos)
    {
        const std::size_t got = readSome(conn, buf, sizeof(buf));
        if (!got)
        {
            return false;
        }
        conn.pending.append(buf, got);
    }
    const std::string head = conn.pending.substr(0, end);
    conn.pending.erase(0, end + 4);
    std::size_t lineEnd = head.find("\r\n");
    const std::string requestLine = head.substr(0, lineEnd);
    const std::size_t sp1 = requestLine.find(' ');
    const std::size_t sp2 = requestLine.rfind(' ');
    request.method = requestLine.substr(0, sp1);
    request.target = requestLine.substr(sp1 + 1, sp2 - sp1 - 1);
    while (lineEnd != std::string::npos)
    {
        const std::size_t start = lineEnd + 2;
        lineEnd = head.find("\r\n", start);
        const std::string line = head.substr(start, lineEnd == std::string::npos ? std::string::npos : lineEnd - start);
        const std::size_t colon = line.find(':');
        std::string value = colon == std::string::npos ? "" : line.substr(colon + 1);
        value.erase(0, value.find_first_not_of(" \t"));
        request.headers.emplace_back(line.substr(0, colon), value);
    }
    std::size_t length = 0;
    if (const std::string* cl = request.header("Content-Length"))
    {
        length = std::strtoul(cl->c_str(), nullptr, 10);
    }
    while (conn.pending.size() < length)
    {
        const std::size_t got = readSome(conn, buf, sizeof(buf));
        if (!got)
        {
            return false;
        }
        conn.pending.append(buf, got);
    }
    request.body = conn.pending.substr(0, length);
    conn.pending.erase(0, length);
    request.connection = conn.id;
    return true;
}

void Server::serve(Connection& conn)
{
    if (mSslCtx)
    {
        conn.ssl = SSL_new(static_cast<SSL_CTX*>(mSslCtx));
        SSL_set_fd(conn.ssl, conn.fd);
        if (SSL_accept(conn.ssl) != 1)
        {
            // The client refused the certificate (or went away).
            ERR_clear_error();
            return;
        }
    }
    for (;;)
    {
        Request request;
        if (!readRequest(conn, request))
        {
            return;
        }
        const int now = ++mInFlight;
        int seen = mMaxInFlight.load();
        while (now > seen && !mMaxInFlight.compare_exchange_weak(seen, now))
        {
        }
        Reply reply;
        {
            std::unique_lock<std::mutex> lock(mMutex);
            mRequests.push_back(request);
            reply = mScenario(request);
            if (reply.hold)
            {
                mReleased.wait(lock, [this] { return mReleaseAll || mStopping; });
            }
        }
        if (reply.closeWithoutAnswer)
        {
            --mInFlight;
            shutdown(conn.fd, SHUT_RDWR);
            return;
        }
        std::string out = reply.statusLine.empty()
                              ? "HTTP/1.1 " + std::to_string(reply.status) + " " + reply.reason
                              : reply.statusLine;
        out += "\r\n";
        bool hasLength = false;
        for (const std::string& line : reply.headers)
        {
            hasLength = hasLength || strncasecmp(line.c_str(), "content-length:", 15) == 0;
            out += line + "\r\n";
        }
        if (!hasLength && reply.status != 204 && reply.status != 304 && reply.status >= 200)
        {
            out += "Content-Length: " + std::to_string(reply.body.size()) + "\r\n";
        }
        out += "\r\n";
        if (request.method != "HEAD")
        {
            out += reply.body;
        }
        --mInFlight;
        if (!sendAll(conn, out))
        {
            return;
        }
    }
}

bool Server::makeCertificate(const std::string& dir, TlsFiles& files)
{
    files.certificate = dir + "/cert.pem";
    files.key = dir + "/key.pem";
    const std::string command = "openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj /CN=127.0.0.1"
                                " -addext subjectAltName=IP:127.0.0.1 -keyout '" +
                                files.key + "' -out '" + files.certificate + "' >/dev/null 2>&1";
    return std::system(command.c_str()) == 0;
}
} // namespace httpstand
