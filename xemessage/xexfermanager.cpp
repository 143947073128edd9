#include "xexfermanager.h"

#include "message_prehash.h"
#include "xecircuitdata.h"
#include "xedir.h"
#include "xeerror.h"
#include "xefile.h"
#include "xemessagesystem.h"
#include "xexfer_file.h"
#include "xexfer_vfile.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <thread>
#include <vector>

XeXferManager* gXferManager = nullptr;

namespace
{
constexpr std::uint8_t FILE_PATH_NONE = 0;
constexpr std::uint8_t FILE_PATH_CACHE = 4;
constexpr std::int32_t MAX_DATA = XeXfer::MAX_PACKET_DATA;

void process_confirm_packet_msg(XeMessageSystem* mesgsys, void** user_data)
{
    if (gXferManager)
    {
        gXferManager->processConfirmation(mesgsys, user_data);
    }
}

void process_request_xfer_msg(XeMessageSystem* mesgsys, void** user_data)
{
    if (gXferManager)
    {
        gXferManager->processFileRequest(mesgsys, user_data);
    }
}

void process_send_xfer_packet_msg(XeMessageSystem* mesgsys, void** user_data)
{
    if (gXferManager)
    {
        gXferManager->processReceiveData(mesgsys, user_data);
    }
}

void process_abort_xfer_msg(XeMessageSystem* mesgsys, void** user_data)
{
    if (gXferManager)
    {
        gXferManager->processAbort(mesgsys, user_data);
    }
}

bool same_host(const XeHost& a, const XeHost& b)
{
    return a.getAddress() == b.getAddress() && a.getPort() == b.getPort();
}
} // namespace

XeXferManager::XeXferManager() : mAckThrottle(1.f)
{
    cleanup();
    mMaxOutgoingXfersPerCircuit = DEFAULT_MAX_OUTGOING_XFERS_PER_CIRCUIT;
    mHardLimitOutgoingXfersPerCircuit = DEFAULT_HARD_LIMIT_OUTGOING_XFERS_PER_CIRCUIT;
    mMaxIncomingXfers = DEFAULT_MAX_INCOMING_XFERS;
    mUseAckThrottling = false;
    setAckThrottleBPS(DEFAULT_ACK_THROTTLE_BPS);
}

XeXferManager::~XeXferManager()
{
    XeXferManager::cleanup();
}

void XeXferManager::init()
{
    cleanup();
    setMaxOutgoingXfersPerCircuit(DEFAULT_MAX_OUTGOING_XFERS_PER_CIRCUIT);
    setHardLimitOutgoingXfersPerCircuit(DEFAULT_HARD_LIMIT_OUTGOING_XFERS_PER_CIRCUIT);
    setMaxIncomingXfers(DEFAULT_MAX_INCOMING_XFERS);
    setUseAckThrottling(false);
    setAckThrottleBPS(DEFAULT_ACK_THROTTLE_BPS);
}

void XeXferManager::cleanup()
{
    mOutgoingHosts.clear();
    mSendList.clear();
    mReceiveList.clear();
}

void XeXferManager::setMaxIncomingXfers(std::int32_t max_num)
{
    mMaxIncomingXfers = max_num;
}

void XeXferManager::setMaxOutgoingXfersPerCircuit(std::int32_t max_num)
{
    mMaxOutgoingXfersPerCircuit = max_num;
}

void XeXferManager::setHardLimitOutgoingXfersPerCircuit(std::int32_t max_num)
{
    mHardLimitOutgoingXfersPerCircuit = max_num;
}

void XeXferManager::setUseAckThrottling(bool use)
{
    mUseAckThrottling = use;
}

void XeXferManager::setAckThrottleBPS(float bps)
{
    // Confirmations must at least keep up with the downloads allowed at once.
    const float min_bps = static_cast<float>(mMaxIncomingXfers) * 2666.6667f;
    const float actual_rate = std::max(min_bps * 1.1f, bps);
    XE_DEBUGS("AppInit") << "XeXferManager ack throttle min rate: " << min_bps;
    XE_DEBUGS("AppInit") << "XeXferManager ack throttle actual rate: " << actual_rate;
    mAckThrottle.setRate(actual_rate);
}

