#include "xedeadmantimer.h"

#include "xeprocesstimes.h"
#include "xetimer.h"

#include <cmath>
#include <limits>

namespace
{
XeDeadmanTimer::time_type seconds_to_counts(double seconds)
{
    const double counts = seconds * clock_frequency_info().first;
    if (!(counts > 0.0))
    {
        return 0;
    }
    if (counts >= 18446744073709551615.0)
    {
        return std::numeric_limits<XeDeadmanTimer::time_type>::max();
    }
    return static_cast<XeDeadmanTimer::time_type>(std::llround(counts));
}

double counts_to_seconds(XeDeadmanTimer::time_type counts)
{
    return static_cast<double>(counts) * clock_frequency_info().second;
}

XeDeadmanTimer::time_type add_saturating(XeDeadmanTimer::time_type a, XeDeadmanTimer::time_type b)
{
    const auto max = std::numeric_limits<XeDeadmanTimer::time_type>::max();
    return a > max - b ? max : a + b;
}
} // namespace

XeDeadmanTimer::XeDeadmanTimer(double horizon, bool inc_cpu)
    : mHorizon(seconds_to_counts(horizon)), mIncCPU(inc_cpu)
{
}

XeDeadmanTimer::time_type XeDeadmanTimer::getNow()
{
    return clock_count();
}

void XeDeadmanTimer::start(time_type now)
{
    if (now == 0)
    {
        now = getNow();
    }
    mActive = true;
    mDone = false;
    mStarted = now;
    mStopped = now;
    mDeadline = add_saturating(now, mHorizon);
    mCount = 0;
    if (mIncCPU)
    {
        sampleCpu(mUStartCPU, mSStartCPU);
        mUEndCPU = mUStartCPU;
        mSEndCPU = mSStartCPU;
    }
}

void XeDeadmanTimer::ringBell(time_type now, unsigned int count)
{
    if (!mActive)
    {
        return;
    }
    if (now == 0)
    {
        now = getNow();
    }
    if (now >= mDeadline)
    {
        // The burst ended before this ring; the ring belongs to no burst.
        mActive = false;
        mDone = true;
        return;
    }
    mCount += count;
    mStopped = now;
    mDeadline = add_saturating(now, mHorizon);
    if (mIncCPU)
    {
        sampleCpu(mUEndCPU, mSEndCPU);
    }
}

bool XeDeadmanTimer::isExpired(time_type now, double& started, double& stopped, std::uint64_t& count,
                               std::uint64_t& user_cpu, std::uint64_t& sys_cpu)
{
    if (mActive && !mDone)
    {
        if (now == 0)
        {
            now = getNow();
        }
        if (now >= mDeadline)
        {
            mActive = false;
            mDone = true;
        }
    }
    if (!mDone)
    {
        return false;
    }
    mDone = false;
    started = counts_to_seconds(mStarted);
    stopped = counts_to_seconds(mStopped);
    count = mCount;
    user_cpu = mIncCPU && mUEndCPU > mUStartCPU ? mUEndCPU - mUStartCPU : 0;
    sys_cpu = mIncCPU && mSEndCPU > mSStartCPU ? mSEndCPU - mSStartCPU : 0;
    return true;
}

bool XeDeadmanTimer::isExpired(time_type now, double& started, double& stopped, std::uint64_t& count)
{
    std::uint64_t user_cpu = 0;
    std::uint64_t sys_cpu = 0;
    return isExpired(now, started, stopped, count, user_cpu, sys_cpu);
}

void XeDeadmanTimer::sampleCpu(std::uint64_t& user_us, std::uint64_t& sys_us) const
{
    getProcessCpuTimes(user_us, sys_us);
}
