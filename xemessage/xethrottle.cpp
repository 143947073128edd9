#include "xethrottle.h"

#include "xetimer.h"

#include <algorithm>

namespace
{
XeThrottleClock sThrottleClock = nullptr;

// Elapsed time is taken in double precision and only then narrowed, so a
// long-running clock does not lose the fraction of a second that matters.
float elapsed_since(double then, double now)
{
    return static_cast<float>(now - then);
}
} // namespace

void set_throttle_clock(XeThrottleClock clock)
{
    sThrottleClock = clock;
}

double throttle_time_seconds(bool refresh)
{
    if (sThrottleClock)
    {
        return sThrottleClock(refresh);
    }
    return static_cast<double>(XeTimer::totalMicroseconds()) * 0.000001;
}

// ---------------------------------------------------------------------------
// XeThrottle

XeThrottle::XeThrottle(float rate)
    : mRate(rate), mLastSendTime(throttle_time_seconds(true))
{
}

bool XeThrottle::isOverBudget(float bits) const
{
    const double now = throttle_time_seconds(false);
    const float cap = mRate * mLookaheadSecs;
    const float avail = mAvailableBits + mRate * elapsed_since(mLastSendTime, now);
    return !(avail >= cap || avail > bits);
}

bool XeThrottle::charge(float bits)
{
    const double now = throttle_time_seconds(false);
    const float cap = mRate * mLookaheadSecs;
    const float avail = mAvailableBits + mRate * elapsed_since(mLastSendTime, now);
    mLastSendTime = now;
    if (avail >= cap)
    {
        // Budget piled up while idle is capped at the look-ahead.
        mAvailableBits = cap - bits;
        return false;
    }
    mAvailableBits = avail - bits;
    return avail <= bits;
}

void XeThrottle::setRate(float rate)
{
    const double now = throttle_time_seconds(false);
    mAvailableBits += mRate * elapsed_since(mLastSendTime, now);
    mLastSendTime = now;
    mRate = rate;
}

// ---------------------------------------------------------------------------
// XeThrottleGroup

// "Land", "Task" and "Texture" have minimums above their defaults: minimums
// only apply when a busy category is given bandwidth.
const XeThrottleGroup::Rates XeThrottleGroup::sDefaultBPS = {
    100000.f, 4000.f, 4000.f, 4000.f, 4000.f, 4000.f, 100000.f};
const XeThrottleGroup::Rates XeThrottleGroup::sMinimumBPS = {
    10000.f, 10000.f, 4000.f, 4000.f, 20000.f, 10000.f, 10000.f};

XeThrottleGroup::XeThrottleGroup()
    : mDefaultBPS(sDefaultBPS), mNominalBPS(sDefaultBPS)
{
    resetRates();
}

void XeThrottleGroup::resetRates()
{
    const double now = throttle_time_seconds(false);
    for (std::int32_t c = 0; c < CATEGORY_COUNT; ++c)
    {
        mCurrentBPS[c] = mNominalBPS[c];
        mAvailableBits[c] = mNominalBPS[c];
        mLastSendTime[c] = now;
        mBitsSentThisPeriod[c] = 0.f;
        mBitsSentHistory[c] = 0.f;
    }
    mLastAdjustTime = now;
}

bool XeThrottleGroup::isOverBudget(std::int32_t category, float bits)
{
    const double now = throttle_time_seconds(false);
    const float rate = mCurrentBPS[category];
    const float avail =
        mAvailableBits[category] + rate * elapsed_since(mLastSendTime[category], now);
    if (avail >= rate)
    {
        // One second of budget is the most a category may hold.
        mAvailableBits[category] = rate;
        return false;
    }
    return avail <= bits;
}

bool XeThrottleGroup::charge(std::int32_t category, float bits)
{
    const double now = throttle_time_seconds(false);
    const float rate = mCurrentBPS[category];
    float avail = mAvailableBits[category] + rate * elapsed_since(mLastSendTime[category], now);
    mLastSendTime[category] = now;
    bool exhausted = false;
    if (avail >= rate)
    {
        avail = rate;
    }
    else
    {
        exhausted = avail <= bits;
    }
    mAvailableBits[category] = avail - bits;
    mBitsSentThisPeriod[category] += bits;
    return exhausted;
}

