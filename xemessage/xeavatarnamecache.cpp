#include "xeavatarnamecache.h"

#include "xecachefiles.h"
#include "xecachename.h"
#include "xecorehttputil.h"
#include "xecoros.h"
#include "xeerror.h"
#include "xeexception.h"
#include "xeframestopwatch.h"
#include "xesdserialize.h"
#include "xesdxmlformatter.h"
#include "xesdxmlparser.h"
#include "workqueue.h"

#include <sstream>

namespace
{
// Lifetime of a fetched name without a usable "max-age".
constexpr double DEFAULT_EXPIRES = 60.0 * 60.0;
// A cached name whose refresh failed stays in use this much longer.
constexpr double ERROR_RETRY_EXPIRES = 60.0;
// Lifetime of a name that came through the legacy name cache.
constexpr double LEGACY_NAME_EXPIRES = 20.0 * 60.0;
// Names expired longer ago than this are erased and not saved; also the
// least interval between two sweeps.
constexpr double MAX_UNREFRESHED_TIME = 20.0 * 60.0;
// An id asked for less than this long ago is not asked again.
constexpr double PENDING_TIMEOUT_SECS = 5.0 * 60.0;
// No further id joins a request once its URL is longer than this.
constexpr std::size_t NAME_URL_MAX_LENGTH = 3500;
// The URL of a request with about 80 ids fits in this.
constexpr std::size_t NAME_URL_RESERVE = 4096;
constexpr std::size_t ID_LIST_RESERVE = 128;
// Ids handed to the legacy name cache per step.
constexpr std::size_t LEGACY_BATCH_SIZE = 100;
// Pause before the next request once the ask queue is empty.
constexpr float REQUEST_THROTTLE_SECS = 0.1f;

XeCore::HttpRequest::ptr_t sHttpRequest;
XeCore::HttpHeaders::ptr_t sHttpHeaders;
XeCore::HttpOptions::ptr_t sHttpOptions;
XeFrameTimer sRequestTimer;

// The legacy cache keeps its callbacks until a name arrives, which may be
// after this cache is gone: they look the cache up instead of holding it.
XeAvatarNameCache* liveInstance()
{
    return XeAvatarNameCache::isInitialized() ? XeAvatarNameCache::getInstance() : nullptr;
}

double frameNow()
{
    return XeFrameStopwatch::totalSeconds();
}

} // namespace

XeAvatarNameCache::XeAvatarNameCache()
{
    sHttpRequest = std::make_shared<XeCore::HttpRequest>();
    sHttpHeaders = std::make_shared<XeCore::HttpHeaders>();
    sHttpOptions = std::make_shared<XeCore::HttpOptions>();
    // Starts expired: the first idle step may send at once.
    sRequestTimer = XeFrameTimer();
}

XeAvatarNameCache::~XeAvatarNameCache()
{
    sHttpRequest.reset();
    sHttpHeaders.reset();
    sHttpOptions.reset();
    mCache.clear();
    mPendingQueue.clear();
    mSignalMap.clear();
}

bool XeAvatarNameCache::get(const XeUUID& agent_id, XeAvatarName* av_name)
{
    return getInstance()->getName(agent_id, av_name);
}

XeAvatarNameCache::callback_connection_t XeAvatarNameCache::get(const XeUUID& agent_id, const NameCallback& callback)
{
    return getInstance()->getNameCallback(agent_id, callback);
}

bool XeAvatarNameCache::isRequestPending(const XeUUID& agent_id)
{
    const auto it = mPendingQueue.find(agent_id);
    return it != mPendingQueue.end() && it->second > frameNow() - PENDING_TIMEOUT_SECS;
}

bool XeAvatarNameCache::getName(const XeUUID& agent_id, XeAvatarName* av_name)
{
    if (agent_id.isZero())
    {
        return false;
    }
    if (mRunning)
    {
        const auto it = mCache.find(agent_id);
        if (it != mCache.end())
        {
            *av_name = it->second;
            applyNameOverride(agent_id, *av_name);
            if (av_name->mExpires < frameNow() && !isRequestPending(agent_id))
            {
                XE_DEBUGS("AvNameCache") << "XeAvatarNameCache refresh agent " << agent_id;
                mAskQueue.insert(agent_id);
            }
            return true;
        }
    }
    if (!isRequestPending(agent_id))
    {
        XE_DEBUGS("AvNameCache") << "XeAvatarNameCache queue request for agent " << agent_id;
        mAskQueue.insert(agent_id);
    }
    return false;
}

