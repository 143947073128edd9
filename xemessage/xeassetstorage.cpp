#include "xeassetstorage.h"

#include "message_prehash.h"
#include "xedir.h"
#include "xediskcache.h"
#include "xeerror.h"
#include "xefile.h"
#include "xefilesystem.h"
#include "xemessagesystem.h"
#include "xetrace.h"

#include <cstdio>
#include <filesystem>
#include <sstream>
#include <ctime>
#include <vector>

XeAssetStorage* gAssetStorage = nullptr;

namespace
{
XeTrace::CountStatHandle<> sFailedDownloadCount("faileddownloads",
                                                "Number of times XeAssetStorage::getAssetData() has failed");

const char* shortName(XeAssetType::EType type)
{
    return XeAssetType::lookup(type);
}

// The size of the asset's cache file; present tells whether a file is there
// at all, since the file system's existence test counts an empty one as
// absent. Opening the file for reading keeps it fresh for the purge.
std::int32_t cachedSize(const XeUUID& id, XeAssetType::EType type, bool& present)
{
    std::error_code ec;
    present = std::filesystem::exists(XeDiskCache::cacheFilePath(id, type), ec);
    if (!present)
    {
        return 0;
    }
    XeFileSystem file(id, type);
    return file.getSize();
}

void call(const XeAssetStorage::DownloadCallback& callback, const XeUUID& id, XeAssetType::EType type,
          void* user_data, std::int32_t status, XeExtStat ext_status)
{
    if (callback)
    {
        callback(id, type, user_data, status, ext_status);
    }
}

// Takes every request the predicate selects out of the list, newest first,
// so that callbacks run after the list no longer holds them.
template <typename PRED>
void detachInto(XeAssetStorage::RequestList& from, XeAssetStorage::RequestList& into, PRED pred)
{
    for (auto it = from.begin(); it != from.end();)
    {
        if (pred(*it))
        {
            into.push_front(*it);
            it = from.erase(it);
        }
        else
        {
            ++it;
        }
    }
}
} // namespace

// ---------------------------------------------------------------------------
// Request records

XeBaseDownloadRequest::XeBaseDownloadRequest(const XeUUID& uuid, XeAssetType::EType type)
    : mAssetId(uuid), mAssetType(type), mRequestTime(XeAssetStorage::messageTime(true))
{
}

XeBaseDownloadRequest* XeBaseDownloadRequest::clone() const
{
    return new XeBaseDownloadRequest(*this);
}

XeAssetStorage::XeAssetRequest::XeAssetRequest(const XeUUID& uuid, XeAssetType::EType type)
    : XeBaseDownloadRequest(uuid, type)
{
}

XeBaseDownloadRequest* XeAssetStorage::XeAssetRequest::clone() const
{
    return new XeAssetRequest(*this);
}

XeSD XeAssetStorage::XeAssetRequest::getBriefDetails() const
{
    XeSD sd;
    sd["asset_id"] = getUUID();
    const char* human = XeAssetType::lookupHumanReadable(getType());
    sd["type_long"] = human ? human : "";
    sd["type"] = shortName(getType());
    sd["time"] = mRequestTime;
    const std::time_t seconds = static_cast<std::time_t>(mRequestTime);
    char text[64] = {};
    ctime_r(&seconds, text);
    sd["time_string"] = text;
    return sd;
}

XeSD XeAssetStorage::XeAssetRequest::getAllDetails() const
{
    XeSD sd = getBriefDetails();
    std::ostringstream host;
    host << mSourceHost;
    sd["host"] = host.str();
    sd["requesting_agent"] = mRequestingAgent;
    sd["is_temp"] = mIsTemporary;
    sd["is_local"] = mIsLocal;
    sd["is_priority"] = mHighPriority;
    sd["data_send_in_first_packet"] = mDataSentInFirstPacket;
    sd["data_is_in_vfs"] = mDataInCache;
    return sd;
}

XeEstateAssetRequest::XeEstateAssetRequest(const XeUUID& asset_id, XeAssetType::EType atype, std::int32_t etype)
    : XeBaseDownloadRequest(asset_id, atype), mEstateAssetType(etype)
{
}

