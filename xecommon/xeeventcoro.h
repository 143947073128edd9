#pragma once

// Waits for a coroutine: post a request to one event pump and suspend until
// the reply arrives on another, with or without a time limit; give the other
// coroutines one turn; sleep. Only the calling coroutine waits, never its
// thread.
//
//   XeSD reply = xecoro::postAndSuspend(request, "service", "myReplies", "reply");
//
// puts "myReplies" into the request under "reply", posts it to "service"
// and returns the next event posted to "myReplies". Every wait also listens
// to the application status pump "XeApp": a status other than "running"
// ends the wait with XeCoros::Stopping.

#include "xesd.h"

#include <string>

class XeEventPump;

// An event pump given as a pump or by name; a name is resolved (and its pump
// made, if need be) at construction. Default-constructed, or from an empty
// name, it names no pump.
class XeEventPumpOrPumpName
{
public:
    XeEventPumpOrPumpName() = default;
    XeEventPumpOrPumpName(XeEventPump& pump) : mPump(&pump) {}
    XeEventPumpOrPumpName(const std::string& name);
    XeEventPumpOrPumpName(const char* name);

    explicit operator bool() const { return mPump != nullptr; }
    XeEventPump& operator*() const { return *mPump; }
    XeEventPump* operator->() const { return mPump; }

private:
    XeEventPump* mPump = nullptr;
};

// The running coroutine's name; on a main coroutine a name is invented
// ("coro" followed by a number) and logged.
std::string listenerNameForCoro();

namespace xecoro
{
// Posts event to requestPump (nothing when empty), with replyPump's name
// stored at replyPumpNamePath in the copy when that path is defined, and
// returns the next event on replyPump. Both listeners are connected before
// the post, so a reply posted during it is caught. An empty replyPump is
// fatal.
XeSD postAndSuspend(const XeSD& event, const XeEventPumpOrPumpName& requestPump,
                    const XeEventPumpOrPumpName& replyPump, const XeSD& replyPumpNamePath);

// As postAndSuspend, but returns a copy of timeoutResult when no reply has
// come after timeout seconds (truncated to whole milliseconds).
XeSD postAndSuspendWithTimeout(const XeSD& event, const XeEventPumpOrPumpName& requestPump,
                               const XeEventPumpOrPumpName& replyPump, const XeSD& replyPumpNamePath,
                               float timeout, const XeSD& timeoutResult);

// Lets every other ready coroutine run once.
void yieldOneTick();

// Suspends the running coroutine for the given seconds.
void suspendFor(float seconds);
} // namespace xecoro
