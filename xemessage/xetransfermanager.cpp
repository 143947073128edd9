#include "xetransfermanager.h"

#include "message_prehash.h"
#include "xeassetstorage.h"
#include "xecircuit.h"
#include "xecircuitdata.h"
#include "xedatapackerbinarybuffer.h"
#include "xeerror.h"
#include "xemessagesystem.h"
#include "xethrottle.h"
#include "xetransfersourceasset.h"
#include "xetransfertargetfile.h"
#include "xetransfertargetvfile.h"

#include <algorithm>

XeTransferManager gTransferManager;

namespace
{
constexpr std::int32_t TRANSFER_RETRIES = 3;

XeMessageSystem* sender_system()
{
    return gTransferManager.getMessageSystem();
}

// The description and control messages: 3 retries, ping-based timeout, no
// callback.
void send_control(const XeHost& host)
{
    sender_system()->sendReliable(host, TRANSFER_RETRIES, true, 0.f, nullptr, nullptr);
}

void send_abort(const XeUUID& id, std::int32_t channel_type, const XeHost& host)
{
    XeMessageSystem* msg = sender_system();
    if (!msg)
    {
        return;
    }
    msg->newMessageFast(_PREHASH_TransferAbort);
    msg->nextBlockFast(_PREHASH_TransferInfo);
    msg->addUUIDFast(_PREHASH_TransferID, id);
    msg->addS32Fast(_PREHASH_ChannelType, channel_type);
    send_control(host);
}

// Logs the abort and sends "TransferAbort" to the channel's host.
template <typename CHANNEL>
void tell_peer_of_abort(const XeUUID& id, const CHANNEL* channel, const char* what, const char* direction)
{
    const XeHost host = channel ? channel->getHost() : XeHost();
    XE_INFOS() << what << id << direction << host;
    if (channel)
    {
        send_abort(id, channel->getChannelType(), host);
    }
}

// The bytes a parameter block packs, at most MAX_PARAMS_SIZE of them.
std::int32_t pack_params(const auto& packer_owner, std::uint8_t* buffer)
{
    XeDataPackerBinaryBuffer dp(buffer, XeTransferManager::MAX_PARAMS_SIZE);
    packer_owner.packParams(dp);
    return dp.getCurrentSize();
}

// The received "Params" in a buffer of their own; false (logged) when too
// long.
bool read_params_field(XeMessageSystem* msg, const char* who, std::vector<std::uint8_t>& out)
{
    const std::int32_t size = msg->getSizeFast(_PREHASH_TransferInfo, _PREHASH_Params);
    if (size > XeTransferManager::MAX_PARAMS_SIZE)
    {
        XE_WARNS() << "XeTransferManager::" << who << " params too big.";
        return false;
    }
    out.assign(static_cast<std::size_t>(std::max(size, 0)), 0);
    if (size > 0)
    {
        msg->getBinaryDataFast(_PREHASH_TransferInfo, _PREHASH_Params, out.data(), size, 0,
                               XeTransferManager::MAX_PARAMS_SIZE);
    }
    return true;
}

bool counted(std::int32_t channel_type)
{
    return channel_type >= 0 && channel_type < TCH_COUNTED;
}

// The first transfer of the list with that id.
template <typename LIST> auto find_by_id(const LIST& list, const XeUUID& id) -> decltype(list.front().get())
{
    for (const auto& held : list)
    {
        if (held->getID() == id)
        {
            return held.get();
        }
    }
    return nullptr;
}

// Destroys the object the list owns at that address; false when it owns none.
template <typename LIST, typename T> bool erase_held(LIST& list, T* object)
{
    auto it = std::find_if(list.begin(), list.end(), [&](const auto& held) { return held.get() == object; });
    if (it == list.end())
    {
        return false;
    }
    list.erase(it);
    return true;
}

// Aborts and destroys every transfer of a channel that goes; taken out of
// the channel first, so that callbacks find none of them.
template <typename LIST>
void abort_all(LIST& list)
{
    LIST transfers;
    transfers.swap(list);
    for (auto& transfer : transfers)
    {
        transfer->abortTransfer();
    }
}

// The channel of that type in the list, appended when missing.
template <typename CHANNEL, typename LIST>
CHANNEL* channel_of_type(LIST& list, std::int32_t channel_type, const XeHost& host)
{
    for (const auto& channel : list)
    {
        if (channel->getChannelType() == channel_type)
        {
            return channel.get();
        }
    }
    list.push_back(std::make_unique<CHANNEL>(channel_type, host));
    return list.back().get();
}
} // namespace

