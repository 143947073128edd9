#include "xeidlecallbacks.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace
{

// The data of a list entry: a name to log and what to do when called.
struct Probe
{
    std::string mName;
    std::vector<std::string>* mLog;
    std::function<void()> mAction;
};

void runProbe(void* data)
{
    auto* probe = static_cast<Probe*>(data);
    probe->mLog->push_back(probe->mName);
    if (probe->mAction)
    {
        probe->mAction();
    }
}

void otherCallback(void*)
{
}

class IdleCallbackListTest : public testing::Test
{
protected:
    Probe& probe(const std::string& name, std::function<void()> action = nullptr)
    {
        mProbes.push_back(std::make_unique<Probe>(Probe{name, &mLog, std::move(action)}));
        return *mProbes.back();
    }
    void add(Probe& probe) { mList.add(&runProbe, &probe); }
    bool remove(Probe& probe) { return mList.remove(&runProbe, &probe); }

    XeIdleCallbackList mList;
    std::vector<std::string> mLog;
    std::vector<std::unique_ptr<Probe>> mProbes;
};

} // namespace

TEST_F(IdleCallbackListTest, PairsAreUniqueAndRemoveReportsAbsence)
{
    Probe& a = probe("a");
    Probe& b = probe("b");
    add(a);
    add(a);                         // the same pair again: ignored
    add(b);                         // same callback, other data: a second entry
    mList.add(&otherCallback, &a);  // other callback, same data: a third
    mList.add(nullptr, &a);         // no callback: ignored
    EXPECT_TRUE(mList.contains(&runProbe, &a));
    EXPECT_FALSE(mList.contains(nullptr, &a));
    mList.callAll();
    EXPECT_EQ(mLog, (std::vector<std::string>{"a", "b"}));

    EXPECT_TRUE(remove(a));
    EXPECT_FALSE(remove(a));
    EXPECT_FALSE(mList.contains(&runProbe, &a));
    EXPECT_TRUE(mList.contains(&otherCallback, &a));
    mLog.clear();
    mList.callAll();
    EXPECT_EQ(mLog, (std::vector<std::string>{"b"}));
}

TEST_F(IdleCallbackListTest, CallbacksMayRemoveAnyEntryDuringThePass)
{
    // Each case: a, b, c, d in the list; the named entry removes the listed
    // ones while it runs. Removed entries that have not run yet do not run.
    struct Case
    {
        const char* remover;
        std::vector<const char*> removed;
        std::vector<std::string> firstPass;
        std::vector<std::string> secondPass;
    };
    const Case cases[] = {
        {"b", {"b"}, {"a", "b", "c", "d"}, {"a", "c", "d"}},           // itself
        {"b", {"c"}, {"a", "b", "d"}, {"a", "b", "d"}},                // its successor
        {"b", {"a"}, {"a", "b", "c", "d"}, {"b", "c", "d"}},           // one that ran
        {"b", {"c", "d"}, {"a", "b"}, {"a", "b"}},                     // all that follow
        {"d", {"a", "b", "c", "d"}, {"a", "b", "c", "d"}, {}},         // everything
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::string("remover ") + c.remover + ", first removed " + c.removed.front());
        XeIdleCallbackList list;
        std::vector<std::string> log;
        Probe probes[] = {{"a", &log, nullptr}, {"b", &log, nullptr}, {"c", &log, nullptr}, {"d", &log, nullptr}};
        auto named = [&](const char* name) -> Probe& { return probes[name[0] - 'a']; };
        named(c.remover).mAction = [&] {
            for (const char* name : c.removed)
            {
                EXPECT_TRUE(list.remove(&runProbe, &named(name)));
            }
        };
        for (Probe& p : probes)
        {
            list.add(&runProbe, &p);
        }
        list.callAll();
        EXPECT_EQ(log, c.firstPass);
        named(c.remover).mAction = nullptr;
        log.clear();
        list.callAll();
        EXPECT_EQ(log, c.secondPass);
    }
}

TEST_F(IdleCallbackListTest, EntriesAddedDuringAPassRunInItUnlessAddedByTheLast)
{
    // "late" is appended while "first" still has a successor: same pass.
    Probe& late = probe("late");
    Probe& first = probe("first", [&] { add(late); });
    Probe& second = probe("second");
    add(first);
    add(second);
    mList.callAll();
    EXPECT_EQ(mLog, (std::vector<std::string>{"first", "second", "late"}));

    // "later" is appended while the running entry is the last: next pass.
    XeIdleCallbackList list;
    Probe& later = probe("later");
    Probe& only = probe("only", [&] { list.add(&runProbe, &later); });
    list.add(&runProbe, &only);
    mLog.clear();
    list.callAll();
    EXPECT_EQ(mLog, (std::vector<std::string>{"only"}));
    mLog.clear();
    list.callAll();
    EXPECT_EQ(mLog, (std::vector<std::string>{"only", "later"}));
}

TEST_F(IdleCallbackListTest, RemovedThenReaddedDuringAPassIsOneEntry)
{
    Probe& b = probe("b");
    Probe& a = probe("a", [&] {
        EXPECT_TRUE(remove(b));
        add(b);
        add(b);
    });
    add(a);
    add(b);
    mList.callAll();
    EXPECT_EQ(mLog, (std::vector<std::string>{"a", "b"}));
    a.mAction = nullptr;
    mLog.clear();
    mList.callAll();
    EXPECT_EQ(mLog, (std::vector<std::string>{"a", "b"}));
}

