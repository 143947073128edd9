#include "xepumpio.h"

#include "xeapr.h"
#include "xeerror.h"
#include "xeframestopwatch.h"

#include <map>
#include <sstream>

namespace
{
// A chain's time-out before addChain applies its own.
constexpr float kDefaultChainExpirySecs = 30.0f;
// Poll set rebuilds after which its pool is made anew, so that the memory
// of destroyed poll sets does not pile up.
constexpr std::int32_t kPoolReallocInterval = 100;

double frameNow()
{
    return XeFrameStopwatch::frameSeconds();
}
} // namespace

std::string XeIOPipe::lookupStatusString(EStatus status)
{
    switch (status)
    {
    case STATUS_OK: return "STATUS_OK";
    case STATUS_STOP: return "STATUS_STOP";
    case STATUS_DONE: return "STATUS_DONE";
    case STATUS_BREAK: return "STATUS_BREAK";
    case STATUS_NEED_PROCESS: return "STATUS_NEED_PROCESS";
    case STATUS_ERROR: return "STATUS_ERROR";
    case STATUS_NOT_IMPLEMENTED: return "STATUS_NOT_IMPLEMENTED";
    case STATUS_PRECONDITION_NOT_MET: return "STATUS_PRECONDITION_NOT_MET";
    case STATUS_NO_CONNECTION: return "STATUS_NO_CONNECTION";
    case STATUS_LOST_CONNECTION: return "STATUS_LOST_CONNECTION";
    case STATUS_EXPIRED: return "STATUS_EXPIRED";
    }
    return std::string();
}

XeIOPipe::EStatus XeIOPipe::handleError(EStatus status, XePumpIO*)
{
    return status;
}

bool XeIOPipe::isValid()
{
    return true;
}

std::string xe_poll_events_string(std::int32_t events)
{
    static const struct
    {
        std::int32_t bit;
        const char* name;
    } kNames[] = {{APR_POLLIN, "read,"},   {APR_POLLPRI, "priority,"}, {APR_POLLOUT, "write,"},
                  {APR_POLLERR, "error,"}, {APR_POLLHUP, "hangup,"},   {APR_POLLNVAL, "invalid,"}};
    std::string text;
    for (const auto& n : kNames)
    {
        if (events & n.bit)
        {
            text += n.name;
        }
    }
    if (!text.empty())
    {
        text.pop_back();
    }
    return text;
}

XePumpIO::XePumpIO(apr_pool_t* pool) : mCurrentChain(mRunningChains.end()), mPool(pool) {}

XePumpIO::~XePumpIO()
{
    if (mPollset)
    {
        apr_pollset_destroy(mPollset);
        mPollset = nullptr;
    }
    if (mCurrentPool)
    {
        apr_pool_destroy(mCurrentPool);
        mCurrentPool = nullptr;
    }
    mPendingChains.clear();
    mRunningChains.clear();
    mPendingCallbacks.clear();
    mCallbacks.clear();
}

bool XePumpIO::addChain(const chain_t& chain, float timeout, bool has_curl_request)
{
    if (chain.empty())
    {
        return false;
    }
    ChainInfo info;
    info.mHasCurlRequest = has_curl_request;
    const double now = frameNow();
    info.mTimer.start(now, kDefaultChainExpirySecs);
    if (timeout > 0.0f)
    {
        info.mTimer.start(now, timeout);
    }
    else
    {
        info.mTimer.mStarted = false;
    }
    info.mData = std::make_shared<XeBufferArray>();
    info.mData->setThreaded(has_curl_request);
    XE_DEBUGS() << "XePumpIO::addChain() " << static_cast<const void*>(chain[0].get());
    for (const XeIOPipe::ptr_t& pipe : chain)
    {
        info.mChainLinks.push_back({pipe, info.mData->nextChannel()});
    }
    mPendingChains.push_back(std::move(info));
    return true;
}

bool XePumpIO::setConditional(XeIOPipe* pipe, const apr_pollfd_t* poll)
{
    if (!pipe)
    {
        return false;
    }
    XE_DEBUGS() << "Setting conditionals (" << (poll ? xe_poll_events_string(poll->reqevents) : "null") << ") "
                << " at " << static_cast<const void*>(pipe);
    if (!mProcessingChain)
    {
        // Outside a chain's processing there is no chain to attach it to.
        XE_WARNS() << "Poll condition set outside a pump pass; ignored.";
        return false;
    }
    auto& descriptors = mProcessingChain->mDescriptors;
    for (auto it = descriptors.begin(); it != descriptors.end();)
    {
        if (it->mPipe.get() == pipe)
        {
            it = descriptors.erase(it);
            mRebuildPollset = true;
        }
        else
        {
            ++it;
        }
    }
    if (poll)
    {
        PollDescriptor desc;
        desc.mPipe = pipe;
        desc.mPollFD = *poll;
        desc.mPollFD.rtnevents = 0;
        if (!desc.mPollFD.p)
        {
            desc.mPollFD.p = mPool;
        }
        desc.mId = std::make_unique<std::int32_t>(++mPollsetClientID);
        desc.mPollFD.client_data = desc.mId.get();
        descriptors.push_back(std::move(desc));
        mRebuildPollset = true;
    }
    return true;
}

