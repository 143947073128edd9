#include "xeexperiencecache.h"

#include "xecachefiles.h"
#include "xecontrol.h"
#include "xecoproceduremanager.h"
#include "xecoros.h"
#include "xedir.h"
#include "xeerror.h"
#include "xeeventcoro.h"
#include "xesdxmlformatter.h"
#include "xesdxmlparser.h"
#include "xeuri.h"


const std::string XeExperienceCache::PRIVATE_KEY = "private_id";
const std::string XeExperienceCache::MISSING = "DoesNotExist";
const std::string XeExperienceCache::AGENT_ID = "agent_id";
const std::string XeExperienceCache::GROUP_ID = "group_id";
const std::string XeExperienceCache::EXPERIENCE_ID = "public_id";
const std::string XeExperienceCache::NAME = "name";
const std::string XeExperienceCache::PROPERTIES = "properties";
const std::string XeExperienceCache::EXPIRES = "expiration";
const std::string XeExperienceCache::DESCRIPTION = "description";
const std::string XeExperienceCache::QUOTA = "quota";
const std::string XeExperienceCache::MATURITY = "maturity";
const std::string XeExperienceCache::METADATA = "extended_metadata";
const std::string XeExperienceCache::LOCATION_URL = "ovurl";
const std::string XeExperienceCache::KEY_TYPE = "key_type";
const std::string XeExperienceCache::UUID_KEY = "uuid";
const std::string XeExperienceCache::ERROR_KEY = "error";
const std::string XeExperienceCache::FILE_NAME = "experience_cache.xml";
const std::string XeExperienceCache::POOL_NAME = "ExpCache";

bool XeExperienceCache::sShuttingDown = false;

namespace
{
// A batch in flight keeps its ids from being asked again this long.
constexpr double PENDING_TIMEOUT_SECS = 300.0;
// A batch URL is sent once it is longer than this.
constexpr std::size_t MAX_URL_LENGTH = 3000;
constexpr int PAGE_SIZE = 81;
constexpr int SEARCH_PAGE_SIZE = 30;
constexpr float IDLE_INTERVAL_SECS = 0.5f;
constexpr float ERASE_INTERVAL_SECS = 60.f;
// Lifetime and quota of a placeholder for an id that does not exist.
constexpr double MISSING_EXPIRES = 600.0;
constexpr int PLACEHOLDER_QUOTA = 128;

double frameNow()
{
    return XeFrameStopwatch::totalSeconds();
}

bool suppressPeriodicLogging()
{
    const auto settings = XeControlGroup::getInstance("Global");
    return settings && settings->controlExists("TivraSuppressPeriodicLogging") &&
           settings->getBool("TivraSuppressPeriodicLogging");
}

// The instance when it still runs; procedures resuming after an HTTP wait
// must not touch a cache that went away meanwhile.
XeExperienceCache* liveCache()
{
    return XeExperienceCache::isInitialized() ? XeExperienceCache::getInstance() : nullptr;
}

XeSD withoutHttpResult(XeSD result)
{
    result.erase(XeCoreHttpUtil::HttpCoroutineAdapter::KEY_HTTP_RESULT);
    return result;
}

XeCore::HttpStatus statusOf(const XeSD& result)
{
    return XeCoreHttpUtil::HttpCoroutineAdapter::getStatusFromXeSD(
        result.at(XeCoreHttpUtil::HttpCoroutineAdapter::KEY_HTTP_RESULT));
}
} // namespace

XeExperienceCache::XeExperienceCache() = default;

XeExperienceCache::~XeExperienceCache()
{
    sShuttingDown = true;
}

void XeExperienceCache::initSingleton()
{
    mFilePath = gDirectoryp ? gDirectoryp->getExpandedFilename(Xe_PATH_CACHE, FILE_NAME) : FILE_NAME;
    XE_INFOS("ExperienceCache") << "Loading " << mFilePath;
    // A damaged file is reported and left in place; the next cleanup
    // replaces it with what the cache then holds.
    xe_load_cache_file(mFilePath, [this](std::istream& in) { return importFile(in); });
    XeCoprocedureManager::getInstance()->initializePool(POOL_NAME);
    XeCoros::getInstance()->launch("XeExperienceCache::idleCoro", &XeExperienceCache::idleCoro);
}

