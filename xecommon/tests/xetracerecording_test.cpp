#include "xetracerecording.h"

#include "xetracethreadrecorder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <functional>
#include <string>
#include <thread>

using namespace XeTrace;

namespace
{
CountStatHandle<> sCount("recording_test_count");
SampleStatHandle<> sSample("recording_test_sample");
EventStatHandle<> sEvent("recording_test_event");
BlockTimerStatHandle sBlock("recording_test_block");

using PlayState = XeStopWatchControlsMixinCommon::PlayState;
constexpr PlayState kStopped = XeStopWatchControlsMixinCommon::Stopped;
constexpr PlayState kPaused = XeStopWatchControlsMixinCommon::Paused;
constexpr PlayState kStarted = XeStopWatchControlsMixinCommon::Started;

// Notes which hooks the controls call: R reset, S start, T stop, X split.
class StopWatch : public XeStopWatchControlsMixin<StopWatch>
{
public:
    std::string mCalls;

protected:
    void onStart() override { mCalls += 'S'; }
    void onStop() override { mCalls += 'T'; }
    void onReset() override { mCalls += 'R'; }
    void onSplitInto(StopWatch& other) override
    {
        mCalls += 'X';
        other.mCalls += 'x';
    }
};

// Spins until the monotonic clock has moved on, so that a recording gathers
// a positive number of seconds.
void letTimePass(double seconds = 0.000001)
{
    const auto start = std::chrono::steady_clock::now();
    while (std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() < seconds)
    {
    }
}

void onRecordedThread(const std::function<void()>& body)
{
    std::thread thread([&body] {
        ThreadRecorder recorder;
        body();
    });
    thread.join();
}
} // namespace

TEST(XeStopWatchControls, EveryOperationFromEveryState)
{
    struct Case
    {
        PlayState mFrom;
        void (XeStopWatchControlsMixinCommon::*mOperation)();
        const char* mName;
        const char* mCalls;
        PlayState mTo;
    };
    using C = XeStopWatchControlsMixinCommon;
    const Case cases[] = {
        {kStopped, &C::start, "start", "RS", kStarted},   {kPaused, &C::start, "start", "S", kStarted},
        {kStarted, &C::start, "start", "", kStarted},     {kStopped, &C::stop, "stop", "", kStopped},
        {kPaused, &C::stop, "stop", "", kStopped},        {kStarted, &C::stop, "stop", "T", kStopped},
        {kStopped, &C::pause, "pause", "", kStopped},     {kPaused, &C::pause, "pause", "", kPaused},
        {kStarted, &C::pause, "pause", "T", kPaused},     {kStopped, &C::resume, "resume", "S", kStarted},
        {kPaused, &C::resume, "resume", "S", kStarted},   {kStarted, &C::resume, "resume", "", kStarted},
        {kStopped, &C::restart, "restart", "RS", kStarted}, {kPaused, &C::restart, "restart", "RS", kStarted},
        {kStarted, &C::restart, "restart", "R", kStarted}, {kStopped, &C::reset, "reset", "R", kStopped},
        {kPaused, &C::reset, "reset", "R", kPaused},      {kStarted, &C::reset, "reset", "R", kStarted},
    };
    for (const Case& c : cases)
    {
        StopWatch watch;
        watch.forcePlayState(c.mFrom);
        watch.mCalls.clear();
        (watch.*c.mOperation)();
        EXPECT_EQ(watch.mCalls, c.mCalls) << c.mName << " from " << c.mFrom;
        EXPECT_EQ(watch.getPlayState(), c.mTo) << c.mName << " from " << c.mFrom;
    }
}

TEST(XeStopWatchControls, ForcedStatesAndSplits)
{
    StopWatch watch;
    watch.forcePlayState(kPaused);
    EXPECT_EQ(watch.mCalls, "");
    EXPECT_TRUE(watch.isPaused());
    watch.forcePlayState(kStarted);
    EXPECT_EQ(watch.mCalls, "S");
    watch.forcePlayState(kStopped);
    EXPECT_EQ(watch.mCalls, "ST");

    StopWatch from;
    StopWatch to;
    from.start();
    from.mCalls.clear();
    from.splitInto(to);
    EXPECT_EQ(from.mCalls, "TX");
    EXPECT_EQ(to.mCalls, "RxRS"); // reset, carried values, then started as from was
    EXPECT_TRUE(from.isStopped());
    EXPECT_TRUE(to.isStarted());

    to.mCalls.clear();
    from.receiveSplit(to);
    EXPECT_EQ(to.mCalls, "X");
    EXPECT_EQ(from.mCalls, "TXx");
}

