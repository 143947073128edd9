#include "workqueue.h"

#include "xecorotest.h"
#include "xeexception.h"
#include "xelogcapture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

using Xe::WorkQueue;

namespace
{
constexpr auto kGenerous = std::chrono::seconds(20);

// Drains the queue on the calling thread until the condition holds.
bool runUntilTrue(WorkQueue& queue, const std::function<bool()>& condition)
{
    const auto limit = std::chrono::steady_clock::now() + kGenerous;
    while (!condition())
    {
        if (std::chrono::steady_clock::now() > limit)
        {
            return false;
        }
        queue.runFor(std::chrono::milliseconds(1));
        std::this_thread::yield();
    }
    return true;
}

// A queue served by its own thread until it is closed.
class ServedQueue
{
public:
    explicit ServedQueue(const std::string& name) : mQueue(std::make_unique<WorkQueue>(name))
    {
        mThread = std::thread([queue = mQueue.get()] { queue->runUntilClose(); });
    }
    ~ServedQueue()
    {
        mQueue->close();
        mThread.join();
    }
    WorkQueue& operator*() { return *mQueue; }
    WorkQueue* operator->() { return mQueue.get(); }

private:
    std::unique_ptr<WorkQueue> mQueue;
    std::thread mThread;
};
} // namespace

using WorkQueueTest = LogCaptureTest;

TEST_F(WorkQueueTest, QueuesRegisterByNameAndUnnamedOnesAreNumbered)
{
    std::string firstName;
    {
        WorkQueue first;
        WorkQueue second;
        firstName = first.getName();
        ASSERT_EQ(0u, firstName.rfind("WorkQueue", 0));
        const unsigned number = std::stoul(firstName.substr(9));
        EXPECT_EQ("WorkQueue" + std::to_string(number + 1), second.getName());

        WorkQueue named("named", 16);
        EXPECT_EQ(&named, WorkQueue::getInstance("named").get());
        EXPECT_EQ(&first, WorkQueue::getInstance(firstName).get());
        EXPECT_EQ(&named, named.getWeak().lock().get());
    }
    EXPECT_FALSE(WorkQueue::getInstance("named"));
    EXPECT_FALSE(WorkQueue::getInstance(firstName));
}

TEST_F(WorkQueueTest, DuplicateNameIsFatal)
{
    WorkQueue queue("twice");
    EXPECT_DEATH(
        {
            XeError::attachRecorder(std::make_shared<StderrTestRecorder>());
            WorkQueue("twice");
        },
        "key 'twice' already exists");
}

TEST_F(WorkQueueTest, FullQueueRefusesTryPostAndBlocksPostUntilAPop)
{
    WorkQueue queue("full", 1);
    std::vector<int> ran;
    ASSERT_TRUE(queue.post([&] { ran.push_back(1); }));
    EXPECT_FALSE(queue.tryPost([&] { ran.push_back(99); }));

    auto poster = std::async(std::launch::async, [&] { return queue.post([&] { ran.push_back(2); }); });
    ASSERT_TRUE(runUntilTrue(queue, [&] { return ran.size() == 2; }));
    ASSERT_EQ(std::future_status::ready, poster.wait_for(kGenerous));
    EXPECT_TRUE(poster.get());
    EXPECT_EQ((std::vector<int>{1, 2}), ran);
}

TEST_F(WorkQueueTest, CloseReleasesABlockedPostWithFalse)
{
    WorkQueue queue("closing", 1);
    ASSERT_TRUE(queue.post([] {}));
    auto poster = std::async(std::launch::async, [&] { return queue.post([] {}); });
    queue.close();
    ASSERT_EQ(std::future_status::ready, poster.wait_for(kGenerous));
    EXPECT_FALSE(poster.get());
    EXPECT_FALSE(queue.tryPost([] {}));
    EXPECT_EQ(1u, queue.size());
}

TEST_F(WorkQueueTest, RunUntilCloseDrainsWhatWasQueuedAndReturns)
{
    WorkQueue queue("drain");
    int ran = 0;
    for (int i = 0; i < 3; ++i)
    {
        ASSERT_TRUE(queue.post([&] { ++ran; }));
    }
    queue.close();
    queue.runUntilClose();
    EXPECT_EQ(3, ran);
    EXPECT_TRUE(queue.done());
}

TEST_F(WorkQueueTest, RunLoopsReportWhetherMoreCanCome)
{
    WorkQueue queue("loops");
    int ran = 0;
    auto work = [&] { ++ran; };

    // A past deadline runs nothing.
    ASSERT_TRUE(queue.post(work));
    EXPECT_TRUE(queue.runUntil(std::chrono::steady_clock::now() - std::chrono::seconds(1)));
    EXPECT_EQ(0, ran);

    EXPECT_TRUE(queue.runFor(std::chrono::seconds(10)));
    EXPECT_EQ(1, ran);

    ASSERT_TRUE(queue.post(work));
    EXPECT_TRUE(queue.runPending()); // open: more may come
    EXPECT_EQ(2, ran);

    queue.close();
    EXPECT_FALSE(queue.runPending());
    EXPECT_FALSE(queue.runFor(std::chrono::seconds(1)));
}

