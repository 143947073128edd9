#pragma once

// A SOCKS 5 server on 127.0.0.1 for tests: it speaks the method selection,
// user name and password sub-negotiation and UDP ASSOCIATE of RFC 1928/1929,
// answers each step as its script says, records every request it received,
// and relays UDP datagrams for an associated client (stripping the 10-byte
// header on the way out, adding it on the way back).

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace socks5stand
{
// How the server answers one step of the exchange.
enum class Answer
{
    Normal, // the full reply
    Short,  // only the first byte of the reply, connection kept open
    Silent  // nothing, connection kept open
};

struct Script
{
    // The method the server chooses when the client offers it; 0xFF refuses
    // everything. Without a choice set, the first method offered is taken.
    int chooseMethod = -1;
    // Credentials the sub-negotiation accepts.
    std::string user;
    std::string password;
    bool grantUdp = true;
    Answer methodAnswer = Answer::Normal;
    Answer authAnswer = Answer::Normal;
    Answer associateAnswer = Answer::Normal;
};

// One request as the server read it.
struct Request
{
    enum Kind
    {
        Method,
        Auth,
        Associate
    } kind;
    std::vector<std::uint8_t> bytes;
};

class Server
{
public:
    explicit Server(Script script = Script());
    ~Server();
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;

    // Port of the TCP listener and of the UDP relay (host order).
    std::uint16_t port() const { return mPort; }
    std::uint16_t relayPort() const { return mRelayPort; }

    void setScript(const Script& script);

    std::vector<Request> requests() const;
    // Control connections accepted and closed by their peer so far.
    int accepted() const { return mAccepted.load(); }
    int closedByPeer() const { return mClosedByPeer.load(); }
    // Datagrams relayed out to their destinations and back to the client.
    int relayedOut() const { return mRelayedOut.load(); }
    int relayedIn() const { return mRelayedIn.load(); }

private:
    struct Connection;

    void run();
    void handleReadable(Connection& conn);
    // Parses as many complete steps as the buffer holds; false when the
    // connection is to be closed.
    bool advance(Connection& conn);
    void answer(Connection& conn, Answer how, const std::vector<std::uint8_t>& reply);
    void relay();
    void record(Request::Kind kind, const std::uint8_t* data, std::size_t len);

    Script mScript;
    mutable std::mutex mMutex;
    std::vector<Request> mRequests;
    int mListenFd = -1;
    int mUdpFd = -1;
    int mWakePipe[2] = {-1, -1};
    std::uint16_t mPort = 0;
    std::uint16_t mRelayPort = 0;
    // Where the associated client sends from; 0 until its first datagram.
    std::uint32_t mClientAddr = 0;
    std::uint16_t mClientPort = 0;
    std::atomic<int> mAccepted{0};
    std::atomic<int> mClosedByPeer{0};
    std::atomic<int> mRelayedOut{0};
    std::atomic<int> mRelayedIn{0};
    std::thread mThread;
};
} // namespace socks5stand
