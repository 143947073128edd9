#include "xeeventpoll.h"

#include "httpstandserver.h"

#include "workqueue.h"
#include "xeapp.h"
#include "xecoros.h"
#include "xelogcapture.h"
#include "xesdserialize.h"
#include "xesdxmlformatter.h"
#include "xetestmainloop.h"
#include "xetestwait.h"

#include <gtest/gtest.h>

#include <deque>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

using namespace XeEventPolling;

namespace
{
std::string xmlOf(const XeSD& value)
{
    std::ostringstream out;
    XeSDXMLFormatter().format(value, out, XeSDFormatter::FORMAT_PLAIN);
    return out.str();
}

XeSD parse(const std::string& text)
{
    XeSD value;
    std::istringstream in(text);
    XeSDSerialize::deserialize(value, in);
    return value;
}

XeSD event(const std::string& message, const XeSD& body)
{
    XeSD e = XeSD::newMap();
    if (!message.empty())
    {
        e["message"] = message;
    }
    e["body"] = body;
    return e;
}

XeSD batch(const XeSD& id, std::vector<XeSD> events)
{
    XeSD reply = XeSD::newMap();
    reply["id"] = id;
    reply["events"] = XeSD::newArray();
    for (const auto& e : events)
    {
        reply["events"].pushBack(e);
    }
    return reply;
}

httpstand::Reply answer(int status, const XeSD& body = XeSD())
{
    httpstand::Reply r;
    r.status = status;
    r.reason = status == 200 ? "OK" : "Error";
    r.body = body.isUndefined() ? std::string() : xmlOf(body);
    return r;
}

httpstand::Reply held()
{
    httpstand::Reply r;
    r.hold = true;
    return r;
}

// An event-queue stand-in: answers each poll with the next scripted reply
// and holds every request after the script has run out.
class EventQueueStand
{
public:
    EventQueueStand()
        : mServer([this](const httpstand::Request&) {
              std::lock_guard<std::mutex> lock(mMutex);
              if (mScript.empty())
              {
                  return held();
              }
              auto next = mScript.front();
              mScript.pop_front();
              return next;
          })
    {
    }

    void script(std::vector<httpstand::Reply> replies)
    {
        std::lock_guard<std::mutex> lock(mMutex);
        mScript.assign(replies.begin(), replies.end());
    }
    std::vector<XeSD> bodies() const
    {
        std::vector<XeSD> out;
        for (const auto& r : mServer.requests())
        {
            out.push_back(parse(r.body));
        }
        return out;
    }
    std::size_t count() const { return mServer.requestCount(); }
    std::string url() const { return mServer.url("/eq"); }
    void release() { mServer.release(); }

private:
    std::mutex mMutex;
    std::deque<httpstand::Reply> mScript;
    httpstand::Server mServer;
};

// Log records kept under a lock: the HTTP thread logs while the test reads.
class LockedRecorder : public XeError::Recorder
{
public:
    void record(XeError::ELevel, const std::string& message) override
    {
        std::lock_guard<std::mutex> lock(mMutex);
        mTexts.push_back(message);
    }
    std::size_t count(const std::string& part) const
    {
        std::lock_guard<std::mutex> lock(mMutex);
        std::size_t n = 0;
        for (const auto& text : mTexts)
        {
            n += text.find(part) != std::string::npos ? 1 : 0;
        }
        return n;
    }
    // The last line of the poll's coroutine.
    std::string lastCoroutineLine() const
    {
        static const char* const marks[] = {"entering coroutine.", "posting and yielding.", "Retrying in",
                                            "About to retry",      "events (id ",           "Leaving coroutine."};
        std::lock_guard<std::mutex> lock(mMutex);
        for (auto it = mTexts.rbegin(); it != mTexts.rend(); ++it)
        {
            for (const char* mark : marks)
            {
                if (it->find(mark) != std::string::npos)
                {
                    return *it;
                }
            }
        }
        return std::string();
    }

private:
    mutable std::mutex mMutex;
    std::vector<std::string> mTexts;
};

struct Dispatched
{
    std::string name;
    XeSD message;
};

class EventPollTest : public testing::Test
{
protected:
    void SetUp() override
    {
        XeError::resetSettings();
        XeError::attachRecorder(mLog);
        XeError::setDefaultLogLevel(XeError::LEVEL_DEBUG);
        mApp = std::make_unique<xetestmainloop::TestApp>();
        XeCore::HttpRequest::createService();
        XeCore::HttpRequest::startThread();
        mRequest = std::make_shared<XeCore::HttpRequest>();

        Hooks h;
        h.viewerDisconnected = [this] { return mDisconnected; };
        h.agentRegionHost = [this] { return mAgentRegionHost; };
        h.dropConnectionWithMessage = [this](const std::string& text) { mDropped.push_back(text); };
        h.translate = [](const std::string& key) { return "translated " + key; };
        h.makeOptions = [this] {
            auto options = std::make_shared<XeCore::HttpOptions>();
            options->setRetries(0);
            if (mTransferTimeout > 0)
            {
                options->setTransferTimeout(mTransferTimeout);
            }
            return options;
        };
        h.waitSeconds = [this](float seconds) { mWaits.push_back(seconds); };
        h.markFinishStages = [this](const TeleportFinishTiming& t) { mFinishTimings.push_back(t); };
        h.markTeleportStageNow = [this](const std::string& stage) { mStages.push_back(stage); };
        h.dispatch = [this](const std::string& name, const XeSD& message) {
            mDispatched.push_back({name, message});
        };
        setHooks(h);
    }

