#include "xetrace.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <thread>
#include <vector>

using namespace XeTrace;

namespace
{
CountStatHandle<> sTestCount("xetrace_test_count", "a test count");
SampleStatHandle<> sTestSample("xetrace_test_sample");
EventStatHandle<> sTestEvent("xetrace_test_event", "a test event");
BlockTimerStatHandle sTestTimer("xetrace_test_timer");
BlockTimerStatHandle sTestTimerParent("xetrace_test_timer_parent");
SampleStatHandle<XeUnit<F64, XeUnits::Megabytes>> sTestMegabytes("xetrace_test_megabytes");

// Makes a group current for the test's duration and clears it afterwards.
class CurrentGroup
{
public:
    CurrentGroup() { mGroup.makeCurrent(); }
    ~CurrentGroup() { AccumulatorBufferGroup::clearCurrent(); }
    AccumulatorBufferGroup mGroup;
};

EventAccumulator events(std::initializer_list<F64> values)
{
    EventAccumulator acc;
    for (F64 value : values)
    {
        acc.record(value);
    }
    return acc;
}

SampleAccumulator samples(std::initializer_list<std::pair<F64, F64>> valueAtTime)
{
    SampleAccumulator acc;
    for (auto [value, time] : valueAtTime)
    {
        acc.sample(value, time);
    }
    return acc;
}
} // namespace

TEST(XeTraceEvent, RunningMeanDeviationAndRange)
{
    EventAccumulator acc = events({1.0, 3.0});
    EXPECT_DOUBLE_EQ(acc.mMean, 2.0);
    EXPECT_DOUBLE_EQ(acc.mSquaredDeviationSum, 2.0);
    EXPECT_DOUBLE_EQ(acc.mMin, 1.0);
    EXPECT_DOUBLE_EQ(acc.mMax, 3.0);
    EXPECT_DOUBLE_EQ(acc.mSum, 4.0);
    EXPECT_DOUBLE_EQ(acc.mLastValue, 3.0);
    EXPECT_EQ(acc.mSampleCount, 2);

    EventAccumulator fresh;
    EXPECT_TRUE(std::isnan(fresh.mMean));
    EXPECT_TRUE(std::isnan(fresh.mLastValue));
}

TEST(XeTraceEvent, AccumulateCombinesCountsMeansAndKeepsLastValueOnlyWhenSequential)
{
    for (AppendKind kind : {Sequential, NonSequential})
    {
        EventAccumulator acc = events({1.0, 3.0});
        acc.accumulate(events({5.0}), kind);
        EXPECT_EQ(acc.mSampleCount, 3);
        EXPECT_DOUBLE_EQ(acc.mMean, 3.0);
        EXPECT_DOUBLE_EQ(acc.mSum, 9.0);
        EXPECT_DOUBLE_EQ(acc.mMin, 1.0);
        EXPECT_DOUBLE_EQ(acc.mMax, 5.0);
        EXPECT_DOUBLE_EQ(acc.mLastValue, kind == Sequential ? 5.0 : 3.0) << kind;
    }

    // An empty side: nothing to add, or a plain copy.
    EventAccumulator acc = events({2.0});
    acc.accumulate(EventAccumulator(), Sequential);
    EXPECT_EQ(acc.mSampleCount, 1);
    EventAccumulator empty;
    empty.accumulate(events({4.0, 6.0}), NonSequential);
    EXPECT_EQ(empty.mSampleCount, 2);
    EXPECT_DOUBLE_EQ(empty.mLastValue, 6.0);
}

TEST(XeTraceEvent, MergedDeviationEqualsRecordingEveryValueInOne)
{
    const struct
    {
        std::initializer_list<F64> a;
        std::initializer_list<F64> b;
        std::initializer_list<F64> all;
    } cases[] = {
        {{1.0, 3.0}, {5.0, 7.0}, {1.0, 3.0, 5.0, 7.0}},
        {{1.0, 3.0}, {5.0}, {1.0, 3.0, 5.0}},
        {{10.0}, {10.0}, {10.0, 10.0}},
        {{-2.0, 0.5, 4.0}, {100.0, 90.0}, {-2.0, 0.5, 4.0, 100.0, 90.0}},
    };
    for (const auto& c : cases)
    {
        EventAccumulator merged = events(c.a);
        merged.accumulate(events(c.b), NonSequential);
        const EventAccumulator whole = events(c.all);
        EXPECT_NEAR(merged.mSquaredDeviationSum, whole.mSquaredDeviationSum, 1e-9);
        EXPECT_NEAR(merged.mMean, whole.mMean, 1e-12);
    }
}