XeBaseDownloadRequest* XeEstateAssetRequest::clone() const
{
    return new XeEstateAssetRequest(*this);
}

XeInvItemRequest::XeInvItemRequest(const XeUUID& asset_id, XeAssetType::EType atype)
    : XeBaseDownloadRequest(asset_id, atype)
{
}

XeBaseDownloadRequest* XeInvItemRequest::clone() const
{
    return new XeInvItemRequest(*this);
}

namespace
{
std::string keepWithoutBars(const std::string& text, std::size_t limit)
{
    std::string kept = text.substr(0, limit);
    std::erase(kept, '|');
    return kept;
}
} // namespace

void XeAssetMetadata::setDescription(const std::string& desc)
{
    if (!desc.empty())
    {
        mDescription = keepWithoutBars(desc, MAX_DESCRIPTION);
    }
}

void XeAssetMetadata::setName(const std::string& name)
{
    if (!name.empty())
    {
        mName = keepWithoutBars(name, MAX_NAME);
    }
}

void XeAssetTransferRequest::complete(std::int32_t result, XeExtStat ext_status)
{
    if (mCallback)
    {
        const CompletionCallback callback = mCallback;
        mCallback = nullptr;
        callback(result, mAssetId, mAssetType, mRequest.get(), ext_status);
    }
}

// ---------------------------------------------------------------------------
// Construction

XeAssetStorage::XeAssetStorage(XeMessageSystem* msg, XeXferManager* xfer)
    : mMessageSystem(msg), mXferManager(xfer)
{
    setUpstream(XeHost());
    if (mMessageSystem)
    {
        // A template without the message cannot deliver it; binding it would
        // be fatal, so the storage then simply never hears of completions.
        if (mMessageSystem->getTemplate(_PREHASH_AssetUploadComplete))
        {
            mMessageSystem->setHandlerFuncFast(_PREHASH_AssetUploadComplete, onAssetUploadComplete, this);
        }
        else
        {
            XE_WARNS("AssetStorage") << "No AssetUploadComplete message: upload completions will not arrive";
        }
    }
    XeFrameUpkeepHooks hooks = get_frame_upkeep_hooks();
    hooks.checkAssetTimeouts = [] {
        if (gAssetStorage)
        {
            gAssetStorage->checkForTimeouts();
        }
    };
    set_frame_upkeep_hooks(std::move(hooks));
}

XeAssetStorage::~XeAssetStorage()
{
    mShuttingDown = true;
    _cleanupRequests(true, ERR_CIRCUIT_GONE);
    XeMessageSystem* system = gMessageSystem;
    if (system && system == mMessageSystem && system->getTemplate(_PREHASH_AssetUploadComplete))
    {
        system->setHandlerFuncFast(_PREHASH_AssetUploadComplete, nullptr, nullptr);
    }
}

void XeAssetStorage::setUpstream(const XeHost& host)
{
    XE_DEBUGS("AppInit") << "AssetStorage: Setting upstream provider to " << host;
    mUpstreamHost = host;
}

namespace
{
XeAssetStorage::Clock& clockSeam()
{
    static XeAssetStorage::Clock clock;
    return clock;
}
} // namespace

void XeAssetStorage::setClock(Clock clock)
{
    clockSeam() = std::move(clock);
}

double XeAssetStorage::messageTime(bool refresh)
{
    const Clock& clock = clockSeam();
    return clock ? clock(refresh) : XeMessageSystem::messageTimeSeconds(refresh);
}

void XeAssetStorage::countFailedDownload()
{
    XeTrace::add(sFailedDownloadCount, 1);
}

void XeAssetStorage::checkForTimeouts()
{
    _cleanupRequests(false, ERR_TRANSFER_TIMEOUT);
}

bool XeAssetStorage::isSameCallback(const DownloadCallback& a, const DownloadCallback& b)
{
    if (!a || !b)
    {
        return !a && !b;
    }
    const DownloadFunction* fa = a.target<DownloadFunction>();
    const DownloadFunction* fb = b.target<DownloadFunction>();
    return fa && fb && *fa == *fb;
}

