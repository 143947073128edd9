#include "testgridtransfer.h"

#include "message_prehash.h"
#include "xemessagesystem.h"

#include <algorithm>

namespace testgrid
{
namespace
{
constexpr std::int32_t TSRC_INV_ITEM = 3;
constexpr std::int32_t TSRC_ESTATE = 4;
constexpr std::int32_t TS_OK = 0;
constexpr std::int32_t TS_DONE = 1;
constexpr std::int32_t TS_NOT_FOUND = -2;
// Offsets in the inventory-item block: six ids, then the asset type.
constexpr std::size_t INV_ITEM_ID = 64;
constexpr std::size_t INV_ASSET_ID = 80;
constexpr std::size_t ESTATE_TYPE = 32;

std::vector<std::uint8_t> read_bytes(XeMessageSystem& msg, const char* block, const char* var)
{
    const std::int32_t size = msg.getSizeFast(block, var);
    std::vector<std::uint8_t> out(static_cast<std::size_t>(std::max(size, 0)));
    if (size > 0)
    {
        msg.getBinaryDataFast(block, var, out.data(), size);
    }
    return out;
}

bool send(Simulator& simulator, const XeHost& viewer, const char* name, MessageFiller fill)
{
    return simulator.send(viewer, ScriptedMessage{name, std::move(fill), true});
}
} // namespace

void TransferPeer::install(SimulatorOptions& options)
{
    for (const char* name : {"TransferRequest", "TransferInfo", "TransferPacket", "TransferAbort"})
    {
        const std::string message = name;
        options.handlers[message] = [this, message](XeMessageSystem& msg, const XeHost& sender)
        { onMessage(this, msg, sender, message); };
    }
}

void TransferPeer::setEstateAsset(std::int32_t estate_type, std::vector<std::uint8_t> bytes)
{
    std::lock_guard lock(mMutex);
    mEstate[estate_type] = std::move(bytes);
}

void TransferPeer::setItemAsset(const XeUUID& item_id, std::vector<std::uint8_t> bytes)
{
    std::lock_guard lock(mMutex);
    mItems[item_id] = std::move(bytes);
}

void TransferPeer::setSwitches(const TransferSwitches& switches)
{
    std::lock_guard lock(mMutex);
    mSwitches = switches;
}

void TransferPeer::onMessage(TransferPeer* self, XeMessageSystem& msg, const XeHost& sender,
                             const std::string& name)
{
    ReceivedTransfer in;
    in.name = name;
    const bool data_block = name == "TransferPacket";
    const char* block = data_block ? _PREHASH_TransferData : _PREHASH_TransferInfo;
    msg.getUUIDFast(block, _PREHASH_TransferID, in.id);
    msg.getS32Fast(block, _PREHASH_ChannelType, in.channelType);
    if (name == "TransferRequest")
    {
        msg.getS32Fast(block, _PREHASH_SourceType, in.sourceType);
        in.bytes = read_bytes(msg, block, _PREHASH_Params);
    }
    else if (name == "TransferInfo")
    {
        msg.getS32Fast(block, _PREHASH_Status, in.status);
        msg.getS32Fast(block, _PREHASH_Size, in.size);
        in.bytes = read_bytes(msg, block, _PREHASH_Params);
    }
    else if (data_block)
    {
        msg.getS32Fast(block, _PREHASH_Packet, in.packet);
        msg.getS32Fast(block, _PREHASH_Status, in.status);
        in.bytes = read_bytes(msg, block, _PREHASH_Data);
    }
    std::lock_guard lock(self->mMutex);
    self->mReceived.push_back(in);
    if (name == "TransferRequest")
    {
        self->mPending.emplace_back(sender, in);
    }
}

std::int32_t TransferPeer::serve(Simulator& simulator)
{
    std::vector<std::pair<XeHost, ReceivedTransfer>> pending;
    {
        std::lock_guard lock(mMutex);
        pending.swap(mPending);
    }
    for (const auto& [viewer, request] : pending)
    {
        answer(simulator, viewer, request);
    }
    return static_cast<std::int32_t>(pending.size());
}

void TransferPeer::answer(Simulator& simulator, const XeHost& viewer, const ReceivedTransfer& request)
{
    TransferSwitches switches;
    std::vector<std::uint8_t> asset;
    bool found = false;
    std::vector<std::uint8_t> params = request.bytes;
    {
        std::lock_guard lock(mMutex);
        switches = mSwitches;
        if (request.sourceType == TSRC_ESTATE && params.size() >= ESTATE_TYPE + 4)
        {
            std::int32_t etype = 0;
            std::copy_n(params.begin() + ESTATE_TYPE, 4, reinterpret_cast<std::uint8_t*>(&etype));
            auto it = mEstate.find(etype);
            found = it != mEstate.end();
            asset = found ? it->second : asset;
        }
        else if (request.sourceType == TSRC_INV_ITEM && params.size() >= INV_ASSET_ID + 16)
        {
            XeUUID item;
            std::copy_n(params.begin() + INV_ITEM_ID, 16, item.mData);
            auto it = mItems.find(item);
            found = it != mItems.end();
            asset = found ? it->second : asset;
            // The simulator reports the item's asset id back.
            XeUUID asset_id;
            if (found && !switches.nullAssetIdInInfo)
            {
                asset_id = XeUUID::generateNewID(item.asString());
            }
            std::copy_n(asset_id.mData, 16, params.begin() + INV_ASSET_ID);
        }
    }
    if (switches.abort)
    {
        sendAbort(simulator, viewer, request.id, request.channelType);
        return;
    }
    const std::int32_t status = found ? switches.infoStatus : TS_NOT_FOUND;
    const auto size = static_cast<std::int32_t>(asset.size());
    if (status != TS_OK)
    {
        sendInfo(simulator, viewer, request.id, request.channelType, status, size, params);
        return;
    }
    std::vector<std::int32_t> order;
    const std::int32_t packets = std::max<std::int32_t>(1, (size + PACKET_DATA - 1) / PACKET_DATA);
    for (std::int32_t n = 0; n < packets; ++n)
    {
        if (!switches.drop.contains(n))
        {
            order.push_back(n);
            if (switches.duplicate)
            {
                order.push_back(n);
            }
        }
    }
    if (switches.reorder)
    {
        std::reverse(order.begin(), order.end());
    }
    if (!switches.dataBeforeInfo)
    {
        sendInfo(simulator, viewer, request.id, request.channelType, TS_OK, size, params);
    }
    for (std::int32_t n : order)
    {
        const auto begin = std::min<std::size_t>(asset.size(), static_cast<std::size_t>(n) * PACKET_DATA);
        const auto end = std::min<std::size_t>(asset.size(), begin + PACKET_DATA);
        sendPacket(simulator, viewer, request.id, request.channelType, n, n + 1 == packets ? TS_DONE : TS_OK,
                   std::vector<std::uint8_t>(asset.begin() + begin, asset.begin() + end));
    }
    if (switches.dataBeforeInfo)
    {
        sendInfo(simulator, viewer, request.id, request.channelType, TS_OK, size, params);
    }
}

bool TransferPeer::sendInfo(Simulator& simulator, const XeHost& viewer, const XeUUID& id,
                            std::int32_t channel, std::int32_t status, std::int32_t size,
                            const std::vector<std::uint8_t>& params)
{
    return send(simulator, viewer, "TransferInfo",
                [=](XeMessageSystem& msg)
                {
                    msg.nextBlockFast(_PREHASH_TransferInfo);
                    msg.addUUIDFast(_PREHASH_TransferID, id);
                    msg.addS32Fast(_PREHASH_TargetType, 0);
                    msg.addS32Fast(_PREHASH_ChannelType, channel);
                    msg.addS32Fast(_PREHASH_Status, status);
                    msg.addS32Fast(_PREHASH_Size, size);
                    msg.addBinaryDataFast(_PREHASH_Params, params.data(),
                                          static_cast<std::int32_t>(params.size()));
                });
}

bool TransferPeer::sendPacket(Simulator& simulator, const XeHost& viewer, const XeUUID& id,
                              std::int32_t channel, std::int32_t packet, std::int32_t status,
                              const std::vector<std::uint8_t>& data)
{
    return send(simulator, viewer, "TransferPacket",
                [=](XeMessageSystem& msg)
                {
                    msg.nextBlockFast(_PREHASH_TransferData);
                    msg.addUUIDFast(_PREHASH_TransferID, id);
                    msg.addS32Fast(_PREHASH_ChannelType, channel);
                    msg.addS32Fast(_PREHASH_Packet, packet);
                    msg.addS32Fast(_PREHASH_Status, status);
                    msg.addBinaryDataFast(_PREHASH_Data, data.data(), static_cast<std::int32_t>(data.size()));
                });
}

bool TransferPeer::sendAbort(Simulator& simulator, const XeHost& viewer, const XeUUID& id,
                             std::int32_t channel)
{
    return send(simulator, viewer, "TransferAbort",
                [=](XeMessageSystem& msg)
                {
                    msg.nextBlockFast(_PREHASH_TransferInfo);
                    msg.addUUIDFast(_PREHASH_TransferID, id);
                    msg.addS32Fast(_PREHASH_ChannelType, channel);
                });
}

bool TransferPeer::requestAsset(Simulator& simulator, const XeHost& viewer, const XeUUID& id,
                                std::int32_t channel, float priority, const std::vector<std::uint8_t>& params)
{
    return send(simulator, viewer, "TransferRequest",
                [=](XeMessageSystem& msg)
                {
                    msg.nextBlockFast(_PREHASH_TransferInfo);
                    msg.addUUIDFast(_PREHASH_TransferID, id);
                    msg.addS32Fast(_PREHASH_SourceType, 2);
                    msg.addS32Fast(_PREHASH_ChannelType, channel);
                    msg.addF32Fast(_PREHASH_Priority, priority);
                    msg.addBinaryDataFast(_PREHASH_Params, params.data(),
                                          static_cast<std::int32_t>(params.size()));
                });
}

std::vector<ReceivedTransfer> TransferPeer::received() const
{
    std::lock_guard lock(mMutex);
    return mReceived;
}

std::size_t TransferPeer::count(const std::string& name) const
{
    std::lock_guard lock(mMutex);
    return static_cast<std::size_t>(
        std::count_if(mReceived.begin(), mReceived.end(), [&](const auto& r) { return r.name == name; }));
}
} // namespace testgrid
