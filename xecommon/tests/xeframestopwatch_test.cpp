#include "xeframestopwatch.h"

#include "xetimer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace
{

// Drives the frame clock from a wall clock the test sets.
class FrameClockTest : public testing::Test
{
protected:
    void SetUp() override
    {
        XeFrameStopwatch::resetFrameClockForTest();
        // Past program start, so frame seconds are positive.
        mBase = XeTimer::totalMicroseconds() + 1000000;
        XeFrameStopwatch::setWallClockForTest(mBase);
        XeFrameStopwatch::updateFrameClock();
    }
    void TearDown() override
    {
        XeFrameStopwatch::setWallClockForTest(std::nullopt);
        XeFrameStopwatch::resetFrameClockForTest();
    }

    // Moves the wall clock by the seconds; with frame, starts a new frame.
    void advance(double seconds, bool frame = true)
    {
        mBase += static_cast<std::uint64_t>(seconds * 1e6 + 0.5);
        XeFrameStopwatch::setWallClockForTest(mBase);
        if (frame)
        {
            XeFrameStopwatch::updateFrameClock();
        }
    }

    std::uint64_t mBase = 0;
};

} // namespace

TEST_F(FrameClockTest, FirstUpdateTakesTheWholeReadingAsItsDelta)
{
    XeFrameStopwatch::resetFrameClockForTest();
    const std::uint64_t reading = mBase + 250;
    XeFrameStopwatch::setWallClockForTest(reading);
    // Before the first update the total is a live reading, not 0.
    EXPECT_EQ(XeFrameStopwatch::totalMicroseconds(), reading);
    XeFrameStopwatch::updateFrameClock();
    EXPECT_FLOAT_EQ(XeFrameStopwatch::frameDeltaSeconds(), static_cast<float>(reading * 1e-6));
    EXPECT_EQ(XeFrameStopwatch::totalMicroseconds(), reading);
    EXPECT_DOUBLE_EQ(XeFrameStopwatch::totalSeconds(), static_cast<double>(reading) * 1e-6);

    // From then on the delta is the time between updates, and frame seconds
    // move with the wall clock.
    const double frameBefore = XeFrameStopwatch::frameSeconds();
    XeFrameStopwatch::setWallClockForTest(reading + 100000);
    EXPECT_EQ(XeFrameStopwatch::totalMicroseconds(), reading); // the frame's, until the next update
    XeFrameStopwatch::updateFrameClock();
    EXPECT_FLOAT_EQ(XeFrameStopwatch::frameDeltaSeconds(), 0.1f);
    EXPECT_NEAR(XeFrameStopwatch::frameSeconds() - frameBefore, 0.1, 1e-9);
}

TEST_F(FrameClockTest, FrameCountMovesOnlyWhenCounted)
{
    const std::uint32_t before = XeFrameStopwatch::frameCount();
    XeFrameStopwatch::updateFrameClock();
    EXPECT_EQ(XeFrameStopwatch::frameCount(), before);
    XeFrameStopwatch::incrementFrameCount();
    EXPECT_EQ(XeFrameStopwatch::frameCount(), before + 1);
}

TEST_F(FrameClockTest, ReadsWithinOneFrameAgreeAndANewStopwatchHasExpired)
{
    advance(1.0);
    XeFrameStopwatch watch;
    EXPECT_TRUE(watch.hasExpired());
    advance(0.25);
    const float first = watch.elapsedSeconds();
    advance(3.0, false); // real time passes, the frame does not
    EXPECT_EQ(watch.elapsedSeconds(), first);
    EXPECT_NEAR(first, 0.25f, 1e-5f);
}

TEST_F(FrameClockTest, PauseAndResumeKeepTheElapsedTime)
{
    XeFrameStopwatch watch;
    advance(2.0);
    watch.pause();
    watch.pause(); // already paused: nothing changes
    EXPECT_NEAR(watch.elapsedSeconds(), 2.0f, 1e-5f);
    advance(5.0); // paused time does not count
    EXPECT_NEAR(watch.elapsedSeconds(), 2.0f, 1e-5f);
    watch.resume();
    watch.resume(); // already running: nothing changes
    EXPECT_NEAR(watch.elapsedSeconds(), 2.0f, 1e-5f);
    advance(1.0);
    EXPECT_NEAR(watch.elapsedSeconds(), 3.0f, 1e-5f);

    // Within one frame, pause then resume changes nothing.
    watch.pause();
    watch.resume();
    EXPECT_NEAR(watch.elapsedSeconds(), 3.0f, 1e-5f);
}

TEST_F(FrameClockTest, StoppedStopwatchReportsItsStoredStart)
{
    advance(4.0);
    XeFrameStopwatch watch;
    const double startedAt = XeFrameStopwatch::frameSeconds();
    advance(1.5);
    watch.stop();
    advance(1.0);
    EXPECT_FLOAT_EQ(watch.elapsedSeconds(), static_cast<float>(startedAt));

    // reset restarts the times but does not set it running again.
    watch.reset();
    advance(1.0);
    EXPECT_FLOAT_EQ(watch.elapsedSeconds(), static_cast<float>(XeFrameStopwatch::frameSeconds() - 1.0));
    watch.start();
    advance(0.5);
    EXPECT_NEAR(watch.elapsedSeconds(), 0.5f, 1e-5f);
}

TEST_F(FrameClockTest, ExpiryFollowsItsReference)
{
    struct Case
    {
        const char* name;
        double beforeSet;                          // frame time between start and the call
        void (*set)(XeFrameStopwatch&, double now); // now: frame seconds at the call
        double expiredAfter;                       // seconds after the call
    };
    const Case cases[] = {
        {"setExpiryIn counts from the last start", 2.5, [](XeFrameStopwatch& w, double) { w.setExpiryIn(2.0f); }, 0.0},
        {"setExpiryIn in the future", 1.0, [](XeFrameStopwatch& w, double) { w.setExpiryIn(3.0f); }, 2.0},
        {"resetWithExpiry counts from now", 2.0, [](XeFrameStopwatch& w, double) { w.resetWithExpiry(2.0f); }, 2.0},
        {"setExpiryAtEpoch", 1.0,
         [](XeFrameStopwatch& w, double) { w.setExpiryAtEpoch(XeFrameStopwatch::totalSeconds() + 1.5); }, 1.5},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        XeFrameStopwatch watch;
        advance(c.beforeSet);
        c.set(watch, XeFrameStopwatch::frameSeconds());
        if (c.expiredAfter > 0.0)
        {
            EXPECT_FALSE(watch.hasExpired());
            advance(c.expiredAfter - 0.01);
            EXPECT_FALSE(watch.hasExpired());
            advance(0.02);
        }
        EXPECT_TRUE(watch.hasExpired());
    }
}

TEST_F(FrameClockTest, RestartIfExpiredFiresAtMostOncePerInterval)
{
    XeFrameStopwatch watch; // expired from the start
    std::vector<int> firedAtFrame;
    for (int frame = 0; frame <= 120; ++frame) // 0.1 s frames, 12 s
    {
        if (watch.restartIfExpired(5.0f))
        {
            firedAtFrame.push_back(frame);
        }
        advance(0.1);
    }
    ASSERT_EQ(firedAtFrame.size(), 3u);
    EXPECT_EQ(firedAtFrame[0], 0);
    EXPECT_NEAR(firedAtFrame[1], 50, 1);
    EXPECT_NEAR(firedAtFrame[2], 100, 2);
    EXPECT_NEAR(watch.elapsedSeconds(), (121 - firedAtFrame[2]) * 0.1f, 1e-4f);
}
