#pragma once

// Per-request options, shared by reference between a caller and the requests
// that use them. Setters store their argument as given; requests clamp what
// they read.

#include <atomic>
#include <cstdint>
#include <memory>

namespace XeCore
{
class HttpOptions
{
public:
    typedef std::shared_ptr<HttpOptions> ptr_t;

    HttpOptions();
    HttpOptions(const HttpOptions&) = delete;
    HttpOptions& operator=(const HttpOptions&) = delete;

    void setWantHeaders(bool wanted) { mWantHeaders = wanted; }
    bool getWantHeaders() const { return mWantHeaders; }
    void setTrace(std::int32_t level) { mTracing = level; }
    std::int32_t getTrace() const { return mTracing; }
    void setTimeout(std::int32_t seconds) { mTimeout = seconds; }
    std::int32_t getTimeout() const { return mTimeout; }
    void setTransferTimeout(std::int32_t seconds) { mTransferTimeout = seconds; }
    std::int32_t getTransferTimeout() const { return mTransferTimeout; }
    void setRetries(std::int32_t retries) { mRetries = retries; }
    std::int32_t getRetries() const { return mRetries; }
    void setMinRetryBackoff(std::uint64_t usecs) { mMinRetryBackoff = usecs; }
    std::uint64_t getMinRetryBackoff() const { return mMinRetryBackoff; }
    void setMaxRetryBackoff(std::uint64_t usecs) { mMaxRetryBackoff = usecs; }
    std::uint64_t getMaxRetryBackoff() const { return mMaxRetryBackoff; }
    void setUseRetryAfter(bool use) { mUseRetryAfter = use; }
    bool getUseRetryAfter() const { return mUseRetryAfter; }
    void setFollowRedirects(bool follow) { mFollowRedirects = follow; }
    bool getFollowRedirects() const { return mFollowRedirects; }
    void setSSLVerifyPeer(bool verify) { mVerifyPeer = verify; }
    bool getSSLVerifyPeer() const { return mVerifyPeer; }
    void setSSLVerifyHost(bool verify) { mVerifyHost = verify; }
    bool getSSLVerifyHost() const { return mVerifyHost; }
    void setDNSCacheTimeout(std::int32_t seconds) { mDNSCacheTimeout = seconds; }
    std::int32_t getDNSCacheTimeout() const { return mDNSCacheTimeout; }
    // Headers only also collects the headers; turning it on or off leaves
    // certificate checking as it was.
    void setHeadersOnly(bool nobody);
    bool getHeadersOnly() const { return mNoBody; }

    // Verify-peer value of every options record constructed afterwards. It
    // starts on: a peer is checked unless the application opts out (test
    // grids with self-signed certificates).
    static void setDefaultSSLVerifyPeer(bool verify) { sDefaultVerifyPeer = verify; }
    static bool getDefaultSSLVerifyPeer() { return sDefaultVerifyPeer; }

private:
    bool mWantHeaders = false;
    std::int32_t mTracing = 0;
    std::int32_t mTimeout = 30;
    std::int32_t mTransferTimeout = 0;
    std::int32_t mRetries = 5;
    std::uint64_t mMinRetryBackoff = 1000000;
    std::uint64_t mMaxRetryBackoff = 50000006;
    bool mUseRetryAfter = true;
    bool mFollowRedirects = true;
    bool mVerifyPeer;
    bool mVerifyHost = true;
    std::int32_t mDNSCacheTimeout = -1;
    bool mNoBody = false;

    static std::atomic<bool> sDefaultVerifyPeer;
};
} // namespace XeCore
