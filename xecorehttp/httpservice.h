#pragma once

// The process-wide HTTP service: one worker thread that takes operations from
// the request queue, stages them through the policy layer and the libcurl
// transport, and hands each finished one back to its requester's reply
// queue. The queues are the only places where caller threads and the service
// thread meet.

#include "httpcommon.h"
#include "httpstatus.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

namespace XeCoreInt
{
class HttpThread;
}

namespace XeCore
{
class HttpHandler;
class HttpLibcurl;
class HttpPolicy;
class HttpRequestQueue;

// A check of a server certificate: (URL, user handler, TLS context).
typedef std::function<HttpStatus(const std::string&, const std::shared_ptr<HttpHandler>&, void*)>
    policy_callback_t;

class HttpService
{
public:
    enum EState : std::int32_t
    {
        NOT_INITIALIZED = -1,
        INITIALIZED = 0,
        RUNNING = 1,
        STOPPED = 2
    };

    // What a stage of a pass answers; a pass keeps the smaller.
    enum ELoopSpeed : std::int32_t
    {
        LOOP_BUSY = 0,
        LOOP_IDLE = 1
    };

    HttpService(const HttpService&) = delete;
    HttpService& operator=(const HttpService&) = delete;

    static void init(HttpRequestQueue* queue);
    static void term();
    static HttpService* instanceOf() { return sInstance.load(); }
    static EState getState() { return static_cast<EState>(sState.load()); }
    static bool isStopped() { return getState() == STOPPED || getState() == NOT_INITIALIZED; }

    void startThread();
    // One more policy class, or POLICY_CLASS_INVALID.
    policy_t createPolicyClass();
    // Whether a class of that id exists.
    bool isValidPolicyClass(policy_t pclass) const { return pclass <= mLastPolicy.load(); }
    policy_t getLastPolicy() const { return mLastPolicy.load(); }

    // The stop operation's request: the loop ends before its next pass.
    void requestStop() { mExitRequested.exchange(1); }
    bool isExitRequested() const { return mExitRequested.load() != 0; }
    // Cancels a queued, then an active request; whether either found it.
    bool cancel(HttpHandle handle);

    HttpStatus setPolicyOption(PolicyOption opt, policy_t pclass, std::int32_t value, std::int32_t* retValue);
    HttpStatus setPolicyOption(PolicyOption opt, policy_t pclass, const std::string& value,
                               std::string* retValue);
    HttpStatus setPolicyOption(PolicyOption opt, policy_t pclass, policy_callback_t value,
                               policy_callback_t* retValue);
    HttpStatus getPolicyOption(PolicyOption opt, policy_t pclass, std::int32_t* retValue);
    HttpStatus getPolicyOption(PolicyOption opt, policy_t pclass, std::string* retValue);

    HttpPolicy& getPolicy() { return *mPolicy; }
    HttpLibcurl& getTransport() { return *mTransport; }
    HttpRequestQueue* getRequestQueue() { return mRequestQueue; }

    // Service-thread work, public for the thread function and for tests that
    // drive a pass by hand.
    void threadRun(XeCoreInt::HttpThread* thread);
    ELoopSpeed processRequestQueue(ELoopSpeed loop);
    void shutdown();

private:
    explicit HttpService(HttpRequestQueue* queue);
    ~HttpService();

    void runPass(ELoopSpeed& loop);
    // Option tests shared by the set and get forms; null when they fail.
    const PolicyOptionDesc* acceptOption(PolicyOption opt, policy_t pclass, bool wantLong, bool isSet) const;
    // Waits for a thread that was asked to stop; false when it did not, in
    // which case it is left to free the service itself.
    bool waitForThreadOrAbandon();

    static std::atomic<HttpService*> sInstance;
    static std::atomic<std::int32_t> sState;

    HttpRequestQueue* mRequestQueue;
    std::atomic<std::int32_t> mExitRequested{0};
    XeCoreInt::HttpThread* mThread = nullptr;
    std::unique_ptr<HttpPolicy> mPolicy;
    std::unique_ptr<HttpLibcurl> mTransport;
    std::atomic<policy_t> mLastPolicy{0};

    // Hand-over between a term that gives up waiting and a thread that ends
    // later: whichever comes second frees the service.
    std::mutex mEndMutex;
    bool mThreadEnded = false;
    bool mAbandoned = false;
};
} // namespace XeCore