TEST_F(IdleCallbackListTest, ThrowingCallbackEndsThePassAndLeavesTheListWhole)
{
    Probe& c = probe("c");
    Probe& b = probe("b", [] { throw std::runtime_error("broken"); });
    Probe& a = probe("a", [&] { remove(c); });
    add(a);
    add(b);
    add(c);
    EXPECT_THROW(mList.callAll(), std::runtime_error);
    EXPECT_EQ(mLog, (std::vector<std::string>{"a", "b"}));
    EXPECT_FALSE(mList.contains(&runProbe, &c));
    b.mAction = nullptr;
    a.mAction = nullptr;
    mLog.clear();
    mList.callAll();
    EXPECT_EQ(mLog, (std::vector<std::string>{"a", "b"}));
}

// The deferred forms on idle_callbacks.

TEST(IdleDeferredCalls, OnceRunsAtTheNextPassOnly)
{
    int runs = 0;
    std::function<void()> count = [&] { ++runs; };
    run_once_on_idle(count);
    EXPECT_EQ(runs, 0);
    idle_callbacks.callAll();
    idle_callbacks.callAll();
    EXPECT_EQ(runs, 1);
    count(); // the caller's copy is untouched
    EXPECT_EQ(runs, 2);
}

TEST(IdleDeferredCalls, UntilTrueRunsOncePerPassUntilItReturnsTrue)
{
    std::vector<bool> answers{false, false, true};
    std::size_t runs = 0;
    run_on_idle_until_true([&] { return answers.at(runs++); });
    for (int pass = 0; pass < 5; ++pass)
    {
        idle_callbacks.callAll();
    }
    EXPECT_EQ(runs, 3u);
}

TEST(IdleDeferredCalls, EmptyFunctionThrowsOnceAndLeavesTheList)
{
    run_once_on_idle(std::function<void()>());
    EXPECT_THROW(idle_callbacks.callAll(), std::bad_function_call);
    run_on_idle_until_true(std::function<bool()>());
    EXPECT_THROW(idle_callbacks.callAll(), std::bad_function_call);
    EXPECT_NO_THROW(idle_callbacks.callAll());
}

namespace
{

class TimedDeferredCalls : public testing::Test
{
protected:
    void TearDown() override { deleteAllTimers(); }

    static void deleteAllTimers()
    {
        std::vector<XeEventTimer*> left;
        for (XeEventTimer& timer : XeEventTimer::instanceSnapshot())
        {
            left.push_back(&timer);
        }
        for (XeEventTimer* timer : left)
        {
            delete timer;
        }
    }

    // Runs timer passes until done() holds; false after a generous while.
    static bool passUntil(const std::function<bool()>& done)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!done())
        {
            if (std::chrono::steady_clock::now() > deadline)
            {
                return false;
            }
            XeEventTimer::updateClass();
            std::this_thread::yield();
        }
        return true;
    }
};

} // namespace

TEST_F(TimedDeferredCalls, AfterIntervalRunsOnceOnceTheIntervalHasPassed)
{
    using Clock = std::chrono::steady_clock;
    const Clock::time_point created = Clock::now();
    Clock::time_point ranAt;
    int runs = 0;
    run_after_interval(
        [&] {
            ++runs;
            ranAt = Clock::now();
        },
        0.5f);
    ASSERT_EQ(XeEventTimer::instanceCount(), 1u);
    ASSERT_TRUE(passUntil([&] { return runs > 0; }));
    EXPECT_GE(std::chrono::duration<double>(ranAt - created).count(), 0.5);
    EXPECT_EQ(XeEventTimer::instanceCount(), 0u);
    XeEventTimer::updateClass();
    EXPECT_EQ(runs, 1);
}

TEST_F(TimedDeferredCalls, PeriodicallyRunsEveryPeriodUntilItReturnsTrue)
{
    int runs = 0;
    bool finish = false;
    run_periodically(
        [&] {
            ++runs;
            return finish;
        },
        0.001f);
    ASSERT_TRUE(passUntil([&] { return runs >= 3; }));
    EXPECT_EQ(XeEventTimer::instanceCount(), 1u);
    finish = true;
    const int before = runs;
    ASSERT_TRUE(passUntil([&] { return runs > before; }));
    EXPECT_EQ(XeEventTimer::instanceCount(), 0u);
}

TEST_F(TimedDeferredCalls, WorkerThreadsMayScheduleTimedCalls)
{
    int runs = 0;
    std::thread worker([&] { run_after_interval([&] { ++runs; }, 0.0f); });
    worker.join();
    ASSERT_TRUE(passUntil([&] { return runs > 0; }));
    EXPECT_EQ(runs, 1);
}

TEST_F(TimedDeferredCalls, EmptyFunctionThrowsFromTheTimerPass)
{
    run_after_interval(std::function<void()>(), -1.0f);
    EXPECT_THROW(XeEventTimer::updateClass(), std::bad_function_call);
    deleteAllTimers();
    run_periodically(std::function<bool()>(), -1.0f);
    EXPECT_THROW(XeEventTimer::updateClass(), std::bad_function_call);
}