void XeExperienceCache::cleanup()
{
    XE_INFOS("ExperienceCache") << "Saving " << mFilePath;
    xe_save_cache_file(mFilePath, [this](std::ostream& out) { writeFile(out); });
    sShuttingDown = true;
}

bool XeExperienceCache::importFile(std::istream& istr)
{
    XeSD data;
    XeSDXMLParser parser;
    if (parser.parseLines(istr, data) <= 0)
    {
        return false;
    }
    const XeSD& experiences = data.at("experiences");
    for (auto it = experiences.mapBegin(); it != experiences.mapEnd(); ++it)
    {
        XeUUID id;
        id.set(it->first);
        mRecords[id] = it->second;
    }
    XE_DEBUGS("ExperienceCache") << "importFile() loaded " << mRecords.size();
    return true;
}

void XeExperienceCache::writeFile(std::ostream& ostr) const
{
    XeSD experiences = XeSD::newMap();
    for (const auto& [id, record] : mRecords)
    {
        if (record.at(EXPERIENCE_ID).toUUID().isZero() || record.hasKey(MISSING) ||
            (record.at(PROPERTIES).toInteger() & PROPERTY_INVALID))
        {
            continue;
        }
        experiences[id.asString()] = record;
    }
    XeSD data;
    data["experiences"] = experiences;
    XeSDXMLFormatter().format(data, ostr, XeSDFormatter::FORMAT_PRETTY);
}

const XeSD& XeExperienceCache::lookup(const XeUUID& id)
{
    static const XeSD empty;
    if (id.isZero())
    {
        return empty;
    }
    const auto it = mRecords.find(id);
    if (it != mRecords.end())
    {
        return it->second;
    }
    fetch(id);
    return empty;
}

void XeExperienceCache::lookup(const XeUUID& id, const RecordCallback& callback)
{
    if (id.isZero())
    {
        return;
    }
    const auto it = mRecords.find(id);
    if (it != mRecords.end())
    {
        callback(it->second);
        return;
    }
    fetch(id);
    signal_ptr& signal = mWaiters[id];
    if (!signal)
    {
        signal = std::make_shared<callback_signal_t>();
    }
    signal->connect(callback);
}

bool XeExperienceCache::fetch(const XeUUID& id, bool refresh)
{
    if (id.isZero())
    {
        return false;
    }
    const auto pending = mPendingIds.find(id);
    if (pending != mPendingIds.end() && pending->second > frameNow() - PENDING_TIMEOUT_SECS)
    {
        return false;
    }
    if (!refresh && mRecords.contains(id))
    {
        return false;
    }
    XE_DEBUGS("ExperienceCache") << " queue request for " << EXPERIENCE_ID << " " << id;
    mQueuedIds.insert(id);
    return true;
}

void XeExperienceCache::insert(const XeSD& experience_data)
{
    if (experience_data.hasKey(EXPERIENCE_ID))
    {
        processExperience(experience_data.at(EXPERIENCE_ID).toUUID(), experience_data);
    }
    else
    {
        XE_WARNS("ExperienceCache") << ": Ignoring cache insert of experience which is missing " << EXPERIENCE_ID;
    }
}

void XeExperienceCache::processExperience(const XeUUID& public_key, const XeSD& experience)
{
    if (!suppressPeriodicLogging())
    {
        XE_INFOS("ExperienceCache") << "Processing experience \"" << experience.at(NAME).toString()
                                    << "\" with key " << public_key;
    }
    // The stored copy gets its own map (the caller's keeps the relative
    // expiry that waiters are handed).
    XeSD& stored = mRecords[public_key];
    stored = experience;
    if (stored.hasKey(EXPIRES))
    {
        stored[EXPIRES] = stored.at(EXPIRES).toReal() + frameNow();
    }
    if (stored.hasKey(EXPERIENCE_ID))
    {
        mPendingIds.erase(stored.at(EXPERIENCE_ID).toUUID());
    }
    const auto waiter = mWaiters.find(public_key);
    if (waiter != mWaiters.end())
    {
        // Held here: a slot may look the id up again and change the map.
        const signal_ptr signal = waiter->second;
        (*signal)(experience);
        mWaiters.erase(public_key);
    }
}

