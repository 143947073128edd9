#include "httpreplyqueue.h"

#include "xeerror.h"

namespace XeCore
{
void HttpReplyQueue::addOp(const HttpOperation::ptr_t& op)
{
    std::lock_guard<std::mutex> lock(mMutex);
    mQueue.push_back(op);
}

HttpOperation::ptr_t HttpReplyQueue::fetchOp()
{
    std::lock_guard<std::mutex> lock(mMutex);
    if (mQueue.empty())
    {
        return HttpOperation::ptr_t();
    }
    HttpOperation::ptr_t op = std::move(mQueue.front());
    mQueue.erase(mQueue.begin());
    return op;
}

void HttpReplyQueue::fetchAll(OpContainer& ops)
{
    XE_ASSERT(ops.empty());
    std::lock_guard<std::mutex> lock(mMutex);
    if (!mQueue.empty())
    {
        mQueue.swap(ops);
    }
}
} // namespace XeCore
