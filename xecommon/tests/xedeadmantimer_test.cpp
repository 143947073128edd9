#include "xedeadmantimer.h"

#include "xetimer.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace
{

// Times in clock counts, from whole seconds on the process clock.
XeDeadmanTimer::time_type at(double seconds)
{
    return static_cast<XeDeadmanTimer::time_type>(seconds * clock_frequency_info().first);
}

struct Report
{
    double started = -1, stopped = -1;
    std::uint64_t count = 0, user_cpu = 1, sys_cpu = 1;
};

bool poll(XeDeadmanTimer& timer, double now, Report& r)
{
    return timer.isExpired(at(now), r.started, r.stopped, r.count, r.user_cpu, r.sys_cpu);
}

TEST(XeDeadmanTimer, ReportsABurstOnceAfterAHorizonWithoutRings)
{
    XeDeadmanTimer timer(15.0, false);
    Report r;
    EXPECT_FALSE(poll(timer, 100, r)); // never started

    timer.start(at(100));
    timer.ringBell(at(105), 1);
    timer.ringBell(at(118), 2); // within 15 s of the last ring: the burst goes on
    EXPECT_FALSE(poll(timer, 130, r));
    timer.ringBell(at(132), 1); // the slow step, 14 s after the one before
    EXPECT_FALSE(poll(timer, 146, r));

    ASSERT_TRUE(poll(timer, 147.5, r));
    EXPECT_NEAR(r.started, 100.0, 1e-6);
    EXPECT_NEAR(r.stopped, 132.0, 1e-6);
    EXPECT_EQ(r.count, 4u);
    EXPECT_EQ(r.user_cpu, 0u); // sampling off
    EXPECT_EQ(r.sys_cpu, 0u);

    // Reported once; later rings belong to no burst until the next start.
    EXPECT_FALSE(poll(timer, 200, r));
    timer.ringBell(at(201), 5);
    EXPECT_FALSE(poll(timer, 300, r));
}

TEST(XeDeadmanTimer, ARingAfterTheDeadlineEndsTheBurstWithoutCounting)
{
    XeDeadmanTimer timer(10.0, false);
    timer.start(at(50));
    timer.ringBell(at(55), 3);
    timer.ringBell(at(70), 9); // 15 s after the last ring: too late
    Report r;
    ASSERT_TRUE(poll(timer, 71, r));
    EXPECT_NEAR(r.stopped, 55.0, 1e-6);
    EXPECT_EQ(r.count, 3u);

    // A new start forgets the old burst.
    timer.start(at(80));
    ASSERT_TRUE(poll(timer, 95, r));
    EXPECT_NEAR(r.started, 80.0, 1e-6);
    EXPECT_NEAR(r.stopped, 80.0, 1e-6);
    EXPECT_EQ(r.count, 0u);
}

TEST(XeDeadmanTimer, SamplesCpuTimeBetweenStartAndLastRing)
{
    XeDeadmanTimer timer(1.0, true);
    timer.start(0); // 0 reads the clock
    const XeDeadmanTimer::time_type started = XeDeadmanTimer::getNow();
    volatile std::uint64_t sink = 0;
    for (std::uint64_t i = 0; i < 20000000; ++i)
    {
        sink = sink + i * i;
    }
    timer.ringBell(started + 1, 1);
    double start = 0, stop = 0;
    std::uint64_t count = 0, user_cpu = 0, sys_cpu = 0;
    ASSERT_TRUE(timer.isExpired(started + at(5), start, stop, count, user_cpu, sys_cpu));
    EXPECT_EQ(count, 1u);
    EXPECT_GT(user_cpu + sys_cpu, 0u);
}

} // namespace