void XeExperienceCache::idleCoro()
{
    XE_INFOS("ExperienceCache") << "Launching Experience cache idle coro.";
    do
    {
        // The first pass runs inside initSingleton, before the cache counts
        // as initialised; it has nothing to do yet.
        if (XeExperienceCache* self = liveCache())
        {
            if (self->mEraseTimer.restartIfExpired(ERASE_INTERVAL_SECS))
            {
                self->eraseExpired();
            }
            if (!self->mQueuedIds.empty())
            {
                self->requestExperiences();
            }
        }
        xecoro::suspendFor(IDLE_INTERVAL_SECS);
    } while (!sShuttingDown);
}

void XeExperienceCache::requestExperiences()
{
    if (!mCapabilityQuery)
    {
        XE_WARNS("ExperienceCache") << "Capability query method not set.";
        return;
    }
    std::string base_url = mCapabilityQuery("GetExperienceInfo");
    if (base_url.empty())
    {
        XE_WARNS("ExperienceCache") << "No Experience capability.";
        return;
    }
    if (base_url.back() != '/')
    {
        base_url += '/';
    }
    base_url += "id/";

    const double now = frameNow();
    const std::string start = base_url + "?page_size=" + std::to_string(PAGE_SIZE);
    std::string url = start;
    std::set<XeUUID> batch;
    if (sShuttingDown)
    {
        return;
    }
    while (!mQueuedIds.empty())
    {
        const XeUUID id = *mQueuedIds.begin();
        mQueuedIds.erase(mQueuedIds.begin());
        batch.insert(id);
        url += "&" + EXPERIENCE_ID + "=" + id.asString();
        mPendingIds[id] = now;
        if (mQueuedIds.empty() || url.size() > MAX_URL_LENGTH)
        {
            queue("RequestExperiences", [url, batch](XeExperienceCache&, Adapter& adapter) {
                requestExperiencesCoro(adapter, url, batch);
            });
            url = start;
            batch.clear();
        }
    }
}

void XeExperienceCache::requestExperiencesCoro(Adapter& adapter, std::string url, std::set<XeUUID> batch)
{
    auto request = std::make_shared<XeCore::HttpRequest>();
    auto options = std::make_shared<XeCore::HttpOptions>();
    // A failed batch is retried after the delay its reply headers give.
    options->setWantHeaders(true);
    const XeSD result = adapter->getAndSuspend(request, url, options);
    XeExperienceCache* self = liveCache();
    if (!self)
    {
        return;
    }
    const XeCore::HttpStatus status = statusOf(result);
    if (!status)
    {
        const XeSD& headers =
            result.at(XeCoreHttpUtil::HttpCoroutineAdapter::KEY_HTTP_RESULT).at(XeCoreHttpUtil::HttpCoroutineAdapter::KEY_HEADERS);
        const double retry = XeExperienceCacheImpl::getErrorRetryDeltaTime(status.getType(), headers);
        for (const XeUUID& id : batch)
        {
            XeSD exp = XeSD(self->lookup(id));
            if (exp.isUndefined())
            {
                exp[PROPERTIES] = PROPERTY_INVALID;
            }
            exp[EXPIRES] = retry;
            exp[EXPERIENCE_ID] = id;
            exp[KEY_TYPE] = EXPERIENCE_ID;
            exp[UUID_KEY] = id;
            exp[ERROR_KEY] = status.getType();
            exp[QUOTA] = PLACEHOLDER_QUOTA;
            self->processExperience(id, exp);
        }
        return;
    }

    const XeSD& experiences = result.at("experience_keys");
    for (auto it = experiences.arrayBegin(); it != experiences.arrayEnd(); ++it)
    {
        const XeUUID public_key = it->at(EXPERIENCE_ID).toUUID();
        XE_DEBUGS("ExperienceCache") << "Received result for " << public_key << " display '"
                                     << it->at(NAME).toString() << "'";
        self->processExperience(public_key, *it);
    }
    const XeSD& error_ids = result.at("error_ids");
    for (auto it = error_ids.arrayBegin(); it != error_ids.arrayEnd(); ++it)
    {
        const XeUUID id = it->toUUID();
        XeSD exp = XeSD::newMap();
        exp[EXPIRES] = MISSING_EXPIRES;
        exp[EXPERIENCE_ID] = id;
        exp[PROPERTIES] = PROPERTY_INVALID;
        exp[MISSING] = true;
        exp[QUOTA] = PLACEHOLDER_QUOTA;
        self->processExperience(id, exp);
        XE_WARNS("ExperienceCache") << "XeExperienceResponder::result() error result for " << id;
    }
}

