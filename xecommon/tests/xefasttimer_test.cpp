#include "xefasttimer.h"

#include "recordcapture.h"
#include "xemutex.h"
#include "xesdxmlparser.h"
#include "xetracerecording.h"
#include "xetracethreadrecorder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

using namespace XeTrace;

namespace
{
BlockTimerStatHandle sOuter("fasttimer_test_outer");
BlockTimerStatHandle sInner("fasttimer_test_inner");
BlockTimerStatHandle sInnermost("fasttimer_test_innermost");
BlockTimerStatHandle sTiny("fasttimer_test_tiny");

void spinTicks(U64 ticks)
{
    const U64 start = BlockTimer::getCPUClockCount64();
    while (BlockTimer::getCPUClockCount64() - start < ticks)
    {
    }
}

// Runs body on a thread of its own with a recorder, so that the thread's
// frame recording starts and ends with the test.
void onRecordedThread(const std::function<void()>& body)
{
    std::thread thread([&body] {
        ThreadRecorder recorder;
        body();
    });
    thread.join();
}

std::vector<XeSD> parseAll(const std::string& text)
{
    std::vector<XeSD> documents;
    std::istringstream in(text);
    while (in.good() && !in.eof())
    {
        XeSD parsed;
        XeSDXMLParser parser;
        if (parser.parse(in, parsed, -1) <= 0)
        {
            break;
        }
        documents.push_back(parsed);
    }
    return documents;
}

class FastTimerLogTest : public testing::Test
{
protected:
    void SetUp() override
    {
        std::ostringstream drained;
        BlockTimer::writeLog(drained);
    }
    void TearDown() override
    {
        BlockTimer::sStatsLogOn = false;
        BlockTimer::setLogMutex(nullptr);
        std::ostringstream drained;
        BlockTimer::writeLog(drained);
        XeError::setDefaultLogLevel(XeError::LEVEL_INFO);
    }
};
} // namespace

TEST(XeFastTimer, CalibratedClockRateIsPlausible)
{
    const U64 rate = BlockTimer::countsPerSecond();
    EXPECT_GT(rate, 100000000ULL); // any x86-64 counter runs faster than 100 MHz
    EXPECT_EQ(rate, BlockTimer::countsPerSecond());
    EXPECT_EQ(BlockTimer::rootBlock().getName(), "root");
    EXPECT_EQ(BlockTimer::processTimesBlock().getName(), "Process FastTimer Times");
}

TEST(XeFastTimer, NestedTimersSplitSelfAndChildTimeAndLearnTheTree)
{
    ThreadRecorder recorder;
    {
        BlockTimer outer(sOuter);
        spinTicks(2000);
        {
            BlockTimer inner(sInner);
            spinTicks(2000);
        }
        spinTicks(2000);
    }
    const TimeBlockAccumulator& outer = sOuter.getCurrentAccumulator();
    const TimeBlockAccumulator& inner = sInner.getCurrentAccumulator();
    EXPECT_EQ(outer.mSelfTicks + inner.mTotalTicks, outer.mTotalTicks);
    EXPECT_GE(inner.mTotalTicks, 2000u);
    EXPECT_EQ(inner.mSelfTicks, inner.mTotalTicks);
    EXPECT_EQ(outer.mCallCount, 1);
    EXPECT_EQ(inner.mCallCount, 1);
    EXPECT_EQ(outer.mRunningCount, 0);
    EXPECT_EQ(inner.mLastEnclosing, &sOuter);
    EXPECT_EQ(outer.mLastEnclosing, &BlockTimer::rootBlock());

    // Until the frame is processed every block sits under the root.
    EXPECT_EQ(sInner.getParent(), &BlockTimer::rootBlock());
    BlockTimer::processFrameTimes();
    EXPECT_EQ(sInner.getParent(), &sOuter);
    EXPECT_EQ(sOuter.getParent(), &BlockTimer::rootBlock());
    EXPECT_EQ(sOuter.getChildren(), BlockTimerStatHandle::child_list_t{&sInner});
    EXPECT_EQ(sInner.getCurrentAccumulator().mParent, &sOuter);
    // The frame's bookkeeping is cleared, its own timing recorded.
    EXPECT_EQ(sInner.getCurrentAccumulator().mLastEnclosing, nullptr);
    EXPECT_EQ(BlockTimer::processTimesBlock().getCurrentAccumulator().mCallCount, 1);
}

