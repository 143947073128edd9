#include "xeproxy.h"
#include "xeudprelay.h"

#include "httphandler.h"
#include "httprequest.h"
#include "httpresponse.h"
#include "httpstandserver.h"
#include "pumptestsupport.h"
#include "socks5standserver.h"

#include "xelogcapture.h"
#include "xetestloopback.h"
#include "xetestwait.h"

#include <gtest/gtest.h>



namespace
{
typedef std::vector<std::uint8_t> Bytes;

struct RecordingHandler : public XeCore::HttpHandler
{
    void onCompleted(XeCore::HttpHandle, XeCore::HttpResponse* response) override
    {
        mReplies.push_back({response->getStatus()});
    }
    struct Reply
    {
        XeCore::HttpStatus mStatus;
    };
    std::vector<Reply> mReplies;
};
using socks5stand::Answer;
using socks5stand::Request;

const Bytes kAssociate = {0x05, 0x03, 0x00, 0x01, 0, 0, 0, 0, 0, 0};

XeHost loopback(std::uint16_t port)
{
    return XeHost(htonl(INADDR_LOOPBACK), port);
}

class ProxyTest : public AprTest
{
protected:
    void TearDown() override
    {
        XeProxy::cleanupClass();
        AprTest::TearDown();
    }
    XeProxy& proxy() { return *XeProxy::getInstance(); }
};
} // namespace

TEST_F(ProxyTest, HandshakeOutcomes)
{
    const struct
    {
        const char* name;
        socks5stand::Script script;
        bool password;
        std::int32_t result;
        std::vector<Bytes> requests;
    } cases[] = {
        {"no authentication", {}, false, SOCKS_OK, {{0x05, 0x01, 0x00}, kAssociate}},
        {"user name and password", {0x02, "us", "pwd"}, true, SOCKS_OK,
         {{0x05, 0x01, 0x02}, {0x01, 0x02, 'u', 's', 0x03, 'p', 'w', 'd'}, kAssociate}},
        {"all methods refused", {0xFF, "", ""}, false, SOCKS_NOT_ACCEPTABLE, {{0x05, 0x01, 0x00}}},
        {"wrong password", {0x02, "us", "other"}, true, SOCKS_AUTH_FAIL,
         {{0x05, 0x01, 0x02}, {0x01, 0x02, 'u', 's', 0x03, 'p', 'w', 'd'}}},
        {"associate refused", {-1, "", "", false}, false, SOCKS_UDP_FWD_NOT_GRANTED,
         {{0x05, 0x01, 0x00}, kAssociate}},
        {"short method reply", {-1, "", "", true, Answer::Short}, false, SOCKS_CONNECT_ERROR, {{0x05, 0x01, 0x00}}},
        {"short auth reply", {0x02, "us", "pwd", true, Answer::Normal, Answer::Short}, true, SOCKS_CONNECT_ERROR,
         {{0x05, 0x01, 0x02}, {0x01, 0x02, 'u', 's', 0x03, 'p', 'w', 'd'}}},
        {"no associate reply", {-1, "", "", true, Answer::Normal, Answer::Normal, Answer::Silent}, false,
         SOCKS_CONNECT_ERROR, {{0x05, 0x01, 0x00}, kAssociate}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        socks5stand::Server server(c.script);
        if (c.password)
        {
            ASSERT_TRUE(proxy().setAuthPassword("us", "pwd"));
        }
        else
        {
            proxy().setAuthNone();
        }
        EXPECT_EQ(proxy().startProxy(loopback(server.port())), c.result);
        std::vector<Bytes> seen;
        for (const Request& r : server.requests())
        {
            seen.push_back(r.bytes);
        }
        EXPECT_EQ(seen, c.requests);
        EXPECT_EQ(XeProxy::isUdpProxyEnabled(), c.result == SOCKS_OK);
        if (c.result == SOCKS_OK)
        {
            // The relay is the server's address with the port of the reply.
            EXPECT_EQ(proxy().getUdpRelay(), loopback(server.relayPort()));
            // The packet ring sees the same relay.
            EXPECT_TRUE(XeUDPRelay::isUDPRelayActive());
            EXPECT_EQ(XeUDPRelay::getUDPRelayHost(), loopback(server.relayPort()));
            proxy().stopProxy();
        }
        EXPECT_FALSE(XeUDPRelay::isUDPRelayActive());
        // Every way out closes the control connection.
        EXPECT_TRUE(waitFor([&] { return server.closedByPeer() == 1; }));
        EXPECT_EQ(server.accepted(), 1);
    }
}

TEST_F(ProxyTest, UnreachableOrInvalidServers)
{
    socks5stand::Server server;
    ASSERT_EQ(proxy().startProxy(loopback(server.port())), SOCKS_OK);
    const XeHost relay = proxy().getUdpRelay();
    // An invalid host changes nothing, not even the running relay.
    for (const XeHost& host : {XeHost(0, server.port()), XeHost(htonl(INADDR_LOOPBACK), 0)})
    {
        EXPECT_EQ(proxy().startProxy(host), SOCKS_INVALID_HOST);
        EXPECT_TRUE(XeProxy::isUdpProxyEnabled());
        EXPECT_EQ(proxy().getUdpRelay(), relay);
    }
    EXPECT_EQ(server.closedByPeer(), 0);
    // A host without listener stops the old relay first.
    EXPECT_EQ(proxy().startProxy(loopback(xe_test_closed_loopback_port())), SOCKS_HOST_CONNECT_FAILED);
    EXPECT_FALSE(XeProxy::isUdpProxyEnabled());
    EXPECT_TRUE(waitFor([&] { return server.closedByPeer() == 1; }));
}

TEST_F(ProxyTest, CredentialLengthsAreChecked)
{
    const std::string max(255, 'a');
    const struct
    {
        const char* name;
        std::string user;
        std::string password;
        bool accepted;
    } cases[] = {
        {"255-byte fields", max, max, true},
        {"one-byte fields", "u", "p", true},
        {"256-byte password", "u", std::string(256, 'p'), false},
        {"256-byte user", std::string(256, 'u'), "p", false},
        {"empty user", "", "p", false},
        {"empty password", "u", "", false},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        proxy().setAuthNone();
        ScopedLogCapture log;
        EXPECT_EQ(proxy().setAuthPassword(c.user, c.password), c.accepted);
        EXPECT_EQ(proxy().getSelectedAuthMethod(), c.accepted ? METHOD_PASSWORD : METHOD_NOAUTH);
        EXPECT_EQ(log.count(XeError::LEVEL_WARN, "Invalid SOCKS 5 password or username length."),
                  c.accepted ? 0u : 1u);
        if (c.accepted)
        {
            EXPECT_EQ(proxy().getSocksUsername(), c.user);
            EXPECT_EQ(proxy().getSocksPassword(), c.password);
        }
    }
}

TEST_F(ProxyTest, HttpProxyStateFollowsItsType)
{
    {
        ScopedLogCapture log;
        EXPECT_FALSE(proxy().enableHTTPProxy(XeHost(0, 8080), XeProxy::PROXY_HTTP));
        EXPECT_EQ(log.count(XeError::LEVEL_WARN, "Invalid SOCKS 5 Server"), 1u);
        EXPECT_FALSE(proxy().isHTTPProxyEnabled());
    }
    const struct
    {
        XeProxy::EProxyType type;
        bool enabledAfterStop;
    } cases[] = {{XeProxy::PROXY_HTTP, true}, {XeProxy::PROXY_SOCKS5, false}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.type);
        ASSERT_TRUE(proxy().enableHTTPProxy(loopback(3128), c.type));
        EXPECT_TRUE(proxy().isHTTPProxyEnabled());
        proxy().stopProxy();
        EXPECT_EQ(proxy().isHTTPProxyEnabled(), c.enabledAfterStop);
        proxy().disableHTTPProxy();
        EXPECT_FALSE(proxy().isHTTPProxyEnabled());
    }
}

