#include "xeworkerthread.h"

#include "xeapr.h"
#include "xelogcapture.h"
#include "xetestwait.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace
{
constexpr auto kGenerous = std::chrono::seconds(20);

// What a worker saw, kept outside it so that it outlives the worker.
struct Log
{
    std::mutex mutex;
    std::condition_variable cond;
    std::vector<std::string> events;
    bool released = false;
    bool blockWork = false;
    std::atomic<bool> inWork{false};
    std::atomic<bool> deleteOK{true};
    std::atomic<bool> destroyed{false};

    void add(const std::string& e)
    {
        std::lock_guard<std::mutex> g(mutex);
        events.push_back(e);
    }
    std::vector<std::string> get()
    {
        std::lock_guard<std::mutex> g(mutex);
        return events;
    }
    void release()
    {
        std::lock_guard<std::mutex> g(mutex);
        released = true;
        cond.notify_all();
    }
};

class TestWorker : public XeWorkerClass
{
public:
    TestWorker(XeWorkerThread* thread, Log& log) : XeWorkerClass(thread, "test worker"), mLog(log) {}
    ~TestWorker() override { mLog.destroyed = true; }

    bool doWork(int32_t param) override
    {
        mLog.inWork = true;
        std::unique_lock<std::mutex> g(mLog.mutex);
        if (mLog.blockWork)
        {
            mLog.cond.wait_for(g, kGenerous, [this] { return mLog.released; });
        }
        mLog.events.push_back("doWork " + std::to_string(param));
        mLog.inWork = false;
        return true;
    }
    void finishWork(int32_t param, bool completed) override
    {
        mLog.add("finishWork " + std::to_string(param) + (completed ? " done" : " aborted"));
    }
    bool deleteOK() override { return mLog.deleteOK; }

protected:
    void startWork(int32_t param) override { mLog.add("startWork " + std::to_string(param)); }
    void endWork(int32_t param, bool aborted) override
    {
        mLog.add("endWork " + std::to_string(param) + (aborted ? " aborted" : " done"));
    }

private:
    Log& mLog;
};

using XeWorkerThreadTest = LogCaptureTest;
} // namespace

TEST_F(XeWorkerThreadTest, HasAPrivateFilePool)
{
    xe_init_apr();
    {
        XeWorkerThread thread("wt-pool", false);
        ASSERT_NE(nullptr, thread.getLocalAPRFilePool());
        EXPECT_NE(nullptr, thread.getLocalAPRFilePool()->acquirePool());
        thread.getLocalAPRFilePool()->clearVolatileAPRPool();
    }
    xe_cleanup_apr();
}

TEST_F(XeWorkerThreadTest, CheckWorkCollectsCompletedAndAbortedWorkOnce)
{
    for (bool abort : {false, true})
    {
        SCOPED_TRACE(abort);
        Log log;
        XeWorkerThread thread("wt-check", false);
        auto* worker = new TestWorker(&thread, log);
        EXPECT_TRUE(worker->checkWork()); // nothing outstanding
        worker->addWork(7);
        EXPECT_TRUE(worker->getFlags(XeWorkerClass::WCF_HAVE_WORK));
        EXPECT_FALSE(worker->checkWork()); // queued
        if (abort)
        {
            thread.abortRequest(worker->getRequestHandle(), false);
            EXPECT_FALSE(worker->checkWork(true));
        }
        thread.updateQueue(1000.f);
        EXPECT_TRUE(worker->getFlags(XeWorkerClass::WCF_WORK_FINISHED));
        EXPECT_EQ(abort, worker->getFlags(XeWorkerClass::WCF_WORK_ABORTED));
        EXPECT_TRUE(worker->checkWork());
        EXPECT_TRUE(worker->checkWork()); // endWork is not called again
        const std::vector<std::string> expected =
            abort
                ? std::vector<std::string>{"startWork 7", "finishWork 7 aborted", "endWork 7 aborted"}
                : std::vector<std::string>{"startWork 7", "doWork 7", "finishWork 7 done", "endWork 7 done"};
        EXPECT_EQ(expected, log.get());
        EXPECT_FALSE(worker->getFlags(XeWorkerClass::WCF_HAVE_WORK));
        worker->addWork(8); // ready for more
        thread.updateQueue(1000.f);
        EXPECT_TRUE(worker->checkWork());
        worker->scheduleDelete();
        thread.updateQueue(0.f);
        EXPECT_TRUE(log.destroyed);
    }
}

