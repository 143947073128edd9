#include "socks5standserver.h"

#include "xetestloopback.h"
#include "xetestwait.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <vector>

namespace
{
typedef std::vector<std::uint8_t> Bytes;

Bytes exchange(int fd, const Bytes& out, std::size_t want)
{
    EXPECT_EQ(send(fd, out.data(), out.size(), 0), static_cast<ssize_t>(out.size()));
    Bytes in(want);
    std::size_t got = 0;
    while (got < want)
    {
        const ssize_t n = recv(fd, in.data() + got, want - got, 0);
        if (n <= 0)
        {
            break;
        }
        got += n;
    }
    in.resize(got);
    return in;
}
} // namespace

TEST(Socks5Stand, AnswersEachStepAsScripted)
{
    socks5stand::Script script;
    script.chooseMethod = 0x02;
    script.user = "us";
    script.password = "pwd";
    socks5stand::Server server(script);
    const int fd = xe_test_connect_loopback(server.port());
    // The request arrives in two parts: the server must wait for the rest.
    EXPECT_EQ(exchange(fd, {0x05, 0x01}, 0), Bytes());
    EXPECT_EQ(exchange(fd, {0x02}, 2), (Bytes{0x05, 0x02}));
    EXPECT_EQ(exchange(fd, {0x01, 0x02, 'u', 's', 0x03, 'p', 'w', 'd'}, 2), (Bytes{0x01, 0x00}));
    const Bytes reply = exchange(fd, {0x05, 0x03, 0x00, 0x01, 0, 0, 0, 0, 0, 0}, 10);
    ASSERT_EQ(reply.size(), 10u);
    EXPECT_EQ(reply[1], 0x00);
    EXPECT_EQ((reply[8] << 8) | reply[9], server.relayPort());
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[0].bytes, (Bytes{0x05, 0x01, 0x02}));
    EXPECT_EQ(requests[1].kind, socks5stand::Request::Auth);
    close(fd);
    EXPECT_TRUE(waitFor([&] { return server.closedByPeer() == 1; }));
}

TEST(Socks5Stand, RefusesWrongCredentialsAndUnofferedMethods)
{
    socks5stand::Script script;
    script.chooseMethod = 0x02;
    script.user = "u";
    script.password = "p";
    socks5stand::Server server(script);
    const int refused = xe_test_connect_loopback(server.port());
    EXPECT_EQ(exchange(refused, {0x05, 0x01, 0x00}, 2), (Bytes{0x05, 0xFF}));
    const int badPass = xe_test_connect_loopback(server.port());
    EXPECT_EQ(exchange(badPass, {0x05, 0x01, 0x02}, 2), (Bytes{0x05, 0x02}));
    EXPECT_EQ(exchange(badPass, {0x01, 0x01, 'u', 0x01, 'x'}, 2), (Bytes{0x01, 0x01}));
    close(refused);
    close(badPass);
}

TEST(Socks5Stand, RelayStripsAndAddsTheDatagramHeader)
{
    socks5stand::Server server;
    // The destination: a plain UDP socket on loopback.
    std::uint16_t destPort = 0;
    const int dest = xe_test_bind_loopback(destPort, SOCK_DGRAM);
    ASSERT_GE(dest, 0);
    sockaddr_in addr{};
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(destPort);

    const int client = xe_test_connect_loopback(server.relayPort(), SOCK_DGRAM);
    Bytes out = {0, 0, 0, 0x01};
    out.resize(10);
    std::memcpy(out.data() + 4, &addr.sin_addr.s_addr, 4);
    std::memcpy(out.data() + 8, &addr.sin_port, 2);
    out.insert(out.end(), {'h', 'i'});
    ASSERT_EQ(send(client, out.data(), out.size(), 0), 12);

    std::uint8_t buf[64];
    sockaddr_in from{};
    socklen_t fromLen = sizeof(from);
    ASSERT_EQ(recvfrom(dest, buf, sizeof(buf), 0, reinterpret_cast<sockaddr*>(&from), &fromLen), 2);
    EXPECT_EQ(std::memcmp(buf, "hi", 2), 0);
    ASSERT_EQ(sendto(dest, "back", 4, 0, reinterpret_cast<sockaddr*>(&from), fromLen), 4);
    ASSERT_EQ(recv(client, buf, sizeof(buf), 0), 14);
    EXPECT_EQ(buf[3], 0x01);
    EXPECT_EQ(std::memcmp(buf + 4, &addr.sin_addr.s_addr, 4), 0);
    EXPECT_EQ(std::memcmp(buf + 8, &addr.sin_port, 2), 0);
    EXPECT_EQ(std::memcmp(buf + 10, "back", 4), 0);
    // The counters move right after each send.
    EXPECT_TRUE(waitFor([&] { return server.relayedOut() == 1 && server.relayedIn() == 1; }));
    close(client);
    close(dest);
}
