#include "httppolicy.h"

#include "transporttestsupport.h"

#include <gtest/gtest.h>

using namespace XeCore;

namespace
{
HttpStatus core(HttpError code)
{
    return HttpStatus(HttpStatus::TYPE_CORE, code);
}

// Options whose retries come fast.
HttpOptions::ptr_t fastRetries(int retries, std::uint64_t backoff = 1000)
{
    auto options = std::make_shared<HttpOptions>();
    options->setRetries(retries);
    options->setMinRetryBackoff(backoff);
    options->setMaxRetryBackoff(backoff);
    return options;
}

class PolicyTest : public TransportTest
{
protected:
    void SetUp() override
    {
        TransportTest::SetUp();
        XeError::setDefaultLogLevel(XeError::LEVEL_DEBUG);
    }
    void TearDown() override
    {
        TransportTest::TearDown();
        XeError::setDefaultLogLevel(XeError::LEVEL_INFO);
    }
};
} // namespace

TEST(HttpPolicyClassOptions, ValuesAreClampedNotRefused)
{
    const struct
    {
        PolicyOption option;
        std::int32_t value;
        std::int32_t stored;
    } cases[] = {
        {PolicyOption::PerHostConnectionLimit, 50, 8}, {PolicyOption::PerHostConnectionLimit, 0, 1},
        {PolicyOption::PipeliningDepth, 50, 20},       {PolicyOption::ConnectionLimit, 0, 1},
        {PolicyOption::ConnectionLimit, 300, 256},     {PolicyOption::ThrottleRate, -1, 0},
    };
    for (const auto& c : cases)
    {
        HttpPolicyClassOptions options;
        ASSERT_TRUE(options.set(c.option, c.value));
        std::int32_t stored = -1;
        options.get(c.option, &stored);
        EXPECT_EQ(stored, c.stored) << static_cast<int>(c.option) << " = " << c.value;
    }
}

TEST_F(PolicyTest, ConnectionLimitsBoundTheActiveRequests)
{
    const struct
    {
        const char* name;
        std::vector<std::pair<PolicyOption, std::int32_t>> options;
        int firstPass;     // started by the first pass
        int serverAtOnce;  // most requests the server holds at once
    } cases[] = {
        {"defaults", {}, 8, 8},
        {"pipelining depth 4, 2 per host", {{PolicyOption::PipeliningDepth, 4}, {PolicyOption::PerHostConnectionLimit, 2}}, 8, 2},
        {"connection limit 3", {{PolicyOption::ConnectionLimit, 3}}, 3, 3},
    };
    std::vector<policy_t> classes;
    for (const auto& c : cases)
    {
        const policy_t pclass = service().createPolicyClass();
        for (const auto& o : c.options)
        {
            ASSERT_TRUE(service().setPolicyOption(o.first, pclass, o.second, nullptr));
        }
        classes.push_back(pclass);
    }
    startByHand();
    for (std::size_t i = 0; i < std::size(cases); ++i)
    {
        const auto& c = cases[i];
        SCOPED_TRACE(c.name);
        httpstand::Reply held = reply(200);
        held.hold = true;
        httpstand::Server server(httpstand::always(held));
        mFull->mReplies.clear();
        for (int n = 0; n < 20; ++n)
        {
            ASSERT_NE(mRequest->requestGet(classes[i], server.url("/r"), nullptr, nullptr, mFull), HTTP_HANDLE_INVALID);
        }
        EXPECT_EQ(pass(), HttpService::LOOP_BUSY);
        EXPECT_EQ(transport().getActiveCountInClass(static_cast<int>(classes[i])), c.firstPass);
        EXPECT_EQ(policy().readyCount(classes[i]), static_cast<std::size_t>(20 - c.firstPass));
        ASSERT_TRUE(waitFor(
            [&]
            {
                pass();
                return server.inFlight() == c.serverAtOnce;
            }));
        // Nothing more starts while they are all held.
        pass();
        EXPECT_EQ(transport().getActiveCountInClass(static_cast<int>(classes[i])), c.firstPass);
        server.release();
        ASSERT_TRUE(passUntilReplies(20));
        EXPECT_EQ(server.maxInFlight(), c.serverAtOnce);
        for (const FullReply& r : mFull->mReplies)
        {
            EXPECT_EQ(r.mStatus, HttpStatus(200));
        }
    }
}

