#include "testgridsimulator.h"

#include "viewerside.h"

#include "message_prehash.h"
#include "xemessagesystem.h"
#include "xetestwait.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <mutex>
#include <string>
#include <vector>

using namespace testgrid;

namespace
{
const XeUUID kSession("11111111-2222-3333-4444-555555555555");
const XeUUID kAgent("aaaaaaaa-bbbb-cccc-dddd-eeeeeeeeeeee");
constexpr std::uint32_t kCode = 4242;

ScriptedMessage streaming(std::uint16_t method)
{
    return ScriptedMessage{"GenericStreamingMessage",
                           [method](XeMessageSystem& msg)
                           {
                               msg.nextBlockFast(_PREHASH_MethodData);
                               msg.addU16Fast(_PREHASH_Method, method);
                               msg.nextBlockFast(_PREHASH_DataBlock);
                               msg.addBinaryDataFast(_PREHASH_Data, "sim", 3);
                           },
                           true};
}

// What the simulator's handler saw of the viewer's streaming messages.
struct Received
{
    std::mutex mutex;
    std::vector<std::uint16_t> methods;

    std::vector<std::uint16_t> sorted()
    {
        std::lock_guard<std::mutex> lock(mutex);
        auto copy = methods;
        std::sort(copy.begin(), copy.end());
        return copy;
    }
};

SimulatorOptions options(float drop, Received& received)
{
    SimulatorOptions o;
    o.templatePath = viewerside::templatePath();
    o.heartbeatInterval = 0.05f;
    o.dropPercentage = drop;
    o.reliableTimeout = 0.1f;
    o.reliableRetries = viewerside::Viewer::RETRIES;
    o.circuitCodes[kCode] = kSession;
    for (std::uint16_t i = 0; i < 5; ++i)
    {
        o.script.push_back(streaming(static_cast<std::uint16_t>(100 + i)));
    }
    o.handlers["GenericStreamingMessage"] = [&received](XeMessageSystem& msg, const XeHost&)
    {
        std::uint16_t method = 0;
        msg.getU16Fast(_PREHASH_MethodData, _PREHASH_Method, method);
        std::lock_guard<std::mutex> lock(received.mutex);
        received.methods.push_back(method);
    };
    return o;
}

std::vector<std::uint16_t> range(std::uint16_t first, std::uint16_t count)
{
    std::vector<std::uint16_t> out;
    for (std::uint16_t i = 0; i < count; ++i)
    {
        out.push_back(static_cast<std::uint16_t>(first + i));
    }
    return out;
}

// Sends raw bytes to the simulator from a socket of its own.
void sendRaw(std::uint16_t port, const std::string& bytes)
{
    const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    to.sin_port = htons(port);
    ::sendto(fd, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof(to));
    ::close(fd);
}
} // namespace

// Loss on both sides must cost resends, never a lost or doubled message.
class SimulatorTraffic : public testing::TestWithParam<float>
{
};

TEST_P(SimulatorTraffic, CircuitPingsAndReliableMessagesArriveExactlyOnceEachWay)
{
    const float drop = GetParam();
    Received received;
    Simulator simulator(options(drop, received));
    ASSERT_TRUE(simulator.start()) << simulator.error();
    viewerside::Viewer viewer;
    ASSERT_TRUE(viewer.ok());
    viewer.msg().getPacketRing().setDropPercentage(drop);
    const XeHost grid = simulator.host();

    viewer.useCircuitCode(grid, kCode, kSession, kAgent);
    const std::uint16_t count = 30;
    for (std::uint16_t i = 0; i < count; ++i)
    {
        viewer.sendStreaming(grid, i);
    }
    ASSERT_TRUE(waitFor(
        [&]
        {
            viewer.frame();
            const SimulatorStats s = simulator.stats();
            return received.sorted().size() >= count && viewer.streamed.size() >= 5 && viewer.unacked(grid) == 0 &&
                   s.unackedPackets == 0 && viewer.pingReplies > 0 && s.pingRepliesReceived > 0;
        },
        std::chrono::seconds(60)));

    const SimulatorStats stats = simulator.stats();
    EXPECT_EQ(stats.circuitsBound, 1u);
    EXPECT_EQ(stats.lastAgentId, kAgent);
    EXPECT_EQ(stats.lastSessionId, kSession);
    EXPECT_EQ(stats.lastViewer.getPort(), static_cast<std::uint32_t>(viewer.msg().getReceivePort()));
    EXPECT_EQ(stats.reliableSent, 5u);
    EXPECT_EQ(stats.reliableFailed, 0u);
    EXPECT_EQ(viewer.failedSends, 0);
    EXPECT_EQ(received.sorted(), range(0, count));
    auto streamed = viewer.streamed;
    std::sort(streamed.begin(), streamed.end());
    EXPECT_EQ(streamed, range(100, 5));
    if (drop > 0.f)
    {
        EXPECT_GT(stats.resentPackets + viewer.msg().mResentPacketCount, 0u);
    }
}

