#include "xethreadsafequeue.h"

#include <gtest/gtest.h>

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
