#include "testgridcapserver.h"

#include "testgridfixture.h"
#include "xecorehttputil.h"
#include "xecoros.h"
#include "xeeventpoll.h"

#include "httpoptions.h"
#include "httprequest.h"
#include "xetestmainloop.h"
#include "xetestwait.h"

#include <gtest/gtest.h>

#include <future>
#include <string>
#include <vector>

using namespace testgrid;

namespace
{
XeSD pollBody(const XeSD& ack)
{
    XeSD body = XeSD::newMap();
    body["ack"] = ack;
    body["done"] = false;
    return body;
}

std::vector<std::string> messagesOf(const XeSD& reply)
{
    std::vector<std::string> out;
    const XeSD& events = reply.at("events");
    for (auto it = events.arrayBegin(); it != events.arrayEnd(); ++it)
    {
        out.push_back(it->at("message").toString());
    }
    return out;
}

XeSD numbered(int n)
{
    XeSD body = XeSD::newMap();
    body["n"] = n;
    return body;
}
} // namespace

TEST(CapServer, SeedGrantsOnlyTheCapabilitiesItKnows)
{
    CapServerOptions options;
    options.capabilities["FetchInventory2"] = "http://127.0.0.1:1/inventory";
    CapServer server(options);
    ASSERT_TRUE(server.start());
    XeSD names = XeSD::newArray();
    for (const char* name : {"EventQueueGet", "NoSuchCapability", "FetchInventory2"})
    {
        names.pushBack(XeSD(name));
    }
    XeSD reply;
    ASSERT_EQ(post_xml(server.port(), CapServer::SEED_PATH, names, &reply), 200);
    EXPECT_EQ(reply.at("EventQueueGet").toString(), server.eventQueueUrl());
    EXPECT_EQ(reply.at("FetchInventory2").toString(), "http://127.0.0.1:1/inventory");
    EXPECT_FALSE(reply.hasKey("NoSuchCapability"));
    EXPECT_EQ(server.stats().lastSeedNames.size(), 3u);
}

TEST(CapServer, RefusesBadRequestsAndKeepsServing)
{
    CapServer server(CapServerOptions{});
    ASSERT_TRUE(server.start());
    struct Case
    {
        const char* path;
        XeSD body;
        int status;
    };
    const std::vector<Case> cases = {
        {CapServer::SEED_PATH, XeSD("not a list"), 400},
        {"/cap/unknown", XeSD::newArray(), 404},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(post_xml(server.port(), c.path, c.body), c.status);
    }
    EXPECT_EQ(server.stats().badRequests, 1u);
    EXPECT_EQ(post_xml(server.port(), CapServer::SEED_PATH, XeSD::newArray()), 200);
}

TEST(CapServer, EventQueueBatchesInOrderResendsUntilAcknowledgedAndHoldsIdlePolls)
{
    CapServerOptions options;
    options.eventQueueTimeout = 0.2f;
    CapServer server(options);
    ASSERT_TRUE(server.start());
    server.queueEvent("First", numbered(1));
    server.queueEvent("Second", numbered(2));
    ASSERT_TRUE(waitFor([&] { return server.stats().eventsWaiting == 2; }));

    XeSD first;
    ASSERT_EQ(post_xml(server.port(), CapServer::EVENT_QUEUE_PATH, pollBody(XeSD()), &first), 200);
    EXPECT_EQ(messagesOf(first), (std::vector<std::string>{"First", "Second"}));
    EXPECT_EQ(first.at("events").at(1).at("body").at("n").toInteger(), 2);
    // Not acknowledged (a lost reply): the same batch again.
    XeSD again;
    ASSERT_EQ(post_xml(server.port(), CapServer::EVENT_QUEUE_PATH, pollBody(XeSD()), &again), 200);
    EXPECT_EQ(again.at("id").toInteger(), first.at("id").toInteger());
    EXPECT_EQ(messagesOf(again), messagesOf(first));

    // Acknowledged: the next poll is held until an event comes.
    auto held = std::async(std::launch::async,
                           [&]
                           {
                               XeSD reply;
                               const int status =
                                   post_xml(server.port(), CapServer::EVENT_QUEUE_PATH, pollBody(first.at("id")), &reply);
                               return std::make_pair(status, reply);
                           });
    ASSERT_TRUE(waitFor([&] { return server.stats().polls == 3; }));
    server.queueEvent("Third", numbered(3));
    const auto [status, third] = held.get();
    EXPECT_EQ(status, 200);
    EXPECT_EQ(messagesOf(third), std::vector<std::string>{"Third"});
    EXPECT_GT(third.at("id").toInteger(), first.at("id").toInteger());

    // Acknowledged and idle: an empty batch once the timeout passed.
    XeSD idle;
    ASSERT_EQ(post_xml(server.port(), CapServer::EVENT_QUEUE_PATH, pollBody(third.at("id")), &idle), 200);
    EXPECT_TRUE(idle.at("events").isArray());
    EXPECT_EQ(idle.at("events").size(), 0);
    EXPECT_EQ(server.stats().emptyReplies, 1u);
    EXPECT_EQ(server.stats().eventsWaiting, 0u);
}