TEST(XeTraceEvent, ResetCarriesOnlyTheLastValue)
{
    EventAccumulator carry = events({7.0});
    EventAccumulator acc = events({1.0, 2.0});
    acc.reset(&carry);
    EXPECT_EQ(acc.mSampleCount, 0);
    EXPECT_EQ(acc.mSum, 0.0);
    EXPECT_TRUE(std::isnan(acc.mMean));
    EXPECT_TRUE(std::isnan(acc.mMin));
    EXPECT_DOUBLE_EQ(acc.mLastValue, 7.0);
    acc.reset(nullptr);
    EXPECT_TRUE(std::isnan(acc.mLastValue));
}

TEST(XeTraceSample, TimeWeightedMeanSumAndDeviation)
{
    // 2 held for one second, then 4 for two.
    SampleAccumulator acc = samples({{2.0, 0.0}, {4.0, 1.0}});
    acc.sync(3.0);
    EXPECT_DOUBLE_EQ(acc.mSum, 10.0);
    EXPECT_DOUBLE_EQ(acc.mSampledDuration, 3.0);
    EXPECT_DOUBLE_EQ(acc.mMean, 10.0 / 3.0);
    EXPECT_NEAR(acc.mSquaredDeviationSum, 1.0 * (2 - 10.0 / 3) * (2 - 10.0 / 3) + 2.0 * (4 - 10.0 / 3) * (4 - 10.0 / 3),
                1e-12);
    EXPECT_DOUBLE_EQ(acc.mMin, 2.0);
    EXPECT_DOUBLE_EQ(acc.mMax, 4.0);
    EXPECT_EQ(acc.mSampleCount, 2);
    EXPECT_DOUBLE_EQ(acc.mLastSampleTime, 3.0);
}

TEST(XeTraceSample, SameTimeStampKeepsFirstMean)
{
    SampleAccumulator acc = samples({{2.0, 5.0}, {7.0, 5.0}});
    EXPECT_DOUBLE_EQ(acc.mMean, 2.0);
    EXPECT_EQ(acc.mSum, 0.0);
    EXPECT_DOUBLE_EQ(acc.mMin, 2.0);
    EXPECT_DOUBLE_EQ(acc.mMax, 7.0);
    EXPECT_DOUBLE_EQ(acc.mLastValue, 7.0);
    EXPECT_EQ(acc.mSampleCount, 2);

    // A sync without a value only moves the clock.
    SampleAccumulator empty;
    empty.sync(9.0);
    EXPECT_FALSE(empty.mHasValue);
    EXPECT_EQ(empty.mSampledDuration, 0.0);
    EXPECT_DOUBLE_EQ(empty.mLastSampleTime, 9.0);
}

TEST(XeTraceSample, SequentialAppendCopiesOntoEmptyAndIgnoresEmptyOther)
{
    SampleAccumulator other = samples({{3.0, 1.0}, {5.0, 2.0}});
    SampleAccumulator empty;
    empty.accumulate(other, Sequential);
    EXPECT_TRUE(empty.mHasValue);
    EXPECT_DOUBLE_EQ(empty.mMean, other.mMean);
    EXPECT_DOUBLE_EQ(empty.mSum, other.mSum);
    EXPECT_EQ(empty.mSampleCount, other.mSampleCount);
    EXPECT_DOUBLE_EQ(empty.mLastSampleTime, other.mLastSampleTime);

    SampleAccumulator valued = samples({{1.0, 0.0}});
    valued.accumulate(SampleAccumulator(), Sequential);
    EXPECT_DOUBLE_EQ(valued.mLastValue, 1.0);
    EXPECT_EQ(valued.mSampleCount, 1);

    // Another thread's samples over the same span do not add up.
    valued.accumulate(other, NonSequential);
    EXPECT_DOUBLE_EQ(valued.mLastValue, 1.0);
    EXPECT_DOUBLE_EQ(valued.mMax, 1.0);
}