// ---------------------------------------------------------------------------
// Packets, sources, targets

XeTransferPacket::XeTransferPacket(std::int32_t packet_id, std::int32_t status, const std::uint8_t* data,
                                   std::int32_t size)
    : mPacketID(packet_id), mStatus(status), mSize(size)
{
    if (data && size > 0)
    {
        mData.assign(data, data + size);
    }
}

XeTransferSource::XeTransferSource(std::int32_t source_type, const XeUUID& transfer_id, float priority)
    : mType(source_type), mID(transfer_id), mPriority(priority)
{
}

void XeTransferSource::abortTransfer()
{
    tell_peer_of_abort(mID, mChannelp, "XeTransferSource::Aborting transfer ", " to ");
    completionCallback(TS_ABORT);
}

void XeTransferSource::sendStatusInfo(XeTransferStatus status)
{
    XeMessageSystem* msg = sender_system();
    if (msg && mChannelp)
    {
        std::uint8_t params[XeTransferManager::MAX_PARAMS_SIZE];
        const std::int32_t params_size = pack_params(*this, params);
        msg->newMessageFast(_PREHASH_TransferInfo);
        msg->nextBlockFast(_PREHASH_TransferInfo);
        msg->addUUIDFast(_PREHASH_TransferID, mID);
        msg->addS32Fast(_PREHASH_TargetType, 0);
        msg->addS32Fast(_PREHASH_ChannelType, mChannelp->getChannelType());
        msg->addS32Fast(_PREHASH_Status, status);
        msg->addS32Fast(_PREHASH_Size, mSize);
        msg->addBinaryDataFast(_PREHASH_Params, params, params_size);
        send_control(mChannelp->getHost());
    }
    if (status != TS_OK)
    {
        completionCallback(status);
        if (mChannelp)
        {
            mChannelp->deleteTransfer(this); // destroys this
        }
    }
}

std::unique_ptr<XeTransferSource> XeTransferSource::createSource(std::int32_t source_type, const XeUUID& id,
                                                                 float priority)
{
    if (source_type == TSRC_ASSET)
    {
        return std::make_unique<XeTransferSourceAsset>(id, priority);
    }
    XE_WARNS() << "Unknown transfer source type: " << source_type;
    return nullptr;
}

XeTransferTarget::XeTransferTarget(std::int32_t target_type, const XeUUID& transfer_id,
                                   std::int32_t source_type)
    : mType(target_type), mSourceType(source_type), mID(transfer_id)
{
}

void XeTransferTarget::abortTransfer()
{
    tell_peer_of_abort(mID, mChannelp, "XeTransferTarget::Aborting transfer ", " from ");
    completionCallback(TS_ABORT);
}

std::unique_ptr<XeTransferTarget> XeTransferTarget::createTarget(std::int32_t target_type, const XeUUID& id,
                                                                 std::int32_t source_type)
{
    switch (target_type)
    {
    case TTGT_FILE:
        return std::make_unique<XeTransferTargetFile>(id, source_type);
    case TTGT_VFILE:
        return std::make_unique<XeTransferTargetVFile>(id, source_type);
    default:
        XE_WARNS() << "Unknown transfer target type: " << target_type;
        return nullptr;
    }
}

// ---------------------------------------------------------------------------
// Channels and connections

XeTransferSourceChannel::XeTransferSourceChannel(std::int32_t channel_type, const XeHost& host)
    : mChannelType(channel_type), mHost(host)
{
}

