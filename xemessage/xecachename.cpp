#include "xecachename.h"

#include "message_prehash.h"
#include "xeerror.h"
#include "xeframestopwatch.h"
#include "xemessagesystem.h"
#include "xesd.h"
#include "xesdxmlformatter.h"
#include "xesdxmlparser.h"
#include "xestringutil.h"

#include <cctype>
#include <cstdint>
#include <ctime>
#include <list>
#include <set>

namespace
{
// An id asked for less than this long ago is not asked again.
constexpr std::uint32_t PENDING_TIMEOUT_SECS = 5 * 60;
// Minimum interval between two processing steps.
constexpr float SECS_BETWEEN_PROCESS = 0.1f;
// File entries created longer ago than this are not loaded.
constexpr std::uint32_t CACHE_FILE_MAX_AGE_SECS = 7 * 24 * 60 * 60;

const char* const RESIDENT = "Resident";
const char* const CLEAN_RESIDENT = " Resident";

std::uint32_t wallClockSeconds()
{
    return static_cast<std::uint32_t>(std::time(nullptr));
}

struct XeCacheNameEntry
{
    bool mIsGroup = false;
    std::uint32_t mCreateTime = 0;
    std::string mFirstName;
    std::string mLastName;
    std::string mGroupName;
};

// A local caller (invalid host) or a remote requester waiting for a name.
struct PendingReply
{
    PendingReply(const XeUUID& id, const XeHost& host) : mID(id), mHost(host) {}

    XeUUID mID;
    XeCacheName::namecache_signal_t mSignal;
    XeHost mHost;
    bool mDone = false;
};
} // namespace

XeCacheName* gCacheName = nullptr;

class XeCacheName::Impl
{
public:
    explicit Impl(XeMessageSystem* msg) : mMsg(msg) {}
    ~Impl();

    bool isRequestPending(const XeUUID& id);
    XeCacheNameEntry* find(const XeUUID& id);
    void queueAsk(const XeUUID& id, bool is_group);
    std::string fullNameOf(const XeCacheNameEntry& entry) const;

    void processPendingAsks();
    void processPendingReplies();
    void sendRequest(const char* msg_name, const std::set<XeUUID>& queue);

    static void handleUUIDNameRequest(XeMessageSystem* msg, void** user_data);
    static void handleUUIDGroupNameRequest(XeMessageSystem* msg, void** user_data);
    static void handleUUIDNameReply(XeMessageSystem* msg, void** user_data);
    static void handleUUIDGroupNameReply(XeMessageSystem* msg, void** user_data);

    void processUUIDRequest(XeMessageSystem* msg, bool is_group);
    void processUUIDReply(XeMessageSystem* msg, bool is_group);

    // Answers remote requesters, keeping one message under construction.
    class ReplySender
    {
    public:
        explicit ReplySender(XeMessageSystem* msg) : mMsg(msg) {}
        // Sends whatever is still being built.
        ~ReplySender() { flush(); }
        void send(const XeUUID& id, const XeCacheNameEntry& entry, const XeHost& host);
        void flush();

    private:
        void setupMessage();

        XeMessageSystem* mMsg;
        bool mPending = false;
        bool mCurrIsGroup = false;
        XeHost mCurrHost;
    };

    XeMessageSystem* mMsg;
    XeHost mUpstreamHost;
    std::map<XeUUID, std::unique_ptr<XeCacheNameEntry>> mCache;
    std::map<std::string, XeUUID> mReverseCache;
    std::set<XeUUID> mAskNameQueue;
    std::set<XeUUID> mAskGroupQueue;
    std::map<XeUUID, std::uint32_t> mPendingQueue;
    std::list<std::unique_ptr<PendingReply>> mReplyQueue;
    namecache_signal_t mSignal;
    XeFrameTimer mProcessTimer;
};

XeCacheName::Impl::~Impl()
{
    // The handlers point at this object; unbind them so a late message
    // cannot reach it (a message system already gone took them along).
    if (mMsg && gMessageSystem.get() == mMsg)
    {
        mMsg->setHandlerFuncFast(_PREHASH_UUIDNameRequest, nullptr);
        mMsg->setHandlerFuncFast(_PREHASH_UUIDGroupNameRequest, nullptr);
        mMsg->setHandlerFuncFast(_PREHASH_UUIDNameReply, nullptr);
        mMsg->setHandlerFuncFast(_PREHASH_UUIDGroupNameReply, nullptr);
    }
}