TEST_F(PolicyTest, ThrottleStartsAtMostItsRatePerSecond)
{
    const policy_t pclass = service().createPolicyClass();
    ASSERT_TRUE(service().setPolicyOption(PolicyOption::ThrottleRate, pclass, 3, nullptr));
    startByHand();
    httpstand::Server server;
    ScopedLogCapture log;
    for (int n = 0; n < 7; ++n)
    {
        mRequest->requestGet(pclass, server.url("/t"), nullptr, nullptr, mFull);
    }
    EXPECT_EQ(pass(), HttpService::LOOP_BUSY);
    EXPECT_EQ(transport().getActiveCountInClass(static_cast<int>(pclass)), 3);
    EXPECT_EQ(log.count("Throttle expired with 0 requests to go and 1 requests issued."), 1u);
    // The window is taken up: the next pass starts nothing and stays busy.
    EXPECT_EQ(policy().processReadyQueue(), HttpService::LOOP_BUSY);
    EXPECT_EQ(policy().readyCount(pclass), 4u);
    ASSERT_TRUE(passUntilReplies(7));
    // Three windows: 3, 3 and 1 requests.
    EXPECT_EQ(log.count("Throttle expired with "), 3u);
}

TEST_F(PolicyTest, StalledClassStartsNothingUntilItsTransfersEnd)
{
    const policy_t pclass = service().createPolicyClass();
    startByHand();
    httpstand::Reply held = reply(200);
    held.hold = true;
    httpstand::Server server(httpstand::always(held));
    for (int n = 0; n < 3; ++n)
    {
        mRequest->requestGet(pclass, server.url("/s"), nullptr, nullptr, mFull);
    }
    pass();
    ASSERT_EQ(transport().getActiveCountInClass(static_cast<int>(pclass)), 3);
    // New options while 3 are running: the class waits for them.
    ASSERT_TRUE(service().setPolicyOption(PolicyOption::PipeliningDepth, pclass, 4, nullptr));
    mRequest->requestGet(pclass, server.url("/s"), nullptr, nullptr, mFull);
    mRequest->requestGet(pclass, server.url("/s"), nullptr, nullptr, mFull);
    EXPECT_EQ(pass(), HttpService::LOOP_BUSY);
    EXPECT_EQ(transport().getActiveCountInClass(static_cast<int>(pclass)), 3);
    EXPECT_EQ(policy().readyCount(pclass), 2u);
    server.release();
    ASSERT_TRUE(passUntilReplies(5));

    // A stalled class keeps the pass busy even with nothing queued.
    EXPECT_FALSE(policy().setClassStalled(pclass, true));
    EXPECT_EQ(policy().processReadyQueue(), HttpService::LOOP_BUSY);
    EXPECT_TRUE(policy().setClassStalled(pclass, false));
    EXPECT_EQ(policy().processReadyQueue(), HttpService::LOOP_IDLE);
    EXPECT_FALSE(policy().setClassStalled(99, true));
}