// ---------------------------------------------------------------------------
// Fetching

bool XeAssetStorage::hasCachedAsset(const XeUUID& asset_id, XeAssetType::EType type)
{
    return XeFileSystem::exists(asset_id, type);
}

bool XeAssetStorage::findInCacheAndInvokeCallback(const XeUUID& asset_id, XeAssetType::EType type,
                                                  const DownloadCallback& callback, void* user_data)
{
    return answerFromCache(asset_id, type, callback, user_data, false);
}

bool XeAssetStorage::answerFromCache(const XeUUID& asset_id, XeAssetType::EType type,
                                     const DownloadCallback& callback, void* user_data, bool remove_empty)
{
    bool present = false;
    const std::int32_t size = cachedSize(asset_id, type, present);
    if (size > 0)
    {
        call(callback, asset_id, type, user_data, ERR_NONE, XeExtStat::Cached);
        return true;
    }
    if (present)
    {
        XE_WARNS("AssetStorage") << "Asset vfile " << asset_id << ":" << static_cast<int>(type)
                                 << (remove_empty ? " found with bad size " : " found in static cache with bad size ")
                                 << size << (remove_empty ? ", removing" : ", ignoring");
        if (remove_empty)
        {
            XeFileSystem(asset_id, type, XeFileSystem::READ_WRITE).remove();
        }
    }
    return false;
}

bool XeAssetStorage::answerFromCacheFile(const XeUUID& asset_id, XeAssetType::EType type,
                                         const DownloadCallback& callback, void* user_data)
{
    // The first look only ignores an empty file; the second removes it.
    return findInCacheAndInvokeCallback(asset_id, type, callback, user_data) ||
           answerFromCache(asset_id, type, callback, user_data, true);
}

void XeAssetStorage::getAssetData(const XeUUID& asset_id, XeAssetType::EType type,
                                  const DownloadCallback& callback, void* user_data, bool is_priority)
{
    XE_DEBUGS("AssetStorage") << "XeAssetStorage::getAssetData() - " << asset_id << "," << shortName(type);
    XE_DEBUGS("AssetStorage") << "ASSET_TRACE requesting " << asset_id << " type " << shortName(type);

    if (mShuttingDown)
    {
        XE_DEBUGS("AssetStorage") << "ASSET_TRACE cancelled " << asset_id << " type " << shortName(type)
                                  << " shutting down";
        if (callback)
        {
            countFailedDownload();
            callback(asset_id, type, user_data, ERR_ASSET_REQUEST_FAILED, XeExtStat::None);
        }
        return;
    }

    if (asset_id.isZero())
    {
        if (callback)
        {
            countFailedDownload();
            callback(asset_id, type, user_data, ERR_ASSET_NOT_IN_DATABASE, XeExtStat::NullId);
        }
        return;
    }

    if (answerFromCacheFile(asset_id, type, callback, user_data))
    {
        XE_DEBUGS("AssetStorage") << "ASSET_TRACE asset " << asset_id << " found in cache";
        return;
    }

    bool duplicate = false;
    for (const XeAssetRequest* request : mPendingDownloads)
    {
        if (request->getType() == type && request->getUUID() == asset_id)
        {
            if (isSameCallback(request->mDownloadCallback, callback) && request->mUserData == user_data)
            {
                XE_WARNS("AssetStorage") << "Discarding duplicate request for asset " << asset_id << "."
                                         << shortName(type);
                return;
            }
            duplicate = true;
        }
    }
    if (duplicate)
    {
        XE_DEBUGS("AssetStorage") << "Adding additional non-duplicate request for asset " << asset_id << "."
                                  << shortName(type);
    }

    queueDataRequest(asset_id, type, callback, user_data, duplicate, is_priority);
}

