#pragma once

// Event pumps: named channels that carry XeSD events to listeners.
//
// A sender posts an event to a pump, usually found by name through the
// registry XeEventPumps. Listeners connect under a listener name and may ask
// to run after or before other named listeners of the same pump; the first
// listener that returns true ends the delivery of that event.
//
//   XeTempBoundListener conn = XeEventPumps::getInstance()->obtain("mainloop")
//       .listen("mywatch", [](const XeSD& event) { ...; return false; });
//
// Requests and replies over pumps follow one convention: a request names the
// pump for its answer under "reply" and may carry a "reqid" that the answer
// repeats (sendReply, XeReqID).

#include "xedependencies.h"
#include "xeeventpumperrors.h"
#include "xeexception.h"
#include "xehandle.h"
#include "xesd.h"
#include "xesingleton.h"

#include <boost/fiber/mutex.hpp>
#include <boost/signals2/connection.hpp>
#include <boost/signals2/signal.hpp>
#include <boost/signals2/trackable.hpp>

#include <atomic>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

class XeEventPumps;

// The combiner of every pump's signal: calls the listeners in order until one
// returns true. A listener that raises XeContinueError is logged and skipped;
// any other exception leaves the post.
struct XeStopWhenHandled
{
    using result_type = bool;

    template <typename INPUT_ITERATOR>
    result_type operator()(INPUT_ITERATOR first, INPUT_ITERATOR last) const
    {
        for (; first != last; ++first)
        {
            if (callOne(first))
            {
                return true;
            }
        }
        return false;
    }

private:
    template <typename INPUT_ITERATOR>
    static bool callOne(INPUT_ITERATOR& it)
    {
        try
        {
            return *it;
        }
        catch (const XeContinueError&)
        {
            logContinueError();
        }
        return false;
    }

    // Inside the handler: logs the exception being handled as a warning.
    static void logContinueError();
};

// The signal behind every pump: listeners ordered by float group, the
// combiner above, and a snapshot of the slot list per delivery.
using XeStandardSignal = boost::signals2::signal<bool(const XeSD&), XeStopWhenHandled, float>;
// A listener: a callable bool(const XeSD&) that may track objects whose
// expiry disconnects it. It returns true to end the delivery.
using XeEventListener = XeStandardSignal::slot_type;
// What listen() gives back; a scoped one disconnects when it goes away.
using XeBoundListener = boost::signals2::connection;
using XeTempBoundListener = boost::signals2::scoped_connection;

class XeEventPump : public boost::signals2::trackable, public XeEventPumpErrors
{
public:
    using NameList = std::vector<std::string>;

    // Registers the pump under name. With tweak, a name in use is made unique
    // with the smallest free numeric suffix; without it, DupPumpName.
    explicit XeEventPump(const std::string& name, bool tweak = false);
    virtual ~XeEventPump();

    XeEventPump(const XeEventPump&) = delete;
    XeEventPump& operator=(const XeEventPump&) = delete;

    // The connection of a named listener, or an empty connection.
    virtual XeBoundListener getListener(const std::string& name);
    // Disconnects a named listener. Its ordering constraints stay.
    virtual void stopListening(const std::string& name);
    // Delivers the event; true when a listener handled it.
    virtual bool post(const XeSD& event) = 0;
    virtual void enable(bool enabled = true) { mEnabled = enabled; }
    virtual bool enabled() const { return mEnabled; }
    virtual void flush() {}
    // Drops every listener, named or anonymous; the pump stays usable.
    virtual void clear();
    // Drops every listener for good: afterwards listening fails and stream
    // posts return false.
    virtual void reset();

    // Connects a listener. An empty name makes an anonymous listener, which is
    // neither ordered nor checked for duplicates. Throws DupListenerName,
    // Cycle or OrderChange; after reset() logs a warning and returns an
    // empty connection.
    XeBoundListener listen(const std::string& name, const XeEventListener& listener,
                           const NameList& after = NameList(), const NameList& before = NameList())
    {
        return listen_impl(name, listener, after, before);
    }

    const std::string& getName() const { return mName; }

    // prefix followed by a process-wide counter, for throw-away names.
    static std::string inventName(const std::string& prefix = "");

protected:
    virtual XeBoundListener listen_impl(const std::string& name, const XeEventListener& listener,
                                        const NameList& after, const NameList& before);

    // The current signal, read without the connection mutex; it stays alive
    // while the caller holds it even if the pump is cleared, reset or
    // destroyed meanwhile.
    std::shared_ptr<XeStandardSignal> getSignal() const { return mSignal.load(); }

private:
    // "class <Name>", the form in which listener errors name the pump's class.
    std::string className() const;
    // The placement of a new named listener (steps of the ordering rule);
    // throws Cycle or OrderChange with the entry removed again.
    float placeListener(const std::string& name, const NameList& after, const NameList& before);

