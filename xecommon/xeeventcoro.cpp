#include "xeeventcoro.h"

#include "xecoros.h"
#include "xeerror.h"
#include "xeevents.h"
#include "xeexception.h"
#include "xesdserialize.h"
#include "xesdutil.h"

#include <boost/fiber/exceptions.hpp>
#include <boost/fiber/future.hpp>
#include <boost/fiber/operations.hpp>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <memory>
#include <sstream>

XeEventPumpOrPumpName::XeEventPumpOrPumpName(const std::string& name)
    : mPump(name.empty() ? nullptr : &XeEventPumps::getInstance()->obtain(name))
{
}

XeEventPumpOrPumpName::XeEventPumpOrPumpName(const char* name)
    : XeEventPumpOrPumpName(std::string(name ? name : ""))
{
}

std::string listenerNameForCoro()
{
    std::string name = XeCoros::getName();
    if (name.empty())
    {
        name = XeEventPump::inventName("coro");
        XE_INFOS("XeEventCoro") << "listenerNameForCoro(): inventing coro name '" << name << "'";
    }
    return name;
}

namespace
{
const char* const STATUS_PUMP = "XeApp";

// Shared with the listeners, so that a listener still running when the wait
// has ended touches a live promise.
using Promise = boost::fibers::promise<XeSD>;
using PromisePtr = std::shared_ptr<Promise>;

// Sets the running coroutine's status text for the wait and puts the old
// text back however the wait ends.
class StatusText
{
public:
    explicit StatusText(const std::string& text) : mSaved(XeCoros::getStatus()) { XeCoros::setStatus(text); }
    ~StatusText() { XeCoros::setStatus(mSaved); }
    StatusText(const StatusText&) = delete;
    StatusText& operator=(const StatusText&) = delete;

private:
    std::string mSaved;
};

XeEventListener replyListener(const PromisePtr& promise, const std::string& listenerName, bool consuming)
{
    return [promise, listenerName, consuming](const XeSD& event) {
        try
        {
            promise->set_value(event);
        }
        catch (const boost::fibers::promise_already_satisfied& exc)
        {
            XE_DEBUGS("xeeventcoro") << "promise already satisfied in '" << listenerName << "': " << exc.what();
            return false;
        }
        return consuming;
    };
}

XeEventListener statusListener(const PromisePtr& promise, const std::string& listenerName)
{
    return [promise, listenerName](const XeSD& event) {
        const std::string status = event.get("status").toString();
        if (status == "running")
        {
            return false;
        }
        XE_DEBUGS("xeeventcoro") << listenerName << " spotted status " << event.get("status")
                                 << ", throwing Stopping";
        try
        {
            // Thrown once so that the exception carries its throw location.
            try
            {
                XE_THROW(XeCoros::Stopping("status " + status));
            }
            catch (const XeCoros::Stopping&)
            {
                promise->set_exception(std::current_exception());
            }
        }
        catch (const boost::fibers::promise_already_satisfied&)
        {
            XE_WARNS("xeeventcoro") << listenerName << " couldn't throw Stopping because promise already set";
        }
        return false;
    };
}

// Connects both listeners (each connection held by the caller, so that both
// go whatever happens next), then posts the request.
void postAndSuspendSetup(const char* callerName, const std::string& listenerName, const PromisePtr& promise,
                         const XeSD& event, const XeEventPumpOrPumpName& requestPump,
                         const XeEventPumpOrPumpName& replyPump, const XeSD& replyPumpNamePath,
                         XeTempBoundListener& replyConnection, XeTempBoundListener& statusConnection)
{
    XeCoros::checkStop();
    const bool consuming = XeCoros::get_consuming();
    if (!replyPump)
    {
        XE_ERRS() << "ASSERT (" << "replyPump required for " << callerName << ")";
    }
    statusConnection = XeEventPumps::getInstance()->obtain(STATUS_PUMP).listen(
        listenerName, statusListener(promise, listenerName));
    replyConnection = replyPump->listen(listenerName, replyListener(promise, listenerName, consuming));

    if (requestPump)
    {
        XeSD request(event);
        if (replyPumpNamePath.isDefined())
        {
            xesd::drill_ref(request, replyPumpNamePath) = replyPump->getName();
        }
        XE_DEBUGS("xeeventcoro") << callerName << ": coroutine " << listenerName << " posting to "
                                 << requestPump->getName();
        requestPump->post(request);
    }
    XE_DEBUGS("xeeventcoro") << callerName << ": coroutine " << listenerName << " about to wait on XeEventPump "
                             << replyPump->getName();
}

// Truncated toward zero; NaN counts as no time, and the range is held to
// what the clock can add.
std::chrono::milliseconds timeoutMilliseconds(float timeout)
{
    double ms = static_cast<double>(timeout) * 1000.0;
    if (std::isnan(ms))
    {
        ms = 0.0;
    }
    ms = std::clamp(ms, -1.0e12, 1.0e12);
    return std::chrono::milliseconds(static_cast<std::int64_t>(ms));
}
} // namespace