XeTransferSourceChannel::~XeTransferSourceChannel()
{
    abort_all(mTransferSources);
}

void XeTransferSourceChannel::insertSource(std::unique_ptr<XeTransferSource> source)
{
    // Higher priority first; equal priorities by the higher address, so
    // that arrival order gives no advantage.
    const float priority = source->getPriority();
    auto it = std::find_if(mTransferSources.begin(), mTransferSources.end(),
                           [&](const auto& other)
                           {
                               return priority > other->getPriority() ||
                                      (priority == other->getPriority() &&
                                       std::greater<>()(source.get(), other.get()));
                           });
    mTransferSources.insert(it, std::move(source));
}

XeTransferSource* XeTransferSourceChannel::findSource(const XeUUID& transfer_id) const
{
    return find_by_id(mTransferSources, transfer_id);
}

void XeTransferSourceChannel::deleteTransfer(XeTransferSource* source)
{
    // The id is read before: a found source is gone afterwards.
    const XeUUID id = source ? source->getID() : XeUUID();
    if (!erase_held(mTransferSources, source))
    {
        XE_WARNS() << "Unable to find transfer source id " << id << " to delete!";
    }
}

bool XeTransferSourceChannel::sendPacket(XeTransferSource* source, std::int32_t packet_id,
                                         XeTransferStatus status, const std::uint8_t* data, std::int32_t size)
{
    XeMessageSystem* msg = sender_system();
    msg->newMessageFast(_PREHASH_TransferPacket);
    msg->nextBlockFast(_PREHASH_TransferData);
    msg->addUUIDFast(_PREHASH_TransferID, source->getID());
    msg->addS32Fast(_PREHASH_ChannelType, mChannelType);
    msg->addS32Fast(_PREHASH_Packet, packet_id);
    msg->addS32Fast(_PREHASH_Status, status);
    msg->addBinaryDataFast(_PREHASH_Data, data, size);
    const std::int32_t message_size = msg->builtMessageSize();
    auto id_copy = std::make_unique<XeUUID>(source->getID());
    if (msg->sendReliable(mHost, TRANSFER_RETRIES, true, 0.f, &XeTransferManager::reliablePacketCallback,
                          id_copy.get()) > 0)
    {
        // The circuit holds it now and hands it to the callback.
        id_copy.release();
    }

    bool exhausted = false;
    if (XeCircuitData* circuit = msg->getCircuits().findCircuit(mHost))
    {
        exhausted =
            circuit->getThrottleGroup().charge(THROTTLE_CATEGORY, static_cast<float>(message_size * 8));
    }
    gTransferManager.addTransferBitsOut(mChannelType, message_size * 8);
    return exhausted;
}

void XeTransferSourceChannel::updateTransfers()
{
    XeMessageSystem* msg = sender_system();
    if (!msg)
    {
        return;
    }
    XeCircuitData* circuit = msg->getCircuits().findCircuit(mHost);
    if (!circuit || circuit->isBlocked())
    {
        return;
    }
    if (circuit->getThrottleGroup().isOverBudget(THROTTLE_CATEGORY, 0.f))
    {
        return;
    }

    auto it = mTransferSources.begin();
    while (it != mTransferSources.end())
    {
        XeTransferSource* source = it->get();
        XeTransferSource* next = std::next(it) == mTransferSources.end() ? nullptr : std::next(it)->get();
        const XeUUID id = source->getID();

        const std::int32_t packet_id = source->nextPacketNumber();
        std::uint8_t* data = nullptr;
        std::int32_t size = 0;
        bool delete_data = false;
        const XeTransferStatus status =
            source->dataCallback(packet_id, XeTransferSource::MAX_PACKET_DATA, &data, size, delete_data);

        bool exhausted = false;
        bool stay = false;
        if (status != TS_SKIP)
        {
            exhausted = sendPacket(source, packet_id, status, data, size);
            if (delete_data)
            {
                delete[] data;
            }
            if (findSource(id) == source)
            {
                source->setLastPacketNumber(packet_id);
                switch (status)
                {
                case TS_OK:
                    stay = true;
                    break;
                case TS_ERROR:
                    XE_WARNS() << "Error in transfer dataCallback!";
                    [[fallthrough]];
                case TS_DONE:
                    source->completionCallback(status);
                    deleteTransfer(source);
                    break;
                default:
                    XE_ERRS() << "Unknown transfer error code!";
                    break;
                }
            }
        }
        if (exhausted)
        {
            return;
        }
        if (stay)
        {
            continue;
        }
        // The successor may itself have gone while sending; the walk ends
        // then rather than touch it.
        if (!next)
        {
            return;
        }
        it = std::find_if(mTransferSources.begin(), mTransferSources.end(),
                          [&](const auto& held) { return held.get() == next; });
    }
}

