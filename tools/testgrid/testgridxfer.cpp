#include "testgridxfer.h"

#include "message_prehash.h"
#include "xemessagesystem.h"

#include <algorithm>
#include <cstring>

namespace testgrid
{
namespace
{
constexpr std::uint32_t LAST_PACKET = 0x80000000u;
constexpr std::int32_t MAX_DATA = 65535;
constexpr std::int32_t FILE_NOT_FOUND = -43;

std::string little_endian_size(std::int32_t size)
{
    std::string prefix(4, '\0');
    const auto value = static_cast<std::uint32_t>(size);
    for (int i = 0; i < 4; ++i)
    {
        prefix[static_cast<std::size_t>(i)] = static_cast<char>((value >> (8 * i)) & 0xFF);
    }
    return prefix;
}
} // namespace

XferPeer::XferPeer(XferPeerOptions options) : mOptions(options)
{
}

void XferPeer::install(SimulatorOptions& options)
{
    options.handlers["RequestXfer"] = [this](XeMessageSystem& msg, const XeHost& sender) { onRequest(msg, sender); };
    options.handlers["SendXferPacket"] = [this](XeMessageSystem& msg, const XeHost& sender)
    { onPacket(msg, sender); };
    options.handlers["ConfirmXferPacket"] = [this](XeMessageSystem& msg, const XeHost& sender)
    { onConfirm(msg, sender); };
    options.handlers["AbortXfer"] = [this](XeMessageSystem& msg, const XeHost& sender) { onAbort(msg, sender); };
}

void XferPeer::serveFile(const std::string& name, const std::string& bytes)
{
    std::lock_guard<std::mutex> lock(mMutex);
    mFiles[name] = bytes;
}

void XferPeer::serveAsset(const XeUUID& id, const std::string& bytes)
{
    std::lock_guard<std::mutex> lock(mMutex);
    mAssets[id] = bytes;
}

void XferPeer::setConfirmUploads(bool confirm)
{
    std::lock_guard<std::mutex> lock(mMutex);
    mOptions.confirmUploads = confirm;
}

std::vector<std::pair<std::uint32_t, std::string>> XferPeer::cutIntoPackets(const std::string& bytes,
                                                                           bool big_packets)
{
    const std::size_t chunk = big_packets ? 7680 : 1000;
    std::vector<std::pair<std::uint32_t, std::string>> packets;
    std::size_t offset = 0;
    std::uint32_t number = 0;
    do
    {
        std::string data = bytes.substr(offset, chunk);
        offset += data.size();
        if (number == 0)
        {
            data = little_endian_size(static_cast<std::int32_t>(bytes.size())) + data;
        }
        const bool last = offset >= bytes.size();
        packets.emplace_back(number | (last ? LAST_PACKET : 0u), std::move(data));
        ++number;
    } while (offset < bytes.size());
    return packets;
}

void XferPeer::onRequest(XeMessageSystem& msg, const XeHost& sender)
{
    XferRequestSeen seen;
    msg.getU64Fast(_PREHASH_XferID, _PREHASH_ID, seen.id);
    msg.getStringFast(_PREHASH_XferID, _PREHASH_Filename, seen.filename);
    msg.getU8Fast(_PREHASH_XferID, _PREHASH_FilePath, seen.filePath);
    msg.getBOOLFast(_PREHASH_XferID, _PREHASH_DeleteOnCompletion, seen.deleteOnCompletion);
    msg.getBOOLFast(_PREHASH_XferID, _PREHASH_UseBigPackets, seen.useBigPackets);
    msg.getUUIDFast(_PREHASH_XferID, _PREHASH_VFileID, seen.vfileId);
    msg.getS16Fast(_PREHASH_XferID, _PREHASH_VFileType, seen.vfileType);

    std::unique_lock<std::mutex> lock(mMutex);
    mRequests.push_back(seen);
    if (mOptions.abortRequestsWith != 0)
    {
        const std::int32_t result = mOptions.abortRequestsWith;
        lock.unlock();
        sendAbortNow(msg, sender, seen.id, result);
        return;
    }
    if (!mOptions.serveRequests || mServing.contains(seen.id))
    {
        return;
    }
    const std::string* bytes = nullptr;
    if (seen.vfileId.isNonZero())
    {
        const auto found = mAssets.find(seen.vfileId);
        bytes = found == mAssets.end() ? nullptr : &found->second;
    }
    else
    {
        const auto found = mFiles.find(seen.filename);
        bytes = found == mFiles.end() ? nullptr : &found->second;
    }
    if (!bytes)
    {
        lock.unlock();
        sendAbortNow(msg, sender, seen.id, FILE_NOT_FOUND);
        return;
    }
    Serving serving;
    serving.viewer = sender;
    serving.packets = cutIntoPackets(*bytes, seen.useBigPackets);
    if (mOptions.shortFirstPacket)
    {
        serving.packets.front().second.resize(2);
    }
    const auto first = serving.packets.front();
    serving.next = 1;
    mServing[seen.id] = std::move(serving);
    lock.unlock();
    sendPacketNow(msg, sender, seen.id, first.first, first.second);
}

void XferPeer::onPacket(XeMessageSystem& msg, const XeHost& sender)
{
    XferPacketSeen seen;
    msg.getU64Fast(_PREHASH_XferID, _PREHASH_ID, seen.id);
    msg.getU32Fast(_PREHASH_XferID, _PREHASH_Packet, seen.packet);
    const std::int32_t size = std::clamp(msg.getSizeFast(_PREHASH_DataPacket, _PREHASH_Data), 0, MAX_DATA);
    seen.data.resize(static_cast<std::size_t>(size));
    if (size > 0)
    {
        msg.getBinaryDataFast(_PREHASH_DataPacket, _PREHASH_Data, seen.data.data(), size, 0, MAX_DATA);
    }
    bool confirm = false;
    {
        std::lock_guard<std::mutex> lock(mMutex);
        mPackets.push_back(seen);
        confirm = mOptions.confirmUploads;
    }
    if (confirm)
    {
        msg.newMessageFast(_PREHASH_ConfirmXferPacket);
        msg.nextBlockFast(_PREHASH_XferID);
        msg.addU64Fast(_PREHASH_ID, seen.id);
        msg.addU32Fast(_PREHASH_Packet, seen.packet & 0x0FFFFFFFu);
        msg.sendMessage(sender);
    }
}

void XferPeer::onConfirm(XeMessageSystem& msg, const XeHost&)
{
    XferConfirmSeen seen;
    msg.getU64Fast(_PREHASH_XferID, _PREHASH_ID, seen.id);
    msg.getU32Fast(_PREHASH_XferID, _PREHASH_Packet, seen.packet);
    std::unique_lock<std::mutex> lock(mMutex);
    mConfirms.push_back(seen);
    const auto found = mServing.find(seen.id);
    if (found == mServing.end())
    {
        return;
    }
    Serving& serving = found->second;
    // Only the confirmation of the packet last sent moves the file on.
    if (serving.next == 0 || (serving.packets[serving.next - 1].first & 0x0FFFFFFFu) != seen.packet)
    {
        return;
    }
    if (serving.next >= serving.packets.size())
    {
        ++mServed;
        mServing.erase(found);
        return;
    }
    const auto packet = serving.packets[serving.next++];
    const XeHost viewer = serving.viewer;
    lock.unlock();
    sendPacketNow(msg, viewer, seen.id, packet.first, packet.second);
}

void XferPeer::onAbort(XeMessageSystem& msg, const XeHost&)
{
    XferAbortSeen seen;
    msg.getU64Fast(_PREHASH_XferID, _PREHASH_ID, seen.id);
    msg.getS32Fast(_PREHASH_XferID, _PREHASH_Result, seen.result);
    std::lock_guard<std::mutex> lock(mMutex);
    mAborts.push_back(seen);
    mServing.erase(seen.id);
}

void XferPeer::sendPacketNow(XeMessageSystem& msg, const XeHost& viewer, std::uint64_t id,
                             std::uint32_t packet_field, const std::string& data)
{
    msg.newMessageFast(_PREHASH_SendXferPacket);
    msg.nextBlockFast(_PREHASH_XferID);
    msg.addU64Fast(_PREHASH_ID, id);
    msg.addU32Fast(_PREHASH_Packet, packet_field);
    msg.nextBlockFast(_PREHASH_DataPacket);
    msg.addBinaryDataFast(_PREHASH_Data, data.data(), static_cast<std::int32_t>(data.size()));
    msg.sendMessage(viewer);
}

void XferPeer::sendAbortNow(XeMessageSystem& msg, const XeHost& viewer, std::uint64_t id, std::int32_t result)
{
    msg.newMessageFast(_PREHASH_AbortXfer);
    msg.nextBlockFast(_PREHASH_XferID);
    msg.addU64Fast(_PREHASH_ID, id);
    msg.addS32Fast(_PREHASH_Result, result);
    msg.sendMessage(viewer);
}

bool XferPeer::sendScripted(const XeHost& viewer, const ScriptedMessage& message)
{
    return mSimulator && mSimulator->send(viewer, message);
}

bool XferPeer::sendRequest(const XeHost& viewer, const XferRequestSeen& request)
{
    return sendScripted(viewer, ScriptedMessage{"RequestXfer",
                                                [request](XeMessageSystem& msg)
                                                {
                                                    msg.nextBlockFast(_PREHASH_XferID);
                                                    msg.addU64Fast(_PREHASH_ID, request.id);
                                                    msg.addStringFast(_PREHASH_Filename, request.filename);
                                                    msg.addU8Fast(_PREHASH_FilePath, request.filePath);
                                                    msg.addBOOLFast(_PREHASH_DeleteOnCompletion,
                                                                    request.deleteOnCompletion);
                                                    msg.addBOOLFast(_PREHASH_UseBigPackets, request.useBigPackets);
                                                    msg.addUUIDFast(_PREHASH_VFileID, request.vfileId);
                                                    msg.addS16Fast(_PREHASH_VFileType, request.vfileType);
                                                },
                                                true});
}

bool XferPeer::requestFile(const XeHost& viewer, std::uint64_t id, const std::string& filename,
                           std::uint8_t file_path, bool delete_on_completion, bool use_big_packets)
{
    return sendRequest(viewer, XferRequestSeen{id, filename, file_path, delete_on_completion, use_big_packets,
                                               XeUUID::null, -1});
}

bool XferPeer::requestAsset(const XeHost& viewer, std::uint64_t id, const XeUUID& asset, std::int16_t type)
{
    return sendRequest(viewer, XferRequestSeen{id, "", 0, false, false, asset, type});
}

bool XferPeer::sendPacket(const XeHost& viewer, std::uint64_t id, std::uint32_t packet_field,
                          const std::string& data)
{
    return sendScripted(viewer, ScriptedMessage{"SendXferPacket",
                                                [=](XeMessageSystem& msg)
                                                {
                                                    msg.nextBlockFast(_PREHASH_XferID);
                                                    msg.addU64Fast(_PREHASH_ID, id);
                                                    msg.addU32Fast(_PREHASH_Packet, packet_field);
                                                    msg.nextBlockFast(_PREHASH_DataPacket);
                                                    msg.addBinaryDataFast(_PREHASH_Data, data.data(),
                                                                          static_cast<std::int32_t>(data.size()));
                                                },
                                                false});
}

bool XferPeer::sendAbort(const XeHost& viewer, std::uint64_t id, std::int32_t result)
{
    return sendScripted(viewer, ScriptedMessage{"AbortXfer",
                                                [=](XeMessageSystem& msg)
                                                {
                                                    msg.nextBlockFast(_PREHASH_XferID);
                                                    msg.addU64Fast(_PREHASH_ID, id);
                                                    msg.addS32Fast(_PREHASH_Result, result);
                                                },
                                                false});
}

bool XferPeer::confirm(const XeHost& viewer, std::uint64_t id, std::uint32_t packet)
{
    return sendScripted(viewer, ScriptedMessage{"ConfirmXferPacket",
                                                [=](XeMessageSystem& msg)
                                                {
                                                    msg.nextBlockFast(_PREHASH_XferID);
                                                    msg.addU64Fast(_PREHASH_ID, id);
                                                    msg.addU32Fast(_PREHASH_Packet, packet);
                                                },
                                                false});
}

std::vector<XferPacketSeen> XferPeer::packets() const
{
    std::lock_guard<std::mutex> lock(mMutex);
    return mPackets;
}

std::vector<XferPacketSeen> XferPeer::packetsOf(std::uint64_t id) const
{
    std::lock_guard<std::mutex> lock(mMutex);
    std::vector<XferPacketSeen> result;
    std::copy_if(mPackets.begin(), mPackets.end(), std::back_inserter(result),
                 [id](const XferPacketSeen& p) { return p.id == id; });
    return result;
}

std::vector<XferConfirmSeen> XferPeer::confirms() const
{
    std::lock_guard<std::mutex> lock(mMutex);
    return mConfirms;
}

std::vector<XferAbortSeen> XferPeer::aborts() const
{
    std::lock_guard<std::mutex> lock(mMutex);
    return mAborts;
}

std::vector<XferRequestSeen> XferPeer::requests() const
{
    std::lock_guard<std::mutex> lock(mMutex);
    return mRequests;
}

std::size_t XferPeer::servedCount() const
{
    std::lock_guard<std::mutex> lock(mMutex);
    return mServed;
}
} // namespace testgrid