    void TearDown() override
    {
        mPoll.reset();
        mStand.release();
        EXPECT_TRUE(runFramesUntil([] { return xetestmainloop::liveCoroutines() == 0; }));
        mMainQueue.reset();
        struct StopHandler : XeCore::HttpHandler
        {
            void onCompleted(XeCore::HttpHandle, XeCore::HttpResponse*) override { mDone = true; }
            bool mDone = false;
        };
        auto stopHandler = std::make_shared<StopHandler>();
        EXPECT_NE(mRequest->requestStopThread(stopHandler), XeCore::HTTP_HANDLE_INVALID);
        EXPECT_TRUE(waitFor([&] {
            mRequest->update(0);
            return stopHandler->mDone;
        }));
        mRequest.reset();
        XeCore::HttpRequest::destroyService();
        setHooks(Hooks());
        mApp.reset();
        XeError::resetSettings();
    }

    bool runFramesUntil(const std::function<bool()>& condition)
    {
        return xetestmainloop::runFramesUntil(
            [&] {
                if (mMainQueue)
                {
                    mMainQueue->runPending();
                }
                return condition();
            },
            30.0);
    }

    void startPoll(const std::string& url = "")
    {
        mPoll = std::make_unique<XeEventPoll>(url.empty() ? mStand.url() : url, mSender);
    }

    // The coroutine runs from its launch, so no live coroutine means it ended.
    static bool ended() { return xetestmainloop::liveCoroutines() == 0; }
    std::size_t count(const std::string& text) const { return mLog->count(text); }
    bool leftLast() const { return mLog->lastCoroutineLine().ends_with("> Leaving coroutine."); }

    std::shared_ptr<LockedRecorder> mLog = std::make_shared<LockedRecorder>();

    std::unique_ptr<xetestmainloop::TestApp> mApp;
    XeCore::HttpRequest::ptr_t mRequest;
    EventQueueStand mStand;
    std::unique_ptr<XeEventPoll> mPoll;
    std::shared_ptr<Xe::WorkQueue> mMainQueue;
    XeHost mSender{XeHost("10.1.2.3:13005")};