void XeAssetStorage::getAssetData(const XeUUID& asset_id, XeAssetType::EType type, FileCallback callback,
                                  void* user_data, bool is_priority)
{
    for (const XeAssetRequest* request : mPendingDownloads)
    {
        const DownloadFunction* fn = request->mDownloadCallback.target<DownloadFunction>();
        if (request->getType() == type && request->getUUID() == asset_id && fn &&
            *fn == &legacyDownloadCompleteCallback)
        {
            const auto* record = static_cast<const XeLegacyCallbackRecord*>(request->mUserData);
            if (record && record->mFileCallback == callback && record->mUserData == user_data)
            {
                XE_DEBUGS("AssetStorage") << "Discarding duplicate request for UUID " << asset_id;
                return;
            }
        }
    }
    auto* record = new XeLegacyCallbackRecord;
    record->mFileCallback = callback;
    record->mUserData = user_data;
    getAssetData(asset_id, type, DownloadFunction(&legacyDownloadCompleteCallback), record, is_priority);
}

void XeAssetStorage::legacyDownloadCompleteCallback(const XeUUID& asset_id, XeAssetType::EType type,
                                                    void* user_data, std::int32_t status, XeExtStat ext_status)
{
    auto* record = static_cast<XeLegacyCallbackRecord*>(user_data);
    if (!record)
    {
        return;
    }
    std::string filename;
    if (status == ERR_NONE)
    {
        char name[256] = {};
        std::snprintf(name, sizeof(name), "%s.%s", asset_id.asString().c_str(), shortName(type));
        filename = gDirectoryp ? gDirectoryp->getExpandedFilename(Xe_PATH_CACHE, name) : std::string(name);
        std::FILE* out = XeFile::fopen(filename, "wb");
        if (!out)
        {
            status = ERR_CANNOT_OPEN_FILE;
        }
        else
        {
            XeFileSystem in(asset_id, type);
            std::vector<std::uint8_t> chunk(65536);
            while (in.read(chunk.data(), static_cast<std::int32_t>(chunk.size())))
            {
                const std::size_t got = static_cast<std::size_t>(in.getLastBytesRead());
                if (std::fwrite(chunk.data(), 1, got, out) != got)
                {
                    status = ERR_CANNOT_OPEN_FILE;
                }
            }
            std::fclose(out);
        }
    }
    if (status != ERR_NONE && gAssetStorage)
    {
        gAssetStorage->countFailedDownload();
    }
    if (record->mFileCallback)
    {
        record->mFileCallback(filename.c_str(), asset_id, record->mUserData, status, ext_status);
    }
    delete record;
}

void XeAssetStorage::legacyUploadCompleteCallback(const XeUUID& asset_id, void* user_data, std::int32_t status,
                                                  XeExtStat ext_status)
{
    auto* record = static_cast<XeLegacyCallbackRecord*>(user_data);
    if (!record)
    {
        return;
    }
    if (record->mUploadCallback)
    {
        record->mUploadCallback(asset_id, record->mUserData, status, ext_status);
    }
    delete record;
}

// ---------------------------------------------------------------------------
// Transfers

void XeAssetStorage::startTransfer(const XeHost& source, std::unique_ptr<XeAssetTransferRequest> transfer)
{
    transfer->mHost = source;
    const auto& requester = get_transfer_manager_hooks().requestAssetTransfer;
    if (!requester)
    {
        // Without a transfer manager nothing would ever answer: the caller
        // hears of the failure at once instead of waiting for ever.
        XE_WARNS_ONCE("AssetStorage") << "No transfer manager to fetch assets over the circuit";
        transfer->complete(ERR_CIRCUIT_GONE, XeExtStat::None);
        return;
    }
    requester(std::move(transfer));
}

void XeAssetStorage::failWithoutUpstream(const XeUUID& asset_id, XeAssetType::EType atype,
                                         const DownloadCallback& callback, void* user_data)
{
    XE_WARNS("AssetStorage") << "Attempt to move asset data request upstream w/o valid upstream provider";
    if (callback)
    {
        countFailedDownload();
        callback(asset_id, atype, user_data, ERR_CIRCUIT_GONE, XeExtStat::NoUpstream);
    }
}