TEST(XeTraceSample, SequentialAppendCombinesRangeAndTakesLatestValue)
{
    SampleAccumulator acc = samples({{2.0, 0.0}, {4.0, 1.0}});
    acc.sync(2.0);
    SampleAccumulator later = samples({{8.0, 2.0}, {1.0, 3.0}});
    later.sync(4.0);
    const F64 meanBefore = acc.mMean;
    acc.accumulate(later, Sequential);
    EXPECT_DOUBLE_EQ(acc.mSum, 6.0 + 9.0);
    EXPECT_DOUBLE_EQ(acc.mMin, 1.0);
    EXPECT_DOUBLE_EQ(acc.mMax, 8.0);
    EXPECT_DOUBLE_EQ(acc.mLastValue, 1.0);
    EXPECT_DOUBLE_EQ(acc.mLastSampleTime, 4.0);
    // Mean, count and duration stay this accumulator's own.
    EXPECT_DOUBLE_EQ(acc.mMean, meanBefore);
    EXPECT_EQ(acc.mSampleCount, 2);
    EXPECT_DOUBLE_EQ(acc.mSampledDuration, 2.0);
    EXPECT_GT(acc.mSquaredDeviationSum, 0.0);
}

TEST(XeTraceSample, ResetWithValuedCarryContinuesTheValue)
{
    SampleAccumulator carry = samples({{6.0, 0.0}, {9.0, 1.0}});
    SampleAccumulator acc = samples({{1.0, 0.0}});
    acc.reset(&carry);
    EXPECT_TRUE(acc.mHasValue);
    EXPECT_EQ(acc.mSampleCount, 0);
    EXPECT_DOUBLE_EQ(acc.mMean, 9.0);
    EXPECT_DOUBLE_EQ(acc.mMin, 9.0);
    EXPECT_DOUBLE_EQ(acc.mMax, 9.0);
    EXPECT_DOUBLE_EQ(acc.mLastValue, 9.0);
    EXPECT_EQ(acc.mSum, 0.0);
    EXPECT_EQ(acc.mSampledDuration, 0.0);

    acc.reset(nullptr);
    EXPECT_FALSE(acc.mHasValue);
    EXPECT_TRUE(std::isnan(acc.mMean));
}

TEST(XeTraceTimeBlock, AccumulateAddsCountersAndResetCarriesTreeState)
{
    TimeBlockAccumulator acc;
    acc.mTotalTicks = 10;
    acc.mSelfTicks = 4;
    acc.mCallCount = 1;
    TimeBlockAccumulator other;
    other.mTotalTicks = 5;
    other.mSelfTicks = 5;
    other.mCallCount = 2;
    other.mParent = &sTestTimerParent;
    other.mRunningCount = 1;
    other.mOutsideParent = true;
    acc.accumulate(other, NonSequential);
    EXPECT_EQ(acc.mTotalTicks, 15u);
    EXPECT_EQ(acc.mSelfTicks, 9u);
    EXPECT_EQ(acc.mCallCount, 3);
    EXPECT_EQ(acc.mParent, &sTestTimerParent);
    EXPECT_EQ(acc.mRunningCount, 1);

    acc.reset(nullptr);
    EXPECT_EQ(acc.mTotalTicks, 0u);
    EXPECT_EQ(acc.mCallCount, 0);
    EXPECT_EQ(acc.mParent, &sTestTimerParent) << "without a carry the tree state stays";

    TimeBlockAccumulator carry;
    acc.reset(&carry);
    EXPECT_EQ(acc.mParent, nullptr);
    EXPECT_FALSE(acc.mOutsideParent);
    EXPECT_EQ(alignof(TimeBlockAccumulator), 32u);
    EXPECT_EQ(sizeof(TimeBlockAccumulator), 64u);
}

TEST(XeTraceHandles, NamesDescriptionsUnitsAndLookup)
{
    EXPECT_EQ(sTestCount.getName(), "xetrace_test_count");
    EXPECT_EQ(sTestCount.getDescription(), "a test count");
    EXPECT_EQ(sTestSample.getDescription(), "");
    EXPECT_STREQ(sTestCount.getUnitLabel(), "");
    EXPECT_STREQ(sTestMegabytes.getUnitLabel(), "MB");
    const EventStatHandle<XeUnit<float, XeUnits::Milliseconds>> milliseconds("xetrace_test_ms");
    EXPECT_STREQ(milliseconds.getUnitLabel(), "ms");
    EXPECT_EQ(StatType<EventAccumulator>::getInstance("xetrace_test_event").get(), &sTestEvent);
    EXPECT_LT(sTestCount.getIndex(), AccumulatorBuffer<CountAccumulator>::getSlotCount());
    EXPECT_NE(sTestTimer.getIndex(), sTestTimerParent.getIndex());
}

