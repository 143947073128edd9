#include "httprequest.h"

#include "bufferarray.h"
#include "httpoprequest.h"
#include "httptestsupport.h"

#include <gtest/gtest.h>

#include <functional>

using namespace XeCore;

namespace
{
HttpStatus core(HttpError code)
{
    return HttpStatus(HttpStatus::TYPE_CORE, code);
}

const std::string kUrl = "http://127.0.0.1:9/cap";
} // namespace

TEST_F(HttpServiceTest, ControlOperationsRoundTripThroughTheServiceThread)
{
    const policy_t pclass = HttpRequest::createPolicyClass();
    HttpRequest::startThread();
    HttpHandle gone;
    {
        auto op = std::make_shared<ProbeOp>();
        gone = op->getOrCreateHandle();
    }
    const struct
    {
        const char* name;
        std::function<HttpHandle()> call;
        HttpStatus expected;
    } cases[] = {
        {"cancel of an unknown handle", [&] { return mRequest->requestCancel(gone, mHandler); },
         core(CORE_HANDLE_NOT_FOUND)},
        {"global trace", [&] { return mRequest->setPolicyOption(PolicyOption::Trace, POLICY_CLASS_GLOBAL, 0, mHandler); },
         HttpStatus()},
        {"throttle of an existing class",
         [&] { return mRequest->setPolicyOption(PolicyOption::ThrottleRate, pclass, 4, mHandler); }, HttpStatus()},
        {"class that does not exist",
         [&] { return mRequest->setPolicyOption(PolicyOption::ConnectionLimit, pclass + 1, 4, mHandler); },
         core(CORE_INVALID_ARG)},
        {"class option globally",
         [&] { return mRequest->setPolicyOption(PolicyOption::PerHostConnectionLimit, POLICY_CLASS_GLOBAL, 2, mHandler); },
         core(CORE_INVALID_ARG)},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        mHandler->mReplies.clear();
        const HttpHandle handle = c.call();
        ASSERT_NE(handle, HTTP_HANDLE_INVALID);
        ASSERT_TRUE(waitForReplies(1));
        EXPECT_EQ(mHandler->mReplies[0].mHandle, handle);
        EXPECT_EQ(mHandler->mReplies[0].mStatus, c.expected);
    }
}

TEST_F(HttpServiceTest, RefusedCallsQueueNothing)
{
    const struct
    {
        const char* name;
        std::function<HttpHandle()> call;
        HttpStatus expected;
    } cases[] = {
        {"string option", [&] { return mRequest->setPolicyOption(PolicyOption::CaPath, POLICY_CLASS_GLOBAL, 1, mHandler); },
         core(CORE_INVALID_ARG)},
        {"option 10", [&] { return mRequest->setPolicyOption(static_cast<PolicyOption>(10), 0, 1, mHandler); },
         core(CORE_INVALID_ARG)},
        {"callback option", [&] { return mRequest->setPolicyOption(PolicyOption::SslVerifyCallback, POLICY_CLASS_GLOBAL, 1, mHandler); },
         core(CORE_INVALID_ARG)},
        {"request in a class never made", [&] { return mRequest->requestGet(7, kUrl, nullptr, nullptr, mHandler); },
         core(CORE_INVALID_ARG)},
        {"range offset beyond 32 bits",
         [&] { return mRequest->requestGetByteRange(0, kUrl, std::size_t(1) << 32, 10, nullptr, nullptr, mHandler); },
         core(CORE_INVALID_ARG)},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.call(), HTTP_HANDLE_INVALID);
        EXPECT_EQ(mRequest->getStatus(), c.expected);
    }
    EXPECT_EQ(service().processRequestQueue(HttpService::LOOP_BUSY), HttpService::LOOP_IDLE);
    mRequest->update(0);
    EXPECT_TRUE(mHandler->mReplies.empty());
}

TEST_F(HttpServiceTest, StaticCallsOnlyBeforeTheThreadStarts)
{
    EXPECT_EQ(HttpRequest::createPolicyClass(), 1u);
    std::int32_t limit = 0;
    EXPECT_TRUE(HttpRequest::setStaticPolicyOption(PolicyOption::ConnectionLimit, 1, 12, &limit));
    EXPECT_EQ(limit, 12);

    HttpRequest::startThread();
    EXPECT_EQ(HttpRequest::setStaticPolicyOption(PolicyOption::ConnectionLimit, 1, 4),
              core(CORE_OPT_NOT_DYNAMIC));
    EXPECT_EQ(HttpRequest::setStaticPolicyOption(PolicyOption::CaFile, POLICY_CLASS_GLOBAL, std::string("/ca")),
              core(CORE_OPT_NOT_DYNAMIC));
    EXPECT_EQ(HttpRequest::createPolicyClass(), POLICY_CLASS_DEFAULT);
}

