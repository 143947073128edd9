#include "xepacketring.h"

#include "udptestsocket.h"
#include "xelogcapture.h"
#include "xetestwait.h"
#include "xeudprelay.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
// The datagram numbered i: its number as text, so order can be checked.
std::string numbered(int i)
{
    return "packet-" + std::to_string(i);
}

class PacketRingTest : public ::testing::Test
{
protected:
    // Sends datagrams first to last-1 from the peer and drains them into the
    // ring until all have arrived. Batches stay well inside the socket's
    // receive buffer.
    void sendAndDrain(int first, int last)
    {
        for (int i = first; i < last; i += 128)
        {
            const int end = std::min(last, i + 128);
            const std::int32_t target = mRing.getNumBufferedPackets() + (end - i);
            for (int k = i; k < end; ++k)
            {
                ASSERT_TRUE(mPeer.sendTo(mViewer.port(), numbered(k)));
            }
            ASSERT_TRUE(waitFor([&] { return mRing.drainSocket(mViewer.fd()) >= target; }));
        }
    }

    std::string next()
    {
        char buffer[NET_BUFFER_SIZE];
        const std::int32_t size = mRing.receivePacket(mViewer.fd(), buffer);
        return size > 0 ? std::string(buffer, static_cast<size_t>(size)) : std::string();
    }

    UdpTestSocket mViewer;
    UdpTestSocket mPeer;
    XePacketRing mRing;
};
} // namespace

TEST_F(PacketRingTest, DrainGrowsTheRingAndKeepsEveryDatagram)
{
    EXPECT_EQ(mRing.getRingSize(), 256);
    sendAndDrain(0, 300);
    EXPECT_EQ(mRing.getNumBufferedPackets(), 300);
    EXPECT_EQ(mRing.getRingSize(), 512);
    EXPECT_EQ(mRing.getNumDroppedPackets(), 0);
    EXPECT_FLOAT_EQ(mRing.getBufferLoadRate(), 300.f / 256.f);

    std::int32_t bytes = 0;
    for (int i = 0; i < 300; ++i)
    {
        bytes += static_cast<std::int32_t>(numbered(i).size());
    }
    EXPECT_EQ(mRing.getNumBufferedBytes(), bytes);
    EXPECT_EQ(mRing.getActualBytesIn(), bytes);

    // Oldest first, across the growth.
    for (int i = 0; i < 300; ++i)
    {
        ASSERT_EQ(next(), numbered(i));
        ASSERT_EQ(mRing.getLastSender(), mPeer.host());
    }
    EXPECT_EQ(mRing.getNumBufferedBytes(), 0);
    EXPECT_EQ(next(), "") << "an empty ring and socket give nothing";
}

TEST_F(PacketRingTest, FullRingOverwritesTheOldestAndCountsThemDropped)
{
    sendAndDrain(0, 1024);
    ASSERT_EQ(mRing.getRingSize(), 1024);
    ASSERT_EQ(mRing.getNumBufferedPackets(), 1024);
    EXPECT_EQ(mRing.drainSocket(mViewer.fd()), 1024) << "an empty socket changes nothing";
    EXPECT_EQ(mRing.getNumDroppedPackets(), 0);

    for (int k = 1024; k < 1029; ++k)
    {
        ASSERT_TRUE(mPeer.sendTo(mViewer.port(), numbered(k)));
    }
    ASSERT_TRUE(waitFor(
        [&]
        {
            mRing.drainSocket(mViewer.fd());
            return mRing.getNumDroppedPackets() == 5;
        }));
    EXPECT_EQ(mRing.getNumBufferedPackets(), 1024);

    std::int32_t bytes = 0;
    for (int i = 5; i < 1029; ++i)
    {
        bytes += static_cast<std::int32_t>(numbered(i).size());
    }
    EXPECT_EQ(mRing.getNumBufferedBytes(), bytes);
    EXPECT_EQ(next(), numbered(5)) << "the five oldest are gone";

    mRing.dumpPacketRingStats();
    EXPECT_EQ(mRing.getNumDroppedPackets(), 0);
    EXPECT_EQ(mRing.getNumDroppedPacketsTotal(), 5);
}

TEST_F(PacketRingTest, BufferedDatagramsComeBeforeTheSocket)
{
    sendAndDrain(0, 2);
    ASSERT_TRUE(mPeer.sendTo(mViewer.port(), "direct"));
    ASSERT_TRUE(waitFor([&] { return mViewer.hasWaiting(); }));
    EXPECT_EQ(next(), numbered(0));
    EXPECT_EQ(next(), numbered(1));
    EXPECT_EQ(next(), "direct");
    EXPECT_EQ(mRing.getLastSender(), mPeer.host());
    EXPECT_EQ(mRing.getNumBufferedPackets(), 0);
}

