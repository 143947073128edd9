#pragma once

// The one queue through which every request object hands operations to the
// service thread. The service thread blocks on it when it has nothing else
// to do; an operation added to an empty queue wakes it.

#include "httpoperation.h"
#include "httpstatus.h"
#include "refcounted.h"

#include <condition_variable>
#include <mutex>
#include <vector>

namespace XeCore
{
class HttpRequestQueue : public XeCoreInt::RefCounted
{
public:
    typedef std::vector<HttpOperation::ptr_t> OpContainer;

    // Creates the process's queue; a second one is a fatal error.
    static void init();
    // Drops the process's reference; holders keep the queue alive.
    static void term();
    static HttpRequestQueue* instanceOf() { return sInstance; }

    // Success, or CORE_SHUTTING_DOWN once the queue has been stopped.
    HttpStatus addOp(const HttpOperation::ptr_t& op);
    // Hands over everything queued; with wait, blocks while the queue is
    // empty and not stopped. ops must come in empty.
    void fetchAll(bool wait, OpContainer& ops);
    // True for the call that stopped the queue.
    bool stopQueue();

protected:
    HttpRequestQueue() = default;
    ~HttpRequestQueue() override = default;

private:
    static HttpRequestQueue* sInstance;

    OpContainer mQueue;
    std::mutex mQueueMutex;
    std::condition_variable mQueueCV;
    bool mQueueStopped = false;
};
} // namespace XeCore
