#pragma once

// The UDP side of the test grid: a simulator stand-in on 127.0.0.1 that
// speaks the project's message template through a message system of its
// own, run on a thread of its own. It binds a circuit on "UseCircuitCode",
// acknowledges reliable packets, answers pings, resends its own reliable
// packets until acknowledged and drops a circuit that stays silent past the
// circuit timeout. Once a circuit is up it can send a scripted list of
// messages, for tests of the subsystems that consume them.

#include "xehost.h"
#include "xeuuid.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class XeMessageSystem;

namespace testgrid
{
// Fills the message being built (newMessageFast has been called).
using MessageFiller = std::function<void(XeMessageSystem&)>;
// Reads the message being handled, on the simulator's thread.
using MessageReader = std::function<void(XeMessageSystem&, const XeHost& sender)>;

// The circuit-control work both ends of a circuit do, on the message being
// read. Each returns false (or 0) when the sender has no circuit.
// "PacketAck": acknowledges each id in block order; the number of ids.
std::int32_t acknowledge_packets(XeMessageSystem& msg);
// "StartPingCheck": answers with "CompletePingCheck" of the same id.
bool answer_ping(XeMessageSystem& msg);
// "CompletePingCheck": the circuit takes the ping reply.
bool take_ping_reply(XeMessageSystem& msg);

struct ScriptedMessage
{
    std::string name;
    MessageFiller fill;
    bool reliable = true;
};

struct SimulatorOptions
{
    // The template file both sides load; empty: the source tree's
    // app_settings/message_template.msg.
    std::string templatePath;
    // 0: the system's choice.
    std::uint16_t port = 0;
    // The message system's defaults: a ping every 5 s, a circuit given up
    // after 100 s of silence.
    float heartbeatInterval = 5.f;
    float circuitTimeout = 100.f;
    // A share of incoming datagrams dropped on purpose, in percent.
    float dropPercentage = 0.f;
    // Circuit codes accepted with their session; empty accepts any non-zero
    // code with any session (there is no login service yet to hand codes out).
    std::map<std::uint32_t, XeUUID> circuitCodes;
    // Sent to each circuit once it is bound.
    std::vector<ScriptedMessage> script;
    // Retries and the resend interval of the simulator's reliable sends.
    std::int32_t reliableRetries = 10;
    float reliableTimeout = 0.25f;
    // Handlers of further messages by name; each runs on the simulator's
    // thread while the message is being read.
    std::map<std::string, MessageReader> handlers;
};

// What the simulator has seen so far; a copy taken under its lock.
struct SimulatorStats
{
    std::uint32_t receivedPackets = 0;
    std::uint32_t offCircuitRejects = 0;
    std::uint32_t onCircuitInvalid = 0;
    std::uint32_t tooShortPackets = 0;
    std::uint32_t ranOffEndPackets = 0;
    std::uint32_t zeroCodeOverflows = 0;
    std::uint32_t circuitsBound = 0;
    std::uint32_t pingsAnswered = 0;
    std::uint32_t pingRepliesReceived = 0;
    std::uint32_t acksReceived = 0;
    std::uint32_t reliableSent = 0;
    std::uint32_t reliableFailed = 0;
    std::uint32_t resentPackets = 0;
    // Reliable packets of the simulator's own still waiting for an ack.
    std::int32_t unackedPackets = 0;
    std::int32_t liveCircuits = 0;
    // The agent and session of the last bound circuit.
    XeUUID lastAgentId;
    XeUUID lastSessionId;
    XeHost lastViewer;
};

class Simulator
{
public:
    explicit Simulator(SimulatorOptions options);
    ~Simulator();
    Simulator(const Simulator&) = delete;
    Simulator& operator=(const Simulator&) = delete;

    // Opens the socket and starts the thread; false (with the reason in
    // error()) when the template or the socket failed.
    bool start();
    void stop();
    bool running() const { return mRunning; }
    const std::string& error() const { return mError; }

    std::uint16_t port() const { return mPort; }
    XeHost host() const;

    SimulatorStats stats() const;
    // Runs the work on the simulator's thread with its message system, and
    // waits for it; false when the simulator is not running.
    bool call(const std::function<void(XeMessageSystem&)>& work);
    // Sends one message to the host on the simulator's thread.
    bool send(const XeHost& host, const ScriptedMessage& message);

private:
    struct Task
    {
        std::function<void(XeMessageSystem&)> work;
        bool done = false;
    };

    void run();
    bool openSystem();
    void registerHandlers();
    void serviceOnce();
    void runTasks();
    void refreshStats();
    void wake();
    void waitForWork();

    // Handlers; user data is the simulator.
    static void onUseCircuitCode(XeMessageSystem* msg, void** user_data);
    static void onPacketAck(XeMessageSystem* msg, void** user_data);
    static void onStartPingCheck(XeMessageSystem* msg, void** user_data);
    static void onCompletePingCheck(XeMessageSystem* msg, void** user_data);
    static void onNamedMessage(XeMessageSystem* msg, void** user_data);
    static void onException(XeMessageSystem* msg, void* user_data, std::int32_t kind);
    static void onReliableResult(void* user_data, std::int32_t status);

    bool acceptCode(std::uint32_t code, const XeUUID& session) const;
    void sendScript(const XeHost& viewer);
    void sendOne(const XeHost& host, const ScriptedMessage& message);

    SimulatorOptions mOptions;
    std::unique_ptr<XeMessageSystem> mSystem;
    std::thread mThread;
    std::atomic<bool> mRunning{false};
    std::atomic<bool> mStopping{false};
    std::string mError;
    std::uint16_t mPort = 0;
    int mWakeFd = -1;

    mutable std::mutex mMutex;
    std::condition_variable mChanged;
    bool mStarted = false;
    std::deque<std::shared_ptr<Task>> mTasks;
    SimulatorStats mStats;
    // Per-name readers, kept at stable addresses for the handler user data.
    std::map<std::string, MessageReader> mReaders;
};
} // namespace testgrid
