#include "xemutex.h"

#include "xeerror.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <future>
#include <iostream>
#include <thread>
#include <vector>

namespace
{
constexpr auto kGenerous = std::chrono::seconds(30);

// Runs fn on a fresh thread and returns its result.
template <typename Fn> auto onOtherThread(Fn fn)
{
    return std::async(std::launch::async, fn).get();
}

// In a death test's child: echo the fatal record to stderr so that the test
// can match its text.
void echoFatalRecords()
{
    XeError::setFatalHook([](const std::string& message) { std::cerr << message << std::endl; });
}

// Exposes the owner for the checks that follow the bookkeeping.
class ProbedMutex : public XeMutex
{
public:
    uint32_t owner() const { return mLockingThread.load(); }
};
} // namespace

TEST(XeMutex, ReentrantLocksAreCountedUntilTheLastUnlock)
{
    ProbedMutex mutex;
    EXPECT_FALSE(mutex.isLocked());

    mutex.lock();
    mutex.lock();
    EXPECT_TRUE(mutex.trylock()); // the owner's try counts like a lock
    mutex.unlock();
    mutex.unlock();
    EXPECT_EQ(mutex.owner(), XeMutex::currentThreadId()); // still held once
    EXPECT_TRUE(mutex.isLocked());
    EXPECT_FALSE(onOtherThread([&] { return mutex.trylock(); }));

    mutex.unlock();
    EXPECT_EQ(mutex.owner(), 0u);
    EXPECT_FALSE(mutex.isLocked());
    EXPECT_TRUE(onOtherThread(
        [&]
        {
            const bool got = mutex.trylock();
            if (got)
            {
                mutex.unlock();
            }
            return got;
        }));
}

TEST(XeMutex, TrylockFromAnotherThreadFailsAtOnceWhileHeld)
{
    XeMutex mutex;
    XeMutexLock hold(&mutex);
    std::atomic<bool> returned{false};
    std::thread other(
        [&]
        {
            XeMutexTrylock attempt(&mutex);
            EXPECT_FALSE(attempt.isLocked());
            returned = true;
        });
    other.join(); // would hang if the try waited for the holder
    EXPECT_TRUE(returned);
}

TEST(XeMutex, LockWaitsForTheOwnerAndThenTakesOver)
{
    XeMutex mutex;
    std::promise<void> taken;
    std::promise<void> release;
    std::thread owner(
        [&]
        {
            XeMutexLock hold(&mutex);
            taken.set_value();
            release.get_future().wait();
        });
    taken.get_future().wait();

    auto waiter = std::async(std::launch::async,
                             [&]
                             {
                                 XeMutexLock hold(&mutex);
                                 return XeMutex::currentThreadId();
                             });
    EXPECT_EQ(waiter.wait_for(std::chrono::milliseconds(20)), std::future_status::timeout);
    release.set_value();
    ASSERT_EQ(waiter.wait_for(kGenerous), std::future_status::ready);
    EXPECT_NE(waiter.get(), 0u);
    owner.join();
    EXPECT_FALSE(mutex.isLocked());
}

