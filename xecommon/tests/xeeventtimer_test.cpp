#include "xeeventtimer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace
{

// A timer whose tick runs a given action; the action's answer decides
// whether the timer is deleted.
class ActionTimer : public XeEventTimer
{
public:
    ActionTimer(float period, std::function<bool()> action) : XeEventTimer(period), mAction(std::move(action)) {}
    bool tick() override
    {
        ++mTicks;
        return mAction ? mAction() : false;
    }
    int mTicks = 0;

private:
    std::function<bool()> mAction;
};

// Elapsed seconds never go below 0, so a negative period is due on every pass.
constexpr float ALWAYS_DUE = -1.0f;

class EventTimers : public ::testing::Test
{
protected:
    void TearDown() override
    {
        // Timers left by a failed test must not leak into the next one.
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
};

} // namespace

TEST_F(EventTimers, TicksOnlyAfterThePeriodHasPassed)
{
    using Clock = std::chrono::steady_clock;
    const Clock::time_point start = Clock::now();
    ActionTimer timer(1.0f, nullptr);

    // Polled every 0.4 s: 0.4 and 0.8 s are not past the period, 1.2 s is.
    std::vector<int> ticksAfterPoll;
    for (int poll = 1; poll <= 3; ++poll)
    {
        std::this_thread::sleep_until(start + std::chrono::milliseconds(400 * poll));
        const double before = std::chrono::duration<double>(Clock::now() - start).count();
        XeEventTimer::updateClass();
        ticksAfterPoll.push_back(timer.mTicks);
        if (poll < 3 && before >= 1.0)
        {
            GTEST_SKIP() << "machine too busy to poll on time";
        }
    }
    EXPECT_EQ(ticksAfterPoll, (std::vector<int>{0, 0, 1}));

    // The tick started a new period.
    XeEventTimer::updateClass();
    EXPECT_EQ(timer.mTicks, 1);
}

TEST_F(EventTimers, ZeroPeriodTicksOnEveryPassOnceTimeHasPassed)
{
    ActionTimer timer(0.0f, nullptr);
    for (int pass = 1; pass <= 3; ++pass)
    {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        XeEventTimer::updateClass();
        EXPECT_EQ(timer.mTicks, pass);
    }
}

TEST_F(EventTimers, TickReturningTrueDeletesTheTimer)
{
    int ticks = 0;
    new ActionTimer(ALWAYS_DUE, [&] {
        ++ticks;
        return true;
    });
    ASSERT_EQ(XeEventTimer::instanceCount(), 1u);
    XeEventTimer::updateClass();
    EXPECT_EQ(ticks, 1);
    EXPECT_EQ(XeEventTimer::instanceCount(), 0u);
    XeEventTimer::updateClass();
    EXPECT_EQ(ticks, 1);
}

TEST_F(EventTimers, TimerCreatedDuringAPassWaitsForTheNext)
{
    ActionTimer* created = nullptr;
    ActionTimer creator(ALWAYS_DUE, [&] {
        if (!created)
        {
            created = new ActionTimer(ALWAYS_DUE, nullptr);
        }
        return false;
    });
    XeEventTimer::updateClass();
    ASSERT_NE(created, nullptr);
    EXPECT_EQ(created->mTicks, 0);
    XeEventTimer::updateClass();
    EXPECT_EQ(created->mTicks, 1);
    EXPECT_EQ(creator.mTicks, 2);
    delete created;
}

TEST_F(EventTimers, TimerDeletedByAnotherTickIsSkipped)
{
    // Each timer deletes the other on its tick; whichever the pass reaches
    // first wins and the other never ticks.
    ActionTimer* first = nullptr;
    ActionTimer* second = nullptr;
    first = new ActionTimer(ALWAYS_DUE, [&] {
        delete second;
        second = nullptr;
        return false;
    });
    second = new ActionTimer(ALWAYS_DUE, [&] {
        delete first;
        first = nullptr;
        return false;
    });
    ActionTimer* const firstAtStart = first;
    ActionTimer* const secondAtStart = second;
    XeEventTimer::updateClass();
    EXPECT_EQ(XeEventTimer::instanceCount(), 1u);
    ActionTimer* survivor = first ? first : second;
    ASSERT_NE(survivor, nullptr);
    EXPECT_EQ(survivor->mTicks, 1);
    EXPECT_TRUE(survivor == firstAtStart || survivor == secondAtStart);
    delete survivor;
}

namespace
{

// A timer whose constructor, once the XeEventTimer part is registered, stops
// until the test lets it go on; its tick reports whether it ran on a whole
// object.
class GatedTimer : public XeEventTimer
{
public:
    struct Gate
    {
        std::mutex mMutex;
        std::condition_variable mChanged;
        bool mRegistered = false;
        bool mReleased = false;
        std::atomic<int> mWholeTicks{0};
        std::atomic<int> mHalfBuiltTicks{0};
    };

    explicit GatedTimer(Gate& gate) : XeEventTimer(ALWAYS_DUE), mGate(gate)
    {
        std::unique_lock<std::mutex> lock(gate.mMutex);
        gate.mRegistered = true;
        gate.mChanged.notify_all();
        gate.mChanged.wait(lock, [&] { return gate.mReleased; });
        mWhole = true;
    }

    bool tick() override
    {
        ++(mWhole ? mGate.mWholeTicks : mGate.mHalfBuiltTicks);
        return true;
    }

private:
    Gate& mGate;
    bool mWhole = false;
};

} // namespace

TEST_F(EventTimers, PassWaitsForATimerStillBeingBuiltOnAnotherThread)
{
    // Each round: a worker stops inside the derived constructor with the
    // timer already registered, a pass starts on another thread, and only
    // then is the worker let go. The pass must tick the timer once, whole.
    // Without the construction lock the pass usually gets there first.
    for (int round = 0; round < 20; ++round)
    {
        GatedTimer::Gate gate;
        std::thread builder([&] {
            XeEventTimer::ConstructionLock building;
            new GatedTimer(gate); // deleted by the pass after its tick
        });
        {
            std::unique_lock<std::mutex> lock(gate.mMutex);
            ASSERT_TRUE(gate.mChanged.wait_for(lock, std::chrono::seconds(60), [&] { return gate.mRegistered; }));
        }
        std::thread pass([] { XeEventTimer::updateClass(); });
        {
            std::lock_guard<std::mutex> lock(gate.mMutex);
            gate.mReleased = true;
            gate.mChanged.notify_all();
        }
        builder.join();
        pass.join();
        ASSERT_EQ(gate.mHalfBuiltTicks.load(), 0) << "round " << round;
        ASSERT_EQ(gate.mWholeTicks.load(), 1) << "round " << round;
        ASSERT_EQ(XeEventTimer::instanceCount(), 0u);
    }
}
