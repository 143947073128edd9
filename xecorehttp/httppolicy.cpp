#include "httppolicy.h"

#include "httpoprequest.h"

#include "xeerror.h"

#include <algorithm>

namespace XeCore
{
HttpPolicy::HttpPolicy(HttpService* service) : mService(service)
{
    mClasses.push_back(std::make_unique<ClassState>());
}

HttpPolicy::~HttpPolicy()
{
    cancelAllQueued();
}

policy_t HttpPolicy::addPolicyClass()
{
    if (mClasses.size() >= HTTP_POLICY_CLASS_LIMIT)
    {
        return POLICY_CLASS_INVALID;
    }
    mClasses.push_back(std::make_unique<ClassState>());
    return static_cast<policy_t>(mClasses.size() - 1);
}

HttpPolicyClassOptions& HttpPolicy::getClassOptions(policy_t pclass)
{
    if (pclass >= mClasses.size())
    {
        XE_ERRS() << "ASSERT (" << "pclass >= 0 && pclass < mClasses.size()" << ")";
    }
    return mClasses[pclass]->mOptions;
}

void HttpPolicy::addOp(const opReqPtr_t& op)
{
    const policy_t pclass = op->getPolicyClass();
    if (pclass >= mClasses.size())
    {
        // The facade refuses such requests; never index past the list.
        op->setStatus(HttpStatus(HttpStatus::TYPE_CORE, CORE_INVALID_ARG));
        op->addAsReply();
        return;
    }
    op->mRetries = 0;
    op->mRetries503 = 0;
    mClasses[pclass]->mReadyQueue.push_back(op);
}

HttpService::ELoopSpeed HttpPolicy::processReadyQueue()
{
    return HttpService::LOOP_IDLE;
}

bool HttpPolicy::cancelQueued(HttpHandle handle)
{
    for (auto& state : mClasses)
    {
        auto& queue = state->mReadyQueue;
        const auto it = std::find_if(queue.begin(), queue.end(), [handle](const opReqPtr_t& op)
                                     { return op->getOrCreateHandle() == handle; });
        if (it != queue.end())
        {
            opReqPtr_t op = *it;
            queue.erase(it);
            op->cancelOp();
            return true;
        }
    }
    return false;
}

void HttpPolicy::cancelAllQueued()
{
    for (auto& state : mClasses)
    {
        while (!state->mReadyQueue.empty())
        {
            opReqPtr_t op = state->mReadyQueue.front();
            state->mReadyQueue.pop_front();
            op->cancelOp();
        }
    }
}

std::size_t HttpPolicy::readyCount(policy_t pclass) const
{
    return pclass < mClasses.size() ? mClasses[pclass]->mReadyQueue.size() : 0;
}
} // namespace XeCore