XeTransferTargetChannel::XeTransferTargetChannel(std::int32_t channel_type, const XeHost& host)
    : mChannelType(channel_type), mHost(host)
{
}

XeTransferTargetChannel::~XeTransferTargetChannel()
{
    abort_all(mTransferTargets);
}

void XeTransferTargetChannel::requestTransfer(const XeTransferSourceParams& source_params,
                                              XeTransferTargetParamsBase& target_params, float priority)
{
    XeUUID id;
    id.generate();
    std::unique_ptr<XeTransferTarget> target =
        XeTransferTarget::createTarget(target_params.getType(), id, source_params.getType());
    if (!target)
    {
        XE_WARNS() << "XeTransferManager::requestTransfer aborting due to target creation failure!";
        return;
    }
    target->applyParams(target_params);
    target->setChannel(this);
    mTransferTargets.push_back(std::move(target));

    XeMessageSystem* msg = sender_system();
    if (!msg)
    {
        return;
    }
    std::uint8_t params[XeTransferManager::MAX_PARAMS_SIZE];
    const std::int32_t params_size = pack_params(source_params, params);
    msg->newMessageFast(_PREHASH_TransferRequest);
    msg->nextBlockFast(_PREHASH_TransferInfo);
    msg->addUUIDFast(_PREHASH_TransferID, id);
    msg->addS32Fast(_PREHASH_SourceType, source_params.getType());
    msg->addS32Fast(_PREHASH_ChannelType, mChannelType);
    msg->addF32Fast(_PREHASH_Priority, priority);
    msg->addBinaryDataFast(_PREHASH_Params, params, params_size);
    send_control(mHost);
}

XeTransferTarget* XeTransferTargetChannel::findTarget(const XeUUID& transfer_id) const
{
    return find_by_id(mTransferTargets, transfer_id);
}

void XeTransferTargetChannel::deleteTransfer(XeTransferTarget* target)
{
    const XeUUID id = target ? target->getID() : XeUUID();
    if (!erase_held(mTransferTargets, target))
    {
        XE_WARNS() << "Unable to find transfer target id " << id << " to delete!";
    }
}

XeTransferConnection::~XeTransferConnection()
{
    mTransferSourceChannels.clear();
    mTransferTargetChannels.clear();
}

// ---------------------------------------------------------------------------
// Manager

XeTransferManager::~XeTransferManager()
{
    if (mValid)
    {
        // The message system is gone by process exit: abort without sending.
        mMessageSystem = nullptr;
        shutdown();
    }
}

void XeTransferManager::init(XeMessageSystem* msg)
{
    if (mValid)
    {
        XE_ERRS() << "Double initializing XeTransferManager!";
    }
    mMessageSystem = msg ? msg : gMessageSystem.get();
    mThread = std::this_thread::get_id();
    mValid = true;
    if (!mMessageSystem)
    {
        return;
    }
    const std::pair<const char*, XeMessageHandlerFunc> handlers[] = {
        {_PREHASH_TransferRequest, processTransferRequest},
        {_PREHASH_TransferInfo, processTransferInfo},
        {_PREHASH_TransferPacket, processTransferPacket},
        {_PREHASH_TransferAbort, processTransferAbort},
    };
    for (const auto& [name, handler] : handlers)
    {
        // Binding a message the template lacks is fatal; such a template
        // simply carries no transfers.
        if (mMessageSystem->getTemplate(name))
        {
            mMessageSystem->setHandlerFuncFast(name, handler);
        }
        else
        {
            XE_DEBUGS() << "No " << name << " message in the template: transfers will not work";
        }
    }
}