TEST(XeTraceRecording, UnitValuesAreConvertedToTheHandlesUnit)
{
    CurrentGroup current;
    sample(sTestMegabytes, XeUnit<std::uint32_t, XeUnits::Kilobytes>(4096));
    EXPECT_DOUBLE_EQ(current.mGroup.mSamples[sTestMegabytes.getIndex()].mLastValue, 4.0);
    add(sTestCount, true);
    add(sTestCount, 2);
    EXPECT_DOUBLE_EQ(current.mGroup.mCounts[sTestCount.getIndex()].mSum, 3.0);
    record(sTestEvent, XeUnit<float, XeUnits::Seconds>(1.5f));
    EXPECT_DOUBLE_EQ(current.mGroup.mEvents[sTestEvent.getIndex()].mLastValue, 1.5);
}

TEST(XeTraceRecording, ThreadWithoutCurrentBufferRecordsIntoDefaultBuffer)
{
    CurrentGroup current; // current here, not on the other thread
    auto* defaults = AccumulatorBuffer<CountAccumulator>::getDefaultBuffer();
    const F64 before = (*defaults)[sTestCount.getIndex()].mSum;
    std::thread([] { add(sTestCount, 5.0); }).join();
    EXPECT_DOUBLE_EQ((*defaults)[sTestCount.getIndex()].mSum, before + 5.0);
    EXPECT_EQ(current.mGroup.mCounts[sTestCount.getIndex()].mSum, 0.0);

    add(sTestCount, 2.0);
    EXPECT_DOUBLE_EQ(current.mGroup.mCounts[sTestCount.getIndex()].mSum, 2.0);
    EXPECT_DOUBLE_EQ((*defaults)[sTestCount.getIndex()].mSum, before + 5.0);
}

TEST(XeTraceRecording, StatisticDeclaredAfterGroupGoesToDefaultBuffer)
{
    CurrentGroup current;
    const std::size_t capacity = current.mGroup.mSamples.capacity();
    // Enough late statistics to pass the group's storage whatever it held.
    std::vector<std::unique_ptr<SampleStatHandle<>>> late;
    for (std::size_t i = 0; AccumulatorBuffer<SampleAccumulator>::getSlotCount() <= capacity; ++i)
    {
        late.push_back(std::make_unique<SampleStatHandle<>>(("xetrace_test_late_" + std::to_string(i)).c_str()));
    }
    const std::size_t slot = late.back()->getIndex();
    ASSERT_GE(slot, capacity);
    sample(*late.back(), 42.0);
    EXPECT_DOUBLE_EQ((*AccumulatorBuffer<SampleAccumulator>::getDefaultBuffer())[slot].mLastValue, 42.0);
    EXPECT_EQ(current.mGroup.mSamples.capacity(), capacity);
}

namespace
{
// A kind of its own, so that the test sees its slot count from zero.
struct GrowthTestAccumulator
{
    void accumulate(const GrowthTestAccumulator&, AppendKind) {}
    void reset(const GrowthTestAccumulator*) {}
    void sync(F64) {}
    int mValue = 0;
};
} // namespace

TEST(XeTraceBuffer, DefaultBufferGrowsByHalfWhenFull)
{
    using Buffer = AccumulatorBuffer<GrowthTestAccumulator>;
    std::vector<std::unique_ptr<StatType<GrowthTestAccumulator>>> stats;
    auto declare = [&] {
        stats.push_back(std::make_unique<StatType<GrowthTestAccumulator>>(
            ("xetrace_growth_" + std::to_string(stats.size())).c_str()));
    };
    EXPECT_EQ(Buffer::getDefaultBuffer()->capacity(), 32u);
    (*Buffer::getDefaultBuffer())[0].mValue = 7;
    for (int i = 0; i < 32; ++i)
    {
        declare();
    }
    EXPECT_EQ(Buffer::getDefaultBuffer()->capacity(), 32u);
    declare();
    EXPECT_EQ(stats.back()->getIndex(), 32u);
    EXPECT_EQ(Buffer::getDefaultBuffer()->capacity(), 48u);
    EXPECT_EQ((*Buffer::getDefaultBuffer())[0].mValue, 7) << "growth keeps the values";
    while (stats.size() < 49)
    {
        declare();
    }
    EXPECT_EQ(Buffer::getDefaultBuffer()->capacity(), 72u);

    // A new buffer holds every slot, starting from the default buffer's values.
    Buffer buffer;
    EXPECT_GE(buffer.capacity(), 49u);
    EXPECT_EQ(buffer[0].mValue, 7);
    // Growing a buffer past the default buffer grows the default one too.
    buffer.resize(100);
    EXPECT_EQ(Buffer::getDefaultBuffer()->capacity(), 100u);
}