bool XeCacheName::Impl::isRequestPending(const XeUUID& id)
{
    const std::uint32_t now = wallClockSeconds();
    const auto it = mPendingQueue.find(id);
    if (it != mPendingQueue.end() && it->second >= now - PENDING_TIMEOUT_SECS)
    {
        return true;
    }
    // Asking marks the id as requested.
    mPendingQueue[id] = now;
    return false;
}

XeCacheNameEntry* XeCacheName::Impl::find(const XeUUID& id)
{
    const auto it = mCache.find(id);
    return it == mCache.end() ? nullptr : it->second.get();
}

void XeCacheName::Impl::queueAsk(const XeUUID& id, bool is_group)
{
    if (!isRequestPending(id))
    {
        (is_group ? mAskGroupQueue : mAskNameQueue).insert(id);
    }
}

std::string XeCacheName::Impl::fullNameOf(const XeCacheNameEntry& entry) const
{
    return entry.mIsGroup ? entry.mGroupName : buildFullName(entry.mFirstName, entry.mLastName);
}

XeCacheName::XeCacheName(XeMessageSystem* msg) : impl(std::make_unique<Impl>(msg))
{
    if (msg)
    {
        msg->setHandlerFuncFast(_PREHASH_UUIDNameRequest, Impl::handleUUIDNameRequest, impl.get());
        msg->setHandlerFuncFast(_PREHASH_UUIDGroupNameRequest, Impl::handleUUIDGroupNameRequest, impl.get());
        msg->setHandlerFuncFast(_PREHASH_UUIDNameReply, Impl::handleUUIDNameReply, impl.get());
        msg->setHandlerFuncFast(_PREHASH_UUIDGroupNameReply, Impl::handleUUIDGroupNameReply, impl.get());
    }
}

XeCacheName::~XeCacheName() = default;

boost::signals2::connection XeCacheName::addObserver(const NameCacheCallback& callback)
{
    return impl->mSignal.connect(callback);
}

void XeCacheName::setUpstream(const XeHost& host)
{
    impl->mUpstreamHost = host;
}

void XeCacheName::localizeCacheName(const std::string& key, const std::string& value)
{
    if (!key.empty() && !value.empty())
    {
        mCacheNameLocalization[key] = value;
    }
    else
    {
        XE_WARNS() << " Error localizing cache key " << key << " To " << value;
    }
}

std::string XeCacheName::localized(const std::string& key)
{
    return mCacheNameLocalization[key];
}

std::string XeCacheName::waitingName()
{
    return localized("waiting");
}

boost::signals2::connection XeCacheName::get(const XeUUID& id, bool is_group, const NameCacheCallback& callback)
{
    if (id.isZero())
    {
        callback(id, localized("nobody"), is_group);
        return {};
    }
    if (const XeCacheNameEntry* entry = impl->find(id))
    {
        callback(id, impl->fullNameOf(*entry), entry->mIsGroup);
        return {};
    }
    impl->queueAsk(id, is_group);
    impl->mReplyQueue.push_back(std::make_unique<PendingReply>(id, XeHost()));
    return impl->mReplyQueue.back()->mSignal.connect(callback);
}

boost::signals2::connection XeCacheName::getGroup(const XeUUID& group_id, const NameCacheCallback& callback)
{
    return get(group_id, true, callback);
}

bool XeCacheName::getName(const XeUUID& id, std::string& first, std::string& last)
{
    if (id.isZero())
    {
        first = localized("nobody");
        last.clear();
        return true;
    }
    if (const XeCacheNameEntry* entry = impl->find(id))
    {
        first = entry->mFirstName;
        last = entry->mLastName;
        return true;
    }
    first = localized("waiting");
    last.clear();
    impl->queueAsk(id, false);
    return false;
}

bool XeCacheName::getFullName(const XeUUID& id, std::string& full_name)
{
    std::string first;
    std::string last;
    const bool found = getName(id, first, last);
    full_name = buildFullName(first, last);
    return found;
}

bool XeCacheName::getGroupName(const XeUUID& id, std::string& group)
{
    if (id.isZero())
    {
        group = localized("none");
        return true;
    }
    const XeCacheNameEntry* entry = impl->find(id);
    if (entry && !entry->mGroupName.empty())
    {
        group = entry->mGroupName;
        return true;
    }
    if (entry)
    {
        XE_DEBUGS() << "XeCacheName queuing HACK group request: " << id;
    }
    group = localized("waiting");
    impl->queueAsk(id, true);
    return false;
}

