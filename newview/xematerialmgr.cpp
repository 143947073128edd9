#include "xematerialmgr.h"

#include "httpresponse.h"
#include "xecorehttputil.h"

#include "xecoros.h"
#include "xeerror.h"
#include "xeeventcoro.h"
#include "xeevents.h"
#include "xeframestopwatch.h"
#include "xeidlecallbacks.h"
#include "xesdformatter.h"
#include "xesdnotationformatter.h"
#include "xesdzip.h"

#include <climits>
#include <sstream>
#include <vector>

namespace
{
const char* const MATERIALS_CAPABILITY_NAME = "RenderMaterials";
const char* const MATERIALS_CAP_ZIP_FIELD = "Zipped";
const char* const MATERIALS_CAP_FULL_PER_FACE_FIELD = "FullMaterialsPerFace";
const char* const MATERIALS_CAP_FACE_FIELD = "Face";
const char* const MATERIALS_CAP_MATERIAL_FIELD = "Material";
const char* const MATERIALS_CAP_OBJECT_ID_FIELD = "ID";
const char* const MATERIALS_CAP_MATERIAL_ID_FIELD = "ID";

// The per-transaction limit when the simulator names none.
constexpr int MATERIALS_DEFAULT_LIMIT = 50;

XeMaterialMgr::Hooks& hooks()
{
    static XeMaterialMgr::Hooks sHooks;
    return sHooks;
}

double now()
{
    return XeFrameStopwatch::totalSeconds();
}

// The type in the high 16 bits and the code in the low 16.
std::uint32_t statusNumber(const XeCore::HttpStatus& status)
{
    return (std::uint32_t(status.getType()) << 16) | std::uint16_t(status.getStatus());
}

std::string prettyNotation(const XeSD& value)
{
    std::ostringstream out;
    XeSDNotationFormatter().format(value, out, XeSDFormatter::FORMAT_PRETTY | XeSDFormatter::FORMAT_HEX_BINARY);
    return out.str();
}

// The value zipped into a request body, or an undefined value (logged) when
// it cannot be compressed.
XeSD zippedBody(const XeSD& payload)
{
    const std::string zipped = zip_xesd(payload);
    if (zipped.empty())
    {
        // Compression failing is no reason to end the program: the batch is
        // dropped and its ids come back once their pending marks lapse.
        XE_WARNS("Materials") << "cannot zip XeSD binary content";
        return XeSD();
    }
    XeSD body = XeSD::newMap();
    body[MATERIALS_CAP_ZIP_FIELD] = XeSD::Binary(zipped.begin(), zipped.end());
    return body;
}
} // namespace

std::size_t hash_value(const FaceMaterialKey& key)
{
    std::uint64_t first = 0;
    std::uint64_t last = 0;
    const std::uint8_t* bytes = key.materialID.get();
    for (int i = 7; i >= 0; --i)
    {
        first = (first << 8) | bytes[i];
        last = (last << 8) | bytes[8 + i];
    }
    const std::uint32_t factor = key.face + 1;
    return std::size_t((first ^ last) * std::uint64_t(factor));
}

// ---------------------------------------------------------------------------

XeMaterialHttpHandler::XeMaterialHttpHandler(const std::string& method, const CallbackFunction& cb)
    : mMethodName(method), mResultCallback(cb)
{
}

void XeMaterialHttpHandler::onSuccess(XeCore::HttpResponse*, const XeSD& content)
{
    XE_DEBUGS("Materials") << "";
    mResultCallback(true, content);
}

void XeMaterialHttpHandler::onFailure(XeCore::HttpResponse* response, XeCore::HttpStatus status)
{
    const std::string rule(74, '-');
    XE_WARNS("Materials") << "\n"
                          << rule << "\n"
                          << mMethodName << " Error[" << statusNumber(status) << "] cannot access cap '"
                          << MATERIALS_CAPABILITY_NAME << "'\n  with url '"
                          << (response ? response->getRequestURL() : std::string()) << "' because "
                          << status.toString() << "\n"
                          << rule;
    mResultCallback(false, XeSD());
}

// ---------------------------------------------------------------------------

void XeMaterialMgr::setHooks(const Hooks& h)
{
    hooks() = h;
}

