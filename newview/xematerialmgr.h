#pragma once

// The process-wide cache and transport of legacy (normal and specular)
// materials. Faces of world objects name their material only by its 16-byte
// id; the manager fetches the data from the region's "RenderMaterials"
// capability, keeps every material it has received for the rest of the run,
// answers the faces waiting for one, and sends the user's face-material
// edits back to the region. Everything runs on the main thread: the idle
// step, the fetch-all coroutines and the HTTP replies (delivered by the idle
// step's update of the request object).
//
// Requests to a region are batched up to the limit the simulator announces,
// compressed, and paced by the region's materials throttle. Before the first
// per-id request to a region, all of the region's materials are fetched at
// once; per-id requests to it wait until that has succeeded.

#include "httpcommon.h"
#include "httpheaders.h"
#include "httpoptions.h"
#include "httprequest.h"
#include "xehttpsdhandler.h"

#include "xematerial.h"
#include "xematerialid.h"
#include "xepointer.h"
#include "xesd.h"
#include "xesingleton.h"
#include "xeuuid.h"

#include <boost/signals2.hpp>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <utility>

// The key of a face waiting for a material: the face index and the awaited
// id. It names no object or region, so one arriving material answers every
// object that waits for it on that face index.
struct FaceMaterialKey
{
    std::uint32_t face = 0;
    XeMaterialID materialID;

    bool operator==(const FaceMaterialKey& other) const
    {
        return face == other.face && materialID == other.materialID;
    }
};

// (first 8 id bytes XOR last 8, each little-endian) * (face + 1), the factor
// computed in 32 bits and the product in 64.
std::size_t hash_value(const FaceMaterialKey& key);

template <>
struct std::hash<FaceMaterialKey>
{
    std::size_t operator()(const FaceMaterialKey& key) const { return hash_value(key); }
};

// Slots take the material id, the material (empty for the null id) and the
// face index.
using FaceMaterialSignal =
    boost::signals2::signal<void(const XeMaterialID&, const XePointer<XeMaterial>&, std::uint32_t)>;

// The handler of one POST or PUT to the capability: logs a failure and hands
// the outcome to its result callback exactly once.
class XeMaterialHttpHandler : public XeHttpSDHandler
{
public:
    using CallbackFunction = std::function<void(bool success, const XeSD& content)>;

    XeMaterialHttpHandler(const std::string& method, const CallbackFunction& cb);
    ~XeMaterialHttpHandler() override = default;

protected:
    void onSuccess(XeCore::HttpResponse* response, const XeSD& content) override;
    void onFailure(XeCore::HttpResponse* response, XeCore::HttpStatus status) override;

private:
    std::string mMethodName;
    CallbackFunction mResultCallback;
};

class XeMaterialMgr : public XeSingleton<XeMaterialMgr>
{
    friend class XeSingleton<XeMaterialMgr>;

public:
    // What the manager needs of a region. The region subsystem's region
    // object implements it (or an adapter does); tests use a fake.
    class Region
    {
    public:
        virtual ~Region() = default;
        virtual XeUUID getRegionID() const = 0;
        // For log lines only.
        virtual std::string getName() const = 0;
        // The capability's URL, empty when the region has none of that name.
        virtual std::string getCapability(const std::string& name) const = 0;
        virtual bool capabilitiesReceived() const = 0;
        // The callback gets the region's id once its capabilities arrive.
        virtual boost::signals2::connection
        addCapabilitiesReceivedCallback(const std::function<void(const XeUUID&)>& cb) = 0;
        // The simulator's "MaxMaterialsPerTransaction", else 50.
        virtual int maxMaterialsPerTransaction() const = 0;
        // The materials request throttle: expired once frame time reaches its
        // expiry; a reset puts the expiry one request period ahead.
        virtual bool materialsCapThrottleExpired() const = 0;
        virtual void resetMaterialsCapThrottle() = 0;
    };

    // What the manager needs of a world object: its region (null when it has
    // none) and its local id within that region.
    struct Object
    {
        Region* region = nullptr;
        std::uint32_t localID = 0;
    };

    // The world, the object list and the application's HTTP set-up, which
    // are installed before the first getInstance(). Any empty function acts
    // as "nothing there": no region, no object, no removal notices.
    struct Hooks
    {
        // The connected region with that id, or null.
        std::function<Region*(const XeUUID&)> getRegionFromID;
        // The world object with that id, if any.
        std::function<std::optional<Object>(const XeUUID&)> findObject;
        // Subscribes to the regions about to be removed from the world.
        std::function<boost::signals2::connection(const std::function<void(Region&)>&)> addRegionRemovedCallback;
        // The policy class reserved for material manager requests.
        XeCore::policy_t policyId = XeCore::POLICY_CLASS_DEFAULT;
    };
    static void setHooks(const Hooks& hooks);