XeAvatarNameCache::callback_connection_t XeAvatarNameCache::getNameCallback(const XeUUID& agent_id,
                                                                           const NameCallback& callback)
{
    callback_connection_t connection;
    if (mRunning)
    {
        const auto it = mCache.find(agent_id);
        if (it != mCache.end())
        {
            // The cache keeps the replaced name.
            applyNameOverride(agent_id, it->second);
            if (frameNow() < it->second.mExpires)
            {
                callback(agent_id, it->second);
                return connection;
            }
        }
    }
    if (!isRequestPending(agent_id))
    {
        mAskQueue.insert(agent_id);
    }
    std::unique_ptr<callback_signal_t>& signal = mSignalMap[agent_id];
    if (!signal)
    {
        signal = std::make_unique<callback_signal_t>();
    }
    connection = signal->connect(callback);
    return connection;
}

bool XeAvatarNameCache::applyNameOverride(const XeUUID& agent_id, XeSD& record) const
{
    bool use_legacy = false;
    std::string name;
    if (!mNameOverrideCallback || !mNameOverrideCallback(agent_id, use_legacy, name))
    {
        return false;
    }
    record["is_display_name_default"] = use_legacy;
    record["display_name"] = use_legacy ? record["legacy_first_name"].toString() + " " +
                                              record["legacy_last_name"].toString()
                                        : name;
    return true;
}

void XeAvatarNameCache::applyNameOverride(const XeUUID& agent_id, XeAvatarName& av_name) const
{
    XeSD record = av_name.asXeSD();
    if (applyNameOverride(agent_id, record))
    {
        av_name.fromXeSD(record);
    }
}

void XeAvatarNameCache::insert(const XeUUID& agent_id, const XeAvatarName& av_name)
{
    mCache[agent_id] = av_name;
}

void XeAvatarNameCache::erase(const XeUUID& agent_id)
{
    mCache.erase(agent_id);
}

void XeAvatarNameCache::fetch(const XeUUID& agent_id)
{
    mAskQueue.insert(agent_id);
}

XeUUID XeAvatarNameCache::findIdByName(const std::string& name)
{
    for (const auto& [id, av_name] : mCache)
    {
        if (av_name.getAccountName() == name)
        {
            return id;
        }
    }
    XeUUID id;
    if (gCacheName && gCacheName->getUUID(name, id))
    {
        return id;
    }
    return XeUUID();
}

void XeAvatarNameCache::processName(const XeUUID& agent_id, const XeAvatarName& av_name)
{
    if (agent_id.isZero())
    {
        return;
    }
    const auto old = mCache.find(agent_id);
    const bool same_username = old != mCache.end() && old->second.mUsername == av_name.mUsername;
    mCache[agent_id] = av_name;
    mPendingQueue.erase(agent_id);
    if (!same_username && mUsernameChangedCallback)
    {
        mUsernameChangedCallback(agent_id, av_name);
    }
    const auto sig = mSignalMap.find(agent_id);
    if (sig != mSignalMap.end())
    {
        // Taken out before firing, so a slot asking again starts a new wait.
        std::unique_ptr<callback_signal_t> signal = std::move(sig->second);
        mSignalMap.erase(sig);
        (*signal)(agent_id, av_name);
    }
}

void XeAvatarNameCache::idle()
{
    mRunning = true;
    if (!sRequestTimer.hasExpired())
    {
        return;
    }
    if (!mAskQueue.empty())
    {
        if (!mNameLookupURL.empty() && mUsePeopleAPI)
        {
            requestNamesViaCapability();
        }
        else
        {
            XE_WARNS_ONCE("AvNameCache") << "XeAvatarNameCache still using legacy api";
            requestNamesViaLegacy();
        }
    }
    if (mAskQueue.empty())
    {
        sRequestTimer.resetWithExpiry(REQUEST_THROTTLE_SECS);
    }
    eraseUnrefreshed();
}

