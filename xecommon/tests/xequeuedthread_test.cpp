#include "xequeuedthread.h"

#include "xelogcapture.h"
#include "xetestwait.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace
{
using Clock = std::chrono::steady_clock;

// What a request saw, kept outside it so that it can be read after deletion.
struct Trace
{
    std::mutex mutex;
    std::vector<Clock::time_point> attempts;
    std::vector<bool> finishes;
    std::atomic<bool> deleted{false};
    int attemptCount()
    {
        std::lock_guard<std::mutex> g(mutex);
        return static_cast<int>(attempts.size());
    }
};

class TestRequest : public XeQueuedThread::QueuedRequest
{
public:
    TestRequest(XeQueuedThread::handle_t handle, uint32_t flags, Trace& trace, int failures = 0)
        : QueuedRequest(handle, flags), mTrace(trace), mFailures(failures)
    {
    }
    bool processRequest() override
    {
        std::lock_guard<std::mutex> g(mTrace.mutex);
        mTrace.attempts.push_back(Clock::now());
        return static_cast<int>(mTrace.attempts.size()) > mFailures;
    }
    void finishRequest(bool completed) override
    {
        std::lock_guard<std::mutex> g(mTrace.mutex);
        mTrace.finishes.push_back(completed);
    }

protected:
    ~TestRequest() override { mTrace.deleted = true; }

private:
    Trace& mTrace;
    int mFailures;
};

// Stays inside processRequest until its gate opens, then notes that it has
// returned (in a flag of the test's, since an auto-completed request is
// deleted soon after).
class GatedRequest : public XeQueuedThread::QueuedRequest
{
public:
    GatedRequest(XeQueuedThread::handle_t handle, uint32_t flags, std::function<bool()> gate,
                 std::atomic<bool>& entered, std::atomic<bool>& returned)
        : QueuedRequest(handle, flags), mGate(std::move(gate)), mEntered(entered), mReturned(returned)
    {
    }
    bool processRequest() override
    {
        mEntered = true;
        EXPECT_TRUE(waitFor(mGate));
        mReturned = true;
        return true;
    }

private:
    std::function<bool()> mGate;
    std::atomic<bool>& mEntered;
    std::atomic<bool>& mReturned;
};

class XeQueuedThreadTest : public LogCaptureTest
{
protected:
    bool logged(const std::string& text)
    {
        const auto all = messages();
        return std::any_of(all.begin(), all.end(),
                           [&](const std::string& m) { return m.find(text) != std::string::npos; });
    }
};
} // namespace

TEST(XeSimpleHashTest, BucketsByLowBitsAndErasesByKeyOrEntry)
{
    struct Entry : XeSimpleHashEntry<uint32_t>
    {
        using XeSimpleHashEntry::XeSimpleHashEntry;
    };
    XeSimpleHash<uint32_t, 512> hash;
    EXPECT_EQ(7u, hash.getIndex(7));
    EXPECT_EQ(7u, hash.getIndex(512 + 7));
    // Three keys in one bucket, so unlinking from head, middle and tail is seen.
    Entry a(7), b(512 + 7), c(1024 + 7), d(8);
    for (Entry* e : {&a, &b, &c, &d})
    {
        hash.insert(e);
    }
    EXPECT_EQ(&b, hash.find(512 + 7));
    EXPECT_EQ(nullptr, hash.find(9));
    EXPECT_TRUE(hash.erase(&b));
    EXPECT_FALSE(hash.erase(&b));
    EXPECT_EQ(nullptr, hash.find(512 + 7));
    EXPECT_EQ(&a, hash.find(7));
    EXPECT_EQ(&c, hash.find(1024 + 7));
    EXPECT_TRUE(hash.erase(1024 + 7u));
    EXPECT_TRUE(hash.erase(7u));
    EXPECT_FALSE(hash.erase(7u));
    EXPECT_EQ(nullptr, hash.getBucket(7));
    EXPECT_EQ(&d, hash.find(8));
}