void XeXferManager::updateHostStatus()
{
    mOutgoingHosts.clear();
    for (const auto& xferp : mSendList)
    {
        XeHostStatus* status = findHostStatus(xferp->mRemoteHost);
        if (!status)
        {
            auto fresh = std::make_unique<XeHostStatus>();
            fresh->mHost = xferp->mRemoteHost;
            status = fresh.get();
            mOutgoingHosts.push_front(std::move(fresh));
        }
        if (xferp->mStatus == XeXfer::XFER_PENDING)
        {
            ++status->mNumPending;
        }
        else if (xferp->mStatus == XeXfer::XFER_IN_PROGRESS)
        {
            ++status->mNumActive;
        }
    }
}

void XeXferManager::printHostStatus()
{
    if (mOutgoingHosts.empty())
    {
        return;
    }
    XE_INFOS("Xfer") << "Outgoing Xfers:";
    for (const auto& status : mOutgoingHosts)
    {
        XE_INFOS("Xfer") << "    " << status->mHost << "  active: " << status->mNumActive
                         << "  pending: " << status->mNumPending;
    }
}

XeXfer* XeXferManager::findXferByID(std::uint64_t id, xfer_list_t& list)
{
    for (const auto& xferp : list)
    {
        if (xferp->mXferID == id)
        {
            return xferp.get();
        }
    }
    return nullptr;
}

void XeXferManager::removeXfer(XeXfer* delp, xfer_list_t& list)
{
    if (!delp)
    {
        return;
    }
    for (auto it = list.begin(); it != list.end(); ++it)
    {
        if (it->get() == delp)
        {
            XE_DEBUGS("Xfer") << "Deleting xfer to host " << delp->mRemoteHost << " of " << delp->mTotalSize
                              << " bytes" << ", status " << delp->mStatus << " from the "
                              << (&list == &mReceiveList ? "receive" : "send") << " list";
            // Taken out first, so that a destructor never sees itself listed.
            std::unique_ptr<XeXfer> owned = std::move(*it);
            list.erase(it);
            owned.reset();
            return;
        }
    }
}

XeHostStatus* XeXferManager::findHostStatus(const XeHost& host)
{
    for (const auto& status : mOutgoingHosts)
    {
        if (same_host(status->mHost, host))
        {
            return status.get();
        }
    }
    return nullptr;
}

std::int32_t XeXferManager::numPendingXfers(const XeHost& host)
{
    const XeHostStatus* status = findHostStatus(host);
    return status ? status->mNumPending : 0;
}

std::int32_t XeXferManager::numActiveXfers(const XeHost& host)
{
    const XeHostStatus* status = findHostStatus(host);
    return status ? status->mNumActive : 0;
}

void XeXferManager::changeNumActiveXfers(const XeHost& host, std::int32_t delta)
{
    if (XeHostStatus* status = findHostStatus(host))
    {
        status->mNumActive += delta;
    }
}

void XeXferManager::registerCallbacks(XeMessageSystem* msgsystem)
{
    msgsystem->setHandlerFuncFast(_PREHASH_ConfirmXferPacket, process_confirm_packet_msg, nullptr);
    msgsystem->setHandlerFuncFast(_PREHASH_RequestXfer, process_request_xfer_msg, nullptr);
    msgsystem->setHandlerFuncFast(_PREHASH_SendXferPacket, process_send_xfer_packet_msg, nullptr);
    msgsystem->setHandlerFuncFast(_PREHASH_AbortXfer, process_abort_xfer_msg, nullptr);
}

std::uint64_t XeXferManager::getNextID()
{
    XeUUID id;
    id.generate();
    std::uint64_t value = 0;
    for (int i = 7; i >= 0; --i)
    {
        value = (value << 8) | id.mData[i];
    }
    return value;
}

std::int32_t XeXferManager::encodePacketNum(std::int32_t packet_num, bool is_eof)
{
    return is_eof ? static_cast<std::int32_t>(static_cast<std::uint32_t>(packet_num) | XeXfer::LAST_PACKET_FLAG)
                  : packet_num;
}

std::int32_t XeXferManager::decodePacketNum(std::int32_t packet_num)
{
    return packet_num & 0x0FFFFFFF;
}

