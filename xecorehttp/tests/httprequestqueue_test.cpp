#include "httprequestqueue.h"

#include "httptestsupport.h"

#include <gtest/gtest.h>

#include <future>

using namespace XeCore;

namespace
{
class HttpRequestQueueTest : public testing::Test
{
protected:
    void SetUp() override { HttpRequestQueue::init(); }
    void TearDown() override { HttpRequestQueue::term(); }
    HttpRequestQueue& queue() { return *HttpRequestQueue::instanceOf(); }
};
} // namespace

TEST_F(HttpRequestQueueTest, WaitingFetchWakesForTheFirstOperation)
{
    HttpRequestQueue::OpContainer taken;
    auto fetched = std::async(std::launch::async, [&] { queue().fetchAll(true, taken); });
    auto op = std::make_shared<ProbeOp>();
    EXPECT_TRUE(queue().addOp(op));
    fetched.get();
    ASSERT_EQ(taken.size(), 1u);
    EXPECT_EQ(taken[0], op);

    // Without the wait flag an empty queue answers at once.
    HttpRequestQueue::OpContainer none;
    queue().fetchAll(false, none);
    EXPECT_TRUE(none.empty());
}

TEST_F(HttpRequestQueueTest, StoppedQueueRefusesAndNoLongerBlocks)
{
    EXPECT_TRUE(queue().stopQueue());
    EXPECT_FALSE(queue().stopQueue());

    const HttpStatus refused = queue().addOp(std::make_shared<ProbeOp>());
    EXPECT_EQ(refused, HttpStatus(HttpStatus::TYPE_CORE, CORE_SHUTTING_DOWN));
    EXPECT_EQ(refused.toString(), "Services shutting down");

    HttpRequestQueue::OpContainer none;
    queue().fetchAll(true, none);
    EXPECT_TRUE(none.empty());
}

TEST_F(HttpRequestQueueTest, StopWakesAWaitingFetch)
{
    HttpRequestQueue::OpContainer none;
    auto fetched = std::async(std::launch::async, [&] { queue().fetchAll(true, none); });
    queue().stopQueue();
    fetched.get();
    EXPECT_TRUE(none.empty());
}

TEST(HttpRequestQueueDeathTest, SecondQueueIsFatal)
{
    EXPECT_DEATH(
        {
            XeError::attachRecorder(std::make_shared<StderrTestRecorder>());
            HttpRequestQueue::init();
            HttpRequestQueue::init();
        },
        "ASSERT \\(! sInstance\\)");
}
