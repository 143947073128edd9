#include "httplibcurl.h"

#include "bufferarray.h"
#include "httpstats.h"
#include "transporttestsupport.h"

#include <gtest/gtest.h>

#include <curl/curl.h>

using namespace XeCore;

namespace
{
HttpStatus core(HttpError code)
{
    return HttpStatus(HttpStatus::TYPE_CORE, code);
}

BufferArray* bodyOf(const std::string& text)
{
    BufferArray* body = new BufferArray();
    body->append(text.data(), text.size());
    return body;
}
} // namespace

TEST_F(TransportTest, StartAcceptsAtMostTheClassLimit)
{
    EXPECT_DEATH(
        {
            XeError::attachRecorder(std::make_shared<StderrTestRecorder>());
            transport().start(HTTP_POLICY_CLASS_LIMIT + 1);
        },
        "ASSERT \\(policy_count <= HTTP_POLICY_CLASS_LIMIT\\)");
    EXPECT_DEATH(
        {
            XeError::attachRecorder(std::make_shared<StderrTestRecorder>());
            transport().getActiveCountInClass(0);
        },
        "ASSERT \\(policy_class < mPolicyCount\\)");
    while (service().getLastPolicy() + 1 < HTTP_POLICY_CLASS_LIMIT)
    {
        ASSERT_NE(service().createPolicyClass(), POLICY_CLASS_INVALID);
    }
    startByHand();
    EXPECT_EQ(transport().getPolicyCount(), static_cast<int>(HTTP_POLICY_CLASS_LIMIT));
    EXPECT_EQ(transport().getActiveCountInClass(HTTP_POLICY_CLASS_LIMIT - 1), 0);
    // Nothing active, nothing finished: the pass lets the thread sleep.
    EXPECT_EQ(transport().processTransport(), HttpService::LOOP_IDLE);
}

TEST_F(TransportTest, CancelledTransfersGiveTheirHandlesBack)
{
    startByHand();
    httpstand::Reply held = reply(200);
    held.hold = true;
    httpstand::Server server(httpstand::always(held));
    const HttpHandle first = mRequest->requestGet(0, server.url("/a"), nullptr, nullptr, mFull);
    const HttpHandle second = mRequest->requestGet(0, server.url("/b"), nullptr, nullptr, mFull);
    pass();
    ASSERT_EQ(transport().getActiveCountInClass(0), 2);
    EXPECT_EQ(transport().processTransport(), HttpService::LOOP_BUSY);
    CURL* const firstEasy = HttpOpRequest::requestFromHandle(first)->mCurlHandle;
    CURL* const secondEasy = HttpOpRequest::requestFromHandle(second)->mCurlHandle;

    EXPECT_TRUE(transport().cancelActive(first));
    EXPECT_TRUE(transport().cancelActive(second));
    EXPECT_FALSE(transport().cancelActive(first));
    EXPECT_FALSE(transport().cancelActive(nullptr));
    EXPECT_EQ(transport().getActiveCountInClass(0), 0);
    // The first handle back is kept as the template; the next one is lent
    // to the next request.
    EXPECT_EQ(transport().getHandleCache().getTemplate(), firstEasy);
    const HttpHandle third = mRequest->requestGet(0, server.url("/c"), nullptr, nullptr, mFull);
    pass();
    EXPECT_EQ(HttpOpRequest::requestFromHandle(third)->mCurlHandle, secondEasy);
    ASSERT_TRUE(passUntilReplies(2));
    for (HttpHandle h : {first, second})
    {
        ASSERT_NE(mFull->find(h), nullptr);
        EXPECT_EQ(mFull->find(h)->mStatus, core(CORE_OP_CANCELED));
    }
    server.release();
    ASSERT_TRUE(passUntilReplies(3));
    EXPECT_EQ(mFull->find(third)->mStatus, HttpStatus(200));
}

TEST_F(TransportTest, EveryMethodReachesTheServerAndComesBack)
{
    httpstand::Server server(
        [](const httpstand::Request& request)
        { return reply(request.method == "DELETE" ? 404 : 200, {"Content-Type: text/plain"}, request.method + ":" + request.body); });
    HttpRequest::startThread();
    const std::string url = server.url("/cap");
    BufferArray* post = bodyOf("post-body");
    BufferArray* put = bodyOf("put-body");
    BufferArray* patch = bodyOf("patch-body");
    const struct
    {
        HttpHandle handle;
        const char* method;
        HttpStatus status;
        std::string body;
    } cases[] = {
        {mRequest->requestGet(0, url, nullptr, nullptr, mFull), "GET", HttpStatus(200), "GET:"},
        {mRequest->requestPost(0, url, post, nullptr, nullptr, mFull), "POST", HttpStatus(200), "POST:post-body"},
        {mRequest->requestPut(0, url, put, nullptr, nullptr, mFull), "PUT", HttpStatus(200), "PUT:put-body"},
        {mRequest->requestPatch(0, url, patch, nullptr, nullptr, mFull), "PATCH", HttpStatus(200), "PATCH:patch-body"},
        {mRequest->requestDelete(0, url, nullptr, nullptr, mFull), "DELETE", HttpStatus(404), "DELETE:"},
        {mRequest->requestCopy(0, url, nullptr, nullptr, mFull), "COPY", HttpStatus(200), "COPY:"},
    };
    post->release();
    put->release();
    patch->release();
    ASSERT_TRUE(waitForFull(std::size(cases)));
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.method);
        const FullReply* r = mFull->find(c.handle);
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(r->mStatus, c.status);
        EXPECT_EQ(r->mMethod, c.method);
        EXPECT_EQ(r->mBody, c.body);
        EXPECT_EQ(r->mContentType, "text/plain");
        EXPECT_EQ(r->mDownloaded, static_cast<double>(c.body.size()));
    }
    // Each final status is counted by its code.
    const auto& codes = HTTPStats::instance()->getResultCodes();
    EXPECT_EQ(codes.at(200), 5);
    EXPECT_EQ(codes.at(404), 1);
}
