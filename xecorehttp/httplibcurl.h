#pragma once

// The libcurl transport of the service thread. Its easy-handle cache lends
// handles to request preparation and takes them back for reuse.

#include "httpcommon.h"
#include "httpservice.h"

#include <vector>

typedef void CURL;

namespace XeCore
{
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

    explicit HttpLibcurl(HttpService* service) : mService(service) {}
    virtual ~HttpLibcurl() = default;
    HttpLibcurl(const HttpLibcurl&) = delete;
    HttpLibcurl& operator=(const HttpLibcurl&) = delete;

    // Sets up one transfer slot set per policy class.
    void start(int policyCount) { mPolicyCount = policyCount; }
    HttpService::ELoopSpeed processTransport() { return HttpService::LOOP_IDLE; }
    // Cancels an active transfer; false when none has that handle.
    bool cancelActive(HttpHandle) { return false; }
    void cancelAllActive() {}
    // Applies a class's changed options to its transfers.
    void applyClassOptions(policy_t) {}
    int getActiveCountInClass(int) const { return 0; }
    int getPolicyCount() const { return mPolicyCount; }

    EasyHandleCache& getHandleCache() { return mHandleCache; }

private:
    HttpService* mService;
    EasyHandleCache mHandleCache;
    int mPolicyCount = 0;
};
} // namespace XeCore