std::unique_ptr<XeAssetTransferRequest> XeAssetStorage::makeTransfer(
    XeBaseDownloadRequest& request, const DownloadCallback& callback, void* user_data, bool is_priority,
    const XeUUID& agent_id, const XeUUID& session_id, XeAssetTransferRequest::CompletionCallback completion)
{
    request.mDownloadCallback = callback;
    request.mUserData = user_data;
    request.mHighPriority = is_priority;
    auto transfer = std::make_unique<XeAssetTransferRequest>();
    transfer->mAgentId = agent_id;
    transfer->mSessionId = session_id;
    transfer->mAssetId = request.getUUID();
    transfer->mAssetType = request.getType();
    transfer->mPriority = is_priority ? 101.f : 100.f;
    transfer->mCallback = completion;
    // The transfer owns this copy and hands it back on completion.
    transfer->mRequest.reset(request.clone());
    return transfer;
}

void XeAssetStorage::getEstateAsset(const XeHost& object_sim, const XeUUID& agent_id, const XeUUID& session_id,
                                    const XeUUID& asset_id, XeAssetType::EType atype, std::int32_t etype,
                                    const DownloadCallback& callback, void* user_data, bool is_priority)
{
    XE_DEBUGS("AssetStorage") << "XeAssetStorage::getEstateAsset() - " << asset_id << "," << shortName(atype)
                              << ", estatetype " << etype;
    if (asset_id.isZero())
    {
        if (callback)
        {
            countFailedDownload();
            callback(asset_id, atype, user_data, ERR_ASSET_NOT_IN_DATABASE, XeExtStat::NullId);
        }
        return;
    }
    if (answerFromCacheFile(asset_id, atype, callback, user_data))
    {
        return;
    }

    const XeHost source = object_sim.isValid() ? object_sim : mUpstreamHost;
    if (!source.isValid())
    {
        failWithoutUpstream(asset_id, atype, callback, user_data);
        return;
    }

    XeEstateAssetRequest request(asset_id, atype, etype);
    auto transfer = makeTransfer(request, callback, user_data, is_priority, agent_id, session_id,
                                 &downloadEstateAssetCompleteCallback);
    transfer->mSource = XeAssetTransferRequest::Source::Estate;
    transfer->mEstateAssetType = etype;
    XE_DEBUGS("AssetStorage") << "Starting transfer for " << asset_id;
    startTransfer(source, std::move(transfer));
}

void XeAssetStorage::getInvItemAsset(const XeHost& object_sim, const XeUUID& agent_id, const XeUUID& session_id,
                                     const XeUUID& owner_id, const XeUUID& task_id, const XeUUID& item_id,
                                     const XeUUID& asset_id, XeAssetType::EType atype,
                                     const DownloadCallback& callback, void* user_data, bool is_priority)
{
    XE_DEBUGS("AssetStorage") << "XeAssetStorage::getInvItemAsset() - " << asset_id << "," << shortName(atype);

    // A null asset id goes upstream unasked: the simulator knows the item.
    if (asset_id.isNonZero() && answerFromCacheFile(asset_id, atype, callback, user_data))
    {
        return;
    }

    const XeHost source = object_sim.isValid() ? object_sim : mUpstreamHost;
    if (!source.isValid())
    {
        failWithoutUpstream(asset_id, atype, callback, user_data);
        return;
    }

    XeInvItemRequest request(asset_id, atype);
    auto transfer = makeTransfer(request, callback, user_data, is_priority, agent_id, session_id,
                                 &downloadInvItemCompleteCallback);
    transfer->mSource = XeAssetTransferRequest::Source::InventoryItem;
    transfer->mOwnerId = owner_id;
    transfer->mTaskId = task_id;
    transfer->mItemId = item_id;
    XE_DEBUGS("ViewerAsset") << "requesting inv item id " << item_id << " asset_id " << asset_id << " type "
                             << shortName(atype);
    XE_DEBUGS("AssetStorage") << "Starting transfer for inventory asset " << item_id << " owned by " << owner_id
                              << "," << task_id;
    startTransfer(source, std::move(transfer));
}

