#pragma once

// The viewer's store of experience records: kept by experience id, fetched
// in batches from the region's "GetExperienceInfo" capability, handed to the
// code that waits for them, and kept between runs in "experience_cache.xml".
// The same class carries the other requests to the grid's experience
// services (search, group and region lists, permissions, administration and
// updates). All web requests run in the coprocedure pool "ExpCache".

#include "xecorehttputil.h"
#include "xeframestopwatch.h"
#include "xesd.h"
#include "xesingleton.h"
#include "xeuuid.h"

#include <boost/signals2.hpp>

#include <functional>
#include <istream>
#include <map>
#include <memory>
#include <ostream>
#include <set>
#include <string>

class XeExperienceCache : public XeSingleton<XeExperienceCache>
{
    friend class XeSingleton<XeExperienceCache>;
    XeExperienceCache();
    void mustDeclareAsSingleton() override {}
    void initSingleton() override;

public:
    ~XeExperienceCache() override;

    using RecordCallback = std::function<void(const XeSD&)>;
    // The URL of a capability by name, "" when the region does not offer it.
    using CapabilityQuery = std::function<std::string(const std::string&)>;
    // One bound HTTP call of a permission request.
    using PermissionInvoker = std::function<XeSD(XeCoreHttpUtil::HttpCoroutineAdapter::ptr_t&,
                                                 XeCore::HttpRequest::ptr_t&, const std::string&)>;

    // Record keys.
    static const std::string PRIVATE_KEY;
    static const std::string MISSING;
    static const std::string AGENT_ID;
    static const std::string GROUP_ID;
    static const std::string EXPERIENCE_ID;
    static const std::string NAME;
    static const std::string PROPERTIES;
    static const std::string EXPIRES;
    static const std::string DESCRIPTION;
    static const std::string QUOTA;
    static const std::string MATURITY;
    static const std::string METADATA;
    static const std::string LOCATION_URL;
    static const std::string KEY_TYPE;
    static const std::string UUID_KEY;
    static const std::string ERROR_KEY;

    // Bits of "properties".
    static constexpr int PROPERTY_INVALID = 1 << 0;
    static constexpr int PROPERTY_GRID = 1 << 4;
    static constexpr int PROPERTY_PRIVATE = 1 << 5;
    static constexpr int PROPERTY_DISABLED = 1 << 6;

    static const std::string FILE_NAME;
    static const std::string POOL_NAME;

    void setCapabilityQueryMethod(const CapabilityQuery& query) { mCapabilityQuery = query; }

    // The cached record, or an undefined value while it is fetched.
    const XeSD& lookup(const XeUUID& id);
    // Calls back at once for a cached record, else once it arrives.
    void lookup(const XeUUID& id, const RecordCallback& callback);
    // Queues the id for the next batch; true when it was queued.
    bool fetch(const XeUUID& id, bool refresh = false);
    void insert(const XeSD& experience_data);
    // Stores a received record (relative "expiration") and wakes its waiters.
    void processExperience(const XeUUID& public_key, const XeSD& experience);

    // Writes the file and stops the idle coroutine.
    void cleanup();

    // False when the stream held no XeSD document.
    bool importFile(std::istream& istr);
    void writeFile(std::ostream& ostr) const;

    // The experience service requests.
    void fetchAssociatedExperience(const XeUUID& object_id, const XeUUID& item_id, const RecordCallback& callback);
    void fetchAssociatedExperience(const XeUUID& object_id, const XeUUID& item_id, std::string url,
                                   const RecordCallback& callback);
    void findExperienceByName(const std::string& text, int page, const RecordCallback& callback);
    void getGroupExperiences(const XeUUID& group_id, const RecordCallback& callback);
    // The region lists use the caller's query, not the cache's.
    void queryRegionExperiences(const CapabilityQuery& regioncaps, const RecordCallback& callback);
    void updateRegionExperiences(const CapabilityQuery& regioncaps, const XeSD& experiences,
                                 const RecordCallback& callback);
    void getExperiencePermission(const XeUUID& experience_id, const RecordCallback& callback);
    void setExperiencePermission(const XeUUID& experience_id, const std::string& permission,
                                 const RecordCallback& callback);
    void forgetExperiencePermission(const XeUUID& experience_id, const RecordCallback& callback);
    void getExperienceAdmin(const XeUUID& experience_id, const RecordCallback& callback);
    void updateExperience(XeSD update_data, const RecordCallback& callback);

    // Ids waiting for the next batch.
    const std::set<XeUUID>& queuedIds() const { return mQueuedIds; }

    // For tests, once the idle coroutine of a deleted cache has ended: lets
    // a new cache run again.
    static void resetShutdownForTest() { sShuttingDown = false; }

private:
    using callback_signal_t = boost::signals2::signal<void(const XeSD&)>;
    using signal_ptr = std::shared_ptr<callback_signal_t>;
    using Adapter = XeCoreHttpUtil::HttpCoroutineAdapter::ptr_t;

    static void idleCoro();
    void requestExperiences();
    static void requestExperiencesCoro(Adapter& adapter, std::string url, std::set<XeUUID> batch);
    void eraseExpired();
    // False (with the warning) when no capability query is installed.
    bool hasCapabilityQuery() const;
    using Procedure = std::function<void(XeExperienceCache&, Adapter&)>;
    void queue(const std::string& label, const Procedure& procedure);
    // queue, once a capability query is installed.
    void queueQueried(const std::string& label, const Procedure& procedure);
    // The capability's URL; empty (with the warning) when there is none.
    std::string capabilityUrl(const std::string& name, const char* missing) const;
    // Reading or forgetting a permission: "?" and the id on the capability.
    void queuePermissionQuery(const XeUUID& experience_id, const PermissionInvoker& invoker,
                              const RecordCallback& callback);

    void fetchAssociatedExperienceCoro(Adapter& adapter, XeUUID object_id, XeUUID item_id, std::string url,
                                       RecordCallback callback);
    void findExperienceByNameCoro(Adapter& adapter, std::string text, int page, RecordCallback callback);
    void getGroupExperiencesCoro(Adapter& adapter, XeUUID group_id, RecordCallback callback);
    void regionExperiencesCoro(Adapter& adapter, CapabilityQuery regioncaps, bool post, XeSD experiences,
                               RecordCallback callback);
    void permissionRequestCoro(Adapter& adapter, PermissionInvoker invoker, std::string url,
                               RecordCallback callback);
    void getExperienceAdminCoro(Adapter& adapter, XeUUID experience_id, RecordCallback callback);
    void updateExperienceCoro(Adapter& adapter, XeSD update_data, RecordCallback callback);

    std::map<XeUUID, XeSD> mRecords;
    std::map<XeUUID, signal_ptr> mWaiters;
    std::set<XeUUID> mQueuedIds;
    std::map<XeUUID, double> mPendingIds;
    XeFrameTimer mEraseTimer;
    CapabilityQuery mCapabilityQuery;
    std::string mFilePath;

    static bool sShuttingDown;
};

namespace XeExperienceCacheImpl
{
// Seconds until a failed batch is tried again: "retry-after", else the
// "cache-control" max-age, else by status (503: 600, 499: 10, other: 3600).
double getErrorRetryDeltaTime(int status, const XeSD& headers);
// The first "max-age" directive of a "cache-control" value.
bool parseMaxAge(const std::string& value, int& max_age);
} // namespace XeExperienceCacheImpl
