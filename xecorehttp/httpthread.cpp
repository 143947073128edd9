#include "httpthread.h"

namespace XeCoreInt
{
HttpThread::HttpThread(thread_func_t threadFunc) : mThreadFunc(std::move(threadFunc))
{
    // The thread's own reference keeps the object alive until it ends,
    // whoever drops theirs first.
    addRef();
    mThread = std::thread([this] { run(); });
}

HttpThread::~HttpThread()
{
    if (mThread.joinable())
    {
        mThread.detach();
    }
}

void HttpThread::run()
{
    mThreadFunc(this);
    {
        std::lock_guard<std::mutex> lock(mMutex);
        mFinished = true;
    }
    mFinishedCV.notify_all();
    release();
}

bool HttpThread::timedJoin(std::chrono::milliseconds limit)
{
    {
        std::unique_lock<std::mutex> lock(mMutex);
        if (!mFinishedCV.wait_for(lock, limit, [this] { return mFinished; }))
        {
            return false;
        }
    }
    if (mThread.joinable() && mThread.get_id() != std::this_thread::get_id())
    {
        mThread.join();
    }
    return true;
}
} // namespace XeCoreInt
