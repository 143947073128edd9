#include "xeframestopwatch.h"

#include "xetimer.h"
#include "xeu64.h"

#include <atomic>

namespace
{
// Relaxed atomics: plain loads and stores on this machine, yet defined when
// another thread reads while the main thread updates.
std::atomic<double> sFrameSeconds{0.0};
std::atomic<std::uint64_t> sFrameDeltaMicroseconds{0};
std::atomic<std::uint64_t> sTotalMicroseconds{0};
std::atomic<double> sTotalSeconds{0.0};
std::atomic<std::uint32_t> sFrameCount{0};

// The reading a test drives the clock with, while it does.
std::atomic<std::uint64_t> sTestWallClock{0};
std::atomic<bool> sUseTestWallClock{false};

std::uint64_t wallClockMicroseconds()
{
    if (sUseTestWallClock.load(std::memory_order_relaxed))
    {
        return sTestWallClock.load(std::memory_order_relaxed);
    }
    return XeTimer::totalMicroseconds();
}

// Read once, at program start.
const std::uint64_t sStartMicroseconds = XeTimer::totalMicroseconds();

double now()
{
    return sFrameSeconds.load(std::memory_order_relaxed);
}
} // namespace

void XeFrameStopwatch::updateFrameClock()
{
    constexpr auto relaxed = std::memory_order_relaxed;
    const std::uint64_t total = wallClockMicroseconds();
    sFrameDeltaMicroseconds.store(total - sTotalMicroseconds.load(relaxed), relaxed);
    sTotalMicroseconds.store(total, relaxed);
    sTotalSeconds.store(u64_to_f64(total) * 1e-6, relaxed);
    sFrameSeconds.store(u64_to_f64(total - sStartMicroseconds) * 1e-6, relaxed);
}

void XeFrameStopwatch::incrementFrameCount()
{
    sFrameCount.fetch_add(1, std::memory_order_relaxed);
}

float XeFrameStopwatch::frameDeltaSeconds()
{
    return static_cast<float>(u64_to_f64(sFrameDeltaMicroseconds.load(std::memory_order_relaxed)) * 1e-6);
}

double XeFrameStopwatch::frameSeconds()
{
    return now();
}

double XeFrameStopwatch::totalSeconds()
{
    return sTotalSeconds.load(std::memory_order_relaxed);
}

std::uint32_t XeFrameStopwatch::frameCount()
{
    return sFrameCount.load(std::memory_order_relaxed);
}

std::uint64_t XeFrameStopwatch::totalMicroseconds()
{
    const std::uint64_t total = sTotalMicroseconds.load(std::memory_order_relaxed);
    return total != 0 ? total : wallClockMicroseconds();
}

void XeFrameStopwatch::setWallClockForTest(std::optional<std::uint64_t> microseconds)
{
    sTestWallClock.store(microseconds.value_or(0), std::memory_order_relaxed);
    sUseTestWallClock.store(microseconds.has_value(), std::memory_order_relaxed);
}

void XeFrameStopwatch::resetFrameClockForTest()
{
    constexpr auto relaxed = std::memory_order_relaxed;
    sFrameSeconds.store(0.0, relaxed);
    sFrameDeltaMicroseconds.store(0, relaxed);
    sTotalMicroseconds.store(0, relaxed);
    sTotalSeconds.store(0.0, relaxed);
    sFrameCount.store(0, relaxed);
}

XeFrameStopwatch::XeFrameStopwatch() : mStart(now())
{
}

void XeFrameStopwatch::start()
{
    mStart = mExpiry = now();
    mRunning = true;
}

void XeFrameStopwatch::stop()
{
    mRunning = false;
}

void XeFrameStopwatch::reset()
{
    mStart = mExpiry = now();
}

void XeFrameStopwatch::resetWithExpiry(float seconds)
{
    mStart = now();
    mExpiry = mStart + seconds;
}

void XeFrameStopwatch::setExpiryIn(float seconds)
{
    mExpiry = mStart + seconds;
}

void XeFrameStopwatch::setExpiryAtEpoch(double epochSeconds)
{
    mStart = now();
    // Moved from the epoch onto the frame-seconds scale.
    mExpiry = epochSeconds - u64_to_f64(sStartMicroseconds) * 1e-6;
}

bool XeFrameStopwatch::hasExpired() const
{
    return now() >= mExpiry;
}

bool XeFrameStopwatch::restartIfExpired(float seconds)
{
    const double time = now();
    if (time < mExpiry)
    {
        return false;
    }
    mStart = time;
    mExpiry = time + seconds;
    return true;
}

void XeFrameStopwatch::pause()
{
    if (mRunning)
    {
        mStart = now() - mStart;
        mRunning = false;
    }
}

void XeFrameStopwatch::resume()
{
    if (!mRunning)
    {
        mStart = now() - mStart;
        mRunning = true;
    }
}

float XeFrameStopwatch::elapsedSeconds() const
{
    return static_cast<float>(mRunning ? now() - mStart : mStart);
}
