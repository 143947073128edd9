#include "viewerassetscenario.h"

#include "xetestloopback.h"
#include "xetesttempdir.h"
#include "xetestwait.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

namespace
{
const std::string kId = "0a1b2c3d-0000-4000-8000-00000000abcd";

class ViewerAssetScenarioTest : public testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(mDir.create("viewerasset"));
        std::ofstream(mDir.path(kId + ".sound"), std::ios::binary) << "OggS-data";
        std::ofstream(mDir.path(kId + ".texture"), std::ios::binary);
    }

    httpstand::Reply ask(const std::string& target, const std::string& method = "GET",
                         httpstand::ViewerAssetOptions options = {})
    {
        httpstand::Request request;
        request.method = method;
        request.target = target;
        return httpstand::viewerAsset(mDir.dir(), options)(request);
    }

    TempTestDir mDir;
};
} // namespace

TEST_F(ViewerAssetScenarioTest, AnswersFromTheFixtureByTypeAndId)
{
    struct Case
    {
        std::string target;
        std::string method;
        int status;
        std::string body;
    };
    const Case cases[] = {
        {"/cap/x/?sound_id=" + kId, "GET", 200, "OggS-data"},
        {"/?texture_id=" + kId, "GET", 200, ""},
        {"/?notecard_id=" + kId, "GET", 404, ""},
        {"/?sound_id=" + kId, "POST", 405, ""},
        {"/?sound_id=../../etc/passwd", "GET", 400, ""},
        {"/?sound=" + kId, "GET", 400, ""},
        {"/?../sound_id=" + kId, "GET", 400, ""},
        {"/no-query", "GET", 400, ""},
    };
    for (const Case& c : cases)
    {
        const httpstand::Reply reply = ask(c.target, c.method);
        EXPECT_EQ(reply.status, c.status) << c.target;
        EXPECT_EQ(reply.body, c.body) << c.target;
        EXPECT_FALSE(reply.hold);
    }
}

TEST_F(ViewerAssetScenarioTest, ContentTypeAndHoldFollowTheOptions)
{
    httpstand::ViewerAssetOptions options;
    options.contentType = "text/html; charset=utf-8";
    options.hold = true;
    const httpstand::Reply reply = ask("/?sound_id=" + kId, "GET", options);
    EXPECT_TRUE(reply.hold);
    ASSERT_EQ(reply.headers.size(), 1u);
    EXPECT_EQ(reply.headers[0], "Content-Type: text/html; charset=utf-8");
}

TEST_F(ViewerAssetScenarioTest, ServesOverRealConnections)
{
    httpstand::Server server(httpstand::viewerAsset(mDir.dir()));
    const int fd = xe_test_connect_loopback(server.port());
    ASSERT_GE(fd, 0);
    const std::string request = "GET /?sound_id=" + kId + " HTTP/1.1\r\nHost: x\r\n\r\n";
    ASSERT_EQ(send(fd, request.data(), request.size(), 0), static_cast<ssize_t>(request.size()));
    std::string in;
    char buf[512];
    while (in.find("OggS-data") == std::string::npos)
    {
        const ssize_t got = recv(fd, buf, sizeof(buf), 0);
        if (got <= 0)
        {
            break;
        }
        in.append(buf, static_cast<std::size_t>(got));
    }
    close(fd);
    EXPECT_EQ(in.rfind("HTTP/1.1 200 OK\r\n", 0), 0u) << in;
    EXPECT_NE(in.find("Content-Type: application/octet-stream\r\n"), std::string::npos);
    EXPECT_NE(in.find("OggS-data"), std::string::npos);
}