TEST_F(HttpServiceTest, CancelOfAQueuedRequestDeliversItCanceled)
{
    HttpRequest::startThread();
    auto headers = std::make_shared<HttpHeaders>();
    const HttpHandle get = mRequest->requestGet(POLICY_CLASS_DEFAULT, kUrl, nullptr, headers, mHandler);
    ASSERT_NE(get, HTTP_HANDLE_INVALID);
    const HttpHandle cancel = mRequest->requestCancel(get, mHandler);
    ASSERT_NE(cancel, HTTP_HANDLE_INVALID);

    ASSERT_TRUE(waitForReplies(2));
    EXPECT_EQ(mHandler->mReplies[0].mHandle, get);
    EXPECT_EQ(mHandler->mReplies[0].mStatus, core(CORE_OP_CANCELED));
    EXPECT_EQ(mHandler->mReplies[0].mUrl, kUrl);
    EXPECT_EQ(mHandler->mReplies[1].mHandle, cancel);
    EXPECT_TRUE(mHandler->mReplies[1].mStatus);

    // The canceled request is gone: cancelling it again finds nothing.
    mRequest->requestCancel(get, mHandler);
    ASSERT_TRUE(waitForReplies(3));
    EXPECT_EQ(mHandler->mReplies[2].mStatus, core(CORE_HANDLE_NOT_FOUND));
}

TEST_F(HttpServiceTest, StoppedServiceRefusesRequests)
{
    HttpRequest::startThread();
    const HttpHandle stop = mRequest->requestStopThread(mHandler);
    ASSERT_TRUE(waitForReplies(1));
    EXPECT_EQ(mHandler->mReplies[0].mHandle, stop);
    ASSERT_TRUE(waitFor([] { return HttpService::getState() == HttpService::STOPPED; }));

    EXPECT_EQ(mRequest->requestGet(0, kUrl, nullptr, nullptr, mHandler), HTTP_HANDLE_INVALID);
    EXPECT_EQ(mRequest->getStatus(), core(CORE_SHUTTING_DOWN));
    EXPECT_EQ(mRequest->requestStopThread(mHandler), HTTP_HANDLE_INVALID);
}

TEST_F(HttpServiceTest, UpdateDeliversFinishedOperationsInCompletionOrder)
{
    for (const std::int32_t limit : {0, 5000000})
    {
        SCOPED_TRACE(limit);
        mHandler->mReplies.clear();
        mRequest->update(limit); // nothing finished: nothing called
        EXPECT_TRUE(mHandler->mReplies.empty());

        std::vector<HttpHandle> queued = {
            mRequest->setPolicyOption(PolicyOption::Trace, POLICY_CLASS_GLOBAL, 0, mHandler),
            mRequest->requestCancel(reinterpret_cast<HttpHandle>(0x20), mHandler),
            mRequest->setPolicyOption(PolicyOption::ConnectionLimit, 0, 3, mHandler),
        };
        // Finish them all on this thread before delivering.
        service().processRequestQueue(HttpService::LOOP_BUSY);
        mRequest->update(limit);
        ASSERT_EQ(mHandler->mReplies.size(), queued.size());
        for (std::size_t i = 0; i < queued.size(); ++i)
        {
            EXPECT_EQ(mHandler->mReplies[i].mHandle, queued[i]);
        }
    }
}

TEST_F(HttpServiceTest, NegativeUpdateLimitDeliversNothing)
{
    mRequest->requestCancel(reinterpret_cast<HttpHandle>(0x30), mHandler);
    service().processRequestQueue(HttpService::LOOP_BUSY);
    mRequest->update(-1000000);
    EXPECT_TRUE(mHandler->mReplies.empty());
    mRequest->update(0);
    EXPECT_EQ(mHandler->mReplies.size(), 1u);
}

