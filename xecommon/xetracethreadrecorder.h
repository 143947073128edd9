#pragma once

// The statistics recorder of one thread. It keeps the stack of recordings
// active on the thread and routes every recorded value into the partial group
// of the most recently activated one; partial data moves down the stack and
// into the recordings' own groups when they are queried or stopped. It also
// owns the thread's root block timer and its copy of the timer tree.
//
// The main recorder is made once at start-up (installMasterRecorder); every
// other thread that records builds a child recorder with the main one as
// parent when it starts and destroys it when its work ends. Once per frame
// the main recorder gathers its children's hand-over data.

#include "xefasttimer.h"
#include "xemutex.h"
#include "xetrace.h"

#include <cstddef>
#include <list>
#include <memory>
#include <vector>

namespace XeTrace
{

class ThreadRecorder
{
public:
    static constexpr std::size_t npos = static_cast<std::size_t>(-1);

    // The main recorder; becomes the calling thread's recorder.
    ThreadRecorder();
    // A child recorder of parent; becomes the calling thread's recorder.
    explicit ThreadRecorder(ThreadRecorder& parent);
    ~ThreadRecorder();

    ThreadRecorder(const ThreadRecorder&) = delete;
    ThreadRecorder& operator=(const ThreadRecorder&) = delete;

    // Puts target on top of the stack; values recorded from now on gather in
    // the returned partial group, which starts with the last values of the
    // group it takes over from.
    AccumulatorBufferGroup* activate(AccumulatorBufferGroup* target);
    // Moves the gathered data down the stack and into the targets, down to
    // target's entry; its position, or npos when target is not active here.
    std::size_t bringUpToDate(AccumulatorBufferGroup* target);
    // Brings everything up to date and takes target off the stack. A target
    // not active on this thread is only warned about; an empty stack is fatal.
    void deactivate(AccumulatorBufferGroup* target);

    // Merges every child's hand-over data into the newest partial group.
    void gatherFromChildren();
    void removeChild(ThreadRecorder* child);

    // The thread's tree node of a block-timer slot; null beyond the slots
    // that existed when the recorder was made.
    TimeBlockTreeNode* getTreeNode(std::size_t index);

    // What the parent gathers from this recorder; written under its mutex.
    AccumulatorBufferGroup& getHandOverBuffers() { return mHandOverBuffers; }
    XeMutex& getHandOverMutex() { return mHandOverMutex; }

    // The partial group that the newest entry gathers into, or null.
    AccumulatorBufferGroup* newestPartial();
    std::size_t activeRecordingCount() const { return mActiveRecordings.size(); }

private:
    struct ActiveRecording
    {
        explicit ActiveRecording(AccumulatorBufferGroup* target) : mTarget(target) {}
        // The target takes the partial data; the partial keeps only what the
        // next span continues from.
        void movePartialToTarget();

        AccumulatorBufferGroup* mTarget; // the recording's group, not owned
        AccumulatorBufferGroup mPartial;
    };

    void init();
    // Syncs the newest partial group and the running timers.
    void syncNewest();

    AccumulatorBufferGroup mThreadBuffers;
    TimerStackRecord mTimerStack;
    std::vector<std::unique_ptr<ActiveRecording>> mActiveRecordings;
    std::unique_ptr<BlockTimer> mBaseTimer;
    std::unique_ptr<TimeBlockTreeNode[]> mTreeNodes;
    std::size_t mTreeNodeCount = 0;
    std::list<ThreadRecorder*> mChildren;
    XeMutex mChildrenMutex;
    XeMutex mHandOverMutex;
    AccumulatorBufferGroup mHandOverBuffers;
    ThreadRecorder* mUpstream = nullptr;
};

// The calling thread's recorder, or null.
ThreadRecorder* currentThreadRecorder();
// The process-wide main recorder, or null.
ThreadRecorder* mainRecorder();
void setMainRecorder(ThreadRecorder* recorder);
// Start-up's name for setMainRecorder.
inline void installMasterRecorder(ThreadRecorder* recorder)
{
    setMainRecorder(recorder);
}

} // namespace XeTrace
