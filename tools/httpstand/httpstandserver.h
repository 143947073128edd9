#pragma once

// A scripted HTTP/1.1 server on 127.0.0.1 for tests. Every request is
// recorded (method, target, headers in order, body) and answered by the
// test's scenario: a status line, header lines, a body, an optional hold
// until the test releases it, or a close without any answer. Connections
// are kept alive between requests. With a certificate and key it speaks TLS.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <list>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace httpstand
{
struct Request
{
    std::string method;
    std::string target;
    // Header lines as received, in order: (name, value) with the name's case
    // kept and the value without leading blanks.
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    // Which connection (in accept order, from 1) carried it.
    int connection = 0;

    // The value of the first header of that name (any case), or null.
    const std::string* header(const std::string& name) const;
};

struct Reply
{
    int status = 200;
    std::string reason = "OK";
    // A whole status line instead of status and reason.
    std::string statusLine;
    // Complete header lines without line ends ("Name: value", or any text).
    std::vector<std::string> headers;
    std::string body;
    // Held until release() before it is sent.
    bool hold = false;
    // Close the connection instead of answering.
    bool closeWithoutAnswer = false;
};

typedef std::function<Reply(const Request&)> Scenario;

// A scenario answering every request the same way.
Scenario always(const Reply& reply);

struct TlsFiles
{
    std::string certificate;
    std::string key;
};

class Server
{
public:
    explicit Server(Scenario scenario = always(Reply()), const TlsFiles* tls = nullptr);
    ~Server();
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;

    std::uint16_t port() const { return mPort; }
    // "http://127.0.0.1:port" (or https) followed by path.
    std::string url(const std::string& path) const;

    void setScenario(Scenario scenario);
    // Lets held replies go, now and from then on.
    void release();

    std::vector<Request> requests() const;
    std::size_t requestCount() const;
    // Requests read and not yet answered: now, and the most at any time.
    int inFlight() const { return mInFlight.load(); }
    int maxInFlight() const { return mMaxInFlight.load(); }
    int connections() const { return mConnections.load(); }

    // Makes a self-signed certificate for 127.0.0.1 in dir with the openssl
    // command; false when that fails.
    static bool makeCertificate(const std::string& dir, TlsFiles& files);

private:
    struct Connection;

    void acceptLoop();
    void serve(Connection& conn);
    bool readRequest(Connection& conn, Request& request);
    bool sendAll(Connection& conn, const std::string& data);
    std::size_t readSome(Connection& conn, char* buf, std::size_t len);

    Scenario mScenario;
    mutable std::mutex mMutex;
    std::condition_variable mReleased;
    bool mReleaseAll = false;
    bool mStopping = false;
    std::vector<Request> mRequests;
    std::list<Connection> mConns;
    void* mSslCtx = nullptr;
    int mListenFd = -1;
    int mWakePipe[2] = {-1, -1};
    std::uint16_t mPort = 0;
    std::atomic<int> mInFlight{0};
    std::atomic<int> mMaxInFlight{0};
    std::atomic<int> mConnections{0};
    std::thread mAcceptThread;
};
} // namespace httpstand
