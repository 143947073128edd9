#include "xethread.h"

#include "xeapr.h"
#include "xecallstacks.h"
#include "xeerror.h"
#include "xeexception.h"
#include "xemutex.h"
#include "xetracethreadrecorder.h"
#include "workqueue.h"

#include <pthread.h>

#include <condition_variable>
#include <mutex>
#include <new>
#include <system_error>
#include <vector>

struct XeThread::ExitState
{
    std::mutex mMutex;
    std::condition_variable mExited;
    bool mDone = false;      // the body has returned and the entry has finished with the object
    bool mAbandoned = false; // shutdown gave up waiting: the object may be gone
};

namespace
{
// The kernel keeps at most 15 bytes of a thread's name; mName keeps it whole.
void nameThisThread(const std::string& name)
{
    pthread_setname_np(pthread_self(), name.substr(0, 15).c_str());
}

// What a thread that outlived its shutdown may still use stays allocated and
// reachable for the life of the process.
struct Abandoned
{
    XeCondition* mCondition;
    XeMutex* mLock;
    std::unique_ptr<std::thread> mThread;
};

void keepForever(Abandoned abandoned)
{
    static std::mutex* sMutex = new std::mutex;
    static auto* sKept = new std::vector<Abandoned>;
    std::lock_guard<std::mutex> guard(*sMutex);
    sKept->push_back(std::move(abandoned));
}

void logOutOfMemoryOnMainThread()
{
    XE_ERRS("THREAD") << "Out of memory in a thread";
}
} // namespace

XeThread::XeThread(const std::string& name)
    : mName(name), mRunCondition(new XeCondition), mDataLock(new XeMutex)
{
}

XeThread::~XeThread()
{
    XeThread::shutdown();
    delete mLocalAPRFilePool;
    mLocalAPRFilePool = nullptr;
}

uint32_t XeThread::currentID()
{
    return XeMutex::currentThreadId();
}

void XeThread::yield()
{
    std::this_thread::yield();
}

void XeThread::start()
{
    mStatus.store(RUNNING);
    auto state = std::make_shared<ExitState>();
    try
    {
        mThread = std::make_unique<std::thread>(&XeThread::threadEntry, this, state);
    }
    catch (const std::system_error& error)
    {
        mStatus.store(STOPPED);
        XE_WARNS("THREAD") << "failed to start thread " << mName << " " << error.what();
        return;
    }
    mExitState = std::move(state);
    mNativeHandle = mThread->native_handle();
    // Never joined: shutdown waits on the exit state instead, with a limit.
    mThread->detach();
}

void XeThread::threadEntry(XeThread* self, std::shared_ptr<ExitState> state)
{
    nameThisThread(self->mName);
    self->mID.store(currentID());

    std::unique_ptr<XeTrace::ThreadRecorder> recorder;
    if (XeTrace::ThreadRecorder* main = XeTrace::mainRecorder())
    {
        recorder = std::make_unique<XeTrace::ThreadRecorder>(*main);
    }
    self->mRecorder.store(recorder.get());

    self->tryRun();

    std::lock_guard<std::mutex> guard(state->mMutex);
    const bool abandoned = state->mAbandoned;
    if (!abandoned)
    {
        self->mRecorder.store(nullptr);
    }
    recorder.reset();
    if (!abandoned)
    {
        // The last touch of the object: its owner may destroy it from here on.
        self->mStatus.store(STOPPED);
    }
    state->mDone = true;
    state->mExited.notify_all();
}

void XeThread::tryRun()
{
    try
    {
        run();
    }
    catch (const XeContinueError& error)
    {
        XE_WARNS("THREAD") << "ContinueException on thread '" << mName << "'. Error what is: '"
                           << error.what() << "'";
        XeError::XeCallStacks::print();
        reportUnhandledException(__FILE__, __LINE__, __func__, "XeThread");
    }
    catch (const std::bad_alloc&)
    {
        XE_WARNS("THREAD") << "Out of memory in a thread: " << mName;
        // The error record ends the program; raising it on the main thread
        // lets the main loop be the one that stops it.
        Xe::WorkQueue::ptr_t mainloop = Xe::WorkQueue::getInstance("mainloop");
        if (!mainloop || !mainloop->post(&logOutOfMemoryOnMainThread))
        {
            // Nobody would ever run the item: report it here.
            logOutOfMemoryOnMainThread();
        }
    }
}

void XeThread::lockData()
{
    mDataLock->lock();
}

void XeThread::unlockData()
{
    mDataLock->unlock();
}

bool XeThread::shouldSleep()
{
    return getStatus() == RUNNING && (mPaused.load() || !runCondition());
}

void XeThread::checkPause()
{
    XeMutexLock data(mDataLock);
    while (shouldSleep())
    {
        // The condition is taken before the data lock is given up, and every
        // waker signals while holding both, so a wake between the test and
        // the wait cannot slip by.
        mRunCondition->lock();
        mDataLock->unlock();
        mRunCondition->waitLocked();
        mRunCondition->unlock();
        mDataLock->lock();
    }
}

void XeThread::unpause()
{
    mPaused.store(false);
    wake();
}

void XeThread::wake()
{
    XeMutexLock data(mDataLock);
    if (mRunCondition && !shouldSleep())
    {
        XeMutexLock condition(mRunCondition);
        mRunCondition->signal();
    }
}

void XeThread::setQuitting()
{
    XeMutexLock data(mDataLock);
    quitLocked();
}

void XeThread::quitLocked()
{
    int32_t running = RUNNING;
    mStatus.compare_exchange_strong(running, QUITTING);
    if (mRunCondition)
    {
        XeMutexLock condition(mRunCondition);
        mRunCondition->broadcast();
    }
}

void XeThread::shutdown()
{
    if (mAbandoned)
    {
        // The runaway thread may still use the condition and the lock.
        return;
    }
    if (mThread)
    {
        if (!isStopped())
        {
            setQuitting();
        }
        std::unique_lock<std::mutex> guard(mExitState->mMutex);
        if (!mExitState->mExited.wait_for(guard, mShutdownTimeout, [this] { return mExitState->mDone; }))
        {
            mExitState->mAbandoned = true;
            guard.unlock();
            abandonRunawayThread();
            return;
        }
        guard.unlock();
        mThread.reset();
        mExitState.reset();
    }
    delete mRunCondition;
    mRunCondition = nullptr;
    delete mDataLock;
    mDataLock = nullptr;
    if (XeTrace::ThreadRecorder* recorder = mRecorder.exchange(nullptr))
    {
        if (XeTrace::ThreadRecorder* main = XeTrace::mainRecorder())
        {
            main->removeChild(recorder);
        }
    }
}

void XeThread::abandonRunawayThread()
{
    XE_WARNS("THREAD") << "thread " << mName << " did not stop within "
                       << mShutdownTimeout.count() << " ms; it is left running";
    // The thread still owns and will delete its recorder when its body ends.
    mRecorder.store(nullptr);
    // The object keeps pointing at the condition and the lock, which the
    // thread may reach through it while the object lives.
    keepForever({mRunCondition, mDataLock, std::move(mThread)});
    mAbandoned = true;
    mStatus.store(STOPPED);
}