XeMaterialMgr::XeMaterialMgr()
    : mRequest(std::make_shared<XeCore::HttpRequest>()),
      mHeaders(std::make_shared<XeCore::HttpHeaders>()),
      mOptions(std::make_shared<XeCore::HttpOptions>()),
      mPolicyId(hooks().policyId)
{
    mMaterialCache[XeMaterialID::null] = XePointer<XeMaterial>();
    idle_callbacks.add(&XeMaterialMgr::onIdle, this);
    if (hooks().addRegionRemovedCallback)
    {
        mRegionRemovedConnection =
            hooks().addRegionRemovedCallback([this](Region& region) { handleRegionRemoved(region); });
    }
}

XeMaterialMgr::~XeMaterialMgr()
{
    idle_callbacks.remove(&XeMaterialMgr::onIdle, this);
}

void XeMaterialMgr::onIdle(void* data)
{
    static_cast<XeMaterialMgr*>(data)->idleUpdate();
}

XeMaterialMgr::Region* XeMaterialMgr::findRegion(const XeUUID& regionId) const
{
    return hooks().getRegionFromID ? hooks().getRegionFromID(regionId) : nullptr;
}

int XeMaterialMgr::materialsLimit(const Region& region)
{
    // A limit below one would leave every batch empty and the queue full
    // for ever, sending empty requests each throttle period.
    const int limit = region.maxMaterialsPerTransaction();
    return limit > 0 ? limit : MATERIALS_DEFAULT_LIMIT;
}

// ---------------------------------------------------------------------------
// Per-face fetch

bool XeMaterialMgr::isMaterialFetchPending(const XeUUID& regionId, const XeMaterialID& materialID) const
{
    auto it = mPendingMaterialFetches.find({regionId, materialID});
    return it != mPendingMaterialFetches.end() && now() < it->second + MATERIALS_GET_TIMEOUT;
}

void XeMaterialMgr::markMaterialFetchPending(const XeUUID& regionId, const XeMaterialID& materialID)
{
    mPendingMaterialFetches[{regionId, materialID}] = now();
}

bool XeMaterialMgr::isRegionFetchPending(const XeUUID& regionId) const
{
    auto it = mPendingRegionFetches.find(regionId);
    return it != mPendingRegionFetches.end() && now() < it->second + MATERIALS_GETALL_TIMEOUT;
}

boost::signals2::connection XeMaterialMgr::getTE(const XeUUID& regionId, const XeMaterialID& materialID,
                                                 std::uint32_t face, const FaceMaterialSignal::slot_type& cb)
{
    auto cached = mMaterialCache.find(materialID);
    if (cached != mMaterialCache.end())
    {
        XE_DEBUGS("Materials") << "region " << regionId << " found materialid " << materialID;
        FaceMaterialSignal signal;
        signal.connect(cb);
        signal(materialID, cached->second, face);
        return boost::signals2::connection();
    }

    if (!isMaterialFetchPending(regionId, materialID))
    {
        if (mGetQueue.find(regionId) == mGetQueue.end())
        {
            XE_DEBUGS("Materials") << "mGetQueue inserting region " << regionId;
            mGetQueue[regionId];
        }
        XE_DEBUGS("Materials") << "adding material id " << materialID;
        mGetQueue[regionId].insert(materialID);
        markMaterialFetchPending(regionId, materialID);
    }

    auto& signal = mFaceCallbacks[FaceMaterialKey{face, materialID}];
    if (!signal)
    {
        signal = std::make_unique<FaceMaterialSignal>();
    }
    return signal->connect(cb, boost::signals2::at_back);
}

void XeMaterialMgr::getAll(const XeUUID& regionId)
{
    if (isRegionFetchPending(regionId))
    {
        XE_DEBUGS("Materials") << "already pending for region " << regionId;
        return;
    }
    XE_DEBUGS("Materials") << "queuing for region " << regionId;
    mRegionFetchQueue.insert(regionId);
}

void XeMaterialMgr::put(const XeUUID& objectId, std::uint8_t face, const XeMaterial& material)
{
    if (mPutQueue.find(objectId) == mPutQueue.end())
    {
        XE_DEBUGS("Materials") << "mPutQueue insert object " << objectId;
        mPutQueue[objectId];
    }
    mPutQueue[objectId].insert_or_assign(face, material);
}