bool XeXferManager::isLastPacket(std::int32_t packet_num)
{
    return (static_cast<std::uint32_t>(packet_num) & XeXfer::LAST_PACKET_FLAG) != 0;
}

void XeXferManager::addToList(std::unique_ptr<XeXfer> xferp, xfer_list_t& list, bool is_priority)
{
    if (is_priority)
    {
        list.push_back(std::move(xferp));
    }
    else
    {
        list.push_front(std::move(xferp));
    }
}

std::uint64_t XeXferManager::requestFile(const std::string& local_filename, const std::string& remote_filename,
                                         std::int32_t remote_path, const XeHost& remote_host,
                                         bool delete_remote_on_completion, XeXferCallback callback,
                                         void* user_data, bool is_priority, bool use_big_packets)
{
    for (const auto& xferp : mReceiveList)
    {
        if (xferp->getTypeTag() != 1)
        {
            continue;
        }
        auto* file = static_cast<XeXfer_File*>(xferp.get());
        if (file->matchesLocalFilename(local_filename) && file->matchesRemoteFilename(remote_filename, remote_path) &&
            same_host(remote_host, file->mRemoteHost) && callback == file->mCallback &&
            user_data == file->mCallbackData)
        {
            return file->mXferID;
        }
    }

    auto xfer = std::make_unique<XeXfer_File>(use_big_packets ? XeXfer::BIG_PACKET_SIZE : -1);
    XeXfer_File* file = xfer.get();
    addToList(std::move(xfer), mReceiveList, is_priority);

    // A ".tmp" file the peer deletes after sending is a fresh one each time:
    // a leftover local copy of it must not survive a failed download.
    if (delete_remote_on_completion && ends_in_tmp(remote_filename))
    {
        XeFile::remove(local_filename, ENOENT);
    }
    const std::uint64_t xfer_id = getNextID();
    file->initializeRequest(xfer_id, local_filename, remote_filename, remote_path, remote_host,
                            delete_remote_on_completion, callback, user_data);
    startPendingDownloads();
    return xfer_id;
}

void XeXferManager::requestVFile(const XeUUID& local_id, const XeUUID& remote_id, XeAssetType::EType type,
                                 const XeHost& remote_host, XeXferCallback callback, void* user_data,
                                 bool is_priority)
{
    for (const auto& xferp : mReceiveList)
    {
        if (xferp->getTypeTag() != 2)
        {
            continue;
        }
        auto* vfile = static_cast<XeXfer_VFile*>(xferp.get());
        if (vfile->matchesLocalFile(local_id, type) && vfile->matchesRemoteFile(remote_id, type) &&
            same_host(remote_host, vfile->mRemoteHost) && callback == vfile->mCallback &&
            user_data == vfile->mCallbackData)
        {
            return;
        }
    }

    auto xfer = std::make_unique<XeXfer_VFile>();
    XeXfer_VFile* vfile = xfer.get();
    addToList(std::move(xfer), mReceiveList, is_priority);
    vfile->initializeRequest(getNextID(), local_id, remote_id, type, remote_host, callback, user_data);
    startPendingDownloads();
}

void XeXferManager::startPendingDownloads()
{
    std::vector<XeXfer*> pending;
    std::int32_t download_count = 0;
    for (const auto& xferp : mReceiveList)
    {
        if (xferp->mStatus == XeXfer::XFER_PENDING)
        {
            pending.insert(pending.begin(), xferp.get());
        }
        else if (xferp->mStatus == XeXfer::XFER_IN_PROGRESS)
        {
            ++download_count;
        }
    }

    std::int32_t start_count = mMaxIncomingXfers - download_count;
    const std::int32_t pending_count = static_cast<std::int32_t>(pending.size());
    XE_DEBUGS("Xfer") << "XeXferManager::startPendingDownloads() - XFER_IN_PROGRESS: " << download_count
                      << " XFER_PENDING: " << pending_count << " startring " << std::min(start_count, pending_count);

    std::vector<std::pair<std::uint64_t, std::int32_t>> failed;
    if (start_count > 0 && pending_count > 0)
    {
        for (XeXfer* xferp : pending)
        {
            if (start_count <= 0)
            {
                break;
            }
            const std::int32_t result = xferp->startDownload();
            if (result == 0)
            {
                --start_count;
            }
            else
            {
                xferp->abort(result);
                failed.emplace_back(xferp->mXferID, result);
            }
        }
    }

    // A download that could not start is reported and removed, so that its
    // requester does not wait for ever. The callbacks run after the walk, as
    // they may ask for new downloads.
    for (const auto& [id, result] : failed)
    {
        XeXfer* xferp = findXferByID(id, mReceiveList);
        if (xferp && xferp->mStatus == XeXfer::XFER_ABORTED)
        {
            xferp->mResult = result;
            xferp->processEOF();
            removeXfer(xferp, mReceiveList);
        }
    }
}

