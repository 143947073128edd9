#include "xecoros.h"

#include "xecorotest.h"

#include <gtest/gtest.h>

#include <boost/fiber/operations.hpp>

#include <memory>
#include <string>
#include <vector>

namespace
{

using CorosTest = CoroTest;
using CorosDeathTest = CoroTest;

XeCoros& coros()
{
    return *XeCoros::getInstance();
}

// A coroutine that waits on the pump "gate" until something is posted there.
std::string launchGated(const std::string& prefix)
{
    return coros().launch(prefix, [] { xecoro::postAndSuspend(XeSD(), XeEventPumpOrPumpName(), "gate", XeSD()); });
}

// The number at the end of a name made from the prefix.
int suffixOf(const std::string& name, const std::string& prefix)
{
    EXPECT_EQ(name.rfind(prefix, 0), 0u) << name;
    EXPECT_GT(name.size(), prefix.size()) << name;
    return std::stoi(name.substr(prefix.size()));
}

TEST_F(CorosTest, NamesAreDistinctAmongLiveCoroutinesAndTheCounterIsShared)
{
    const std::string first = launchGated("fetch");
    const std::string second = launchGated("fetch");
    const std::string third = launchGated("fetch");
    EXPECT_EQ(first, "fetch");
    const int n = suffixOf(second, "fetch");
    EXPECT_EQ(third, "fetch" + std::to_string(n + 1));

    pump("gate").post("open");
    ASSERT_TRUE(runFramesUntil([] { return liveCoroutines() == 0; }));

    // Once they have ended the plain name is free again, and the counter
    // goes on from where it was, whatever the prefix.
    EXPECT_EQ(launchGated("fetch"), "fetch");
    EXPECT_EQ(launchGated("poll"), "poll");
    EXPECT_EQ(launchGated("poll"), "poll" + std::to_string(n + 2));
    pump("gate").post("open");
}

TEST_F(CorosTest, LaunchReturnsAtTheFirstSuspension)
{
    std::vector<std::string> steps;
    const std::string name = coros().launch("stepper", [&] {
        steps.push_back("started as " + XeCoros::getName());
        xecoro::yieldOneTick();
        steps.push_back("resumed");
    });
    EXPECT_EQ(steps, std::vector<std::string>{"started as stepper"});
    EXPECT_TRUE(XeCoros::CoroData::getInstance(name));
    frame();
    EXPECT_EQ(steps.size(), 2u);
    EXPECT_FALSE(XeCoros::CoroData::getInstance(name));

    // A coroutine that never suspends has ended by the time launch returns.
    bool ran = false;
    const std::string quick = coros().launch("quick", [&] { ran = true; });
    EXPECT_TRUE(ran);
    EXPECT_FALSE(XeCoros::CoroData::getInstance(quick));
}

TEST_F(CorosTest, MainCoroutineHasAnEmptyNameAndAMainRecord)
{
    EXPECT_EQ(XeCoros::getName(), "");
    EXPECT_TRUE(XeCoros::onMainCoroutine());
    bool onMainInside = true;
    coros().launch("inside", [&] { onMainInside = XeCoros::onMainCoroutine(); });
    EXPECT_FALSE(onMainInside);

    mCapture->mRecords.clear();
    coros().printActiveCoroutines("now");
    const std::vector<std::string> texts = messages();
    ASSERT_EQ(texts.size(), 3u);
    EXPECT_EQ(texts[0].rfind("Number of active coroutines now: ", 0), 0u) << texts[0];
    EXPECT_NE(texts[0], "Number of active coroutines now: 0");
    // Line breaks arrive escaped in the captured record.
    EXPECT_EQ(texts[1].rfind("-------------- List of active coroutines ------------\\n", 0), 0u) << texts[1];
    EXPECT_NE(texts[1].find("\\nmain"), std::string::npos) << texts[1];
    EXPECT_NE(texts[1].find("  life: "), std::string::npos) << texts[1];
    EXPECT_EQ(texts[2], "-----------------------------------------------------");
}

TEST_F(CorosTest, ListShowsEachCoroutineWithItsStatus)
{
    const std::string name = coros().launch("lister", [] {
        XeCoros::setStatus("doing things");
        xecoro::yieldOneTick();
    });
    EXPECT_EQ(statusOf(name), "waiting one tick");
    mCapture->mRecords.clear();
    coros().printActiveCoroutines();
    ASSERT_EQ(messages().size(), 3u);
    EXPECT_NE(messages()[1].find("\\nlister waiting one tick life: "), std::string::npos) << messages()[1];
    frame();
    EXPECT_EQ(coros().getStackSize(), XeCoros::DEFAULT_STACK_SIZE);
}

TEST_F(CorosTest, StatusTextAndConsumingFlagBelongToTheRunningCoroutine)
{
    XeCoros::setStatus("main status");
    std::string seenStatus;
    bool consumingBefore = true;
    bool consumingAfter = false;
    const std::string name = coros().launch("flags", [&] {
        seenStatus = XeCoros::getStatus();
        consumingBefore = XeCoros::get_consuming();
        XeCoros::set_consuming(true);
        consumingAfter = XeCoros::get_consuming();
        XeCoros::setStatus("busy");
        xecoro::yieldOneTick();
    });
    EXPECT_EQ(seenStatus, "");
    EXPECT_FALSE(consumingBefore);
    EXPECT_TRUE(consumingAfter);
    EXPECT_TRUE(XeCoros::CoroData::getInstance(name)->mConsuming);
    EXPECT_EQ(XeCoros::getStatus(), "main status");
    EXPECT_FALSE(XeCoros::get_consuming());
    frame();
    XeCoros::setStatus("");
}

TEST_F(CorosTest, CheckStopFitsTheApplicationState)
{
    const struct
    {
        std::int32_t status;
        const char* thrown; // empty: nothing
    } cases[] = {
        {XeApp::APP_STATUS_RUNNING, ""},
        {XeApp::APP_STATUS_QUITTING, "Stopping: viewer is stopping"},
        {XeApp::APP_STATUS_ERROR, "Stopping: viewer is stopping"},
        {XeApp::APP_STATUS_STOPPED, "Stopped: viewer is stopped"},
    };
    for (const auto& c : cases)
    {
        XeApp::setStatus(c.status);
        // Never on a main coroutine.
        EXPECT_NO_THROW(XeCoros::checkStop()) << c.thrown;

        std::string thrown;
        mCapture->mRecords.clear();
        const std::string name = coros().launch("checker", [&] {
            try
            {
                XeCoros::checkStop();
            }
            catch (const XeCoros::Stopping& exc)
            {
                thrown = std::string("Stopping: ") + exc.what();
                throw;
            }
            catch (const XeCoros::Stopped& exc)
            {
                thrown = std::string("Stopped: ") + exc.what();
                throw;
            }
        });
        EXPECT_EQ(thrown, c.thrown);
        EXPECT_FALSE(XeCoros::CoroData::getInstance(name));
        if (*c.thrown)
        {
            const std::string why = thrown.substr(thrown.find(": ") + 2);
            EXPECT_EQ(count(XeError::LEVEL_INFO, "coroutine checker terminating because " + why), 1) << why;
        }
    }
    XeApp::setStatus(XeApp::APP_STATUS_RUNNING);
}

TEST_F(CorosTest, ContinueErrorEndsOnlyTheCoroutine)
{
    const std::string name = coros().launch("failing", [] { XE_THROW(XeContinueError("lost the thread")); });
    EXPECT_FALSE(XeCoros::CoroData::getInstance(name));
    EXPECT_EQ(count(XeError::LEVEL_WARN, "coroutine failing"), 1);
    EXPECT_EQ(count(XeError::LEVEL_WARN, "lost the thread"), 1);
    coros().rethrow(); // nothing is queued
}

TEST_F(CorosDeathTest, AnyOtherExceptionEndsTheProcess)
{
    EXPECT_DEATH(
        {
            XeError::attachRecorder(std::make_shared<StderrTestRecorder>());
            coros().launch("doomed", [] { throw std::logic_error("broken invariant"); });
        },
        "coroutine doomed.*broken invariant");
}

TEST_F(CorosDeathTest, MisuseIsFatal)
{
    EXPECT_DEATH(
        {
            XeError::attachRecorder(std::make_shared<StderrTestRecorder>());
            coros().launch("", [] {});
        },
        "XeCoros::launch\\(\\): pass non-empty name string");
    EXPECT_DEATH(
        {
            XeError::attachRecorder(std::make_shared<StderrTestRecorder>());
            XeCoros::set_consuming(true);
        },
        "ASSERT \\(! data.mName.empty\\(\\)\\)");
}

TEST_F(CorosTest, StackSizeRefusesValuesBelowTheFloor)
{
    XeCoros& manager = coros();
    for (std::int32_t bad : {0, -1, 4096, XeCoros::MIN_STACK_SIZE - 1})
    {
        manager.setStackSize(bad);
        EXPECT_EQ(manager.getStackSize(), XeCoros::DEFAULT_STACK_SIZE) << bad;
    }
    EXPECT_EQ(count(XeError::LEVEL_WARN, "Ignoring coroutine stack size"), 4);

    manager.setStackSize(XeCoros::MIN_STACK_SIZE);
    EXPECT_EQ(manager.getStackSize(), XeCoros::MIN_STACK_SIZE);
    EXPECT_EQ(count(XeError::LEVEL_DEBUG, "Setting coroutine stack size to 65536"), 1);
    bool ran = false;
    coros().launch("small", [&] { ran = true; });
    EXPECT_TRUE(ran);
    manager.setStackSize(XeCoros::DEFAULT_STACK_SIZE);
}

// Recurses until the stack runs out; the volatile buffer keeps every frame.
volatile int sDepthLimit = 1 << 30;
int deepen(int depth)
{
    volatile char frame[1024];
    frame[0] = static_cast<char>(depth);
    if (depth >= sDepthLimit)
    {
        return frame[0];
    }
    return deepen(depth + 1) + frame[0];
}

TEST_F(CorosDeathTest, StackOverflowHitsTheGuardPage)
{
    EXPECT_DEATH(
        {
            coros().setStackSize(XeCoros::MIN_STACK_SIZE);
            coros().launch("deep", [] { deepen(0); });
        },
        "");
}

TEST_F(CorosTest, TeardownGivesWaitingCoroutinesTurnsAndThenStopsThem)
{
    int turns = 0;
    coros().launch("lingering", [&] {
        for (int i = 0; i < 3; ++i)
        {
            xecoro::yieldOneTick();
            ++turns;
        }
    });
    mCapture->mRecords.clear();
    XeCoros::deleteSingleton();
    EXPECT_EQ(turns, 3);
    EXPECT_EQ(count(XeError::LEVEL_INFO, "Number of active coroutines at entry to ~XeCoros(): "), 1);
    EXPECT_EQ(count(XeError::LEVEL_INFO, "Number of active coroutines after pumping: "), 1);

    EXPECT_TRUE(XeCoros::onMainCoroutine());
    try
    {
        XeCoros::checkStop();
        ADD_FAILURE() << "no Shutdown";
    }
    catch (const XeCoros::Shutdown& exc)
    {
        EXPECT_STREQ(exc.what(), "XeCoros was deleted");
    }
    XeCoros::getInstance(); // a new manager for the rest of the run
}

} // namespace