TEST_F(XeQueuedThreadTest, HandlesStartAtOneAndAreUniqueAcrossThreads)
{
    XeQueuedThread thread("qt-handles", false);
    EXPECT_EQ(1u, thread.generateHandle());
    std::vector<XeQueuedThread::handle_t> seen[4];
    {
        std::vector<std::thread> threads;
        for (auto& out : seen)
        {
            threads.emplace_back(
                [&thread, &out]
                {
                    for (int i = 0; i < 1000; ++i)
                    {
                        out.push_back(thread.generateHandle());
                    }
                });
        }
        for (auto& t : threads)
        {
            t.join();
        }
    }
    std::vector<XeQueuedThread::handle_t> all;
    for (auto& out : seen)
    {
        all.insert(all.end(), out.begin(), out.end());
    }
    std::sort(all.begin(), all.end());
    EXPECT_EQ(all.end(), std::adjacent_find(all.begin(), all.end()));
    EXPECT_EQ(4001u, all.back());
}

TEST_F(XeQueuedThreadTest, UnfinishedRequestIsRetriedAfterTheDelayUntilComplete)
{
    for (bool threaded : {true, false})
    {
        SCOPED_TRACE(threaded);
        XeQueuedThread thread(threaded ? "qt-retry-t" : "qt-retry-n", threaded);
        Trace trace;
        const auto handle = thread.generateHandle();
        ASSERT_TRUE(thread.addRequest(new TestRequest(handle, 0, trace, 3)));
        ASSERT_TRUE(waitFor(
            [&]
            {
                if (!threaded)
                {
                    thread.updateQueue(1000.f);
                }
                return thread.getRequest(handle)->getStatus() == XeQueuedThread::STATUS_COMPLETE;
            }));
        ASSERT_EQ(4, trace.attemptCount());
        for (size_t i = 1; i < trace.attempts.size(); ++i)
        {
            EXPECT_GE(trace.attempts[i] - trace.attempts[i - 1], XeQueuedThread::RETRY_DELAY);
        }
        EXPECT_EQ(std::vector<bool>{true}, trace.finishes);
        EXPECT_TRUE(thread.completeRequest(handle));
        EXPECT_TRUE(trace.deleted);
        EXPECT_EQ(nullptr, thread.getRequest(handle));
        EXPECT_FALSE(thread.completeRequest(handle));
    }
}

TEST_F(XeQueuedThreadTest, AbortedRequestFinishesFalseAndAutoCompleteDeletesIt)
{
    for (bool autoComplete : {false, true})
    {
        SCOPED_TRACE(autoComplete);
        XeQueuedThread thread("qt-abort", false);
        Trace trace;
        const auto handle = thread.generateHandle();
        ASSERT_TRUE(thread.addRequest(new TestRequest(handle, 0, trace)));
        EXPECT_EQ(XeQueuedThread::STATUS_QUEUED, thread.getRequest(handle)->getStatus());
        thread.abortRequest(handle, autoComplete);
        thread.abortRequest(handle + 100, autoComplete); // unknown: nothing happens
        thread.updateQueue(1000.f);
        EXPECT_EQ(0, trace.attemptCount());
        EXPECT_EQ(std::vector<bool>{false}, trace.finishes);
        if (autoComplete)
        {
            EXPECT_TRUE(trace.deleted);
            EXPECT_EQ(nullptr, thread.getRequest(handle));
        }
        else
        {
            EXPECT_EQ(XeQueuedThread::STATUS_ABORTED, thread.getRequest(handle)->getStatus());
            EXPECT_TRUE(thread.completeRequest(handle));
        }
        EXPECT_EQ(nullptr, thread.getRequest(0));
    }
}

TEST_F(XeQueuedThreadTest, NonThreadedRunsOnlyInUpdateQueueWithinItsBudget)
{
    XeQueuedThread thread("qt-budget", false);
    Trace trace;
    const auto handle = thread.generateHandle();
    ASSERT_TRUE(thread.addRequest(new TestRequest(handle, XeQueuedThread::FLAG_AUTO_COMPLETE, trace)));
    EXPECT_EQ(1u, thread.getPending());
    EXPECT_EQ(1u, thread.updateQueue(0.f));
    EXPECT_EQ(0, trace.attemptCount());
    EXPECT_EQ(0u, thread.updateQueue(1000.f));
    EXPECT_EQ(1, trace.attemptCount());
    EXPECT_TRUE(trace.deleted);
}

