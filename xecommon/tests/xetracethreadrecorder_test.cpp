#include "xetracethreadrecorder.h"

#include "xelogcapture.h"
#include "xetracerecording.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

using namespace XeTrace;

namespace
{
CountStatHandle<> sCount("threadrecorder_test_count");
SampleStatHandle<> sSample("threadrecorder_test_sample");
BlockTimerStatHandle sParentBlock("threadrecorder_test_parent");
BlockTimerStatHandle sChildBlock("threadrecorder_test_child");

F64 newestCount(ThreadRecorder& recorder)
{
    return recorder.newestPartial()->mCounts[sCount.getIndex()].mSum;
}
} // namespace

TEST(XeThreadRecorder, RecorderIsPerThreadAndMainRecorderIsSetExplicitly)
{
    EXPECT_EQ(currentThreadRecorder(), nullptr);
    {
        ThreadRecorder recorder;
        EXPECT_EQ(currentThreadRecorder(), &recorder);
        EXPECT_EQ(mainRecorder(), nullptr);
        installMasterRecorder(&recorder);
        EXPECT_EQ(mainRecorder(), &recorder);
        std::thread([] { EXPECT_EQ(currentThreadRecorder(), nullptr); }).join();
        EXPECT_EQ(recorder.activeRecordingCount(), 1u); // its own buffers
        EXPECT_TRUE(recorder.newestPartial()->isCurrent());
    }
    EXPECT_EQ(currentThreadRecorder(), nullptr);
    EXPECT_EQ(mainRecorder(), nullptr);
}

TEST(XeThreadRecorder, ValuesAfterALaterStartReachBothRecordings)
{
    ThreadRecorder recorder;
    Recording first(Recording::Started);
    add(sCount, 1.0);
    Recording second(Recording::Started);
    add(sCount, 2.0);
    second.stop();
    EXPECT_DOUBLE_EQ(second.getSum(sCount), 2.0);
    EXPECT_DOUBLE_EQ(first.getSum(sCount), 3.0);
    // Stopping the newest made the older entry's partial group current again.
    EXPECT_TRUE(recorder.newestPartial()->isCurrent());
    add(sCount, 4.0);
    EXPECT_DOUBLE_EQ(first.getSum(sCount), 7.0);
    EXPECT_DOUBLE_EQ(second.getSum(sCount), 2.0);
}

TEST(XeThreadRecorder, QueryingAnOlderRecordingPutsItBackOnTop)
{
    ThreadRecorder recorder;
    Recording first(Recording::Started);
    Recording second(Recording::Started);
    add(sCount, 1.0);
    AccumulatorBufferGroup* secondPartial = recorder.newestPartial();

    EXPECT_DOUBLE_EQ(first.getSum(sCount), 1.0);
    EXPECT_EQ(recorder.activeRecordingCount(), 3u);
    EXPECT_NE(recorder.newestPartial(), secondPartial); // first is on top now
    add(sCount, 10.0);
    EXPECT_DOUBLE_EQ(newestCount(recorder), 10.0);

    // The second takes its turn on top and sees both values.
    EXPECT_DOUBLE_EQ(second.getSum(sCount), 11.0);
    EXPECT_DOUBLE_EQ(first.getSum(sCount), 11.0);
    EXPECT_EQ(recorder.activeRecordingCount(), 3u);
}

TEST(XeThreadRecorder, DeactivatingAForeignGroupWarnsAndLeavesTheStack)
{
    ThreadRecorder recorder;
    Recording recording(Recording::Started);
    add(sCount, 3.0);
    AccumulatorBufferGroup* newest = recorder.newestPartial();
    AccumulatorBufferGroup stranger;

    ScopedLogCapture capture;
    recorder.deactivate(&stranger);
    EXPECT_EQ(capture.count(XeError::LEVEL_WARN, "Recording not active on this thread"), 1u);
    EXPECT_EQ(recorder.activeRecordingCount(), 2u);
    EXPECT_EQ(recorder.newestPartial(), newest);
    EXPECT_TRUE(newest->isCurrent());
    EXPECT_EQ(recorder.bringUpToDate(&stranger), ThreadRecorder::npos);
    // Everything moved down into the targets on the way.
    EXPECT_DOUBLE_EQ(newestCount(recorder), 0.0);
    EXPECT_DOUBLE_EQ(recording.getSum(sCount), 3.0);
}

