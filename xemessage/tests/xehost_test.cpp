#include "xehost.h"

#include "xehost_platform.h"
#include "xelogcapture.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

namespace
{
std::uint32_t dotted(const char* text)
{
    return ip_string_to_u32(text);
}
} // namespace

TEST(Host, TextFormGivesAddressAndPortAsAtolReadsIt)
{
    struct Case
    {
        const char* text;
        const char* ip;
        std::uint32_t port;
    };
    const Case cases[] = {
        {"1.2.3.4:13005", "1.2.3.4", 13005}, {"1.2.3.4", "1.2.3.4", 0}, {"1.2.3.4:x", "1.2.3.4", 0},
        {"1.2.3.4:12a", "1.2.3.4", 12},      {"10.0.0.5: 7", "10.0.0.5", 7}, {"", "0.0.0.0", 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.text);
        ScopedLogCapture capture;
        XeHost host{std::string(c.text)};
        EXPECT_EQ(host.getIPText(), c.ip);
        EXPECT_EQ(host.getPort(), c.port);
        std::ostringstream out;
        out << host;
        EXPECT_EQ(out.str(), std::string(c.ip) + ":" + std::to_string(c.port));
        EXPECT_EQ(host.getAddressText(), out.str());
    }
}

TEST(Host, ValidityEqualityAndOrder)
{
    EXPECT_FALSE(XeHost().isValid());
    EXPECT_FALSE(XeHost(dotted("1.2.3.4"), 0).isValid());
    EXPECT_TRUE(XeHost(dotted("1.2.3.4"), 13000).isValid());

    const XeHost a(dotted("10.0.0.1"), 5);
    const XeHost b(dotted("10.0.0.1"), 6);
    EXPECT_TRUE(a < b);
    EXPECT_FALSE(b < a);
    // The network-order word compares: its lowest byte is the first number.
    EXPECT_TRUE(XeHost(dotted("11.0.0.1"), 1) < XeHost(dotted("10.0.0.2"), 1));
    XeHost with_url(dotted("10.0.0.1"), 5);
    with_url.setUntrustedMessageCapURL("https://sim.example/cap");
    EXPECT_EQ(with_url, a);
    EXPECT_NE(a, b);
}

TEST(Host, AssignmentKeepsTheTargetsUrlWhileCopyTakesTheSource)
{
    XeHost source(dotted("1.2.3.4"), 13000);
    source.setUntrustedMessageCapURL("source-url");
    XeHost target(dotted("5.6.7.8"), 9);
    target.setUntrustedMessageCapURL("target-url");

    target = source;
    EXPECT_EQ(target, source);
    EXPECT_EQ(target.getUntrustedMessageCapURL(), "target-url");
    const XeHost copy(source);
    EXPECT_EQ(copy.getUntrustedMessageCapURL(), "source-url");
    target = target;
    EXPECT_EQ(target.getUntrustedMessageCapURL(), "target-url");
}

TEST(Host, AddressTextConversions)
{
    struct Case
    {
        const char* text;
        std::uint32_t address;
        bool warns;
    };
    const Case cases[] = {
        {"255.255.255.255", 0xFFFFFFFFu, false},
        {"1.2.3.4", 0x04030201u, false},
        {"300.1.1.1", 0, true},
        {"not an address", 0, true},
        {"127.0.0.1", 0x0100007Fu, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.text);
        ScopedLogCapture capture;
        EXPECT_EQ(ip_string_to_u32(c.text), c.address);
        EXPECT_EQ(capture.count(XeError::LEVEL_WARN,
                                std::string("ip_string_to_u32() failed, Error: Invalid IP string '") +
                                    c.text + "'"),
                  c.warns ? 1u : 0u);
        if (!c.warns)
        {
            EXPECT_EQ(ip_u32_to_string(c.address), c.text);
        }
    }
}

TEST(Host, NameServiceOnTheLocalHost)
{
    ScopedLogCapture capture;
    const std::uint64_t before = XeHostPlatform::lookupCount();
    EXPECT_EQ(XeHost().getHostName(), "");
    EXPECT_EQ(XeHostPlatform::lookupCount(), before);
    EXPECT_EQ(capture.count(XeError::LEVEL_WARN, "XeHost::getHostName() : Invalid IP address"), 1u);

    // "localhost" resolves through the hosts file, also when upper-cased.
    XeHost host(0, 13000);
    host.setUntrustedMessageCapURL("url");
    ASSERT_TRUE(host.setHostByName("localhost"));
    EXPECT_EQ(host.getIPText(), "127.0.0.1");
    EXPECT_EQ(host.getPort(), 13000u);
    EXPECT_EQ(host.getUntrustedMessageCapURL(), "url");
    EXPECT_FALSE(host.getHostName().empty());
}
