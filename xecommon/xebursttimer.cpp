#include "xebursttimer.h"

#include "xeprocesstimes.h"
#include "xetimer.h"

#include <cmath>
#include <limits>

namespace
{
constexpr uint64_t MAX_COUNT = std::numeric_limits<uint64_t>::max();

uint64_t now_or_clock(uint64_t now)
{
    return now != 0 ? now : clock_count();
}

// A huge horizon must not wrap the expiry round to a time already past.
uint64_t saturating_add(uint64_t a, uint64_t b)
{
    return a > MAX_COUNT - b ? MAX_COUNT : a + b;
}

uint64_t horizon_counts(double seconds)
{
    double counts = seconds * clock_frequency_info().first;
    if (!(counts > 0.0))
    {
        return 0; // negative, zero or not a number
    }
    // 2^64 itself does not fit; anything from there on is "never".
    if (counts >= std::ldexp(1.0, 64))
    {
        return MAX_COUNT;
    }
    return static_cast<uint64_t>(counts);
}

uint64_t elapsed(uint64_t from, uint64_t to)
{
    return to >= from ? to - from : 0;
}
}

XeBurstTimer::XeBurstTimer(double horizon_seconds, bool measure_cpu)
    : mHorizon(horizon_counts(horizon_seconds)), mMeasureCPU(measure_cpu)
{
}

void XeBurstTimer::start(uint64_t now)
{
    now = now_or_clock(now);
    mActive = true;
    mDone = false;
    mStarted = mStopped = now;
    mExpires = saturating_add(now, mHorizon);
    mCount = 0;
    if (mMeasureCPU)
    {
        mStartUserCPU = mStartSystemCPU = 0;
        getCPUUsage(mStartUserCPU, mStartSystemCPU);
        mStopUserCPU = mStartUserCPU;
        mStopSystemCPU = mStartSystemCPU;
    }
}

void XeBurstTimer::noteEvents(uint64_t now, uint32_t count)
{
    if (!mActive)
    {
        return;
    }
    now = now_or_clock(now);
    if (now < mExpires)
    {
        mCount += count;
        mStopped = now;
        mExpires = saturating_add(now, mHorizon);
        if (mMeasureCPU)
        {
            getCPUUsage(mStopUserCPU, mStopSystemCPU);
        }
    }
    else
    {
        mActive = false;
        mDone = true;
    }
}

bool XeBurstTimer::isExpired(uint64_t now, double& started, double& stopped, uint64_t& count,
                             uint64_t& user_cpu, uint64_t& sys_cpu)
{
    if (mActive && !mDone)
    {
        now = now_or_clock(now);
        if (now >= mExpires)
        {
            mActive = false;
            mDone = true;
        }
    }
    if (!mDone)
    {
        return false;
    }
    const double seconds_per_count = clock_frequency_info().second;
    started = static_cast<double>(mStarted) * seconds_per_count;
    stopped = static_cast<double>(mStopped) * seconds_per_count;
    count = mCount;
    // Without measurement all four stay 0.
    user_cpu = elapsed(mStartUserCPU, mStopUserCPU);
    sys_cpu = elapsed(mStartSystemCPU, mStopSystemCPU);
    mDone = false;
    return true;
}