void XeXferManager::finishFailedDownload(XeXfer* xferp, std::int32_t result)
{
    xferp->abort(result);
    xferp->mResult = result;
    xferp->processEOF();
    removeXfer(xferp, mReceiveList);
    startPendingDownloads();
}

void XeXferManager::processReceiveData(XeMessageSystem* mesgsys, void**)
{
    std::uint64_t id = 0;
    std::uint32_t packetnum_field = 0;
    mesgsys->getU64Fast(_PREHASH_XferID, _PREHASH_ID, id);
    mesgsys->getU32Fast(_PREHASH_XferID, _PREHASH_Packet, packetnum_field);
    const std::int32_t packetnum = static_cast<std::int32_t>(packetnum_field);
    const XeHost sender = mesgsys->getSender();

    std::int32_t size = mesgsys->getSizeFast(_PREHASH_DataPacket, _PREHASH_Data);
    if (size > MAX_DATA)
    {
        XE_WARNS("Xfer") << "Received invalid xfer data size of " << size << " in packet number " << packetnum_field
                         << " from " << sender << " for xfer id: " << id;
        return;
    }
    size = std::max(size, 0);

    std::uint8_t fdata_buf[MAX_DATA];
    if (size > 0)
    {
        mesgsys->getBinaryDataFast(_PREHASH_DataPacket, _PREHASH_Data, fdata_buf, size, 0, MAX_DATA);
    }

    XeXfer* xferp = findXferByID(id, mReceiveList);
    if (!xferp)
    {
        XE_WARNS("Xfer") << "received xfer data from " << sender << " for non-existent xfer id: " << id;
        return;
    }
    if (!same_host(sender, xferp->mRemoteHost))
    {
        XE_WARNS("Xfer") << "received xfer data from " << sender << " for xfer id " << id << " of "
                         << xferp->mRemoteHost << ", ignored";
        return;
    }

    const std::int32_t decoded = decodePacketNum(packetnum);
    if (decoded == xferp->mPacketNumber)
    {
        const std::uint8_t* data = fdata_buf;
        std::int32_t data_size = size;
        if (decoded == 0)
        {
            std::int32_t total = -1;
            if (size >= 4)
            {
                htolememcpy(&total, fdata_buf, MVT_S32, 4);
            }
            if (total < 0)
            {
                // Without its size prefix, or with a negative size, the file
                // cannot be taken; the requester and the peer hear of it.
                XE_WARNS("Xfer") << "Bad first packet of " << size << " bytes from " << sender
                                 << " for xfer id: " << id;
                finishFailedDownload(xferp, ERR_ASSET_REQUEST_FAILED);
                return;
            }
            xferp->setTotalSize(total);
            data += 4;
            data_size -= 4;
        }

        const std::int32_t result = xferp->receiveData(data, data_size);
        if (result != 0)
        {
            finishFailedDownload(xferp, result);
            return;
        }

        ++xferp->mPacketNumber;
        if (mUseAckThrottling)
        {
            mXferAckQueue.push_back(XeXferAckInfo{id, decoded, sender});
        }
        else
        {
            sendConfirmPacket(mesgsys, id, decoded, sender);
        }

        if (isLastPacket(packetnum))
        {
            xferp->processEOF();
            removeXfer(xferp, mReceiveList);
            startPendingDownloads();
        }
    }
    else if (decoded == xferp->mPacketNumber - 1)
    {
        XE_INFOS("Xfer") << "Reconfirming xfer " << xferp->mRemoteHost << ":" << xferp->getDisplayName() << " packet "
                         << packetnum_field;
        sendConfirmPacket(mesgsys, id, decoded, sender);
    }
    else
    {
        XE_INFOS("Xfer") << "Ignoring xfer " << xferp->mRemoteHost << ":" << xferp->getDisplayName()
                         << " recv'd packet " << packetnum_field << "; expecting " << xferp->mPacketNumber;
    }
}