TEST(XeFastTimer, ABlockRunningOutsideItsParentMovesUpOneLevelPerFrame)
{
    ThreadRecorder recorder;
    const BlockTimerStatHandle* root = &BlockTimer::rootBlock();
    {
        BlockTimer outer(sOuter);
        BlockTimer inner(sInner);
        BlockTimer innermost(sInnermost);
    }
    BlockTimer::processFrameTimes();
    ASSERT_EQ(sInnermost.getParent(), &sInner);
    ASSERT_EQ(sInner.getParent(), &sOuter);

    struct Frame
    {
        const BlockTimerStatHandle* mParent;
    };
    for (const Frame frame : {Frame{&sOuter}, Frame{root}, Frame{root}})
    {
        {
            BlockTimer alone(sInnermost);
        }
        BlockTimer::processFrameTimes();
        EXPECT_EQ(sInnermost.getParent(), frame.mParent);
        EXPECT_FALSE(sInnermost.getCurrentAccumulator().mOutsideParent);
    }
    // Inner stayed where it was, and children lists follow the moves.
    EXPECT_EQ(sInner.getParent(), &sOuter);
    EXPECT_TRUE(sInner.getChildren().empty());
    const auto& top = root->getChildren();
    EXPECT_EQ(std::count(top.begin(), top.end(), &sInnermost), 1);
}

TEST(XeFastTimer, RecursionStillRunningDoesNotMakeABlockItsOwnParent)
{
    ThreadRecorder recorder;
    BlockTimer outer(sOuter);
    {
        BlockTimer again(sOuter);
    }
    BlockTimer::processFrameTimes();
    EXPECT_EQ(sOuter.getParent(), &BlockTimer::rootBlock());
}

TEST(XeFastTimer, FlushingAddsRunningTimeWithoutStopping)
{
    ThreadRecorder recorder;
    BlockTimer outer(sOuter);
    {
        BlockTimer inner(sInner);
        spinTicks(2000);
        BlockTimer::flushRunningTimers();
        const TimeBlockAccumulator& in = sInner.getCurrentAccumulator();
        const TimeBlockAccumulator& out = sOuter.getCurrentAccumulator();
        EXPECT_GE(in.mTotalTicks, 2000u);
        EXPECT_EQ(in.mCallCount, 0);
        EXPECT_EQ(out.mTotalTicks, out.mSelfTicks + in.mTotalTicks);
        spinTicks(2000);
    }
    const TimeBlockAccumulator& in = sInner.getCurrentAccumulator();
    const TimeBlockAccumulator& out = sOuter.getCurrentAccumulator();
    EXPECT_GE(in.mTotalTicks, 4000u);
    EXPECT_EQ(in.mCallCount, 1);
    // Ticks counted by the flush are not counted twice at the stop.
    BlockTimer::flushRunningTimers();
    EXPECT_EQ(out.mTotalTicks, out.mSelfTicks + in.mTotalTicks);
}

TEST(XeFastTimer, TimersWithoutARecorderRecordNothing)
{
    const TimeBlockAccumulator before = sTiny.getCurrentAccumulator();
    {
        BlockTimer timer(sTiny);
    }
    EXPECT_EQ(sTiny.getCurrentAccumulator().mCallCount, before.mCallCount);
    EXPECT_EQ(sTiny.getTreeNode(), nullptr);
    EXPECT_TRUE(sTiny.getChildren().empty());
    BlockTimer::processFrameTimes(); // harmless without a recorder
}

using XeFastTimerDeathTest = testing::Test;

TEST(XeFastTimerDeathTest, ParentingABlockToItselfOrNullIsFatal)
{
    const auto setParent = [](const BlockTimerStatHandle* parent) {
        XeError::setFatalHook([](const std::string& message) { fprintf(stderr, "fatal: %s\n", message.c_str()); });
        ThreadRecorder recorder;
        sOuter.getTreeNode()->setParent(parent);
    };
    EXPECT_DEATH(setParent(&sOuter), "fatal: ASSERT \\(parent != mBlock\\)");
    EXPECT_DEATH(setParent(nullptr), "fatal: ASSERT \\(parent != NULL\\)");
}

