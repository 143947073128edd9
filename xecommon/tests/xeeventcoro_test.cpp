#include "xeeventcoro.h"

#include "sdtestutil.h"
#include "xecorotest.h"
#include "xesdserialize.h"
#include "xesdutil.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace
{

using EventCoroTest = CoroTest;
using EventCoroDeathTest = CoroTest;

XeCoros& coros()
{
    return *XeCoros::getInstance();
}

XeSD statusEvent(const std::string& status)
{
    XeSD event;
    event["status"] = status;
    return event;
}

// A service that answers every request at once, during the post, on the pump
// named by the request's "reply" (or on "replies" when it names none).
class EchoService
{
public:
    explicit EchoService(const std::string& name)
        : mConnection(XeEventPumps::getInstance()->obtain(name).listen("echo", [this](const XeSD& request) {
              mRequests.push_back(request);
              XeSD answer;
              answer["echo"] = request;
              if (!sendReply(answer, request))
              {
                  XeEventPumps::getInstance()->obtain("replies").post(answer);
              }
              return false;
          }))
    {
    }

    std::vector<XeSD> mRequests;

private:
    XeTempBoundListener mConnection;
};

TEST_F(EventCoroTest, ReplyPostedDuringTheRequestIsCaught)
{
    EchoService service("service");
    XeSD result;
    XeSD request;
    request["op"] = "ping";
    const std::string name = coros().launch("caller", [&] {
        result = xecoro::postAndSuspend(request, "service", "callerReplies", "reply");
    });
    // Done without a single frame: the reply was in before the wait began.
    EXPECT_FALSE(XeCoros::CoroData::getInstance(name));
    EXPECT_EQ(result["echo"]["op"].toString(), "ping");
    EXPECT_EQ(result["echo"]["reply"].toString(), "callerReplies");
    // The caller's event itself is left alone.
    EXPECT_FALSE(request.hasKey("reply"));
    EXPECT_EQ(count(XeError::LEVEL_DEBUG, "postAndSuspend(): coroutine caller posting to service"), 1);
    EXPECT_EQ(count(XeError::LEVEL_DEBUG, "postAndSuspend(): coroutine caller about to wait on XeEventPump "
                                          "callerReplies"),
              1);
}

TEST_F(EventCoroTest, ReplyPumpNamePathPlacesTheName)
{
    const struct
    {
        const char* label;
        XeSD path;
        XeSD expected; // the request the service sees
    } cases[] = {
        {"undefined path", XeSD(), xesd::map_from_pairs("op", "x")},
        {"key", XeSD("reply"), xesd::map_from_pairs("op", "x", "reply", "replies")},
        {"nested path", sd_array({XeSD("where"), XeSD(1), XeSD("to")}),
         xesd::map_from_pairs("op", "x", "where", sd_array({XeSD(), xesd::map_from_pairs("to", "replies")}))},
    };
    for (const auto& c : cases)
    {
        EchoService service("pathService");
        // On the main coroutine: the listener name is invented.
        XeSD reply = xecoro::postAndSuspend(xesd::map_from_pairs("op", "x"), "pathService", "replies", c.path);
        ASSERT_EQ(service.mRequests.size(), 1u) << c.label;
        EXPECT_TRUE(xesd_equals(service.mRequests[0], c.expected)) << c.label << ": " << service.mRequests[0];
        EXPECT_TRUE(xesd_equals(reply["echo"], c.expected)) << c.label;
    }
    EXPECT_EQ(count(XeError::LEVEL_INFO, "listenerNameForCoro(): inventing coro name 'coro"), 3);
}

TEST_F(EventCoroTest, WaitWithoutRequestTakesTheNextEventAndRestoresTheStatusText)
{
    XeSD result;
    std::string statusAfter;
    const std::string name = coros().launch("listener", [&] {
        XeCoros::setStatus("before");
        result = xecoro::postAndSuspend(XeSD(), XeEventPumpOrPumpName(), "inbox", XeSD());
        statusAfter = XeCoros::getStatus();
    });
    EXPECT_EQ(statusOf(name), "waiting for inbox");
    frame();
    EXPECT_EQ(statusOf(name), "waiting for inbox");

    EXPECT_FALSE(pump("inbox").post("hello")); // not consuming by default
    ASSERT_TRUE(runFramesUntil([&] { return result.isDefined(); }));
    EXPECT_EQ(result.toString(), "hello");
    EXPECT_EQ(statusAfter, "before");
    EXPECT_FALSE(pump("inbox").getListener(name).connected());
    EXPECT_FALSE(pump("XeApp").getListener(name).connected());
}

TEST_F(EventCoroTest, ConsumingWaiterStopsTheReplyAtItself)
{
    int laterListenerCalls = 0;
    coros().launch("eater", [] {
        XeCoros::set_consuming(true);
        xecoro::postAndSuspend(XeSD(), XeEventPumpOrPumpName(), "consumed", XeSD());
    });
    XeTempBoundListener later =
        pump("consumed").listen("zlater", [&](const XeSD&) { ++laterListenerCalls; return false; }, {"eater"});
    EXPECT_TRUE(pump("consumed").post("meal"));
    EXPECT_EQ(laterListenerCalls, 0);
}

TEST_F(EventCoroTest, TimeoutReturnsTheTimeoutResultAndDropsTheListeners)
{
    const struct
    {
        float timeout;
        const char* logged;
    } cases[] = {
        {0.0005f, "timed out after 0.0005 seconds, resuming with 'late'"}, // 0 ms
        {0.0f, "timed out after 0 seconds,"},
        {-3.0f, "timed out after -3 seconds,"},
        {0.02f, "timed out after 0.02 seconds,"},
    };
    for (const auto& c : cases)
    {
        XeSD result;
        const std::string name = coros().launch("timed", [&] {
            result = xecoro::postAndSuspendWithTimeout(XeSD(), XeEventPumpOrPumpName(), "slow", XeSD(), c.timeout,
                                                       XeSD("late"));
        });
        ASSERT_TRUE(runFramesUntil([&] { return result.isDefined(); })) << c.timeout;
        EXPECT_EQ(result.toString(), "late");
        EXPECT_EQ(count(XeError::LEVEL_DEBUG, "postAndSuspendWithTimeout(): coroutine " + name + " " + c.logged), 1)
            << c.logged;
        // Nothing listens any more: a late reply goes nowhere.
        EXPECT_FALSE(pump("slow").getListener(name).connected());
        EXPECT_FALSE(pump("XeApp").getListener(name).connected());
        EXPECT_FALSE(pump("slow").post("too late"));
    }
}

TEST_F(EventCoroTest, ReplyBeforeTheTimeoutIsReturnedWithTheStatusTextRestored)
{
    XeSD result;
    std::string statusAfter;
    const std::string name = coros().launch("patient", [&] {
        XeCoros::setStatus("idle");
        result = xecoro::postAndSuspendWithTimeout(XeSD(), XeEventPumpOrPumpName(), "P", XeSD(), 2.5f,
                                                   XeSD("timeout"));
        statusAfter = XeCoros::getStatus();
    });
    EXPECT_EQ(statusOf(name), "waiting for P for 2.5s");
    pump("P").post("answer");
    ASSERT_TRUE(runFramesUntil([&] { return result.isDefined(); }));
    EXPECT_EQ(result.toString(), "answer");
    EXPECT_EQ(statusAfter, "idle");
}

// Every wait form, woken by a status event on "XeApp".
TEST_F(EventCoroTest, StatusOtherThanRunningWakesTheWaiterWithStopping)
{
    using Wait = std::function<void()>;
    const struct
    {
        const char* label;
        Wait wait;
        const char* statusText;
    } cases[] = {
        {"postAndSuspend", [] { xecoro::postAndSuspend(XeSD(), XeEventPumpOrPumpName(), "never", XeSD()); },
         "waiting for never"},
        {"postAndSuspendWithTimeout",
         [] { xecoro::postAndSuspendWithTimeout(XeSD(), XeEventPumpOrPumpName(), "never", XeSD(), 300.0f, XeSD()); },
         "waiting for never for 300s"},
        {"suspendFor", [] { xecoro::suspendFor(300.0f); }, "waiting for xyzzy"},
    };
    for (const auto& c : cases)
    {
        std::string stopped;
        std::string statusAfter;
        const std::string name = coros().launch("sleeper", [&] {
            XeCoros::setStatus("mine");
            try
            {
                c.wait();
            }
            catch (const XeCoros::Stopping& exc)
            {
                stopped = exc.what();
            }
            statusAfter = XeCoros::getStatus();
        });
        EXPECT_EQ(statusOf(name).rfind(c.statusText, 0), 0u) << c.label << ": " << statusOf(name);

        pump("XeApp").post(statusEvent("running"));
        frame();
        EXPECT_TRUE(XeCoros::CoroData::getInstance(name)) << c.label;

        pump("XeApp").post(statusEvent("quitting"));
        ASSERT_TRUE(runFramesUntil([&] { return !stopped.empty(); })) << c.label;
        EXPECT_EQ(stopped, "status quitting") << c.label;
        EXPECT_EQ(statusAfter, "mine") << c.label;
        EXPECT_EQ(count(XeError::LEVEL_DEBUG, "sleeper spotted status 'quitting', throwing Stopping"), 1);
        mCapture->mRecords.clear();
    }
}

TEST_F(EventCoroTest, StatusChangeAfterTheReplyIsOnlyWarnedAbout)
{
    XeSD result;
    coros().launch("lucky", [&] {
        result = xecoro::postAndSuspend(XeSD(), XeEventPumpOrPumpName(), "luckyReplies", XeSD());
    });
    pump("luckyReplies").post("got it");
    pump("XeApp").post(statusEvent("stopped"));
    ASSERT_TRUE(runFramesUntil([&] { return result.isDefined(); }));
    EXPECT_EQ(result.toString(), "got it");
    EXPECT_EQ(count(XeError::LEVEL_WARN, "lucky couldn't throw Stopping because promise already set"), 1);

    // A second reply after the first: the promise is already satisfied.
    bool second = false;
    coros().launch("twice", [&] {
        xecoro::postAndSuspend(XeSD(), XeEventPumpOrPumpName(), "twiceReplies", XeSD());
        second = true;
    });
    pump("twiceReplies").post(1);
    pump("twiceReplies").post(2);
    EXPECT_EQ(count(XeError::LEVEL_DEBUG, "promise already satisfied in 'twice': "), 1);
    ASSERT_TRUE(runFramesUntil([&] { return second; }));
}

TEST_F(EventCoroTest, WaitsStartingAfterTheAppLeftRunningPostNothing)
{
    EchoService service("closedService");
    std::string stopped;
    XeApp::setQuitting();
    coros().launch("late", [&] {
        try
        {
            xecoro::postAndSuspend(xesd::map_from_pairs("op", "x"), "closedService", "lateReplies", "reply");
        }
        catch (const XeCoros::Stopping& exc)
        {
            stopped = exc.what();
        }
    });
    EXPECT_EQ(stopped, "viewer is stopping");
    EXPECT_TRUE(service.mRequests.empty());
    EXPECT_FALSE(pump("lateReplies").getListener("late").connected());
}

TEST_F(EventCoroTest, YieldOneTickGivesTheOthersOneTurn)
{
    std::vector<std::string> order;
    std::string statusAfter;
    const std::string name = coros().launch("ticker", [&] {
        XeCoros::setStatus("ticking");
        order.push_back("ticker1");
        xecoro::yieldOneTick();
        order.push_back("ticker2");
        statusAfter = XeCoros::getStatus();
    });
    EXPECT_EQ(statusOf(name), "waiting one tick");
    order.push_back("main");
    frame();
    EXPECT_EQ(order, (std::vector<std::string>{"ticker1", "main", "ticker2"}));
    EXPECT_EQ(statusAfter, "ticking");
}

TEST_F(EventCoroTest, SuspendForSleepsUntilTheTimeIsUp)
{
    bool woke = false;
    const auto start = std::chrono::steady_clock::now();
    std::chrono::steady_clock::duration slept{};
    coros().launch("napper", [&] {
        xecoro::suspendFor(0.025f);
        slept = std::chrono::steady_clock::now() - start;
        woke = true;
    });
    EXPECT_FALSE(woke);
    ASSERT_TRUE(runFramesUntil([&] { return woke; }));
    EXPECT_GE(slept, std::chrono::milliseconds(25));
}

TEST_F(EventCoroTest, DuplicateListenerNamePropagatesOutOfTheWait)
{
    XeTempBoundListener taken = pump("busy").listen("dup", [](const XeSD&) { return false; });
    bool failed = false;
    coros().launch("dup", [&] {
        try
        {
            xecoro::postAndSuspend(XeSD(), XeEventPumpOrPumpName(), "busy", XeSD());
        }
        catch (const XeEventPump::DupListenerName&)
        {
            failed = true;
        }
    });
    EXPECT_TRUE(failed);
    // The status listener connected first went away with the failed wait.
    EXPECT_FALSE(pump("XeApp").getListener("dup").connected());
}

TEST_F(EventCoroDeathTest, EmptyReplyPumpIsFatal)
{
    EXPECT_DEATH(
        {
            XeError::attachRecorder(std::make_shared<StderrTestRecorder>());
            xecoro::postAndSuspend(XeSD(), "somewhere", XeEventPumpOrPumpName(""), XeSD());
        },
        "ASSERT \\(replyPump required for postAndSuspend\\(\\)\\)");
}

} // namespace
