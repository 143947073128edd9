#include "xeviewerassetstorage.h"

#include "message_prehash.h"
#include "xeapp.h"
#include "xecoproceduremanager.h"
#include "xecorehttputil.h"
#include "xeerror.h"
#include "xeeventcoro.h"
#include "xeevents.h"
#include "xefile.h"
#include "xefilesystem.h"
#include "xememory.h"
#include "xemessagesystem.h"
#include "xetimer.h"
#include "xeviewerassetstats.h"

#include "httpoptions.h"
#include "httprequest.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <vector>

namespace
{
const std::string kPoolName = "AssetStorage";
const std::string kCoroName = "XeViewerAssetStorage::assetRequestCoro";

XeViewerAssetStorage::Links sLinks;
// Fetch coroutines alive; it outlives the storage because they can.
std::atomic<std::int32_t> sAssetCoroCount{0};

struct CoroCount
{
    CoroCount() { ++sAssetCoroCount; }
    ~CoroCount() { --sAssetCoroCount; }
    CoroCount(const CoroCount&) = delete;
    CoroCount& operator=(const CoroCount&) = delete;
};

XeViewerAssetStorage::Region* agentRegion()
{
    return sLinks.agentRegion ? sLinks.agentRegion() : nullptr;
}

const char* shortName(XeAssetType::EType type)
{
    return XeAssetType::lookup(type);
}

// The fetch must end without calling anyone: the viewer is going away.
bool fetchAbandoned()
{
    return XeApp::isExiting() || XeApp::isError() || gAssetStorage == nullptr;
}

// The content type class of the material diagnostics line.
std::string contentTypeClass(const XeSD& http_result)
{
    const std::string value = http_result.at("headers").at("content-type").toString();
    const std::string type = value.substr(0, value.find(';'));
    if (type == "application/xesd+xml")
    {
        return "xesd-xml";
    }
    if (type == "application/xesd+binary")
    {
        return "xesd-binary";
    }
    if (type == "application/octet-stream")
    {
        return "octet-stream";
    }
    if (type == "text/html")
    {
        return "html";
    }
    return type.empty() ? "unavailable" : "other";
}
} // namespace

// ---------------------------------------------------------------------------
// Requests

XeViewerAssetRequest::XeViewerAssetRequest(const XeUUID& uuid, XeAssetType::EType type, bool with_http)
    : XeAssetRequest(uuid, type), mViaHttp(with_http)
{
}

XeViewerAssetRequest::~XeViewerAssetRequest()
{
    if (mStatsStartTime != 0)
    {
        XeViewerAssetStats::recordDequeued(getType(), mViaHttp, false);
        XeViewerAssetStats::recordServiced(getType(), mViaHttp, false,
                                           XeTimer::totalMicroseconds() - mStatsStartTime, mBytesReceived);
        mStatsStartTime = 0;
    }
}

// ---------------------------------------------------------------------------
// Construction

void XeViewerAssetStorage::setLinks(Links links)
{
    sLinks = std::move(links);
}

std::int32_t XeViewerAssetStorage::getAssetCoroCount()
{
    return sAssetCoroCount.load();
}

XeViewerAssetStorage::XeViewerAssetStorage(XeMessageSystem* msg, XeXferManager* xfer) : XeAssetStorage(msg, xfer)
{
    XeCoprocedureManager::getInstance()->initializePool(kPoolName);
}

XeViewerAssetStorage::~XeViewerAssetStorage()
{
    if (XeCoprocedureManager::isInitialized())
    {
        XeCoprocedureManager::getInstance()->closePool(kPoolName);
    }
}

// ---------------------------------------------------------------------------
// Fetching

void XeViewerAssetStorage::queueDataRequest(const XeUUID& asset_id, XeAssetType::EType type,
                                            const DownloadCallback& callback, void* user_data, bool duplicate,
                                            bool is_priority)
{
    queueRequestHttp(asset_id, type, callback, user_data, duplicate, is_priority);
}

