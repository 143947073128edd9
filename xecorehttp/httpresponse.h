#pragma once

// The result of one request as its handler sees it: final status, the byte
// range and body of the reply, reply headers, and transfer figures.

#include "httpheaders.h"
#include "httpstatus.h"
#include "refcounted.h"

#include <cstdint>
#include <memory>
#include <string>

namespace XeCore
{
class BufferArray;

class HttpResponse : public XeCoreInt::RefCounted
{
public:
    struct TransferStats
    {
        typedef std::shared_ptr<TransferStats> ptr_t;
        double mSizeDownload = 0.0;
        double mTotalTime = 0.0;
        double mSpeedDownload = 0.0;
    };

    HttpResponse() = default;

    const HttpStatus& getStatus() const { return mStatus; }
    void setStatus(const HttpStatus& status) { mStatus = status; }

    // The reply's byte range, all 0 when the server sent none.
    void getRange(std::uint32_t* offset, std::uint32_t* length, std::uint32_t* full) const;
    void setRange(std::uint32_t offset, std::uint32_t length, std::uint32_t full);

    BufferArray* getBody() const { return mBufferArray; }
    // Holds a reference on the new body and releases the old one.
    void setBody(BufferArray* body);
    // The body's length, 0 without a body.
    std::uint64_t getBodySize() const;

    const HttpHeaders::ptr_t& getHeaders() const { return mHeaders; }
    void setHeaders(const HttpHeaders::ptr_t& headers) { mHeaders = headers; }

    const std::string& getContentType() const { return mContentType; }
    void setContentType(const std::string& type) { mContentType = type; }

    void getRetries(std::uint32_t* retries, std::uint32_t* retries503) const;
    void setRetries(std::uint32_t retries, std::uint32_t retries503);

    const std::string& getRequestURL() const { return mRequestUrl; }
    void setRequestURL(const std::string& url) { mRequestUrl = url; }
    const std::string& getRequestMethod() const { return mRequestMethod; }
    void setRequestMethod(const std::string& method) { mRequestMethod = method; }

    const TransferStats::ptr_t& getTransferStats() const { return mStats; }
    void setTransferStats(const TransferStats::ptr_t& stats) { mStats = stats; }

protected:
    ~HttpResponse() override;

private:
    HttpStatus mStatus;
    std::uint32_t mReplyOffset = 0;
    std::uint32_t mReplyLength = 0;
    std::uint32_t mReplyFullLength = 0;
    BufferArray* mBufferArray = nullptr;
    HttpHeaders::ptr_t mHeaders;
    std::string mContentType;
    std::uint32_t mRetries = 0;
    std::uint32_t mRetries503 = 0;
    std::string mRequestUrl;
    std::string mRequestMethod;
    TransferStats::ptr_t mStats;
};
} // namespace XeCore