void XeAvatarNameCache::requestNamesViaCapability()
{
    const double now = frameNow();
    std::string url;
    url.reserve(NAME_URL_RESERVE);
    std::vector<XeUUID> agent_ids;
    agent_ids.reserve(ID_LIST_RESERVE);
    do
    {
        const XeUUID agent_id = *mAskQueue.begin();
        mAskQueue.erase(mAskQueue.begin());
        url += url.empty() ? mNameLookupURL + "?ids=" : "&ids=";
        url += agent_id.asString();
        agent_ids.push_back(agent_id);
        mPendingQueue[agent_id] = now;
    } while (url.size() <= NAME_URL_MAX_LENGTH && !mAskQueue.empty());

    if (!agent_ids.empty())
    {
        XE_DEBUGS("AvNameCache") << "requested " << agent_ids.size() << " ids";
        const std::string name = XeCoros::getInstance()->launch(
            "XeAvatarNameCache::requestAvatarNameCache_",
            [url, agent_ids]() { requestAvatarNameCache_(url, agent_ids); });
        XE_DEBUGS("AvNameCache") << name << " with  url '" << url << "', agent_ids.size()=" << agent_ids.size();
    }
}

void XeAvatarNameCache::requestAvatarNameCache_(std::string url, std::vector<XeUUID> agent_ids)
{
    XE_DEBUGS("AvNameCache") << "Entering coroutine " << XeCoros::getName() << " with url '" << url
                             << "', requesting " << agent_ids.size() << " Agent Ids";
    if (!sHttpRequest || !sHttpOptions || !sHttpHeaders)
    {
        XE_WARNS("AvNameCache") << " Trying to request name cache when http pointers are not initialized.";
        return;
    }
    bool success = true;
    XeSD results;
    try
    {
        XeCoreHttpUtil::HttpCoroutineAdapter adapter("NameCache", XeCore::POLICY_CLASS_DEFAULT);
        auto headers = std::make_shared<XeCore::HttpHeaders>();
        auto options = std::make_shared<XeCore::HttpOptions>();
        // The reply's "cache-control" sets how long its names stay fresh.
        options->setWantHeaders(true);
        results = adapter.getAndSuspend(sHttpRequest, url, options, headers);
        XE_DEBUGS("AvNameCache") << results;

        if (!results.isMap())
        {
            XE_WARNS("AvNameCache") << " Invalid result returned from XeCoreHttpUtil::HttpCoroHandler.";
            success = false;
        }
        else if (!results.at("http_result").isMap())
        {
            XE_WARNS("AvNameCache") << " Invalid http_result returned from XeCoreHttpUtil::HttpCoroHandler.";
            success = false;
        }
        else
        {
            const XeSD& status = results.at("http_result");
            success = status.at("success").toBoolean();
            if (!success)
            {
                XE_WARNS("AvNameCache") << "Error result from XeCoreHttpUtil::HttpCoroHandler. Code "
                                        << status.at("status") << ": '" << status.at("message") << "'";
            }
        }

        if (XeAvatarNameCache::isInitialized())
        {
            if (Xe::WorkQueue::ptr_t mainloop = Xe::WorkQueue::getInstance("mainloop"))
            {
                const XeSD http_result = results.at("http_result");
                // A full queue is drained by this very thread: waiting for
                // room would never end, so the ids time out instead.
                if (!mainloop->tryPost([success, agent_ids, results, http_result]() {
                        XeAvatarNameCache* self = liveInstance();
                        if (!self)
                        {
                            return;
                        }
                        if (success)
                        {
                            self->handleAvNameCacheSuccess(results, http_result);
                        }
                        else
                        {
                            for (const XeUUID& agent_id : agent_ids)
                            {
                                self->handleAgentError(agent_id);
                            }
                        }
                    }))
                {
                    XE_WARNS("AvNameCache") << "Could not queue the name reply; its ids time out";
                }
            }
        }
    }
    catch (const XeCoros::Stop&)
    {
        XE_DEBUGS("AvNameCache") << "Received a shutdown exception";
    }
    catch (...)
    {
        std::ostringstream context;
        context << "coroutine " << XeCoros::getName() << "('" << url << "', " << agent_ids.size() << "Agent Ids,"
                << " http result: " << (success ? 1 : 0) << " has response: " << results.size() << ")";
        reportUnhandledException(__FILE__, __LINE__, __func__, context.str());
        throw;
    }
}

