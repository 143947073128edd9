// Work queue traffic: items posted and run on one thread (a frame's pending
// work), and items posted by one thread and run by another. The anchors are a
// std::deque of the same callables under a std::mutex, with a condition
// variable for the two-thread case. Times are per item.
#include "workqueue.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace
{
constexpr int BATCH = 256;

void BM_WorkQueuePostRunPending(benchmark::State& state)
{
    Xe::WorkQueue queue("bench one thread");
    int counter = 0;
    for (auto _ : state)
    {
        for (int i = 0; i < BATCH; ++i)
        {
            queue.post([&counter] { ++counter; });
        }
        queue.runPending();
    }
    benchmark::DoNotOptimize(counter);
    state.SetItemsProcessed(state.iterations() * BATCH);
}
BENCHMARK(BM_WorkQueuePostRunPending);

void BM_MutexDequePostRun(benchmark::State& state)
{
    std::mutex mutex;
    std::deque<std::function<void()>> items;
    int counter = 0;
    for (auto _ : state)
    {
        for (int i = 0; i < BATCH; ++i)
        {
            std::lock_guard<std::mutex> lock(mutex);
            items.emplace_back([&counter] { ++counter; });
        }
        for (;;)
        {
            std::function<void()> work;
            {
                std::lock_guard<std::mutex> lock(mutex);
                if (items.empty())
                {
                    break;
                }
                work = std::move(items.front());
                items.pop_front();
            }
            work();
        }
    }
    benchmark::DoNotOptimize(counter);
    state.SetItemsProcessed(state.iterations() * BATCH);
}
BENCHMARK(BM_MutexDequePostRun);

// The producer posts a batch, then waits for the consumer to have run it, so
// that both sides measure the same hand-over work.
void waitForCount(const std::atomic<long>& done, long target)
{
    while (done.load(std::memory_order_acquire) < target)
    {
        std::this_thread::yield();
    }
}

void BM_WorkQueueTwoThreads(benchmark::State& state)
{
    Xe::WorkQueue queue("bench two threads");
    std::atomic<long> done{0};
    std::thread consumer([&queue] { queue.runUntilClose(); });
    long posted = 0;
    for (auto _ : state)
    {
        for (int i = 0; i < BATCH; ++i)
        {
            queue.post([&done] { done.fetch_add(1, std::memory_order_release); });
        }
        posted += BATCH;
        waitForCount(done, posted);
    }
    queue.close();
    consumer.join();
    state.SetItemsProcessed(state.iterations() * BATCH);
}
BENCHMARK(BM_WorkQueueTwoThreads)->UseRealTime();

void BM_MutexCondVarTwoThreads(benchmark::State& state)
{
    std::mutex mutex;
    std::condition_variable cond;
    std::deque<std::function<void()>> items;
    bool closed = false;
    std::atomic<long> done{0};
    std::thread consumer(
        [&]
        {
            for (;;)
            {
                std::function<void()> work;
                {
                    std::unique_lock<std::mutex> lock(mutex);
                    cond.wait(lock, [&] { return closed || !items.empty(); });
                    if (items.empty())
                    {
                        return;
                    }
                    work = std::move(items.front());
                    items.pop_front();
                }
                work();
            }
        });
    long posted = 0;
    for (auto _ : state)
    {
        for (int i = 0; i < BATCH; ++i)
        {
            {
                std::lock_guard<std::mutex> lock(mutex);
                items.emplace_back([&done] { done.fetch_add(1, std::memory_order_release); });
            }
            cond.notify_one();
        }
        posted += BATCH;
        waitForCount(done, posted);
    }
    {
        std::lock_guard<std::mutex> lock(mutex);
        closed = true;
    }
    cond.notify_one();
    consumer.join();
    state.SetItemsProcessed(state.iterations() * BATCH);
}
BENCHMARK(BM_MutexCondVarTwoThreads)->UseRealTime();
} // namespace
