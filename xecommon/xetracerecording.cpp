#include "xetracerecording.h"

#include "xetracethreadrecorder.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <vector>

// ---------------------------------------------------------------------------
// Stop-watch controls

void XeStopWatchControlsMixinCommon::start()
{
    switch (mPlayState)
    {
    case Stopped:
        onReset();
        onStart();
        break;
    case Paused:
        onStart();
        break;
    case Started:
        return;
    }
    mPlayState = Started;
}

void XeStopWatchControlsMixinCommon::stop()
{
    if (mPlayState == Started)
    {
        onStop();
    }
    mPlayState = Stopped;
}

void XeStopWatchControlsMixinCommon::pause()
{
    if (mPlayState == Started)
    {
        onStop();
        mPlayState = Paused;
    }
}

void XeStopWatchControlsMixinCommon::resume()
{
    if (mPlayState != Started)
    {
        onStart();
        mPlayState = Started;
    }
}

void XeStopWatchControlsMixinCommon::restart()
{
    onReset();
    if (mPlayState != Started)
    {
        onStart();
        mPlayState = Started;
    }
}

void XeStopWatchControlsMixinCommon::reset()
{
    onReset();
}

void XeStopWatchControlsMixinCommon::forcePlayState(PlayState state)
{
    switch (state)
    {
    case Stopped:
    case Paused:
        if (mPlayState == Started)
        {
            onStop();
        }
        break;
    case Started:
        start();
        break;
    }
    mPlayState = state;
}

