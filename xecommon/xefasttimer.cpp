#include "xefasttimer.h"

#include "xeerror.h"
#include "xemutex.h"
#include "xeprocessorinfo.h"
#include "xesdutil.h"
#include "xesdxmlformatter.h"
#include "xetimer.h"
#include "xetracerecording.h"
#include "xetracethreadrecorder.h"

#include <algorithm>
#include <chrono>
#include <iomanip>
#include <ostream>
#include <sstream>
#include <utility>

namespace XeTrace
{

namespace
{
using BlockTracker = StatType<TimeBlockAccumulator>::instance_tracker_t;

// Every time-block statistic is a block-timer handle.
const BlockTimerStatHandle& asBlock(const StatType<TimeBlockAccumulator>& stat)
{
    return static_cast<const BlockTimerStatHandle&>(stat);
}

TimeBlockTreeNode* treeNodeOf(const BlockTimerStatHandle* block)
{
    ThreadRecorder* recorder = currentThreadRecorder();
    return recorder && block ? recorder->getTreeNode(block->getIndex()) : nullptr;
}

std::deque<XeSD> sLogQueue;
XeMutex* sLogLock = nullptr;

// Both built blocks exist from static initialisation on, whichever part of
// the program asks first.
[[maybe_unused]] const bool sBlocksBuilt = (BlockTimer::rootBlock(), BlockTimer::processTimesBlock(), true);

U64 calibrateCountsPerSecond()
{
    // The processor information measures the time-stamp counter once for the
    // whole process; the fast timers read the same counter.
    const double rate = XeProcessorInfo().getCPUFrequency() * 1000000.0;
    if (rate < 1.0)
    {
        // Every conversion divides by the rate: assume a 1 GHz counter.
        XE_WARNS("FastTimers") << "Time-stamp counter calibration failed; assuming 1 GHz";
        return 1000000000ULL;
    }
    return static_cast<U64>(rate);
}
} // namespace

// ---------------------------------------------------------------------------
// Handles and tree nodes

TimeBlockTreeNode* BlockTimerStatHandle::getTreeNode() const
{
    return treeNodeOf(this);
}

const BlockTimerStatHandle* BlockTimerStatHandle::getParent() const
{
    const TimeBlockTreeNode* node = getTreeNode();
    return node ? node->mParent : nullptr;
}

BlockTimerStatHandle::child_list_t& BlockTimerStatHandle::getChildren() const
{
    TimeBlockTreeNode* node = getTreeNode();
    if (node)
    {
        return node->mChildren;
    }
    thread_local child_list_t sNone;
    sNone.clear();
    return sNone;
}

void TimeBlockTreeNode::setParent(const BlockTimerStatHandle* parent)
{
    XE_ASSERT(parent != mBlock);
    XE_ASSERT(parent != NULL);

    TimeBlockTreeNode* parentNode = treeNodeOf(parent);
    if (!parentNode)
    {
        return;
    }
    if (TimeBlockTreeNode* oldParentNode = treeNodeOf(mParent))
    {
        auto& siblings = oldParentNode->mChildren;
        auto found = std::find(siblings.begin(), siblings.end(), mBlock);
        if (found != siblings.end())
        {
            siblings.erase(found);
        }
    }
    mParent = parent;
    mBlock->getCurrentAccumulator().mParent = parent;
    parentNode->mChildren.push_back(mBlock);
    parentNode->mSortPending = true;
}

// ---------------------------------------------------------------------------
// Clock and built-in blocks

const BlockTimerStatHandle& BlockTimer::rootBlock()
{
    static BlockTimerStatHandle sRoot("root");
    return sRoot;
}

const BlockTimerStatHandle& BlockTimer::processTimesBlock()
{
    static BlockTimerStatHandle sProcessTimes("Process FastTimer Times", "");
    return sProcessTimes;
}

U64 BlockTimer::countsPerSecond()
{
    static const U64 sCountsPerSecond = calibrateCountsPerSecond();
    return sCountsPerSecond;
}

// ---------------------------------------------------------------------------
// Per-frame tree maintenance

void BlockTimer::attachNewBlocks()
{
    const BlockTimerStatHandle* root = &rootBlock();
    for (auto [name, stat] : BlockTracker::snapshot())
    {
        const BlockTimerStatHandle& block = asBlock(stat);
        TimeBlockTreeNode* node = block.getTreeNode();
        if (&block == root || !node)
        {
            continue;
        }
        if (node->mParent != root)
        {
            continue;
        }
        TimeBlockAccumulator& accumulator = block.getCurrentAccumulator();
        // A block that last ended inside an instance of itself (recursion
        // still running) says nothing about where it belongs.
        const BlockTimerStatHandle* enclosing = accumulator.mLastEnclosing;
        if (enclosing && enclosing != &block)
        {
            node->setParent(enclosing);
            accumulator.mParent = enclosing;
        }
        // Only a block still under the root drops the flag: the first sight
        // of a block may set it spuriously, while a placed block that ran
        // outside its parent is moved up by the tree update.
        accumulator.mOutsideParent = false;
    }
}

void BlockTimer::incrementalUpdateTimerTree()
{
    const BlockTimerStatHandle* root = &rootBlock();
    if (!root->getTreeNode())
    {
        return;
    }
    // Post-order walk: an entry is expanded once its children are pushed,
    // and visited when it comes back to the top.
    struct Pending
    {
        const BlockTimerStatHandle* mBlock;
        bool mExpanded;
    };
    std::vector<Pending> pending{{root, false}};
    while (!pending.empty())
    {
        Pending& top = pending.back();
        const BlockTimerStatHandle* block = top.mBlock;
        TimeBlockTreeNode* node = block->getTreeNode();
        if (!top.mExpanded)
        {
            top.mExpanded = true;
            if (node)
            {
                const auto children = node->mChildren;
                for (auto it = children.rbegin(); it != children.rend(); ++it)
                {
                    pending.push_back({*it, false});
                }
            }
            continue;
        }
        pending.pop_back();
        if (!node)
        {
            continue;
        }
        if (node->mSortPending)
        {
            std::sort(node->mChildren.begin(), node->mChildren.end(),
                      [](const BlockTimerStatHandle* a, const BlockTimerStatHandle* b)
                      { return a->getName() < b->getName(); });
        }
        TimeBlockAccumulator& accumulator = block->getCurrentAccumulator();
        if (block == root || !accumulator.mOutsideParent || !node->mParent)
        {
            continue;
        }
        const BlockTimerStatHandle* parent = node->mParent;
        const BlockTimerStatHandle* grandparent = parent->getParent();
        if (!grandparent)
        {
            grandparent = root;
        }
        XE_DEBUGS("FastTimers") << "Moving " << block->getName() << " from child of " << parent->getName()
                                << " to child of " << grandparent->getName();
        node->setParent(grandparent);
        accumulator.mParent = grandparent;
        accumulator.mOutsideParent = false;
        // The ancestors were re-parented under; their pending siblings still
        // get their turn.
        pending.erase(std::remove_if(pending.begin(), pending.end(), [](const Pending& p) { return p.mExpanded; }),
                      pending.end());
    }
}

void BlockTimer::flushRunningTimers()
{
    const U64 now = getCPUClockCount64();
    TimerStackRecord* record = threadTimerStack();
    if (!record)
    {
        return;
    }
    BlockTimer* timer = record->mRunningTimer;
    while (timer && timer->mParentTimerData.mRunningTimer != timer)
    {
        const U64 delta = now - timer->mStartTicks;
        timer->mStartTicks = now;
        TimeBlockAccumulator& accumulator = record->mRunningBlock->getCurrentAccumulator();
        accumulator.mTotalTicks += delta;
        accumulator.mSelfTicks += delta - record->mChildTicks;
        record->mChildTicks = 0;
        record = &timer->mParentTimerData;
        record->mChildTicks += delta;
        timer = record->mRunningTimer;
    }
}

void BlockTimer::processFrameTimes()
{
    BlockTimer timer(processTimesBlock());
    get_timestamp();
    attachNewBlocks();
    incrementalUpdateTimerTree();
    flushRunningTimers();
    for (auto [name, stat] : BlockTracker::snapshot())
    {
        TimeBlockAccumulator& accumulator = asBlock(stat).getCurrentAccumulator();
        accumulator.mLastEnclosing = nullptr;
        accumulator.mOutsideParent = false;
    }
}

// ---------------------------------------------------------------------------
// Performance log

void BlockTimer::logStats()
{
    if (!sStatsLogOn)
    {
        return;
    }
    static U64 sCalls = 0;
    if (sCalls % 100 == 0)
    {
        const U64 clock = getCPUClockCount64();
        const double mhz = static_cast<double>(countsPerSecond()) / 1000000.0;
        XE_DEBUGS("FastTimers") << "countsPerSecond: " << countsPerSecond();
        XE_DEBUGS("FastTimers") << "XeProcessorInfo().getCPUFrequency() " << mhz << "MHz";
        XE_DEBUGS("FastTimers") << "getCPUClockCount32() " << static_cast<std::uint32_t>(clock >> 8);
        XE_DEBUGS("FastTimers") << "getCPUClockCount64() " << clock;
        XE_DEBUGS("FastTimers") << "elapsed sec " << static_cast<double>(clock) / (mhz * 1000.0 * 1000.0);
    }
    ++sCalls;

    Recording& last = threadFrameRecording().lastPeriod();
    XeSD document = XeSD::newMap();
    F64 total = 0.0;
    for (auto [name, stat] : BlockTracker::snapshot())
    {
        const BlockTimerStatHandle& block = asBlock(stat);
        const F64 seconds = last.getSum(block);
        XeSD& entry = document[block.getName()];
        entry["Time"] = XeSD(seconds);
        entry["Calls"] = XeSD(static_cast<XeSD::Integer>(last.getCallCount(block)));
        total += seconds;
    }
    XeSD& totalEntry = document["Total"];
    totalEntry["Time"] = XeSD(total);
    totalEntry["Calls"] = XeSD(static_cast<XeSD::Integer>(1));

    XeMutexLock lock(sLogLock);
    sLogQueue.push_back(std::move(document));
}

void BlockTimer::queueLogDocument(const XeSD& document)
{
    // The caller may keep sharing parts of its tree; the log thread gets a
    // tree of its own.
    XeSD copy = xesd_clone(document);
    XeMutexLock lock(sLogLock);
    sLogQueue.push_back(std::move(copy));
}

void BlockTimer::writeLog(std::ostream& os)
{
    // The producers keep pushing while this writes: the pending documents are
    // taken out under the lock and written without it.
    std::deque<XeSD> pending;
    {
        XeMutexLock lock(sLogLock);
        pending.swap(sLogQueue);
    }
    XeSDXMLFormatter formatter;
    for (const XeSD& document : pending)
    {
        formatter.format(document, os, XeSDFormatter::FORMAT_PLAIN);
    }
}

void BlockTimer::setLogMutex(XeMutex* mutex)
{
    sLogLock = mutex;
}

std::size_t BlockTimer::queuedLogDocuments()
{
    XeMutexLock lock(sLogLock);
    return sLogQueue.size();
}

void BlockTimer::dumpCurTimes()
{
    const BlockTimerStatHandle* root = &rootBlock();
    if (!root->getTreeNode())
    {
        return;
    }
    Recording& last = threadFrameRecording().lastPeriod();
    std::vector<const BlockTimerStatHandle*> pending{root};
    while (!pending.empty())
    {
        const BlockTimerStatHandle* block = pending.back();
        pending.pop_back();
        const auto& children = block->getChildren();
        for (auto it = children.rbegin(); it != children.rend(); ++it)
        {
            pending.push_back(*it);
        }

        const F64 seconds = last.getSum(*block);
        if (seconds < 0.00010000000149011613)
        {
            continue;
        }
        std::ostringstream line;
        std::size_t depth = 0;
        for (const BlockTimerStatHandle* at = block; at && at->getParent() && at->getParent() != at;
             at = at->getParent())
        {
            line << '\t';
            // A cycle would never end; the tree is far shallower than this.
            if (++depth > 1000)
            {
                break;
            }
        }
        line << block->getName() << " " << std::setprecision(3) << seconds * 1000.0 << " ms, "
             << last.getCallCount(*block) << " calls";
        XE_INFOS() << line.str();
    }
}

} // namespace XeTrace
