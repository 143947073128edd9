#pragma once

// The viewer's side of the wire for the test grid's tests: a message system
// of the viewer's own, with the circuit-control handlers a viewer runs
// (acknowledgements, ping answers and ping replies), driven one frame at a
// time from the test's thread.

#include "message_prehash.h"
#include "testgridsimulator.h"
#include "xeapr.h"
#include "xecircuitdata.h"
#include "xemessagechecklock.h"
#include "xemessagesystem.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace viewerside
{
inline std::string templatePath()
{
    return std::string(XE_SOURCE_ROOT) + "/app_settings/message_template.msg";
}

class Viewer
{
public:
    // Enough that a send given up under 30 % loss each way (about half the
    // exchanges fail) is out of reach: 0.51 to the 31st power.
    static constexpr std::int32_t RETRIES = 30;

    explicit Viewer(float heartbeat = 0.05f, float timeout = 100.f)
    {
        if (!xe_apr_is_ready())
        {
            xe_init_apr();
        }
        mSystem = std::make_unique<XeMessageSystem>(templatePath(), 0, 1, 0, 0, false, heartbeat, timeout);
        mSystem->setHandlerFuncFast(_PREHASH_PacketAck, onPacketAck, this);
        mSystem->setHandlerFuncFast(_PREHASH_StartPingCheck, onStartPingCheck, this);
        mSystem->setHandlerFuncFast(_PREHASH_CompletePingCheck, onCompletePingCheck, this);
        mSystem->setHandlerFuncFast(_PREHASH_GenericStreamingMessage, onStreaming, this);
        mSystem->setMaxReceiveCountTime(-1.f);
        mSystem->setMaxReceiveCountEntries(-1);
    }

    XeMessageSystem& msg() { return *mSystem; }
    bool ok() const { return !mSystem->isError(); }

    // One frame: every waiting datagram, then the circuit upkeep.
    void frame()
    {
        XeMessageCheckLock lock(mSystem.get());
        while (mSystem->checkMessages())
        {
        }
        XeMessageSystem::processAcks(lock);
    }

    void useCircuitCode(const XeHost& grid, std::uint32_t code, const XeUUID& session, const XeUUID& agent)
    {
        mSystem->openCircuit(grid, false);
        mSystem->newMessageFast(_PREHASH_UseCircuitCode);
        mSystem->nextBlockFast(_PREHASH_CircuitCode);
        mSystem->addU32Fast(_PREHASH_Code, code);
        mSystem->addUUIDFast(_PREHASH_SessionID, session);
        mSystem->addUUIDFast(_PREHASH_ID, agent);
        mSystem->sendReliable(grid, RETRIES, false, 0.1f, nullptr, nullptr);
    }

    void sendStreaming(const XeHost& grid, std::uint16_t method)
    {
        mSystem->newMessageFast(_PREHASH_GenericStreamingMessage);
        mSystem->nextBlockFast(_PREHASH_MethodData);
        mSystem->addU16Fast(_PREHASH_Method, method);
        mSystem->nextBlockFast(_PREHASH_DataBlock);
        mSystem->addBinaryDataFast(_PREHASH_Data, "grid", 4);
        mSystem->sendReliable(grid, RETRIES, false, 0.1f, onReliableResult, this);
    }

    std::int32_t unacked(const XeHost& grid)
    {
        XeCircuitData* circuit = mSystem->getCircuits().findCircuit(grid);
        return circuit ? circuit->getUnackedPacketCount() + static_cast<std::int32_t>(circuit->getFinalRetryCount())
                       : -1;
    }

    int pingsAnswered = 0;
    int pingReplies = 0;
    int failedSends = 0;
    std::vector<std::uint16_t> streamed;

private:
    static Viewer* self(void** data) { return static_cast<Viewer*>(*data); }

    static void onPacketAck(XeMessageSystem* msg, void**) { testgrid::acknowledge_packets(*msg); }
    static void onStartPingCheck(XeMessageSystem* msg, void** data)
    {
        self(data)->pingsAnswered += testgrid::answer_ping(*msg) ? 1 : 0;
    }
    static void onCompletePingCheck(XeMessageSystem* msg, void** data)
    {
        self(data)->pingReplies += testgrid::take_ping_reply(*msg) ? 1 : 0;
    }
    static void onStreaming(XeMessageSystem* msg, void** data)
    {
        std::uint16_t method = 0;
        msg->getU16Fast(_PREHASH_MethodData, _PREHASH_Method, method);
        self(data)->streamed.push_back(method);
    }
    static void onReliableResult(void* data, std::int32_t status)
    {
        if (status != SEND_RESULT_OK)
        {
            ++static_cast<Viewer*>(data)->failedSends;
        }
    }

    std::unique_ptr<XeMessageSystem> mSystem;
};
} // namespace viewerside