namespace XeTrace
{

namespace
{
template <typename ACCUMULATOR>
const AccumulatorBuffer<ACCUMULATOR>& bufferOf(const AccumulatorBufferGroup& group);
template <>
const AccumulatorBuffer<CountAccumulator>& bufferOf(const AccumulatorBufferGroup& group)
{
    return group.mCounts;
}
template <>
const AccumulatorBuffer<SampleAccumulator>& bufferOf(const AccumulatorBufferGroup& group)
{
    return group.mSamples;
}
template <>
const AccumulatorBuffer<EventAccumulator>& bufferOf(const AccumulatorBufferGroup& group)
{
    return group.mEvents;
}
template <>
const AccumulatorBuffer<TimeBlockAccumulator>& bufferOf(const AccumulatorBufferGroup& group)
{
    return group.mStackTimers;
}

template <typename ACCUMULATOR>
const ACCUMULATOR* slotOf(const AccumulatorBufferGroup& group, std::size_t index)
{
    const AccumulatorBuffer<ACCUMULATOR>& buffer = bufferOf<ACCUMULATOR>(group);
    return index < buffer.capacity() ? &buffer[index] : nullptr;
}

// The first operand only when it compares smaller (larger): a NaN own value
// gives way to the other.
F64 smaller(F64 a, F64 b)
{
    return a < b ? a : b;
}
F64 larger(F64 a, F64 b)
{
    return a > b ? a : b;
}

F64 ticksToSeconds(U64 ticks)
{
    return static_cast<F64>(ticks) / static_cast<F64>(BlockTimer::countsPerSecond());
}
} // namespace

// ---------------------------------------------------------------------------
// Recording

Recording::Recording(PlayState state) : mBuffers(new AccumulatorBufferGroup())
{
    forcePlayState(state);
}

Recording::Recording(const Recording& other) : XeStopWatchControlsMixin<Recording>()
{
    *this = other;
}

Recording& Recording::operator=(const Recording& other)
{
    if (this == &other)
    {
        return *this;
    }
    forcePlayState(Paused);
    // Brings the other's figures up to date; its data stays the same.
    Recording& source = const_cast<Recording&>(other);
    source.update();
    const PlayState state = source.getPlayState();
    mBuffers = source.mBuffers;
    mGatheredSeconds = source.mGatheredSeconds;
    mSamplingTimer = source.mSamplingTimer;
    forcePlayState(state);
    return *this;
}

Recording::~Recording()
{
    ThreadRecorder* recorder = currentThreadRecorder();
    if (isStarted() && recorder && mPartialBuffers)
    {
        recorder->deactivate(mBuffers.write());
    }
}

void Recording::onStart()
{
    mSamplingTimer.reset();
    mBuffers.setStayUnique(true);
    ThreadRecorder* recorder = currentThreadRecorder();
    mPartialBuffers = recorder ? recorder->activate(mBuffers.write()) : nullptr;
}

void Recording::onStop()
{
    mGatheredSeconds += mSamplingTimer.elapsedSecondsF64();
    ThreadRecorder* recorder = currentThreadRecorder();
    if (recorder && mPartialBuffers)
    {
        recorder->deactivate(mBuffers.write());
    }
    mPartialBuffers = nullptr;
    mBuffers.makeUnique();
    mBuffers.setStayUnique(false);
}

void Recording::onReset()
{
    // A started recording also drops what its partial group gathered, or the
    // cleared recording would still report it.
    ThreadRecorder* recorder = currentThreadRecorder();
    if (isStarted() && recorder && mPartialBuffers)
    {
        recorder->bringUpToDate(mBuffers.write());
    }
    mBuffers.write()->reset();
    mGatheredSeconds = 0.0;
    mSamplingTimer.reset();
}

void Recording::onSplitInto(Recording& other)
{
    mBuffers.write()->carryInto(other.mBuffers.write());
}

void Recording::update()
{
    if (!isStarted())
    {
        return;
    }
    mGatheredSeconds += mSamplingTimer.elapsedSecondsF64();
    ThreadRecorder* recorder = currentThreadRecorder();
    // A later recording took over: the pointer is only compared until it is
    // known to be the recorder's own newest group.
    const bool current =
        mPartialBuffers && recorder && recorder->newestPartial() == mPartialBuffers && mPartialBuffers->isCurrent();
    if (recorder && !current)
    {
        AccumulatorBufferGroup* buffers = mBuffers.write();
        if (mPartialBuffers)
        {
            recorder->deactivate(buffers);
        }
        mPartialBuffers = recorder->activate(buffers);
    }
    mSamplingTimer.reset();
}

void Recording::appendRecording(Recording& other)
{
    update();
    other.update();
    mBuffers.write()->append(*other.mBuffers);
    mGatheredSeconds += other.mGatheredSeconds;
}

template <typename ACCUMULATOR>
const ACCUMULATOR& Recording::own(const StatType<ACCUMULATOR>& stat) const
{
    static const ACCUMULATOR sEmpty;
    const ACCUMULATOR* slot = slotOf<ACCUMULATOR>(*mBuffers, stat.getIndex());
    return slot ? *slot : sEmpty;
}

template <typename ACCUMULATOR>
const ACCUMULATOR* Recording::partial(const StatType<ACCUMULATOR>& stat) const
{
    return mPartialBuffers ? slotOf<ACCUMULATOR>(*mPartialBuffers, stat.getIndex()) : nullptr;
}

// Counts

F64 Recording::getSum(const StatType<CountAccumulator>& stat)
{
    update();
    const CountAccumulator* active = partial(stat);
    return own(stat).mSum + (active ? active->mSum : 0.0);
}

F64 Recording::getRate(const StatType<CountAccumulator>& stat)
{
    const F64 sum = getSum(stat);
    return sum / mGatheredSeconds;
}

S32 Recording::getSampleCount(const StatType<CountAccumulator>& stat)
{
    update();
    const CountAccumulator* active = partial(stat);
    return own(stat).mSampleCount + (active ? active->mSampleCount : 0);
}

// Samples

F64 Recording::getLastValue(const StatType<SampleAccumulator>& stat)
{
    update();
    const SampleAccumulator* active = partial(stat);
    return active && active->mHasValue ? active->mLastValue : own(stat).mLastValue;
}

F64 Recording::getMin(const StatType<SampleAccumulator>& stat)
{
    update();
    const SampleAccumulator* active = partial(stat);
    return smaller(own(stat).mMin, active && active->mHasValue ? active->mMin : FMAX);
}

F64 Recording::getMax(const StatType<SampleAccumulator>& stat)
{
    update();
    const SampleAccumulator* active = partial(stat);
    return larger(own(stat).mMax, active && active->mHasValue ? active->mMax : FMIN);
}

F64 Recording::getMean(const StatType<SampleAccumulator>& stat)
{
    update();
    const SampleAccumulator& mine = own(stat);
    const SampleAccumulator* active = partial(stat);
    if (!active || !active->mHasValue)
    {
        return mine.mMean;
    }
    // Without a value of its own the recording's mean is the partial one
    // (blending with a NaN would lose it).
    if (!mine.mHasValue)
    {
        return active->mMean;
    }
    const S32 total = mine.mSampleCount + active->mSampleCount;
    const F64 weight = total > 0 ? static_cast<F64>(active->mSampleCount) / total : 0.0;
    return mine.mMean + (active->mMean - mine.mMean) * weight;
}

S32 Recording::getSampleCount(const StatType<SampleAccumulator>& stat)
{
    update();
    const SampleAccumulator* active = partial(stat);
    return own(stat).mSampleCount + (active && active->mHasValue ? active->mSampleCount : 0);
}

bool Recording::hasValue(const StatType<SampleAccumulator>& stat)
{
    update();
    const SampleAccumulator* active = partial(stat);
    return own(stat).mHasValue || (active && active->mHasValue);
}

// Events

F64 Recording::getSum(const StatType<EventAccumulator>& stat)
{
    update();
    const EventAccumulator* active = partial(stat);
    return own(stat).mSum + (active && active->mSampleCount > 0 ? active->mSum : 0.0);
}

F64 Recording::getLastValue(const StatType<EventAccumulator>& stat)
{
    update();
    const EventAccumulator* active = partial(stat);
    return active ? active->mLastValue : own(stat).mLastValue;
}

F64 Recording::getMin(const StatType<EventAccumulator>& stat)
{
    update();
    const EventAccumulator* active = partial(stat);
    return smaller(own(stat).mMin, active && active->mSampleCount > 0 ? active->mMin : FMAX);
}

F64 Recording::getMax(const StatType<EventAccumulator>& stat)
{
    update();
    const EventAccumulator* active = partial(stat);
    return larger(own(stat).mMax, active && active->mSampleCount > 0 ? active->mMax : FMIN);
}

F64 Recording::getMean(const StatType<EventAccumulator>& stat)
{
    update();
    const EventAccumulator& mine = own(stat);
    const EventAccumulator* active = partial(stat);
    if (!active || active->mSampleCount <= 0)
    {
        return mine.mMean;
    }
    if (mine.mSampleCount <= 0)
    {
        return active->mMean;
    }
    const S32 total = mine.mSampleCount + active->mSampleCount;
    const F64 weight = static_cast<F64>(active->mSampleCount) / total;
    return mine.mMean + (active->mMean - mine.mMean) * weight;
}

S32 Recording::getSampleCount(const StatType<EventAccumulator>& stat)
{
    update();
    const EventAccumulator* active = partial(stat);
    return own(stat).mSampleCount + (active ? active->mSampleCount : 0);
}

F64 Recording::getStandardDeviation(const StatType<EventAccumulator>& stat)
{
    update();
    const EventAccumulator& mine = own(stat);
    const EventAccumulator* active = partial(stat);
    if (active && active->mSampleCount > 0)
    {
        // The merge rule of the accumulators: an empty own side takes the
        // partial figures whole.
        EventAccumulator combined = mine;
        combined.accumulate(*active, NonSequential);
        return std::sqrt(combined.mSquaredDeviationSum / (mine.mSampleCount + active->mSampleCount));
    }
    return std::sqrt(mine.mSquaredDeviationSum / mine.mSampleCount);
}

bool Recording::hasValue(const StatType<EventAccumulator>& stat)
{
    update();
    const EventAccumulator* active = partial(stat);
    return own(stat).mSampleCount > 0 || (active && active->mSampleCount > 0);
}

// Block timers

F64 Recording::getSum(const StatType<TimeBlockAccumulator>& stat)
{
    update();
    const TimeBlockAccumulator* active = partial(stat);
    return ticksToSeconds(own(stat).mTotalTicks + (active ? active->mTotalTicks : 0));
}

F64 Recording::getSelfTime(const StatType<TimeBlockAccumulator>& stat)
{
    update();
    const TimeBlockAccumulator* active = partial(stat);
    return ticksToSeconds(own(stat).mSelfTicks + (active ? active->mSelfTicks : 0));
}

S32 Recording::getCallCount(const StatType<TimeBlockAccumulator>& stat)
{
    update();
    const TimeBlockAccumulator* active = partial(stat);
    return own(stat).mCallCount + (active ? active->mCallCount : 0);
}

// ---------------------------------------------------------------------------
// Periodic recording

PeriodicRecording::PeriodicRecording(std::size_t numPeriods, PlayState state)
    : mGrowing(numPeriods == 0)
{
    mPeriods.resize(std::max<std::size_t>(numPeriods, 1));
    forcePlayState(state);
}

Recording& PeriodicRecording::getPrevRecording(std::size_t offset)
{
    const std::size_t n = mPeriods.size();
    return mPeriods[(mCurrentIndex + n - std::min(n - 1, offset)) % n];
}

std::size_t PeriodicRecording::countRecordedPeriods() const
{
    return mCompletedPeriods + (isStarted() ? 0 : 1);
}

F64 PeriodicRecording::getDuration() const
{
    F64 seconds = 0.0;
    for (const Recording& period : mPeriods)
    {
        seconds += period.getDuration();
    }
    return seconds;
}

void PeriodicRecording::onStart()
{
    currentPeriod().start();
}

void PeriodicRecording::onStop()
{
    currentPeriod().pause();
}

void PeriodicRecording::onSplitInto(PeriodicRecording& other)
{
    currentPeriod().splitInto(other.currentPeriod());
}

void PeriodicRecording::onReset()
{
    currentPeriod().stop();
    if (mGrowing)
    {
        mPeriods.clear();
        mPeriods.emplace_back();
    }
    else
    {
        for (Recording& period : mPeriods)
        {
            period.reset();
        }
    }
    mCurrentIndex = 0;
    mCompletedPeriods = 0;
    currentPeriod().forcePlayState(getPlayState());
}

void PeriodicRecording::nextPeriod()
{
    if (mGrowing)
    {
        mPeriods.emplace_back();
    }
    const std::size_t old = mCurrentIndex;
    mCurrentIndex = (old + 1) % mPeriods.size();
    mPeriods[old].splitInto(mPeriods[mCurrentIndex]);
    mCompletedPeriods = std::min(mPeriods.size() - 1, mCompletedPeriods + 1);
}

void PeriodicRecording::appendRecording(Recording& recording)
{
    currentPeriod().appendRecording(recording);
    nextPeriod();
}

void PeriodicRecording::appendPeriods(PeriodicRecording& other)
{
    if (other.mPeriods.empty())
    {
        return;
    }
    currentPeriod().update();
    other.currentPeriod().update();

    const std::size_t otherSize = other.mPeriods.size();
    const std::size_t otherCurrent = other.mCurrentIndex;
    const std::size_t recorded = other.countRecordedPeriods();
    const std::size_t oldest = (otherCurrent + otherSize - std::min(otherSize - 1, recorded)) % otherSize;
    currentPeriod().appendRecording(other.mPeriods[oldest]);
    std::size_t i = (oldest + 1) % otherSize;

    if (mGrowing)
    {
        for (; i != otherCurrent; i = (i + 1) % otherSize)
        {
            mPeriods.push_back(other.mPeriods[i]);
        }
        if (recorded > 1)
        {
            mPeriods.push_back(other.currentPeriod());
        }
        mCurrentIndex = mCompletedPeriods = mPeriods.size() - 1;
    }
    else
    {
        const std::size_t size = mPeriods.size();
        // Nothing recorded on the other side still fills the current slot only.
        const std::size_t written = std::min(size, recorded);
        const std::size_t extra = written > 0 ? written - 1 : 0;
        for (std::size_t j = 1; j <= extra; ++j)
        {
            mPeriods[(mCurrentIndex + j) % size] = other.mPeriods[i];
            i = (i + 1) % otherSize;
        }
        mCurrentIndex = (mCurrentIndex + extra) % size;
        mCompletedPeriods = std::min(size - 1, mCompletedPeriods + extra);
    }
    nextPeriod();
    currentPeriod().forcePlayState(getPlayState());
}

template <typename STAT>
F64 PeriodicRecording::aggregate(const STAT& stat, std::size_t periods, Aggregate kind)
{
    const std::size_t count = std::min(periods, countRecordedPeriods());
    F64 result = kind == Aggregate::Min ? DBL_MAX : kind == Aggregate::Max ? DBL_MIN : 0.0;
    std::size_t withData = 0;
    for (std::size_t offset = 1; offset <= count; ++offset)
    {
        Recording& period = getPrevRecording(offset);
        if (!period.hasValue(stat))
        {
            continue;
        }
        ++withData;
        switch (kind)
        {
        case Aggregate::Min:
            result = std::min(result, period.getMin(stat));
            break;
        case Aggregate::Max:
            result = std::max(result, period.getMax(stat));
            break;
        case Aggregate::Mean:
            result += period.getMean(stat);
            break;
        }
    }
    if (withData == 0)
    {
        return NaN;
    }
    return kind == Aggregate::Mean ? result / static_cast<F64>(withData) : result;
}

F64 PeriodicRecording::periodMin(const StatType<EventAccumulator>& stat, std::size_t periods)
{
    return aggregate(stat, periods, Aggregate::Min);
}
F64 PeriodicRecording::periodMax(const StatType<EventAccumulator>& stat, std::size_t periods)
{
    return aggregate(stat, periods, Aggregate::Max);
}
F64 PeriodicRecording::periodMean(const StatType<EventAccumulator>& stat, std::size_t periods)
{
    return aggregate(stat, periods, Aggregate::Mean);
}
F64 PeriodicRecording::periodMin(const StatType<SampleAccumulator>& stat, std::size_t periods)
{
    return aggregate(stat, periods, Aggregate::Min);
}
F64 PeriodicRecording::periodMax(const StatType<SampleAccumulator>& stat, std::size_t periods)
{
    return aggregate(stat, periods, Aggregate::Max);
}
F64 PeriodicRecording::periodMean(const StatType<SampleAccumulator>& stat, std::size_t periods)
{
    return aggregate(stat, periods, Aggregate::Mean);
}

F64 PeriodicRecording::periodMedian(const StatType<SampleAccumulator>& stat, std::size_t periods)
{
    const std::size_t count = std::min(periods, countRecordedPeriods());
    std::vector<F64> means;
    for (std::size_t offset = 1; offset <= count; ++offset)
    {
        Recording& period = getPrevRecording(offset);
        if (period.hasValue(stat) && period.getDuration() > 0.0)
        {
            means.push_back(period.getMean(stat));
        }
    }
    if (means.empty())
    {
        return 0.0;
    }
    std::sort(means.begin(), means.end());
    const std::size_t middle = means.size() / 2;
    return means.size() % 2 == 1 ? means[middle] : (means[middle - 1] + means[middle]) / 2.0;
}

// ---------------------------------------------------------------------------
// Extendable periodic recording

ExtendablePeriodicRecording::ExtendablePeriodicRecording() : mAccepted(0, Stopped), mPotential(0, Stopped) {}

void ExtendablePeriodicRecording::extend()
{
    mAccepted.appendPeriods(mPotential);
    mPotential.reset();
}

void ExtendablePeriodicRecording::onStart()
{
    mPotential.start();
}

void ExtendablePeriodicRecording::onStop()
{
    mPotential.pause();
}

void ExtendablePeriodicRecording::onReset()
{
    mAccepted.reset();
    mPotential.reset();
}

void ExtendablePeriodicRecording::onSplitInto(ExtendablePeriodicRecording& other)
{
    mPotential.splitInto(other.mPotential);
}

PeriodicRecording& threadFrameRecording()
{
    thread_local PeriodicRecording sFrameRecording(200, XeStopWatchControlsMixinCommon::Started);
    return sFrameRecording;
}

} // namespace XeTrace
