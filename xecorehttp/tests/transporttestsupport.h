#pragma once

// Shared helpers of the policy and transport tests: a handler that keeps
// every reply whole, scripted per-path answers for the HTTP stand-in, and a
// fixture that drives the service's passes by hand on the test thread.

#include "bufferarray.h"
#include "httplibcurl.h"
#include "httpoprequest.h"
#include "httppolicy.h"
#include "httpstandserver.h"
#include "httptestsupport.h"

#include "xelogcapture.h"
#include "xetestloopback.h"

#include <map>
#include <mutex>

struct FullReply
{
    XeCore::HttpHandle mHandle = nullptr;
    XeCore::HttpStatus mStatus;
    std::string mMethod;
    std::string mUrl;
    std::uint32_t mRetries = 0;
    std::uint32_t mRetries503 = 0;
    std::string mBody;
    std::string mContentType;
    double mDownloaded = 0.0;
};

class FullHandler : public XeCore::HttpHandler
{
public:
    void onCompleted(XeCore::HttpHandle handle, XeCore::HttpResponse* response) override
    {
        FullReply reply;
        reply.mHandle = handle;
        reply.mStatus = response->getStatus();
        reply.mMethod = response->getRequestMethod();
        reply.mUrl = response->getRequestURL();
        response->getRetries(&reply.mRetries, &reply.mRetries503);
        if (XeCore::BufferArray* body = response->getBody())
        {
            reply.mBody.resize(body->size());
            body->read(0, reply.mBody.data(), body->size());
        }
        reply.mContentType = response->getContentType();
        if (response->getTransferStats())
        {
            reply.mDownloaded = response->getTransferStats()->mSizeDownload;
        }
        mReplies.push_back(reply);
    }

    const FullReply* find(XeCore::HttpHandle handle) const
    {
        for (const FullReply& r : mReplies)
        {
            if (r.mHandle == handle)
            {
                return &r;
            }
        }
        return nullptr;
    }

    std::vector<FullReply> mReplies;
};

// Answers each path from its own list, one entry per attempt; the last entry
// answers every further attempt.
class PathScript
{
public:
    void set(const std::string& path, std::vector<httpstand::Reply> replies)
    {
        std::lock_guard<std::mutex> lock(mMutex);
        mReplies[path] = std::move(replies);
        mAttempts[path] = 0;
    }
    httpstand::Scenario scenario()
    {
        return [this](const httpstand::Request& request)
        {
            std::lock_guard<std::mutex> lock(mMutex);
            const auto it = mReplies.find(request.target);
            if (it == mReplies.end() || it->second.empty())
            {
                return httpstand::Reply();
            }
            const std::size_t attempt = mAttempts[request.target]++;
            return it->second[std::min(attempt, it->second.size() - 1)];
        };
    }

private:
    std::mutex mMutex;
    std::map<std::string, std::vector<httpstand::Reply>> mReplies;
    std::map<std::string, std::size_t> mAttempts;
};

inline httpstand::Reply reply(int status, std::vector<std::string> headers = {}, std::string body = "")
{
    httpstand::Reply r;
    r.status = status;
    r.reason = status < 300 ? "OK" : "Nope";
    r.headers = std::move(headers);
    r.body = std::move(body);
    return r;
}

class TransportTest : public HttpServiceTest
{
protected:
    void SetUp() override
    {
        HttpServiceTest::SetUp();
        mFull = std::make_shared<FullHandler>();
    }

    XeCore::HttpPolicy& policy() { return service().getPolicy(); }
    XeCore::HttpLibcurl& transport() { return service().getTransport(); }

    // Starts the transport for the classes made so far, without the thread.
    void startByHand() { transport().start(static_cast<int>(service().getLastPolicy()) + 1); }

    // One pass of the service thread, run here; the policy's answer.
    XeCore::HttpService::ELoopSpeed pass()
    {
        service().processRequestQueue(XeCore::HttpService::LOOP_BUSY);
        const auto ready = policy().processReadyQueue();
        transport().processTransport();
        mRequest->update(0);
        return ready;
    }

    // Passes until the handler holds count replies.
    bool passUntilReplies(std::size_t count)
    {
        return waitFor(
            [&]
            {
                pass();
                return mFull->mReplies.size() >= count;
            });
    }

    // Updates (the thread runs the passes) until count replies are in.
    bool waitForFull(std::size_t count)
    {
        return waitFor(
            [&]
            {
                mRequest->update(0);
                return mFull->mReplies.size() >= count;
            });
    }

    std::shared_ptr<FullHandler> mFull;
};
