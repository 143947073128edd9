#include "xethread.h"

#include "workqueue.h"
#include "xeexception.h"
#include "xelogcapture.h"
#include "xetestwait.h"

#include <gtest/gtest.h>

#include <pthread.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <new>
#include <string>

namespace
{
constexpr auto kGenerous = std::chrono::seconds(20);

// A one-shot gate a body can wait at without touching its thread object.
struct Gate
{
    void open()
    {
        {
            std::lock_guard<std::mutex> guard(mMutex);
            mOpen = true;
        }
        mCond.notify_all();
    }
    bool waitOpen()
    {
        std::unique_lock<std::mutex> guard(mMutex);
        return mCond.wait_for(guard, kGenerous, [this] { return mOpen; });
    }
    std::mutex mMutex;
    std::condition_variable mCond;
    bool mOpen = false;
};

class LambdaThread : public XeThread
{
public:
    LambdaThread(const std::string& name, std::function<void(LambdaThread&)> body)
        : XeThread(name), mBody(std::move(body))
    {
    }
    ~LambdaThread() override { shutdown(); }

    using XeThread::checkPause;

protected:
    void run() override { mBody(*this); }

private:
    std::function<void(LambdaThread&)> mBody;
};

bool anyMessageContains(const std::vector<std::string>& messages, const std::string& part)
{
    for (const auto& message : messages)
    {
        if (message.find(part) != std::string::npos)
        {
            return true;
        }
    }
    return false;
}
} // namespace

using XeThreadTest = LogCaptureTest;

TEST_F(XeThreadTest, ShutdownOfUnstartedThreadIsRepeatable)
{
    LambdaThread thread("idle", [](LambdaThread&) {});
    EXPECT_TRUE(thread.isStopped());
    EXPECT_EQ(0u, thread.getID());
    thread.shutdown();
    thread.shutdown();
    EXPECT_TRUE(thread.isStopped());
}

TEST_F(XeThreadTest, BodyRunsOnANamedThreadAndEndsStopped)
{
    const std::string name = "ThreadPool:General:1/3";
    std::string osName;
    uint32_t idInBody = 0;
    LambdaThread thread(name, [&](LambdaThread& self) {
        char buffer[64] = {};
        pthread_getname_np(pthread_self(), buffer, sizeof buffer);
        osName = buffer;
        idInBody = self.getID();
    });
    thread.start();
    ASSERT_TRUE(waitFor([&] { return thread.isStopped(); }));

    EXPECT_EQ(name.substr(0, 15), osName);
    EXPECT_EQ(name, thread.getName());
    EXPECT_NE(0u, idInBody);
    EXPECT_EQ(idInBody, thread.getID());
    EXPECT_NE(XeThread::currentID(), thread.getID());

    // Already stopped: a generous limit is never used.
    thread.setShutdownTimeout(std::chrono::hours(1));
    thread.shutdown();
    EXPECT_TRUE(thread.isStopped());
}

TEST_F(XeThreadTest, PausedBeforeStartSleepsUntilUnpaused)
{
    std::atomic<bool> entered{false};
    std::atomic<bool> passed{false};
    LambdaThread thread("paused", [&](LambdaThread& self) {
        entered = true;
        self.checkPause();
        passed = true;
    });
    thread.pause();
    thread.start();
    ASSERT_TRUE(waitFor([&] { return entered.load(); }));
    thread.wake(); // a paused thread should sleep on
    // A wrong release shows well within this limit; a slow machine can only
    // hide the fault, never fail a thread that sleeps on as it should.
    EXPECT_FALSE(waitFor([&] { return passed.load(); }, std::chrono::milliseconds(300)));
    thread.unpause();
    EXPECT_TRUE(waitFor([&] { return passed.load(); }));
    EXPECT_TRUE(waitFor([&] { return thread.isStopped(); }));
}

TEST_F(XeThreadTest, QuittingWakesASleepingBody)
{
    std::atomic<bool> entered{false};
    std::atomic<bool> returned{false};
    LambdaThread thread("sleeper", [&](LambdaThread& self) {
        entered = true;
        while (!self.isQuitting())
        {
            self.checkPause();
        }
        returned = true;
    });
    thread.setShutdownTimeout(std::chrono::duration_cast<std::chrono::milliseconds>(kGenerous));
    thread.pause();
    thread.start();
    ASSERT_TRUE(waitFor([&] { return entered.load(); }));
    thread.shutdown();
    EXPECT_TRUE(thread.isStopped());
    // The body itself returned: shutdown did not give up on a sleeper.
    EXPECT_TRUE(returned.load());
    EXPECT_FALSE(anyMessageContains(messages(), "did not stop"));
}

