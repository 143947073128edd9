#pragma once

// Shared pieces of the HTTP library's tests: a handler that records what it
// is told, an operation that reports its staging (and can be held inside
// it), and a fixture that brings the service up and down around each test.

#include "httphandler.h"
#include "httpoperation.h"
#include "httprequest.h"
#include "httprequestqueue.h"
#include "httpresponse.h"
#include "httpservice.h"

#include "xelogcapture.h"
#include "xetestwait.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

struct DeliveredReply
{
    XeCore::HttpHandle mHandle;
    XeCore::HttpStatus mStatus;
    std::string mMethod;
    std::string mUrl;
};

// Records every completion; called on the thread that runs update.
class RecordingHandler : public XeCore::HttpHandler
{
public:
    void onCompleted(XeCore::HttpHandle handle, XeCore::HttpResponse* response) override
    {
        mReplies.push_back({handle, response->getStatus(), response->getRequestMethod(),
                            response->getRequestURL()});
    }

    std::vector<DeliveredReply> mReplies;
};

// An operation that notes being staged, optionally waits inside the stage
// until released, then replies.
class ProbeOp : public XeCore::HttpOperation
{
public:
    explicit ProbeOp(bool hold = false) : mHold(hold) {}

    void stageFromRequest(XeCore::HttpService*) override
    {
        mStaged = true;
        {
            std::unique_lock<std::mutex> lock(mMutex);
            mCond.wait(lock, [this] { return !mHold; });
        }
        addAsReply();
    }

    void release()
    {
        {
            std::lock_guard<std::mutex> lock(mMutex);
            mHold = false;
        }
        mCond.notify_all();
    }

    std::atomic<bool> mStaged{false};

private:
    std::mutex mMutex;
    std::condition_variable mCond;
    bool mHold;
};

// Creates the service (no thread) and a request object for each test; at
// the end stops a running thread the normal way and destroys the service.
class HttpServiceTest : public testing::Test
{
protected:
    void SetUp() override
    {
        XeCore::HttpRequest::createService();
        mRequest = std::make_unique<XeCore::HttpRequest>();
        mHandler = std::make_shared<RecordingHandler>();
    }

    void TearDown() override
    {
        if (XeCore::HttpService::getState() == XeCore::HttpService::RUNNING)
        {
            auto stopHandler = std::make_shared<RecordingHandler>();
            const XeCore::HttpHandle stop = mRequest->requestStopThread(stopHandler);
            EXPECT_NE(stop, XeCore::HTTP_HANDLE_INVALID);
            EXPECT_TRUE(waitFor(
                [&]
                {
                    mRequest->update(0);
                    return !stopHandler->mReplies.empty();
                }));
        }
        mRequest.reset();
        XeCore::HttpRequest::destroyService();
    }

    XeCore::HttpService& service() { return *XeCore::HttpService::instanceOf(); }

    // Calls update until the handler holds count replies.
    bool waitForReplies(std::size_t count)
    {
        return waitFor(
            [&]
            {
                mRequest->update(0);
                return mHandler->mReplies.size() >= count;
            });
    }

    std::unique_ptr<XeCore::HttpRequest> mRequest;
    std::shared_ptr<RecordingHandler> mHandler;
};