void XeViewerAssetStorage::queueRequestHttp(const XeUUID& asset_id, XeAssetType::EType type,
                                            const DownloadCallback& callback, void* user_data, bool duplicate,
                                            bool is_priority)
{
    XE_DEBUGS("ViewerAsset") << "Request asset via HTTP " << asset_id << " type " << shortName(type);

    auto* request = new XeViewerAssetRequest(asset_id, type, true);
    request->mDownloadCallback = callback;
    request->mUserData = user_data;
    request->mHighPriority = is_priority;
    if (!duplicate)
    {
        request->mStatsStartTime = XeTimer::totalMicroseconds();
    }
    mPendingDownloads.push_back(request);

    if (!duplicate)
    {
        XeViewerAssetStats::recordEnqueued(type, true, false);
        // A queued fetch may start after the storage is gone: it checks the
        // storage's liveness token before touching it.
        std::weak_ptr<int> alive = mAlive;
        XeCoprocedureManager::getInstance()->enqueueCoprocedure(
            kPoolName, kCoroName,
            [this, alive, asset_id, type](XeCoreHttpUtil::HttpCoroutineAdapter::ptr_t&, const XeUUID&) {
                if (alive.expired())
                {
                    CoroCount counted;
                    XE_WARNS_ONCE("ViewerAsset") << "Asset request fails: asset storage no longer exists";
                    return;
                }
                assetRequestCoro(asset_id, type);
            });
    }
}

std::string XeViewerAssetStorage::makeAssetUrl(const std::string& cap_url, const XeUUID& asset_id,
                                               XeAssetType::EType type)
{
    return cap_url + "/?" + shortName(type) + "_id=" + asset_id.asString();
}

void XeViewerAssetStorage::capsRecvForRegion(const XeUUID& region_id, const std::string& pump_name)
{
    Region* region = sLinks.findRegion ? sLinks.findRegion(region_id) : nullptr;
    if (region)
    {
        mViewerAssetUrl = region->getCapability("ViewerAsset");
    }
    else
    {
        XE_WARNS("ViewerAsset") << "region not found for region_id " << region_id;
    }
    XeEventPumps::getInstance()->post(pump_name, XeSD());
}

bool XeViewerAssetStorage::waitForCapabilities(Region* region, const std::weak_ptr<int>& alive)
{
    XE_WARNS_ONCE("ViewerAsset") << "Waiting for capabilities";
    XeEventStream stream("waitForCaps", true);
    const std::string pump_name = stream.getName();
    // The storage may be gone by the time the notice comes: it goes through
    // the global pointer, and to a pump that then no longer exists.
    region->setCapabilitiesReceivedCallback([pump_name](const XeUUID& id) {
        if (auto* storage = dynamic_cast<XeViewerAssetStorage*>(gAssetStorage))
        {
            storage->capsRecvForRegion(id, pump_name);
        }
        else
        {
            XeEventPumps::getInstance()->post(pump_name, XeSD());
        }
    });
    xecoro::postAndSuspend(XeSD(), XeEventPumpOrPumpName(), stream, XeSD());
    if (alive.expired() || fetchAbandoned())
    {
        return false;
    }
    XE_WARNS_ONCE("ViewerAsset") << "capsRecv got event";
    XE_WARNS_ONCE("ViewerAsset") << "region " << static_cast<const void*>(agentRegion()) << " mViewerAssetUrl "
                                 << mViewerAssetUrl;
    return true;
}