    bool mDisconnected = false;
    std::optional<std::string> mAgentRegionHost;
    int mTransferTimeout = 0;
    std::vector<std::string> mDropped;
    std::vector<float> mWaits;
    std::vector<TeleportFinishTiming> mFinishTimings;
    std::vector<std::string> mStages;
    std::vector<Dispatched> mDispatched;
};

TEST_F(EventPollTest, AcknowledgesEachBatchAndDispatchesItsEventsInOrder)
{
    XeSD b1 = XeSD::newMap();
    b1["n"] = 1;
    XeSD b2 = XeSD::newMap();
    b2["n"] = 2;
    XeSD noEvents = XeSD::newMap();
    noEvents["other"] = true;
    mStand.script({
        answer(200, batch(XeSD(7), {event("First", b1), event("", b1), event("TeleportFinish", b2)})),
        answer(200, noEvents),
        answer(200, batch(XeSD(), {event("AgentMovementComplete", b2)})),
    });
    startPoll();
    ASSERT_TRUE(runFramesUntil([&] { return mStand.count() >= 4; }));

    auto bodies = mStand.bodies();
    ASSERT_GE(bodies.size(), 4u);
    // ack: undefined first, then the id of the batch; a reply without events
    // keeps it; an undefined id replaces it all the same.
    EXPECT_TRUE(bodies[0]["ack"].isUndefined());
    EXPECT_EQ(bodies[1]["ack"].toInteger(), 7);
    EXPECT_EQ(bodies[2]["ack"].toInteger(), 7);
    EXPECT_TRUE(bodies[3]["ack"].isUndefined());
    for (auto& body : bodies)
    {
        EXPECT_TRUE(body.hasKey("done"));
        EXPECT_FALSE(body["done"].toBoolean());
    }
    EXPECT_EQ(count(" id undefined"), 1u);
    EXPECT_EQ(count("received event poll with no events or id key"), 1u);

    ASSERT_EQ(mDispatched.size(), 3u);
    const std::vector<std::string> names{"First", "TeleportFinish", "AgentMovementComplete"};
    for (std::size_t i = 0; i < names.size(); ++i)
    {
        EXPECT_EQ(mDispatched[i].name, names[i]);
        EXPECT_EQ(mDispatched[i].message["sender"].toString(), "10.1.2.3:13005");
    }
    EXPECT_EQ(mDispatched[1].message["body"]["n"].toInteger(), 2);
    // Without a main-loop queue the timing has no queue stages.
    ASSERT_EQ(mFinishTimings.size(), 1u);
    EXPECT_NE(mFinishTimings[0].responseAvailable, 0);
    EXPECT_GE(mFinishTimings[0].eventIdentified, mFinishTimings[0].responseAvailable);
    EXPECT_EQ(mFinishTimings[0].queuePosted, 0);
    EXPECT_EQ(mStages, std::vector<std::string>{"movement-complete-event-dispatch"});
}

TEST_F(EventPollTest, MainLoopItemsFillTheQueueStagesAndOutliveThePoll)
{
    mMainQueue = std::make_shared<Xe::WorkQueue>("mainloop");
    mStand.script({answer(200, batch(XeSD(1), {event("TeleportFinish", XeSD()), event("Other", XeSD())}))});
    startPoll();
    // The items are queued but not yet run when the poll goes away.
    ASSERT_TRUE(xetestmainloop::runFramesUntil([&] { return mMainQueue->size() == 2; }, 30.0));
    mPoll.reset();
    mStand.release();
    ASSERT_TRUE(runFramesUntil([&] { return mDispatched.size() == 2 && ended(); }));
    ASSERT_EQ(mFinishTimings.size(), 1u);
    const auto& t = mFinishTimings[0];
    EXPECT_NE(t.responseAvailable, 0);
    EXPECT_GE(t.queuePosted, t.eventIdentified);
    EXPECT_GE(t.queueDequeued, t.queuePosted);
    EXPECT_NE(t.queueDequeued, 0);
}

struct ErrorCase
{
    const char* name;
    int errors;                       // 502 replies before the final one
    int finalStatus;                  // 0: none (errors alone end it)
    std::optional<std::string> agentHost;
    std::size_t requests;             // requests the stand sees
    std::vector<float> waits;
    bool dropped;
};

class EventPollErrorTest : public EventPollTest, public testing::WithParamInterface<ErrorCase>
{
};

const std::vector<float> kTenWaits{20, 25, 30, 35, 40, 45, 50, 55, 60, 65};

TEST_P(EventPollErrorTest, RetriesThenEnds)
{
    const ErrorCase& c = GetParam();
    mAgentRegionHost = c.agentHost;
    std::vector<httpstand::Reply> replies(c.errors, answer(502));
    if (c.finalStatus != 0)
    {
        replies.push_back(answer(c.finalStatus));
    }
    mStand.script(replies);
    startPoll();
    ASSERT_TRUE(runFramesUntil([&] { return ended(); }));
    EXPECT_EQ(mStand.count(), c.requests);
    EXPECT_EQ(mWaits, c.waits);
    EXPECT_EQ(mDropped, c.dropped ? std::vector<std::string>{"translated AgentLostConnection"}
                                  : std::vector<std::string>{});
    EXPECT_EQ(count("Forcing disconnect due to stalled main region event poll."), c.dropped ? 1u : 0u);
    EXPECT_TRUE(leftLast());
    EXPECT_EQ(count("> Leaving coroutine."), 1u);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, EventPollErrorTest,
    testing::Values(ErrorCase{"NotFoundEndsAtOnce", 0, 404, std::string("10.1.2.3:13005"), 1, {}, false},
                    ErrorCase{"NotFoundAfterErrors", 2, 404, std::nullopt, 3, {20, 25}, false},
                    ErrorCase{"EleventhErrorOfAgentRegion", 11, 0, std::string("10.1.2.3:13005"), 11, kTenWaits,
                              true},
                    ErrorCase{"EleventhErrorOfOtherRegion", 11, 0, std::string("10.9.9.9:13005"), 11, kTenWaits,
                              false},
                    ErrorCase{"EleventhErrorWithoutRegion", 11, 0, std::nullopt, 11, kTenWaits, false}),
    [](const testing::TestParamInfo<ErrorCase>& info) { return std::string(info.param.name); });

TEST_F(EventPollTest, TimeOutResetsTheErrorCount)
{
    mTransferTimeout = 1;
    // Two errors, a held reply that times out, then one more error and 404.
    mStand.script({answer(502), answer(502), held(), answer(502), answer(404)});
    startPoll();
    ASSERT_TRUE(runFramesUntil([&] { return ended(); }));
    EXPECT_EQ(count("All is very quiet on target server."), 1u);
    EXPECT_EQ(mWaits, (std::vector<float>{20, 25, 20}));
    EXPECT_EQ(mStand.count(), 5u);
}

TEST_F(EventPollTest, StopWhilePendingEndsAfterThatReplyWithoutAnotherRequest)
{
    httpstand::Reply late = answer(200, batch(XeSD(3), {event("Late", XeSD())}));
    late.hold = true;
    mStand.script({late});
    startPoll();
    ASSERT_TRUE(runFramesUntil([&] { return mStand.count() == 1; }));
    mPoll.reset();
    EXPECT_EQ(count("requesting stop for event poll coroutine <"), 1u);
    mStand.release();
    ASSERT_TRUE(runFramesUntil([&] { return ended(); }));
    EXPECT_EQ(mStand.count(), 1u);
    // A reply after the stop is still dispatched.
    ASSERT_EQ(mDispatched.size(), 1u);
    EXPECT_EQ(mDispatched[0].name, "Late");
    EXPECT_TRUE(leftLast());
    EXPECT_EQ(count("> Leaving coroutine."), 1u);
}

TEST_F(EventPollTest, PollWithoutUrlNeverPolls)
{
    // An empty URL never starts a coroutine.
    mPoll = std::make_unique<XeEventPoll>(std::string(), mSender);
    mPoll.reset();
    EXPECT_EQ(count("previously stopped.  No action taken."), 1u);
    EXPECT_EQ(count("> entering coroutine."), 0u);
    EXPECT_EQ(xetestmainloop::liveCoroutines(), 0);
    EXPECT_EQ(mStand.count(), 0u);
}

TEST_F(EventPollTest, ViewerDisconnectedDropsTheReply)
{
    mStand.script({answer(200, batch(XeSD(1), {event("Dropped", XeSD())}))});
    mDisconnected = true;
    startPoll();
    ASSERT_TRUE(runFramesUntil([&] { return ended(); }));
    EXPECT_EQ(count("Dropping event messages"), 1u);
    EXPECT_TRUE(mDispatched.empty());
    EXPECT_EQ(mStand.count(), 1u);
}

TEST_F(EventPollTest, PollNumbersGrowByOne)
{
    auto a = std::make_shared<Details::XeEventPollImpl>(mSender);
    auto b = std::make_shared<Details::XeEventPollImpl>(mSender);
    EXPECT_GE(a->pollNumber(), 1);
    EXPECT_EQ(b->pollNumber(), a->pollNumber() + 1);
    EXPECT_EQ(a->senderText(), "10.1.2.3:13005");
}
} // namespace
