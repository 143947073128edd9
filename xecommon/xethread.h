#pragma once

// Long-lived named threads.
//
// A subclass supplies the body (run) and, optionally, runCondition, the test
// of whether the thread has something to do. The base class owns the OS
// thread, its name, the pause/wake protocol, the handling of exceptions that
// leave the body and a bounded shutdown. The body is expected to call
// checkPause where it may sleep and to return once isQuitting() is true.

#include "xemainthread.h"
#include "xethreadsaferefcount.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>

class XeCondition;
class XeMutex;
class XeVolatileAPRPool;

namespace XeTrace
{
class ThreadRecorder;
}

class XeThread
{
public:
    enum EThreadStatus : int32_t
    {
        STOPPED = 0,
        RUNNING = 1,
        QUITTING = 2,
    };

    // How long shutdown waits for the body to return before giving up on it.
    static constexpr std::chrono::milliseconds DEFAULT_SHUTDOWN_TIMEOUT{60000};

    explicit XeThread(const std::string& name);
    // Shuts down through the base shutdown: a subclass that overrides shutdown
    // must shut itself down in its own destructor.
    virtual ~XeThread();

    XeThread(const XeThread&) = delete;
    XeThread& operator=(const XeThread&) = delete;

    // Starts the OS thread. A failed start logs a warning and leaves the
    // thread STOPPED; nothing is thrown.
    void start();

    // Asks the thread to quit and waits for its body to return, at most the
    // shutdown timeout. A thread that does not return in time cannot be killed
    // safely on this platform: it is left running, detached, with the
    // objects it may still touch kept alive, and the status becomes STOPPED.
    virtual void shutdown();

    void pause() { mPaused.store(true); }
    void unpause();
    // Signals the thread unless it should go on sleeping.
    void wake();
    // RUNNING becomes QUITTING; every sleeper is woken.
    void setQuitting();

    void lockData();
    void unlockData();

    bool isStopped() const { return getStatus() == STOPPED; }
    bool isQuitting() const { return getStatus() == QUITTING; }
    EThreadStatus getStatus() const { return static_cast<EThreadStatus>(mStatus.load()); }

    const std::string& getName() const { return mName; }
    // The OS id of the thread, written by the thread itself; 0 before.
    uint32_t getID() const { return mID.load(); }
    XeVolatileAPRPool* getLocalAPRFilePool() const { return mLocalAPRFilePool; }

    // Callers that must not wait a full minute (tests, mostly) shorten it.
    void setShutdownTimeout(std::chrono::milliseconds timeout) { mShutdownTimeout = timeout; }

    static uint32_t currentID();
    static void yield();

protected:
    // The thread body, run on the new thread.
    virtual void run() = 0;
    // True when the thread has something to do; called under the data lock.
    virtual bool runCondition() { return true; }

    // Called by the thread itself: sleeps while it should sleep.
    void checkPause();

    // Subclasses that need one (worker threads) create it; deleted with the
    // thread object.
    XeVolatileAPRPool* mLocalAPRFilePool = nullptr;

private:
    struct ExitState;

    static void threadEntry(XeThread* self, std::shared_ptr<ExitState> state);
    void tryRun();
    // Under the data lock.
    bool shouldSleep();
    void quitLocked();
    void abandonRunawayThread();

    // Read and written by the thread and its owner without a common lock.
    std::atomic<bool> mPaused{false};
    std::thread::native_handle_type mNativeHandle{};
    std::string mName;
    XeCondition* mRunCondition;
    XeMutex* mDataLock;
    std::unique_ptr<std::thread> mThread;
    std::atomic<int32_t> mStatus{STOPPED};
    std::atomic<uint32_t> mID{0};
    std::atomic<XeTrace::ThreadRecorder*> mRecorder{nullptr};
    // Shared with the running thread so that its ending can be awaited
    // without touching this object once shutdown has given up on it.
    std::shared_ptr<ExitState> mExitState;
    std::chrono::milliseconds mShutdownTimeout = DEFAULT_SHUTDOWN_TIMEOUT;
    bool mAbandoned = false; // shutdown gave up on the thread
};

// The completion callback of a worker request, shared between the requester
// and the worker thread.
class XeResponder : public XeThreadSafeRefCount
{
public:
    // Called by the worker once the request is finished.
    virtual void completed(bool success) = 0;

protected:
    ~XeResponder() override = default;
};