void XeMaterialMgr::removeMaterial(const XeUUID& objectId, std::uint8_t face)
{
    put(objectId, face, XeMaterial::null);
}

// ---------------------------------------------------------------------------
// The idle step

void XeMaterialMgr::idleUpdate()
{
    if (!mGetQueue.empty())
    {
        processGetQueue();
    }
    if (!mRegionFetchQueue.empty())
    {
        launchGetAllRequests();
    }
    if (!mPutQueue.empty())
    {
        processPutQueue();
    }
    mRequest->update(0);
}

void XeMaterialMgr::processGetQueue()
{
    for (auto loopRegion = mGetQueue.begin(); loopRegion != mGetQueue.end();)
    {
        auto itRegion = loopRegion++;
        const XeUUID regionId = itRegion->first;
        if (isRegionFetchPending(regionId))
        {
            continue;
        }

        Region* region = findRegion(regionId);
        if (!region)
        {
            XE_WARNS("Materials") << "Unknown region with id " << regionId.asString();
            mGetQueue.erase(itRegion);
            continue;
        }
        if (!region->capabilitiesReceived() || !region->materialsCapThrottleExpired())
        {
            continue;
        }
        if (mRegionsFetched.find(regionId) == mRegionsFetched.end())
        {
            XE_DEBUGS("Materials") << "calling getAll for " << region->getName();
            getAll(regionId);
            continue;
        }

        const std::string capURL = region->getCapability(MATERIALS_CAPABILITY_NAME);
        if (capURL.empty())
        {
            XE_WARNS("Materials") << "Capability '" << MATERIALS_CAPABILITY_NAME << "' is not defined on region '"
                                  << region->getName() << "'";
            mGetQueue.erase(itRegion);
            continue;
        }

        XeSD materialsData = XeSD::newArray();
        const std::size_t limit = std::size_t(materialsLimit(*region));
        MaterialSet& materials = itRegion->second;
        while (materialsData.size() < limit && !materials.empty())
        {
            const XeMaterialID id = *materials.begin();
            materialsData.pushBack(id.toSD());
            markMaterialFetchPending(regionId, id);
            materials.erase(materials.begin());
        }
        if (materials.empty())
        {
            mGetQueue.erase(itRegion);
        }

        const XeSD postData = zippedBody(materialsData);
        if (postData.isUndefined())
        {
            continue;
        }
        auto handler = std::make_shared<XeMaterialHttpHandler>(
            "POST", [this, regionId](bool success, const XeSD& content) { onGetResponse(success, content, regionId); });

        XE_DEBUGS("Materials") << "POSTing to region '" << region->getName() << "' at '" << capURL << " for "
                               << materialsData.size() << " materials." << "\ndata: " << prettyNotation(materialsData);

        const XeCore::HttpHandle handle = XeCoreHttpUtil::requestPostWithXeSD(mRequest, mPolicyId, capURL, postData,
                                                                               mOptions, mHeaders, handler);
        if (handle == XeCore::HTTP_HANDLE_INVALID)
        {
            // A refused request must not end the program: the batch's ids stay
            // pending and are asked for again once their marks lapse.
            const XeCore::HttpStatus status = mRequest->getStatus();
            XE_WARNS("Meterials") << "Failed to execute material POST. Status = " << statusNumber(status) << "\""
                                  << status.toString() << "\"";
        }
        region->resetMaterialsCapThrottle();
    }
}

void XeMaterialMgr::launchGetAllRequests()
{
    while (!mRegionFetchQueue.empty())
    {
        const XeUUID regionId = *mRegionFetchQueue.begin();
        mRegionFetchQueue.erase(mRegionFetchQueue.begin());
        // Recorded before the launch: the coroutine runs up to its first
        // suspension inside the launch and may already have finished.
        mPendingRegionFetches[regionId] = now();
        XeCoros::getInstance()->launch("XeMaterialMgr::processGetAllQueueCoro",
                                       [this, regionId] { processGetAllQueueCoro(regionId); });
    }
}