    // A material id stays pending this long after it was queued or requested.
    static constexpr double MATERIALS_GET_TIMEOUT = 300.0;
    // A region's fetch-all is not launched again sooner than this.
    static constexpr double MATERIALS_GETALL_TIMEOUT = 1200.0;
    // Faces 0 to 44 are answered when their material arrives.
    static constexpr std::uint32_t MAX_FACE_CALLBACK_FACES = 45;

    // The material of one face. A cached id is answered before this returns
    // (and the connection is empty); otherwise the callback waits, connected
    // to the one signal of (face, materialID), for the material to arrive.
    boost::signals2::connection getTE(const XeUUID& regionId, const XeMaterialID& materialID, std::uint32_t face,
                                      const FaceMaterialSignal::slot_type& cb);
    // Queues a copy of the material for one face of an object; a later put
    // for the same face before sending replaces it.
    void put(const XeUUID& objectId, std::uint8_t face, const XeMaterial& material);
    // Queues the removal of a face's material.
    void removeMaterial(const XeUUID& objectId, std::uint8_t face);

    // The per-frame step, also reachable for callers that drive it directly.
    void idleUpdate();
    // Forgets everything queued or pending for a region (not the cache).
    void clearRegionQueues(const XeUUID& regionId);
    void handleRegionRemoved(Region& region);

    bool isRegionFetchPending(const XeUUID& regionId) const;
    bool isMaterialFetchPending(const XeUUID& regionId, const XeMaterialID& materialID) const;

private:
    XeMaterialMgr();
    ~XeMaterialMgr() override;
    void mustDeclareAsSingleton() override {}

    static void onIdle(void* data);

    void getAll(const XeUUID& regionId);
    XePointer<XeMaterial> setMaterial(const XeUUID& regionId, const XeMaterialID& materialID,
                                      const XeSD& materialData);
    void processGetQueue();
    void launchGetAllRequests();
    void processGetAllQueueCoro(XeUUID regionId);
    void processPutQueue();
    void sendPut(Region& region, const XeSD& faceList);
    void onGetResponse(bool success, const XeSD& content, const XeUUID& regionId);
    void onGetAllResponse(bool success, const XeSD& content, const XeUUID& regionId);
    void onPutResponse(bool success, const XeSD& content);
    static void onRegionCapsReceived(const XeUUID& regionId, const XeUUID& awaitedRegionId,
                                     const std::string& pumpName);
    void markMaterialFetchPending(const XeUUID& regionId, const XeMaterialID& materialID);
    void fireMaterialCallbacks(const XeMaterialID& materialID, const XePointer<XeMaterial>& material);

    Region* findRegion(const XeUUID& regionId) const;
    static int materialsLimit(const Region& region);
    // The reply's "Zipped" member unpacked into out; false (logged) when it
    // cannot be.
    static bool unzipReply(const XeSD& content, XeSD& out);
    // The common start of every reply: the failure or unzip warning (false),
    // or the unzipped payload in response and its size logged (true).
    static bool openReply(bool success, const XeSD& content, XeSD& response);
    // The "ID" of a reply element, when it is a 16-byte binary.
    static std::optional<XeMaterialID> replyElementID(const XeSD& element);

    using MaterialSet = std::set<XeMaterialID>;
    std::map<XeUUID, MaterialSet> mGetQueue;
    std::map<std::pair<XeUUID, XeMaterialID>, double> mPendingMaterialFetches;
    std::unordered_map<FaceMaterialKey, std::unique_ptr<FaceMaterialSignal>> mFaceCallbacks;
    std::set<XeUUID> mRegionFetchQueue;
    std::set<XeUUID> mRegionsFetched;
    std::map<XeUUID, double> mPendingRegionFetches;
    std::map<XeUUID, std::map<std::uint8_t, XeMaterial>> mPutQueue;
    std::map<XeMaterialID, XePointer<XeMaterial>> mMaterialCache;
    XeCore::HttpRequest::ptr_t mRequest;
    XeCore::HttpHeaders::ptr_t mHeaders;
    XeCore::HttpOptions::ptr_t mOptions;
    XeCore::policy_t mPolicyId;

    // The event streams of fetch-all coroutines waiting for a region's
    // capabilities, so that the region's removal can wake them to end.
    std::multimap<XeUUID, std::string> mCapsWaits;
    boost::signals2::scoped_connection mRegionRemovedConnection;
};
