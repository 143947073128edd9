#pragma once

// The libcurl transport of the service thread: one multi handle per policy
// class (so one class's limits never hold up another), the set of active
// requests with a count per class, and a cache of easy handles lent to
// request preparation and taken back for reuse.

#include "httpcommon.h"
#include "httpservice.h"

#include <cstdint>
#include <memory>
#include <set>
#include <vector>

typedef void CURL;
typedef void CURLM;

namespace XeCore
{
class HttpOpRequest;

class HttpLibcurl
{
public:
    // Reset easy handles waiting for reuse. The first handle given back is
    // kept as a template that new handles are duplicated from and is never
    // lent itself.
    class EasyHandleCache
    {
    public:
        EasyHandleCache();
        ~EasyHandleCache();
        EasyHandleCache(const EasyHandleCache&) = delete;
        EasyHandleCache& operator=(const EasyHandleCache&) = delete;

        // The most recently given back handle, else a duplicate of the
        // template, else a new one; null when libcurl cannot make one.
        CURL* takeHandle();
        void returnHandle(CURL* handle);

        CURL* getTemplate() const { return mHandleTemplate; }
        std::size_t freeCount() const { return mHandleCache.size(); }

    private:
        CURL* mHandleTemplate = nullptr;
        std::vector<CURL*> mHandleCache;
    };

    typedef std::shared_ptr<HttpOpRequest> opReqPtr_t;

    explicit HttpLibcurl(HttpService* service);
    virtual ~HttpLibcurl();
    HttpLibcurl(const HttpLibcurl&) = delete;
    HttpLibcurl& operator=(const HttpLibcurl&) = delete;

    // Makes one multi handle per class; more than HTTP_POLICY_CLASS_LIMIT
    // classes, or a second start, is fatal.
    void start(int policyCount);
    // Prepares a request and starts its transfer. One that cannot start is
    // completed at once with the reason.
    void addOp(const opReqPtr_t& op);
    // One pass over the classes with transfers; idle when nothing is
    // active and nothing finished.
    HttpService::ELoopSpeed processTransport();
    // Turns a finished transfer into the request's status and hands it to
    // the policy; true when the request was queued for a retry.
    bool completeRequest(CURLM* multi, CURL* handle, int result);
    // Cancels an active transfer; false when none has that handle.
    bool cancelActive(HttpHandle handle);
    void cancelRequest(const opReqPtr_t& op);
    // Cancels every transfer and drops the multi handles.
    void cancelAllActive();
    // Brings a class's multi handle in line with its options, once the
    // class has no transfer running; until then the class is stalled.
    void applyClassOptions(policy_t pclass);
    // A class at or beyond the count is fatal (also before start).
    int getActiveCountInClass(int policyClass) const;
    int getPolicyCount() const { return static_cast<int>(mPolicyCount); }
    std::size_t getActiveCount() const { return mActiveOps.size(); }

    EasyHandleCache& getHandleCache() { return mHandleCache; }

private:
    // Completes a request that never got to run.
    void failToStart(const opReqPtr_t& op, const HttpStatus& status);

    HttpService* mService;
    EasyHandleCache mHandleCache;
    std::set<opReqPtr_t> mActiveOps;
    std::uint32_t mPolicyCount = 0;
    std::vector<CURLM*> mMultiHandles;
    std::vector<int> mActiveHandles;
    std::vector<bool> mDirtyPolicy;
};
} // namespace XeCore