TEST(XeThreadRecorder, AfterTheRecorderGoesValuesLandInTheDefaultBuffers)
{
    auto* defaults = AccumulatorBuffer<CountAccumulator>::getDefaultBuffer();
    const F64 before = (*defaults)[sCount.getIndex()].mSum;
    {
        ThreadRecorder recorder;
        add(sCount, 1.0);
    }
    EXPECT_DOUBLE_EQ((*defaults)[sCount.getIndex()].mSum, before);
    add(sCount, 2.0);
    EXPECT_DOUBLE_EQ((*defaults)[sCount.getIndex()].mSum, before + 2.0);
}

TEST(XeThreadRecorder, NewlyCurrentGroupsTakeTimerParentsFromTheTree)
{
    ThreadRecorder recorder;
    {
        BlockTimer parent(sParentBlock);
        BlockTimer child(sChildBlock);
    }
    BlockTimer::processFrameTimes();
    ASSERT_EQ(sChildBlock.getParent(), &sParentBlock);

    AccumulatorBufferGroup fresh;
    EXPECT_EQ(fresh.mStackTimers[sChildBlock.getIndex()].mParent, nullptr);
    fresh.makeCurrent();
    EXPECT_EQ(fresh.mStackTimers[sChildBlock.getIndex()].mParent, &sParentBlock);
    EXPECT_EQ(fresh.mStackTimers[sParentBlock.getIndex()].mParent, &BlockTimer::rootBlock());
    recorder.newestPartial()->makeCurrent();
}

TEST(XeThreadRecorder, ChildrenRegisterHandOverAndLeave)
{
    ThreadRecorder parent;
    const F64 before = newestCount(parent);
    std::mutex mutex;
    std::condition_variable changed;
    int stage = 0;
    const auto waitFor = [&](int wanted) {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, std::chrono::seconds(60), [&] { return stage >= wanted; });
    };
    const auto advance = [&](int to) {
        {
            std::lock_guard lock(mutex);
            stage = to;
        }
        changed.notify_all();
    };

    std::thread worker([&] {
        ThreadRecorder child(parent);
        {
            XeMutexLock lock(&child.getHandOverMutex());
            child.getHandOverBuffers().mCounts[sCount.getIndex()].add(4.0);
        }
        advance(1);
        waitFor(2);
        EXPECT_DOUBLE_EQ(child.getHandOverBuffers().mCounts[sCount.getIndex()].mSum, 0.0);
    });
    ASSERT_TRUE(waitFor(1));
    parent.gatherFromChildren();
    EXPECT_DOUBLE_EQ(newestCount(parent), before + 4.0);
    advance(2);
    worker.join();
    parent.gatherFromChildren(); // the child has left the list
    EXPECT_DOUBLE_EQ(newestCount(parent), before + 4.0);
}

TEST(XeThreadRecorder, ChildrenMayComeAndGoWhileTheParentGathers)
{
    ThreadRecorder parent;
    std::thread([] { add(sCount, 1.0); }).join(); // into the default buffer
    const F64 before = newestCount(parent);
    std::atomic<int> finished{0};
    std::vector<std::thread> workers;
    for (int i = 0; i < 4; ++i)
    {
        workers.emplace_back([&] {
            for (int round = 0; round < 50; ++round)
            {
                ThreadRecorder child(parent);
                add(sCount, 1.0);
            }
            ++finished;
        });
    }
    while (finished.load() < 4)
    {
        parent.gatherFromChildren();
    }
    for (auto& worker : workers)
    {
        worker.join();
    }
    parent.gatherFromChildren();
    // Children hand nothing over by themselves, not even what threads
    // without a recorder left in the default buffers.
    EXPECT_DOUBLE_EQ(newestCount(parent), before);
}