TEST(XeRecording, ANewRecordingAnswersWithItsDefaults)
{
    Recording recording;
    EXPECT_TRUE(std::isnan(recording.getMean(sEvent)));
    EXPECT_TRUE(std::isnan(recording.getRate(sCount)));
    EXPECT_EQ(recording.getSum(sCount), 0.0);
    EXPECT_EQ(recording.getSampleCount(sEvent), 0);
    EXPECT_FALSE(recording.hasValue(sSample));
    EXPECT_EQ(recording.getCallCount(sBlock), 0);
    EXPECT_EQ(recording.getSum(sBlock), 0.0);
}

TEST(XeRecording, QueriesCombineOwnAndPartialData)
{
    ThreadRecorder recorder;
    Recording recording(Recording::Started);
    add(sCount, 2.0);
    record(sEvent, 1.0);
    record(sEvent, 3.0);
    sample(sSample, 4.0);
    {
        BlockTimer timer(sBlock);
    }
    letTimePass();
    EXPECT_DOUBLE_EQ(recording.getSum(sCount), 2.0);
    EXPECT_EQ(recording.getSampleCount(sCount), 1);
    EXPECT_GT(recording.getRate(sCount), 0.0);
    EXPECT_DOUBLE_EQ(recording.getMean(sEvent), 2.0);
    EXPECT_DOUBLE_EQ(recording.getStandardDeviation(sEvent), 1.0);
    EXPECT_DOUBLE_EQ(recording.getMin(sEvent), 1.0);
    EXPECT_DOUBLE_EQ(recording.getMax(sEvent), 3.0);
    EXPECT_DOUBLE_EQ(recording.getLastValue(sEvent), 3.0);
    EXPECT_DOUBLE_EQ(recording.getMean(sSample), 4.0);
    EXPECT_DOUBLE_EQ(recording.getLastValue(sSample), 4.0);
    EXPECT_EQ(recording.getCallCount(sBlock), 1);
    EXPECT_GE(recording.getSum(sBlock), recording.getSelfTime(sBlock));

    // Half the events gathered before a stop, half after a resume.
    recording.pause();
    EXPECT_DOUBLE_EQ(recording.getMean(sEvent), 2.0);
    recording.resume();
    record(sEvent, 5.0);
    record(sEvent, 7.0);
    EXPECT_EQ(recording.getSampleCount(sEvent), 4);
    EXPECT_DOUBLE_EQ(recording.getMean(sEvent), 4.0);
    EXPECT_DOUBLE_EQ(recording.getMin(sEvent), 1.0);
    EXPECT_DOUBLE_EQ(recording.getMax(sEvent), 7.0);
}

TEST(XeRecording, StartClearsResumeKeepsRestartResets)
{
    ThreadRecorder recorder;
    Recording recording;
    recording.pause();
    EXPECT_TRUE(recording.isStopped());

    recording.start();
    add(sCount, 1.0);
    recording.stop();
    recording.resume();
    add(sCount, 2.0);
    EXPECT_DOUBLE_EQ(recording.getSum(sCount), 3.0);

    recording.stop();
    recording.start();
    EXPECT_DOUBLE_EQ(recording.getSum(sCount), 0.0);
    add(sCount, 4.0);
    // Restarting a started recording clears what it gathered so far, the
    // data not yet moved out of its partial group included.
    recording.restart();
    EXPECT_TRUE(recording.isStarted());
    EXPECT_DOUBLE_EQ(recording.getSum(sCount), 0.0);
    add(sCount, 8.0);
    EXPECT_DOUBLE_EQ(recording.getSum(sCount), 8.0);
}