void XeXferManager::sendConfirmPacket(XeMessageSystem* mesgsys, std::uint64_t id, std::int32_t packetnum,
                                      const XeHost& remote_host)
{
    if (!mesgsys)
    {
        return;
    }
    mesgsys->newMessageFast(_PREHASH_ConfirmXferPacket);
    mesgsys->nextBlockFast(_PREHASH_XferID);
    mesgsys->addU64Fast(_PREHASH_ID, id);
    mesgsys->addU32Fast(_PREHASH_Packet, static_cast<std::uint32_t>(packetnum));
    mesgsys->sendMessage(remote_host);
}

bool XeXferManager::isLegalCacheFilename(const std::string& name)
{
    const std::int32_t len = static_cast<std::int32_t>(name.size());
    if (len < MIN_CACHE_FILENAME || len > MAX_CACHE_FILENAME)
    {
        return false;
    }
    for (std::int32_t i = 0; i < len - 4; ++i)
    {
        const unsigned char c = static_cast<unsigned char>(name[static_cast<std::size_t>(i)]);
        if (!std::isalnum(c) && c != '_' && c != '-')
        {
            return false;
        }
    }
    return ends_in_tmp(name);
}

std::string XeXferManager::checkFileRequest(const std::string& requested, std::uint8_t path_code)
{
    std::string filename = requested;
    if (path_code == FILE_PATH_NONE)
    {
        if (filename.rfind("data/", 0) == 0)
        {
            filename.erase(0, 5);
            path_code = FILE_PATH_CACHE;
        }
        else
        {
            if (!validateFileForTransfer(filename))
            {
                XE_WARNS("Xfer") << "SECURITY: Unapproved filename '" << filename;
                return std::string();
            }
            return filename;
        }
    }
    if (path_code == FILE_PATH_CACHE)
    {
        if (!isLegalCacheFilename(filename))
        {
            XE_WARNS("Xfer") << "SECURITY: Illegal cache filename '" << filename;
            return std::string();
        }
        if (!gDirectoryp)
        {
            XE_WARNS("Xfer") << "No cache directory to serve '" << filename;
            return std::string();
        }
        return gDirectoryp->getExpandedFilename(Xe_PATH_CACHE, filename);
    }
    XE_WARNS("Xfer") << "SECURITY: Restricted file dir enum: " << static_cast<std::uint32_t>(path_code);
    return std::string();
}