namespace
{
void finishTransferDownload(std::int32_t result, const XeUUID& file_id, XeAssetType::EType file_type,
                            XeBaseDownloadRequest* request, XeExtStat ext_status, const char* no_request,
                            const char* no_storage)
{
    if (!request)
    {
        XE_WARNS("AssetStorage") << no_request;
        return;
    }
    if (!gAssetStorage)
    {
        XE_WARNS("AssetStorage") << no_storage;
        return;
    }
    request->setUUID(file_id);
    request->setType(file_type);
    if (result == ERR_NONE && XeFileSystem::sizeOfFile(file_id, file_type) <= 0)
    {
        XE_WARNS("AssetStorage") << "downloadCompleteCallback has non-existent or zero-size asset!";
        XeFileSystem::deleteFile(file_id, file_type, ENOENT);
        result = ERR_ASSET_NOT_IN_DATABASE;
    }
    if (result != ERR_NONE)
    {
        XeTrace::add(sFailedDownloadCount, 1);
    }
    call(request->mDownloadCallback, request->getUUID(), request->getType(), request->mUserData, result,
         ext_status);
}
} // namespace

void XeAssetStorage::downloadEstateAssetCompleteCallback(std::int32_t result, const XeUUID& file_id,
                                                         XeAssetType::EType file_type,
                                                         XeBaseDownloadRequest* request, XeExtStat ext_status)
{
    finishTransferDownload(result, file_id, file_type, request, ext_status,
                           "XeAssetStorage::downloadEstateAssetCompleteCallback called without a valid request.",
                           "XeAssetStorage::downloadEstateAssetCompleteCallback called without any asset system, "
                           "aborting!");
}

void XeAssetStorage::downloadInvItemCompleteCallback(std::int32_t result, const XeUUID& file_id,
                                                     XeAssetType::EType file_type, XeBaseDownloadRequest* request,
                                                     XeExtStat ext_status)
{
    finishTransferDownload(result, file_id, file_type, request, ext_status,
                           "XeAssetStorage::downloadCompleteCallback called without a valid request.",
                           "XeAssetStorage::downloadCompleteCallback called without any asset system, aborting!");
}

// ---------------------------------------------------------------------------
// Completion

void XeAssetStorage::completePendingDownloads(const XeUUID& file_id, XeAssetType::EType file_type,
                                              const XeUUID& callback_id, XeAssetType::EType callback_type,
                                              std::int32_t result_code, XeExtStat ext_status,
                                              double bytes_received)
{
    if (!gAssetStorage)
    {
        return;
    }
    RequestList completed;
    detachInto(gAssetStorage->mPendingDownloads, completed, [&](XeAssetRequest* request) {
        if (request->getType() != file_type || request->getUUID() != file_id)
        {
            return false;
        }
        if (bytes_received > 0.0)
        {
            request->mBytesReceived = bytes_received;
        }
        return true;
    });
    for (XeAssetRequest* request : completed)
    {
        if (request->mDownloadCallback)
        {
            if (result_code != ERR_NONE && gAssetStorage)
            {
                gAssetStorage->countFailedDownload();
            }
            request->mDownloadCallback(callback_id, callback_type, request->mUserData, result_code, ext_status);
        }
        delete request;
    }
}

void XeAssetStorage::notifyUploadComplete(const XeUUID& asset_id, XeAssetType::EType type, bool success,
                                          XeExtStat ext_status)
{
    RequestList completed;
    auto matches = [&](XeAssetRequest* request) { return request->getUUID() == asset_id && request->getType() == type; };
    detachInto(mPendingUploads, completed, matches);
    detachInto(mPendingLocalUploads, completed, matches);
    for (XeAssetRequest* request : completed)
    {
        if (request->mUploadCallback)
        {
            request->mUploadCallback(asset_id, request->mUserData, success ? ERR_NONE : ERR_ASSET_REQUEST_FAILED,
                                     ext_status);
        }
        delete request;
    }
}