void XeExperienceCache::eraseExpired()
{
    const double now = frameNow();
    for (auto it = mRecords.begin(); it != mRecords.end();)
    {
        const XeSD& exp = it->second;
        if (!exp.hasKey(EXPIRES) || exp.at(EXPIRES).toReal() >= now)
        {
            ++it;
            continue;
        }
        if (!exp.hasKey(EXPERIENCE_ID))
        {
            XE_WARNS("ExperienceCache") << "Removing experience with no id ";
            it = mRecords.erase(it);
            continue;
        }
        const XeUUID id = exp.at(EXPERIENCE_ID).toUUID();
        const XeUUID private_id = exp.hasKey(PRIVATE_KEY) ? exp.at(PRIVATE_KEY).toUUID() : XeUUID();
        if (private_id.isZero() && exp.hasKey(MISSING))
        {
            XE_WARNS("ExperienceCache") << "Removing invalid experience " << id;
            it = mRecords.erase(it);
            continue;
        }
        ++it;
        fetch(id, true);
    }
}

std::string XeExperienceCache::capabilityUrl(const std::string& name, const char* missing) const
{
    std::string url = mCapabilityQuery(name);
    if (url.empty())
    {
        XE_WARNS("ExperienceCache") << missing;
    }
    return url;
}

bool XeExperienceCache::hasCapabilityQuery() const
{
    if (!mCapabilityQuery)
    {
        XE_WARNS("ExperienceCache") << "Capability query method not set.";
        return false;
    }
    return true;
}

void XeExperienceCache::queueQueried(const std::string& label, const Procedure& procedure)
{
    if (hasCapabilityQuery())
    {
        queue(label, procedure);
    }
}

void XeExperienceCache::queue(const std::string& label, const Procedure& procedure)
{
    // The procedure runs later; by then the cache may be gone.
    XeCoprocedureManager::getInstance()->enqueueCoprocedure(POOL_NAME, label,
                                                            [procedure](Adapter& adapter, const XeUUID&) {
                                                                if (XeExperienceCache* self = liveCache())
                                                                {
                                                                    procedure(*self, adapter);
                                                                }
                                                            });
}

namespace XeExperienceCacheImpl
{
double getErrorRetryDeltaTime(int status, const XeSD& headers)
{
    if (headers.hasKey("retry-after") && headers.at("retry-after").toInteger() > 0)
    {
        return headers.at("retry-after").toInteger();
    }
    if (headers.hasKey("cache-control"))
    {
        int max_age = 0;
        if (parseMaxAge(headers.at("cache-control").toString(), max_age))
        {
            XE_WARNS("ExperienceCache") << "got EXPIRES from headers, max_age " << max_age;
            return max_age;
        }
    }
    if (status == 503)
    {
        return 600.0;
    }
    if (status == 499)
    {
        return 10.0;
    }
    return 3600.0;
}

bool parseMaxAge(const std::string& value, int& max_age)
{
    return xe_max_age_from_cache_control(value, max_age);
}
} // namespace XeExperienceCacheImpl

void XeExperienceCache::fetchAssociatedExperience(const XeUUID& object_id, const XeUUID& item_id,
                                                  const RecordCallback& callback)
{
    fetchAssociatedExperience(object_id, item_id, std::string(), callback);
}

void XeExperienceCache::fetchAssociatedExperience(const XeUUID& object_id, const XeUUID& item_id, std::string url,
                                                  const RecordCallback& callback)
{
    queueQueried("Fetch Associated", [object_id, item_id, url, callback](XeExperienceCache& self, Adapter& adapter) {
        self.fetchAssociatedExperienceCoro(adapter, object_id, item_id, url, callback);
    });
}

void XeExperienceCache::fetchAssociatedExperienceCoro(Adapter& adapter, XeUUID object_id, XeUUID item_id,
                                                      std::string url, RecordCallback callback)
{
    if (url.empty())
    {
        url = mCapabilityQuery("GetMetadata");
        if (url.empty())
        {
            XE_WARNS("ExperienceCache") << "No Metadata capability.";
            return;
        }
    }
    XeSD fields = XeSD::newArray();
    fields.pushBack(XeSD("experience"));
    XeSD body = XeSD::newMap();
    body["object-id"] = object_id;
    body["item-id"] = item_id;
    body["fields"] = fields;

    auto request = std::make_shared<XeCore::HttpRequest>();
    const XeSD result = adapter->postAndSuspend(request, url, body);
    XeExperienceCache* self = liveCache();
    if (!self)
    {
        return;
    }
    const XeCore::HttpStatus status = statusOf(result);
    if (status && result.hasKey("experience"))
    {
        self->lookup(result.at("experience").toUUID(), callback);
        return;
    }
    if (callback)
    {
        XeSD failure = XeSD::newMap();
        failure["error"] = status ? -1 : status.getType();
        // The rebuilt status has no text of its own; the reply's is used.
        std::string message =
            result.at(XeCoreHttpUtil::HttpCoroutineAdapter::KEY_HTTP_RESULT).at("message").toString();
        failure["message"] = status ? std::string("no experience") : message.empty() ? status.toString() : message;
        callback(failure);
    }
}