void XeMaterialMgr::processGetAllQueueCoro(XeUUID regionId)
{
    Region* region = findRegion(regionId);
    if (!region)
    {
        XE_WARNS("Materials") << "Unknown region with id " << regionId.asString();
        clearRegionQueues(regionId);
        return;
    }

    if (!region->capabilitiesReceived())
    {
        XeEventStream capsRecv("waitForCaps", true);
        const std::string pumpName = capsRecv.getName();
        auto waitEntry = mCapsWaits.emplace(regionId, pumpName);
        boost::signals2::scoped_connection capsConnection = region->addCapabilitiesReceivedCallback(
            [regionId, pumpName](const XeUUID& id) { onRegionCapsReceived(id, regionId, pumpName); });
        xecoro::postAndSuspend(XeSD(), XeEventPumpOrPumpName(), capsRecv, XeSD());
        mCapsWaits.erase(waitEntry);

        region = findRegion(regionId);
        if (!region)
        {
            XE_WARNS("Materials") << "Region with ID " << regionId << " is no longer valid.";
            return;
        }
    }

    const std::string capURL = region->getCapability(MATERIALS_CAPABILITY_NAME);
    if (capURL.empty())
    {
        XE_WARNS("Materials") << "Capability '" << MATERIALS_CAPABILITY_NAME
                              << "' is not defined on the current region '" << region->getName() << "'";
        clearRegionQueues(regionId);
        return;
    }

    XE_DEBUGS("Materials") << "GET all for region " << regionId << "url " << capURL;

    XeCoreHttpUtil::HttpCoroutineAdapter adapter("processGetAllQueue", XeCore::POLICY_CLASS_DEFAULT);
    auto request = std::make_shared<XeCore::HttpRequest>();
    const XeSD result = adapter.getAndSuspend(request, capURL, std::make_shared<XeCore::HttpOptions>(),
                                              std::make_shared<XeCore::HttpHeaders>());

    const XeCore::HttpStatus status = XeCoreHttpUtil::HttpCoroutineAdapter::getStatusFromXeSD(
        result.at(XeCoreHttpUtil::HttpCoroutineAdapter::KEY_HTTP_RESULT));
    if (!status)
    {
        onGetAllResponse(false, XeSD(), regionId);
    }
    else
    {
        onGetAllResponse(true, result, regionId);
    }

    region = findRegion(regionId);
    if (!region)
    {
        XE_WARNS("Materials") << "Region with ID " << regionId << " is no longer valid.";
        return;
    }
    region->resetMaterialsCapThrottle();
}

void XeMaterialMgr::onRegionCapsReceived(const XeUUID& regionId, const XeUUID& awaitedRegionId,
                                         const std::string& pumpName)
{
    if (regionId == awaitedRegionId)
    {
        XeEventPumps::getInstance()->post(pumpName, XeSD());
    }
}

// ---------------------------------------------------------------------------
// Store

void XeMaterialMgr::processPutQueue()
{
    struct Collected
    {
        Region* region;
        XeSD faces;
    };
    std::map<XeUUID, Collected> requests;

    for (auto loopQueue = mPutQueue.begin(); loopQueue != mPutQueue.end();)
    {
        auto itQueue = loopQueue++;
        const XeUUID& objectId = itQueue->first;
        const std::optional<Object> object =
            objectId.isZero() || !hooks().findObject ? std::nullopt : hooks().findObject(objectId);
        if (!object)
        {
            XE_WARNS("Materials") << "Object is NULL";
            mPutQueue.erase(itQueue);
            continue;
        }
        Region* region = object->region;
        if (!region)
        {
            XE_WARNS("Materials") << "Object region is NULL";
            mPutQueue.erase(itQueue);
            continue;
        }
        if (!region->capabilitiesReceived() || !region->materialsCapThrottleExpired())
        {
            continue;
        }

        auto collected = requests.try_emplace(region->getRegionID(), Collected{region, XeSD::newArray()}).first;
        XeSD& faceList = collected->second.faces;
        const std::size_t limit = std::size_t(materialsLimit(*region));
        auto& faces = itQueue->second;
        while (faceList.size() < limit && !faces.empty())
        {
            auto itFace = faces.begin();
            XeSD faceData = XeSD::newMap();
            faceData[MATERIALS_CAP_FACE_FIELD] = XeSD::Integer(itFace->first);
            // The local id travels bit for bit in the signed 32-bit integer.
            faceData[MATERIALS_CAP_OBJECT_ID_FIELD] = XeSD::Integer(std::int32_t(object->localID));
            if (itFace->second != XeMaterial::null)
            {
                faceData[MATERIALS_CAP_MATERIAL_FIELD] = itFace->second.asXeSD();
            }
            faceList.pushBack(faceData);
            faces.erase(itFace);
        }
        if (faces.empty())
        {
            mPutQueue.erase(itQueue);
        }
    }

    for (auto& [regionId, collected] : requests)
    {
        if (collected.faces.size() > 0)
        {
            sendPut(*collected.region, collected.faces);
        }
    }
}

