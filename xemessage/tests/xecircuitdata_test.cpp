#include "xecircuitdata.h"

#include "circuittestcore.h"
#include "xeextstat.h"
#include "xelogcapture.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace
{
// Completion statuses, in the order the callbacks ran.
std::vector<std::int32_t> gStatuses;

void recordStatus(void* data, std::int32_t status)
{
    gStatuses.push_back(status);
    if (data)
    {
        ++*static_cast<int*>(data);
    }
}

// A packet as the message system sends it: flags, big-endian id, payload.
std::vector<std::uint8_t> packetWithID(std::uint32_t id, size_t size = 20)
{
    std::vector<std::uint8_t> bytes(size, 0x5A);
    bytes[0] = 0x40;
    bytes[1] = static_cast<std::uint8_t>(id >> 24);
    bytes[2] = static_cast<std::uint8_t>(id >> 16);
    bytes[3] = static_cast<std::uint8_t>(id >> 8);
    bytes[4] = static_cast<std::uint8_t>(id);
    return bytes;
}

class CircuitDataTest : public ::testing::Test
{
protected:
    void SetUp() override { gStatuses.clear(); }

    // A circuit to the simulator stand-in with a 1-second heartbeat, so a
    // single outstanding ping adds exactly its own waiting time.
    std::unique_ptr<XeCircuitData> makeCircuit(std::uint32_t first_in_id = 1)
    {
        return std::make_unique<XeCircuitData>(mSimulator.host(), first_in_id, 1.f, 100.f);
    }

    // One ping answered after the given delay, leaving none outstanding.
    void answeredPing(XeCircuitData& circuit, double delay)
    {
        ASSERT_TRUE(circuit.updateWatchDogTimers(&mCore));
        FakeCircuitCore::advance(delay);
        circuit.onPingReply(circuit.getLastPingID());
        ASSERT_EQ(circuit.getPingsInTransit(), 0);
    }

    XeReliablePacketParams params(std::int32_t retries, bool ping_based, float timeout, int* calls = nullptr)
    {
        XeReliablePacketParams p;
        p.host = mSimulator.host();
        p.retries = retries;
        p.pingBasedRetry = ping_based;
        p.timeout = timeout;
        p.callback = &recordStatus;
        p.callbackData = calls;
        return p;
    }

    void addReliable(XeCircuitData& circuit, std::uint32_t id, const XeReliablePacketParams& p)
    {
        const std::vector<std::uint8_t> bytes = packetWithID(id);
        circuit.addReliablePacket(mCore.viewerSocket(), bytes.data(), static_cast<std::int32_t>(bytes.size()),
                                  &p);
    }

    FakeCircuitCore mCore;
    UdpTestSocket mSimulator;
};
} // namespace