TEST_F(ProxyTest, ServiceRequestsGoThroughTheEnabledHttpProxy)
{
    // The stand-in plays the proxy: it sees the whole URL as the target.
    httpstand::Server proxyServer(httpstand::always(httpstand::Reply()));
    XeCore::HttpRequest::createService();
    ASSERT_TRUE(XeCore::HttpRequest::setStaticPolicyOption(XeCore::PolicyOption::UseXeProxy,
                                                           XeCore::POLICY_CLASS_GLOBAL, 1));
    XeCore::HttpRequest::startThread();
    {
        XeCore::HttpRequest request;
        auto handler = std::make_shared<RecordingHandler>();
        const auto fetch = [&](const std::string& url)
        {
            handler->mReplies.clear();
            request.requestGet(0, url, nullptr, nullptr, handler);
            return waitFor(
                [&]
                {
                    request.update(0);
                    return !handler->mReplies.empty();
                });
        };
        // Before the proxy object exists, requests go straight to their host.
        ASSERT_TRUE(fetch(proxyServer.url("/direct")));
        EXPECT_EQ(handler->mReplies[0].mStatus, XeCore::HttpStatus(200));
        EXPECT_FALSE(XeProxy::isInitialized());

        ASSERT_TRUE(proxy().enableHTTPProxy(loopback(proxyServer.port()), XeProxy::PROXY_HTTP));
        ASSERT_TRUE(fetch("http://asset.invalid/texture"));
        EXPECT_EQ(handler->mReplies[0].mStatus, XeCore::HttpStatus(200));
        const auto requests = proxyServer.requests();
        ASSERT_EQ(requests.size(), 2u);
        EXPECT_EQ(requests[0].target, "/direct");
        EXPECT_EQ(requests[1].target, "http://asset.invalid/texture");

        auto stopped = std::make_shared<RecordingHandler>();
        request.requestStopThread(stopped);
        ASSERT_TRUE(waitFor(
            [&]
            {
                request.update(0);
                return !stopped->mReplies.empty();
            }));
    }
    XeCore::HttpRequest::destroyService();
}