void XeMaterialMgr::sendPut(Region& region, const XeSD& faceList)
{
    const std::string capURL = region.getCapability(MATERIALS_CAPABILITY_NAME);
    if (capURL.empty())
    {
        XE_WARNS("Materials") << "Capability '" << MATERIALS_CAPABILITY_NAME << "' is not defined on region '"
                              << region.getName() << "'";
        return;
    }

    XeSD materialsData = XeSD::newMap();
    materialsData[MATERIALS_CAP_FULL_PER_FACE_FIELD] = faceList;
    const XeSD putData = zippedBody(materialsData);
    if (putData.isUndefined())
    {
        return;
    }
    XE_DEBUGS("Materials") << "put for " << faceList.size() << " faces to region " << region.getName();

    auto handler = std::make_shared<XeMaterialHttpHandler>(
        "PUT", [this](bool success, const XeSD& content) { onPutResponse(success, content); });
    const XeCore::HttpHandle handle =
        XeCoreHttpUtil::requestPutWithXeSD(mRequest, mPolicyId, capURL, putData, mOptions, mHeaders, handler);
    if (handle == XeCore::HTTP_HANDLE_INVALID)
    {
        // The faces of a refused request are lost, as those of a failed one.
        const XeCore::HttpStatus status = mRequest->getStatus();
        XE_WARNS("Meterials") << "Failed to execute material PUT. Status = " << statusNumber(status) << "\""
                              << status.toString() << "\"";
    }
    region.resetMaterialsCapThrottle();
}

// ---------------------------------------------------------------------------
// Replies

bool XeMaterialMgr::unzipReply(const XeSD& content, XeSD& out)
{
    // unzip_xesd itself bounds the inflated size and the number of values,
    // so a small reply cannot grow without limit.
    const XeSD::Binary& zipped = content.at(MATERIALS_CAP_ZIP_FIELD).toBinary();
    XeSDUnzipResult code = UNZIP_DATA_ERROR;
    if (zipped.size() <= std::size_t(INT32_MAX))
    {
        code = unzip_xesd(out, zipped.data(), std::int32_t(zipped.size()));
    }
    if (code != UNZIP_OK)
    {
        XE_WARNS("Materials") << "Cannot unzip XeSD binary content: " << code;
        return false;
    }
    return true;
}

std::optional<XeMaterialID> XeMaterialMgr::replyElementID(const XeSD& element)
{
    const XeSD& id = element.at(MATERIALS_CAP_MATERIAL_ID_FIELD);
    if (!id.isBinary() || id.toBinary().size() != XeMaterialID::MATERIAL_ID_SIZE)
    {
        XE_WARNS("Materials") << "Skipping a material without a 16-byte id";
        return std::nullopt;
    }
    return XeMaterialID(id);
}

bool XeMaterialMgr::openReply(bool success, const XeSD& content, XeSD& response)
{
    if (!success)
    {
        XE_WARNS("Materials") << "failed";
        return false;
    }
    if (!unzipReply(content, response))
    {
        return false;
    }
    XE_DEBUGS("Materials") << "response has " << response.size() << " materials";
    return true;
}