TEST_F(CircuitDataTest, IncomingIdsTrackGapsRecoveriesAndWraps)
{
    struct Received
    {
        std::uint32_t id;
        bool resent;
    };
    struct Case
    {
        const char* name;
        std::uint32_t first;
        std::vector<Received> ids;
        std::uint32_t packets_in_id;
        std::vector<std::uint32_t> lost;
        std::uint32_t highest;
        bool out_of_order_logged;
    };
    const Case cases[] = {
        {"short gap", 1, {{1, false}, {2, false}, {5, false}}, 6, {3, 4}, 5, false},
        {"lost packet recovered", 1, {{1, false}, {2, false}, {5, false}, {3, false}}, 6, {4}, 5, false},
        {"resent lost packet recovered", 1, {{1, false}, {5, false}, {2, true}}, 6, {3, 4}, 5, false},
        {"gap of 15",
         1,
         {{1, false}, {17, false}},
         18,
         {2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16},
         17,
         false},
        {"jump of 16", 1, {{1, false}, {18, false}}, 19, {}, 18, true},
        {"wrap in order", 16777215, {{16777215, false}, {0, false}, {1, false}}, 2, {}, 1, false},
        {"below the wrap id", 10, {{10, false}, {5, false}}, 11, {}, 10, false},
        {"older id never lost",
         1,
         {{1, false}, {2, false}, {3, false}, {4, false}, {3, false}},
         4,
         {},
         4,
         true},
        {"resent, neither in order nor lost", 1, {{1, false}, {2, false}, {9, true}}, 3, {}, 9, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        ScopedLogCapture capture;
        auto circuit = makeCircuit(c.first);
        FakeCircuitCore::advance(1.0);
        for (const Received& r : c.ids)
        {
            circuit->checkPacketInID(r.id, r.resent);
        }
        EXPECT_EQ(circuit->getPacketsInID(), c.packets_in_id);
        std::vector<std::uint32_t> lost;
        for (const auto& entry : circuit->getPotentialLostPackets())
        {
            lost.push_back(entry.first);
        }
        EXPECT_EQ(lost, c.lost);
        EXPECT_EQ(circuit->getHighestPacketID(), c.highest);
        EXPECT_EQ(circuit->getPacketsIn(), static_cast<std::int32_t>(c.ids.size()));
        EXPECT_EQ(circuit->getLastPacketInTime(), FakeCircuitCore::now());
        EXPECT_EQ(capture.count(XeError::LEVEL_INFO, "packet_out_of_order - got packet "),
                  c.out_of_order_logged ? 1u : 0u);
    }
}

TEST_F(CircuitDataTest, DuplicateListForgetsWhatThePeerNoLongerResends)
{
    auto circuit = makeCircuit();
    for (std::uint32_t id : {1u, 2u, 3u, 4u})
    {
        circuit->checkPacketInID(id, false);
        circuit->recordReceivedReliable(id, mCore.getMessageTimeUsecs(false));
        EXPECT_TRUE(circuit->queueAck(id));
    }
    EXPECT_TRUE(circuit->isDuplicateResend(2));
    circuit->clearDuplicateList(3);
    EXPECT_FALSE(circuit->isDuplicateResend(2));
    EXPECT_TRUE(circuit->isDuplicateResend(3));

    // An id above the highest seen dates from before a wrap: kept for a
    // minute, then cleared.
    circuit->recordReceivedReliable(16777000, mCore.getMessageTimeUsecs(false));
    circuit->clearDuplicateList(3);
    EXPECT_TRUE(circuit->isDuplicateResend(16777000));
    FakeCircuitCore::advance(61.0);
    circuit->clearDuplicateList(3);
    EXPECT_FALSE(circuit->isDuplicateResend(16777000));
    EXPECT_TRUE(circuit->isDuplicateResend(4));

    circuit->setPacketInID(0x1000005);
    EXPECT_EQ(circuit->getPacketsInID(), 5u);
    EXPECT_EQ(circuit->getWrapID(), 5u);
    EXPECT_FALSE(circuit->isDuplicateResend(4));
}

TEST_F(CircuitDataTest, PingRepliesCountOutstandingAndKeepTheAverageInRange)
{
    auto circuit = makeCircuit();
    ASSERT_TRUE(circuit->updateWatchDogTimers(&mCore));
    ASSERT_TRUE(circuit->updateWatchDogTimers(&mCore));
    ASSERT_EQ(circuit->getLastPingID(), 2);
    circuit->onPingReply(250);
    EXPECT_EQ(circuit->getPingsInTransit(), 8);

    // From 1000 ms, immediate replies take a fifth off the average down to
    // its floor; a very slow one takes it to its ceiling.
    const std::vector<std::pair<double, float>> steps = {
        {0.0, 800.f},    {0.0, 640.f},     {0.0, 512.f},      {0.0, 409.6f},     {0.0, 327.68f},
        {0.0, 262.144f}, {0.0, 209.7152f}, {0.0, 167.77216f}, {0.0, 134.21773f}, {0.0, 107.37418f},
        {0.0, 100.f},    {0.0, 100.f},     {30.0, 2000.f},    {0.0, 1600.f}};
    auto fresh = makeCircuit();
    for (const auto& [delay, averaged] : steps)
    {
        answeredPing(*fresh, delay);
        EXPECT_NEAR(fresh->getPingDelayAveraged(), averaged, 0.01f) << "after " << delay;
    }
}

TEST_F(CircuitDataTest, UnansweredPingsBlockAndARecentReplyUnblocks)
{
    auto circuit = makeCircuit();
    for (int i = 0; i < 3; ++i)
    {
        ASSERT_TRUE(circuit->updateWatchDogTimers(&mCore));
        EXPECT_FALSE(circuit->isBlocked());
    }
    ASSERT_TRUE(circuit->updateWatchDogTimers(&mCore));
    EXPECT_TRUE(circuit->isBlocked()) << "more than 3 pings outstanding";

    circuit->onPingReply(1);
    EXPECT_EQ(circuit->getPingsInTransit(), 3);
    EXPECT_TRUE(circuit->isBlocked());
    circuit->onPingReply(2);
    EXPECT_EQ(circuit->getPingsInTransit(), 2);
    EXPECT_FALSE(circuit->isBlocked());

    // The pings reached the simulator with rising ids.
    for (std::uint8_t expected = 1; expected <= 4; ++expected)
    {
        ReceivedPing ping;
        ASSERT_TRUE(decodePing(mSimulator.receive(), ping));
        EXPECT_EQ(ping.pingID, expected);
        EXPECT_EQ(ping.oldestUnacked, 0u) << "nothing unacknowledged: the last id sent";
    }
}

TEST_F(CircuitDataTest, PingTimeSetsResendIntervalAndLostPacketTimeout)
{
    struct Case
    {
        double reply_delay;
        float averaged;
        double resend_interval;
        double lost_timeout;
    };
    const Case cases[] = {{0.0, 100.f, 1.0, 1.6}, {0.4, 400.f, 2.0, 5.0}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.averaged);
        // A circuit whose averaged ping is the case's, with no ping
        // outstanding.
        auto settled = [&]
        {
            auto circuit = makeCircuit();
            for (int i = 0; i < 20 && circuit->getPingDelayAveraged() > 100.f; ++i)
            {
                answeredPing(*circuit, 0.0);
            }
            if (c.reply_delay > 0.0)
            {
                answeredPing(*circuit, c.reply_delay);
            }
            EXPECT_NEAR(circuit->getPingDelayAveraged(), c.averaged, 1.f);
            return circuit;
        };

        // The first resend is due at once, the next one interval later.
        auto circuit = settled();
        const int resent_before = mCore.mResent;
        addReliable(*circuit, 7, params(3, true, 0.f));
        FakeCircuitCore::advance(0.001);
        circuit->resendUnackedPackets(FakeCircuitCore::now());
        ASSERT_EQ(mCore.mResent, resent_before + 1);
        const double resent_at = FakeCircuitCore::now();
        circuit->resendUnackedPackets(resent_at + c.resend_interval - 0.01);
        EXPECT_EQ(mCore.mResent, resent_before + 1);
        circuit->resendUnackedPackets(resent_at + c.resend_interval + 0.01);
        EXPECT_EQ(mCore.mResent, resent_before + 2);

        // Gap entries count as lost at the watchdog once older than the
        // timeout.
        for (const double age : {c.lost_timeout - 0.01, c.lost_timeout + 0.01})
        {
            auto gapped = settled();
            gapped->checkPacketInID(1, false);
            gapped->checkPacketInID(4, false);
            ASSERT_EQ(gapped->getPotentialLostPackets().size(), 2u);
            const int lost_before = mCore.mLost;
            FakeCircuitCore::advance(age);
            ASSERT_TRUE(gapped->updateWatchDogTimers(&mCore));
            const bool expired = age > c.lost_timeout;
            EXPECT_EQ(gapped->getPotentialLostPackets().size(), expired ? 0u : 2u) << age;
            EXPECT_EQ(gapped->getPacketsLost(), expired ? 2 : 0);
            EXPECT_EQ(mCore.mLost, lost_before + (expired ? 2 : 0));
        }
    }
}

