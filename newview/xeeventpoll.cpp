#include "xeeventpoll.h"

#include "httpheaders.h"
#include "httpstatus.h"
#include "workqueue.h"
#include "xecoros.h"
#include "xeerror.h"
#include "xeeventcoro.h"
#include "xemessagesystem.h"
#include "xesdserialize.h"

#include <atomic>
#include <chrono>
#include <new>

namespace XeEventPolling
{
namespace
{
Hooks& hookStore()
{
    static Hooks stored;
    return stored;
}

std::atomic<int> nextPollNumber{1};

std::int64_t nowNanoseconds()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

bool viewerDisconnected()
{
    return hooks().viewerDisconnected && hooks().viewerDisconnected();
}

// libcurl's "operation timed out".
constexpr int CURL_EASY_TIMED_OUT = 28;
constexpr int MAX_RETRIES = 10;
} // namespace

void setHooks(const Hooks& newHooks)
{
    hookStore() = newHooks;
}

const Hooks& hooks()
{
    return hookStore();
}

namespace Details
{
XeEventPollImpl::XeEventPollImpl(const XeHost& sender)
    : mPollRequest(std::make_shared<XeCore::HttpRequest>()),
      mPolicyClass(hooks().longPollPolicyClass ? hooks().longPollPolicyClass() : XeCore::POLICY_CLASS_DEFAULT),
      mSenderText(sender.getAddressText()),
      mPollNumber(nextPollNumber++)
{
}

void XeEventPollImpl::start(const std::string& url)
{
    if (url.empty())
    {
        return;
    }
    ptr_t self = shared_from_this();
    const std::string name = XeCoros::getInstance()->launch("XeEventPollImpl::eventPollCoro",
                                                            [self, url] { self->eventPollCoro(url); });
    XE_INFOS("XeEventPollImpl") << name << " with  url '" << url;
}

void XeEventPollImpl::stop()
{
    mIsDone = true;
    if (auto adapter = mActiveAdapter.lock())
    {
        XE_INFOS() << "requesting stop for event poll coroutine <" << mPollNumber << ">";
        adapter->cancelSuspendedOperation();
    }
    else
    {
        XE_INFOS() << "Coroutine for poll <" << mPollNumber << "> previously stopped.  No action taken.";
    }
}

void XeEventPollImpl::eventPollCoro(std::string url)
{
    auto adapter = std::make_shared<XeCoreHttpUtil::HttpCoroutineAdapter>("EventPoller", mPolicyClass);
    mActiveAdapter = adapter;
    XE_DEBUGS("XeEventPollImpl") << " <" << mPollNumber << "> entering coroutine.";

    // Held weakly: the queue may go away while the poll runs.
    const Xe::WorkQueueBase::weak_t mainQueue =
        Xe::WorkQueueBase::getInstance("mainloop") ? Xe::WorkQueueBase::getInstance("mainloop")->getWeak()
                                                   : Xe::WorkQueueBase::weak_t();
    const bool haveMainQueue = !mainQueue.expired();

    XeSD acknowledge;
    std::int32_t errorCount = 0;

    while (!mIsDone)
    {
        XeSD request = XeSD::newMap();
        request["ack"] = acknowledge;
        request["done"] = mIsDone;

        XE_DEBUGS("XeEventPollImpl") << " <" << mPollNumber << "> posting and yielding.";
        auto headers = std::make_shared<XeCore::HttpHeaders>();
        auto options = hooks().makeOptions ? hooks().makeOptions() : std::make_shared<XeCore::HttpOptions>();
        const XeSD result = adapter->postAndSuspend(mPollRequest, url, request, options, headers);
        const std::int64_t replyTime = nowNanoseconds();

        if (viewerDisconnected())
        {
            XE_INFOS("XeEventPollImpl") << "Dropping event messages";
            break;
        }

        const XeSD& httpResult = result.at(XeCoreHttpUtil::HttpCoroutineAdapter::KEY_HTTP_RESULT);
        const XeCore::HttpStatus status = XeCoreHttpUtil::HttpCoroutineAdapter::getStatusFromXeSD(httpResult);

        if (!status)
        {
            if (status.getType() == XeCore::HttpStatus::TYPE_CURL_EASY && status.getStatus() == CURL_EASY_TIMED_OUT)
            {
                XE_DEBUGS("XeEventPollImpl") << "All is very quiet on target server. It may have gone idle?";
                errorCount = 0;
                continue;
            }
            if ((status.getType() == XeCore::HttpStatus::TYPE_CORE && status.getStatus() == XeCore::CORE_OP_CANCELED)
                || status == XeCore::HttpStatus(404))
            {
                XE_WARNS("XeEventPollImpl") << "Canceling coroutine";
                break;
            }
            if (!status.isHttpStatus())
            {
                XE_WARNS("XeEventPollImpl")
                    << "Critical error from poll request returned from libraries.  Canceling coroutine.";
                break;
            }
            XE_WARNS("XeEventPollImpl") << "<" << mPollNumber
                                        << "> Error result from XeCoreHttpUtil::HttpCoroHandler. Code "
                                        << status.toTerseString() << ": '" << httpResult.at("message") << "'";
            if (errorCount >= MAX_RETRIES)
            {
                mIsDone = true;
                const auto agentHost =
                    hooks().agentRegionHost ? hooks().agentRegionHost() : std::optional<std::string>();
                if (agentHost && *agentHost == mSenderText)
                {
                    XE_WARNS("XeEventPollImpl")
                        << "< " << mPollNumber << "> Forcing disconnect due to stalled main region event poll.";
                    const std::string text = hooks().translate ? hooks().translate("AgentLostConnection")
                                                               : std::string("AgentLostConnection");
                    if (hooks().dropConnectionWithMessage)
                    {
                        hooks().dropConnectionWithMessage(text);
                    }
                }
                break;
            }
            ++errorCount;
            const float waitToRetry = 15.0f + 5.0f * static_cast<float>(errorCount);
            XE_WARNS("XeEventPollImpl") << "<" << mPollNumber << "> Retrying in " << waitToRetry
                                        << " seconds, error count is now " << errorCount;
            if (hooks().waitSeconds)
            {
                hooks().waitSeconds(waitToRetry);
            }
            else
            {
                xecoro::suspendFor(waitToRetry);
            }
            if (mIsDone || viewerDisconnected())
            {
                break;
            }
            XE_INFOS("XeEventPollImpl") << "<" << mPollNumber << "> About to retry request.";
            continue;
        }

        errorCount = 0;
        if (result.isMap() && result.hasKey("events") && result.at("events").isArray() && result.hasKey("id"))
        {
            acknowledge = result.at("id");
            if (acknowledge.isUndefined())
            {
                XE_WARNS("XeEventPollImpl") << " id undefined";
            }
            const XeSD& events = result.at("events");
            XE_DEBUGS("XeEventPollImpl") << " <" << mPollNumber << "> "
                                         << static_cast<std::uint64_t>(events.size()) << "events (id "
                                         << acknowledge << ")";
            for (std::size_t i = 0; i < events.size(); ++i)
            {
                const XeSD& event = events.at(i);
                if (!event.hasKey("message"))
                {
                    continue;
                }
                TeleportFinishTiming timing;
                if (event.at("message").toString() == "TeleportFinish")
                {
                    timing.responseAvailable = replyTime;
                    timing.eventIdentified = nowNanoseconds();
                }
                auto queue = mainQueue.lock();
                if (haveMainQueue && queue)
                {
                    if (timing.eventIdentified != 0)
                    {
                        timing.queuePosted = nowNanoseconds();
                    }
                    // The item keeps the state alive: the poll may be gone by
                    // the time the main loop runs it.
                    ptr_t self = shared_from_this();
                    queue->post([self, event, timing]() mutable {
                        if (timing.queuePosted != 0)
                        {
                            timing.queueDequeued = nowNanoseconds();
                        }
                        self->handleMessage(event, timing);
                    });
                }
                else
                {
                    handleMessage(event, timing);
                }
            }
        }
        else
        {
            XE_WARNS("XeEventPollImpl") << " <" << mPollNumber
                                        << "> received event poll with no events or id key: " << result;
        }
    }
    XE_DEBUGS("XeEventPollImpl") << " <" << mPollNumber << "> Leaving coroutine.";
}

void XeEventPollImpl::handleMessage(const XeSD& event, const TeleportFinishTiming& timing)
{
    const std::string name = event.at("message").toString();
    XeSD message;
    try
    {
        message = XeSD::newMap();
        message["sender"] = mSenderText;
        message["body"] = event.at("body");
    }
    catch (const std::bad_alloc&)
    {
        XE_ERRS("XeCoros") << "Bad memory allocation on message: " << name;
    }
    if (name == "TeleportFinish")
    {
        if (hooks().markFinishStages)
        {
            hooks().markFinishStages(timing);
        }
    }
    else if (name == "AgentMovementComplete")
    {
        if (hooks().markTeleportStageNow)
        {
            hooks().markTeleportStageNow("movement-complete-event-dispatch");
        }
    }
    if (hooks().dispatch)
    {
        hooks().dispatch(name, message);
    }
    else
    {
        XeMessageSystem::dispatch(name, message);
    }
}
} // namespace Details

XeEventPoll::XeEventPoll(const std::string& url, const XeHost& sender)
    : mImpl(std::make_shared<Details::XeEventPollImpl>(sender))
{
    mImpl->start(url);
}

XeEventPoll::~XeEventPoll()
{
    mImpl->stop();
}
} // namespace XeEventPolling
