#pragma once

// The service's worker thread. It starts at construction, holds a reference
// on its own object while it runs, and can be waited for with a deadline.
// The object never joins in its destructor: it detaches.

#include "refcounted.h"

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace XeCoreInt
{
class HttpThread : public RefCounted
{
public:
    typedef std::function<void(HttpThread*)> thread_func_t;

    explicit HttpThread(thread_func_t threadFunc);

    // True once the thread function has returned (the thread is then
    // joined); false when the limit ran out first.
    bool timedJoin(std::chrono::milliseconds limit);

protected:
    ~HttpThread() override;

private:
    void run();

    thread_func_t mThreadFunc;
    std::mutex mMutex;
    std::condition_variable mFinishedCV;
    bool mFinished = false;
    std::thread mThread;
};
} // namespace XeCoreInt