void XePumpIO::rebuildPollset()
{
    if (mPollset)
    {
        apr_pollset_destroy(mPollset);
        mPollset = nullptr;
    }
    std::size_t count = 0;
    for (const ChainInfo& chain : mRunningChains)
    {
        count += chain.mDescriptors.size();
    }
    if (count)
    {
        if (mCurrentPool && ++mCurrentPoolReallocCount % kPoolReallocInterval == 0)
        {
            apr_pool_destroy(mCurrentPool);
            mCurrentPool = nullptr;
            mCurrentPoolReallocCount = 0;
        }
        if (!mCurrentPool)
        {
            xe_apr_warn_status(apr_pool_create(&mCurrentPool, mPool));
        }
        if (mCurrentPool &&
            !xe_apr_warn_status(apr_pollset_create(&mPollset, static_cast<apr_uint32_t>(count), mCurrentPool, 0)))
        {
            for (const ChainInfo& chain : mRunningChains)
            {
                for (const PollDescriptor& desc : chain.mDescriptors)
                {
                    xe_apr_warn_status(apr_pollset_add(mPollset, &desc.mPollFD));
                }
            }
        }
        else
        {
            mPollset = nullptr;
        }
    }
    mRebuildPollset = false;
}

XePumpIO::running_chains_t::iterator XePumpIO::removeChain(running_chains_t::iterator chain)
{
    mRebuildPollset = true;
    return mRunningChains.erase(chain);
}

void XePumpIO::runChain(ChainInfo& chain)
{
    if (!chain.mInit)
    {
        chain.mHead = 0;
        chain.mInit = true;
    }
    mProcessingChain = &chain;
    processChain(chain);
    mProcessingChain = nullptr;
}

void XePumpIO::pump(std::int32_t poll_timeout)
{
    for (ChainInfo& chain : mPendingChains)
    {
        mRunningChains.push_back(std::move(chain));
    }
    mPendingChains.clear();

    if (mRebuildPollset)
    {
        rebuildPollset();
    }

    std::map<std::int32_t, std::int32_t> signalled;
    const apr_pollfd_t* poll_fd = nullptr;
    if (mPollset)
    {
        apr_int32_t count = 0;
        const apr_status_t status = apr_pollset_poll(mPollset, poll_timeout, &count, &poll_fd);
        if (status != APR_SUCCESS && !APR_STATUS_IS_TIMEUP(status) && !APR_STATUS_IS_EINTR(status))
        {
            xe_apr_warn_status(status);
        }
        for (apr_int32_t i = 0; i < count; ++i)
        {
            signalled[*static_cast<std::int32_t*>(poll_fd[i].client_data)] = i;
        }
    }

    const double now = frameNow();
    for (auto it = mRunningChains.begin(); it != mRunningChains.end();)
    {
        ChainInfo& chain = *it;
        if (chain.mInit && chain.mTimer.hasExpired(now))
        {
            mProcessingChain = &chain;
            const bool handled = handleChainError(chain, XeIOPipe::STATUS_EXPIRED);
            mProcessingChain = nullptr;
            if (!handled)
            {
                it = removeChain(it);
                continue;
            }
            if (chain.mTimer.hasExpired(frameNow()))
            {
                XE_INFOS() << "Error handler forgot to reset timeout. " << "Resetting to "
                           << kDefaultChainExpirySecs << " seconds.";
                chain.mTimer.start(frameNow(), kDefaultChainExpirySecs);
            }
        }
        else if (chain.mHasCurlRequest)
        {
            bool valid = true;
            for (const LinkInfo& link : chain.mChainLinks)
            {
                valid = valid && link.mPipe->isValid();
            }
            if (!valid)
            {
                it = removeChain(it);
                continue;
            }
        }

        mCurrentChain = it;
        if (chain.mDescriptors.empty())
        {
            runChain(chain);
        }
        else if (!signalled.empty())
        {
            const PollDescriptor* hit = nullptr;
            for (const PollDescriptor& desc : chain.mDescriptors)
            {
                if (signalled.count(*desc.mId))
                {
                    hit = &desc;
                    break;
                }
            }
            if (hit)
            {
                const std::int32_t events = poll_fd[signalled[*hit->mId]].rtnevents;
                if (events & (APR_POLLERR | APR_POLLHUP | APR_POLLNVAL))
                {
                    const XeIOPipe::EStatus error =
                        (events & APR_POLLHUP) ? XeIOPipe::STATUS_LOST_CONNECTION : XeIOPipe::STATUS_ERROR;
                    mProcessingChain = &chain;
                    const bool handled = handleChainError(chain, error);
                    mProcessingChain = nullptr;
                    if (!handled)
                    {
                        XE_WARNS() << "Removing pipe "
                                   << static_cast<const void*>(chain.mChainLinks.front().mPipe.get()) << " '"
                                   << "' because: " << xe_poll_events_string(events);
                        chain.mHead = chain.mChainLinks.size();
                    }
                }
                else
                {
                    runChain(chain);
                }
            }
        }

        if (chain.mHead >= chain.mChainLinks.size())
        {
            it = removeChain(it);
        }
        else
        {
            ++it;
        }
    }
    mCurrentChain = mRunningChains.end();
}