TEST_F(WorkQueueTest, ContinueErrorInAnItemIsLoggedAndOthersPropagate)
{
    WorkQueue queue("errors");
    int ran = 0;
    ASSERT_TRUE(queue.post([] { throw XeContinueError("not this time"); }));
    ASSERT_TRUE(queue.post([&] { ++ran; }));
    ASSERT_TRUE(queue.post([] { throw std::runtime_error("broken"); }));
    ASSERT_TRUE(queue.post([&] { ++ran; }));

    EXPECT_THROW(queue.runPending(), std::runtime_error);
    EXPECT_EQ(1, ran);
    bool logged = false;
    for (const auto& message : messages())
    {
        logged = logged || (message.find("XeContinue in work queue") != std::string::npos &&
                            message.find("not this time") != std::string::npos);
    }
    EXPECT_TRUE(logged);

    // The loop picks up after the failed item.
    EXPECT_TRUE(queue.runPending());
    EXPECT_EQ(2, ran);
}

TEST_F(WorkQueueTest, PostToBringsTheResultBackToTheOriginThread)
{
    ServedQueue target("target");
    WorkQueue origin("origin");
    std::thread::id ranOn;
    std::thread::id repliedOn;
    int result = 0;
    bool voidReplied = false;

    ASSERT_TRUE(origin.postTo(
        target->getWeak(),
        [&] {
            ranOn = std::this_thread::get_id();
            return 42;
        },
        [&](int value) {
            repliedOn = std::this_thread::get_id();
            result = value;
        }));
    ASSERT_TRUE(origin.postTo(target->getWeak(), [] {}, [&] { voidReplied = true; }));
    ASSERT_TRUE(runUntilTrue(origin, [&] { return result != 0 && voidReplied; }));

    EXPECT_EQ(42, result);
    EXPECT_NE(std::this_thread::get_id(), ranOn);
    EXPECT_EQ(std::this_thread::get_id(), repliedOn);
}

TEST_F(WorkQueueTest, PostToRaisesTheCallablesExceptionOnTheOrigin)
{
    ServedQueue target("target");
    WorkQueue origin("origin");
    bool called = false;
    ASSERT_TRUE(origin.postTo(
        target->getWeak(), []() -> int { throw std::logic_error("bad request"); },
        [&](int) { called = true; }));

    const auto limit = std::chrono::steady_clock::now() + kGenerous;
    bool raised = false;
    while (!raised && std::chrono::steady_clock::now() < limit)
    {
        try
        {
            origin.runFor(std::chrono::milliseconds(1));
        }
        catch (const std::logic_error& error)
        {
            EXPECT_STREQ("bad request", error.what());
            raised = true;
        }
    }
    EXPECT_TRUE(raised);
    EXPECT_FALSE(called);
}

TEST_F(WorkQueueTest, PostToDropsTheReplyOfADestroyedOrigin)
{
    WorkQueue target("target");
    auto origin = std::make_unique<WorkQueue>("origin");
    bool ran = false;
    bool called = false;
    ASSERT_TRUE(origin->postTo(
        target.getWeak(),
        [&] {
            ran = true;
            return 1;
        },
        [&](int) { called = true; }));
    origin.reset();
    target.runPending();
    EXPECT_TRUE(ran);
    EXPECT_FALSE(called);
}

TEST_F(WorkQueueTest, PostToADestroyedOrClosedTargetFails)
{
    WorkQueue origin("origin");
    Xe::WorkQueueBase::weak_t gone;
    {
        WorkQueue target("target");
        gone = target.getWeak();
    }
    bool ran = false;
    EXPECT_FALSE(origin.postTo(gone, [&] { ran = true; }, [] {}));

    WorkQueue closed("closed");
    closed.close();
    EXPECT_FALSE(origin.postTo(closed.getWeak(), [&] { ran = true; }, [] {}));
    EXPECT_FALSE(ran);
}

using WorkQueueCoroTest = CoroTest;

TEST_F(WorkQueueCoroTest, CoroutineBlockedOnAFullQueueLetsOthersRun)
{
    WorkQueue queue("coro-queue", 1);
    ASSERT_TRUE(queue.post([] {}));
    std::atomic<bool> posted{false};
    std::atomic<bool> drained{false};

    XeCoros::getInstance()->launch("poster", [&] { posted = queue.post([] {}); });
    // The poster now waits for room; the drainer, on the same thread, makes it.
    // Had the poster blocked its thread, launch would not have returned. The
    // drainer, a coroutine of the same thread, makes room for it.
    XeCoros::getInstance()->launch("drainer", [&] {
        queue.runPending();
        drained = true;
    });
    EXPECT_TRUE(runFramesUntil([&] { return posted.load() && drained.load(); }));
}
