#include "xecircuit.h"

#include "circuittestcore.h"
#include "xelogcapture.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace
{
constexpr float kHeartbeat = 5.f;
constexpr float kTimeout = 100.f;

class CircuitTest : public ::testing::Test
{
protected:
    // The acknowledgements the simulator stand-in received, one vector per
    // "PacketAck" message, until nothing more is waiting.
    std::vector<std::vector<std::uint32_t>> receivedAcks(size_t messages)
    {
        std::vector<std::vector<std::uint32_t>> out;
        for (size_t i = 0; i < messages; ++i)
        {
            out.push_back(decodeAcks(mSimulator.receive()));
        }
        return out;
    }

    FakeCircuitCore mCore;
    UdpTestSocket mSimulator;
    XeCircuit mCircuits{kHeartbeat, kTimeout};
};

// Set by the timeout callback: whether it revives the circuit.
struct TimeoutRecord
{
    XeCircuit* circuits = nullptr;
    bool revive = false;
    int calls = 0;
};

void onTimeout(const XeHost& host, void* data)
{
    auto* record = static_cast<TimeoutRecord*>(data);
    ++record->calls;
    if (record->revive)
    {
        record->circuits->findCircuit(host)->setAlive(true);
    }
}
} // namespace

TEST_F(CircuitTest, FindsCircuitsByHostThroughItsCache)
{
    const XeHost other(loopbackAddress(), 9);
    XeCircuitData* first = mCircuits.addCircuitData(mSimulator.host(), 1);
    XeCircuitData* second = mCircuits.addCircuitData(other, 1);
    EXPECT_EQ(mCircuits.findCircuit(mSimulator.host()), first);
    EXPECT_EQ(mCircuits.findCircuit(other), second);
    EXPECT_EQ(mCircuits.findCircuit(XeHost(loopbackAddress(), 10)), nullptr);
    EXPECT_EQ(mCircuits.getPingSetSize(), 2u);

    second->setAlive(false);
    EXPECT_FALSE(mCircuits.isCircuitAlive(other));
    EXPECT_TRUE(mCircuits.isCircuitAlive(mSimulator.host()));

    ScopedLogCapture capture;
    mCircuits.removeCircuitData(XeHost(loopbackAddress(), 10));
    EXPECT_EQ(capture.count(XeError::LEVEL_INFO, "XeCircuit::removeCircuitData for "), 1u);
    EXPECT_EQ(capture.count(XeError::LEVEL_WARN), 0u);
    mCircuits.removeCircuitData(other);
    EXPECT_EQ(mCircuits.findCircuit(other), nullptr) << "the cache forgot it";
    EXPECT_FALSE(mCircuits.isCircuitAlive(other));
    EXPECT_EQ(mCircuits.getPingSetSize(), 1u);
}

TEST_F(CircuitTest, AcknowledgementsLeaveInMessagesOfAtMost251)
{
    XeCircuitData* circuit = mCircuits.addCircuitData(mSimulator.host(), 1);
    std::vector<std::uint32_t> ids;
    for (std::uint32_t id = 1; id <= 600; ++id)
    {
        circuit->queueAck(id);
        ids.push_back(id);
    }
    ASSERT_EQ(mCircuits.getSendAckMap().size(), 1u);
    FakeCircuitCore::advance(0.5);
    mCircuits.sendAcks(0.f);
    EXPECT_TRUE(mCircuits.getSendAckMap().empty());
    EXPECT_TRUE(circuit->getAcks().empty());

    const auto messages = receivedAcks(3);
    ASSERT_EQ(messages.size(), 3u);
    EXPECT_EQ(messages[0].size(), 251u);
    EXPECT_EQ(messages[1].size(), 251u);
    EXPECT_EQ(messages[2].size(), 98u);
    std::vector<std::uint32_t> all;
    for (const auto& m : messages)
    {
        all.insert(all.end(), m.begin(), m.end());
    }
    EXPECT_EQ(all, ids) << "every id once, in arrival order";
    EXPECT_FALSE(mSimulator.hasWaiting());
}