void XePumpIO::processChain(ChainInfo& chain)
{
    bool need_process_signaled = false;
    for (std::size_t i = chain.mHead; i < chain.mChainLinks.size(); ++i)
    {
        LinkInfo& link = chain.mChainLinks[i];
        // Held for the call: a pipe may drop its own last condition.
        const XeIOPipe::ptr_t pipe = link.mPipe;
        const XeIOPipe::EStatus status =
            pipe->process(link.mChannels, chain.mData, chain.mEOS, chain.mContext, this);
        switch (status)
        {
        case XeIOPipe::STATUS_OK:
            break;
        case XeIOPipe::STATUS_STOP:
            chain.mHead = chain.mChainLinks.size();
            return;
        case XeIOPipe::STATUS_DONE:
            chain.mHead = i + 1;
            chain.mEOS = true;
            break;
        case XeIOPipe::STATUS_BREAK:
            return;
        case XeIOPipe::STATUS_NEED_PROCESS:
            if (!need_process_signaled)
            {
                need_process_signaled = true;
                chain.mHead = i;
            }
            break;
        default:
            if (XeIOPipe::isError(status))
            {
                XE_INFOS() << "Pump generated pipe err: '" << XeIOPipe::lookupStatusString(status) << "'";
                chain.mHead = i;
                if (!handleChainError(chain, status))
                {
                    chain.mHead = chain.mChainLinks.size();
                }
                return;
            }
            XE_INFOS() << "Unhandled status code: " << status << ":" << XeIOPipe::lookupStatusString(status);
            break;
        }
    }
}

bool XePumpIO::handleChainError(ChainInfo& chain, XeIOPipe::EStatus error)
{
    if (chain.mChainLinks.empty())
    {
        return false;
    }
    std::size_t index = chain.mHead < chain.mChainLinks.size() ? chain.mHead : chain.mChainLinks.size() - 1;
    for (;;)
    {
        const XeIOPipe::ptr_t pipe = chain.mChainLinks[index].mPipe;
        error = pipe->handleError(error, this);
        switch (error)
        {
        case XeIOPipe::STATUS_OK:
            chain.mHead = index + 1;
            return true;
        case XeIOPipe::STATUS_STOP:
        case XeIOPipe::STATUS_DONE:
        case XeIOPipe::STATUS_BREAK:
        case XeIOPipe::STATUS_NEED_PROCESS:
        case XeIOPipe::STATUS_EXPIRED:
            return false;
        default:
            if (XeIOPipe::isSuccess(error))
            {
                XE_INFOS() << "Unhandled status code: " << error << ":" << XeIOPipe::lookupStatusString(error);
                return false;
            }
            break;
        }
        if (index == 0)
        {
            return false;
        }
        --index;
    }
}

void XePumpIO::callback()
{
    for (ChainInfo& chain : mPendingCallbacks)
    {
        mCallbacks.push_back(std::move(chain));
    }
    mPendingCallbacks.clear();
    for (ChainInfo& chain : mCallbacks)
    {
        chain.mHead = 0;
        chain.mInit = true;
        chain.mEOS = true;
        mProcessingChain = &chain;
        processChain(chain);
        mProcessingChain = nullptr;
    }
    mCallbacks.clear();
}