TEST_F(CircuitDataTest, UnacknowledgedPacketIsResentTwiceThenGivenUp)
{
    auto circuit = makeCircuit();
    int calls = 0;
    addReliable(*circuit, 42, params(2, false, 1.f, &calls));
    EXPECT_EQ(circuit->getUnackedPacketCount(), 1);
    EXPECT_EQ(circuit->getUnackedPacketBytes(), 20);

    const std::vector<std::uint8_t> original = packetWithID(42);
    std::string expected(original.begin(), original.end());
    expected[0] = static_cast<char>(expected[0] | 0x20);
    for (int resend = 1; resend <= 2; ++resend)
    {
        circuit->resendUnackedPackets(FakeCircuitCore::now() + 0.5);
        EXPECT_FALSE(mSimulator.hasWaiting()) << "not due yet";
        FakeCircuitCore::advance(1.1);
        EXPECT_EQ(circuit->resendUnackedPackets(FakeCircuitCore::now()), 1);
        EXPECT_EQ(mSimulator.receive(), expected) << "resend " << resend;
        EXPECT_EQ(circuit->getFinalRetryCount(), resend == 2 ? 1u : 0u);
    }
    EXPECT_EQ(mCore.mResent, 2);
    EXPECT_EQ(circuit->getCurrentResendCount(), 2);
    EXPECT_TRUE(calls == 0 && gStatuses.empty());

    FakeCircuitCore::advance(1.1);
    EXPECT_EQ(circuit->resendUnackedPackets(FakeCircuitCore::now()), 0);
    EXPECT_EQ(gStatuses, std::vector<std::int32_t>{ERR_TRANSFER_TIMEOUT});
    EXPECT_EQ(mCore.mFailedResends, 1);
    EXPECT_EQ(circuit->getUnackedPacketCount(), 0);
    EXPECT_EQ(circuit->getUnackedPacketBytes(), 0);
    EXPECT_FALSE(mSimulator.hasWaiting()) << "a given-up packet is not sent again";

    ScopedLogCapture capture;
    circuit->dumpResendCountAndReset();
    EXPECT_EQ(capture.count(XeError::LEVEL_INFO, " resent 2 packets"), 1u);
    EXPECT_EQ(circuit->getCurrentResendCount(), 0);
}

