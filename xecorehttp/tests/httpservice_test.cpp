#include "httpservice.h"

#include "httppolicy.h"
#include "httpreplyqueue.h"
#include "httptestsupport.h"

#include "xelogcapture.h"

#include <gtest/gtest.h>

#include <future>
#include <sstream>

using namespace XeCore;

namespace
{
const HttpStatus kInvalidArg(HttpStatus::TYPE_CORE, CORE_INVALID_ARG);

// Queues an operation as a request object would, replying to replies.
void queueProbe(const std::shared_ptr<ProbeOp>& op, const std::shared_ptr<HttpReplyQueue>& replies)
{
    op->setReplyTarget(replies, nullptr);
    op->getOrCreateHandle();
    ASSERT_TRUE(HttpRequestQueue::instanceOf()->addOp(op));
}
} // namespace

TEST_F(HttpServiceTest, IdlePassBlocksUntilAnOperationArrivesAndStagesItAtOnce)
{
    auto replies = std::make_shared<HttpReplyQueue>();
    auto op = std::make_shared<ProbeOp>();
    // This thread plays the service thread: an idle pass waits on the queue.
    auto pass = std::async(std::launch::async, [&] { return service().processRequestQueue(HttpService::LOOP_IDLE); });
    queueProbe(op, replies);
    EXPECT_EQ(pass.get(), HttpService::LOOP_IDLE);
    EXPECT_TRUE(op->mStaged);
    EXPECT_EQ(replies->fetchOp(), op);

    // A busy pass does not wait for an empty queue.
    EXPECT_EQ(service().processRequestQueue(HttpService::LOOP_BUSY), HttpService::LOOP_IDLE);
}

TEST_F(HttpServiceTest, StopAnswersAndDropsTheControlOperationsOfItsBatch)
{
    auto replies = std::make_shared<HttpReplyQueue>();
    const HttpHandle stop = mRequest->requestStopThread(mHandler);
    auto after = std::make_shared<ProbeOp>();
    queueProbe(after, replies);
    const HttpHandle get = mRequest->requestGet(0, "http://127.0.0.1:9/", nullptr, nullptr, mHandler);

    service().processRequestQueue(HttpService::LOOP_BUSY);
    EXPECT_TRUE(service().isExitRequested());
    EXPECT_FALSE(after->mStaged);
    EXPECT_EQ(replies->fetchOp(), nullptr);
    EXPECT_EQ(after.use_count(), 1); // released by the service
    EXPECT_EQ(service().getPolicy().readyCount(0), 0u);

    // The stop is answered; a request after it is answered as canceled
    // rather than left without a reply.
    mRequest->update(0);
    ASSERT_EQ(mHandler->mReplies.size(), 2u);
    EXPECT_EQ(mHandler->mReplies[0].mHandle, stop);
    EXPECT_TRUE(mHandler->mReplies[0].mStatus);
    EXPECT_EQ(mHandler->mReplies[1].mHandle, get);
    EXPECT_EQ(mHandler->mReplies[1].mStatus, HttpStatus(HttpStatus::TYPE_CORE, CORE_OP_CANCELED));
}

TEST_F(HttpServiceTest, TraceLevelOneLogsEachMoveBetweenQueues)
{
    ASSERT_TRUE(HttpRequest::setStaticPolicyOption(PolicyOption::Trace, POLICY_CLASS_GLOBAL, 1));
    ScopedLogCapture log;
    const HttpHandle handle = mRequest->requestCancel(reinterpret_cast<HttpHandle>(0x10), nullptr);
    service().processRequestQueue(HttpService::LOOP_BUSY);
    std::ostringstream text;
    text << handle;
    EXPECT_EQ(log.count(XeError::LEVEL_INFO, "TRACE, FromRequestQueue, Handle:  " + text.str()), 1u);
    EXPECT_EQ(log.count(XeError::LEVEL_INFO, "TRACE, ToReplyQueue, Handle:  " + text.str()), 1u);
}

TEST_F(HttpServiceTest, OptionCallsCheckTypeClassAndTiming)
{
    const policy_t pclass = HttpRequest::createPolicyClass();
    ASSERT_EQ(pclass, 1u);
    std::int32_t number = 0;
    std::string text;
    const struct
    {
        const char* name;
        std::function<HttpStatus()> call;
        HttpStatus expected;
    } cases[] = {
        {"class above the highest", [&] { return service().getPolicyOption(PolicyOption::ConnectionLimit, 2, &number); },
         kInvalidArg},
        {"option 10", [&] { return service().getPolicyOption(static_cast<PolicyOption>(10), 0, &number); },
         kInvalidArg},
        {"negative option", [&] { return service().getPolicyOption(static_cast<PolicyOption>(-1), 0, &number); },
         kInvalidArg},
        {"string option of a class", [&] { return service().getPolicyOption(PolicyOption::CaFile, 0, &text); },
         kInvalidArg},
        {"string form of an integer option",
         [&] { return service().getPolicyOption(PolicyOption::Trace, POLICY_CLASS_GLOBAL, &text); }, kInvalidArg},
        {"class option globally",
         [&] { return service().setPolicyOption(PolicyOption::PipeliningDepth, POLICY_CLASS_GLOBAL, 2, &number); },
         kInvalidArg},
        {"global option for a class", [&] { return service().setPolicyOption(PolicyOption::Trace, 0, 2, &number); },
         kInvalidArg},
        {"callback through the string form",
         [&] { return service().setPolicyOption(PolicyOption::SslVerifyCallback, POLICY_CLASS_GLOBAL, "x", &text); },
         kInvalidArg},
        {"class option of class 1", [&] { return service().setPolicyOption(PolicyOption::ThrottleRate, 1, 5, &number); },
         HttpStatus()},
        {"global CA file", [&] { return service().setPolicyOption(PolicyOption::CaFile, POLICY_CLASS_GLOBAL, "/ca", &text); },
         HttpStatus()},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.call(), c.expected);
    }
    EXPECT_EQ(text, "/ca");
    EXPECT_EQ(number, 5);
}