TEST(XeRecording, CopiesShareDataUntilEitherSideWrites)
{
    ThreadRecorder recorder;
    Recording original(Recording::Started);
    add(sCount, 1.0);
    original.stop();

    Recording copy(original);
    EXPECT_TRUE(copy.isStopped());
    EXPECT_DOUBLE_EQ(copy.getSum(sCount), 1.0);
    copy.resume();
    add(sCount, 2.0);
    EXPECT_DOUBLE_EQ(copy.getSum(sCount), 3.0);
    EXPECT_DOUBLE_EQ(original.getSum(sCount), 1.0);

    Recording assigned;
    assigned = copy; // a started source gives a started copy
    EXPECT_TRUE(assigned.isStarted());
    add(sCount, 4.0);
    EXPECT_DOUBLE_EQ(assigned.getSum(sCount), 7.0);
    EXPECT_DOUBLE_EQ(copy.getSum(sCount), 7.0);
}

TEST(XePeriodicRecording, NextPeriodCarriesLastValuesWithoutCounts)
{
    ThreadRecorder recorder;
    PeriodicRecording periods(200, PeriodicRecording::Started);
    sample(sSample, 5.0);
    record(sEvent, 7.0);
    add(sCount, 1.0);
    periods.nextPeriod();

    Recording& current = periods.currentPeriod();
    EXPECT_DOUBLE_EQ(current.getLastValue(sSample), 5.0);
    EXPECT_EQ(current.getSampleCount(sSample), 0);
    EXPECT_DOUBLE_EQ(current.getLastValue(sEvent), 7.0);
    EXPECT_EQ(current.getSampleCount(sEvent), 0);
    EXPECT_DOUBLE_EQ(current.getSum(sCount), 0.0);

    Recording& last = periods.lastPeriod();
    EXPECT_TRUE(last.isStopped());
    EXPECT_EQ(last.getSampleCount(sSample), 1);
    EXPECT_DOUBLE_EQ(last.getSum(sCount), 1.0);
    EXPECT_DOUBLE_EQ(last.getLastValue(sEvent), 7.0);
}

TEST(XePeriodicRecording, FixedRingsWrapAndEmptyRingsGrow)
{
    ThreadRecorder recorder;
    PeriodicRecording ring(200, PeriodicRecording::Started);
    for (int i = 0; i < 250; ++i)
    {
        ring.nextPeriod();
        EXPECT_LE(ring.countRecordedPeriods(), 199u);
    }
    EXPECT_EQ(ring.getNumPeriods(), 200u);
    EXPECT_EQ(ring.getCompletedPeriods(), 199u);
    EXPECT_EQ(ring.getCurrentIndex(), 50u);
    ring.stop();
    EXPECT_EQ(ring.countRecordedPeriods(), 200u); // the current period counts when stopped

    PeriodicRecording growing(0, PeriodicRecording::Started);
    for (int i = 0; i < 3; ++i)
    {
        add(sCount, 1.0);
        growing.nextPeriod();
    }
    EXPECT_EQ(growing.getNumPeriods(), 4u);
    EXPECT_EQ(growing.getCompletedPeriods(), 3u);
    EXPECT_DOUBLE_EQ(growing.periodAt(0).getSum(sCount), 1.0);
    growing.reset();
    EXPECT_EQ(growing.getNumPeriods(), 1u);
    EXPECT_TRUE(growing.currentPeriod().isStarted());
}

TEST(XePeriodicRecording, AppendingCompletedPeriodsFillsSlotsOldestFirst)
{
    ThreadRecorder recorder;
    PeriodicRecording source(200, PeriodicRecording::Started);
    for (int i = 1; i <= 5; ++i)
    {
        record(sEvent, i);
        source.nextPeriod();
    }
    PeriodicRecording target(200);
    target.reset();
    target.appendPeriods(source);
    EXPECT_EQ(target.getCurrentIndex(), 5u);
    EXPECT_EQ(target.getCompletedPeriods(), 5u);
    for (int i = 0; i < 5; ++i)
    {
        EXPECT_DOUBLE_EQ(target.periodAt(i).getSum(sEvent), i + 1) << "slot " << i;
        EXPECT_TRUE(target.periodAt(i).isStopped());
    }
    EXPECT_TRUE(target.currentPeriod().isStopped());

    // A source with nothing completed adds to the current slot only.
    PeriodicRecording fresh(200, PeriodicRecording::Started);
    record(sEvent, 9.0);
    PeriodicRecording other(200);
    other.appendPeriods(fresh);
    EXPECT_EQ(other.getCurrentIndex(), 1u);
    EXPECT_EQ(other.getCompletedPeriods(), 1u);
    EXPECT_DOUBLE_EQ(other.periodAt(0).getSum(sEvent), 9.0);
}

