#pragma once

// A thread that processes requests identified by handles. Requests are kept
// in a table by handle and run as steps of the thread's own work queue; an
// unfinished request is retried about 16 ms later. Threaded, the thread
// drains the queue itself; not threaded, the owner's updateQueue drains it
// within a time budget on the owner's thread.

#include "workqueue.h"
#include "xesimplehash.h"
#include "xethread.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

class XeQueuedThread : public XeThread
{
public:
    enum status_t : uint32_t
    {
        STATUS_UNKNOWN = 0,
        STATUS_QUEUED = 1,
        STATUS_INPROGRESS = 2,
        STATUS_COMPLETE = 3,
        STATUS_ABORTED = 4,
        STATUS_DELETE = 5,
    };

    enum flags_t : uint32_t
    {
        FLAG_AUTO_COMPLETE = 1,
        FLAG_ABORT = 4,
    };

    using handle_t = uint32_t;
    static constexpr handle_t nullHandle() { return 0; }

    // How long an unfinished request waits before it is processed again.
    static constexpr std::chrono::milliseconds RETRY_DELAY{16};

    class QueuedRequest : public XeSimpleHashEntry<handle_t>
    {
        friend class XeQueuedThread;

    public:
        QueuedRequest(handle_t handle, uint32_t flags = 0);

        status_t getStatus() const { return static_cast<status_t>(mStatus.load()); }
        uint32_t getFlags() const { return mFlags; }
        handle_t getHandle() const { return mHashKey; }

        // Does the work; true when finished, false to be retried.
        virtual bool processRequest() = 0;
        // Called under the thread's data lock when processing ends.
        virtual void finishRequest(bool completed);
        // The only way to destroy a request.
        virtual void deleteRequest();

    protected:
        // Requests are destroyed only through deleteRequest.
        ~QueuedRequest() override;

        void setStatus(status_t status) { mStatus.store(status); }
        void setFlags(uint32_t flags) { mFlags |= flags; }

        std::atomic<uint32_t> mStatus{STATUS_UNKNOWN};
        uint32_t mFlags;
    };

    XeQueuedThread(const std::string& name, bool threaded = true, bool startPaused = false);
    ~XeQueuedThread() override;

    void shutdown() override;

    // Safe from any thread; never returns the null handle.
    handle_t generateHandle();
    // False (the caller keeps the request) when the thread is quitting or shut down.
    bool addRequest(QueuedRequest* req);
    QueuedRequest* getRequest(handle_t handle);
    void abortRequest(handle_t handle, bool autoComplete);
    // Removes and deletes a finished request; false when the handle is unknown.
    bool completeRequest(handle_t handle);

    // The owner's periodic call; returns getPending().
    virtual size_t updateQueue(float maxTimeMs);
    virtual size_t getPending();
    void waitUntilIdle();
    bool isIdle() const { return mIdleThread.load(); }
    bool isThreaded() const { return mThreaded; }

    // How long shutdown waits for a threaded queue to drain and the thread to stop.
    static constexpr int SHUTDOWN_WAIT_STEPS = 100;
    static constexpr std::chrono::milliseconds SHUTDOWN_WAIT_STEP{100};

protected:
    void run() override;
    bool runCondition() override;
    virtual void startThread() {}
    virtual void endThread() {}
    virtual void threadedUpdate() {}

    // One processing step of a request.
    void processRequest(QueuedRequest* req);

private:
    void postRetry(QueuedRequest* req);

    bool mThreaded;
    bool mStarted = false;
    std::atomic<bool> mIdleThread{true};
    std::atomic<bool> mShutDown{false};
    // Shared so that a thread which did not stop in time keeps its queue.
    std::shared_ptr<Xe::WorkQueue> mRequestQueue;
    Xe::WorkQueueBase::weak_t mMainQueue;
    XeSimpleHash<handle_t, 512> mRequestHash;
    std::atomic<handle_t> mNextHandle{0};
};
