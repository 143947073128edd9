#include "xetracethreadrecorder.h"

#include "xeerror.h"

#include <algorithm>
#include <atomic>

namespace XeTrace
{

namespace
{
thread_local ThreadRecorder* tThreadRecorder = nullptr;
std::atomic<ThreadRecorder*> sMainRecorder{nullptr};
} // namespace

ThreadRecorder* currentThreadRecorder()
{
    return tThreadRecorder;
}

ThreadRecorder* mainRecorder()
{
    return sMainRecorder.load();
}

void setMainRecorder(ThreadRecorder* recorder)
{
    sMainRecorder.store(recorder);
}

void ThreadRecorder::ActiveRecording::movePartialToTarget()
{
    mTarget->append(mPartial);
    mPartial.reset(&mPartial);
}

ThreadRecorder::ThreadRecorder()
{
    init();
}

ThreadRecorder::ThreadRecorder(ThreadRecorder& parent) : mUpstream(&parent)
{
    init();
    XeMutexLock lock(&parent.mChildrenMutex);
    parent.mChildren.push_back(this);
}

void ThreadRecorder::init()
{
    detail::tTimerStack = &mTimerStack;
    tThreadRecorder = this;

    const BlockTimerStatHandle& root = BlockTimer::rootBlock();
    mTimerStack.mRunningBlock = &root;
    mTimerStack.mRunningTimer = nullptr;
    mTimerStack.mChildTicks = 0;

    mTreeNodeCount = AccumulatorBuffer<TimeBlockAccumulator>::getSlotCount();
    mTreeNodes = std::make_unique<TimeBlockTreeNode[]>(mTreeNodeCount);

    activate(&mThreadBuffers);

    // Every block starts under the root until the frames show where it runs.
    for (auto [name, stat] : StatType<TimeBlockAccumulator>::instance_tracker_t::snapshot())
    {
        const auto& block = static_cast<const BlockTimerStatHandle&>(stat);
        TimeBlockTreeNode* node = getTreeNode(block.getIndex());
        if (!node)
        {
            continue;
        }
        node->mBlock = &block;
        node->mParent = &root;
        block.getCurrentAccumulator().mParent = &root;
    }

    mBaseTimer = std::make_unique<BlockTimer>(root);
    mTimerStack.mRunningTimer = mBaseTimer.get();
    root.getCurrentAccumulator().mRunningCount = 1;
}

ThreadRecorder::~ThreadRecorder()
{
    if (detail::tTimerStack == &mTimerStack)
    {
        detail::tTimerStack = nullptr;
    }
    deactivate(&mThreadBuffers);
    mBaseTimer.reset();
    mActiveRecordings.clear();
    if (tThreadRecorder == this)
    {
        tThreadRecorder = nullptr;
    }
    mTreeNodes.reset();
    mTreeNodeCount = 0;
    if (mUpstream)
    {
        mUpstream->removeChild(this);
    }
    // Any recorder still naming this one as parent would dangle.
    if (mainRecorder() == this)
    {
        setMainRecorder(nullptr);
    }
}

TimeBlockTreeNode* ThreadRecorder::getTreeNode(std::size_t index)
{
    return index < mTreeNodeCount ? &mTreeNodes[index] : nullptr;
}

AccumulatorBufferGroup* ThreadRecorder::newestPartial()
{
    return mActiveRecordings.empty() ? nullptr : &mActiveRecordings.back()->mPartial;
}

void ThreadRecorder::syncNewest()
{
    mActiveRecordings.back()->mPartial.sync();
    BlockTimer::flushRunningTimers();
}

AccumulatorBufferGroup* ThreadRecorder::activate(AccumulatorBufferGroup* target)
{
    auto entry = std::make_unique<ActiveRecording>(target);
    if (!mActiveRecordings.empty())
    {
        syncNewest();
        mActiveRecordings.back()->mPartial.carryInto(&entry->mPartial);
    }
    mActiveRecordings.push_back(std::move(entry));
    AccumulatorBufferGroup* partial = &mActiveRecordings.back()->mPartial;
    partial->makeCurrent();
    return partial;
}

std::size_t ThreadRecorder::bringUpToDate(AccumulatorBufferGroup* target)
{
    if (mActiveRecordings.empty())
    {
        return npos;
    }
    syncNewest();
    for (std::size_t i = mActiveRecordings.size(); i-- > 0;)
    {
        ActiveRecording& entry = *mActiveRecordings[i];
        // Older recordings also see what was recorded while newer ones ran.
        if (i > 0)
        {
            mActiveRecordings[i - 1]->mPartial.append(entry.mPartial);
        }
        entry.movePartialToTarget();
        if (entry.mTarget == target)
        {
            return i;
        }
    }
    XE_WARNS() << "Recording not active on this thread";
    return npos;
}

void ThreadRecorder::deactivate(AccumulatorBufferGroup* target)
{
    if (mActiveRecordings.empty())
    {
        XE_ERRS() << "ASSERT (recording_it != mActiveRecordings.end())";
    }
    const std::size_t position = bringUpToDate(target);
    if (position == npos)
    {
        // Not ours: the stack stays as it is.
        return;
    }
    std::unique_ptr<ActiveRecording> entry = std::move(mActiveRecordings[position]);
    mActiveRecordings.erase(mActiveRecordings.begin() + static_cast<std::ptrdiff_t>(position));
    if (entry->mPartial.isCurrent())
    {
        if (mActiveRecordings.empty())
        {
            AccumulatorBufferGroup::clearCurrent();
        }
        else
        {
            mActiveRecordings.back()->mPartial.makeCurrent();
        }
    }
}

void ThreadRecorder::gatherFromChildren()
{
    if (mActiveRecordings.empty())
    {
        return;
    }
    XeMutexLock childrenLock(&mChildrenMutex);
    AccumulatorBufferGroup& newest = mActiveRecordings.back()->mPartial;
    newest.sync();
    for (ThreadRecorder* child : mChildren)
    {
        XeMutexLock handOverLock(&child->mHandOverMutex);
        newest.merge(child->mHandOverBuffers);
        child->mHandOverBuffers.reset();
    }
}

void ThreadRecorder::removeChild(ThreadRecorder* child)
{
    XeMutexLock lock(&mChildrenMutex);
    mChildren.remove(child);
}

} // namespace XeTrace