TEST_F(PacketRingTest, DroppedReadsStillConsumeTheirDatagrams)
{
    struct Case
    {
        const char* name;
        float percent;
        std::int32_t packets_to_drop;
        bool buffered;
        int sent;
        int delivered;
    };
    const Case cases[] = {
        {"all from the socket", 100.f, 0, false, 4, 0},
        {"all from the ring", 100.f, 0, true, 4, 0},
        {"two by count from the ring", 0.f, 2, true, 4, 2},
        {"one by count from the socket", 0.f, 1, false, 3, 2},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        XePacketRing ring;
        ring.setDropPercentage(c.percent);
        ring.dropPackets(c.packets_to_drop);
        for (int i = 0; i < c.sent; ++i)
        {
            ASSERT_TRUE(mPeer.sendTo(mViewer.port(), numbered(i)));
        }
        if (c.buffered)
        {
            ASSERT_TRUE(waitFor([&] { return ring.drainSocket(mViewer.fd()) == c.sent; }));
        }
        int delivered = 0;
        for (int i = 0; i < c.sent; ++i)
        {
            char buffer[NET_BUFFER_SIZE];
            if (!c.buffered)
            {
                ASSERT_TRUE(waitFor([&] { return mViewer.hasWaiting(); }));
            }
            delivered += ring.receivePacket(mViewer.fd(), buffer) > 0 ? 1 : 0;
        }
        EXPECT_EQ(delivered, c.delivered);
        EXPECT_FALSE(mViewer.hasWaiting()) << "every datagram was consumed";
        EXPECT_EQ(ring.getNumBufferedPackets(), 0);
    }
}

namespace
{
bool gRelayActive = false;
XeHost gRelayHost;

bool relayActive()
{
    return gRelayActive;
}
XeHost relayHost()
{
    return gRelayHost;
}

// 10.0.0.1:8080 as the relay header carries it.
const std::string kHeader("\x00\x00\x00\x01\x0A\x00\x00\x01\x1F\x90", 10);

class RelayTest : public PacketRingTest
{
protected:
    void SetUp() override
    {
        gRelayActive = true;
        gRelayHost = mRelay.host();
        XeUDPRelay::install(&relayActive, &relayHost);
    }
    void TearDown() override
    {
        XeUDPRelay::install(nullptr, nullptr);
        gRelayActive = false;
    }

    const XeHost mSimulator{ip_string_to_u32("10.0.0.1"), 8080};
    UdpTestSocket mRelay;
};
} // namespace

TEST_F(RelayTest, SendWrapsThePayloadForTheRelay)
{
    const std::string payload(20, 'q');
    ASSERT_TRUE(mRing.sendPacket(mViewer.fd(), payload.data(), 20, mSimulator));
    EXPECT_EQ(mRelay.receive(), kHeader + payload);
    EXPECT_EQ(mRing.getActualBytesOut(), 20);

    gRelayActive = false;
    ASSERT_TRUE(mRing.sendPacket(mViewer.fd(), payload.data(), 20, mPeer.host()));
    EXPECT_EQ(mPeer.receive(), payload) << "without the relay the payload goes straight";
}

TEST_F(RelayTest, ReceiveUnwrapsOnlyWhatTheRelaySends)
{
    const std::string payload(20, 'r');
    struct Case
    {
        const char* name;
        bool from_relay;
        std::string datagram;
        bool buffered;
        std::int32_t expected;
    };
    const Case cases[] = {
        {"direct", true, kHeader + payload, false, 20},
        {"buffered", true, kHeader + payload, true, 20},
        {"header only, direct", true, kHeader, false, 0},
        {"header only, drained", true, kHeader, true, 0},
        {"not from the relay, direct", false, kHeader + payload, false, 0},
        {"not from the relay, drained", false, kHeader + payload, true, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        XePacketRing ring;
        const UdpTestSocket& from = c.from_relay ? mRelay : mPeer;
        ASSERT_TRUE(from.sendTo(mViewer.port(), c.datagram));
        ASSERT_TRUE(waitFor([&] { return mViewer.hasWaiting(); }));
        if (c.buffered)
        {
            EXPECT_EQ(ring.drainSocket(mViewer.fd()), c.expected > 0 ? 1 : 0);
            EXPECT_FALSE(mViewer.hasWaiting());
        }
        char buffer[NET_BUFFER_SIZE];
        ASSERT_EQ(ring.receivePacket(mViewer.fd(), buffer), c.expected);
        EXPECT_EQ(ring.getActualBytesIn(), static_cast<std::int32_t>(c.datagram.size()));
        EXPECT_FALSE(mViewer.hasWaiting());
        if (c.expected > 0)
        {
            EXPECT_EQ(std::string(buffer, 20), payload);
            EXPECT_EQ(ring.getLastSender(), mSimulator);
        }
        else
        {
            EXPECT_FALSE(ring.getLastSender().isValid());
        }
        EXPECT_EQ(ring.getNumRejectedRelayPackets(), c.from_relay ? 0 : 1);
    }
}

TEST(PacketRingStats, DumpLogsEveryFigure)
{
    // Line ends inside a record are written escaped.
    ScopedLogCapture capture;
    XePacketRing ring;
    ring.setDropPercentage(12.5f);
    ring.dumpPacketRingStats();
    EXPECT_EQ(capture.count(XeError::LEVEL_INFO,
                            "Packet ring stats: \\nBuffered packets: 0\\nBuffered bytes: 0\\n"
                            "Dropped packets current: 0\\nDropped packets total: 0\\n"
                            "Dropped packets percentage: 12.5%\\nActual in bytes: 0\\n"
                            "Actual out bytes: 0"),
              1u);
}
