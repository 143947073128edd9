#include "xetrace.h"

#include "xefasttimer.h"
#include "xetimer.h"
#include "xetracethreadrecorder.h"

#include <algorithm>

namespace XeTrace
{

F64 get_timestamp()
{
    return static_cast<F64>(clock_count()) * clock_frequency_info().second;
}

namespace
{
// Picks other only when it is smaller (larger): a NaN of other never wins.
void takeSmaller(F64& mine, F64 other)
{
    if (other < mine)
    {
        mine = other;
    }
}
void takeLarger(F64& mine, F64 other)
{
    if (other > mine)
    {
        mine = other;
    }
}
} // namespace

// ---------------------------------------------------------------------------
// Counts

void CountAccumulator::accumulate(const CountAccumulator& other, AppendKind)
{
    mSum += other.mSum;
    mSampleCount += other.mSampleCount;
}

void CountAccumulator::reset(const CountAccumulator*)
{
    mSum = 0.0;
    mSampleCount = 0;
}

// ---------------------------------------------------------------------------
// Samples

void SampleAccumulator::advanceTo(F64 t)
{
    const F64 delta = t - mLastSampleTime;
    mSum += delta * mLastValue;
    mSampledDuration += delta;
    const F64 oldMean = mMean;
    mMean = oldMean + delta / mSampledDuration * (mLastValue - oldMean);
    mSquaredDeviationSum += delta * (mLastValue - oldMean) * (mLastValue - mMean);
}

void SampleAccumulator::sample(F64 value, F64 now)
{
    if (mHasValue)
    {
        if (now != mLastSampleTime)
        {
            advanceTo(now);
        }
        mLastSampleTime = now;
        if (value < mMin)
        {
            mMin = value;
        }
        else if (value > mMax)
        {
            mMax = value;
        }
    }
    else
    {
        mHasValue = true;
        mLastSampleTime = now;
        mMean = value;
        mMin = value;
        mMax = value;
    }
    ++mSampleCount;
    mLastValue = value;
}

void SampleAccumulator::sync(F64 now)
{
    if (mHasValue && now != mLastSampleTime)
    {
        advanceTo(now);
    }
    mLastSampleTime = now;
}

void SampleAccumulator::accumulate(const SampleAccumulator& other, AppendKind kind)
{
    // Values held over the same span on another thread do not add up.
    if (kind == NonSequential)
    {
        return;
    }
    if (!mHasValue)
    {
        *this = other;
        return;
    }
    if (!other.mHasValue)
    {
        return;
    }
    mSum += other.mSum;
    takeSmaller(mMin, other.mMin);
    takeLarger(mMax, other.mMax);

    constexpr F64 epsilon = 0.0000001;
    const F64 d = mSampledDuration;
    const F64 d2 = other.mSampledDuration;
    if (d > epsilon && d2 > epsilon)
    {
        const F64 s = mSquaredDeviationSum;
        const F64 s2 = other.mSquaredDeviationSum;
        const F64 meanDiff = mMean - other.mMean;
        mSquaredDeviationSum =
            d * ((d - epsilon) * s / d + (d2 - epsilon) * s2 / d2 + (d * d2 / (d + d2)) * meanDiff * meanDiff) /
            (d + d2 - epsilon);
    }
    mLastValue = other.mLastValue;
    mLastSampleTime = other.mLastSampleTime;
}

void SampleAccumulator::reset(const SampleAccumulator* carry)
{
    mLastValue = carry ? carry->mLastValue : NaN;
    mHasValue = carry ? carry->mHasValue : false;
    mMean = mMin = mMax = mLastValue;
    mSampleCount = 0;
    mSum = 0.0;
    mSquaredDeviationSum = 0.0;
    mSampledDuration = 0.0;
    mLastSampleTime = get_timestamp();
}

// ---------------------------------------------------------------------------
// Events

void EventAccumulator::record(F64 value)
{
    if (mSampleCount == 0)
    {
        mSum = value;
        mMean = value;
        mMin = value;
        mMax = value;
    }
    else
    {
        mSum += value;
        const F64 oldMean = mMean;
        mMean = oldMean + (value - oldMean) / static_cast<F64>(mSampleCount + 1);
        mSquaredDeviationSum += (value - oldMean) * (value - mMean);
        if (value < mMin)
        {
            mMin = value;
        }
        else if (value > mMax)
        {
            mMax = value;
        }
    }
    ++mSampleCount;
    mLastValue = value;
}

void EventAccumulator::accumulate(const EventAccumulator& other, AppendKind kind)
{
    if (other.mSampleCount == 0)
    {
        return;
    }
    if (mSampleCount == 0)
    {
        *this = other;
        return;
    }
    mSum += other.mSum;
    takeSmaller(mMin, other.mMin);
    takeLarger(mMax, other.mMax);

    const F64 n = mSampleCount;
    const F64 n2 = other.mSampleCount;
    const F64 s = mSquaredDeviationSum;
    const F64 s2 = other.mSquaredDeviationSum;
    const F64 m = mMean;
    const F64 m2 = other.mMean;
    // The squared deviations of the union: both sums plus the spread of the
    // two means, weighted by the counts. This is exactly what recording every
    // value into one accumulator would give, so the deviation read from a
    // merged recording matches the data.
    mSquaredDeviationSum = s + s2 + (n * n2 / (n + n2)) * (m - m2) * (m - m2);
    mSampleCount += other.mSampleCount;
    const F64 weight = n / (n + n2);
    mMean = weight * m + (1.0 - weight) * m2;
    if (kind == Sequential)
    {
        mLastValue = other.mLastValue;
    }
}

void EventAccumulator::reset(const EventAccumulator* carry)
{
    mSampleCount = 0;
    mSum = 0.0;
    mMin = mMax = mMean = NaN;
    mSquaredDeviationSum = 0.0;
    mLastValue = carry ? carry->mLastValue : NaN;
}

// ---------------------------------------------------------------------------
// Time blocks

void TimeBlockAccumulator::accumulate(const TimeBlockAccumulator& other, AppendKind)
{
    mTotalTicks += other.mTotalTicks;
    mSelfTicks += other.mSelfTicks;
    mCallCount += other.mCallCount;
    mLastEnclosing = other.mLastEnclosing;
    mRunningCount = other.mRunningCount;
    mOutsideParent = other.mOutsideParent;
    mParent = other.mParent;
}

void TimeBlockAccumulator::reset(const TimeBlockAccumulator* carry)
{
    mTotalTicks = 0;
    mSelfTicks = 0;
    mCallCount = 0;
    if (carry)
    {
        mLastEnclosing = carry->mLastEnclosing;
        mRunningCount = carry->mRunningCount;
        mOutsideParent = carry->mOutsideParent;
        mParent = carry->mParent;
    }
}

// ---------------------------------------------------------------------------
// Groups

AccumulatorBufferGroup::AccumulatorBufferGroup(const AccumulatorBufferGroup& other)
    : XeRefCount(),
      mCounts(other.mCounts),
      mSamples(other.mSamples),
      mEvents(other.mEvents),
      mStackTimers(other.mStackTimers)
{
}

void AccumulatorBufferGroup::append(const AccumulatorBufferGroup& other)
{
    mCounts.accumulate(other.mCounts, Sequential);
    mSamples.accumulate(other.mSamples, Sequential);
    mEvents.accumulate(other.mEvents, Sequential);
    mStackTimers.accumulate(other.mStackTimers, Sequential);
}

void AccumulatorBufferGroup::merge(const AccumulatorBufferGroup& other)
{
    mCounts.accumulate(other.mCounts, NonSequential);
    mEvents.accumulate(other.mEvents, NonSequential);
}

void AccumulatorBufferGroup::reset(const AccumulatorBufferGroup* carry)
{
    mCounts.reset(carry ? &carry->mCounts : nullptr);
    mSamples.reset(carry ? &carry->mSamples : nullptr);
    mEvents.reset(carry ? &carry->mEvents : nullptr);
    mStackTimers.reset(carry ? &carry->mStackTimers : nullptr);
}

void AccumulatorBufferGroup::carryInto(AccumulatorBufferGroup* other)
{
    if (other)
    {
        other->reset(this);
    }
}

void AccumulatorBufferGroup::sync()
{
    if (isCurrent())
    {
        mSamples.sync(get_timestamp());
    }
}

void AccumulatorBufferGroup::makeCurrent()
{
    mCounts.makeCurrent();
    mSamples.makeCurrent();
    mEvents.makeCurrent();
    mStackTimers.makeCurrent();

    // Timers started from now on judge whether they run outside their tree
    // parent by the parent this thread's tree gives them.
    ThreadRecorder* recorder = currentThreadRecorder();
    if (!recorder)
    {
        return;
    }
    const std::size_t slots = std::min(AccumulatorBuffer<TimeBlockAccumulator>::getSlotCount(), mStackTimers.capacity());
    for (std::size_t i = 0; i < slots; ++i)
    {
        if (const TimeBlockTreeNode* node = recorder->getTreeNode(i))
        {
            mStackTimers[i].mParent = node->mParent;
        }
    }
}

void AccumulatorBufferGroup::clearCurrent()
{
    AccumulatorBuffer<CountAccumulator>::clearCurrent();
    AccumulatorBuffer<SampleAccumulator>::clearCurrent();
    AccumulatorBuffer<EventAccumulator>::clearCurrent();
    AccumulatorBuffer<TimeBlockAccumulator>::clearCurrent();
}

bool AccumulatorBufferGroup::isCurrent() const
{
    return mCounts.isCurrent();
}

// ---------------------------------------------------------------------------
// Handles

StatBase::StatBase(const char* name, const char* description)
    : mName(name ? name : ""), mDescription(description ? description : "")
{
}

} // namespace XeTrace