void XeTransferManager::shutdown()
{
    mValid = false;
    // Taken out first, so that callbacks run while they go see no half-torn
    // connection.
    std::map<XeHost, std::unique_ptr<XeTransferConnection>> connections;
    connections.swap(mTransferConnections);
    connections.clear();
    mMessageSystem = nullptr;
}

void XeTransferManager::dropConnection(const XeHost& host)
{
    auto it = mTransferConnections.find(host);
    if (it == mTransferConnections.end())
    {
        return;
    }
    std::unique_ptr<XeTransferConnection> connection = std::move(it->second);
    mTransferConnections.erase(it);
    connection.reset();
}

XeTransferConnection& XeTransferManager::connectionFor(const XeHost& host)
{
    auto& slot = mTransferConnections[host];
    if (!slot)
    {
        slot = std::make_unique<XeTransferConnection>(host);
    }
    return *slot;
}

XeTransferSourceChannel* XeTransferManager::sourceChannelFor(const XeHost& host, std::int32_t channel_type)
{
    return channel_of_type<XeTransferSourceChannel>(connectionFor(host).mTransferSourceChannels, channel_type,
                                                    host);
}

XeTransferTargetChannel* XeTransferManager::targetChannelFor(const XeHost& host, std::int32_t channel_type)
{
    return channel_of_type<XeTransferTargetChannel>(connectionFor(host).mTransferTargetChannels, channel_type,
                                                    host);
}

XeTransferSource* XeTransferManager::findSource(const XeUUID& transfer_id) const
{
    for (const auto& [host, connection] : mTransferConnections)
    {
        for (const auto& channel : connection->mTransferSourceChannels)
        {
            if (XeTransferSource* source = channel->findSource(transfer_id))
            {
                return source;
            }
        }
    }
    return nullptr;
}

void XeTransferManager::pumpTransfers()
{
    // A channel's loop may run callbacks but never adds or removes channels.
    for (const auto& [host, connection] : mTransferConnections)
    {
        for (const auto& channel : connection->mTransferSourceChannels)
        {
            channel->updateTransfers();
        }
    }
}

std::int32_t XeTransferManager::getTransferBitsIn(std::int32_t channel_type) const
{
    return counted(channel_type) ? mTransferBitsIn[channel_type] : 0;
}

std::int32_t XeTransferManager::getTransferBitsOut(std::int32_t channel_type) const
{
    return counted(channel_type) ? mTransferBitsOut[channel_type] : 0;
}

void XeTransferManager::resetTransferBitsIn(std::int32_t channel_type)
{
    if (counted(channel_type))
    {
        mTransferBitsIn[channel_type] = 0;
    }
}

void XeTransferManager::resetTransferBitsOut(std::int32_t channel_type)
{
    if (counted(channel_type))
    {
        mTransferBitsOut[channel_type] = 0;
    }
}

void XeTransferManager::addTransferBitsIn(std::int32_t channel_type, std::int32_t bits)
{
    // A peer names the channel type: others are not counted.
    if (counted(channel_type))
    {
        mTransferBitsIn[channel_type] += bits;
    }
}

void XeTransferManager::addTransferBitsOut(std::int32_t channel_type, std::int32_t bits)
{
    if (counted(channel_type))
    {
        mTransferBitsOut[channel_type] += bits;
    }
}

// ---------------------------------------------------------------------------
// Handlers