bool XeCacheName::getIfThere(const XeUUID& id, std::string& name, bool& is_group)
{
    if (id.isNonZero())
    {
        if (const XeCacheNameEntry* entry = impl->find(id))
        {
            name = impl->fullNameOf(*entry);
            is_group = entry->mIsGroup;
            return true;
        }
    }
    name.clear();
    return false;
}

bool XeCacheName::getUUID(const std::string& full_name, XeUUID& id)
{
    const auto it = impl->mReverseCache.find(full_name);
    if (it == impl->mReverseCache.end())
    {
        return false;
    }
    id = it->second;
    return true;
}

void XeCacheName::processPending()
{
    if (!impl->mProcessTimer.restartIfExpired(SECS_BETWEEN_PROCESS))
    {
        return;
    }
    if (!impl->mUpstreamHost.isValid())
    {
        XE_DEBUGS() << "XeCacheName::processPending() - bad upstream host.";
        return;
    }
    impl->processPendingAsks();
    impl->processPendingReplies();
}

void XeCacheName::Impl::sendRequest(const char* msg_name, const std::set<XeUUID>& queue)
{
    bool start_new = true;
    for (const XeUUID& id : queue)
    {
        if (start_new)
        {
            mMsg->newMessageFast(msg_name);
            start_new = false;
        }
        mMsg->nextBlockFast(_PREHASH_UUIDNameBlock);
        mMsg->addUUIDFast(_PREHASH_ID, id);
        if (mMsg->isSendFullFast(_PREHASH_UUIDNameBlock))
        {
            start_new = true;
            mMsg->sendReliable(mUpstreamHost);
        }
    }
    if (!start_new)
    {
        mMsg->sendReliable(mUpstreamHost);
    }
}

void XeCacheName::Impl::processPendingAsks()
{
    if (mMsg)
    {
        sendRequest(_PREHASH_UUIDNameRequest, mAskNameQueue);
        sendRequest(_PREHASH_UUIDGroupNameRequest, mAskGroupQueue);
    }
    mAskNameQueue.clear();
    mAskGroupQueue.clear();
}

void XeCacheName::Impl::processPendingReplies()
{
    // Fire every local callback first, then answer remote requesters, so a
    // callback that asks for more names sees a consistent queue.
    for (const auto& reply : mReplyQueue)
    {
        if (const XeCacheNameEntry* entry = find(reply->mID))
        {
            reply->mSignal(reply->mID, fullNameOf(*entry), entry->mIsGroup);
        }
    }
    ReplySender sender(mMsg);
    for (const auto& reply : mReplyQueue)
    {
        if (const XeCacheNameEntry* entry = find(reply->mID))
        {
            if (reply->mHost.isValid() && mMsg)
            {
                sender.send(reply->mID, *entry, reply->mHost);
            }
            reply->mDone = true;
        }
    }
    mReplyQueue.remove_if([](const std::unique_ptr<PendingReply>& reply) { return reply->mDone; });
}

void XeCacheName::Impl::ReplySender::send(const XeUUID& id, const XeCacheNameEntry& entry, const XeHost& host)
{
    if (mPending && (mCurrIsGroup != entry.mIsGroup || mCurrHost != host))
    {
        flush();
    }
    if (!mPending)
    {
        mCurrIsGroup = entry.mIsGroup;
        mCurrHost = host;
        setupMessage();
    }
    mMsg->nextBlockFast(_PREHASH_UUIDNameBlock);
    mMsg->addUUIDFast(_PREHASH_ID, id);
    if (mCurrIsGroup)
    {
        mMsg->addStringFast(_PREHASH_GroupName, entry.mGroupName);
    }
    else
    {
        mMsg->addStringFast(_PREHASH_FirstName, entry.mFirstName);
        mMsg->addStringFast(_PREHASH_LastName, entry.mLastName);
    }
    if (mMsg->isSendFullFast(_PREHASH_UUIDNameBlock))
    {
        flush();
    }
}

void XeCacheName::Impl::ReplySender::setupMessage()
{
    mMsg->newMessageFast(mCurrIsGroup ? _PREHASH_UUIDGroupNameReply : _PREHASH_UUIDNameReply);
    mPending = true;
}

void XeCacheName::Impl::ReplySender::flush()
{
    if (mPending)
    {
        mMsg->sendReliable(mCurrHost);
        mPending = false;
    }
}

void XeCacheName::Impl::handleUUIDNameRequest(XeMessageSystem* msg, void** user_data)
{
    static_cast<Impl*>(*user_data)->processUUIDRequest(msg, false);
}

