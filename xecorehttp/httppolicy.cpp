#include "httppolicy.h"

#include "httplibcurl.h"
#include "httpoprequest.h"
#include "httpstats.h"

#include "xeerror.h"
#include "xetimer.h"

#include <algorithm>

namespace XeCore
{
namespace
{
// Retries beyond this count no longer double the back-off.
constexpr int kMaxBackoffDoublings = 10;
// A server's Retry-After is followed only when it is shorter than this.
constexpr std::int32_t kMaxExternalRetrySecs = 30;
constexpr std::uint64_t kThrottleWindowUsecs = 1000000;
} // namespace

bool HttpPolicyClassState::RetryLater::operator()(const opReqPtr_t& a, const opReqPtr_t& b) const
{
    return a->mRetryTime > b->mRetryTime;
}

HttpPolicy::HttpPolicy(HttpService* service) : mService(service)
{
    mClasses.push_back(std::make_unique<HttpPolicyClassState>());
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
    mClasses.push_back(std::make_unique<HttpPolicyClassState>());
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
    const std::uint64_t now = XeTimer::totalMicroseconds();
    HttpService::ELoopSpeed result = HttpService::LOOP_IDLE;
    HttpLibcurl& transport = mService->getTransport();
    for (std::size_t pclass = 0; pclass < mClasses.size(); ++pclass)
    {
        HttpPolicyClassState& state = *mClasses[pclass];
        if (state.mStallStaging)
        {
            result = HttpService::LOOP_BUSY;
            continue;
        }
        if (state.mReadyQueue.empty() && state.mRetryQueue.empty())
        {
            continue;
        }
        const HttpPolicyClassOptions& options = state.mOptions;
        const bool throttled = options.mThrottleRate > 0;
        if (throttled && now < state.mThrottleEnd && state.mThrottleLeft <= 0)
        {
            result = HttpService::LOOP_BUSY;
            continue;
        }
        int active = transport.getActiveCountInClass(static_cast<int>(pclass));
        int slots = (options.mPipelining > 1 ? options.mPipelining * options.mPerHostConnectionLimit
                                             : options.mConnectionLimit) -
                    active;

        // Counts one started request; false when the class may start no more
        // in this pass.
        const auto countStarted = [&]()
        {
            ++state.mRequestCount;
            --slots;
            if (throttled)
            {
                if (now >= state.mThrottleEnd)
                {
                    XE_DEBUGS("CoreHttp") << "Throttle expired with " << state.mThrottleLeft
                                          << " requests to go and " << state.mRequestCount << " requests issued.";
                    state.mThrottleLeft = options.mThrottleRate;
                    state.mThrottleEnd = now + kThrottleWindowUsecs;
                }
                if (--state.mThrottleLeft <= 0)
                {
                    return false;
                }
            }
            return slots > 0;
        };

        bool more = slots > 0;
        while (more && !state.mRetryQueue.empty())
        {
            const opReqPtr_t op = state.mRetryQueue.front();
            if (op->mRetryTime > now)
            {
                break;
            }
            std::pop_heap(state.mRetryQueue.begin(), state.mRetryQueue.end(), HttpPolicyClassState::RetryLater());
            state.mRetryQueue.pop_back();
            op->stageFromReady(mService);
            more = countStarted();
        }
        while (more && !state.mReadyQueue.empty())
        {
            const opReqPtr_t op = state.mReadyQueue.front();
            state.mReadyQueue.pop_front();
            op->stageFromReady(mService);
            more = countStarted();
        }
        if (!state.mReadyQueue.empty() || !state.mRetryQueue.empty())
        {
            result = HttpService::LOOP_BUSY;
        }
    }
    return result;
}

void HttpPolicy::retryOp(const opReqPtr_t& op)
{
    const std::uint64_t now = XeTimer::totalMicroseconds();
    const int doublings = std::min(op->mRetries, kMaxBackoffDoublings);
    std::uint64_t delta = std::min((std::uint64_t(1) << std::max(doublings, 0)) * op->mMinBackoff, op->mMaxBackoff);
    bool external = false;
    if (op->mReplyRetryAfter > 0 && op->mReplyRetryAfter < kMaxExternalRetrySecs)
    {
        delta = static_cast<std::uint64_t>(op->mReplyRetryAfter) * 1000000;
        external = true;
    }
    op->mRetryTime = now + delta;
    ++op->mRetries;
    if (op->getStatus() == HttpStatus(503))
    {
        ++op->mRetries503;
    }
    const HttpHandle handle = op->getOrCreateHandle();
    XE_DEBUGS("CoreHttp") << "HTTP request " << handle << " retry " << op->mRetries << " scheduled in "
                          << (delta / 1000) << " mS (" << (external ? "external" : "internal")
                          << ").  Status:  " << op->getStatus().toTerseString();
    if (op->getTracing() > 0)
    {
        XE_INFOS("CoreHttp") << "TRACE, ToRetryQueue, Handle:  " << handle << ", Delta:  " << (delta / 1000)
                             << ", Retries:  " << op->mRetries;
    }
    auto& queue = mClasses[op->getPolicyClass()]->mRetryQueue;
    queue.push_back(op);
    std::push_heap(queue.begin(), queue.end(), HttpPolicyClassState::RetryLater());
}

bool HttpPolicy::stageAfterCompletion(const opReqPtr_t& op)
{
    const HttpStatus status = op->getStatus();
    if (!status && op->mRetries < op->mRetryLimit && status.isRetryable())
    {
        retryOp(op);
        return true;
    }
    if (!status)
    {
        XE_WARNS("CoreHttp") << "HTTP request " << op->getOrCreateHandle() << " failed after " << op->mRetries
                             << " retries.  Reason:  " << status.toString() << " (" << status.toTerseString()
                             << ")";
    }
    else if (op->mRetries > 0)
    {
        XE_DEBUGS("CoreHttp") << "HTTP request " << op->getOrCreateHandle() << " succeeded on retry "
                              << op->mRetries << ".";
    }
    op->stageFromActive(mService);
    if (HTTPStats* stats = HTTPStats::instance())
    {
        stats->recordResultCode(op->getStatus().getType());
    }
    return false;
}

bool HttpPolicy::cancelQueued(HttpHandle handle)
{
    const auto matches = [handle](const opReqPtr_t& op) { return op->getOrCreateHandle() == handle; };
    for (auto& state : mClasses)
    {
        auto& retries = state->mRetryQueue;
        auto retry = std::find_if(retries.begin(), retries.end(), matches);
        if (retry != retries.end())
        {
            const opReqPtr_t op = *retry;
            retries.erase(retry);
            std::make_heap(retries.begin(), retries.end(), HttpPolicyClassState::RetryLater());
            op->cancelOp();
            return true;
        }
        auto& ready = state->mReadyQueue;
        const auto it = std::find_if(ready.begin(), ready.end(), matches);
        if (it != ready.end())
        {
            const opReqPtr_t op = *it;
            ready.erase(it);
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
        std::vector<opReqPtr_t> retries;
        retries.swap(state->mRetryQueue);
        for (const opReqPtr_t& op : retries)
        {
            op->cancelOp();
        }
        while (!state->mReadyQueue.empty())
        {
            const opReqPtr_t op = state->mReadyQueue.front();
            state->mReadyQueue.pop_front();
            op->cancelOp();
        }
    }
}

std::size_t HttpPolicy::readyCount(policy_t pclass) const
{
    return pclass < mClasses.size() ? mClasses[pclass]->mReadyQueue.size() + mClasses[pclass]->mRetryQueue.size()
                                    : 0;
}

bool HttpPolicy::setClassStalled(policy_t pclass, bool stall)
{
    if (pclass >= mClasses.size())
    {
        return false;
    }
    const bool previous = mClasses[pclass]->mStallStaging;
    mClasses[pclass]->mStallStaging = stall;
    return previous;
}
} // namespace XeCore