void XeTransferManager::processTransferRequest(XeMessageSystem* msg, void**)
{
    XeUUID id;
    std::int32_t source_type = 0;
    std::int32_t channel_type = 0;
    float priority = 0.f;
    msg->getUUIDFast(_PREHASH_TransferInfo, _PREHASH_TransferID, id);
    msg->getS32Fast(_PREHASH_TransferInfo, _PREHASH_SourceType, source_type);
    msg->getS32Fast(_PREHASH_TransferInfo, _PREHASH_ChannelType, channel_type);
    msg->getF32Fast(_PREHASH_TransferInfo, _PREHASH_Priority, priority);

    XeTransferSourceChannel* channel = gTransferManager.sourceChannelFor(msg->getSender(), channel_type);
    if (channel->findSource(id))
    {
        XE_WARNS() << "Duplicate request for transfer " << id << ", aborting!";
        return;
    }
    std::vector<std::uint8_t> params;
    if (!read_params_field(msg, "processTransferRequest", params))
    {
        return;
    }
    std::unique_ptr<XeTransferSource> source = XeTransferSource::createSource(source_type, id, priority);
    if (!source)
    {
        XE_WARNS() << "XeTransferManager::processTransferRequest couldn't create transfer source!";
        return;
    }
    XeDataPackerBinaryBuffer dp(params.data(), static_cast<std::int32_t>(params.size()));
    if (!source->readParams(dp))
    {
        XE_WARNS() << "XeTransferManager::processTransferRequest: bad parameters.";
        return;
    }
    XeTransferSource* sourcep = source.get();
    sourcep->setChannel(channel);
    channel->insertSource(std::move(source));
    sourcep->initTransfer();
}

void XeTransferManager::processTransferInfo(XeMessageSystem* msg, void**)
{
    XeUUID id;
    std::int32_t target_type = 0;
    std::int32_t channel_type = 0;
    std::int32_t status = 0;
    std::int32_t size = 0;
    msg->getUUIDFast(_PREHASH_TransferInfo, _PREHASH_TransferID, id);
    msg->getS32Fast(_PREHASH_TransferInfo, _PREHASH_TargetType, target_type);
    msg->getS32Fast(_PREHASH_TransferInfo, _PREHASH_ChannelType, channel_type);
    msg->getS32Fast(_PREHASH_TransferInfo, _PREHASH_Status, status);
    msg->getS32Fast(_PREHASH_TransferInfo, _PREHASH_Size, size);

    XeTransferTargetChannel* channel = gTransferManager.targetChannelFor(msg->getSender(), channel_type);
    XeTransferTarget* target = channel->findTarget(id);
    if (!target)
    {
        XE_WARNS() << "TransferInfo for unknown transfer!  Not able to handle this yet!";
        return;
    }
    if (status != TS_OK)
    {
        XE_WARNS() << id << ": Non-ok status, cleaning up";
        target->completionCallback(static_cast<XeTransferStatus>(status));
        channel->deleteTransfer(target);
        return;
    }
    std::vector<std::uint8_t> params;
    if (!read_params_field(msg, "processTransferInfo", params))
    {
        return;
    }
    if (!params.empty())
    {
        XeDataPackerBinaryBuffer dp(params.data(), static_cast<std::int32_t>(params.size()));
        if (!target->readParams(dp))
        {
            XE_WARNS() << "Params in TransferInfo for transfer " << id << " are bad, aborting";
            target->abortTransfer();
            channel->deleteTransfer(target);
            return;
        }
    }
    target->mSize = size;
    target->mGotInfo = true;

    // Replay what arrived before the description.
    while (true)
    {
        const std::int32_t packet_id = target->nextPacketNumber();
        auto held = target->mDelayedPacketMap.find(packet_id);
        if (held == target->mDelayedPacketMap.end())
        {
            return;
        }
        std::unique_ptr<XeTransferPacket> packet = std::move(held->second);
        target->mDelayedPacketMap.erase(held);
        if (target->dataCallback(packet_id, packet->mData.data(), packet->mSize) == TS_OK)
        {
            target->setLastPacketNumber(packet_id);
        }
        if (packet->mStatus != TS_OK)
        {
            if (packet->mStatus == TS_DONE)
            {
                XE_INFOS() << "XeTransferManager::processTransferInfo replay FINISHED for " << id;
            }
            else
            {
                XE_WARNS() << "XeTransferManager::processTransferInfo Error in playback!";
            }
            target->completionCallback(static_cast<XeTransferStatus>(packet->mStatus));
            channel->deleteTransfer(target);
            return;
        }
    }
}