void XeCacheName::Impl::handleUUIDGroupNameRequest(XeMessageSystem* msg, void** user_data)
{
    static_cast<Impl*>(*user_data)->processUUIDRequest(msg, true);
}

void XeCacheName::Impl::handleUUIDNameReply(XeMessageSystem* msg, void** user_data)
{
    static_cast<Impl*>(*user_data)->processUUIDReply(msg, false);
}

void XeCacheName::Impl::handleUUIDGroupNameReply(XeMessageSystem* msg, void** user_data)
{
    static_cast<Impl*>(*user_data)->processUUIDReply(msg, true);
}

void XeCacheName::Impl::processUUIDRequest(XeMessageSystem* msg, bool is_group)
{
    if (!mUpstreamHost.isValid())
    {
        XE_WARNS() << "XeCacheName - got UUID name/group request, but no upstream provider!";
        return;
    }
    const XeHost from_host = msg->getSender();
    ReplySender sender(msg);
    const std::int32_t count = msg->getNumberOfBlocksFast(_PREHASH_UUIDNameBlock);
    for (std::int32_t i = 0; i < count; ++i)
    {
        XeUUID id;
        msg->getUUIDFast(_PREHASH_UUIDNameBlock, _PREHASH_ID, id, i);
        const XeCacheNameEntry* entry = find(id);
        if (!entry)
        {
            queueAsk(id, is_group);
            mReplyQueue.push_back(std::make_unique<PendingReply>(id, from_host));
        }
        else if (entry->mIsGroup == is_group)
        {
            sender.send(id, *entry, from_host);
        }
        else
        {
            XE_WARNS() << "XeCacheName - Asked for " << (is_group ? "group" : "user") << " name, "
                       << "but found " << (entry->mIsGroup ? "group" : "user") << ": " << id;
        }
    }
}

void XeCacheName::Impl::processUUIDReply(XeMessageSystem* msg, bool is_group)
{
    const std::int32_t count = msg->getNumberOfBlocksFast(_PREHASH_UUIDNameBlock);
    for (std::int32_t i = 0; i < count; ++i)
    {
        XeUUID id;
        msg->getUUIDFast(_PREHASH_UUIDNameBlock, _PREHASH_ID, id, i);
        std::unique_ptr<XeCacheNameEntry>& slot = mCache[id];
        if (!slot)
        {
            slot = std::make_unique<XeCacheNameEntry>();
        }
        XeCacheNameEntry& entry = *slot;
        mPendingQueue.erase(id);
        entry.mIsGroup = is_group;
        entry.mCreateTime = wallClockSeconds();
        if (is_group)
        {
            msg->getStringFast(_PREHASH_UUIDNameBlock, _PREHASH_GroupName, entry.mGroupName, i);
            // Control characters would break the one-line forms the name
            // is shown and saved in; "?" also keeps it out of the file.
            for (char& c : entry.mGroupName)
            {
                if (static_cast<unsigned char>(c) < 32)
                {
                    c = '?';
                }
            }
            mSignal(id, entry.mGroupName, true);
            mReverseCache[entry.mGroupName] = id;
        }
        else
        {
            msg->getStringFast(_PREHASH_UUIDNameBlock, _PREHASH_FirstName, entry.mFirstName, i);
            msg->getStringFast(_PREHASH_UUIDNameBlock, _PREHASH_LastName, entry.mLastName, i);
            std::string full_name;
            if (!entry.mLastName.empty())
            {
                full_name = buildFullName(entry.mFirstName, entry.mLastName);
            }
            else
            {
                full_name = cleanFullName(entry.mFirstName);
                entry.mFirstName = full_name;
                entry.mLastName = RESIDENT;
            }
            mSignal(id, full_name, false);
            mReverseCache[full_name] = id;
        }
    }
}