TEST(XePeriodicRecording, ExtendMovesPotentialPeriodsIntoTheAcceptedHistory)
{
    ThreadRecorder recorder;
    ExtendablePeriodicRecording extendable;
    extendable.start();
    record(sEvent, 1.0);
    extendable.getPotentialRecording().nextPeriod();
    record(sEvent, 2.0);
    extendable.getPotentialRecording().nextPeriod();
    extendable.extend();

    PeriodicRecording& accepted = extendable.getAcceptedRecording();
    EXPECT_DOUBLE_EQ(accepted.periodAt(0).getSum(sEvent), 1.0);
    EXPECT_DOUBLE_EQ(accepted.periodAt(1).getSum(sEvent), 2.0);
    EXPECT_EQ(extendable.getPotentialRecording().getNumPeriods(), 1u);
    EXPECT_TRUE(extendable.getPotentialRecording().isStarted());
    record(sEvent, 4.0);
    EXPECT_DOUBLE_EQ(extendable.getPotentialRecording().currentPeriod().getSum(sEvent), 4.0);
}

TEST(XePeriodicRecording, EventAggregatesOverPeriodsWithData)
{
    ThreadRecorder recorder;
    PeriodicRecording periods(10, PeriodicRecording::Started);
    EXPECT_TRUE(std::isnan(periods.periodMean(sEvent)));
    for (double value : {-5.0, -3.0, -4.0})
    {
        record(sEvent, value);
        periods.nextPeriod();
    }
    periods.nextPeriod(); // a period without events does not count
    EXPECT_DOUBLE_EQ(periods.periodMin(sEvent), -5.0);
    EXPECT_DOUBLE_EQ(periods.periodMean(sEvent), -4.0);
    EXPECT_DOUBLE_EQ(periods.periodMean(sEvent, 2), -4.0);
    EXPECT_DOUBLE_EQ(periods.periodMean(sEvent, 3), -3.5);
    // Each period's maximum is floored at the smallest positive float.
    EXPECT_EQ(periods.periodMax(sEvent), 1.1754943508222875e-38);
    EXPECT_TRUE(std::isnan(periods.periodMin(sEvent, 1)));
}

TEST(XePeriodicRecording, MedianOfSampleMeans)
{
    struct Case
    {
        std::vector<double> mValues;
        double mMedian;
    };
    const Case cases[] = {{{3.0, 1.0, 2.0}, 2.0}, {{1.0, 2.0, 3.0, 10.0}, 2.5}, {{}, 0.0}};
    for (const Case& c : cases)
    {
        onRecordedThread([&c] {
            PeriodicRecording periods(10, PeriodicRecording::Started);
            for (double value : c.mValues)
            {
                // The carried value of the last period is held only for the
                // moment before the new one arrives.
                const auto start = std::chrono::steady_clock::now();
                sample(sSample, value);
                const double before = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
                letTimePass(std::max(0.002, 1000 * before));
                periods.nextPeriod();
            }
            EXPECT_NEAR(periods.periodMedian(sSample), c.mMedian, 0.1);
        });
    }
}

TEST(XeRecording, FrameRecordingIsPerThreadWithTwoHundredPeriods)
{
    onRecordedThread([] {
        PeriodicRecording& frames = threadFrameRecording();
        EXPECT_EQ(&frames, &threadFrameRecording());
        EXPECT_EQ(frames.getNumPeriods(), 200u);
        EXPECT_TRUE(frames.isStarted());
        add(sCount, 3.0);
        frames.nextPeriod();
        EXPECT_DOUBLE_EQ(frames.lastPeriod().getSum(sCount), 3.0);
        PeriodicRecording* mine = &frames;
        std::thread([mine] {
            ThreadRecorder other;
            EXPECT_NE(&threadFrameRecording(), mine);
        }).join();
    });
}
