#include "xehttpretrypolicy.h"

#include "httpresponse.h"

#include "xelogcapture.h"

#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <limits>
#include <memory>
#include <string>

namespace
{
constexpr float LARGEST = std::numeric_limits<float>::max();

struct Release
{
    void operator()(XeCore::HttpResponse* r) const { r->release(); }
};
using ResponsePtr = std::unique_ptr<XeCore::HttpResponse, Release>;

ResponsePtr failedResponse(const XeCore::HttpStatus& status, const char* retryAfter = nullptr)
{
    ResponsePtr r(new XeCore::HttpResponse());
    r->setStatus(status);
    if (retryAfter)
    {
        auto headers = std::make_shared<XeCore::HttpHeaders>();
        headers->append("retry-after", "999");
        headers->append("retry-after", retryAfter);
        r->setHeaders(headers);
    }
    return r;
}

std::string httpDate(std::time_t t)
{
    char text[64];
    std::tm tm{};
    gmtime_r(&t, &tm);
    std::strftime(text, sizeof(text), "%a, %d %b %Y %H:%M:%S GMT", &tm);
    return text;
}

// The texture fetch worker's settings.
XeAdaptiveRetryPolicy fetchPolicy(bool retryClientErrors = false)
{
    return XeAdaptiveRetryPolicy(10.0f, 3600.0f, 2.0f, 10, retryClientErrors);
}

using RetryPolicyTest = LogCaptureTest;

TEST_F(RetryPolicyTest, ServerFailuresBackOffToTheCeilingThenGiveUp)
{
    XeAdaptiveRetryPolicy policy = fetchPolicy();
    float wait = 0.0f;
    EXPECT_FALSE(policy.mayRetry(wait));
    EXPECT_EQ(wait, LARGEST);

    const int waits[] = {10, 20, 40, 80, 160, 320, 640, 1280, 2560, 3600};
    for (unsigned i = 0; i < std::size(waits); ++i)
    {
        policy.recordFailure(i % 2 ? 503 : 499, XeSD::newMap());
        EXPECT_EQ(mCapture->count(XeError::LEVEL_INFO, "Retry count " + std::to_string(i) + " should retry after " +
                                                           std::to_string(waits[i])),
                  1u)
            << i;
        ASSERT_TRUE(policy.mayRetry(wait));
        EXPECT_LE(wait, static_cast<float>(waits[i]));
    }
    policy.recordFailure(500, XeSD::newMap());
    EXPECT_EQ(mCapture->count(XeError::LEVEL_INFO, "Too many retries 10, will not retry"), 1u);
    EXPECT_FALSE(policy.mayRetry(wait));
    EXPECT_EQ(wait, LARGEST);
    policy.recordFailure(500, XeSD::newMap());
    policy.recordFailure(500, XeSD::newMap());
    EXPECT_EQ(mCapture->count(XeError::LEVEL_INFO, "keep on failing"), 2u);
    EXPECT_EQ(policy.getFailureCount(), 11u);

    policy.recordSuccess();
    EXPECT_EQ(policy.getFailureCount(), 0u);
    policy.recordFailure(500, XeSD::newMap());
    EXPECT_EQ(mCapture->count(XeError::LEVEL_INFO, "Retry count 0 should retry after 10"), 2u);
    EXPECT_TRUE(policy.mayRetry(wait));
}

TEST_F(RetryPolicyTest, OnlyServerSideStatusesAreRetriedByDefault)
{
    const struct
    {
        const char* name;
        XeCore::HttpStatus status;
        bool retryClientErrors;
        bool retried;
    } cases[] = {
        {"404", XeCore::HttpStatus(404), false, false},
        {"499", XeCore::HttpStatus(499), false, true},
        {"599", XeCore::HttpStatus(599), false, true},
        {"600", XeCore::HttpStatus(600), false, false},
        {"transport time-out", XeCore::HttpStatus(XeCore::HttpStatus::TYPE_CURL_EASY, 28), false, false},
        {"404 with client errors allowed", XeCore::HttpStatus(404), true, true},
        {"transport error with client errors allowed", XeCore::HttpStatus(XeCore::HttpStatus::TYPE_CURL_EASY, 7),
         true, true},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        mCapture->mRecords.clear();
        XeAdaptiveRetryPolicy policy = fetchPolicy(c.retryClientErrors);
        policy.recordFailure(failedResponse(c.status).get());
        float wait = 0.0f;
        EXPECT_EQ(policy.mayRetry(wait), c.retried);
        EXPECT_EQ(mCapture->count(XeError::LEVEL_INFO,
                                  "Non-server error " + std::to_string(c.status.getType()) + ", will not retry"),
                  c.retried ? 0u : 1u);
    }
}

TEST_F(RetryPolicyTest, RetryAfterOverridesTheDelay)
{
    const std::time_t now = std::time(nullptr);
    const struct
    {
        const char* name;
        std::string value;
        float low, high; // bounds of the wait mayRetry reports
    } cases[] = {
        {"seconds", "120", 100.0f, 120.0f},
        {"HTTP date 30 s ahead", httpDate(now + 30), 0.0f, 31.0f},
        {"unreadable date: the floor", "next tuesday-ish", 0.0f, 10.0f},
        {"empty", "", 0.0f, 0.0f},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        XeAdaptiveRetryPolicy policy = fetchPolicy();
        policy.recordFailure(failedResponse(XeCore::HttpStatus(503), c.value.c_str()).get());
        float wait = -1.0f;
        ASSERT_TRUE(policy.mayRetry(wait));
        EXPECT_GE(wait, c.low);
        EXPECT_LE(wait, c.high);
    }

    // The map form, and the delay keeps growing underneath a retry-after.
    mCapture->mRecords.clear();
    XeAdaptiveRetryPolicy policy = fetchPolicy();
    XeSD headers = XeSD::newMap();
    headers["retry-after"] = "120";
    policy.recordFailure(503, headers);
    policy.recordFailure(503, XeSD::newMap());
    EXPECT_EQ(mCapture->count(XeError::LEVEL_INFO, "Retry count 0 should retry after 120"), 1u);
    EXPECT_EQ(mCapture->count(XeError::LEVEL_INFO, "Retry count 1 should retry after 20"), 1u);
}

TEST(RetryAfterParse, ReadsSecondsOrDates)
{
    const std::time_t now = std::time(nullptr);
    const struct
    {
        std::string text;
        bool ok;
        float low, high;
    } cases[] = {
        {"120", true, 120.0f, 120.0f},
        {"1.5", true, 1.5f, 1.5f},
        {"", true, 0.0f, 0.0f},
        {httpDate(now - 100), true, -102.0f, -98.0f},
        {httpDate(now + 30), true, 28.0f, 31.0f},
        {"12abc", false, 0, 0},
        {"inf", false, 0, 0},
        {"soon", false, 0, 0},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.text);
        float seconds = -7.0f;
        EXPECT_EQ(XeHTTPRetryPolicy::parseRetryAfter(c.text, seconds), c.ok);
        if (c.ok)
        {
            EXPECT_GE(seconds, c.low);
            EXPECT_LE(seconds, c.high);
        }
        else
        {
            EXPECT_EQ(seconds, -7.0f);
        }
    }
}
} // namespace