TEST_F(XeWorkerThreadTest, WorkerScheduledForDeletionWhileRunningIsDeletedAfterItsRequest)
{
    Log log;
    log.blockWork = true;
    XeWorkerThread thread("wt-running", true);
    auto* worker = new TestWorker(&thread, log);
    worker->addWork(1);
    ASSERT_TRUE(waitFor([&] { return log.inWork.load(); }));
    EXPECT_FALSE(worker->checkWork()); // running
    worker->scheduleDelete();
    worker->scheduleDelete(); // queued once only
    EXPECT_EQ(1u, thread.getDeleteListSize());
    thread.updateQueue(0.f);
    EXPECT_TRUE(worker->getFlags(XeWorkerClass::WCF_ABORT_REQUESTED));
    EXPECT_FALSE(log.destroyed);
    EXPECT_EQ(1u, thread.getDeleteListSize());
    log.release();
    ASSERT_TRUE(waitFor(
        [&]
        {
            thread.updateQueue(0.f);
            return log.destroyed.load();
        }));
    EXPECT_EQ(0u, thread.getDeleteListSize());
    // The request ran to completion; its collection was left to the deletion.
    EXPECT_EQ((std::vector<std::string>{"startWork 1", "doWork 1", "finishWork 1 done"}), log.get());
}

TEST_F(XeWorkerThreadTest, DeleteOKFalsePostponesAbortAndDeletion)
{
    Log log;
    log.deleteOK = false;
    XeWorkerThread thread("wt-deleteok", false);
    auto* worker = new TestWorker(&thread, log);
    worker->addWork(3);
    worker->scheduleDelete();
    thread.updateQueue(0.f);
    EXPECT_FALSE(worker->getFlags(XeWorkerClass::WCF_ABORT_REQUESTED));
    EXPECT_FALSE(log.destroyed);
    log.deleteOK = true;
    thread.updateQueue(0.f); // aborts; the step has not run yet
    EXPECT_TRUE(worker->getFlags(XeWorkerClass::WCF_ABORT_REQUESTED));
    EXPECT_FALSE(log.destroyed);
    thread.updateQueue(1000.f); // the aborted step runs, then the worker goes
    EXPECT_TRUE(log.destroyed);
    EXPECT_EQ((std::vector<std::string>{"startWork 3", "finishWork 3 aborted"}), log.get());
}

TEST_F(XeWorkerThreadTest, WorkerThatNeverHadWorkIsDeletedAtOnce)
{
    Log log;
    XeWorkerThread thread("wt-nowork", false);
    auto* worker = new TestWorker(&thread, log);
    worker->scheduleDelete();
    thread.updateQueue(0.f);
    EXPECT_TRUE(log.destroyed);
    EXPECT_EQ(0u, thread.getDeleteListSize());
}

TEST_F(XeWorkerThreadTest, ClearDeleteListDeletesWhatIsLeftAndWarns)
{
    Log log;
    XeWorkerThread thread("wt-clear", false);
    auto* worker = new TestWorker(&thread, log);
    worker->scheduleDelete();
    thread.clearDeleteList();
    EXPECT_TRUE(log.destroyed);
    const auto all = messages();
    EXPECT_NE(all.end(), std::find(all.begin(), all.end(),
                                   "Worker Thread: wt-clear destroyed with 1 entries in delete list."));
    thread.clearDeleteList(); // empty: nothing more
}

using XeWorkerThreadDeathTest = XeWorkerThreadTest;

TEST_F(XeWorkerThreadDeathTest, MisuseIsFatal)
{
    struct Case
    {
        const char* name;
        std::function<void(XeWorkerThread&, Log&)> misuse;
        const char* message;
    };
    const Case cases[] = {
        {"add work twice",
         [](XeWorkerThread& t, Log& l)
         {
             auto* w = new TestWorker(&t, l);
             w->addWork(1);
             w->addWork(2);
         },
         "WCF_HAVE_WORK"},
        {"destroy unscheduled", [](XeWorkerThread& t, Log& l) { delete new TestWorker(&t, l); },
         "WCF_DELETE_REQUESTED"},
        {"null thread", [](XeWorkerThread&, Log& l) { TestWorker w(nullptr, l); },
         "called with NULL workerthread: test worker"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        EXPECT_DEATH(
            {
                XeError::attachRecorder(std::make_shared<StderrTestRecorder>());
                Log log;
                XeWorkerThread thread("wt-death", false);
                c.misuse(thread, log);
            },
            c.message);
    }
}
