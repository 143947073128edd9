#pragma once

// The older name service: agent names (first and last) and group names by
// id, fetched from the region simulator over UDP ("UUIDNameRequest" and
// "UUIDGroupNameRequest") and kept between runs in a cache file. It also
// answers those requests when they reach the viewer, and converts between
// the legacy name forms.

#include "xehost.h"
#include "xeuuid.h"

#include <boost/signals2.hpp>

#include <functional>
#include <istream>
#include <map>
#include <memory>
#include <ostream>
#include <string>

class XeMessageSystem;

class XeCacheName
{
public:
    // (id, name, is group): for agents the full name, for groups the group
    // name.
    using NameCacheCallback = std::function<void(const XeUUID&, const std::string&, bool)>;
    using namecache_signal_t = boost::signals2::signal<void(const XeUUID&, const std::string&, bool)>;

    explicit XeCacheName(XeMessageSystem* msg);
    ~XeCacheName();
    XeCacheName(const XeCacheName&) = delete;
    XeCacheName& operator=(const XeCacheName&) = delete;

    // Told of every name that arrives.
    boost::signals2::connection addObserver(const NameCacheCallback& callback);

    void setUpstream(const XeHost& host);

    // Texts for "waiting", "nobody" and "none"; both must be non-empty.
    void localizeCacheName(const std::string& key, const std::string& value);
    std::string waitingName();

    // Calls back at once for a known or null id; otherwise queues the id and
    // calls back from the processPending after its name arrived.
    boost::signals2::connection get(const XeUUID& id, bool is_group, const NameCacheCallback& callback);
    boost::signals2::connection getGroup(const XeUUID& group_id, const NameCacheCallback& callback);

    // Synchronous look-ups; false (with the "waiting" text) while the name
    // is being fetched.
    bool getName(const XeUUID& id, std::string& first, std::string& last);
    bool getFullName(const XeUUID& id, std::string& full_name);
    bool getGroupName(const XeUUID& id, std::string& group);
    // Cache only; never queues.
    bool getIfThere(const XeUUID& id, std::string& name, bool& is_group);
    // By full agent name or group name.
    bool getUUID(const std::string& full_name, XeUUID& id);

    // Per-frame step, at most every 0.1 s: sends queued requests upstream
    // and delivers names that arrived to waiting callers and requesters.
    void processPending();

    // The cache file; entries older than seven days are not loaded.
    bool importFile(std::istream& istr);
    void exportFile(std::ostream& ostr);

    // Forgets every cached name.
    void clear();

    // First name, then a space and the last name unless it is empty or
    // "Resident".
    static std::string buildFullName(const std::string& first, const std::string& last);
    // Legacy full name to user name ("Ann Smith" gives "ann.smith").
    static std::string buildUsername(const std::string& name);
    // Complete name ("Bob (bob.smith)") to legacy full name ("Bob Smith").
    static std::string buildLegacyName(const std::string& complete_name);
    // Cuts a full name at " Resident".
    static std::string cleanFullName(const std::string& full_name);

    class Impl;

private:
    std::string localized(const std::string& key);

    std::map<std::string, std::string> mCacheNameLocalization;
    std::unique_ptr<Impl> impl;
};

// The legacy name cache while the viewer runs (created by the startup
// sequence with the message system), else null.
extern XeCacheName* gCacheName;