TEST(XeTraceGroup, MergeTouchesOnlyCountsAndEventsWithoutLastValue)
{
    AccumulatorBufferGroup mine;
    AccumulatorBufferGroup other;
    // New buffers start as copies of the defaults, which earlier records made
    // outside any recording may have added to.
    mine.reset();
    other.reset();
    const auto c = sTestCount.getIndex();
    const auto s = sTestSample.getIndex();
    const auto e = sTestEvent.getIndex();
    const auto t = sTestTimer.getIndex();
    mine.mEvents[e].record(1.0);
    mine.mSamples[s].sample(1.0, 0.0);
    other.mCounts[c].add(3.0);
    other.mSamples[s].sample(5.0, 1.0);
    other.mEvents[e].record(9.0);
    other.mStackTimers[t].mTotalTicks = 100;

    mine.merge(other);
    EXPECT_DOUBLE_EQ(mine.mCounts[c].mSum, 3.0);
    EXPECT_EQ(mine.mEvents[e].mSampleCount, 2);
    EXPECT_DOUBLE_EQ(mine.mEvents[e].mLastValue, 1.0);
    EXPECT_DOUBLE_EQ(mine.mSamples[s].mLastValue, 1.0);
    EXPECT_EQ(mine.mStackTimers[t].mTotalTicks, 0u);

    mine.append(other);
    EXPECT_DOUBLE_EQ(mine.mCounts[c].mSum, 6.0);
    EXPECT_DOUBLE_EQ(mine.mEvents[e].mLastValue, 9.0);
    EXPECT_DOUBLE_EQ(mine.mSamples[s].mLastValue, 5.0);
    EXPECT_EQ(mine.mStackTimers[t].mTotalTicks, 100u);
}

TEST(XeTraceGroup, CarryIntoStartsTargetFromLastValues)
{
    AccumulatorBufferGroup source;
    const auto s = sTestSample.getIndex();
    const auto e = sTestEvent.getIndex();
    const auto c = sTestCount.getIndex();
    source.mSamples[s].sample(4.0, 0.0);
    source.mEvents[e].record(8.0);
    source.mStackTimers[sTestTimer.getIndex()].mParent = &sTestTimerParent;

    AccumulatorBufferGroup target(source);
    EXPECT_DOUBLE_EQ(target.mEvents[e].mLastValue, 8.0) << "a copy holds the same values";
    target.mCounts[c].add(1.0);
    source.carryInto(&target);
    EXPECT_EQ(target.mCounts[c].mSampleCount, 0);
    EXPECT_TRUE(target.mSamples[s].mHasValue);
    EXPECT_DOUBLE_EQ(target.mSamples[s].mMean, 4.0);
    EXPECT_EQ(target.mEvents[e].mSampleCount, 0);
    EXPECT_DOUBLE_EQ(target.mEvents[e].mLastValue, 8.0);
    EXPECT_EQ(target.mStackTimers[sTestTimer.getIndex()].mParent, &sTestTimerParent);

    target.reset();
    EXPECT_FALSE(target.mSamples[s].mHasValue);
}

TEST(XeTraceGroup, CurrencyAndSyncFollowTheCallingThread)
{
    AccumulatorBufferGroup group;
    const auto s = sTestSample.getIndex();
    group.mSamples[s].sample(2.0, 0.0);
    EXPECT_FALSE(group.isCurrent());
    group.sync(); // not current: nothing moves
    EXPECT_EQ(group.mSamples[s].mSampledDuration, 0.0);

    group.makeCurrent();
    EXPECT_TRUE(group.isCurrent());
    EXPECT_TRUE(group.mEvents.isCurrent());
    bool currentElsewhere = true;
    std::thread([&] { currentElsewhere = group.isCurrent(); }).join();
    EXPECT_FALSE(currentElsewhere);

    group.sync();
    EXPECT_GT(group.mSamples[s].mSampledDuration, 0.0);
    EXPECT_DOUBLE_EQ(group.mSamples[s].mSum, 2.0 * group.mSamples[s].mSampledDuration);

    AccumulatorBufferGroup::clearCurrent();
    EXPECT_FALSE(group.isCurrent());
    EXPECT_FALSE(group.mStackTimers.isCurrent());
}

TEST(XeTraceGroup, DestroyingTheCurrentGroupLeavesNoDanglingCurrent)
{
    const auto c = sTestCount.getIndex();
    auto* defaults = AccumulatorBuffer<CountAccumulator>::getDefaultBuffer();
    const F64 before = (*defaults)[c].mSum;
    {
        AccumulatorBufferGroup group;
        group.makeCurrent();
    }
    add(sTestCount, 1.0);
    EXPECT_DOUBLE_EQ((*defaults)[c].mSum, before + 1.0);
}