void XeMaterialMgr::onGetResponse(bool success, const XeSD& content, const XeUUID& regionId)
{
    XeSD response;
    if (!openReply(success, content, response) || !response.isArray())
    {
        return;
    }
    for (auto it = response.arrayBegin(); it != response.arrayEnd(); ++it)
    {
        if (auto id = replyElementID(*it))
        {
            setMaterial(regionId, *id, it->at(MATERIALS_CAP_MATERIAL_FIELD));
        }
    }
}

void XeMaterialMgr::onGetAllResponse(bool success, const XeSD& content, const XeUUID& regionId)
{
    XeSD response;
    if (!openReply(success, content, response))
    {
        return;
    }

    if (response.isArray())
    {
        for (auto it = response.arrayBegin(); it != response.arrayEnd(); ++it)
        {
            auto id = replyElementID(*it);
            if (!id)
            {
                continue;
            }
            // Looked up afresh: a callback fired by setMaterial may queue ids.
            auto itQueue = mGetQueue.find(regionId);
            if (itQueue != mGetQueue.end())
            {
                itQueue->second.erase(*id);
            }
            setMaterial(regionId, *id, it->at(MATERIALS_CAP_MATERIAL_FIELD));
        }
    }

    auto itQueue = mGetQueue.find(regionId);
    if (itQueue != mGetQueue.end() && itQueue->second.empty())
    {
        mGetQueue.erase(itQueue);
    }
    XE_DEBUGS("Materials") << "recording that getAll has been done for region id " << regionId;
    mRegionsFetched.insert(regionId);
    mPendingRegionFetches.erase(regionId);
}

void XeMaterialMgr::onPutResponse(bool success, const XeSD& content)
{
    // Only the log of the element count is of use.
    XeSD response;
    openReply(success, content, response);
}

XePointer<XeMaterial> XeMaterialMgr::setMaterial(const XeUUID& regionId, const XeMaterialID& materialID,
                                                 const XeSD& materialData)
{
    XE_DEBUGS("Materials") << "region " << regionId << " material id " << materialID;
    auto it = mMaterialCache.find(materialID);
    if (it == mMaterialCache.end())
    {
        XE_DEBUGS("Materials") << "new material";
        it = mMaterialCache.emplace(materialID, XePointer<XeMaterial>(new XeMaterial(materialData))).first;
    }
    const XePointer<XeMaterial> material = it->second;
    fireMaterialCallbacks(materialID, material);
    mPendingMaterialFetches.erase({regionId, materialID});
    return material;
}

void XeMaterialMgr::fireMaterialCallbacks(const XeMaterialID& materialID, const XePointer<XeMaterial>& material)
{
    for (std::uint32_t face = 0; face < MAX_FACE_CALLBACK_FACES && !mFaceCallbacks.empty(); ++face)
    {
        auto it = mFaceCallbacks.find(FaceMaterialKey{face, materialID});
        if (it == mFaceCallbacks.end())
        {
            continue;
        }
        // Taken out before the call, so that a slot that asks for materials
        // again cannot invalidate what is being iterated.
        std::unique_ptr<FaceMaterialSignal> signal = std::move(it->second);
        mFaceCallbacks.erase(it);
        (*signal)(materialID, material, face);
    }
}

// ---------------------------------------------------------------------------
// Regions

void XeMaterialMgr::clearRegionQueues(const XeUUID& regionId)
{
    mGetQueue.erase(regionId);
    for (auto it = mPendingMaterialFetches.lower_bound({regionId, XeMaterialID::null});
         it != mPendingMaterialFetches.end() && it->first.first == regionId;)
    {
        it = mPendingMaterialFetches.erase(it);
    }
    mRegionFetchQueue.erase(regionId);
    mRegionsFetched.erase(regionId);
    mPendingRegionFetches.erase(regionId);
}

void XeMaterialMgr::handleRegionRemoved(Region& region)
{
    const XeUUID regionId = region.getRegionID();
    clearRegionQueues(regionId);
    // A fetch-all still waiting for this region's capabilities would wait for
    // ever; waking it lets it see the region gone and end.
    std::vector<std::string> waiting;
    for (auto [it, end] = mCapsWaits.equal_range(regionId); it != end; ++it)
    {
        waiting.push_back(it->second);
    }
    for (const auto& pumpName : waiting)
    {
        XeEventPumps::getInstance()->post(pumpName, XeSD());
    }
}
