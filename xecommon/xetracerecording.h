#pragma once

// Recordings measure every statistic over a span of time on one thread. They
// start, pause, resume and stop like a stop watch and answer queries (sum,
// rate, minimum, maximum, mean, standard deviation, last value, count) for
// any statistic handle. A periodic recording keeps a ring of consecutive
// periods and answers aggregates over the last N of them; each thread's frame
// recording, advanced once per frame, is one.
//
// A recording is bound to the thread that started it: starting, stopping,
// querying and destroying a started recording happen on that thread, which
// must have a thread recorder.

#include "xefasttimer.h"
#include "xepointer.h"
#include "xetimer.h"
#include "xetrace.h"

#include <cstddef>
#include <deque>
#include <limits>

// The play-state table shared by stop-watch-like objects.
class XeStopWatchControlsMixinCommon
{
public:
    enum PlayState
    {
        Stopped = 0,
        Paused = 1,
        Started = 2
    };

    virtual ~XeStopWatchControlsMixinCommon() = default;

    void start();   // Stopped: reset, then start; Paused: resume
    void stop();    // ends gathering, from Paused or Started
    void pause();   // only from Started
    void resume();  // start without clearing
    void restart(); // clear and start; from Started only clears
    void reset();   // clear in any state

    // Moves to state; a stopped object set to Paused becomes Paused.
    void forcePlayState(PlayState state);

    PlayState getPlayState() const { return mPlayState; }
    bool isStarted() const { return mPlayState == Started; }
    bool isPaused() const { return mPlayState == Paused; }
    bool isStopped() const { return mPlayState == Stopped; }

protected:
    XeStopWatchControlsMixinCommon() = default;
    XeStopWatchControlsMixinCommon(const XeStopWatchControlsMixinCommon&) = default;
    XeStopWatchControlsMixinCommon& operator=(const XeStopWatchControlsMixinCommon&) = default;

    virtual void onStart() = 0; // begin gathering without clearing
    virtual void onStop() = 0;  // stop gathering
    virtual void onReset() = 0; // clear; may be called while started

    void setPlayState(PlayState state) { mPlayState = state; }
    static void resetOf(XeStopWatchControlsMixinCommon& other) { other.onReset(); }

private:
    PlayState mPlayState = Stopped;
};

template <typename DERIVED>
class XeStopWatchControlsMixin : public XeStopWatchControlsMixinCommon
{
public:
    // Stops this object and lets other continue seamlessly where it stopped,
    // in the state this one was in.
    void splitInto(DERIVED& other)
    {
        const PlayState state = getPlayState();
        if (isStarted())
        {
            onStop();
        }
        setPlayState(Stopped);
        resetOf(other);
        onSplitInto(other);
        other.forcePlayState(state);
    }
    void receiveSplit(DERIVED& other)
    {
        static_cast<XeStopWatchControlsMixin&>(other).onSplitInto(static_cast<DERIVED&>(*this));
    }

protected:
    // Does nothing unless the derived class carries values over.
    virtual void onSplitInto(DERIVED&) {}
};

namespace XeTrace
{

class Recording : public XeStopWatchControlsMixin<Recording>
{
public:
    explicit Recording(PlayState state = Stopped);
    // The copy shares the other's data until either side writes, and is in
    // the other's state.
    Recording(const Recording& other);
    Recording& operator=(const Recording& other);
    ~Recording() override;

    // Brings a started recording up to date; every query calls it first.
    void update();
    // Other's data follows this recording's in time.
    void appendRecording(Recording& other);
    // Seconds gathered so far (as of the last update).
    F64 getDuration() const { return mGatheredSeconds; }

    // Counts
    F64 getSum(const StatType<CountAccumulator>& stat);
    F64 getRate(const StatType<CountAccumulator>& stat);
    S32 getSampleCount(const StatType<CountAccumulator>& stat);

    // Samples
    F64 getLastValue(const StatType<SampleAccumulator>& stat);
    F64 getMin(const StatType<SampleAccumulator>& stat);
    F64 getMax(const StatType<SampleAccumulator>& stat);
    F64 getMean(const StatType<SampleAccumulator>& stat);
    S32 getSampleCount(const StatType<SampleAccumulator>& stat);
    bool hasValue(const StatType<SampleAccumulator>& stat);

    // Events
    F64 getSum(const StatType<EventAccumulator>& stat);
    F64 getLastValue(const StatType<EventAccumulator>& stat);
    F64 getMin(const StatType<EventAccumulator>& stat);
    F64 getMax(const StatType<EventAccumulator>& stat);
    F64 getMean(const StatType<EventAccumulator>& stat);
    S32 getSampleCount(const StatType<EventAccumulator>& stat);
    F64 getStandardDeviation(const StatType<EventAccumulator>& stat);
    bool hasValue(const StatType<EventAccumulator>& stat);