void XeXferManager::processFileRequest(XeMessageSystem* mesgsys, void**)
{
    bool use_big_packets = false;
    std::uint64_t id = 0;
    mesgsys->getBOOLFast(_PREHASH_XferID, _PREHASH_UseBigPackets, use_big_packets);
    mesgsys->getU64Fast(_PREHASH_XferID, _PREHASH_ID, id);
    const XeHost sender = mesgsys->getSender();
    XE_INFOS("Xfer") << "xfer request id: " << id << " to " << sender;

    std::string remote_filename;
    std::uint8_t remote_path = 0;
    XeUUID uuid;
    std::int16_t type_s16 = -1;
    mesgsys->getStringFast(_PREHASH_XferID, _PREHASH_Filename, remote_filename);
    mesgsys->getU8Fast(_PREHASH_XferID, _PREHASH_FilePath, remote_path);
    mesgsys->getUUIDFast(_PREHASH_XferID, _PREHASH_VFileID, uuid);
    mesgsys->getS16Fast(_PREHASH_XferID, _PREHASH_VFileType, type_s16);
    const auto type = static_cast<XeAssetType::EType>(type_s16);

    XeXfer* xferp = nullptr;
    std::int32_t result = 0;
    if (uuid.isNonZero())
    {
        const char* type_name = XeAssetType::lookup(type);
        if (!type_name || XeAssetType::badLookup() == type_name)
        {
            XE_WARNS("Xfer") << "Invalid type for xfer request: " << uuid << ":" << type_s16 << " to " << sender;
            return;
        }
        XE_INFOS("Xfer") << "starting vfile transfer: " << uuid << "," << type_name << " to " << sender;
        auto xfer = std::make_unique<XeXfer_VFile>(uuid, type);
        xferp = xfer.get();
        addToList(std::move(xfer), mSendList, false);
        result = xferp->startSend(id, sender);
    }
    else if (!remote_filename.empty())
    {
        const std::string local_filename = checkFileRequest(remote_filename, remote_path);
        if (local_filename.empty())
        {
            return;
        }
        XE_INFOS("Xfer") << "starting file transfer: " << local_filename << " to " << sender;
        bool delete_local_on_completion = false;
        mesgsys->getBOOLFast(_PREHASH_XferID, _PREHASH_DeleteOnCompletion, delete_local_on_completion);
        auto xfer = std::make_unique<XeXfer_File>(local_filename, delete_local_on_completion,
                                                  use_big_packets ? XeXfer::BIG_PACKET_SIZE : -1);
        xferp = xfer.get();
        addToList(std::move(xfer), mSendList, false);
        result = xferp->startSend(id, sender);
    }
    else
    {
        XE_INFOS("Xfer") << "starting memory transfer: " << id << " to " << sender;
        xferp = findXferByID(id, mSendList);
        if (xferp)
        {
            result = xferp->startSend(id, sender);
        }
        else
        {
            XE_INFOS("Xfer") << "Warning: xfer ID " << id << " not found.";
            result = ERR_FILE_NOT_FOUND;
        }
    }

    if (result != 0)
    {
        if (xferp)
        {
            xferp->abort(result);
            removeXfer(xferp, mSendList);
        }
        else
        {
            XE_INFOS("Xfer") << "Aborting xfer to " << sender << " with error: " << result;
            mesgsys->newMessageFast(_PREHASH_AbortXfer);
            mesgsys->nextBlockFast(_PREHASH_XferID);
            mesgsys->addU64Fast(_PREHASH_ID, id);
            mesgsys->addS32Fast(_PREHASH_Result, result);
            mesgsys->sendMessage(sender);
        }
        return;
    }
    if (!xferp)
    {
        XE_WARNS("Xfer") << "XeXferManager::processFileRequest() - no xfer found for id " << id;
        return;
    }
    startSendByHostStatus(xferp, id, mesgsys);
}

void XeXferManager::startSendByHostStatus(XeXfer* xferp, std::uint64_t id, XeMessageSystem* mesgsys)
{
    const XeHost host = xferp->mRemoteHost;
    XeHostStatus* status = findHostStatus(host);
    if (!status)
    {
        XE_WARNS("Xfer") << "XeXferManager::processFileRequest() - no XeHostStatus found for id " << id << " host "
                         << host;
        return;
    }
    const std::int32_t active = status->mNumActive;
    const std::int32_t pending = status->mNumPending;
    if (active < mMaxOutgoingXfersPerCircuit)
    {
        xferp->sendNextPacket();
        changeNumActiveXfers(host, 1);
        XE_DEBUGS("Xfer") << "Starting xfer ID " << id << " immediately";
        return;
    }
    if (mHardLimitOutgoingXfersPerCircuit == 0 || active + pending < mHardLimitOutgoingXfersPerCircuit)
    {
        XE_INFOS("Xfer") << "  queueing xfer request id " << id << ", " << active << " active and " << pending
                         << " pending ahead of this one";
        xferp->closeFileHandle();
        return;
    }

    xferp->closeFileHandle();
    XeCircuitData* cdp = mesgsys->getCircuits().findCircuit(host);
    if (cdp && cdp->isTrusted())
    {
        XE_WARNS("Xfer") << "Trusted circuit to " << host << " has too many xfer requests in the queue " << active
                         << " active and " << pending << " pending ahead of this one";
        return;
    }
    if (cdp)
    {
        XE_WARNS("Xfer") << "Killing circuit to " << host << " for having too many xfer requests in the queue "
                         << active << " active and " << pending << " pending ahead of this one";
    }
    else
    {
        XE_WARNS("Xfer") << "Backlog with circuit to " << host << " with too many xfer requests in the queue "
                         << active << " active and " << pending << " pending ahead of this one"
                         << " but no XeCircuitData found???";
    }
    mesgsys->disableCircuit(host);
}