void XeAvatarNameCache::handleAvNameCacheSuccess(const XeSD& data, const XeSD& http_result)
{
    const double now = frameNow();
    double expires = now + DEFAULT_EXPIRES;
    double from_headers = 0.0;
    if (expirationFromCacheControl(http_result.at("headers"), &from_headers))
    {
        expires = from_headers;
    }

    const XeSD& agents = data.at("agents");
    for (auto it = agents.arrayBegin(); it != agents.arrayEnd(); ++it)
    {
        if (!it->isMap())
        {
            continue;
        }
        const XeUUID agent_id = it->at("id").toUUID();
        XeSD record = *it;
        applyNameOverride(agent_id, record);
        XeAvatarName av_name;
        av_name.fromXeSD(record);
        // The reply's own expiry gives way to the cache-control one.
        av_name.mExpires = expires;
        XE_DEBUGS("AvNameCache") << "XeAvatarNameResponder::result for " << agent_id;
        av_name.dump();
        processName(agent_id, av_name);
    }

    const XeSD& unresolved = data.at("bad_ids");
    if (unresolved.size() > 0)
    {
        XE_WARNS("AvNameCache") << "XeAvatarNameResponder::result " << unresolved.size() << " unresolved ids; "
                                << "expires in " << expires - now << " seconds";
        for (auto it = unresolved.arrayBegin(); it != unresolved.arrayEnd(); ++it)
        {
            const XeUUID agent_id = it->toUUID();
            XE_DEBUGS("AvNameCache") << "XeAvatarNameResponder::result "
                                     << "failed id " << agent_id;
            handleAgentError(agent_id);
        }
    }
    XE_DEBUGS("AvNameCache") << "XeAvatarNameResponder::result " << mCache.size() << " cached names";
}

void XeAvatarNameCache::handleAgentError(const XeUUID& agent_id)
{
    const auto it = mCache.find(agent_id);
    if (it != mCache.end())
    {
        mPendingQueue.erase(agent_id);
        XE_DEBUGS("AvNameCache") << "XeAvatarNameCache use cache for agent " << agent_id;
        it->second.dump();
        it->second.mExpires = frameNow() + ERROR_RETRY_EXPIRES;
    }
    else if (agent_id.isZero())
    {
        XE_WARNS("AvNameCache") << "XeAvatarNameCache handling error for agent with null uuid";
        mPendingQueue.erase(agent_id);
    }
    else
    {
        XE_DEBUGS("AvNameCache") << "XeAvatarNameCache get legacy for agent " << agent_id;
        if (gCacheName)
        {
            gCacheName->get(agent_id, false, [](const XeUUID& id, const std::string& full_name, bool is_group) {
                if (XeAvatarNameCache* self = liveInstance())
                {
                    self->legacyNameFetch(id, full_name, is_group);
                }
            });
        }
    }
}

void XeAvatarNameCache::requestNamesViaLegacy()
{
    const double now = frameNow();
    for (std::size_t taken = 0; taken < LEGACY_BATCH_SIZE && !mAskQueue.empty(); ++taken)
    {
        const XeUUID agent_id = *mAskQueue.begin();
        mAskQueue.erase(mAskQueue.begin());
        mPendingQueue[agent_id] = now;
        XE_DEBUGS("AvNameCache") << "agent " << agent_id;
        if (gCacheName)
        {
            gCacheName->get(agent_id, false, [](const XeUUID& id, const std::string& full_name, bool is_group) {
                if (XeAvatarNameCache* self = liveInstance())
                {
                    self->legacyNameCallback(id, full_name, is_group);
                }
            });
        }
    }
}

void XeAvatarNameCache::legacyNameCallback(const XeUUID& agent_id, const std::string& full_name, bool is_group)
{
    legacyNameFetch(agent_id, full_name, is_group);
    const auto it = mCache.find(agent_id);
    if (it != mCache.end())
    {
        it->second.mExpires = frameNow() + LEGACY_NAME_EXPIRES;
    }
}

void XeAvatarNameCache::legacyNameFetch(const XeUUID& agent_id, const std::string& full_name, bool is_group)
{
    XE_DEBUGS("AvNameCache") << "XeAvatarNameCache agent " << agent_id << " "
                             << "full name '" << full_name << "'" << (is_group ? " [group]" : "");
    XeAvatarName av_name;
    av_name.fromString(full_name);
    processName(agent_id, av_name);
}

double XeAvatarNameCache::expiryFromHeaders(const XeSD& headers)
{
    double expires = 0.0;
    if (expirationFromCacheControl(headers, &expires))
    {
        return expires;
    }
    return frameNow() + DEFAULT_EXPIRES;
}

