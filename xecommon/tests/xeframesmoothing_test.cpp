#include "xeframesmoothing.h"

#include "xeframestopwatch.h"
#include "xetimer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

namespace
{

class FrameSmoothingTest : public testing::Test
{
protected:
    void SetUp() override
    {
        mWallClock = XeTimer::totalMicroseconds() + 1000000;
        frame(0);
    }
    void TearDown() override { XeFrameStopwatch::setWallClockForTest(std::nullopt); }

    // Ends a frame that lasted the given microseconds of wall clock.
    void frame(std::uint64_t microseconds)
    {
        mWallClock += microseconds;
        XeFrameStopwatch::setWallClockForTest(mWallClock);
        XeFrameStopwatch::updateFrameClock();
        XeFrameSmoothing::updateFactors();
    }

    static std::size_t cached(float constant)
    {
        const auto& cache = XeFrameSmoothing::factorCache();
        return static_cast<std::size_t>(
            std::count_if(cache.begin(), cache.end(), [&](const auto& entry) { return entry.first == constant; }));
    }

    std::uint64_t mWallClock = 0;
};

} // namespace

TEST_F(FrameSmoothingTest, FactorHalvesTheDistancePerTimeConstant)
{
    frame(100000);
    EXPECT_NEAR(XeFrameSmoothing::frameDelta(), 0.1f, 1e-6f);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case
    {
        float constant;
        float factor;
    };
    const Case cases[] = {{0.1f, 0.5f}, {0.05f, 0.75f}, {0.4f, 1.0f - std::sqrt(std::sqrt(0.5f))}, {0.0f, 1.0f},
                          {nan, 1.0f},  {-0.1f, 0.0f},  {1e-9f, 1.0f}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.constant);
        EXPECT_NEAR(XeFrameSmoothing::getFactor(c.constant, false), c.factor, 1e-5f);
        EXPECT_NEAR(XeFrameSmoothing::getFactor(c.constant, true), c.factor, 1e-5f);
    }
}

TEST_F(FrameSmoothingTest, ZeroLengthFrameGivesNoMovement)
{
    frame(0);
    EXPECT_EQ(XeFrameSmoothing::frameDelta(), 0.0f);
    EXPECT_EQ(XeFrameSmoothing::getFactor(0.1f, false), 0.0f);
    EXPECT_EQ(XeFrameSmoothing::getFactor(0.1f, true), 0.0f);
    EXPECT_EQ(XeFrameSmoothing::computeFactor(0.0f), 0.0f); // 0 / 0 must not leak out as NaN
    EXPECT_EQ(XeFrameSmoothing::getFactor(0.0f), 1.0f);
}

TEST_F(FrameSmoothingTest, CacheKeepsOneOrderedPairPerConstantAndFollowsTheFrames)
{
    // Constants no other test asks for: the cache lives as long as the process.
    ASSERT_EQ(cached(0.3f) + cached(0.2f), 0u);
    const std::size_t before = XeFrameSmoothing::factorCache().size();
    XeFrameSmoothing::getFactor(0.3f, true);
    XeFrameSmoothing::getFactor(0.3f, true);
    XeFrameSmoothing::getFactor(0.2f, true);
    XeFrameSmoothing::getFactor(0.0f, true); // never cached
    XeFrameSmoothing::getFactor(0.7f, false); // not asked to cache
    EXPECT_EQ(XeFrameSmoothing::factorCache().size(), before + 2);
    EXPECT_EQ(cached(0.3f), 1u);
    EXPECT_EQ(cached(0.2f), 1u);
    EXPECT_EQ(cached(0.7f), 0u);
    const auto& cache = XeFrameSmoothing::factorCache();
    EXPECT_TRUE(std::is_sorted(cache.begin(), cache.end(),
                               [](const auto& a, const auto& b) { return a.first < b.first; }));

    // Every cached factor is recomputed for each new frame.
    frame(300000);
    EXPECT_NEAR(XeFrameSmoothing::getFactor(0.3f, true), 0.5f, 1e-5f);
    frame(600000);
    EXPECT_NEAR(XeFrameSmoothing::getFactor(0.3f, true), 0.75f, 1e-5f);
    EXPECT_NEAR(XeFrameSmoothing::getFactor(0.2f, true), 1.0f - std::exp2(-3.0f), 1e-5f);
}