void XeExperienceCache::findExperienceByName(const std::string& text, int page, const RecordCallback& callback)
{
    if (!hasCapabilityQuery())
    {
        return;
    }
    // Without the capability the request would go to a bare query string.
    if (mCapabilityQuery("FindExperienceByName").empty())
    {
        callback(XeSD());
        return;
    }
    queue("Search Name", [text, page, callback](XeExperienceCache& self, Adapter& adapter) {
        self.findExperienceByNameCoro(adapter, text, page, callback);
    });
}

void XeExperienceCache::findExperienceByNameCoro(Adapter& adapter, std::string text, int page,
                                                 RecordCallback callback)
{
    const std::string url = mCapabilityQuery("FindExperienceByName") + "?page=" + std::to_string(page) +
                            "&page_size=" + std::to_string(SEARCH_PAGE_SIZE) + "&query=" + XeURI::escape(text);
    auto request = std::make_shared<XeCore::HttpRequest>();
    XeSD result = adapter->getAndSuspend(request, url);
    XeExperienceCache* self = liveCache();
    if (!self)
    {
        return;
    }
    if (!statusOf(result))
    {
        callback(XeSD());
        return;
    }
    result = withoutHttpResult(result);
    const XeSD& experiences = result.at("experience_keys");
    for (auto it = experiences.arrayBegin(); it != experiences.arrayEnd(); ++it)
    {
        self->insert(*it);
    }
    callback(result);
}

void XeExperienceCache::getGroupExperiences(const XeUUID& group_id, const RecordCallback& callback)
{
    queueQueried("Group Experiences", [group_id, callback](XeExperienceCache& self, Adapter& adapter) {
        self.getGroupExperiencesCoro(adapter, group_id, callback);
    });
}

void XeExperienceCache::getGroupExperiencesCoro(Adapter& adapter, XeUUID group_id, RecordCallback callback)
{
    std::string url = capabilityUrl("GroupExperiences", "No Group Experiences capability");
    if (url.empty())
    {
        return;
    }
    url += "?" + group_id.asString();
    auto request = std::make_shared<XeCore::HttpRequest>();
    const XeSD result = adapter->getAndSuspend(request, url);
    if (!liveCache())
    {
        return;
    }
    callback(statusOf(result) ? result.at("experience_ids") : XeSD());
}

void XeExperienceCache::queryRegionExperiences(const CapabilityQuery& regioncaps, const RecordCallback& callback)
{
    queue("Region Experiences", [regioncaps, callback](XeExperienceCache& self, Adapter& adapter) {
        self.regionExperiencesCoro(adapter, regioncaps, false, XeSD(), callback);
    });
}

void XeExperienceCache::updateRegionExperiences(const CapabilityQuery& regioncaps, const XeSD& experiences,
                                                const RecordCallback& callback)
{
    queue("Region Experiences", [regioncaps, experiences, callback](XeExperienceCache& self, Adapter& adapter) {
        self.regionExperiencesCoro(adapter, regioncaps, true, experiences, callback);
    });
}

void XeExperienceCache::regionExperiencesCoro(Adapter& adapter, CapabilityQuery regioncaps, bool post,
                                              XeSD experiences, RecordCallback callback)
{
    const std::string url = regioncaps ? regioncaps("RegionExperiences") : std::string();
    if (url.empty())
    {
        XE_WARNS("ExperienceCache") << "No Region Experiences capability";
        return;
    }
    auto request = std::make_shared<XeCore::HttpRequest>();
    const XeSD result =
        post ? adapter->postAndSuspend(request, url, experiences) : adapter->getAndSuspend(request, url);
    if (!liveCache() || !statusOf(result))
    {
        return;
    }
    callback(withoutHttpResult(result));
}