TEST_F(CircuitDataTest, AcknowledgementCompletesThePacket)
{
    struct Case
    {
        const char* name;
        std::int32_t retries;
        float timeout;
        std::int32_t status;
    };
    const Case cases[] = {
        {"with retries", 3, 1.f, ERR_NONE},
        {"on its last try", 0, 1.f, ERR_NONE},
        {"negative timeout", 3, -1.f, ERR_TRANSFER_TIMEOUT},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        gStatuses.clear();
        auto circuit = makeCircuit();
        addReliable(*circuit, 9, params(c.retries, false, c.timeout));
        addReliable(*circuit, 10, params(c.retries, false, c.timeout));
        circuit->ackReliablePacket(11);
        EXPECT_TRUE(gStatuses.empty()) << "unknown ids are ignored";
        circuit->ackReliablePacket(9);
        circuit->ackReliablePacket(9);
        EXPECT_EQ(gStatuses, std::vector<std::int32_t>{c.status});
        EXPECT_EQ(circuit->getUnackedPacketCount(), 1);
        circuit->ackReliablePacket(10);
        EXPECT_EQ(circuit->getUnackedPacketCount(), 0);
        EXPECT_EQ(circuit->getUnackedPacketBytes(), 0);
    }
}

TEST_F(CircuitDataTest, DestroyedCircuitReportsItsPendingPacketsGone)
{
    mCore.mVerbose = true;
    ScopedLogCapture capture;
    auto circuit = makeCircuit();
    int calls = 0;
    addReliable(*circuit, 1, params(3, true, 0.f, &calls));
    addReliable(*circuit, 2, params(0, true, 0.f, &calls));
    addReliable(*circuit, 3, params(1, false, 5.f, &calls));
    circuit = nullptr;
    EXPECT_EQ(gStatuses, std::vector<std::int32_t>(3, ERR_CIRCUIT_GONE));
    EXPECT_EQ(calls, 3);
    EXPECT_EQ(mCore.mFailedResends, 3);
    ASSERT_EQ(mCore.mCleanedUp.size(), 1u);
    EXPECT_EQ(mCore.mCleanedUp[0], mSimulator.host());
    EXPECT_EQ(capture.count(XeError::LEVEL_INFO, "\tABORTING RELIABLE:\t1 3 2 "), 1u);
}

TEST_F(CircuitDataTest, ThrottledResendsWaitUnlessTheBacklogIsTooLarge)
{
    struct Case
    {
        const char* name;
        int packets;
        int remaining;
    };
    // The resend budget is drained first, so every due packet meets a
    // closed throttle: a backlog within 512000 bytes waits for it, a larger
    // one has its due packets given up.
    const Case cases[] = {
        {"small backlog waits", 4, 4},
        {"large backlog is given up", 600, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        gStatuses.clear();
        auto circuit = makeCircuit();
        for (int i = 0; i < c.packets; ++i)
        {
            const std::vector<std::uint8_t> bytes = packetWithID(100 + i, 1000);
            const XeReliablePacketParams p = params(3, false, 1.f);
            circuit->addReliablePacket(mCore.viewerSocket(), bytes.data(),
                                       static_cast<std::int32_t>(bytes.size()), &p);
        }
        XeThrottleGroup& throttles = circuit->getThrottleGroup();
        throttles.charge(XeThrottleGroup::RESEND, throttles.getAvailableBits(XeThrottleGroup::RESEND) + 1.f);
        ASSERT_TRUE(throttles.isOverBudget(XeThrottleGroup::RESEND, 0.f));

        const int resent_before = mCore.mResent;
        EXPECT_EQ(circuit->resendUnackedPackets(FakeCircuitCore::now() + 1.5), c.remaining);
        EXPECT_EQ(mCore.mResent, resent_before) << "nothing passes a closed throttle";
        EXPECT_EQ(gStatuses, std::vector<std::int32_t>(c.packets - c.remaining, ERR_TRANSFER_TIMEOUT));
        EXPECT_EQ(circuit->getUnackedPacketBytes(), c.remaining * 1000);
    }
}