bool XeAvatarNameCache::expirationFromCacheControl(const XeSD& headers, double* expires)
{
    bool fromCacheControl = false;
    const double now = frameNow();
    const std::string cache_control = headers.at("cache-control").toString();
    int max_age = 0;
    if (!cache_control.empty() && maxAgeFromCacheControl(cache_control, max_age))
    {
        *expires = now + max_age;
        fromCacheControl = true;
    }
    XE_DEBUGS("AvNameCache") << "XeAvatarNameCache "
                             << (fromCacheControl ? "expires based on cache control " : "default expiration ")
                             << "in " << *expires - now << " seconds";
    return fromCacheControl;
}

bool XeAvatarNameCache::maxAgeFromCacheControl(const std::string& cache_control, int& max_age)
{
    return xe_max_age_from_cache_control(cache_control, max_age);
}

void XeAvatarNameCache::eraseUnrefreshed()
{
    const double now = frameNow();
    const double max_unrefreshed = now - MAX_UNREFRESHED_TIME;
    if (mLastExpireCheck != 0.0 && mLastExpireCheck >= max_unrefreshed)
    {
        return;
    }
    mLastExpireCheck = now;
    std::size_t expired = 0;
    for (auto it = mCache.begin(); it != mCache.end();)
    {
        if (it->second.mExpires < max_unrefreshed)
        {
            XE_DEBUGS("AvNameCacheExpired") << "XeAvatarNameCache " << it->first << " user '"
                                            << it->second.mUsername << "' "
                                            << "expired " << now - it->second.mExpires << " secs ago";
            it = mCache.erase(it);
            ++expired;
        }
        else
        {
            ++it;
        }
    }
    XE_INFOS("AvNameCache") << "XeAvatarNameCache expired " << expired << " cached avatar names, "
                            << mCache.size() << " remaining";
}

void XeAvatarNameCache::setUseDisplayNames(bool use)
{
    if (use != XeAvatarName::useDisplayNames())
    {
        XeAvatarName::setUseDisplayNames(use);
        mUseDisplayNamesSignal();
    }
}

void XeAvatarNameCache::setUseUsernames(bool use)
{
    if (use != XeAvatarName::useUsernames())
    {
        XeAvatarName::setUseUsernames(use);
        mUseDisplayNamesSignal();
    }
}

void XeAvatarNameCache::addUseDisplayNamesCallback(const use_display_name_signal_t::slot_type& cb)
{
    mUseDisplayNamesSignal.connect(cb);
}

void XeAvatarNameCache::setUsernameChangedCallback(const username_changed_callback_t& callback)
{
    mUsernameChangedCallback = callback;
}

void XeAvatarNameCache::setNameOverrideCallback(const name_override_callback_t& callback)
{
    mNameOverrideCallback = callback;
}

void XeAvatarNameCache::exportFile(std::ostream& ostr)
{
    XE_INFOS("AvNameCache") << "XeAvatarNameCache at exit cache has " << mCache.size();
    const double max_unrefreshed = frameNow() - MAX_UNREFRESHED_TIME;
    XeSD agents = XeSD::newMap();
    std::size_t count = 0;
    for (const auto& [agent_id, av_name] : mCache)
    {
        if (!av_name.mIsTemporaryName && av_name.mExpires >= max_unrefreshed)
        {
            agents[agent_id.asString()] = av_name.asXeSD();
            ++count;
        }
    }
    XE_INFOS("AvNameCache") << "XeAvatarNameCache returning " << count;
    XeSD data;
    data["agents"] = agents;
    XeSDXMLFormatter().format(data, ostr, XeSDFormatter::FORMAT_PRETTY);
}

bool XeAvatarNameCache::importFile(std::istream& istr)
{
    XeSD data;
    XeSDXMLParser parser;
    if (parser.parse(istr, data, -1) == XeSDParser::FAILED)
    {
        XE_WARNS("AvNameCache") << "avatar name cache data xml parse failed";
        return false;
    }
    const XeSD& agents = data.at("agents");
    for (auto it = agents.mapBegin(); it != agents.mapEnd(); ++it)
    {
        XeAvatarName av_name;
        av_name.fromXeSD(it->second);
        mCache[XeUUID(it->first)] = av_name;
    }
    XE_INFOS("AvNameCache") << "XeAvatarNameCache loaded " << mCache.size();
    return true;
}
