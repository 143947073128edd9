#include "httpstandserver.h"

#include "xetestloopback.h"
#include "xetesttempdir.h"
#include "xetestwait.h"

#include <gtest/gtest.h>


namespace
{
// Reads until the peer closes or the text holds want bytes.
std::string readAll(int fd, std::size_t want)
{
    std::string in;
    char buf[1024];
    while (in.size() < want)
    {
        const ssize_t got = recv(fd, buf, sizeof(buf), 0);
        if (got <= 0)
        {
            break;
        }
        in.append(buf, got);
    }
    return in;
}
} // namespace

TEST(HttpStand, RecordsRequestsAndAnswersOnOneConnection)
{
    httpstand::Reply reply;
    reply.status = 404;
    reply.reason = "Not Found";
    reply.headers = {"X-Test: 1", "no colon here"};
    reply.body = "gone";
    httpstand::Server server(httpstand::always(reply));
    const int fd = xe_test_connect_loopback(server.port());
    const std::string request = "POST /a/b?c=d HTTP/1.1\r\nHost: x\r\nContent-Length: 3\r\n\r\nxyz"
                                "GET /second HTTP/1.1\r\nHost: x\r\n\r\n";
    ASSERT_EQ(send(fd, request.data(), request.size(), 0), static_cast<ssize_t>(request.size()));
    const std::string one = "HTTP/1.1 404 Not Found\r\nX-Test: 1\r\nno colon here\r\nContent-Length: 4\r\n\r\ngone";
    EXPECT_EQ(readAll(fd, 2 * one.size()), one + one);
    close(fd);
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].method, "POST");
    EXPECT_EQ(requests[0].target, "/a/b?c=d");
    EXPECT_EQ(requests[0].body, "xyz");
    ASSERT_NE(requests[0].header("host"), nullptr);
    EXPECT_EQ(*requests[0].header("host"), "x");
    EXPECT_EQ(requests[1].target, "/second");
    EXPECT_EQ(requests[1].connection, requests[0].connection);
}

TEST(HttpStand, HoldsRepliesUntilReleasedAndCountsThem)
{
    httpstand::Reply held;
    held.hold = true;
    httpstand::Server server(httpstand::always(held));
    std::vector<int> fds;
    for (int i = 0; i < 3; ++i)
    {
        fds.push_back(xe_test_connect_loopback(server.port()));
        const std::string request = "GET / HTTP/1.1\r\n\r\n";
        send(fds.back(), request.data(), request.size(), 0);
    }
    ASSERT_TRUE(waitFor([&] { return server.inFlight() == 3; }));
    server.release();
    for (int fd : fds)
    {
        EXPECT_EQ(readAll(fd, 38).substr(0, 15), "HTTP/1.1 200 OK");
        close(fd);
    }
    EXPECT_TRUE(waitFor([&] { return server.inFlight() == 0; }));
    EXPECT_EQ(server.maxInFlight(), 3);
    EXPECT_EQ(server.connections(), 3);
}

TEST(HttpStand, ClosesWithoutAnswer)
{
    httpstand::Reply none;
    none.closeWithoutAnswer = true;
    httpstand::Server server(httpstand::always(none));
    const int fd = xe_test_connect_loopback(server.port());
    send(fd, "GET / HTTP/1.1\r\n\r\n", 18, 0);
    EXPECT_EQ(readAll(fd, 1), "");
    close(fd);
}

TEST(HttpStand, MakesACertificateAndServesTls)
{
    TempTestDir dir;
    ASSERT_TRUE(dir.create("httpstand"));
    httpstand::TlsFiles files;
    ASSERT_TRUE(httpstand::Server::makeCertificate(dir.dir(), files));
    httpstand::Server server(httpstand::always(httpstand::Reply()), &files);
    EXPECT_EQ(server.url("/x").substr(0, 8), "https://");
}
