#include "xethreadsafequeue.h"

#include <gtest/gtest.h>

#include <boost/fiber/fiber.hpp>

#include <chrono>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace
{
constexpr auto kGenerous = std::chrono::seconds(20);
}

TEST(XeThreadSafeQueue, DeliversInOrderAndCountsItems)
{
    XeThreadSafeQueue<std::string> queue(4);
    EXPECT_TRUE(queue.pushIf(std::string("a")));
    queue.push(std::string("b"));
    EXPECT_TRUE(queue.tryPush(std::string("c")));
    EXPECT_EQ(3u, queue.size());
    EXPECT_EQ("a", queue.pop());
    std::string out;
    EXPECT_TRUE(queue.tryPop(out));
    EXPECT_EQ("b", out);
    EXPECT_EQ("c", queue.pop());
    EXPECT_FALSE(queue.tryPop(out));
    EXPECT_FALSE(queue.done());
}

TEST(XeThreadSafeQueue, FullQueueRefusesTryPushAndBlocksPushUntilAPop)
{
    XeThreadSafeQueue<int> queue(1);
    ASSERT_TRUE(queue.pushIf(1));
    EXPECT_FALSE(queue.tryPush(2));

    auto pusher = std::async(std::launch::async, [&] { return queue.pushIf(2); });
    EXPECT_EQ(1, queue.pop());
    ASSERT_EQ(std::future_status::ready, pusher.wait_for(kGenerous));
    EXPECT_TRUE(pusher.get());
    EXPECT_EQ(2, queue.pop());
}

TEST(XeThreadSafeQueue, CloseReleasesABlockedPusherWithFalse)
{
    XeThreadSafeQueue<int> queue(1);
    ASSERT_TRUE(queue.pushIf(1));
    auto pusher = std::async(std::launch::async, [&] { return queue.pushIf(2); });
    queue.close();
    ASSERT_EQ(std::future_status::ready, pusher.wait_for(kGenerous));
    EXPECT_FALSE(pusher.get());
    // What was queued before close still comes out.
    EXPECT_EQ(1, queue.pop());
    EXPECT_TRUE(queue.done());
}

TEST(XeThreadSafeQueue, ClosedQueueRefusesEveryPush)
{
    XeThreadSafeQueue<int> queue(4);
    queue.close();
    queue.close(); // idempotent
    EXPECT_TRUE(queue.isClosed());
    EXPECT_FALSE(queue.pushIf(1));
    EXPECT_FALSE(queue.tryPush(1));
    EXPECT_THROW(queue.push(1), XeThreadSafeQueueInterrupt);
    EXPECT_EQ(0u, queue.size());
}

TEST(XeThreadSafeQueue, CloseInterruptsABlockedPopperOnceDrained)
{
    XeThreadSafeQueue<int> queue(4);
    auto popper = std::async(std::launch::async, [&] {
        std::vector<int> seen;
        try
        {
            for (;;)
            {
                seen.push_back(queue.pop());
            }
        }
        catch (const XeThreadSafeQueueInterrupt& error)
        {
            EXPECT_STREQ("queue operation interrupted", error.what());
        }
        return seen;
    });
    queue.push(7);
    queue.push(8);
    queue.close();
    ASSERT_EQ(std::future_status::ready, popper.wait_for(kGenerous));
    EXPECT_EQ((std::vector<int>{7, 8}), popper.get());
}

TEST(XeThreadSafeQueue, ManyProducersAndConsumersLoseNothing)
{
    XeThreadSafeQueue<int> queue(8);
    constexpr int kProducers = 4;
    constexpr int kPerProducer = 2000;
    std::vector<std::future<long>> consumers;
    for (int c = 0; c < 3; ++c)
    {
        consumers.push_back(std::async(std::launch::async, [&] {
            long sum = 0;
            try
            {
                for (;;)
                {
                    sum += queue.pop();
                }
            }
            catch (const XeThreadSafeQueueInterrupt&)
            {
            }
            return sum;
        }));
    }
    std::vector<std::thread> producers;
    for (int p = 0; p < kProducers; ++p)
    {
        producers.emplace_back([&] {
            for (int i = 1; i <= kPerProducer; ++i)
            {
                queue.push(i);
            }
        });
    }
    for (auto& producer : producers)
    {
        producer.join();
    }
    queue.close();
    long total = 0;
    for (auto& consumer : consumers)
    {
        ASSERT_EQ(std::future_status::ready, consumer.wait_for(kGenerous));
        total += consumer.get();
    }
    EXPECT_EQ(long(kProducers) * kPerProducer * (kPerProducer + 1) / 2, total);
}

// The waits suspend only the waiting fiber: on one thread, a consumer fiber
// waiting on an empty queue and a producer fiber waiting on a full one take
// turns until every item is through. A wait that blocked the thread would
// stall both for good.
TEST(XeThreadSafeQueue, FibersOfOneThreadWaitInTurnsOnFullAndEmpty)
{
    XeThreadSafeQueue<int> queue(1);
    std::vector<int> received;
    std::promise<void> finished;
    std::thread host(
        [&]
        {
            boost::fibers::fiber consumer(
                [&]
                {
                    for (int i = 0; i < 5; ++i)
                    {
                        received.push_back(queue.pop());
                    }
                });
            boost::fibers::fiber producer(
                [&]
                {
                    for (int i = 1; i <= 5; ++i)
                    {
                        queue.push(i);
                    }
                });
            consumer.join();
            producer.join();
            finished.set_value();
        });
    if (finished.get_future().wait_for(kGenerous) != std::future_status::ready)
    {
        host.detach(); // stuck for good; do not hang the test program too
        FAIL() << "the fibers stalled each other";
    }
    host.join();
    EXPECT_EQ(received, (std::vector<int>{1, 2, 3, 4, 5}));
}

namespace
{
// An item whose release posts to the queue it came from.
struct PostsWhenReleased;
using ReleaseQueue = XeThreadSafeQueue<std::shared_ptr<PostsWhenReleased>>;
struct PostsWhenReleased
{
    explicit PostsWhenReleased(ReleaseQueue* queue) : mQueue(queue) {}
    ~PostsWhenReleased() { mPosted = mQueue->tryPush(std::shared_ptr<PostsWhenReleased>()); }
    ReleaseQueue* mQueue;
    static inline bool mPosted = false;
};
} // namespace

// tryPop releases what its out-parameter held only after the queue is
// unlocked, so that releasing it may use the queue.
TEST(XeThreadSafeQueue, TryPopReleasesTheOldItemOutsideTheLock)
{
    ReleaseQueue queue(4);
    auto held = std::make_shared<PostsWhenReleased>(&queue);
    queue.push(std::shared_ptr<PostsWhenReleased>());
    ASSERT_TRUE(queue.tryPop(held));
    EXPECT_EQ(held, nullptr);
    EXPECT_TRUE(PostsWhenReleased::mPosted);
    EXPECT_EQ(queue.size(), 1u);
}