void XeViewerAssetStorage::assetRequestCoro(const XeUUID& asset_id, XeAssetType::EType type)
{
    CoroCount counted;
    // After each wait the storage may be gone (and another one may stand
    // in gAssetStorage): only this token tells whether it still lives.
    const std::weak_ptr<int> alive = mAlive;
    if (!gAssetStorage)
    {
        XE_WARNS_ONCE("ViewerAsset") << "Asset request fails: asset storage no longer exists";
        return;
    }
    ++mCountStarted;

    Region* region = agentRegion();
    if (!region)
    {
        XE_WARNS_ONCE("ViewerAsset") << "Asset request fails: no region set";
        completePendingDownloads(asset_id, type, asset_id, type, ERR_ASSET_REQUEST_FAILED, XeExtStat::None, 0.0);
        return;
    }
    if (!region->capabilitiesReceived() && !waitForCapabilities(region, alive))
    {
        return;
    }
    if (mViewerAssetUrl.empty())
    {
        if (Region* current = agentRegion())
        {
            mViewerAssetUrl = current->getCapability("ViewerAsset");
        }
    }
    if (mViewerAssetUrl.empty())
    {
        XE_WARNS_ONCE("ViewerAsset") << "asset request fails: caps received but no viewer asset cap found";
        completePendingDownloads(asset_id, type, asset_id, type, ERR_ASSET_REQUEST_FAILED, XeExtStat::None, 0.0);
        return;
    }

    const std::string url = makeAssetUrl(mViewerAssetUrl, asset_id, type);
    XE_DEBUGS("ViewerAsset") << "request url: " << url;

    auto adapter = std::make_shared<XeCoreHttpUtil::HttpCoroutineAdapter>("assetRequestCoro", ASSET_POLICY_CLASS);
    auto request = std::make_shared<XeCore::HttpRequest>();
    auto options = std::make_shared<XeCore::HttpOptions>();
    auto headers = std::make_shared<XeCore::HttpHeaders>();
    if (type == XeAssetType::AT_MATERIAL)
    {
        options->setWantHeaders(true);
    }
    const XeSD result = adapter->getRawAndSuspend(request, url, options, headers);
    if (alive.expired() || fetchAbandoned())
    {
        return;
    }

    ++mCountCompleted;
    std::int32_t status = ERR_NONE;
    XeExtStat ext_status = XeExtStat::None;
    double bytes = 0.0;
    storeReply(asset_id, type, result, url, status, ext_status, bytes);
    completePendingDownloads(asset_id, type, asset_id, type, status, ext_status, bytes);
}

void XeViewerAssetStorage::storeReply(const XeUUID& asset_id, XeAssetType::EType type, const XeSD& result,
                                      const std::string& url, std::int32_t& status, XeExtStat& ext_status,
                                      double& bytes)
{
    const XeSD& http_result = result.at(XeCoreHttpUtil::HttpCoroutineAdapter::KEY_HTTP_RESULT);
    const XeCore::HttpStatus http_status = XeCoreHttpUtil::HttpCoroutineAdapter::getStatusFromXeSD(http_result);
    const bool has_raw = result.hasKey(XeCoreHttpUtil::HttpCoroutineAdapter::KEY_RAW);
    const XeSD& raw = result.at(XeCoreHttpUtil::HttpCoroutineAdapter::KEY_RAW);

    if (type == XeAssetType::AT_MATERIAL)
    {
        XE_INFOS("AssetDiag") << "Material transfer: transport=ViewerAsset status=" << http_status.toTerseString()
                              << " binary_body=" << (raw.isBinary() ? 1 : 0)
                              << " content_type_class=" << contentTypeClass(http_result)
                              << " bytes=" << (raw.isBinary() ? raw.toBinary().size() : 0);
    }

    status = ERR_ASSET_REQUEST_FAILED;
    ext_status = XeExtStat::None;
    bytes = 0.0;
    if (!http_status)
    {
        XE_DEBUGS("ViewerAsset") << "request failed, status " << http_status.toTerseString();
        return;
    }
    if (!has_raw)
    {
        XE_DEBUGS("ViewerAsset") << "request failed, no data returned!";
        return;
    }
    if (!raw.isBinary())
    {
        XE_DEBUGS("ViewerAsset") << "request failed, invalid data format!";
        return;
    }
    XE_DEBUGS("ViewerAsset") << "request succeeded, url " << url;
    const XeSD::Binary& data = raw.toBinary();
    // Cache files hold at most 2 GiB - 1 bytes; a larger body counts as bad.
    const std::int32_t size =
        data.size() > static_cast<std::size_t>(INT32_MAX) ? 0 : static_cast<std::int32_t>(data.size());
    if (size <= 0)
    {
        XE_WARNS("ViewerAsset") << "bad size";
        return;
    }

    mTotalBytesFetched += size;
    bytes = size;
    // Written under a fresh id first, so that no reader ever sees a partly
    // written asset under its real id.
    const XeUUID temp_id = XeUUID::generateNewID();
    XeFileSystem file(temp_id, type, XeFileSystem::WRITE);
    if (!file.write(data.data(), size))
    {
        XE_WARNS("ViewerAsset") << "Failure in vf.write()";
        file.remove();
        ext_status = XeExtStat::CacheCorrupt;
        return;
    }
    if (!file.rename(asset_id, type))
    {
        XE_WARNS("ViewerAsset") << "rename failed";
        file.remove();
        ext_status = XeExtStat::CacheCorrupt;
        return;
    }
    ++mCountSucceeded;
    status = ERR_NONE;
}