TEST(HttpRequestService, CreateAndDestroyAreIdempotent)
{
    HttpRequest::destroyService(); // never created: nothing happens
    EXPECT_EQ(HttpService::getState(), HttpService::NOT_INITIALIZED);
    HttpRequest::createService();
    HttpService* first = HttpService::instanceOf();
    HttpRequest::createService();
    EXPECT_EQ(HttpService::instanceOf(), first);
    EXPECT_EQ(HttpService::getState(), HttpService::INITIALIZED);
    HttpRequest::destroyService();
    EXPECT_EQ(HttpService::instanceOf(), nullptr);
}

TEST(HttpOpRequest, SetUpClampsWhatItTakesFromTheOptions)
{
    const struct
    {
        const char* name;
        std::int32_t retries;
        std::int32_t trace;
        std::uint64_t minBackoff;
        std::uint64_t maxBackoff;
        std::int32_t wantRetries;
        std::int32_t wantTrace;
        std::uint64_t wantMin;
        std::uint64_t wantMax;
    } cases[] = {
        {"defaults", 5, 0, 1000000, 50000006, 5, 0, 1000000, 20000000},
        {"too many retries", 500, 9, 30000000, 1000, 100, 3, 20000000, 20000000},
        {"max below min", -4, -1, 2000000, 1000, 0, 0, 2000000, 2000000},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        auto options = std::make_shared<HttpOptions>();
        options->setRetries(c.retries);
        options->setTrace(c.trace);
        options->setMinRetryBackoff(c.minBackoff);
        options->setMaxRetryBackoff(c.maxBackoff);
        auto op = std::make_shared<HttpOpRequest>();
        EXPECT_TRUE(op->setupGet(0, kUrl, options, nullptr));
        EXPECT_EQ(op->mRetryLimit, c.wantRetries);
        EXPECT_EQ(op->getTracing(), c.wantTrace);
        EXPECT_EQ(op->mMinBackoff, c.wantMin);
        EXPECT_EQ(op->mMaxBackoff, c.wantMax);
        EXPECT_EQ(op->mProcFlags, HttpOpRequest::FLAG_READ_RETRY_AFTER);
    }
}

TEST(HttpOpRequest, SetUpsChooseMethodRangeAndBody)
{
    BufferArray* body = new BufferArray();
    const struct
    {
        const char* name;
        std::function<HttpStatus(HttpOpRequest&)> setup;
        std::int32_t method;
        bool hasBody;
        std::uint32_t flags;
    } cases[] = {
        {"get", [](HttpOpRequest& op) { return op.setupGet(0, kUrl, nullptr, nullptr); }, 0, false, 0},
        {"whole range", [](HttpOpRequest& op) { return op.setupGetRange(0, kUrl, 0, 0, nullptr, nullptr); }, 0, false, 0},
        {"range", [](HttpOpRequest& op) { return op.setupGetRange(0, kUrl, 100, 50, nullptr, nullptr); }, 0, false,
         HttpOpRequest::FLAG_SCAN_RANGE},
        {"post", [&](HttpOpRequest& op) { return op.setupPost(0, kUrl, body, nullptr, nullptr); }, 1, true, 0},
        {"put", [&](HttpOpRequest& op) { return op.setupPut(0, kUrl, body, nullptr, nullptr); }, 2, true, 0},
        {"delete", [](HttpOpRequest& op) { return op.setupDelete(0, kUrl, nullptr, nullptr); }, 3, false, 0},
        {"patch", [&](HttpOpRequest& op) { return op.setupPatch(0, kUrl, body, nullptr, nullptr); }, 4, true, 0},
        {"copy", [](HttpOpRequest& op) { return op.setupCopy(0, kUrl, nullptr, nullptr); }, 5, false, 0},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        {
            auto op = std::make_shared<HttpOpRequest>();
            EXPECT_TRUE(c.setup(*op));
            EXPECT_EQ(op->mReqMethod, c.method);
            EXPECT_EQ(op->mReqBody, c.hasBody ? body : nullptr);
            EXPECT_EQ(op->mProcFlags, c.flags);
            EXPECT_EQ(body->getRefCount(), c.hasBody ? 2 : 1);
        }
        EXPECT_EQ(body->getRefCount(), 1);
    }
    body->release();
    EXPECT_STREQ(HttpOpRequest::methodName(6), "MOVE");
    EXPECT_STREQ(HttpOpRequest::methodName(7), "UNKNOWN");
}