namespace xecoro
{
XeSD postAndSuspend(const XeSD& event, const XeEventPumpOrPumpName& requestPump,
                    const XeEventPumpOrPumpName& replyPump, const XeSD& replyPumpNamePath)
{
    auto promise = std::make_shared<Promise>();
    const std::string listenerName = listenerNameForCoro();
    XeTempBoundListener replyConnection;
    XeTempBoundListener statusConnection;
    postAndSuspendSetup("postAndSuspend()", listenerName, promise, event, requestPump, replyPump,
                        replyPumpNamePath, replyConnection, statusConnection);
    boost::fibers::future<XeSD> future = promise->get_future();
    StatusText waiting("waiting for " + replyPump->getName());
    XeSD value = future.get();
    XE_DEBUGS("xeeventcoro") << "postAndSuspend(): coroutine " << listenerName << " resuming with " << value;
    return value;
}

XeSD postAndSuspendWithTimeout(const XeSD& event, const XeEventPumpOrPumpName& requestPump,
                               const XeEventPumpOrPumpName& replyPump, const XeSD& replyPumpNamePath,
                               float timeout, const XeSD& timeoutResult)
{
    auto promise = std::make_shared<Promise>();
    const std::string listenerName = listenerNameForCoro();
    XeTempBoundListener replyConnection;
    XeTempBoundListener statusConnection;
    postAndSuspendSetup("postAndSuspendWithTimeout()", listenerName, promise, event, requestPump, replyPump,
                        replyPumpNamePath, replyConnection, statusConnection);
    boost::fibers::future<XeSD> future = promise->get_future();

    boost::fibers::future_status status;
    {
        std::ostringstream text;
        text << "waiting for " << replyPump->getName() << " for " << timeout << "s";
        StatusText waiting(text.str());
        const auto deadline = std::chrono::steady_clock::now() + timeoutMilliseconds(timeout);
        status = future.wait_until(deadline);
        if (status != boost::fibers::future_status::ready)
        {
            // A reply that came in just as the time ran out still counts.
            status = future.wait_for(std::chrono::steady_clock::duration::zero());
        }
    }

    if (status == boost::fibers::future_status::ready)
    {
        XeSD value = future.get();
        XE_DEBUGS("xeeventcoro") << "postAndSuspendWithTimeout(): coroutine " << listenerName << " resuming with "
                                 << value;
        return value;
    }
    XE_DEBUGS("xeeventcoro") << "postAndSuspendWithTimeout(): coroutine " << listenerName << " timed out after "
                             << timeout << " seconds," << " resuming with " << timeoutResult;
    return timeoutResult;
}

void yieldOneTick()
{
    XeCoros::checkStop();
    StatusText waiting("waiting one tick");
    boost::this_fiber::yield();
}

void suspendFor(float seconds)
{
    XeCoros::checkStop();
    static const XeSD sUndefined;
    XeEventStream timer("xyzzy", true);
    postAndSuspendWithTimeout(XeSD(), XeEventPumpOrPumpName(), timer, XeSD(), seconds, sUndefined);
}
} // namespace xecoro