TEST_F(HttpServiceTest, OptionValuesAreClampedAndReadBack)
{
    const struct
    {
        PolicyOption option;
        policy_t pclass;
        std::int32_t value;
        std::int32_t stored;
    } cases[] = {
        {PolicyOption::ConnectionLimit, 0, 0, 1},
        {PolicyOption::ConnectionLimit, 0, 300, 256},
        {PolicyOption::ConnectionLimit, 0, 4, 4},
        {PolicyOption::PerHostConnectionLimit, 0, 10, 4}, // capped by the class's connection limit
        {PolicyOption::PerHostConnectionLimit, 0, 0, 1},
        {PolicyOption::PipeliningDepth, 0, 50, 20},
        {PolicyOption::ThrottleRate, 0, -3, 0},
        {PolicyOption::ThrottleRate, 0, 2000000, 1000000},
        {PolicyOption::Trace, POLICY_CLASS_GLOBAL, 9, 3},
        {PolicyOption::UseXeProxy, POLICY_CLASS_GLOBAL, 7, 1},
        {PolicyOption::ConnectionLimit, POLICY_CLASS_GLOBAL, -5, 1},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(static_cast<int>(c.option));
        std::int32_t stored = -1;
        EXPECT_TRUE(HttpRequest::setStaticPolicyOption(c.option, c.pclass, c.value, &stored));
        EXPECT_EQ(stored, c.stored);
    }

    int calls = 0;
    policy_callback_t callback = [&](const std::string&, const HttpHandler::ptr_t&, void*)
    {
        ++calls;
        return HttpStatus();
    };
    policy_callback_t readBack;
    EXPECT_TRUE(HttpRequest::setStaticPolicyOption(PolicyOption::SslVerifyCallback, POLICY_CLASS_GLOBAL, callback,
                                                   &readBack));
    ASSERT_TRUE(readBack);
    readBack("https://127.0.0.1/", nullptr, nullptr);
    EXPECT_EQ(calls, 1);
}

TEST_F(HttpServiceTest, ClassLimitLeavesTheHighestIdAlone)
{
    for (policy_t expected = 1; expected < HTTP_POLICY_CLASS_LIMIT; ++expected)
    {
        EXPECT_EQ(HttpRequest::createPolicyClass(), expected);
    }
    EXPECT_EQ(HttpRequest::createPolicyClass(), POLICY_CLASS_INVALID);
    EXPECT_EQ(service().getLastPolicy(), HTTP_POLICY_CLASS_LIMIT - 1);
}

TEST_F(HttpServiceTest, TermStopsARunningThreadAndCancelsWhatWaits)
{
    HttpRequest::startThread();
    ASSERT_EQ(HttpService::getState(), HttpService::RUNNING);
    const HttpHandle get = mRequest->requestGet(POLICY_CLASS_DEFAULT, "http://127.0.0.1:9/", nullptr, nullptr, mHandler);
    ASSERT_NE(get, HTTP_HANDLE_INVALID);
    // Staged into the policy's ready queue; no transfer starts yet.
    HttpRequestQueue* queue = HttpRequestQueue::instanceOf();
    queue->addRef();

    HttpRequest::destroyService();
    EXPECT_EQ(HttpService::getState(), HttpService::NOT_INITIALIZED);
    EXPECT_EQ(HttpService::instanceOf(), nullptr);
    // Only the request object and this test still hold the queue.
    EXPECT_EQ(queue->getRefCount(), 2);

    mRequest->update(0);
    ASSERT_EQ(mHandler->mReplies.size(), 1u);
    EXPECT_EQ(mHandler->mReplies[0].mHandle, get);
    EXPECT_EQ(mHandler->mReplies[0].mStatus, HttpStatus(HttpStatus::TYPE_CORE, CORE_OP_CANCELED));
    EXPECT_EQ(mHandler->mReplies[0].mMethod, "GET");
    // The stopped queue refuses further requests.
    EXPECT_EQ(mRequest->requestGet(0, "http://127.0.0.1:9/", nullptr, nullptr, mHandler), HTTP_HANDLE_INVALID);
    EXPECT_EQ(mRequest->getStatus(), HttpStatus(HttpStatus::TYPE_CORE, CORE_SHUTTING_DOWN));
    queue->release();
}

TEST_F(HttpServiceTest, ThreadThatWillNotStopIsLeftToFreeTheServiceItself)
{
    HttpRequest::startThread();
    auto replies = std::make_shared<HttpReplyQueue>();
    auto stuck = std::make_shared<ProbeOp>(true);
    queueProbe(stuck, replies);
    ASSERT_TRUE(waitFor([&] { return stuck->mStaged.load(); }));
    HttpRequestQueue* queue = HttpRequestQueue::instanceOf();
    queue->addRef();

    {
        ScopedLogCapture log;
        HttpRequest::destroyService();
        EXPECT_EQ(log.count(XeError::LEVEL_WARN, "Destroying HttpService with running thread.  Expect problems."),
                  1u);
    }
    EXPECT_EQ(HttpService::instanceOf(), nullptr);
    EXPECT_EQ(HttpService::getState(), HttpService::NOT_INITIALIZED);

    // Once let go, the thread finishes its stage, shuts down over the
    // structures it still owns and frees the service with its queue
    // reference.
    stuck->release();
    EXPECT_TRUE(waitFor([&] { return queue->getRefCount() == 2; }));
    EXPECT_EQ(replies->fetchOp(), stuck);
    queue->release();
}
