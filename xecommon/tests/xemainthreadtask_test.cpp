#include "xemainthreadtask.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <stdexcept>
#include <thread>

namespace
{

// Runs fn on a worker thread while this thread stands in for the main loop.
// fn asks for one thing at a time, so the loop pumps only while a request
// is pending: the task has been handed over whole.
template <typename FN>
void onWorkerWhilePumping(FN fn)
{
    std::atomic<bool> done{false};
    std::thread worker([&] {
        fn();
        done = true;
    });
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!done && std::chrono::steady_clock::now() < deadline)
    {
        if (XeMainThreadTask::pendingCount() > 0)
        {
            XeEventTimer::updateClass();
        }
        std::this_thread::yield();
    }
    worker.join();
}

} // namespace

TEST(MainThreadTask, RunsDirectlyOnTheMainThread)
{
    ASSERT_TRUE(is_main_thread());
    EXPECT_EQ(XeMainThreadTask::runOnMainThread([] { return 5; }), 5);
    EXPECT_EQ(XeEventTimer::instanceCount(), 0u);
}

TEST(MainThreadTask, WorkerGetsResultOrExceptionFromTheMainThread)
{
    ASSERT_TRUE(is_main_thread());
    const std::thread::id mainId = std::this_thread::get_id();
    std::thread::id ranOn;
    std::unique_ptr<int> result;
    std::string error;
    onWorkerWhilePumping([&] {
        // A move-only result travels back.
        result = XeMainThreadTask::runOnMainThread([&] {
            ranOn = std::this_thread::get_id();
            return std::make_unique<int>(11);
        });
        try
        {
            XeMainThreadTask::runOnMainThread([]() -> int { throw std::invalid_argument("refused"); });
        }
        catch (const std::invalid_argument& err)
        {
            error = err.what();
        }
    });
    EXPECT_EQ(ranOn, mainId);
    ASSERT_TRUE(result);
    EXPECT_EQ(*result, 11);
    EXPECT_EQ(error, "refused");
    EXPECT_EQ(XeEventTimer::instanceCount(), 0u);
    EXPECT_EQ(XeMainThreadTask::pendingCount(), 0);
}
