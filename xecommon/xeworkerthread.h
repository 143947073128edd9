#pragma once

// Objects whose work runs in steps on a worker thread. The owner starts work
// with addWork and collects it with checkWork on its own thread; deletion is
// deferred through scheduleDelete to the worker thread's updateQueue, which
// aborts outstanding work and deletes the object once nothing refers to it.

#include "xemutex.h"
#include "xequeuedthread.h"

#include <atomic>
#include <cstdint>
#include <list>
#include <string>

class XeWorkerClass;

class XeWorkerThread : public XeQueuedThread
{
    friend class XeWorkerClass;

public:
    class WorkRequest : public XeQueuedThread::QueuedRequest
    {
    public:
        WorkRequest(handle_t handle, uint32_t flags, XeWorkerClass* workerclass, int32_t param);

        bool processRequest() override;
        void finishRequest(bool completed) override;
        void deleteRequest() override;

        XeWorkerClass* getWorkerClass() const { return mWorkerClass; }
        int32_t getParam() const { return mParam; }

    protected:
        ~WorkRequest() override = default;

    private:
        XeWorkerClass* mWorkerClass;
        int32_t mParam;
    };

    XeWorkerThread(const std::string& name, bool threaded = true, bool startPaused = false);
    ~XeWorkerThread() override;

    size_t updateQueue(float maxTimeMs) override;

    // Null handle when the thread refuses the request.
    handle_t addWorkRequest(XeWorkerClass* workerclass, int32_t param);
    // Deletes every worker still waiting for deletion; for shutdown.
    void clearDeleteList();

    size_t getDeleteListSize();

private:
    void addToDeleteList(XeWorkerClass* workerclass);

    std::list<XeWorkerClass*> mDeleteList;
    XeMutex* mDeleteMutex;
};

class XeWorkerClass
{
    friend class XeWorkerThread;
    friend class XeWorkerThread::WorkRequest;

public:
    enum EWorkerFlags : uint32_t
    {
        WCF_HAVE_WORK = 0x01,
        WCF_WORKING = 0x02,
        WCF_WORK_FINISHED = 0x10,
        WCF_WORK_ABORTED = 0x20,
        WCF_DELETE_REQUESTED = 0x40,
        WCF_ABORT_REQUESTED = 0x80,
    };

    XeWorkerClass(XeWorkerThread* workerthread, const std::string& name);
    virtual ~XeWorkerClass();

    XeWorkerClass(const XeWorkerClass&) = delete;
    XeWorkerClass& operator=(const XeWorkerClass&) = delete;

    // Runs on the worker thread; true when the work is finished.
    virtual bool doWork(int32_t param) = 0;
    // Runs on the worker thread when a request ends.
    virtual void finishWork(int32_t param, bool completed);
    // Whether the worker may be deleted now.
    virtual bool deleteOK() { return true; }

    void addWork(int32_t param);
    // True once no work is outstanding (and endWork has been called for it).
    bool checkWork(bool aborting = false);
    // The owner must not touch the worker afterwards.
    void scheduleDelete();
    void setWorking(bool working);

    bool getFlags(uint32_t mask) const { return (mWorkFlags.load() & mask) != 0; }
    const std::string& getName() const { return mWorkerClassName; }
    XeQueuedThread::handle_t getRequestHandle() const { return mRequestHandle; }

protected:
    // Called by addWork on the owner's thread.
    virtual void startWork(int32_t param) = 0;
    // Called by checkWork on the owner's thread.
    virtual void endWork(int32_t param, bool aborted) = 0;

private:
    void setFlags(uint32_t flags) { mWorkFlags.fetch_or(flags); }
    void clearFlags(uint32_t flags) { mWorkFlags.fetch_and(~flags); }

    XeWorkerThread* mWorkerThread;
    std::string mWorkerClassName;
    XeQueuedThread::handle_t mRequestHandle = XeQueuedThread::nullHandle();
    XeMutex mMutex;
    std::atomic<uint32_t> mWorkFlags{0};
};