// A body that works whenever its counter says so: if a wake could fall
// between checkPause's test and its wait, the thread would sleep with work
// waiting and the test would stall.
class CountingThread : public XeThread
{
public:
    CountingThread() : XeThread("counting") {}
    ~CountingThread() override { shutdown(); }

    void add()
    {
        lockData();
        ++mPending;
        unlockData();
        wake();
    }
    int done() const { return mDone.load(); }

protected:
    bool runCondition() override { return mPending > 0; }
    void run() override
    {
        while (!isQuitting())
        {
            checkPause();
            lockData();
            if (mPending > 0)
            {
                --mPending;
                ++mDone;
            }
            unlockData();
        }
    }

private:
    int mPending = 0;
    std::atomic<int> mDone{0};
};

TEST_F(XeThreadTest, WakesAreNeverLost)
{
    CountingThread thread;
    thread.start();
    constexpr int kItems = 20000;
    for (int i = 0; i < kItems; ++i)
    {
        thread.add();
        if (i % 2 == 0)
        {
            // Let the thread catch up now and then, so that it goes to sleep
            // often while the next item races in.
            ASSERT_TRUE(waitFor([&] { return thread.done() == i + 1; })) << "stalled at item " << i;
        }
    }
    EXPECT_TRUE(waitFor([&] { return thread.done() == kItems; }));
    thread.shutdown();
    EXPECT_TRUE(thread.isStopped());
}

TEST_F(XeThreadTest, ContinueErrorInBodyIsLoggedAndEndsTheThread)
{
    LambdaThread thread("thrower", [](LambdaThread&) { throw XeContinueError("disk went away"); });
    thread.start();
    ASSERT_TRUE(waitFor([&] { return thread.isStopped(); }));
    thread.shutdown();
    EXPECT_TRUE(anyMessageContains(
        messages(), "ContinueException on thread 'thrower'. Error what is: 'disk went away'"));
}

TEST_F(XeThreadTest, OutOfMemoryInBodyIsReportedThroughTheMainLoopQueue)
{
    Xe::WorkQueue mainloop("mainloop");
    LambdaThread thread("hungry", [](LambdaThread&) { throw std::bad_alloc(); });
    thread.start();
    ASSERT_TRUE(waitFor([&] { return thread.isStopped(); }));
    EXPECT_TRUE(anyMessageContains(messages(), "Out of memory in a thread: hungry"));
    // The fatal record waits on the queue for the main loop.
    EXPECT_EQ(1u, mainloop.size());
    EXPECT_DEATH(
        {
            XeError::attachRecorder(std::make_shared<StderrTestRecorder>());
            mainloop.runPending();
        },
        "Out of memory in a thread");
}

TEST_F(XeThreadTest, OutOfMemoryWithoutMainLoopQueueIsFatalAtOnce)
{
    ASSERT_FALSE(Xe::WorkQueue::getInstance("mainloop"));
    EXPECT_DEATH(
        {
            XeError::attachRecorder(std::make_shared<StderrTestRecorder>());
            LambdaThread thread("hungry", [](LambdaThread&) { throw std::bad_alloc(); });
            thread.start();
            waitFor([&] { return thread.isStopped(); });
        },
        "Out of memory in a thread");
}

TEST_F(XeThreadTest, ShutdownGivesUpOnABodyThatIgnoresQuitting)
{
    auto gate = std::make_shared<Gate>();
    auto finished = std::make_shared<Gate>();
    {
        LambdaThread thread("stubborn", [gate, finished](LambdaThread&) {
            gate->waitOpen();
            finished->open();
        });
        thread.setShutdownTimeout(std::chrono::milliseconds(50));
        thread.start();
        thread.shutdown();
        EXPECT_TRUE(thread.isStopped());
        EXPECT_TRUE(anyMessageContains(messages(), "thread stubborn did not stop within 50 ms"));
        // The thread object outlives the body here, as the body's owner must
        // ensure; the entry does not touch it after shutdown gave up.
        gate->open();
        EXPECT_TRUE(finished->waitOpen());
    }
}