void XeTransferManager::deliverInOrder(XeTransferTarget* target, std::int32_t packet_id, std::int32_t status,
                                       std::vector<std::uint8_t> data, std::int32_t size)
{
    XeTransferTargetChannel* channel = target->getChannel();
    while (true)
    {
        if (target->dataCallback(packet_id, data.data(), size) == TS_OK)
        {
            target->setLastPacketNumber(packet_id);
        }
        if (status != TS_OK)
        {
            if (status != TS_DONE)
            {
                XE_WARNS() << "XeTransferManager::processTransferPacket Error in transfer!";
            }
            target->completionCallback(static_cast<XeTransferStatus>(status));
            channel->deleteTransfer(target);
            return;
        }
        packet_id = target->nextPacketNumber();
        auto held = target->mDelayedPacketMap.find(packet_id);
        if (held == target->mDelayedPacketMap.end())
        {
            return;
        }
        std::unique_ptr<XeTransferPacket> packet = std::move(held->second);
        target->mDelayedPacketMap.erase(held);
        status = packet->mStatus;
        size = packet->mSize;
        data = std::move(packet->mData);
    }
}

void XeTransferManager::processTransferPacket(XeMessageSystem* msg, void**)
{
    XeUUID id;
    std::int32_t channel_type = 0;
    std::int32_t packet_id = 0;
    std::int32_t status = 0;
    msg->getUUIDFast(_PREHASH_TransferData, _PREHASH_TransferID, id);
    msg->getS32Fast(_PREHASH_TransferData, _PREHASH_ChannelType, channel_type);
    msg->getS32Fast(_PREHASH_TransferData, _PREHASH_Packet, packet_id);
    msg->getS32Fast(_PREHASH_TransferData, _PREHASH_Status, status);

    const XeHost sender = msg->getSender();
    XeTransferTargetChannel* channel = gTransferManager.targetChannelFor(sender, channel_type);
    XeTransferTarget* target = channel->findTarget(id);
    if (!target)
    {
        XE_WARNS() << "Didn't find matching transfer for " << id << " processing packet " << packet_id
                   << " from " << sender;
        return;
    }
    const std::int32_t received =
        msg->getZeroCodedSize() > 0 ? msg->getZeroCodedSize() : msg->getReceiveSize();
    gTransferManager.addTransferBitsIn(channel_type, received * 8);

    const std::int32_t size = msg->getSizeFast(_PREHASH_TransferData, _PREHASH_Data);
    if (static_cast<std::uint32_t>(size) > static_cast<std::uint32_t>(MAX_DATA_SIZE))
    {
        XE_WARNS() << "Invalid transfer packet size " << size;
        return;
    }
    std::vector<std::uint8_t> data(static_cast<std::size_t>(size));
    if (size > 0)
    {
        msg->getBinaryDataFast(_PREHASH_TransferData, _PREHASH_Data, data.data(), size, 0, MAX_DATA_SIZE);
    }

    if (target->gotInfo() && packet_id == target->nextPacketNumber())
    {
        gTransferManager.deliverInOrder(target, packet_id, status, std::move(data), size);
        return;
    }
    if (target->mDelayedPacketMap.size() <= MAX_HELD_PACKETS)
    {
        target->mDelayedPacketMap[packet_id] =
            std::make_unique<XeTransferPacket>(packet_id, status, data.data(), size);
        return;
    }
    XE_WARNS() << "Too many delayed packets processing transfer " << id << " from " << sender;
    target->abortTransfer();
    channel->deleteTransfer(target);
}

