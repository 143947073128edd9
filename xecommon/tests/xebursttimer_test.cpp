#include "xebursttimer.h"

#include "xeprocesstimes.h"
#include "xetimer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <limits>

namespace
{

// What isExpired reports; the sentinels show outputs left untouched.
struct Report
{
    double started = -1.0;
    double stopped = -1.0;
    uint64_t count = 999;
    uint64_t user_cpu = 999;
    uint64_t sys_cpu = 999;
};

bool check(XeBurstTimer& timer, uint64_t now, Report& r)
{
    return timer.isExpired(now, r.started, r.stopped, r.count, r.user_cpu, r.sys_cpu);
}

uint64_t counts(double seconds)
{
    return static_cast<uint64_t>(seconds * clock_frequency_info().first);
}

double seconds(uint64_t count)
{
    return static_cast<double>(count) * clock_frequency_info().second;
}

constexpr uint64_t T0 = 1000000;

TEST(BurstTimer, NotExpiredBeforeStart)
{
    XeBurstTimer timer(1.0, false);
    Report r;
    EXPECT_FALSE(check(timer, T0, r));
    EXPECT_FALSE(check(timer, std::numeric_limits<uint64_t>::max(), r));
    timer.noteEvents(T0, 5); // ignored while inactive
    EXPECT_FALSE(check(timer, std::numeric_limits<uint64_t>::max(), r));
    EXPECT_EQ(r.count, 999u);
    EXPECT_EQ(r.started, -1.0);
}

TEST(BurstTimer, BurstWithoutEventsEndsAtTheHorizon)
{
    const uint64_t h = counts(1.0);
    XeBurstTimer timer(1.0, false);
    timer.start(T0);
    Report r;
    EXPECT_FALSE(check(timer, T0 + h - 1, r));
    EXPECT_EQ(r.count, 999u);
    ASSERT_TRUE(check(timer, T0 + h, r));
    EXPECT_DOUBLE_EQ(r.started, seconds(T0));
    EXPECT_DOUBLE_EQ(r.stopped, r.started);
    EXPECT_EQ(r.count, 0u);
    EXPECT_EQ(r.user_cpu, 0u);
    EXPECT_EQ(r.sys_cpu, 0u);
    // Reported once only.
    EXPECT_FALSE(check(timer, T0 + 10 * h, r));
}

TEST(BurstTimer, CloseEventsKeepTheBurstAlive)
{
    const uint64_t h = counts(1.0);
    XeBurstTimer timer(1.0, false);
    timer.start(T0);
    Report r;
    uint64_t now = T0;
    for (int i = 0; i < 10; ++i)
    {
        now += h - 1;
        timer.noteEvents(now, 2);
        EXPECT_FALSE(check(timer, now, r)) << "event " << i;
    }
    // Long past the first expiry, the burst is still running.
    EXPECT_GT(now, T0 + 5 * h);
    EXPECT_FALSE(check(timer, now + h - 1, r));
    ASSERT_TRUE(check(timer, now + h, r));
    EXPECT_DOUBLE_EQ(r.started, seconds(T0));
    EXPECT_DOUBLE_EQ(r.stopped, seconds(now));
    EXPECT_EQ(r.count, 20u);
}

TEST(BurstTimer, EventAtOrAfterExpiryEndsTheBurstUncounted)
{
    const uint64_t h = counts(1.0);
    for (uint64_t late : {h, h + 1, 100 * h})
    {
        XeBurstTimer timer(1.0, false);
        timer.start(T0);
        timer.noteEvents(T0 + 10, 3);
        timer.noteEvents(T0 + 10 + late, 4);
        // Events after the end are ignored too.
        timer.noteEvents(T0 + 20 + late, 4);
        Report r;
        // Ended by the event, so even a check "before" the expiry reports.
        ASSERT_TRUE(check(timer, T0 + 11, r)) << late;
        EXPECT_EQ(r.count, 3u);
        EXPECT_DOUBLE_EQ(r.stopped, seconds(T0 + 10));
        EXPECT_FALSE(check(timer, T0 + 100 * h, r));
    }
}

TEST(BurstTimer, RestartDropsTheOldBurst)
{
    const uint64_t h = counts(1.0);
    XeBurstTimer timer(1.0, false);
    timer.start(T0);
    timer.noteEvents(T0 + 1, 7);
    timer.start(T0 + 2);
    Report r;
    ASSERT_TRUE(check(timer, T0 + 2 + h, r));
    EXPECT_EQ(r.count, 0u);
    EXPECT_DOUBLE_EQ(r.started, seconds(T0 + 2));

    // A burst that ended but was not reported yet is dropped as well.
    timer.start(T0 + 3 * h);
    timer.noteEvents(T0 + 5 * h, 1);
    timer.start(T0 + 6 * h);
    EXPECT_FALSE(check(timer, T0 + 6 * h, r));
}

TEST(BurstTimer, NonPositiveHorizonEndsAtTheFirstCheck)
{
    for (double horizon : {-5.0, 0.0})
    {
        XeBurstTimer timer(horizon, false);
        timer.start(T0);
        Report r;
        ASSERT_TRUE(check(timer, T0, r)) << horizon;
        EXPECT_EQ(r.count, 0u);
    }
    XeBurstTimer timer(-1.0, false);
    timer.start(T0);
    timer.noteEvents(T0, 1);
    Report r;
    ASSERT_TRUE(check(timer, T0, r));
    EXPECT_EQ(r.count, 0u);
}

TEST(BurstTimer, HugeHorizonNeverWrapsToAnEarlyEnd)
{
    XeBurstTimer timer(1e300, false);
    timer.start(T0);
    timer.noteEvents(T0 + 1, 1);
    Report r;
    EXPECT_FALSE(check(timer, T0 + counts(1e6), r));
    EXPECT_FALSE(check(timer, std::numeric_limits<uint64_t>::max() - 1, r));
    ASSERT_TRUE(check(timer, std::numeric_limits<uint64_t>::max(), r));
    EXPECT_EQ(r.count, 1u);
}

TEST(BurstTimer, ZeroNowReadsTheProcessClock)
{
    XeBurstTimer timer(3600.0, false);
    const uint64_t before = clock_count();
    timer.start(0);
    timer.noteEvents(0, 1);
    Report r;
    EXPECT_FALSE(check(timer, 0, r));
    ASSERT_TRUE(check(timer, std::numeric_limits<uint64_t>::max(), r));
    EXPECT_GE(r.started, seconds(before));
    EXPECT_GE(r.stopped, r.started);
    EXPECT_LE(r.stopped, seconds(clock_count()));
    EXPECT_EQ(r.count, 1u);
}

TEST(BurstTimer, MeasuresCpuBetweenStartAndLastEvent)
{
    XeBurstTimer timer(1.0, true);
    timer.start(T0);
    uint64_t user0 = 0;
    uint64_t sys0 = 0;
    getCPUUsage(user0, sys0);
    // Spend CPU until the process's own figure moves.
    uint64_t user = user0;
    uint64_t sys = sys0;
    volatile uint64_t sink = 0;
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (user + sys < user0 + sys0 + 2000 && std::chrono::steady_clock::now() < give_up)
    {
        for (int i = 0; i < 100000; ++i)
        {
            sink = sink + i;
        }
        getCPUUsage(user, sys);
    }
    timer.noteEvents(T0 + 1, 1);
    Report r;
    ASSERT_TRUE(check(timer, T0 + 1 + counts(1.0), r));
    EXPECT_GE(r.user_cpu + r.sys_cpu, 2000u);
    // Far below the time the test could have taken.
    EXPECT_LT(r.user_cpu + r.sys_cpu, 120u * 1000000u);

    // A burst without events measures nothing.
    timer.start(T0);
    ASSERT_TRUE(check(timer, T0 + counts(1.0), r));
    EXPECT_EQ(r.user_cpu, 0u);
    EXPECT_EQ(r.sys_cpu, 0u);
}

} // namespace