INSTANTIATE_TEST_SUITE_P(DropPercentage, SimulatorTraffic, testing::Values(0.f, 30.f));

TEST(Simulator, RefusesUnannouncedCodesAndKeepsNoCircuitForThem)
{
    Received received;
    Simulator simulator(options(0.f, received));
    ASSERT_TRUE(simulator.start());
    viewerside::Viewer wrong_code;
    viewerside::Viewer wrong_session;
    wrong_code.useCircuitCode(simulator.host(), kCode + 1, kSession, kAgent);
    wrong_session.useCircuitCode(simulator.host(), kCode, kAgent, kAgent);
    // The refused packets still count as received; no circuit is bound.
    ASSERT_TRUE(waitFor([&] { return simulator.stats().receivedPackets >= 2; }));
    simulator.call([](XeMessageSystem&) {});
    EXPECT_EQ(simulator.stats().circuitsBound, 0u);
    EXPECT_EQ(simulator.stats().liveCircuits, 0);
}

TEST(Simulator, DropsACircuitThatFallsSilentPastTheTimeout)
{
    Received received;
    SimulatorOptions o = options(0.f, received);
    o.circuitTimeout = 0.3f;
    o.script.clear();
    Simulator simulator(o);
    ASSERT_TRUE(simulator.start());
    {
        viewerside::Viewer viewer;
        viewer.useCircuitCode(simulator.host(), kCode, kSession, kAgent);
        ASSERT_TRUE(waitFor(
            [&]
            {
                viewer.frame();
                return simulator.stats().liveCircuits == 1 && viewer.unacked(simulator.host()) == 0;
            }));
    }
    // The viewer is gone: pings go unanswered until the circuit is dropped.
    EXPECT_TRUE(waitFor([&] { return simulator.stats().liveCircuits == 0; }));
}

struct MalformedCase
{
    const char* name;
    std::string bytes;
    std::uint32_t SimulatorStats::*counter;
};

std::string zeroCodeOverflow()
{
    // Header of a zero-coded packet, then runs of 255 zeros each.
    std::string bytes("\x80\x00\x00\x00\x01\x00\xFF", 7);
    for (int i = 0; i < 64; ++i)
    {
        bytes += std::string("\x00\xFF", 2);
    }
    return bytes;
}

TEST(Simulator, CountsAndDropsMalformedDatagramsAndKeepsServing)
{
    const std::vector<MalformedCase> cases = {
        {"truncated header", std::string("\x40\x00\x00", 3), &SimulatorStats::tooShortPackets},
        {"unknown message number", std::string("\x00\x00\x00\x00\x07\x00\xFF\xFF\xFF\x01", 10),
         &SimulatorStats::offCircuitRejects},
        {"zero-coding overflow", zeroCodeOverflow(), &SimulatorStats::zeroCodeOverflows},
        // "UseCircuitCode" (Low 3) with a valid code, cut off before its ids:
        // each read past the end is counted and no circuit is bound.
        {"truncated body", std::string("\x00\x00\x00\x00\x09\x00\xFF\xFF\x00\x03\x92\x10\x00\x00\x01", 15),
         &SimulatorStats::ranOffEndPackets},
    };
    Received received;
    Simulator simulator(options(0.f, received));
    ASSERT_TRUE(simulator.start());
    for (const MalformedCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        // A task runs between two passes, so every count of the last
        // datagram is in by the time it returns.
        simulator.call([](XeMessageSystem&) {});
        const std::uint32_t before = simulator.stats().*c.counter;
        sendRaw(simulator.port(), c.bytes);
        EXPECT_TRUE(waitFor([&] { return simulator.stats().*c.counter > before; }));
    }
    EXPECT_EQ(simulator.stats().circuitsBound, 0u);

    // Still serving: a viewer binds its circuit and is acknowledged.
    viewerside::Viewer viewer;
    viewer.useCircuitCode(simulator.host(), kCode, kSession, kAgent);
    EXPECT_TRUE(waitFor(
        [&]
        {
            viewer.frame();
            return simulator.stats().circuitsBound == 1 && viewer.unacked(simulator.host()) == 0;
        }));
}

TEST(Simulator, ReportsATemplateThatCannotBeLoaded)
{
    SimulatorOptions o;
    o.templatePath = "/nonexistent/message_template.msg";
    Simulator simulator(o);
    EXPECT_FALSE(simulator.start());
    EXPECT_NE(simulator.error().find("/nonexistent/message_template.msg"), std::string::npos);
    EXPECT_FALSE(simulator.call([](XeMessageSystem&) {}));
}