void XeXferManager::processConfirmation(XeMessageSystem* mesgsys, void**)
{
    std::uint64_t id = 0;
    std::uint32_t packet = 0;
    mesgsys->getU64Fast(_PREHASH_XferID, _PREHASH_ID, id);
    mesgsys->getU32Fast(_PREHASH_XferID, _PREHASH_Packet, packet);

    XeXfer* xferp = findXferByID(id, mSendList);
    if (!xferp)
    {
        return;
    }
    if (!same_host(mesgsys->getSender(), xferp->mRemoteHost))
    {
        XE_WARNS("Xfer") << "Confirmation of xfer id " << id << " from " << mesgsys->getSender() << " instead of "
                         << xferp->mRemoteHost << ", ignored";
        return;
    }
    xferp->mAwaitingAck = false;
    if (xferp->mStatus == XeXfer::XFER_IN_PROGRESS)
    {
        xferp->sendNextPacket();
    }
    else
    {
        removeXfer(xferp, mSendList);
    }
}

void XeXferManager::expectFileForTransfer(const std::string& filename)
{
    if (!filename.empty())
    {
        mExpectedTransfers.insert(filename);
    }
}

bool XeXferManager::validateFileForTransfer(const std::string& filename)
{
    return mExpectedTransfers.erase(filename) > 0;
}

void XeXferManager::expectFileForRequest(const std::string& filename)
{
    if (!filename.empty())
    {
        mExpectedRequests.insert(filename);
    }
}

bool XeXferManager::validateFileForRequest(const std::string& filename)
{
    return mExpectedRequests.erase(filename) > 0;
}

void XeXferManager::retransmitUnackedPackets()
{
    XeMessageSystem* msg = gMessageSystem;

    // Downloads whose circuit died: collected first, as the callbacks may
    // change the list.
    std::vector<std::uint64_t> dead;
    for (const auto& xferp : mReceiveList)
    {
        if (xferp->mStatus != XeXfer::XFER_IN_PROGRESS)
        {
            continue;
        }
        XeCircuitData* cdp = msg ? msg->getCircuits().findCircuit(xferp->mRemoteHost) : nullptr;
        if (!cdp || !cdp->isAlive())
        {
            dead.push_back(xferp->mXferID);
        }
    }
    for (const std::uint64_t id : dead)
    {
        XeXfer* xferp = findXferByID(id, mReceiveList);
        if (!xferp)
        {
            continue;
        }
        XE_WARNS("Xfer") << "Xfer found in progress on dead circuit, aborting transfer to "
                         << xferp->mRemoteHost.getAddressText();
        xferp->mResult = ERR_CIRCUIT_GONE;
        xferp->processEOF();
        removeXfer(xferp, mReceiveList);
    }

    updateHostStatus();

    for (auto it = mSendList.begin(); it != mSendList.end();)
    {
        XeXfer* xferp = it->get();
        if (xferp->mAwaitingAck && xferp->ackTimerSeconds() > ACK_TIMEOUT_SECONDS)
        {
            if (xferp->mResendCount > MAX_RESENDS)
            {
                XE_INFOS("Xfer") << "dropping xfer " << xferp->mRemoteHost << ":" << xferp->getDisplayName()
                                 << " packet retransmit limit exceeded, xfer dropped";
                xferp->abort(ERR_TRANSFER_TIMEOUT);
                it = mSendList.erase(it);
                continue;
            }
            XE_INFOS("Xfer") << "resending xfer " << xferp->mRemoteHost << ":" << xferp->getDisplayName()
                             << " packet unconfirmed after: " << xferp->ackTimerSeconds() << " sec, packet "
                             << xferp->mPacketNumber;
            xferp->resendLastPacket();
        }
        else if (xferp->mStatus == XeXfer::XFER_ABORTED)
        {
            XE_WARNS("Xfer") << "Removing aborted xfer " << xferp->mRemoteHost << ":" << xferp->getDisplayName();
            it = mSendList.erase(it);
            continue;
        }
        else if (xferp->mStatus == XeXfer::XFER_PENDING &&
                 numActiveXfers(xferp->mRemoteHost) < mMaxOutgoingXfersPerCircuit)
        {
            if (xferp->reopenFileHandle() != 0)
            {
                XE_WARNS("Xfer") << "Error re-opening file handle for xfer ID " << xferp->mXferID << " to host "
                                 << xferp->mRemoteHost;
                xferp->abort(ERR_CANNOT_OPEN_FILE);
                it = mSendList.erase(it);
                continue;
            }
            XE_DEBUGS("Xfer") << "Moving pending xfer ID " << xferp->mXferID << " to active";
            xferp->sendNextPacket();
            changeNumActiveXfers(xferp->mRemoteHost, 1);
        }
        ++it;
    }

    while (!mXferAckQueue.empty() && !mAckThrottle.isOverBudget(ACK_THROTTLE_BITS))
    {
        const XeXferAckInfo ack = mXferAckQueue.front();
        mXferAckQueue.pop_front();
        sendConfirmPacket(msg, ack.mID, ack.mPacketNum, ack.mRemoteHost);
        mAckThrottle.charge(ACK_THROTTLE_BITS);
    }
}