    XeHandle<XeEventPumps> mRegistry;
    std::string mName;
    // Fiber-aware, so that a coroutine waiting here yields to the others.
    boost::fibers::mutex mConnLock;
    // Atomic so that posts, which take no lock, never race a clear() or
    // reset() on another thread.
    std::atomic<std::shared_ptr<XeStandardSignal>> mSignal;
    std::atomic<bool> mEnabled{true};
    std::map<std::string, XeBoundListener> mConnections;
    XeDependencies<std::string, float> mDeps;
};

// A pump that delivers each event at once.
class XeEventStream : public XeEventPump
{
public:
    explicit XeEventStream(const std::string& name, bool tweak = false) : XeEventPump(name, tweak) {}

    bool post(const XeSD& event) override;
};

// A pump that keeps the events no listener handled and hands them to the
// next listener that connects, oldest first.
class XeEventMailDrop : public XeEventStream
{
public:
    explicit XeEventMailDrop(const std::string& name, bool tweak = false) : XeEventStream(name, tweak) {}
    ~XeEventMailDrop() override;

    // Delivers the event; when nobody handles it (or the pump is disabled or
    // reset) it is queued and the result is false.
    bool post(const XeSD& event) override;
    // Forgets every queued event.
    void discard() { mEventHistory.clear(); }

protected:
    XeBoundListener listen_impl(const std::string& name, const XeEventListener& listener,
                                const NameList& after, const NameList& before) override;

private:
    std::list<XeSD> mEventHistory;
    // Cleared by the destructor: tells a post whose listener destroyed the
    // mail drop not to queue into it.
    std::shared_ptr<bool> mAlive = std::make_shared<bool>(true);
};

// A stream fed by another pump: each event posted to the source reaches this
// filter's post(), which decides what to pass on to its own listeners.
class XeEventFilter : public XeEventStream
{
public:
    XeEventFilter(XeEventPump& source, const std::string& name, bool tweak = false);

    bool post(const XeSD& event) override = 0;

private:
    XeTempBoundListener mSource;
};

// The registry of every live pump, by name. It creates pumps by type name,
// owns the pumps it creates and resets every pump at shutdown. It takes no
// lock: use it from the main thread.
class XeEventPumps : public XeSingleton<XeEventPumps>,
                     public XeHandleProvider<XeEventPumps>,
                     public XeEventPumpsErrors
{
    friend class XeSingleton<XeEventPumps>;

public:
    using TypeFactory = std::function<XeEventPump*(const std::string& name, bool tweak,
                                                   const std::string& type)>;

    // The pump of that name, made (as an XeEventStream owned here) if there
    // is none.
    XeEventPump& obtain(const std::string& name);
    // A new pump of the given type ("" means "XeEventStream"), owned here.
    // Throws BadType for an unknown type and DupPumpName for a taken name
    // without tweak. getName() tells the name it was registered under.
    XeEventPump& make(const std::string& name, bool tweak = false, const std::string& type = "");
    // Posts to the pump of that name; false, creating nothing, when there is
    // none.
    bool post(const std::string& name, const XeSD& event);
    // Called by the pump constructor and destructor.
    std::string registerNew(XeEventPump& pump, const std::string& name, bool tweak);
    void unregister(const XeEventPump& pump);
    // Resets every registered pump in name order.
    void reset(bool log = true);

private:
    XeEventPumps();
    ~XeEventPumps() override;
    void mustDeclareAsSingleton() override {}

    // The registry has no lock; in debug builds a call from another thread
    // is fatal rather than a silent race.
    static void checkThread();

    std::map<std::string, XeEventPump*> mPumpMap;
    std::set<XeEventPump*> mOwnedPumps;
    std::map<std::string, TypeFactory> mFactories;
};

// The "reqid" of a request, for copying into its reply.
class XeReqID
{
public:
    explicit XeReqID(const XeSD& request) : mReqID(request.get("reqid")) {}

    // Gives the response this request's "reqid" unless it holds another one
    // already, or is defined but not a map; either case is logged.
    void stamp(XeSD& response) const;
    const XeSD& getReqID() const { return mReqID; }

private:
    XeSD mReqID;
};

// Posts reply, stamped with the request's "reqid", to the pump named by the
// request's entry under replyKey (made if missing). False, sending nothing,
// when the request has no such entry.
bool sendReply(const XeSD& reply, const XeSD& request, const std::string& replyKey = "reply");
