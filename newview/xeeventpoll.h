#pragma once

// The long poll of a region's event queue: POSTs the acknowledgement of the
// last batch again and again and hands every event that comes back to the
// message system's dispatch, as if it had arrived over UDP.

#include "httpoptions.h"
#include "httprequest.h"
#include "xecorehttputil.h"
#include "xehost.h"
#include "xesd.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace XeEventPolling
{
// Steady-clock stamps in nanoseconds, 0 when unset, of the stages a
// "TeleportFinish" event passes through before it is dispatched.
struct TeleportFinishTiming
{
    std::int64_t responseAvailable = 0;
    std::int64_t eventIdentified = 0;
    std::int64_t queuePosted = 0;
    std::int64_t queueDequeued = 0;
};

// What the poll needs of parts of the application that sit above it. Each
// member may be left empty; the defaults are noted. Set them once at start
// up (the application, the region and the teleport log do), or in tests.
struct Hooks
{
    // The application's "viewer disconnected" flag; default false.
    std::function<bool()> viewerDisconnected;
    // The host of the agent's region as "a.b.c.d:port", or nothing when the
    // agent has no region; default nothing.
    std::function<std::optional<std::string>()> agentRegionHost;
    // Drops the connection, showing the text; default does nothing.
    std::function<void(const std::string&)> dropConnectionWithMessage;
    // The translated string for a key; default the key itself.
    std::function<std::string(const std::string&)> translate;
    // The application's "long poll" HTTP policy class; default the default
    // class.
    std::function<XeCore::policy_t()> longPollPolicyClass;
    // The options of each poll request; default options with nothing set.
    std::function<XeCore::HttpOptions::ptr_t()> makeOptions;
    // Suspends the running coroutine for the seconds; default
    // xecoro::suspendFor.
    std::function<void(float)> waitSeconds;
    // Teleport-timing log: the finish stages from a record, and a named
    // stage at the current time; default nothing.
    std::function<void(const TeleportFinishTiming&)> markFinishStages;
    std::function<void(const std::string&)> markTeleportStageNow;
    // Hands a message to the handlers; default XeMessageSystem::dispatch.
    std::function<void(const std::string&, const XeSD&)> dispatch;
};

void setHooks(const Hooks& hooks);
const Hooks& hooks();

namespace Details
{
class XeEventPollImpl : public std::enable_shared_from_this<XeEventPollImpl>
{
public:
    typedef std::shared_ptr<XeEventPollImpl> ptr_t;

    explicit XeEventPollImpl(const XeHost& sender);

    void start(const std::string& url);
    void stop();

    int pollNumber() const { return mPollNumber; }
    const std::string& senderText() const { return mSenderText; }

private:
    void eventPollCoro(std::string url);
    void handleMessage(const XeSD& event, const TeleportFinishTiming& timing);

    bool mIsDone = false;
    XeCore::HttpRequest::ptr_t mPollRequest;
    XeCore::policy_t mPolicyClass;
    std::string mSenderText;
    int mPollNumber;
    XeCoreHttpUtil::HttpCoroutineAdapter::wptr_t mActiveAdapter;
};
} // namespace Details

// Owned by a region while it has its event-queue capability: polls from
// construction until destruction.
class XeEventPoll
{
public:
    XeEventPoll(const std::string& url, const XeHost& sender);
    virtual ~XeEventPoll();
    XeEventPoll(const XeEventPoll&) = delete;
    XeEventPoll& operator=(const XeEventPoll&) = delete;

private:
    Details::XeEventPollImpl::ptr_t mImpl;
};
} // namespace XeEventPolling