TEST_F(CircuitTest, AcknowledgementsWaitForTheClampedCollectTime)
{
    struct Case
    {
        float collect_time;
        double waited;
        bool sent;
    };
    const Case cases[] = {
        {5.f, 1.9, false}, {5.f, 2.1, true},   {1.f, 0.9, false},
        {1.f, 1.1, true},  {-1.f, 0.0, false}, {-1.f, 0.001, true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(::testing::Message() << c.collect_time << " after " << c.waited);
        XeCircuit circuits(kHeartbeat, kTimeout);
        XeCircuitData* circuit = circuits.addCircuitData(mSimulator.host(), 1);
        FakeCircuitCore::advance(1.0);
        circuit->queueAck(7);
        FakeCircuitCore::advance(c.waited);
        circuits.sendAcks(c.collect_time);
        EXPECT_EQ(circuits.getSendAckMap().empty(), c.sent);
        if (c.sent)
        {
            EXPECT_EQ(decodeAcks(mSimulator.receive()), std::vector<std::uint32_t>{7});
        }
        EXPECT_FALSE(mSimulator.hasWaiting());
    }
}

TEST_F(CircuitTest, WatchdogPingsWhenDueAndDropsCircuitsThatStayDead)
{
    struct Case
    {
        const char* name;
        bool revive;
        bool kept;
    };
    const Case cases[] = {{"revived by the callback", true, true}, {"still dead", false, false}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        XeCircuit circuits(kHeartbeat, kTimeout);
        XeCircuitData* circuit = circuits.addCircuitData(mSimulator.host(), 1);
        TimeoutRecord record{&circuits, c.revive, 0};
        circuit->setTimeoutCallback(&onTimeout, &record);

        // Nothing is due before the first ping time.
        const double first_ping = circuit->getNextPingSendTime();
        EXPECT_LE(first_ping, FakeCircuitCore::now() + kHeartbeat * 2.05);
        circuits.updateWatchDogTimers(&mCore);
        EXPECT_FALSE(mSimulator.hasWaiting());

        // Pings at every due time while unanswered, then the timeout.
        std::uint8_t pings = 0;
        while (FakeCircuitCore::now() <= first_ping + kTimeout + kHeartbeat)
        {
            FakeCircuitCore::advance(circuit->getNextPingSendTime() - FakeCircuitCore::now());
            const double due = circuit->getNextPingSendTime();
            ScopedLogCapture capture;
            circuits.updateWatchDogTimers(&mCore);
            if (record.calls > 0)
            {
                EXPECT_EQ(capture.count(XeError::LEVEL_WARN, " still dead, dropping."), c.kept ? 0u : 1u);
                break;
            }
            ReceivedPing ping;
            ASSERT_TRUE(decodePing(mSimulator.receive(), ping));
            EXPECT_EQ(ping.pingID, ++pings);
            // The next one about a heartbeat later, spread by up to a tenth.
            EXPECT_GE(circuit->getNextPingSendTime(), due + kHeartbeat * 0.95 - 0.001);
            EXPECT_LE(circuit->getNextPingSendTime(), due + kHeartbeat * 1.05 + 0.001);
        }
        EXPECT_EQ(record.calls, 1);
        EXPECT_GT(pings, 15);
        EXPECT_EQ(circuits.findCircuit(mSimulator.host()) != nullptr, c.kept);
        EXPECT_EQ(circuits.getPingSetSize(), c.kept ? 1u : 0u);
        if (c.kept)
        {
            ReceivedPing ping;
            ASSERT_TRUE(decodePing(mSimulator.receive(), ping)) << "revived, it pings again";
        }
        EXPECT_FALSE(mSimulator.hasWaiting());
    }
}

TEST_F(CircuitTest, CircuitTakenDownStaysWithoutPingsOrTimeout)
{
    XeCircuitData* circuit = mCircuits.addCircuitData(mSimulator.host(), 1);
    circuit->setAlive(false);
    for (int pass = 0; pass < 30; ++pass)
    {
        FakeCircuitCore::advance(kHeartbeat);
        mCircuits.updateWatchDogTimers(&mCore);
        EXPECT_DOUBLE_EQ(circuit->getNextPingSendTime(), FakeCircuitCore::now() + kHeartbeat);
    }
    EXPECT_EQ(mCircuits.findCircuit(mSimulator.host()), circuit);
    EXPECT_EQ(mCircuits.getPingSetSize(), 1u);
    EXPECT_FALSE(mSimulator.hasWaiting());
}

TEST_F(CircuitTest, ResendPassSumsOverCircuitsWithUnackedPackets)
{
    XeCircuitData* circuit = mCircuits.addCircuitData(mSimulator.host(), 1);
    std::vector<std::uint8_t> bytes(30, 0);
    bytes[4] = 5;
    XeReliablePacketParams params;
    params.host = mSimulator.host();
    params.retries = 1;
    params.pingBasedRetry = false;
    params.timeout = 1.f;
    circuit->addReliablePacket(mCore.viewerSocket(), bytes.data(), 30, &params);
    mCircuits.getUnackedCircuitMap()[mSimulator.host()] = circuit;

    std::int32_t count = -1;
    std::int32_t size = -1;
    mCircuits.resendUnackedPackets(count, size);
    EXPECT_EQ(count, 1);
    EXPECT_EQ(size, 30);
    EXPECT_FALSE(mSimulator.hasWaiting());

    FakeCircuitCore::advance(1.5);
    mCircuits.resendUnackedPackets(count, size);
    EXPECT_EQ(count, 1) << "on its last try";
    EXPECT_EQ(static_cast<std::uint8_t>(mSimulator.receive()[0]), 0x20);

    ScopedLogCapture capture;
    mCircuits.dumpResends();
    EXPECT_EQ(capture.count(XeError::LEVEL_INFO, " resent 1 packets"), 1u);
}

TEST_F(CircuitTest, DumpWritesFourLinesPerCircuit)
{
    XeCircuitData* circuit = mCircuits.addCircuitData(mSimulator.host(), 1);
    circuit->addBytesIn(10240);
    circuit->addBytesOut(2048);
    circuit->setAllowTimeout(false);
    FakeCircuitCore::advance(10.0);
    std::ostringstream dump;
    dump << mCircuits;
    const std::string text = dump.str();
    EXPECT_EQ(text.rfind("Circuit Info:\nCircuit 127.0.0.1:", 0), 0u) << text;
    EXPECT_NE(text.find(" Alive Timeout Not Allowed\n"), std::string::npos) << text;
    EXPECT_NE(text.find(" Packets Lost: 0 Measured Ping: 1000ms Averaged Ping: 1000ms\n"), std::string::npos)
        << text;
    EXPECT_NE(text.find("Global In/Out 10 sec KBytes: 10/2 Kbps: 8/1 Packets: 0/0\n"), std::string::npos)
        << text;
    EXPECT_NE(text.find("Recent In/Out   -1s KBytes: 0/0 Kbps: 0/0 Peak kbps: 0/0\n\n"), std::string::npos)
        << text;

    // A watchdog pass after more than 5 seconds closes the statistics period.
    FakeCircuitCore::advance(std::max(0.0, circuit->getNextPingSendTime() - FakeCircuitCore::now()));
    mCircuits.updateWatchDogTimers(&mCore);
    std::ostringstream rolled;
    rolled << mCircuits;
    EXPECT_NE(rolled.str().find("s KBytes: 10/2 Kbps: "), std::string::npos) << rolled.str();
    EXPECT_EQ(rolled.str().find("Recent In/Out   -1s"), std::string::npos) << rolled.str();
}