TEST_F(PolicyTest, FailedRequestsAreRetriedOrDelivered)
{
    PathScript script;
    httpstand::Server server(script.scenario());
    script.set("/busy", {reply(503), reply(503), reply(200, {}, "done")});
    script.set("/missing", {reply(404)});
    script.set("/never", {reply(503)});
    script.set("/after1", {reply(503, {"Retry-After: 1"}), reply(200)});
    script.set("/after30", {reply(503, {"Retry-After: 30"}), reply(200)});
    const std::string refused = "http://127.0.0.1:" + std::to_string(xe_test_closed_loopback_port()) + "/";
    const struct
    {
        const char* name;
        std::string url;
        HttpOptions::ptr_t options;
        HttpStatus status;
        std::uint32_t retries, retries503;
        const char* logLine;
    } cases[] = {
        {"503 twice", server.url("/busy"), fastRetries(5), HttpStatus(200), 2, 2, "succeeded on retry 2."},
        {"404", server.url("/missing"), fastRetries(5), HttpStatus(404), 0, 0, "failed after 0 retries.  Reason:  "},
        {"refused connection", refused, fastRetries(2), HttpStatus(HttpStatus::TYPE_CURL_EASY, 7), 2, 0,
         "failed after 2 retries.  Reason:  "},
        {"retry limit 0", server.url("/never"), fastRetries(0), HttpStatus(503), 0, 0,
         "failed after 0 retries.  Reason:  "},
        {"Retry-After 1", server.url("/after1"), fastRetries(5), HttpStatus(200), 1, 1,
         "retry 1 scheduled in 1000 mS (external)"},
        {"Retry-After 30", server.url("/after30"), fastRetries(5, 2000), HttpStatus(200), 1, 1,
         "retry 1 scheduled in 2 mS (internal)"},
    };
    HttpRequest::startThread();
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        mFull->mReplies.clear();
        ScopedLogCapture log;
        const HttpHandle handle = mRequest->requestGet(0, c.url, c.options, nullptr, mFull);
        ASSERT_NE(handle, HTTP_HANDLE_INVALID);
        ASSERT_TRUE(waitForFull(1));
        const FullReply& r = mFull->mReplies[0];
        EXPECT_EQ(r.mStatus, c.status) << r.mStatus.toTerseString();
        EXPECT_EQ(r.mRetries, c.retries);
        EXPECT_EQ(r.mRetries503, c.retries503);
        EXPECT_EQ(log.count(c.logLine), 1u);
    }
}

TEST_F(PolicyTest, RetriesRestartIndependentlyAndCancelFromTheRetryQueue)
{
    PathScript script;
    httpstand::Server server(script.scenario());
    script.set("/soon", {reply(503, {"Retry-After: 1"}), reply(200)});
    script.set("/later", {reply(503, {"Retry-After: 16"}), reply(200)});
    HttpRequest::startThread();
    auto options = std::make_shared<HttpOptions>();
    const HttpHandle later = mRequest->requestGet(0, server.url("/later"), options, nullptr, mFull);
    const HttpHandle soon = mRequest->requestGet(0, server.url("/soon"), options, nullptr, mFull);
    ASSERT_TRUE(waitForFull(1));
    ASSERT_NE(mFull->find(soon), nullptr);
    EXPECT_EQ(mFull->find(soon)->mStatus, HttpStatus(200));
    // The later one has not been tried again yet; it waits in its queue
    // and a cancel takes it out at once.
    std::size_t laterAttempts = 0;
    for (const auto& request : server.requests())
    {
        laterAttempts += request.target == "/later" ? 1 : 0;
    }
    EXPECT_EQ(laterAttempts, 1u);
    const HttpHandle cancel = mRequest->requestCancel(later, mFull);
    ASSERT_TRUE(waitForFull(3));
    ASSERT_NE(mFull->find(later), nullptr);
    EXPECT_EQ(mFull->find(later)->mStatus, core(CORE_OP_CANCELED));
    EXPECT_EQ(mFull->find(later)->mRetries, 1u);
    ASSERT_NE(mFull->find(cancel), nullptr);
    EXPECT_TRUE(mFull->find(cancel)->mStatus);
}

TEST_F(PolicyTest, ClassCountIsLimited)
{
    for (std::uint32_t n = 1; n < HTTP_POLICY_CLASS_LIMIT; ++n)
    {
        ASSERT_EQ(policy().addPolicyClass(), n);
    }
    EXPECT_EQ(policy().addPolicyClass(), POLICY_CLASS_INVALID);
    EXPECT_EQ(policy().readyCount(HTTP_POLICY_CLASS_LIMIT), 0u);
}
