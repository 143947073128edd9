#include "xenet.h"

#include "udptestsocket.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace
{
// Holds a loopback port for as long as it lives.
std::unique_ptr<UdpTestSocket> holdPort(std::uint16_t port)
{
    return std::make_unique<UdpTestSocket>(port, false);
}

class OpenedNet
{
public:
    explicit OpenedNet(std::int32_t wanted) : port(wanted) { result = start_net(socket, port); }
    ~OpenedNet()
    {
        if (result == 0)
        {
            stop_net(socket);
        }
    }
    std::int32_t socket = -1;
    std::int32_t port = 0;
    std::int32_t result = -1;
};
} // namespace

// All cases in one test: the searched ports are shared by the whole machine,
// so they must never be held by two of these cases at once.
TEST(StartNet, SearchesTheFixedRangeWhenTheWantedPortIsTaken)
{
    if (!holdPort(PORT_DISCOVERY_RANGE_MIN)->bound())
    {
        GTEST_SKIP() << "port " << PORT_DISCOVERY_RANGE_MIN << " is in use on this machine";
    }
    UdpTestSocket wanted;
    ASSERT_TRUE(wanted.bound());

    {
        OpenedNet net(wanted.port());
        ASSERT_EQ(net.result, 0);
        EXPECT_EQ(net.port, static_cast<std::int32_t>(PORT_DISCOVERY_RANGE_MIN));
    }
    {
        std::vector<std::unique_ptr<UdpTestSocket>> held;
        held.push_back(holdPort(PORT_DISCOVERY_RANGE_MIN));
        ASSERT_TRUE(held.back()->bound());
        OpenedNet net(wanted.port());
        ASSERT_EQ(net.result, 0);
        EXPECT_GT(net.port, static_cast<std::int32_t>(PORT_DISCOVERY_RANGE_MIN))
            << "the next free port of the range";
        EXPECT_LE(net.port, static_cast<std::int32_t>(PORT_DISCOVERY_RANGE_MAX));
    }
    {
        std::vector<std::unique_ptr<UdpTestSocket>> held;
        for (std::uint32_t port = PORT_DISCOVERY_RANGE_MIN; port <= PORT_DISCOVERY_RANGE_MAX; ++port)
        {
            held.push_back(holdPort(static_cast<std::uint16_t>(port)));
        }
        OpenedNet net(wanted.port());
        EXPECT_EQ(net.result, NET_NO_FREE_PORT);
        EXPECT_EQ(net.port, wanted.port()) << "the caller's port is left alone";
    }
}

TEST(StartNet, PortZeroReportsTheSystemsChoiceAndReceives)
{
    OpenedNet net(0);
    ASSERT_EQ(net.result, 0);
    ASSERT_GT(net.port, 0);

    UdpTestSocket peer;
    ASSERT_TRUE(peer.sendTo(static_cast<std::uint16_t>(net.port), "ping"));
    char buffer[NET_BUFFER_SIZE];
    pollfd entry{net.socket, POLLIN, 0};
    ASSERT_GT(::poll(&entry, 1, 20000), 0);
    ASSERT_EQ(receive_packet(net.socket, buffer), 4);
    EXPECT_EQ(std::string(buffer, 4), "ping");
    EXPECT_EQ(lastSenderHost(), peer.host());
    EXPECT_EQ(receivingInterfaceHost(), XeHost(0, 0));

    EXPECT_EQ(receive_packet(net.socket, buffer), 0) << "nothing waiting is not an error";
}

TEST(SendPacket, ReachesThePeerAndToleratesAClosedPort)
{
    OpenedNet net(0);
    ASSERT_EQ(net.result, 0);
    UdpTestSocket peer;
    const std::string payload(NET_BUFFER_SIZE, 'p');
    ASSERT_TRUE(send_packet(net.socket, payload.data(), NET_BUFFER_SIZE, loopbackAddress(), peer.port()));
    std::uint16_t from = 0;
    EXPECT_EQ(peer.receive(&from), payload);
    EXPECT_EQ(from, net.port);

    std::uint16_t closed_port = 0;
    {
        UdpTestSocket gone;
        closed_port = gone.port();
    }
    EXPECT_TRUE(send_packet(net.socket, "x", 1, loopbackAddress(), closed_port));
    char buffer[NET_BUFFER_SIZE];
    EXPECT_EQ(receive_packet(net.socket, buffer), 0);
    EXPECT_TRUE(send_packet(net.socket, "y", 1, loopbackAddress(), closed_port));
    EXPECT_EQ(receive_packet(net.socket, buffer), 0);
}

TEST(SendPacket, ReportsFailureOnABadSocket)
{
    EXPECT_FALSE(send_packet(-1, "x", 1, loopbackAddress(), 9));
    char buffer[NET_BUFFER_SIZE];
    EXPECT_EQ(receive_packet(-1, buffer), -1);
}

TEST(StartNet, ABindAddressSetOnAThreadHoldsForThatThreadOnly)
{
    auto boundAddress = [](const OpenedNet& net)
    {
        sockaddr_in bound{};
        socklen_t length = sizeof(bound);
        ::getsockname(net.socket, reinterpret_cast<sockaddr*>(&bound), &length);
        return bound.sin_addr.s_addr;
    };
    std::uint32_t on_thread = 0;
    std::thread(
        [&]
        {
            set_thread_net_bind_address(htonl(INADDR_LOOPBACK));
            OpenedNet net(0);
            ASSERT_EQ(net.result, 0);
            on_thread = boundAddress(net);
        })
        .join();
    EXPECT_EQ(on_thread, htonl(INADDR_LOOPBACK));

    OpenedNet here(0);
    ASSERT_EQ(here.result, 0);
    EXPECT_EQ(boundAddress(here), htonl(INADDR_ANY));
}