bool XeCacheName::importFile(std::istream& istr)
{
    XeSD data;
    XeSDXMLParser parser;
    if (parser.parse(istr, data, -1) == XeSDParser::FAILED)
    {
        return false;
    }
    // Unsigned like the stored times, so a clock near the epoch wraps the
    // same way they do.
    const std::uint32_t expire_time = wallClockSeconds() - CACHE_FILE_MAX_AGE_SECS;

    std::int32_t count = 0;
    const XeSD& agents = data.at("agents");
    for (auto it = agents.mapBegin(); it != agents.mapEnd(); ++it)
    {
        const XeUUID id(it->first);
        const XeSD& agent = it->second;
        const std::uint32_t ctime = static_cast<std::uint32_t>(agent.at("ctime").toInteger());
        if (ctime < expire_time)
        {
            continue;
        }
        auto entry = std::make_unique<XeCacheNameEntry>();
        entry->mIsGroup = false;
        entry->mCreateTime = ctime;
        entry->mFirstName = agent.at("first").toString();
        entry->mLastName = agent.at("last").toString();
        impl->mReverseCache[buildFullName(entry->mFirstName, entry->mLastName)] = id;
        impl->mCache[id] = std::move(entry);
        ++count;
    }
    XE_INFOS() << "XeCacheName loaded " << count << " agent names";

    count = 0;
    const XeSD& groups = data.at("groups");
    for (auto it = groups.mapBegin(); it != groups.mapEnd(); ++it)
    {
        const XeUUID id(it->first);
        const XeSD& group = it->second;
        const std::uint32_t ctime = static_cast<std::uint32_t>(group.at("ctime").toInteger());
        if (ctime < expire_time)
        {
            continue;
        }
        auto entry = std::make_unique<XeCacheNameEntry>();
        entry->mIsGroup = true;
        entry->mCreateTime = ctime;
        entry->mGroupName = group.at("name").toString();
        impl->mReverseCache[entry->mGroupName] = id;
        impl->mCache[id] = std::move(entry);
        ++count;
    }
    XE_INFOS() << "XeCacheName loaded " << count << " group names";
    return true;
}

void XeCacheName::exportFile(std::ostream& ostr)
{
    XeSD data;
    for (const auto& [id, entry] : impl->mCache)
    {
        // "?" marks names still being fetched or holding control characters.
        if (entry->mFirstName.find('?') != std::string::npos ||
            entry->mGroupName.find('?') != std::string::npos)
        {
            continue;
        }
        const std::string key = id.str();
        if (!entry->mFirstName.empty() && !entry->mLastName.empty())
        {
            XeSD& agent = data["agents"][key];
            agent["first"] = entry->mFirstName;
            agent["last"] = entry->mLastName;
            agent["ctime"] = static_cast<XeSD::Integer>(entry->mCreateTime);
        }
        else if (entry->mIsGroup && !entry->mGroupName.empty())
        {
            XeSD& group = data["groups"][key];
            group["name"] = entry->mGroupName;
            group["ctime"] = static_cast<XeSD::Integer>(entry->mCreateTime);
        }
    }
    XeSDXMLFormatter().format(data, ostr, XeSDFormatter::FORMAT_PRETTY);
}

void XeCacheName::clear()
{
    impl->mCache.clear();
}

std::string XeCacheName::buildFullName(const std::string& first, const std::string& last)
{
    std::string full_name = first;
    if (!last.empty() && last != RESIDENT)
    {
        full_name += ' ';
        full_name += last;
    }
    return full_name;
}

std::string XeCacheName::cleanFullName(const std::string& full_name)
{
    const std::size_t at = full_name.find(CLEAN_RESIDENT);
    if (full_name.size() >= 9 && at != std::string::npos)
    {
        return full_name.substr(0, at);
    }
    return full_name;
}

std::string XeCacheName::buildUsername(const std::string& name)
{
    if (name == "(\?\?\?) (\?\?\?)")
    {
        return "(\?\?\?)";
    }
    std::string username;
    const std::size_t space = name.find(' ');
    if (space == std::string::npos)
    {
        username = cleanFullName(name);
    }
    else
    {
        username = name.substr(0, space);
        const std::string last = name.substr(space + 1);
        if (last != RESIDENT)
        {
            username += "." + last;
        }
    }
    XeStringUtil::toLower(username);
    return username;
}

std::string XeCacheName::buildLegacyName(const std::string& complete_name)
{
    const std::size_t open = complete_name.rfind(" (");
    const std::size_t close = complete_name.rfind(')');
    if (open == std::string::npos || close == std::string::npos || close != complete_name.size() - 1 ||
        close < open + 2)
    {
        return complete_name;
    }
    std::string username = complete_name.substr(open + 2, close - open - 2);
    if (username.empty())
    {
        return complete_name;
    }
    username[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(username[0])));
    const std::size_t dot = username.find('.');
    if (dot == std::string::npos)
    {
        return username;
    }
    std::string legacy = username.substr(0, dot);
    std::string last = username.substr(dot + 1);
    if (!last.empty())
    {
        last[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(last[0])));
        legacy += " " + last;
    }
    return legacy;
}
