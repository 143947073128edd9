#pragma once

// Block timers: how much CPU time named blocks of code take, with and without
// the blocks they call, counted in time-stamp-counter ticks.
//
//   static XeTrace::BlockTimerStatHandle sFTMDraw("Draw");
//   void draw()
//   {
//       XeTrace::BlockTimer timer(sFTMDraw); // times the rest of the scope
//       ...
//   }
//
// Each thread with a thread recorder keeps a stack of running timers; a
// block's self time excludes the timers started inside it. From the observed
// nesting the per-frame processing learns a tree of blocks (which block
// usually runs inside which). The performance log is a queue of documents
// that the application's log thread writes out.

#include "xesd.h"
#include "xetrace.h"

#include <cstdint>
#include <deque>
#include <iosfwd>
#include <string>
#include <vector>

#include <x86intrin.h>

class XeMutex;

namespace XeTrace
{
class BlockTimer;

// The innermost running timer of a thread and what it has seen so far.
struct TimerStackRecord
{
    BlockTimer* mRunningTimer = nullptr;
    const BlockTimerStatHandle* mRunningBlock = nullptr;
    U64 mChildTicks = 0; // spent in timers that ran inside the running one
};

// The place of one block in the calling thread's timer tree.
class TimeBlockTreeNode
{
public:
    // Moves the block under parent in this thread's tree. The block itself or
    // null as parent is a fatal error.
    void setParent(const BlockTimerStatHandle* parent);

    const BlockTimerStatHandle* mBlock = nullptr;
    const BlockTimerStatHandle* mParent = nullptr;
    std::vector<const BlockTimerStatHandle*> mChildren;
    bool mFolded = true;       // for the fast-timer view
    bool mSortPending = false; // sort the children by name at the next tree update
};

namespace detail
{
// The calling thread's timer stack record; set by its thread recorder.
inline thread_local TimerStackRecord* tTimerStack = nullptr;
} // namespace detail

inline TimerStackRecord* threadTimerStack()
{
    return detail::tTimerStack;
}

// Times its scope on the calling thread. Starting and stopping take a few
// memory operations and one time-stamp read: no locks, no allocation.
class BlockTimer
{
public:
    explicit BlockTimer(const BlockTimerStatHandle& block);
    ~BlockTimer();
    BlockTimer(const BlockTimer&) = delete;
    BlockTimer& operator=(const BlockTimer&) = delete;

    // The block at the base of every thread's timer stack, "root".
    static const BlockTimerStatHandle& rootBlock();
    // The block that times processFrameTimes, "Process FastTimer Times".
    static const BlockTimerStatHandle& processTimesBlock();

    static U64 getCPUClockCount64() { return __rdtsc(); }
    static std::uint32_t getCPUClockCount32() { return static_cast<std::uint32_t>(__rdtsc() >> 8); }
    // Time-stamp-counter ticks per second, measured once on first use. The
    // CPU's reported frequency varies with power management, so the counter
    // is calibrated against the monotonic clock instead; never 0.
    static U64 countsPerSecond();

    // Once per frame on the main thread: learns the tree from the frame's
    // nesting and flushes the running timers into the current accumulators.
    static void processFrameTimes();
    // Attaches blocks still under the root under the block that enclosed them.
    static void attachNewBlocks();
    // Sorts pending child lists and moves every block that ran outside its
    // tree parent up one level.
    static void incrementalUpdateTimerTree();
    // Adds the ticks of the running timers so far without stopping them.
    static void flushRunningTimers();

    // Queues one document of the last frame's block times when performance
    // logging is on.
    static void logStats();
    // Queues a copy of the document on the performance log.
    static void queueLogDocument(const XeSD& document);
    // Writes every queued document to the stream as XML and removes it.
    static void writeLog(std::ostream& os);
    // The lock shared by the producers and the log thread; null for none.
    static void setLogMutex(XeMutex* mutex);
    // Logs the last frame's time of every block of the tree, indented by depth.
    static void dumpCurTimes();
    // How many documents wait on the performance log.
    static std::size_t queuedLogDocuments();

    static inline bool sStatsLogOn = false;  // "LogPerformance"
    static inline bool sMetricLogOn = false; // "LogMetrics" not empty
    static inline std::string sStatsLogName; // the log file's stem

private:
    U64 mStartTicks = 0;
    TimerStackRecord mParentTimerData; // the stack record as it was when this timer started

    friend class ThreadRecorder;
};

inline BlockTimer::BlockTimer(const BlockTimerStatHandle& block)
{
    TimerStackRecord* record = threadTimerStack();
    if (!record)
    {
        return;
    }
    TimeBlockAccumulator& accumulator = block.getCurrentAccumulator();
    ++accumulator.mRunningCount;
    if (accumulator.mParent && accumulator.mParent->getCurrentAccumulator().mRunningCount == 0)
    {
        accumulator.mOutsideParent = true;
    }
    mParentTimerData = *record;
    record->mRunningTimer = this;
    record->mRunningBlock = &block;
    record->mChildTicks = 0;
    mStartTicks = getCPUClockCount64();
}

inline BlockTimer::~BlockTimer()
{
    const U64 total = getCPUClockCount64() - mStartTicks;
    TimerStackRecord* record = threadTimerStack();
    // A timer that started before the thread had a stack (or after it went)
    // must not pop somebody else's record.
    if (!record || record->mRunningTimer != this)
    {
        return;
    }
    TimeBlockAccumulator& accumulator = record->mRunningBlock->getCurrentAccumulator();
    ++accumulator.mCallCount;
    accumulator.mTotalTicks += total;
    accumulator.mSelfTicks += total - record->mChildTicks;
    --accumulator.mRunningCount;
    accumulator.mLastEnclosing = mParentTimerData.mRunningBlock;
    mParentTimerData.mChildTicks += total;
    *record = mParentTimerData;
}

} // namespace XeTrace
