#include "httpstats.h"

#include "bufferarray.h"
#include "httprequest.h"
#include "httpstandserver.h"
#include "httptestsupport.h"

#include <gtest/gtest.h>

using namespace XeCore;

TEST(HTTPStats, LivesWithTheServiceAndCountsRequestObjects)
{
    EXPECT_EQ(HTTPStats::instance(), nullptr);
    HttpRequest::createService();
    ASSERT_NE(HTTPStats::instance(), nullptr);
    {
        HttpRequest first;
        HttpRequest second;
    }
    EXPECT_EQ(HTTPStats::instance()->getRequestCount(), 2);
    HttpRequest::destroyService();
    EXPECT_EQ(HTTPStats::instance(), nullptr);
    HttpRequest late; // no service: nothing to count, nothing to crash
}

TEST(HTTPStats, SamplesAndResultCodesAccumulate)
{
    HTTPStats::createInstance();
    HTTPStats& stats = *HTTPStats::instance();
    stats.recordDataReceived(100);
    stats.recordDataReceived(300);
    stats.recordDataReceived(50);
    const HTTPStats::Accumulator& received = stats.getDataReceived();
    EXPECT_EQ(received.mCount, 3u);
    EXPECT_FLOAT_EQ(received.mSum, 450.0f);
    EXPECT_FLOAT_EQ(received.mSumOfSquares, 10000.0f + 90000.0f + 2500.0f);
    EXPECT_FLOAT_EQ(received.mMin, 50.0f);
    EXPECT_FLOAT_EQ(received.mMax, 300.0f);

    stats.recordDataSent(7);
    EXPECT_FLOAT_EQ(stats.getDataSent().mMin, 7.0f);
    EXPECT_FLOAT_EQ(stats.getDataSent().mMax, 7.0f);

    for (const int code : {200, 404, 200, 0})
    {
        stats.recordResultCode(code);
    }
    const std::map<std::int32_t, std::int32_t> expected = {{0, 1}, {200, 2}, {404, 1}};
    EXPECT_EQ(stats.getResultCodes(), expected);
    HTTPStats::deleteInstance();
}

TEST(HTTPStats, ShortByteFormKeepsFourDigitsUpToGigabytes)
{
    const struct
    {
        double bytes;
        const char* text;
    } cases[] = {
        {0, "0B"},
        {1024, "1024B"},
        {1025, "1.001K"},
        {1536, "1.5K"},
        {3.0 * 1024 * 1024, "3M"},
        {3.0 * 1024 * 1024 * 1024, "3G"},
        {5.0 * 1024 * 1024 * 1024 * 1024, "5120G"},
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ(HTTPStats::byteUnitsText(static_cast<float>(c.bytes)), c.text) << c.bytes;
    }
}

// Requests through the real transport against the stand-in: the summary
// counts what the service saw.
TEST_F(HttpServiceTest, SummaryCountsTransfersAndFinalResultCodes)
{
    httpstand::Server server([](const httpstand::Request& request) {
        httpstand::Reply reply;
        if (request.target == "/missing")
        {
            reply.status = 404;
            reply.reason = "Not Found";
        }
        reply.closeWithoutAnswer = request.target == "/drop";
        reply.body = "twelve bytes";
        return reply;
    });
    HttpRequest::startThread();
    auto options = std::make_shared<HttpOptions>();
    options->setRetries(0);
    auto* body = new BufferArray();
    body->append("abcdef", 6);
    mRequest->requestPost(POLICY_CLASS_DEFAULT, server.url("/a"), body, options, nullptr, mHandler);
    body->release();
    for (const char* path : {"/b", "/missing", "/drop"})
    {
        mRequest->requestGet(POLICY_CLASS_DEFAULT, server.url(path), options, nullptr, mHandler);
    }
    ASSERT_TRUE(waitForReplies(4));

    const HTTPStats& stats = *HTTPStats::instance();
    EXPECT_FLOAT_EQ(stats.getDataSent().mSum, 6.0f);
    EXPECT_FLOAT_EQ(stats.getDataReceived().mSum, 36.0f);
    const std::string text = stats.summaryText();
    EXPECT_NE(text.find("HTTP DATA SUMMARY\nHTTP Transfer counts:\nData Sent: 6B   (6)\nData Recv: 36B   (36)\n"
                        "Total requests: 1(request objects created)\n\nResult Codes:\n--- -----\n"
                        "0 1\n200 2\n404 1\n"),
              std::string::npos)
        << text;
}