// The id is remembered per thread; it must still be each thread's own kernel
// id, and a forked child (a new kernel thread with the parent's memory) must
// not carry its parent's id into its locks.
TEST(XeMutex, ThreadIdIsTheKernelIdOfEachThreadAndOfAForkedChild)
{
    const uint32_t mine = XeMutex::currentThreadId();
    EXPECT_EQ(mine, static_cast<uint32_t>(gettid()));
    EXPECT_EQ(XeMutex::currentThreadId(), mine);
    const auto other = onOtherThread(
        [] { return std::make_pair(XeMutex::currentThreadId(), static_cast<uint32_t>(gettid())); });
    EXPECT_EQ(other.first, other.second);
    EXPECT_NE(other.first, mine);

    XeMutex mutex;
    const pid_t child = fork();
    ASSERT_NE(child, -1);
    if (child == 0)
    {
        // With the parent's id the child's owner checks would be wrong.
        const bool ownId = XeMutex::currentThreadId() == static_cast<uint32_t>(gettid()) &&
                           XeMutex::currentThreadId() != mine;
        mutex.lock();
        mutex.lock();
        mutex.unlock();
        mutex.unlock();
        _exit(ownId && !mutex.isLocked() ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST(XeMutexDeathTest, UnlockByAThreadThatDoesNotOwnItIsFatal)
{
    EXPECT_DEATH(
        {
            echoFatalRecords();
            XeMutex mutex;
            mutex.unlock();
        },
        "ASSERT \\(mLockingThread.load\\(\\) == currentThreadId\\(\\)\\)");
}

TEST(XeCondition, WaitReturnsAfterSignalOrBroadcast)
{
    XeCondition condition;
    std::atomic<int> ready{0};
    std::atomic<bool> go{false};
    std::atomic<int> woken{0};
    std::vector<std::thread> waiters;
    for (int i = 0; i < 3; ++i)
    {
        waiters.emplace_back(
            [&]
            {
                ++ready;
                while (!go)
                {
                    condition.wait(); // no predicate loop inside: the caller re-tests
                }
                ++woken;
            });
    }
    const auto deadline = std::chrono::steady_clock::now() + kGenerous;
    while (ready < 3 && std::chrono::steady_clock::now() < deadline)
    {
        std::this_thread::yield();
    }
    go = true;
    // A waiter may not have reached wait() yet; keep waking until all are out.
    while (woken < 3 && std::chrono::steady_clock::now() < deadline)
    {
        condition.broadcast();
        condition.signal();
        std::this_thread::yield();
    }
    for (auto& t : waiters)
    {
        t.join();
    }
    EXPECT_EQ(woken, 3);
}

TEST(XeSharedMutex, NestedHoldsLeaveItFreeAfterTheLastRelease)
{
    XeSharedMutex mutex;
    mutex.lockExclusive();
    mutex.lockExclusive();
    mutex.lockShared(); // allowed under an exclusive hold, counted on it

    auto reader = std::async(std::launch::async,
                             [&]
                             {
                                 XeSharedMutexReadLock read(&mutex);
                                 return true;
                             });
    EXPECT_EQ(reader.wait_for(std::chrono::milliseconds(20)), std::future_status::timeout);

    mutex.unlockShared();
    mutex.unlockExclusive();
    mutex.unlockExclusive();
    ASSERT_EQ(reader.wait_for(kGenerous), std::future_status::ready);
    EXPECT_TRUE(reader.get());

    EXPECT_TRUE(onOtherThread(
        [&]
        {
            XeSharedMutexWriteLock write(&mutex);
            return true;
        }));
}

TEST(XeSharedMutex, ReadersShareAndWritersWaitForTheLastReader)
{
    XeSharedMutex mutex;
    mutex.lockShared();
    mutex.lockShared(); // re-entry by a reader
    EXPECT_TRUE(onOtherThread(
        [&]
        {
            XeSharedMutexReadLock read(&mutex);
            return true;
        }));

    auto writer = std::async(std::launch::async,
                             [&]
                             {
                                 XeSharedMutexWriteLock write(&mutex);
                                 return true;
                             });
    mutex.unlockShared();
    EXPECT_EQ(writer.wait_for(std::chrono::milliseconds(20)), std::future_status::timeout);
    mutex.unlockShared();
    ASSERT_EQ(writer.wait_for(kGenerous), std::future_status::ready);
    EXPECT_TRUE(writer.get());
}

TEST(XeSharedMutex, ReleaseByAThreadWithoutAHoldChangesNothing)
{
    XeSharedMutex mutex;
    mutex.lockExclusive();
    onOtherThread(
        [&]
        {
            mutex.unlockExclusive();
            mutex.unlockShared();
            return true;
        });
    auto reader = std::async(std::launch::async,
                             [&]
                             {
                                 XeSharedMutexReadLock read(&mutex);
                                 return true;
                             });
    EXPECT_EQ(reader.wait_for(std::chrono::milliseconds(20)), std::future_status::timeout);
    mutex.unlockExclusive();
    ASSERT_EQ(reader.wait_for(kGenerous), std::future_status::ready);
}

TEST(XeSharedMutexDeathTest, SharedThenExclusiveOnOneThreadIsFatal)
{
    EXPECT_DEATH(
        {
            echoFatalRecords();
            XeSharedMutex mutex;
            mutex.lockShared();
            mutex.lockExclusive();
        },
        "ASSERT \\(The current thread is already locked SHARED and can't be locked EXCLUSIVE\\)");
}

TEST(XeSharedMutexDeathTest, LastReleaseInTheOtherModeIsFatal)
{
    EXPECT_DEATH(
        {
            echoFatalRecords();
            XeSharedMutex mutex;
            mutex.lockExclusive();
            mutex.unlockShared();
        },
        "ASSERT \\(shared == mIsShared\\)");
}

TEST(MutexGuards, NullPointersDoNothing)
{
    {
        XeMutexLock lock(nullptr);
        XeMutexTrylock attempt(nullptr);
        EXPECT_FALSE(attempt.isLocked());
        XeScopedLock scoped(nullptr);
        EXPECT_FALSE(scoped.isLocked());
        scoped.unlock();
        XeStdMutexGuard guard(nullptr);
        XeSharedMutexReadLock read(nullptr);
        XeSharedMutexWriteLock write(nullptr);
    }
    SUCCEED();
}

TEST(MutexGuards, ReleaseWhatTheyTookAndNothingElse)
{
    XeMutex mutex;
    {
        XeMutexLock lock(&mutex);
        XeMutexTrylock nested(&mutex);
        EXPECT_TRUE(nested.isLocked());
    }
    EXPECT_FALSE(mutex.isLocked());

    std::mutex plain;
    {
        XeScopedLock scoped(&plain);
        EXPECT_TRUE(scoped.isLocked());
        EXPECT_FALSE(onOtherThread(
            [&]
            {
                const bool got = plain.try_lock();
                if (got)
                {
                    plain.unlock();
                }
                return got;
            }));
        scoped.unlock(); // early release; the destructor must not unlock again
        EXPECT_FALSE(scoped.isLocked());
        plain.lock(); // held by the test now, not by the guard
    }
    EXPECT_FALSE(plain.try_lock());
    plain.unlock();
}

TEST(XeCondition, WaitLockedGivesUpTheWholeHoldAndTakesItBack)
{
    XeCondition condition;
    bool flag = false; // guarded by the condition
    condition.lock();
    condition.lock(); // held twice: the wait must release both
    std::thread signaller(
        [&]
        {
            XeMutexLock hold(&condition);
            flag = true;
            condition.signal();
        });
    // The signaller can only set the flag while this thread waits, and it
    // signals while holding the condition, so the signal cannot be missed.
    while (!flag)
    {
        condition.waitLocked();
    }
    EXPECT_TRUE(condition.isLocked());
    EXPECT_TRUE(condition.trylock()); // still the owner, now three times
    condition.unlock();
    condition.unlock();
    condition.unlock();
    signaller.join();
    EXPECT_FALSE(condition.isLocked());
}
