#pragma once

// One per request object: the service thread appends finished operations,
// the owning thread takes them out in the order they finished.

#include "httpoperation.h"

#include <memory>
#include <mutex>
#include <vector>

namespace XeCore
{
class HttpReplyQueue
{
public:
    typedef std::shared_ptr<HttpReplyQueue> ptr_t;
    typedef std::vector<HttpOperation::ptr_t> OpContainer;

    HttpReplyQueue() = default;
    virtual ~HttpReplyQueue() = default;
    HttpReplyQueue(const HttpReplyQueue&) = delete;
    HttpReplyQueue& operator=(const HttpReplyQueue&) = delete;

    void addOp(const HttpOperation::ptr_t& op);
    // The oldest finished operation, or empty.
    HttpOperation::ptr_t fetchOp();
    // Hands over everything queued, in order; ops must come in empty.
    void fetchAll(OpContainer& ops);

private:
    std::mutex mMutex;
    OpContainer mQueue;
};
} // namespace XeCore
