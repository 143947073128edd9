#pragma once

// Pump chains: ordered lists of I/O pipes sharing one channel buffer array,
// each pipe reading its input channel and writing its output channel, which
// is the next pipe's input. A pipe waiting for a socket registers a poll
// condition and its chain then runs only when the socket is ready. Errors
// travel backwards along the chain to the first pipe that handles them.
//
// Used on the main thread only; the pump has no lock.

#include "xebuffer.h"

#include "xepointer.h"
#include "xesd.h"

#include <apr_poll.h>
#include <apr_pools.h>

#include <cstdint>
#include <list>
#include <memory>
#include <string>
#include <vector>

class XePumpIO;

class XeIOPipe
{
public:
    typedef XePointer<XeIOPipe> ptr_t;
    typedef std::shared_ptr<XeBufferArray> buffer_ptr_t;

    enum EStatus : std::int32_t
    {
        STATUS_OK = 0,
        STATUS_STOP = 1,
        STATUS_DONE = 2,
        STATUS_BREAK = 3,
        STATUS_NEED_PROCESS = 4,
        STATUS_ERROR = -1,
        STATUS_NOT_IMPLEMENTED = -2,
        STATUS_PRECONDITION_NOT_MET = -3,
        STATUS_NO_CONNECTION = -4,
        STATUS_LOST_CONNECTION = -5,
        STATUS_EXPIRED = -6
    };

    // The status's name, empty for a code outside the table.
    static std::string lookupStatusString(EStatus status);
    static bool isError(EStatus status) { return status < 0; }
    static bool isSuccess(EStatus status) { return status >= 0; }

    XeIOPipe() = default;
    XeIOPipe(const XeIOPipe&) = delete;
    XeIOPipe& operator=(const XeIOPipe&) = delete;

    // Offered an error of its chain; STATUS_OK means handled.
    virtual EStatus handleError(EStatus status, XePumpIO* pump);
    virtual ~XeIOPipe() = default;
    // Asked before each pass of a chain that carries a transfer.
    virtual bool isValid();

    EStatus process(const XeChannelPair& channels, buffer_ptr_t& buffer, bool& eos, XeSD& context,
                    XePumpIO* pump)
    {
        return process_impl(channels, buffer, eos, context, pump);
    }

    // Intrusive count for XePointer; not atomic.
    void ref() { ++mReferenceCount; }
    void unref()
    {
        if (--mReferenceCount == 0)
        {
            delete this;
        }
    }

protected:
    virtual EStatus process_impl(const XeChannelPair& channels, buffer_ptr_t& buffer, bool& eos,
                                 XeSD& context, XePumpIO* pump) = 0;

private:
    std::int32_t mReferenceCount = 0;
};

// The names of the poll event bits set in events, comma-separated.
std::string xe_poll_events_string(std::int32_t events);

class XePumpIO
{
public:
    typedef std::vector<XeIOPipe::ptr_t> chain_t;

    explicit XePumpIO(apr_pool_t* pool);
    ~XePumpIO();
    XePumpIO(const XePumpIO&) = delete;
    XePumpIO& operator=(const XePumpIO&) = delete;

    // Queues a chain for the next pump; false for an empty list. A time-out
    // of 0 or less never expires.
    bool addChain(const chain_t& chain, float timeout, bool has_curl_request = false);
    // Registers (or with null removes) the poll condition of a pipe of the
    // chain being processed; only from inside a pipe's process.
    bool setConditional(XeIOPipe* pipe, const apr_pollfd_t* poll);
    // One pass over all chains; the time-out in microseconds applies to the
    // poll of the registered conditions.
    void pump(std::int32_t poll_timeout = 0);
    void callback();

    // Read-only views for diagnostics and tests.
    std::size_t runningChainCount() const { return mRunningChains.size(); }
    bool hasPollset() const { return mPollset != nullptr; }

private:
    struct LinkInfo
    {
        XeIOPipe::ptr_t mPipe;
        XeChannelPair mChannels;
    };

    struct PollDescriptor
    {
        XeIOPipe::ptr_t mPipe;
        apr_pollfd_t mPollFD;
        // The id the poll's client data points to, freed with the descriptor.
        std::unique_ptr<std::int32_t> mId;
    };

    struct ChainTimer
    {
        double mStart = 0.0;
        double mExpiry = 0.0;
        bool mStarted = false;
        void start(double now, double seconds)
        {
            mStart = now;
            mExpiry = now + seconds;
            mStarted = true;
        }
        bool hasExpired(double now) const { return mStarted && now >= mExpiry; }
    };

    struct ChainInfo
    {
        bool mInit = false;
        bool mEOS = false;
        bool mHasCurlRequest = false;
        ChainTimer mTimer;
        std::size_t mHead = 0;
        std::vector<LinkInfo> mChainLinks;
        XeIOPipe::buffer_ptr_t mData;
        XeSD mContext;
        std::vector<PollDescriptor> mDescriptors;
    };

    typedef std::list<ChainInfo> running_chains_t;

    void rebuildPollset();
    void processChain(ChainInfo& chain);
    bool handleChainError(ChainInfo& chain, XeIOPipe::EStatus error);
    running_chains_t::iterator removeChain(running_chains_t::iterator chain);
    void runChain(ChainInfo& chain);

    bool mRebuildPollset = false;
    apr_pollset_t* mPollset = nullptr;
    std::int32_t mPollsetClientID = 0;
    std::vector<ChainInfo> mPendingChains;
    running_chains_t mRunningChains;
    running_chains_t::iterator mCurrentChain;
    std::vector<ChainInfo> mPendingCallbacks;
    std::vector<ChainInfo> mCallbacks;
    apr_pool_t* mPool;
    apr_pool_t* mCurrentPool = nullptr;
    std::int32_t mCurrentPoolReallocCount = 0;
    // The chain whose pipes may set conditions right now, or null.
    ChainInfo* mProcessingChain = nullptr;
};
