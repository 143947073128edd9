#pragma once

// The service's process-wide tally: bytes sent and received, request objects
// created and final result codes. Created and deleted with the service.
// Byte counts and result codes are written on the service thread only; the
// request-object count on any thread.

#include <atomic>
#include <cstdint>
#include <map>
#include <string>

namespace XeCore
{
class HTTPStats
{
public:
    // One byte-count series: count, sum, sum of squares, minimum, maximum.
    struct Accumulator
    {
        std::uint32_t mCount = 0;
        float mSum = 0.0f;
        float mSumOfSquares = 0.0f;
        float mMin = 0.0f;
        float mMax = 0.0f;

        void sample(float value);
    };

    static void createInstance();
    static void deleteInstance();
    // Null outside the service's life.
    static HTTPStats* instance() { return sInstance.load(); }

    void recordDataReceived(std::uint32_t bytes) { mDataReceived.sample(static_cast<float>(bytes)); }
    void recordDataSent(std::uint32_t bytes) { mDataSent.sample(static_cast<float>(bytes)); }
    void recordHTTPRequest() { ++mRequestCount; }
    // Counts a completion under the status's type (the HTTP code for HTTP
    // statuses).
    void recordResultCode(std::int32_t code) { ++mResultCodes[code]; }

    const Accumulator& getDataReceived() const { return mDataReceived; }
    const Accumulator& getDataSent() const { return mDataSent; }
    std::int32_t getRequestCount() const { return mRequestCount.load(); }
    const std::map<std::int32_t, std::int32_t>& getResultCodes() const { return mResultCodes; }

    // The summary text, and the same logged once at WARNING (tag "HTTPCore")
    // while HTTP shuts down, after the service thread has stopped.
    std::string summaryText() const;
    void dumpStats() const;

    // A byte sum in B, K, M or G with four significant digits ("1.5K").
    static std::string byteUnitsText(float bytes);

private:
    HTTPStats() = default;

    static std::atomic<HTTPStats*> sInstance;

    Accumulator mDataReceived;
    Accumulator mDataSent;
    std::atomic<std::int32_t> mRequestCount{0};
    std::map<std::int32_t, std::int32_t> mResultCodes;
};
} // namespace XeCore