bool XeThrottleGroup::adjustRates()
{
    const double now = throttle_time_seconds(false);
    if (now - mLastAdjustTime < 1.0)
    {
        return false;
    }
    mLastAdjustTime = now;

    foldPeriodIntoHistory();

    std::array<bool, CATEGORY_COUNT> busy{};
    std::array<bool, CATEGORY_COUNT> underused{};
    bool any_busy = false;
    for (std::int32_t c = 0; c < CATEGORY_COUNT; ++c)
    {
        busy[c] = mBitsSentHistory[c] >= 0.75f * mCurrentBPS[c];
        underused[c] = mBitsSentHistory[c] < 0.7f * mCurrentBPS[c] && mAvailableBits[c] > 0.f;
        any_busy = any_busy || busy[c];
    }
    if (any_busy)
    {
        feedBusyCategories(busy, underused);
    }
    else
    {
        returnToNominal();
    }
    return true;
}

void XeThrottleGroup::foldPeriodIntoHistory()
{
    for (std::int32_t c = 0; c < CATEGORY_COUNT; ++c)
    {
        if (mBitsSentHistory[c] == 0.f)
        {
            mBitsSentHistory[c] = mBitsSentThisPeriod[c];
        }
        else
        {
            mBitsSentHistory[c] = 0.75f * mBitsSentHistory[c] + 0.25f * mBitsSentThisPeriod[c];
        }
        mBitsSentThisPeriod[c] = 0.f;
    }
}

// Nobody is busy: categories above nominal give a quarter of their surplus
// back to those below nominal, shared by nominal rate.
void XeThrottleGroup::returnToNominal()
{
    float pool = 0.f;
    for (std::int32_t c = 0; c < CATEGORY_COUNT; ++c)
    {
        if (mCurrentBPS[c] > mNominalBPS[c])
        {
            const float give = 0.25f * (mCurrentBPS[c] - mNominalBPS[c]);
            mCurrentBPS[c] -= give;
            pool += give;
        }
    }
    float below_nominal = 0.f;
    for (std::int32_t c = 0; c < CATEGORY_COUNT; ++c)
    {
        if (mCurrentBPS[c] < mNominalBPS[c])
        {
            below_nominal += mNominalBPS[c];
        }
    }
    // With nobody below nominal there is nobody to share with (and the sum
    // that would divide is 0).
    for (std::int32_t c = 0; c < CATEGORY_COUNT; ++c)
    {
        if (mCurrentBPS[c] < mNominalBPS[c])
        {
            mCurrentBPS[c] += pool * mNominalBPS[c] / below_nominal;
        }
    }
}

// Some category is busy: idle and surplus categories give up most of their
// spare rate, which the busy ones share by nominal rate within their caps.
void XeThrottleGroup::feedBusyCategories(const std::array<bool, CATEGORY_COUNT>& busy,
                                         const std::array<bool, CATEGORY_COUNT>& underused)
{
    float busy_nominal = 0.f;
    for (std::int32_t c = 0; c < CATEGORY_COUNT; ++c)
    {
        if (busy[c])
        {
            busy_nominal += mNominalBPS[c];
        }
    }

    float pool = 0.f;
    for (std::int32_t c = 0; c < CATEGORY_COUNT; ++c)
    {
        const bool above_nominal = mCurrentBPS[c] > mNominalBPS[c];
        if (!underused[c] && !above_nominal)
        {
            continue;
        }
        float excess = mCurrentBPS[c] - std::max(sMinimumBPS[c], mBitsSentHistory[c]);
        if (above_nominal)
        {
            excess = std::max(excess, mCurrentBPS[c] - mNominalBPS[c]);
        }
        if (excess >= 0.f)
        {
            const float give = 0.9f * excess;
            mCurrentBPS[c] -= give;
            pool += give;
        }
    }

    float cut_off = 0.f;
    for (std::int32_t c = 0; c < CATEGORY_COUNT; ++c)
    {
        if (!busy[c])
        {
            continue;
        }
        mCurrentBPS[c] += pool * mNominalBPS[c] / busy_nominal;
        const float cap = 4.f * mNominalBPS[c];
        if (mCurrentBPS[c] > cap)
        {
            cut_off += mCurrentBPS[c] - cap;
            mCurrentBPS[c] = cap;
        }
        mCurrentBPS[c] = std::max(mCurrentBPS[c], sMinimumBPS[c]);
    }
    // Whatever the caps cut off is not lost: "Task" takes it, uncapped.
    if (cut_off > 0.f)
    {
        mCurrentBPS[TASK] += cut_off;
    }
}
