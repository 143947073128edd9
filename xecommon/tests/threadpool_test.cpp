#include "threadpool.h"

#include "viewercontrolstub.h"
#include "xeapp.h"
#include "xeevents.h"
#include "xelogcapture.h"
#include "xetestapp.h"
#include "xetestwait.h"

#include <boost/fiber/fiber.hpp>
#include <boost/fiber/future.hpp>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

namespace
{
XeSD sizesWith(const std::string& pool, const XeSD& value)
{
    XeSD sizes;
    sizes[pool] = value;
    return sizes;
}
} // namespace

TEST(ThreadPool, ConfiguredWidthTable)
{
    struct Case
    {
        const char* label;
        XeSD entry;
        std::size_t expected;
    };
    const Case cases[] = {
        {"integer", XeSD(5), 5},
        {"string", XeSD("5"), 3},
        {"real", XeSD(5.0), 3},
        {"zero", XeSD(0), 3},
        {"negative", XeSD(-1), 3},
        {"huge", XeSD(1000000), Xe::ThreadPoolBase::MAX_WIDTH},
    };
    ViewerControlStub stub;
    for (const Case& c : cases)
    {
        stub.setControl("Global", "ThreadPoolSizes", sizesWith("General", c.entry));
        EXPECT_EQ(c.expected, Xe::ThreadPoolBase::getConfiguredWidth("General", 3)) << c.label;
    }
    // Another pool's entry does not count.
    stub.setControl("Global", "ThreadPoolSizes", sizesWith("Other", XeSD(9)));
    EXPECT_EQ(3u, Xe::ThreadPoolBase::getConfiguredWidth("General", 3));
}

TEST(ThreadPool, MissingSettingWarnsAndUsesDefault)
{
    {
        ScopedLogCapture capture;
        EXPECT_EQ(4u, Xe::ThreadPoolBase::getConfiguredWidth("General", 4));
        EXPECT_EQ(1u, capture.count(XeError::LEVEL_WARN,
                                    "Can't check 'ThreadPoolSizes': No XeViewerControl listener instantiated"));
        EXPECT_EQ(1u, capture.count(XeError::LEVEL_WARN, "No 'ThreadPoolSizes' setting for ThreadPool 'General'"));
    }
    ViewerControlStub stub;
    ScopedLogCapture capture;
    EXPECT_EQ(2u, Xe::ThreadPoolBase::getConfiguredWidth("General", 2));
    EXPECT_EQ(1u, capture.count(XeError::LEVEL_WARN, "Can't check 'ThreadPoolSizes': Unknown control"));
}

TEST(ThreadPool, StartsConfiguredThreadsNamedByIndexAndRunsItems)
{
    ViewerControlStub stub;
    stub.setControl("Global", "ThreadPoolSizes", sizesWith("General", XeSD(5)));
    Xe::ThreadPool pool("General", 3, 1024, false);
    ASSERT_EQ(5u, pool.getWidth());
    EXPECT_EQ(pool.getQueue().getName(), "General");
    EXPECT_EQ(Xe::WorkQueue::getInstance("General").get(), &pool.getQueue());
    pool.start();
    std::vector<std::string> expected;
    for (int i = 1; i <= 5; ++i)
    {
        expected.push_back("ThreadPool:General:" + std::to_string(i) + "/5");
    }
    EXPECT_EQ(expected, pool.getThreadNames());

    std::atomic<int> done{0};
    for (int i = 0; i < 100; ++i)
    {
        ASSERT_TRUE(pool.getQueue().post([&done]() { ++done; }));
    }
    pool.close();
    EXPECT_EQ(100, done.load());
    pool.close(); // closing twice does nothing
}

TEST(ThreadPool, CloseOfNeverStartedPoolReturns)
{
    Xe::ThreadPool pool("Idle", 2, 16, false);
    pool.close();
    EXPECT_TRUE(pool.getQueue().isClosed());
}

TEST(ThreadPool, ApplicationStatusClosesAutomaticPoolsOnce)
{
    Xe::ThreadPool automatic("Auto", 2, 16, true);
    Xe::ThreadPool manual("Manual", 1, 16, false);
    automatic.start();
    manual.start();
    XeEventPump& app = XeEventPumps::getInstance()->obtain("XeApp");

    XeSD running;
    running["status"] = "running";
    app.post(running);
    EXPECT_FALSE(automatic.getQueue().isClosed());

    ScopedLogCapture capture;
    XeSD quitting;
    quitting["status"] = "quitting";
    app.post(quitting);
    EXPECT_TRUE(automatic.getQueue().isClosed());
    EXPECT_FALSE(manual.getQueue().isClosed());
    app.post(quitting);
    EXPECT_EQ(1u, capture.count("ThreadPool:Auto shutdown complete"));
    manual.close();
}

TEST(ThreadPool, StatusSetOnPoolThreadDoesNotJoinItself)
{
    Xe::ThreadPool pool("SelfClose", 2, 16, true);
    pool.start();
    std::atomic<bool> returned{false};
    // The close reached from a pool thread joins the others but not itself.
    pool.getQueue().post(
        [&pool, &returned]()
        {
            pool.close();
            returned = true;
        });
    EXPECT_TRUE(waitFor([&returned]() { return returned.load(); }, std::chrono::seconds(30)));
}

TEST(ThreadPool, DestroyAfterRegistryGoneLeavesItAlone)
{
    {
        Xe::ThreadPool pool("Late", 1, 16, true);
        pool.start();
        XeEventPumps::deleteSingleton();
        EXPECT_TRUE(XeEventPumps::wasDeleted());
    }
    EXPECT_TRUE(XeEventPumps::wasDeleted());
}

TEST(ThreadPool, WorkItemCoroutineWaitsWhileOtherItemsProceed)
{
    Xe::ThreadPool pool("Fibers", 1, 16, false);
    pool.start();
    boost::fibers::promise<int> promise;
    boost::fibers::future<int> future = promise.get_future();
    std::atomic<int> got{0};
    // One thread only: if the waiting coroutine blocked the thread, the item
    // that fulfils the promise could never run.
    pool.getQueue().post(
        [&future, &got]()
        {
            boost::fibers::fiber([&future, &got]() { got = future.get(); }).detach();
        });
    pool.getQueue().post([&promise]() { promise.set_value(17); });
    EXPECT_TRUE(waitFor([&got]() { return got.load() == 17; }, std::chrono::seconds(30)));
    pool.close();
}