// ---------------------------------------------------------------------------
// Storing

void XeViewerAssetStorage::storeAssetData(const XeUUID& transaction_id, XeAssetType::EType type,
                                          const UploadCallback& callback, void* user_data, bool temp_file,
                                          bool is_priority, bool store_local)
{
    const XeUUID secure_session = sLinks.secureSessionId ? sLinks.secureSessionId() : XeUUID();
    const XeUUID asset_id = transaction_id.combine(secure_session);
    XE_DEBUGS("AssetStorage") << "XeViewerAssetStorage::storeAssetData (legacy) " << transaction_id << ":"
                              << shortName(type) << " ASSET_ID: " << asset_id;
    auto fail = [&](std::int32_t status, XeExtStat ext_status) {
        if (callback)
        {
            callback(asset_id, user_data, status, ext_status);
        }
    };

    if (!mUpstreamHost.isValid())
    {
        XE_WARNS("AssetStorage") << "Attempt to move asset store request upstream w/o valid upstream provider";
        reportMetric(asset_id, type, std::string(), XeUUID(), 0, 14, __FILE__, __LINE__, "No upstream provider");
        fail(ERR_CIRCUIT_GONE, XeExtStat::NoUpstream);
        return;
    }
    if (!XeFileSystem::exists(asset_id, type))
    {
        XE_WARNS("AssetStorage") << "AssetStorage: attempt to upload non-existent vfile " << asset_id << ":"
                                 << shortName(type);
        reportMetric(asset_id, type, std::string(), XeUUID(), 0, 12, __FILE__, __LINE__, "Missing cache file");
        fail(ERR_ASSET_NONEXISTENT_FILE, XeExtStat::MissingCacheFile);
        return;
    }

    XeFileSystem vfile(asset_id, type, XeFileSystem::READ);
    const std::int32_t size = vfile.getSize();
    auto* request = new XeAssetRequest(asset_id, type);
    request->mUploadCallback = callback;
    request->mUserData = user_data;
    if (size <= 0)
    {
        XE_WARNS("AssetStorage")
            << "XeViewerAssetStorage::storeAssetData()  Data _should_ already be in the cache, but it's not! "
            << asset_id;
        delete request;
        fail(ERR_ASSET_REQUEST_FAILED, XeExtStat::CacheCorrupt);
        return;
    }

    reportMetric(asset_id, type, std::string(), XeUUID(), size, 1, __FILE__, __LINE__, "Upload request");
    if (is_priority)
    {
        mPendingUploads.push_front(request);
    }
    else
    {
        mPendingUploads.push_back(request);
    }

    std::vector<std::uint8_t> data;
    if (size + 100 < 1200)
    {
        data.resize(static_cast<std::size_t>(size));
        if (!vfile.read(data.data(), size) || vfile.getLastBytesRead() != size)
        {
            XE_WARNS("AssetStorage") << "Probable corruption in cache file, aborting store asset data";
            mPendingUploads.remove(request);
            delete request;
            fail(ERR_ASSET_NONEXISTENT_FILE, XeExtStat::CacheCorrupt);
            return;
        }
        request->mDataSentInFirstPacket = true;
    }
    sendUploadRequest(transaction_id, type, temp_file, store_local, data);
}