// The viewer's own HTTP side against the capability server: its coroutine
// adapter and its event-queue long poll, through its HTTP service.
class ViewerHttp : public testing::Test
{
protected:
    void SetUp() override
    {
        mApp = std::make_unique<xetestmainloop::TestApp>();
        XeCore::HttpRequest::createService();
        XeCore::HttpRequest::startThread();
        mRequest = std::make_shared<XeCore::HttpRequest>();
        XeEventPolling::Hooks hooks;
        hooks.makeOptions = []
        {
            auto options = std::make_shared<XeCore::HttpOptions>();
            options->setRetries(0);
            return options;
        };
        // The stand-in comes back while the poll waits to retry.
        hooks.waitSeconds = [this](float seconds)
        {
            mWaits.push_back(seconds);
            if (mRestartDuringWait)
            {
                mServer.start();
            }
        };
        hooks.dispatch = [this](const std::string& name, const XeSD& message)
        {
            mDispatched.push_back(name);
            mBodies.push_back(message.at("body"));
        };
        XeEventPolling::setHooks(hooks);
        ASSERT_TRUE(mServer.start());
    }

    void TearDown() override
    {
        mPoll.reset();
        mServer.stop();
        EXPECT_TRUE(frames([] { return xetestmainloop::liveCoroutines() == 0; }));
        struct StopHandler : XeCore::HttpHandler
        {
            void onCompleted(XeCore::HttpHandle, XeCore::HttpResponse*) override { mDone = true; }
            bool mDone = false;
        };
        auto stop = std::make_shared<StopHandler>();
        mRequest->requestStopThread(stop);
        EXPECT_TRUE(waitFor(
            [&]
            {
                mRequest->update(0);
                return stop->mDone;
            }));
        mRequest.reset();
        XeCore::HttpRequest::destroyService();
        XeEventPolling::setHooks(XeEventPolling::Hooks());
        mApp.reset();
    }

    static bool frames(const std::function<bool()>& condition)
    {
        return xetestmainloop::runFramesUntil(condition, 60.0);
    }

    static CapServerOptions options()
    {
        CapServerOptions o;
        o.eventQueueTimeout = 0.2f;
        return o;
    }

    std::unique_ptr<xetestmainloop::TestApp> mApp;
    XeCore::HttpRequest::ptr_t mRequest;
    CapServer mServer{options()};
    std::unique_ptr<XeEventPolling::XeEventPoll> mPoll;
    bool mRestartDuringWait = false;
    std::vector<float> mWaits;
    std::vector<std::string> mDispatched;
    std::vector<XeSD> mBodies;
};

TEST_F(ViewerHttp, DeliversQueuedEventsInOrderAcrossIdleTimeouts)
{
    mPoll = std::make_unique<XeEventPolling::XeEventPoll>(mServer.eventQueueUrl(), XeHost("127.0.0.1:13005"));
    // Idle polls come back empty after the timeout and the poll goes on.
    ASSERT_TRUE(frames([&] { return mServer.stats().emptyReplies >= 2; }));
    for (int i = 0; i < 5; ++i)
    {
        mServer.queueEvent("Event" + std::to_string(i), numbered(i));
    }
    ASSERT_TRUE(frames([&] { return mDispatched.size() >= 5 && mServer.stats().eventsWaiting == 0; }));
    ASSERT_EQ(mDispatched.size(), 5u);
    for (int i = 0; i < 5; ++i)
    {
        EXPECT_EQ(mDispatched[i], "Event" + std::to_string(i));
        EXPECT_EQ(mBodies[i].at("n").toInteger(), i);
    }
    EXPECT_TRUE(mWaits.empty());
}

TEST_F(ViewerHttp, SurvivesTheStandInRestarting)
{
    mPoll = std::make_unique<XeEventPolling::XeEventPoll>(mServer.eventQueueUrl(), XeHost("127.0.0.1:13005"));
    mServer.queueEvent("BeforeRestart", numbered(1));
    ASSERT_TRUE(frames([&] { return mDispatched.size() == 1; }));
    ASSERT_TRUE(frames([&] { return mServer.stats().polls >= 2; }));

    // The held poll is answered 503; the viewer waits, the stand-in is back.
    mRestartDuringWait = true;
    mServer.stop();
    mServer.queueEvent("AfterRestart", numbered(2));
    ASSERT_TRUE(frames([&] { return mDispatched.size() == 2; }));
    EXPECT_EQ(mDispatched, (std::vector<std::string>{"BeforeRestart", "AfterRestart"}));
    EXPECT_EQ(mWaits.size(), 1u);
}

TEST_F(ViewerHttp, SeedAnswersTheViewersCoroutineAdapter)
{
    XeSD result;
    bool done = false;
    XeCoros::getInstance()->launch("seed",
                                   [&]
                                   {
                                       auto adapter =
                                           std::make_shared<XeCoreHttpUtil::HttpCoroutineAdapter>("SeedTest");
                                       XeSD names = XeSD::newArray();
                                       names.pushBack(XeSD("EventQueueGet"));
                                       names.pushBack(XeSD("NotGranted"));
                                       result = adapter->postAndSuspend(mRequest, mServer.seedUrl(), names);
                                       done = true;
                                   });
    ASSERT_TRUE(frames([&] { return done; }));
    EXPECT_TRUE(static_cast<bool>(
        XeCoreHttpUtil::HttpCoroutineAdapter::getStatusFromXeSD(result.at("http_result"))));
    EXPECT_EQ(result.at("EventQueueGet").toString(), mServer.eventQueueUrl());
    EXPECT_FALSE(result.hasKey("NotGranted"));
}
