#pragma once

// Named coroutines: cooperatively scheduled fibers on the thread that
// launches them, in practice the main thread.
//
// Long-running service work is written as straight-line code in a coroutine
// that suspends while it waits (see xeeventcoro.h); the main loop gives the
// coroutines their turn once per frame. Every coroutine gets a distinct
// name and a record (status text, consuming flag, creation time) that can be
// listed:
//
//   std::string name = XeCoros::getInstance()->launch("fetch", [] {
//       XeSD reply = xecoro::postAndSuspend(request, "service", "fetchReply", "reply");
//       ...
//   });
//
// Stopping is cooperative: once the application leaves RUNNING, the next
// checkStop() in a coroutine (every wait calls it) throws a Stop exception,
// which ends the coroutine quietly. Another XeContinueError ends it with a
// warning; any other exception ends the process.

#include "xeexception.h"
#include "xeinstancetracker.h"
#include "xesingleton.h"

#include <boost/fiber/fss.hpp>

#include <cstdint>
#include <exception>
#include <functional>
#include <queue>
#include <string>
#include <utility>

class XeCoros : public XeSingleton<XeCoros>
{
    friend class XeSingleton<XeCoros>;

public:
    using callable_t = std::function<void()>;

    // Default stack of a coroutine, and the least that launch will use.
    static constexpr std::int32_t DEFAULT_STACK_SIZE = 0x100000;
    static constexpr std::int32_t MIN_STACK_SIZE = 0x10000;

    // Thrown into a coroutine to end it because the application is leaving.
    class Stop : public XeContinueError
    {
    public:
        explicit Stop(const std::string& what) : XeContinueError(what) {}
    };
    // The application is quitting (or failed).
    class Stopping : public Stop
    {
    public:
        explicit Stopping(const std::string& what) : Stop(what) {}
    };
    // The application has stopped.
    class Stopped : public Stop
    {
    public:
        explicit Stopped(const std::string& what) : Stop(what) {}
    };
    // XeCoros itself is gone.
    class Shutdown : public Stop
    {
    public:
        explicit Shutdown(const std::string& what) : Stop(what) {}
    };

    // The record of one coroutine, registered under its name while it runs.
    // A thread's main coroutine has the key "main<N>" and an empty name.
    class CoroData : public XeInstanceTracker<CoroData, std::string>
    {
    public:
        explicit CoroData(const std::string& name);
        explicit CoroData(int n);

        std::string mName;
        // Whether the reply listener of a wait consumes the replies it gets.
        bool mConsuming = false;
        // What the coroutine is doing, in free text.
        std::string mStatus;
        // Seconds since the epoch.
        double mCreationTime;
    };

    // Starts a coroutine running the callable and returns its name. The
    // coroutine runs at once, up to its first suspension (or its end),
    // before launch returns. An empty prefix is fatal.
    std::string launch(const std::string& prefix, const callable_t& callable);
    // The prefix itself when no live coroutine has it, else the prefix with
    // a process-wide counter appended until no live coroutine has that.
    std::string generateDistinctName(const std::string& prefix) const;

    // The running coroutine's name; empty on a thread's main coroutine.
    static std::string getName();
    static std::string getStatus();
    static void setStatus(const std::string& status);
    static bool get_consuming();
    // Fatal on a thread's main coroutine.
    static void set_consuming(bool consuming);
    // Throws the Stop exception that fits the application's state; returns
    // on a thread's main coroutine and while the application runs.
    static void checkStop();
    // True when no launched coroutine is running here.
    static bool onMainCoroutine();

    // Stack size of coroutines launched from now on. Values below
    // MIN_STACK_SIZE are refused with a warning.
    void setStackSize(std::int32_t size);
    std::int32_t getStackSize() const { return mStackSize; }
    // Logs the number of live records and, when there are any, their list.
    void printActiveCoroutines(const std::string& when = "");
    // Rethrows the oldest queued coroutine exception, if any.
    void rethrow();

private:
    XeCoros();
    ~XeCoros() override;
    void mustDeclareAsSingleton() override {}
    // Gives waiting coroutines up to 10 turns to finish.
    void cleanupSingleton() override;

    // The running coroutine's record, or this thread's main record.
    static CoroData& currentCoroData();
    // The body of every coroutine.
    void runTopLevel(const std::string& name, const callable_t& callable);
    // Calls the callable, ending stop and continue errors as the class
    // comment says.
    static void cpphandle(const std::string& name, const callable_t& callable);

    std::queue<std::pair<std::string, std::exception_ptr>> mExceptionQueue;
    std::int32_t mStackSize = DEFAULT_STACK_SIZE;
    // The record lives in the coroutine's own frame: nothing to delete.
    boost::fibers::fiber_specific_ptr<CoroData> mCurrent;
};
