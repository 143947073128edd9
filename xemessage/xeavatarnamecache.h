#pragma once

// The viewer's one place for turning an agent id into a resident's name. It
// keeps a record per agent, answers look-ups at once or through a callback,
// batches unknown ids into requests to the region's name web service
// ("GetDisplayNames"), falls back to the legacy UDP name cache when that
// service is missing or fails, refreshes stale names, and saves its records
// in a cache file between runs.

#include "xeavatarname.h"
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
#include <vector>

class XeCacheName;

class XeAvatarNameCache : public XeSingleton<XeAvatarNameCache>
{
    friend class XeSingleton<XeAvatarNameCache>;
    XeAvatarNameCache();
    void mustDeclareAsSingleton() override {}

public:
    ~XeAvatarNameCache() override;

    using callback_signal_t = boost::signals2::signal<void(const XeUUID& agent_id, const XeAvatarName& av_name)>;
    using callback_slot_t = callback_signal_t::slot_type;
    using callback_connection_t = boost::signals2::connection;
    using NameCallback = std::function<void(const XeUUID& agent_id, const XeAvatarName& av_name)>;

    using use_display_name_signal_t = boost::signals2::signal<void()>;
    using username_changed_callback_t = std::function<void(const XeUUID& agent_id, const XeAvatarName& av_name)>;
    // (agent id, use legacy name, name): true replaces the display name.
    using name_override_callback_t = std::function<bool(const XeUUID& agent_id, bool& use_legacy, std::string& name)>;

    static bool get(const XeUUID& agent_id, XeAvatarName* av_name);
    static callback_connection_t get(const XeUUID& agent_id, const NameCallback& callback);

    // Synchronous look-up; a stale name is returned and refreshed.
    bool getName(const XeUUID& agent_id, XeAvatarName* av_name);
    // Calls back at once with a fresh cached name, else when it arrives.
    callback_connection_t getNameCallback(const XeUUID& agent_id, const NameCallback& callback);

    void insert(const XeUUID& agent_id, const XeAvatarName& av_name);
    void erase(const XeUUID& agent_id);
    void fetch(const XeUUID& agent_id);
    XeUUID findIdByName(const std::string& name);
    bool isRequestPending(const XeUUID& agent_id);

    // now + max-age of the "cache-control" header, else now + 3600.
    double expiryFromHeaders(const XeSD& headers);

    void setNameLookupURL(const std::string& name_lookup_url) { mNameLookupURL = name_lookup_url; }
    bool hasNameLookupURL() const { return !mNameLookupURL.empty(); }
    void setUsePeopleAPI(bool use) { mUsePeopleAPI = use; }

    void setUseDisplayNames(bool use);
    void setUseUsernames(bool use);
    void addUseDisplayNamesCallback(const use_display_name_signal_t::slot_type& cb);
    void setUsernameChangedCallback(const username_changed_callback_t& callback);
    void setNameOverrideCallback(const name_override_callback_t& callback);

    // Per-frame step: sends requests and sweeps names not refreshed for long.
    void idle();

    bool importFile(std::istream& istr);
    void exportFile(std::ostream& ostr);

    // Seconds from a "cache-control" value's "max-age"; false when there is
    // no usable one.
    static bool maxAgeFromCacheControl(const std::string& cache_control, int& max_age);

    // The reply handling of a name service request, run on the main loop.
    void handleAvNameCacheSuccess(const XeSD& data, const XeSD& http_result);
    void handleAgentError(const XeUUID& agent_id);

private:
    void requestNamesViaCapability();
    static void requestAvatarNameCache_(std::string url, std::vector<XeUUID> agent_ids);
    void requestNamesViaLegacy();
    void legacyNameCallback(const XeUUID& agent_id, const std::string& full_name, bool is_group);
    void legacyNameFetch(const XeUUID& agent_id, const std::string& full_name, bool is_group);
    bool expirationFromCacheControl(const XeSD& headers, double* expires);
    void processName(const XeUUID& agent_id, const XeAvatarName& av_name);
    void eraseUnrefreshed();
    // Rewrites the map form of a record when the override asks for it.
    bool applyNameOverride(const XeUUID& agent_id, XeSD& record) const;
    void applyNameOverride(const XeUUID& agent_id, XeAvatarName& av_name) const;

    use_display_name_signal_t mUseDisplayNamesSignal;
    username_changed_callback_t mUsernameChangedCallback;
    bool mRunning = false;
    bool mUsePeopleAPI = true;
    std::string mNameLookupURL;
    std::set<XeUUID> mAskQueue;
    std::map<XeUUID, double> mPendingQueue;
    std::map<XeUUID, std::unique_ptr<callback_signal_t>> mSignalMap;
    std::map<XeUUID, XeAvatarName> mCache;
    double mLastExpireCheck = 0.0;
    name_override_callback_t mNameOverrideCallback;
};