TEST_F(XeQueuedThreadTest, ShutdownAbortsAndDeletesPendingRequests)
{
    for (bool threaded : {false, true})
    {
        SCOPED_TRACE(threaded);
        mCapture = std::make_shared<CaptureRecorder>();
        XeError::attachRecorder(mCapture);
        Trace traces[3];
        {
            // A paused thread holds its steps, as one that is behind would.
            XeQueuedThread thread("qt-shutdown", threaded, true);
            for (auto& trace : traces)
            {
                ASSERT_TRUE(thread.addRequest(new TestRequest(thread.generateHandle(), 0, trace)));
            }
            thread.shutdown();
            Trace late;
            auto* refused = new TestRequest(thread.generateHandle(), 0, late);
            EXPECT_FALSE(thread.addRequest(refused));
            refused->deleteRequest(); // still the caller's
        }
        for (auto& trace : traces)
        {
            EXPECT_TRUE(trace.deleted);
            EXPECT_EQ(0, trace.attemptCount());
            // The thread drains its steps, aborting each; unthreaded, the
            // requests are still queued when the table is emptied.
            EXPECT_EQ(threaded ? std::vector<bool>{false} : std::vector<bool>{}, trace.finishes);
        }
        EXPECT_EQ(!threaded, logged("~XeQueuedThread() called with active requests: 3"));
        EXPECT_FALSE(logged("timed out"));
    }
}

TEST_F(XeQueuedThreadTest, ThreadedShutdownWaitsForTheRequestInProgress)
{
    // The request ends only once shutdown has begun, so a shutdown that did
    // not wait for it would return with the request still running.
    XeQueuedThread thread("qt-inprogress", true);
    std::atomic<bool> entered{false};
    std::atomic<bool> returned{false};
    ASSERT_TRUE(thread.addRequest(new GatedRequest(thread.generateHandle(), XeQueuedThread::FLAG_AUTO_COMPLETE,
                                                   [&] { return thread.isQuitting(); }, entered, returned)));
    ASSERT_TRUE(waitFor([&] { return entered.load(); }));
    EXPECT_FALSE(thread.isIdle());
    thread.shutdown();
    EXPECT_TRUE(returned.load());
    EXPECT_TRUE(thread.isStopped());
    EXPECT_FALSE(logged("timed out"));
}

TEST_F(XeQueuedThreadTest, WaitUntilIdleReturnsAfterThreadedWork)
{
    // The request is still running when the wait begins, and ends only once
    // the waiter is on its way in: a wait that returned at once would find it
    // unfinished.
    XeQueuedThread thread("qt-idle", true);
    std::atomic<bool> entered{false};
    std::atomic<bool> returned{false};
    std::atomic<bool> waiting{false};
    const auto handle = thread.generateHandle();
    ASSERT_TRUE(thread.addRequest(
        new GatedRequest(handle, 0, [&] { return waiting.load(); }, entered, returned)));
    ASSERT_TRUE(waitFor([&] { return entered.load(); }));
    waiting = true;
    thread.waitUntilIdle();
    EXPECT_TRUE(returned.load());
    EXPECT_TRUE(thread.isIdle());
    EXPECT_EQ(thread.getRequest(handle)->getStatus(), XeQueuedThread::STATUS_COMPLETE);
    EXPECT_TRUE(thread.completeRequest(handle));
}

using XeQueuedThreadDeathTest = XeQueuedThreadTest;

TEST_F(XeQueuedThreadDeathTest, CompletingAQueuedRequestIsFatal)
{
    EXPECT_DEATH(
        {
            XeError::attachRecorder(std::make_shared<StderrTestRecorder>());
            XeQueuedThread thread("qt-death", false);
            Trace trace;
            const auto handle = thread.generateHandle();
            thread.addRequest(new TestRequest(handle, 0, trace));
            thread.completeRequest(handle);
        },
        "STATUS_QUEUED");
}