void XeXferManager::abortRequestById(std::uint64_t xfer_id, std::int32_t result_code)
{
    XeXfer* xferp = findXferByID(xfer_id, mReceiveList);
    if (!xferp)
    {
        return;
    }
    if (xferp->mStatus == XeXfer::XFER_IN_PROGRESS)
    {
        xferp->abort(result_code);
    }
    else
    {
        xferp->mResult = result_code;
        xferp->processEOF();
        removeXfer(xferp, mReceiveList);
    }
    startPendingDownloads();
}

void XeXferManager::processAbort(XeMessageSystem* mesgsys, void**)
{
    std::uint64_t id = 0;
    std::int32_t result_code = 0;
    mesgsys->getU64Fast(_PREHASH_XferID, _PREHASH_ID, id);
    mesgsys->getS32Fast(_PREHASH_XferID, _PREHASH_Result, result_code);

    XeXfer* xferp = findXferByID(id, mReceiveList);
    if (!xferp)
    {
        return;
    }
    if (!same_host(mesgsys->getSender(), xferp->mRemoteHost))
    {
        XE_WARNS("Xfer") << "Abort of xfer id " << id << " from " << mesgsys->getSender() << " instead of "
                         << xferp->mRemoteHost << ", ignored";
        return;
    }
    xferp->mResult = result_code;
    xferp->processEOF();
    removeXfer(xferp, mReceiveList);
    startPendingDownloads();
}

bool XeXferManager::isHostFlooded(const XeHost& host)
{
    const XeHostStatus* status = findHostStatus(host);
    if (!status || mHardLimitOutgoingXfersPerCircuit <= 0)
    {
        return false;
    }
    const auto threshold = static_cast<std::int32_t>(static_cast<float>(mHardLimitOutgoingXfersPerCircuit) * 0.8f);
    return status->mNumActive + status->mNumPending >= threshold;
}

void start_xfer_manager()
{
    if (!gXferManager)
    {
        gXferManager = new XeXferManager();
    }
    // The message system's acknowledgement pass drives resends, queued sends
    // and the confirmation throttle. The hooks are process-wide and every
    // message system runs them (an in-process simulator on its own thread
    // too), so only the thread that started the manager touches it.
    XeFrameUpkeepHooks hooks = get_frame_upkeep_hooks();
    hooks.retransmitXfers = [owner = std::this_thread::get_id()]
    {
        if (gXferManager && std::this_thread::get_id() == owner)
        {
            gXferManager->retransmitUnackedPackets();
        }
    };
    set_frame_upkeep_hooks(hooks);
}

void cleanup_xfer_manager()
{
    XeFrameUpkeepHooks hooks = get_frame_upkeep_hooks();
    hooks.retransmitXfers = nullptr;
    set_frame_upkeep_hooks(hooks);
    delete gXferManager;
    gXferManager = nullptr;
}

void configure_xfer_manager_for_viewer(float xfer_throttle_bps)
{
    if (!gXferManager)
    {
        return;
    }
    gXferManager->setMaxIncomingXfers(3);
    if (xfer_throttle_bps > 1.f)
    {
        gXferManager->setUseAckThrottling(true);
        gXferManager->setAckThrottleBPS(xfer_throttle_bps);
    }
}
