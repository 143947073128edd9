#include "httpstats.h"

#include "httprequest.h"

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
