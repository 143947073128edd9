#pragma once

// The transfer side of the test grid's simulator: it serves estate and
// inventory-item assets as a transfer source, with switches that reorder,
// duplicate, drop and hold back its packets or answer with "TransferAbort",
// and it can ask the viewer for an asset (TSRC_ASSET) and record what comes
// back. Requests are recorded by the simulator's thread and answered when the
// test calls serve(), so that a test decides when each step happens.

#include "testgridsimulator.h"
#include "xehost.h"
#include "xeuuid.h"

#include <cstdint>
#include <map>
#include <mutex>
#include <set>
#include <vector>

namespace testgrid
{
struct TransferSwitches
{
    // Data packets go out last to first.
    bool reorder = false;
    // Each data packet goes out twice.
    bool duplicate = false;
    // Packet numbers never sent.
    std::set<std::int32_t> drop;
    // Data packets go out before the description.
    bool dataBeforeInfo = false;
    // Answer with "TransferAbort" instead of the data.
    bool abort = false;
    // The description's status; anything but 0 sends no data.
    std::int32_t infoStatus = 0;
    // Inventory items: the asset id reported back in the description.
    bool nullAssetIdInInfo = false;
};

// A message the viewer sent to the simulator on the transfer channels.
struct ReceivedTransfer
{
    std::string name;
    XeUUID id;
    std::int32_t channelType = 0;
    std::int32_t sourceType = 0;
    std::int32_t status = 0;
    std::int32_t size = 0;
    std::int32_t packet = 0;
    std::vector<std::uint8_t> bytes;
};

class TransferPeer
{
public:
    static constexpr std::int32_t PACKET_DATA = 1000;

    // Adds the peer's handlers to the simulator's options; the peer must
    // outlive the simulator.
    void install(SimulatorOptions& options);

    // What is served: estate assets by estate asset code, inventory-item
    // assets by item id.
    void setEstateAsset(std::int32_t estate_type, std::vector<std::uint8_t> bytes);
    void setItemAsset(const XeUUID& item_id, std::vector<std::uint8_t> bytes);
    void setSwitches(const TransferSwitches& switches);

    // Answers every request received so far; the number answered.
    std::int32_t serve(Simulator& simulator);

    // Raw messages to the viewer, for tests of the receiving side.
    static bool sendInfo(Simulator& simulator, const XeHost& viewer, const XeUUID& id, std::int32_t channel,
                         std::int32_t status, std::int32_t size, const std::vector<std::uint8_t>& params);
    static bool sendPacket(Simulator& simulator, const XeHost& viewer, const XeUUID& id, std::int32_t channel,
                           std::int32_t packet, std::int32_t status, const std::vector<std::uint8_t>& data);
    static bool sendAbort(Simulator& simulator, const XeHost& viewer, const XeUUID& id, std::int32_t channel);
    static bool requestAsset(Simulator& simulator, const XeHost& viewer, const XeUUID& id,
                             std::int32_t channel, float priority, const std::vector<std::uint8_t>& params);

    // Copies of what arrived, in arrival order.
    std::vector<ReceivedTransfer> received() const;
    std::size_t count(const std::string& name) const;

private:
    static void onMessage(TransferPeer* self, XeMessageSystem& msg, const XeHost& sender,
                          const std::string& name);
    void answer(Simulator& simulator, const XeHost& viewer, const ReceivedTransfer& request);

    mutable std::mutex mMutex;
    std::vector<ReceivedTransfer> mReceived;
    std::vector<std::pair<XeHost, ReceivedTransfer>> mPending;
    std::map<std::int32_t, std::vector<std::uint8_t>> mEstate;
    std::map<XeUUID, std::vector<std::uint8_t>> mItems;
    TransferSwitches mSwitches;
};
} // namespace testgrid