void XeAssetStorage::onAssetUploadComplete(XeMessageSystem* msg, void** user_data)
{
    auto* storage = static_cast<XeAssetStorage*>(user_data ? *user_data : nullptr);
    if (!storage || !msg)
    {
        return;
    }
    XeUUID uuid;
    std::int8_t type = 0;
    bool success = false;
    msg->getUUIDFast(_PREHASH_AssetBlock, _PREHASH_UUID, uuid);
    msg->getS8Fast(_PREHASH_AssetBlock, _PREHASH_Type, type);
    msg->getBOOLFast(_PREHASH_AssetBlock, _PREHASH_Success, success);
    storage->notifyUploadComplete(uuid, static_cast<XeAssetType::EType>(type), success, XeExtStat::None);
}

void XeAssetStorage::_cleanupRequests(bool all, std::int32_t error)
{
    const double now = messageTime(false);
    RequestList taken;
    for (RequestKind kind : {DOWNLOAD, UPLOAD, LOCAL_UPLOAD})
    {
        RequestList* list = getRequestList(kind);
        detachInto(*list, taken, [&](XeAssetRequest* request) {
            const bool expired =
                kind == DOWNLOAD &&
                static_cast<float>((now - request->mRequestTime) / 60.0) > DOWNLOAD_TIMEOUT_MINUTES;
            if (!all && !expired)
            {
                return false;
            }
            XE_WARNS("AssetStorage") << "Asset " << getRequestName(kind) << " request "
                                     << (all ? "aborted" : "timed out") << " for " << request->getUUID() << "."
                                     << shortName(request->getType());
            return true;
        });
    }
    for (XeAssetRequest* request : taken)
    {
        if (request->mUploadCallback)
        {
            request->mUploadCallback(request->getUUID(), request->mUserData, error, XeExtStat::None);
        }
        call(request->mDownloadCallback, request->getUUID(), request->getType(), request->mUserData, error,
             XeExtStat::None);
        delete request;
    }
}

// ---------------------------------------------------------------------------
// Bookkeeping

XeAssetStorage::RequestList* XeAssetStorage::getRequestList(RequestKind rt)
{
    return const_cast<RequestList*>(static_cast<const XeAssetStorage*>(this)->getRequestList(rt));
}

const XeAssetStorage::RequestList* XeAssetStorage::getRequestList(RequestKind rt) const
{
    switch (rt)
    {
    case DOWNLOAD:
        return &mPendingDownloads;
    case UPLOAD:
        return &mPendingUploads;
    case LOCAL_UPLOAD:
        return &mPendingLocalUploads;
    }
    XE_WARNS("AssetStorage") << "Unable to find request list for request type '" << static_cast<int>(rt) << "'";
    return nullptr;
}

std::string XeAssetStorage::getRequestName(RequestKind rt)
{
    switch (rt)
    {
    case DOWNLOAD:
        return "download";
    case UPLOAD:
        return "upload";
    case LOCAL_UPLOAD:
        return "localupload";
    }
    XE_WARNS("AssetStorage") << "Unable to find request name for request type '" << static_cast<int>(rt) << "'";
    return std::string();
}

void XeAssetStorage::reportMetric(const XeUUID&, XeAssetType::EType, const std::string&, const XeUUID&,
                                  std::int32_t, std::int32_t, const char*, std::int32_t, const std::string&)
{
    XE_DEBUGS("AssetStorage") << "Couldn't store XeAssetStoreage::reportMetric - no metrics_recipient";
}

const char* XeAssetStorage::getErrorString(std::int32_t status)
{
    switch (status)
    {
    case ERR_NONE:
        return "No error";
    case ERR_ASSET_REQUEST_FAILED:
        return "Asset request: failed";
    case ERR_ASSET_NONEXISTENT_FILE:
        return "Asset request: non-existent file";
    case ERR_ASSET_NOT_IN_DATABASE:
        return "Asset request: asset not found in database";
    case ERR_END_OF_FILE:
        return "End of file";
    case ERR_CANNOT_OPEN_FILE:
        return "Cannot open file";
    case ERR_FILE_NOT_FOUND:
        return "File not found";
    case ERR_TRANSFER_TIMEOUT:
        return "File transfer timeout";
    case ERR_CIRCUIT_GONE:
        return "Circuit gone";
    case ERR_PRICE_MISMATCH:
        return "Viewer and server do not agree on price";
    default:
        return "Unknown status";
    }
}
