#include "httpresponse.h"

#include "bufferarray.h"

namespace XeCore
{
HttpResponse::~HttpResponse()
{
    setBody(nullptr);
}

void HttpResponse::getRange(std::uint32_t* offset, std::uint32_t* length, std::uint32_t* full) const
{
    *offset = mReplyOffset;
    *length = mReplyLength;
    *full = mReplyFullLength;
}

void HttpResponse::setRange(std::uint32_t offset, std::uint32_t length, std::uint32_t full)
{
    mReplyOffset = offset;
    mReplyLength = length;
    mReplyFullLength = full;
}

void HttpResponse::setBody(BufferArray* body)
{
    if (body == mBufferArray)
    {
        return;
    }
    if (body)
    {
        body->addRef();
    }
    if (mBufferArray)
    {
        mBufferArray->release();
    }
    mBufferArray = body;
}

std::uint64_t HttpResponse::getBodySize() const
{
    return mBufferArray ? mBufferArray->size() : 0;
}

void HttpResponse::getRetries(std::uint32_t* retries, std::uint32_t* retries503) const
{
    *retries = mRetries;
    *retries503 = mRetries503;
}

void HttpResponse::setRetries(std::uint32_t retries, std::uint32_t retries503)
{
    mRetries = retries;
    mRetries503 = retries503;
}
} // namespace XeCore