void XeViewerAssetStorage::sendUploadRequest(const XeUUID& transaction_id, XeAssetType::EType type,
                                             bool temp_file, bool store_local,
                                             const std::vector<std::uint8_t>& data)
{
    if (!mMessageSystem)
    {
        return;
    }
    mMessageSystem->newMessageFast(_PREHASH_AssetUploadRequest);
    mMessageSystem->nextBlockFast(_PREHASH_AssetBlock);
    mMessageSystem->addUUIDFast(_PREHASH_TransactionID, transaction_id);
    mMessageSystem->addS8Fast(_PREHASH_Type, static_cast<std::int8_t>(type));
    mMessageSystem->addBOOLFast(_PREHASH_Tempfile, temp_file);
    mMessageSystem->addBOOLFast(_PREHASH_StoreLocal, store_local);
    mMessageSystem->addBinaryDataFast(_PREHASH_AssetData, data.data(), static_cast<std::int32_t>(data.size()));
    mMessageSystem->sendReliable(mUpstreamHost);
}

void XeViewerAssetStorage::storeAssetData(const std::string& filename, const XeUUID& transaction_id,
                                          XeAssetType::EType type, const UploadCallback& callback, void* user_data,
                                          bool temp_file, bool is_priority)
{
    if (filename.empty())
    {
        XE_ERRS() << "No filename specified";
        return;
    }
    const XeUUID secure_session = sLinks.secureSessionId ? sLinks.secureSessionId() : XeUUID();
    const XeUUID asset_id = transaction_id.combine(secure_session);
    XE_DEBUGS("AssetStorage") << "XeViewerAssetStorage::storeAssetData (legacy)" << asset_id << ":"
                              << shortName(type);
    XE_DEBUGS("AssetStorage") << "ASSET_ID: " << asset_id;

    std::FILE* in = XeFile::fopen(filename, "rb");
    long size = 0;
    if (in && std::fseek(in, 0, SEEK_END) == 0)
    {
        size = std::ftell(in);
        std::fseek(in, 0, SEEK_SET);
    }
    if (!in || size <= 0)
    {
        if (in)
        {
            std::fclose(in);
        }
        reportMetric(asset_id, type, filename, XeUUID(), 0, 15, __FILE__, __LINE__,
                     "The file didn't exist or was zero length");
        if (callback)
        {
            callback(asset_id, user_data, ERR_CANNOT_OPEN_FILE, XeExtStat::BadSourceFile);
        }
        return;
    }

    auto* record = new XeLegacyCallbackRecord;
    record->mUploadCallback = callback;
    record->mUserData = user_data;

    // A file left from an earlier try of the same transaction would have
    // this copy appended to it and be sent corrupt: start from nothing.
    XeFileSystem::deleteFile(asset_id, type, ENOENT);
    XeFileSystem file(asset_id, type, XeFileSystem::APPEND);
    std::vector<std::uint8_t> chunk(65536);
    std::size_t got = 0;
    while ((got = std::fread(chunk.data(), 1, chunk.size(), in)) > 0)
    {
        file.write(chunk.data(), static_cast<std::int32_t>(got));
    }
    std::fclose(in);
    if (temp_file)
    {
        XeFile::remove(filename);
    }

    storeAssetData(transaction_id, type, &XeAssetStorage::legacyUploadCompleteCallback, record, temp_file,
                   is_priority, false);
}

void XeViewerAssetStorage::logAssetStorageInfo()
{
    XeMemory::logMemoryInfo(true);
    XE_INFOS("AssetStorage") << "Active coros " << sAssetCoroCount.load();
    XE_INFOS("AssetStorage") << "mPendingDownloads size " << mPendingDownloads.size();
    XE_INFOS("AssetStorage") << "mCountStarted " << mCountStarted;
    XE_INFOS("AssetStorage") << "mCountCompleted " << mCountCompleted;
    XE_INFOS("AssetStorage") << "mCountSucceeded " << mCountSucceeded;
    XE_INFOS("AssetStorage") << "mTotalBytesFetched " << mTotalBytesFetched;
}