    // Block timers, in seconds
    F64 getSum(const StatType<TimeBlockAccumulator>& stat);
    F64 getSelfTime(const StatType<TimeBlockAccumulator>& stat);
    S32 getCallCount(const StatType<TimeBlockAccumulator>& stat);
    bool hasValue(const StatType<TimeBlockAccumulator>&) { return true; }

    // The largest and smallest positive normal single-precision values: the
    // neutral operands of minimum and maximum queries.
    static constexpr F64 FMAX = 3.4028234663852886e38;
    static constexpr F64 FMIN = 1.1754943508222875e-38;

protected:
    void onStart() override;
    void onStop() override;
    void onReset() override;
    void onSplitInto(Recording& other) override;

private:
    // This recording's accumulator of stat, and the one its partial group
    // gathers into while started (null otherwise).
    template <typename ACCUMULATOR>
    const ACCUMULATOR& own(const StatType<ACCUMULATOR>& stat) const;
    template <typename ACCUMULATOR>
    const ACCUMULATOR* partial(const StatType<ACCUMULATOR>& stat) const;

    XeTimer mSamplingTimer;
    F64 mGatheredSeconds = 0.0;
    XeCopyOnWritePointer<AccumulatorBufferGroup> mBuffers;
    AccumulatorBufferGroup* mPartialBuffers = nullptr;
};

class PeriodicRecording : public XeStopWatchControlsMixin<PeriodicRecording>
{
public:
    static constexpr std::size_t ALL = std::numeric_limits<std::size_t>::max();

    // With 0 periods the ring grows by one at every period change.
    explicit PeriodicRecording(std::size_t numPeriods = 0, PlayState state = Stopped);
    PeriodicRecording(const PeriodicRecording&) = delete;
    PeriodicRecording& operator=(const PeriodicRecording&) = delete;

    Recording& currentPeriod() { return mPeriods[mCurrentIndex]; }
    Recording& getPrevRecording(std::size_t offset);
    Recording& lastPeriod() { return getPrevRecording(1); }
    Recording& periodAt(std::size_t index) { return mPeriods[index]; }

    std::size_t getNumPeriods() const { return mPeriods.size(); }
    std::size_t getCurrentIndex() const { return mCurrentIndex; }
    std::size_t getCompletedPeriods() const { return mCompletedPeriods; }
    // The completed periods, and the current one when not started.
    std::size_t countRecordedPeriods() const;
    F64 getDuration() const;

    // Closes the current period; the next one continues from its last values.
    void nextPeriod();
    void appendRecording(Recording& recording);
    // Appends other's recorded periods, oldest first.
    void appendPeriods(PeriodicRecording& other);

    // Aggregates over the last N completed periods that have data; NaN when
    // there is none.
    F64 periodMin(const StatType<EventAccumulator>& stat, std::size_t periods = ALL);
    F64 periodMax(const StatType<EventAccumulator>& stat, std::size_t periods = ALL);
    F64 periodMean(const StatType<EventAccumulator>& stat, std::size_t periods = ALL);
    F64 periodMin(const StatType<SampleAccumulator>& stat, std::size_t periods = ALL);
    F64 periodMax(const StatType<SampleAccumulator>& stat, std::size_t periods = ALL);
    F64 periodMean(const StatType<SampleAccumulator>& stat, std::size_t periods = ALL);
    // The median of the periods' means; 0 when no period has data.
    F64 periodMedian(const StatType<SampleAccumulator>& stat, std::size_t periods = ALL);

protected:
    void onStart() override;
    void onStop() override;
    void onReset() override;
    void onSplitInto(PeriodicRecording& other) override;

private:
    enum class Aggregate
    {
        Min,
        Max,
        Mean
    };
    template <typename STAT>
    F64 aggregate(const STAT& stat, std::size_t periods, Aggregate kind);

    // A deque keeps every period in place while the ring grows.
    std::deque<Recording> mPeriods;
    bool mGrowing = false;
    std::size_t mCurrentIndex = 0;
    std::size_t mCompletedPeriods = 0;
};

class ExtendablePeriodicRecording : public XeStopWatchControlsMixin<ExtendablePeriodicRecording>
{
public:
    ExtendablePeriodicRecording();

    // Moves the potential periods into the accepted history.
    void extend();

    PeriodicRecording& getAcceptedRecording() { return mAccepted; }
    PeriodicRecording& getPotentialRecording() { return mPotential; }

protected:
    void onStart() override;
    void onStop() override;
    void onReset() override;
    void onSplitInto(ExtendablePeriodicRecording& other) override;

private:
    PeriodicRecording mAccepted;
    PeriodicRecording mPotential;
};

// The calling thread's frame recording: 200 periods, started on first use,
// gone when the thread ends.
PeriodicRecording& threadFrameRecording();

} // namespace XeTrace
