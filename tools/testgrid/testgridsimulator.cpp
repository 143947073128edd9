#include "testgridsimulator.h"

#include "message_prehash.h"
#include "xeapr.h"
#include "xecircuitdata.h"
#include "xecircuitmessagesystem.h"
#include "xeerror.h"
#include "xemessagechecklock.h"
#include "xemessagestringtable.h"
#include "xemessagesystem.h"
#include "xenet.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

namespace testgrid
{
namespace
{
// How long one pass waits for a datagram or a task before it runs the
// circuit upkeep (pings, resends, acks, timeouts) again.
constexpr int FRAME_MILLISECONDS = 10;

Simulator* simulatorOf(void** user_data)
{
    return static_cast<Simulator*>(user_data ? *user_data : nullptr);
}
} // namespace

// The message system's own handlers do the work; these add what the grid
// counts, and answer only hosts with a circuit.
std::int32_t acknowledge_packets(XeMessageSystem& msg)
{
    if (msg.getCircuits().findCircuit(msg.getSender()) == nullptr)
    {
        return 0;
    }
    const std::int32_t count = msg.getNumberOfBlocksFast(_PREHASH_Packets);
    process_packet_ack(&msg, nullptr);
    return count;
}

bool answer_ping(XeMessageSystem& msg)
{
    if (msg.getCircuits().findCircuit(msg.getSender()) == nullptr)
    {
        return false;
    }
    process_start_ping_check(&msg, nullptr);
    return true;
}

bool take_ping_reply(XeMessageSystem& msg)
{
    if (msg.getCircuits().findCircuit(msg.getSender()) == nullptr)
    {
        return false;
    }
    process_complete_ping_check(&msg, nullptr);
    return true;
}

Simulator::Simulator(SimulatorOptions options) : mOptions(std::move(options))
{
    if (mOptions.templatePath.empty())
    {
        mOptions.templatePath = TESTGRID_DEFAULT_TEMPLATE;
    }
}

Simulator::~Simulator()
{
    stop();
}

XeHost Simulator::host() const
{
    return XeHost(htonl(INADDR_LOOPBACK), mPort);
}

bool Simulator::start()
{
    if (mRunning)
    {
        return true;
    }
    mError.clear();
    mStopping = false;
    // The message system takes its memory from the runtime's global pool.
    if (!xe_apr_is_ready())
    {
        xe_init_apr();
    }
    mWakeFd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (mWakeFd < 0)
    {
        mError = "eventfd failed";
        return false;
    }
    {
        std::lock_guard<std::mutex> lock(mMutex);
        mStarted = false;
        mStats = SimulatorStats();
    }
    mThread = std::thread([this] { run(); });
    std::unique_lock<std::mutex> lock(mMutex);
    mChanged.wait(lock, [this] { return mStarted; });
    if (!mRunning)
    {
        lock.unlock();
        mThread.join();
        ::close(mWakeFd);
        mWakeFd = -1;
        return false;
    }
    return true;
}

void Simulator::stop()
{
    if (!mThread.joinable())
    {
        return;
    }
    mStopping = true;
    wake();
    mThread.join();
    ::close(mWakeFd);
    mWakeFd = -1;
    std::lock_guard<std::mutex> lock(mMutex);
    // Tasks that came too late are released unrun.
    for (auto& task : mTasks)
    {
        task->done = true;
    }
    mTasks.clear();
    mChanged.notify_all();
}

void Simulator::run()
{
    // The message system of this thread stays apart from any other message
    // system of the process (the viewer's, in a test).
    bind_thread_circuit_message_system(true);
    set_thread_net_bind_address(htonl(INADDR_LOOPBACK));
    const bool opened = openSystem();
    {
        std::lock_guard<std::mutex> lock(mMutex);
        mRunning = opened;
        mStarted = true;
        mChanged.notify_all();
    }
    while (opened && !mStopping)
    {
        runTasks();
        serviceOnce();
        refreshStats();
        waitForWork();
    }
    mRunning = false;
    mSystem.reset();
    bind_thread_circuit_message_system(false);
}

bool Simulator::openSystem()
{
    mSystem = std::make_unique<XeMessageSystem>(mOptions.templatePath, mOptions.port, 1, 0, 0, false,
                                                mOptions.heartbeatInterval, mOptions.circuitTimeout);
    if (mSystem->isError())
    {
        mError = "cannot start the message system (template " + mOptions.templatePath + ", port " +
                 std::to_string(mOptions.port) + ")";
        mSystem.reset();
        return false;
    }
    mPort = static_cast<std::uint16_t>(mSystem->getReceivePort());
    mSystem->getPacketRing().setDropPercentage(mOptions.dropPercentage);
    // Counted per period by the receive log; a stand-in has no use for the
    // periodic dump.
    mSystem->setMaxReceiveCountTime(-1.f);
    mSystem->setMaxReceiveCountEntries(-1);
    registerHandlers();
    return true;
}

void Simulator::registerHandlers()
{
    XeMessageSystem& msg = *mSystem;
    msg.setHandlerFuncFast(_PREHASH_UseCircuitCode, onUseCircuitCode, this);
    msg.setHandlerFuncFast(_PREHASH_PacketAck, onPacketAck, this);
    msg.setHandlerFuncFast(_PREHASH_StartPingCheck, onStartPingCheck, this);
    msg.setHandlerFuncFast(_PREHASH_CompletePingCheck, onCompletePingCheck, this);
    for (EXC_KIND kind : {EXC_PACKET_TOO_SHORT, EXC_RAN_OFF_PACKET_END, EXC_WROTE_PAST_BUFFER})
    {
        msg.setExceptionFunc(kind, onException, this);
    }
    mReaders = mOptions.handlers;
    for (auto& [name, reader] : mReaders)
    {
        const char* interned = xe_intern_message_name(name.c_str());
        if (msg.getTemplate(interned) == nullptr)
        {
            XE_WARNS("TestGrid") << "No template for handled message " << name;
            continue;
        }
        msg.setHandlerFuncFast(interned, onNamedMessage, this);
    }
}

void Simulator::serviceOnce()
{
    XeMessageCheckLock lock(mSystem.get());
    while (mSystem->checkMessages())
    {
    }
    XeMessageSystem::processAcks(lock);
}

void Simulator::runTasks()
{
    std::deque<std::shared_ptr<Task>> tasks;
    {
        std::lock_guard<std::mutex> lock(mMutex);
        tasks.swap(mTasks);
    }
    for (auto& task : tasks)
    {
        task->work(*mSystem);
        std::lock_guard<std::mutex> lock(mMutex);
        task->done = true;
        mChanged.notify_all();
    }
}

void Simulator::refreshStats()
{
    XeMessageSystem& msg = *mSystem;
    std::int32_t unacked = 0;
    for (const auto& [host, circuit] : msg.getCircuits().getUnackedCircuitMap())
    {
        unacked += circuit->getUnackedPacketCount() + static_cast<std::int32_t>(circuit->getFinalRetryCount());
    }
    // Every circuit waits in the ping schedule until it is removed.
    const auto live = static_cast<std::int32_t>(msg.getCircuits().getPingSetSize());
    std::lock_guard<std::mutex> lock(mMutex);
    mStats.receivedPackets = msg.mReceivedPacketCount;
    mStats.offCircuitRejects = msg.mOffCircuitRejectCount;
    mStats.onCircuitInvalid = msg.mOnCircuitInvalidCount;
    mStats.resentPackets = static_cast<std::uint32_t>(msg.mResentPacketCount);
    mStats.unackedPackets = unacked;
    mStats.liveCircuits = live;
    mChanged.notify_all();
}

void Simulator::wake()
{
    if (mWakeFd >= 0)
    {
        const std::uint64_t one = 1;
        [[maybe_unused]] const ssize_t written = ::write(mWakeFd, &one, sizeof(one));
    }
}

void Simulator::waitForWork()
{
    pollfd entries[2] = {{mSystem->getSocket(), POLLIN, 0}, {mWakeFd, POLLIN, 0}};
    if (::poll(entries, 2, FRAME_MILLISECONDS) > 0 && (entries[1].revents & POLLIN) != 0)
    {
        std::uint64_t count = 0;
        [[maybe_unused]] const ssize_t got = ::read(mWakeFd, &count, sizeof(count));
    }
}

SimulatorStats Simulator::stats() const
{
    std::lock_guard<std::mutex> lock(mMutex);
    return mStats;
}

bool Simulator::call(const std::function<void(XeMessageSystem&)>& work)
{
    auto task = std::make_shared<Task>();
    task->work = work;
    {
        std::lock_guard<std::mutex> lock(mMutex);
        if (!mRunning || mStopping)
        {
            return false;
        }
        mTasks.push_back(task);
    }
    wake();
    std::unique_lock<std::mutex> lock(mMutex);
    mChanged.wait(lock, [&] { return task->done; });
    return true;
}

bool Simulator::send(const XeHost& host, const ScriptedMessage& message)
{
    return call([this, host, message](XeMessageSystem&) { sendOne(host, message); });
}

bool Simulator::acceptCode(std::uint32_t code, const XeUUID& session) const
{
    if (code == 0)
    {
        return false;
    }
    if (mOptions.circuitCodes.empty())
    {
        return true;
    }
    const auto found = mOptions.circuitCodes.find(code);
    return found != mOptions.circuitCodes.end() && found->second == session;
}

void Simulator::onUseCircuitCode(XeMessageSystem* msg, void** user_data)
{
    Simulator* self = simulatorOf(user_data);
    const std::uint32_t overruns_before = self->stats().ranOffEndPackets;
    std::uint32_t code = 0;
    XeUUID session;
    XeUUID agent;
    msg->getU32Fast(_PREHASH_CircuitCode, _PREHASH_Code, code);
    msg->getUUIDFast(_PREHASH_CircuitCode, _PREHASH_SessionID, session);
    msg->getUUIDFast(_PREHASH_CircuitCode, _PREHASH_ID, agent);
    const XeHost viewer = msg->getSender();
    // A message cut short reads zeros past its end; its ids mean nothing.
    if (self->stats().ranOffEndPackets != overruns_before)
    {
        XE_WARNS("TestGrid") << "Truncated UseCircuitCode from " << viewer;
        return;
    }
    if (!self->acceptCode(code, session))
    {
        XE_WARNS("TestGrid") << "Refused circuit code " << code << " from " << viewer;
        return;
    }
    const bool known = msg->getCircuits().findCircuit(viewer) != nullptr;
    msg->openCircuit(viewer, false);
    XeCircuitData* circuit = msg->getCircuits().findCircuit(viewer);
    if (!known)
    {
        // The carrying packet is the circuit's first.
        circuit->setPacketInID(msg->getIncomingPacketId());
    }
    circuit->setRemoteID(agent);
    circuit->setRemoteSessionID(session);
    msg->setCircuitCodeForHost(viewer, code);
    {
        std::lock_guard<std::mutex> lock(self->mMutex);
        self->mStats.lastAgentId = agent;
        self->mStats.lastSessionId = session;
        self->mStats.lastViewer = viewer;
        self->mStats.circuitsBound += known ? 0 : 1;
    }
    XE_INFOS("TestGrid") << "Circuit " << code << " bound to " << viewer;
    if (!known)
    {
        self->sendScript(viewer);
    }
}

void Simulator::onPacketAck(XeMessageSystem* msg, void** user_data)
{
    Simulator* self = simulatorOf(user_data);
    const std::int32_t count = acknowledge_packets(*msg);
    std::lock_guard<std::mutex> lock(self->mMutex);
    self->mStats.acksReceived += static_cast<std::uint32_t>(count);
}

void Simulator::onStartPingCheck(XeMessageSystem* msg, void** user_data)
{
    Simulator* self = simulatorOf(user_data);
    if (answer_ping(*msg))
    {
        std::lock_guard<std::mutex> lock(self->mMutex);
        ++self->mStats.pingsAnswered;
    }
}

void Simulator::onCompletePingCheck(XeMessageSystem* msg, void** user_data)
{
    Simulator* self = simulatorOf(user_data);
    if (take_ping_reply(*msg))
    {
        std::lock_guard<std::mutex> lock(self->mMutex);
        ++self->mStats.pingRepliesReceived;
    }
}

void Simulator::onNamedMessage(XeMessageSystem* msg, void** user_data)
{
    Simulator* self = simulatorOf(user_data);
    const char* name = msg->getCurrentMessageName();
    const auto found = name ? self->mReaders.find(name) : self->mReaders.end();
    if (found != self->mReaders.end() && found->second)
    {
        found->second(*msg, msg->getSender());
    }
}

void Simulator::onException(XeMessageSystem*, void* user_data, std::int32_t kind)
{
    Simulator* self = static_cast<Simulator*>(user_data);
    std::lock_guard<std::mutex> lock(self->mMutex);
    switch (kind)
    {
    case EXC_PACKET_TOO_SHORT:
        ++self->mStats.tooShortPackets;
        break;
    case EXC_RAN_OFF_PACKET_END:
        ++self->mStats.ranOffEndPackets;
        break;
    case EXC_WROTE_PAST_BUFFER:
        ++self->mStats.zeroCodeOverflows;
        break;
    default:
        break;
    }
}

void Simulator::onReliableResult(void* user_data, std::int32_t status)
{
    Simulator* self = static_cast<Simulator*>(user_data);
    if (status != SEND_RESULT_OK)
    {
        std::lock_guard<std::mutex> lock(self->mMutex);
        ++self->mStats.reliableFailed;
    }
}

void Simulator::sendScript(const XeHost& viewer)
{
    for (const ScriptedMessage& message : mOptions.script)
    {
        sendOne(viewer, message);
    }
}

void Simulator::sendOne(const XeHost& host, const ScriptedMessage& message)
{
    XeMessageSystem& msg = *mSystem;
    const char* name = xe_intern_message_name(message.name.c_str());
    if (msg.getTemplate(name) == nullptr)
    {
        XE_WARNS("TestGrid") << "No template for scripted message " << message.name;
        return;
    }
    msg.newMessageFast(name);
    if (message.fill)
    {
        message.fill(msg);
    }
    if (message.reliable)
    {
        msg.sendReliable(host, mOptions.reliableRetries, false, mOptions.reliableTimeout, onReliableResult, this);
        std::lock_guard<std::mutex> lock(mMutex);
        ++mStats.reliableSent;
    }
    else
    {
        msg.sendMessage(host);
    }
}
} // namespace testgrid