// The only test that logs with performance logging on: the call counter
// behind the diagnostic lines lives as long as the process.
TEST_F(FastTimerLogTest, LogStatsWritesBlockTimesAndATotalAndCountsOnlyLoggedCalls)
{
    XeError::setDefaultLogLevel(XeError::LEVEL_DEBUG);
    ScopedLogCapture capture;
    onRecordedThread([] {
        threadFrameRecording();
        BlockTimer::sStatsLogOn = false;
        for (int i = 0; i < 5; ++i)
        {
            BlockTimer::logStats();
        }
        EXPECT_EQ(BlockTimer::queuedLogDocuments(), 0u);

        {
            BlockTimer outer(sOuter);
            spinTicks(5000);
        }
        threadFrameRecording().nextPeriod();
        BlockTimer::sStatsLogOn = true;
        BlockTimer::logStats(); // the first counted call
    });
    EXPECT_EQ(capture.count(XeError::LEVEL_DEBUG, "countsPerSecond: "), 1u);
    EXPECT_EQ(capture.count(XeError::LEVEL_DEBUG, "getCPUClockCount64() "), 1u);
    EXPECT_EQ(capture.count(XeError::LEVEL_DEBUG, "elapsed sec "), 1u);

    ASSERT_EQ(BlockTimer::queuedLogDocuments(), 1u);
    std::ostringstream out;
    BlockTimer::writeLog(out);
    EXPECT_EQ(BlockTimer::queuedLogDocuments(), 0u);

    const std::vector<XeSD> documents = parseAll(out.str());
    ASSERT_EQ(documents.size(), 1u);
    const XeSD& document = documents[0];
    EXPECT_EQ(document.at("fasttimer_test_outer").at("Calls").toInteger(), 1);
    EXPECT_GT(document.at("fasttimer_test_outer").at("Time").toReal(), 0.0);
    EXPECT_TRUE(document.at("fasttimer_test_inner").at("Calls").isInteger());
    EXPECT_TRUE(document.hasKey("root"));

    double sum = 0.0;
    for (auto entry = document.mapBegin(); entry != document.mapEnd(); ++entry)
    {
        if (entry->first != "Total")
        {
            sum += entry->second.at("Time").toReal();
        }
    }
    EXPECT_EQ(document.at("Total").at("Calls").toInteger(), 1);
    EXPECT_NEAR(document.at("Total").at("Time").toReal(), sum, 1e-12);

    onRecordedThread([] {
        for (int i = 0; i < 99; ++i)
        {
            BlockTimer::logStats();
        }
    });
    EXPECT_EQ(capture.count(XeError::LEVEL_DEBUG, "countsPerSecond: "), 1u);
    onRecordedThread([] { BlockTimer::logStats(); }); // the 101st
    EXPECT_EQ(capture.count(XeError::LEVEL_DEBUG, "countsPerSecond: "), 2u);
    EXPECT_EQ(BlockTimer::queuedLogDocuments(), 100u);
}

TEST_F(FastTimerLogTest, QueuedDocumentsAreCopiesWrittenInOrder)
{
    XeSD first = XeSD::newMap();
    first["label-1"]["Name"] = XeSD("first");
    BlockTimer::queueLogDocument(first);
    first["label-1"]["Name"] = XeSD("changed after queueing");
    XeSD second = XeSD::newMap();
    second["label-2"]["Name"] = XeSD("second");
    BlockTimer::queueLogDocument(second);

    std::ostringstream out;
    BlockTimer::writeLog(out);
    const std::vector<XeSD> documents = parseAll(out.str());
    ASSERT_EQ(documents.size(), 2u);
    EXPECT_EQ(documents[0].at("label-1").at("Name").toString(), "first");
    EXPECT_EQ(documents[1].at("label-2").at("Name").toString(), "second");
    std::ostringstream again;
    BlockTimer::writeLog(again);
    EXPECT_TRUE(again.str().empty());
}

TEST_F(FastTimerLogTest, WritingWhileAnotherThreadQueuesLosesNothing)
{
    XeMutex lock;
    BlockTimer::setLogMutex(&lock);
    constexpr int kDocuments = 300;
    std::thread producer([] {
        for (int i = 0; i < kDocuments; ++i)
        {
            XeSD document = XeSD::newMap();
            document["n"] = XeSD(i);
            BlockTimer::queueLogDocument(document);
        }
    });
    std::ostringstream out;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    std::size_t written = 0;
    while (written < kDocuments && std::chrono::steady_clock::now() < deadline)
    {
        std::ostringstream chunk;
        BlockTimer::writeLog(chunk);
        out << chunk.str();
        written = parseAll(out.str()).size();
    }
    producer.join();
    const std::vector<XeSD> documents = parseAll(out.str());
    ASSERT_EQ(documents.size(), static_cast<std::size_t>(kDocuments));
    for (int i = 0; i < kDocuments; ++i)
    {
        EXPECT_EQ(documents[i].at("n").toInteger(), i);
    }
}

TEST_F(FastTimerLogTest, DumpShowsBlocksOfAtLeastATenthOfAMillisecondIndentedByDepth)
{
    ScopedLogCapture capture;
    onRecordedThread([] {
        threadFrameRecording();
        {
            BlockTimer outer(sOuter);
            BlockTimer inner(sInner);
            spinTicks(BlockTimer::countsPerSecond() / 1000); // 1 ms
            BlockTimer tiny(sTiny);
        }
        BlockTimer::processFrameTimes();
        threadFrameRecording().nextPeriod();
        BlockTimer::dumpCurTimes();
    });
    EXPECT_EQ(capture.count(XeError::LEVEL_INFO, "\tfasttimer_test_outer "), 1u);
    EXPECT_EQ(capture.count(XeError::LEVEL_INFO, "\t\tfasttimer_test_outer"), 0u);
    EXPECT_EQ(capture.count(XeError::LEVEL_INFO, "\t\tfasttimer_test_inner "), 1u);
    EXPECT_EQ(capture.count(XeError::LEVEL_INFO, "\t\t\tfasttimer_test_inner"), 0u);
    EXPECT_EQ(capture.count(XeError::LEVEL_INFO, " ms, 1 calls"), 2u);
    EXPECT_EQ(capture.count(XeError::LEVEL_INFO, "fasttimer_test_tiny"), 0u);
    EXPECT_EQ(capture.count(XeError::LEVEL_INFO, "root "), 1u);
}