void XeExperienceCache::getExperiencePermission(const XeUUID& experience_id, const RecordCallback& callback)
{
    queuePermissionQuery(experience_id, [](Adapter& adapter, XeCore::HttpRequest::ptr_t& request,
                                           const std::string& url) { return adapter->getAndSuspend(request, url); },
                         callback);
}

void XeExperienceCache::queuePermissionQuery(const XeUUID& experience_id, const PermissionInvoker& invoker,
                                             const RecordCallback& callback)
{
    if (!hasCapabilityQuery())
    {
        return;
    }
    const std::string url = mCapabilityQuery("ExperiencePreferences");
    // A bare query string is no address: refused like a permission change.
    if (url.empty())
    {
        return;
    }
    queue("Preferences Set",
          [invoker, url = url + "?" + experience_id.asString(), callback](XeExperienceCache& self, Adapter& adapter) {
              self.permissionRequestCoro(adapter, invoker, url, callback);
          });
}

void XeExperienceCache::setExperiencePermission(const XeUUID& experience_id, const std::string& permission,
                                                const RecordCallback& callback)
{
    if (!hasCapabilityQuery())
    {
        return;
    }
    const std::string url = mCapabilityQuery("ExperiencePreferences");
    if (url.empty())
    {
        return;
    }
    XeSD permission_entry = XeSD::newMap();
    permission_entry["permission"] = permission;
    XeSD body = XeSD::newMap();
    body[experience_id.asString()] = permission_entry;
    PermissionInvoker invoker = [body](Adapter& adapter, XeCore::HttpRequest::ptr_t& request,
                                       const std::string& to) { return adapter->putAndSuspend(request, to, body); };
    queue("Preferences Set", [invoker, url, callback](XeExperienceCache& self, Adapter& adapter) {
        self.permissionRequestCoro(adapter, invoker, url, callback);
    });
}

void XeExperienceCache::forgetExperiencePermission(const XeUUID& experience_id, const RecordCallback& callback)
{
    queuePermissionQuery(experience_id, [](Adapter& adapter, XeCore::HttpRequest::ptr_t& request,
                                           const std::string& url) { return adapter->deleteAndSuspend(request, url); },
                         callback);
}

void XeExperienceCache::permissionRequestCoro(Adapter& adapter, PermissionInvoker invoker, std::string url,
                                              RecordCallback callback)
{
    auto request = std::make_shared<XeCore::HttpRequest>();
    const XeSD result = invoker(adapter, request, url);
    if (!liveCache() || !statusOf(result))
    {
        return;
    }
    callback(withoutHttpResult(result));
}

void XeExperienceCache::getExperienceAdmin(const XeUUID& experience_id, const RecordCallback& callback)
{
    queueQueried("IsAdmin", [experience_id, callback](XeExperienceCache& self, Adapter& adapter) {
        self.getExperienceAdminCoro(adapter, experience_id, callback);
    });
}

void XeExperienceCache::getExperienceAdminCoro(Adapter& adapter, XeUUID experience_id, RecordCallback callback)
{
    std::string url = capabilityUrl("IsExperienceAdmin", "No Experience Admin capability.");
    if (url.empty())
    {
        return;
    }
    url += "?experience_id=" + experience_id.asString();
    auto request = std::make_shared<XeCore::HttpRequest>();
    const XeSD result = adapter->getAndSuspend(request, url);
    if (liveCache())
    {
        callback(result);
    }
}

void XeExperienceCache::updateExperience(XeSD update_data, const RecordCallback& callback)
{
    queueQueried("ExperienceUpdate", [update_data, callback](XeExperienceCache& self, Adapter& adapter) {
        self.updateExperienceCoro(adapter, update_data, callback);
    });
}

void XeExperienceCache::updateExperienceCoro(Adapter& adapter, XeSD update_data, RecordCallback callback)
{
    const std::string url = capabilityUrl("UpdateExperience", "No Update Experience capability.");
    if (url.empty())
    {
        return;
    }
    // Cache bookkeeping and the owner are not the caller's to change.
    update_data.erase(QUOTA);
    update_data.erase(EXPIRES);
    update_data.erase(AGENT_ID);
    auto request = std::make_shared<XeCore::HttpRequest>();
    const XeSD result = adapter->postAndSuspend(request, url, update_data);
    if (liveCache())
    {
        callback(result);
    }
}