void XeTransferManager::processTransferAbort(XeMessageSystem* msg, void**)
{
    XeUUID id;
    std::int32_t channel_type = 0;
    msg->getUUIDFast(_PREHASH_TransferInfo, _PREHASH_TransferID, id);
    msg->getS32Fast(_PREHASH_TransferInfo, _PREHASH_ChannelType, channel_type);

    const XeHost sender = msg->getSender();
    XeTransferTargetChannel* target_channel = gTransferManager.targetChannelFor(sender, channel_type);
    if (XeTransferTarget* target = target_channel->findTarget(id))
    {
        target->abortTransfer();
        target_channel->deleteTransfer(target);
        return;
    }
    XeTransferSourceChannel* source_channel = gTransferManager.sourceChannelFor(sender, channel_type);
    if (XeTransferSource* source = source_channel->findSource(id))
    {
        source->abortTransfer();
        source_channel->deleteTransfer(source);
        return;
    }
    XE_WARNS() << "Couldn't find transfer " << id << " to abort!";
}

void XeTransferManager::reliablePacketCallback(void* user_data, std::int32_t result)
{
    std::unique_ptr<XeUUID> id(static_cast<XeUUID*>(user_data));
    if (result == 0 || !id)
    {
        return;
    }
    XeTransferSource* source = gTransferManager.findSource(*id);
    if (!source)
    {
        XE_WARNS() << "Aborting reliable transfer " << *id << " but can't find the XeTransferSource object";
        return;
    }
    XE_WARNS() << "Aborting reliable transfer " << *id << " due to failed reliable resends!";
    XeTransferSourceChannel* channel = source->getChannel();
    source->abortTransfer();
    channel->deleteTransfer(source);
}

// ---------------------------------------------------------------------------
// Hooks

namespace
{
void request_asset_transfer(std::unique_ptr<XeAssetTransferRequest> transfer)
{
    if (!gTransferManager.isValid() || !gTransferManager.getMessageSystem())
    {
        // Nothing could ever answer: the caller hears at once.
        XE_WARNS_ONCE() << "No transfer manager to fetch assets over the circuit";
        transfer->complete(ERR_CIRCUIT_GONE, XeExtStat::None);
        return;
    }
    XeTransferTargetVFileParams target_params;
    target_params.setAsset(transfer->mAssetId, transfer->mAssetType);
    if (transfer->mRequest)
    {
        target_params.setCallback(transfer->mCallback, *transfer->mRequest);
    }
    XeTransferTargetChannel* channel =
        gTransferManager.targetChannelFor(transfer->mHost, transfer->mChannelType);
    if (transfer->mSource == XeAssetTransferRequest::Source::Estate)
    {
        XeTransferSourceParamsEstate params;
        params.setAgentSession(transfer->mAgentId, transfer->mSessionId);
        params.setEstateAssetType(transfer->mEstateAssetType);
        channel->requestTransfer(params, target_params, transfer->mPriority);
        return;
    }
    XeTransferSourceParamsInvItem params;
    params.setAgentSession(transfer->mAgentId, transfer->mSessionId);
    params.setInvItem(transfer->mOwnerId, transfer->mTaskId, transfer->mItemId);
    params.setAsset(transfer->mAssetId, transfer->mAssetType);
    channel->requestTransfer(params, target_params, transfer->mPriority);
}
} // namespace

XeTransferManagerHooks XeTransferManager::makeHooks()
{
    // The hooks are global, so every message system's upkeep and circuit
    // teardown reaches them; the manager lives on one thread and only its
    // own thread's calls are for it.
    XeTransferManagerHooks hooks;
    hooks.init = [] { gTransferManager.init(); };
    hooks.cleanup = [] { gTransferManager.shutdown(); };
    hooks.cleanupConnection = [](const XeHost& host) {
        if (gTransferManager.onOwnThread())
        {
            gTransferManager.dropConnection(host);
        }
    };
    hooks.requestAssetTransfer = request_asset_transfer;
    return hooks;
}

void XeTransferManager::pumpFromUpkeep()
{
    if (gTransferManager.onOwnThread())
    {
        gTransferManager.pumpTransfers();
    }
}
