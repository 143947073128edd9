#include "xelockstatic.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

namespace
{

struct Counter
{
    std::mutex mMutex;
    int mValue = 0;
};

struct Immortal
{
    static constexpr bool sDestroyAtExit = false;
    std::recursive_mutex mMutex;
    int mValue = 0;
};

} // namespace

TEST(LockStatic, EveryAccessorReachesTheSameBlockUnderItsMutex)
{
    std::thread other;
    std::atomic<bool> otherDone{false};
    {
        xethread::LockStatic<Counter> lock;
        lock->mValue = 1;
        other = std::thread([&] {
            xethread::LockStatic<Counter> theirs;
            // Only reachable once the first accessor has let go.
            EXPECT_EQ(theirs->mValue, 2);
            theirs->mValue = 3;
            otherDone = true;
        });
        lock->mValue = 2;
    }
    other.join();
    ASSERT_TRUE(otherDone);
    EXPECT_EQ(xethread::LockStatic<Counter>()->mValue, 3);
}

TEST(LockStatic, UnlocksEarlyAndNestsOnRecursiveMutex)
{
    xethread::LockStatic<Counter> lock;
    lock.unlock();
    std::thread([] { xethread::LockStatic<Counter>()->mValue = 10; }).join();
    EXPECT_EQ(lock->mValue, 10);

    xethread::LockStatic<Immortal> outer;
    xethread::LockStatic<Immortal> inner; // same thread, recursive mutex
    EXPECT_EQ(outer.get(), inner.get());
}
