#include "xeapp.h"

#include "xeevents.h"
#include "xeeventtimer.h"
#include "xelogcapture.h"
#include "xesdserialize.h"
#include "xetestapp.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace
{

// An application that keeps the base's disk-full notification.
class BareApp : public XeApp
{
public:
    bool init() override { return true; }
    bool cleanup() override { return true; }
    bool frame() override { return true; }
};

class AppTest : public LogCaptureTest
{
protected:
    void SetUp() override
    {
        LogCaptureTest::SetUp();
        XeError::setDefaultLogLevel(XeError::LEVEL_DEBUG);
        mListener = XeEventPumps::getInstance()->obtain("XeApp").listen("AppTest", [this](const XeSD& event) {
            mPosted.push_back(event);
            return false;
        });
    }

    std::vector<std::string> postedNames() const
    {
        std::vector<std::string> names;
        for (const XeSD& event : mPosted)
        {
            EXPECT_EQ(event.size(), 1u) << event;
            names.push_back(event.get("status").toString());
        }
        return names;
    }

    int count(const std::string& message) const
    {
        int n = 0;
        for (const std::string& text : messages())
        {
            n += text == message ? 1 : 0;
        }
        return n;
    }

    int countContaining(const std::string& part) const
    {
        int n = 0;
        for (const std::string& text : messages())
        {
            n += text.find(part) != std::string::npos ? 1 : 0;
        }
        return n;
    }

    std::vector<XeSD> mPosted;
    XeTempBoundListener mListener;
};

using Names = std::vector<std::string>;

TEST_F(AppTest, ConstructionRunsAndDestructionStops)
{
    {
        TestApp app;
        EXPECT_EQ(XeApp::instance(), &app);
        EXPECT_TRUE(XeApp::isRunning());
        EXPECT_EQ(postedNames(), Names{"running"});
        EXPECT_EQ(count("status: running"), 1);
    }
    EXPECT_EQ(XeApp::instance(), nullptr);
    EXPECT_TRUE(XeApp::isStopped());
    EXPECT_EQ(postedNames(), (Names{"running", "stopped"}));
    EXPECT_EQ(count("status: stopped"), 1);
    EXPECT_EQ(countContaining("): calling XeCommon::cleanupClass() in ~XeApp"), 1);
}

TEST_F(AppTest, OwnedObjectsGoBeforeTheStatusStops)
{
    struct Probe : XeApp::Owned
    {
        explicit Probe(bool& sawRunning) : mSawRunning(sawRunning) {}
        ~Probe() override { mSawRunning = XeApp::isRunning(); }
        bool& mSawRunning;
    };
    struct OwningApp : TestApp
    {
        explicit OwningApp(bool& flag) { mOwnedObjects.push_back(std::make_unique<Probe>(flag)); }
    };
    bool sawRunning = false;
    {
        OwningApp app(sawRunning);
    }
    EXPECT_TRUE(sawRunning);
}

TEST_F(AppTest, StatusValuesNamesAndPredicates)
{
    TestApp app;
    const struct
    {
        std::int32_t status;
        const char* name;
        bool running, quitting, stopped, error, exiting;
    } cases[] = {
        {XeApp::APP_STATUS_QUITTING, "quitting", false, true, false, false, true},
        {XeApp::APP_STATUS_ERROR, "error", false, false, false, true, true},
        {XeApp::APP_STATUS_STOPPED, "stopped", false, false, true, false, false},
        {XeApp::APP_STATUS_RUNNING, "running", true, false, false, false, false},
        {7, "7", false, false, false, false, false},
        {-4, "-4", false, false, false, false, false},
    };
    for (const auto& c : cases)
    {
        mPosted.clear();
        mCapture->mRecords.clear();
        XeApp::setStatus(c.status);
        EXPECT_EQ(postedNames(), Names{c.name}) << c.name;
        EXPECT_EQ(count(std::string("status: ") + c.name), 1) << c.name;
        EXPECT_EQ(XeApp::isRunning(), c.running) << c.name;
        EXPECT_EQ(XeApp::isQuitting(), c.quitting) << c.name;
        EXPECT_EQ(XeApp::isStopped(), c.stopped) << c.name;
        EXPECT_EQ(XeApp::isError(), c.error) << c.name;
        EXPECT_EQ(XeApp::isExiting(), c.exiting) << c.name;
    }
}

TEST_F(AppTest, SetQuittingActsOnceAndNeverLeavesError)
{
    TestApp app;
    mPosted.clear();
    XeApp::setQuitting();
    XeApp::setQuitting();
    EXPECT_EQ(count("Setting app state to QUITTING"), 1);
    EXPECT_EQ(count("status: quitting"), 1);
    EXPECT_EQ(postedNames(), Names{"quitting"});

    XeApp::setStatus(XeApp::APP_STATUS_ERROR);
    mCapture->mRecords.clear();
    mPosted.clear();
    XeApp::setQuitting();
    EXPECT_TRUE(XeApp::isError());
    EXPECT_TRUE(messages().empty());
    EXPECT_TRUE(mPosted.empty());
}

// The pump registry belongs to the main thread: a change made elsewhere is
// stored at once and posted, in order, by the main loop's next timer pass.
TEST_F(AppTest, StatusSetOnAnotherThreadIsPostedOnTheMainThread)
{
    TestApp app;
    mPosted.clear();
    std::thread other([] {
        XeApp::setStatus(XeApp::APP_STATUS_QUITTING);
        XeApp::setStatus(XeApp::APP_STATUS_ERROR);
    });
    other.join();
    EXPECT_TRUE(XeApp::isError());
    EXPECT_TRUE(mPosted.empty());

    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (mPosted.size() < 2 && std::chrono::steady_clock::now() < limit)
    {
        XeEventTimer::updateClass();
    }
    EXPECT_EQ(postedNames(), (Names{"quitting", "error"}));

    // A change on the main thread posts what was still queued first.
    mPosted.clear();
    std::thread([] { XeApp::setStatus(XeApp::APP_STATUS_QUITTING); }).join();
    XeApp::setStatus(XeApp::APP_STATUS_RUNNING);
    EXPECT_EQ(postedNames(), (Names{"quitting", "running"}));
    XeEventTimer::updateClass(); // the queued pass finds nothing left
    EXPECT_EQ(mPosted.size(), 2u);
}

TEST_F(AppTest, WaitWhileRunningWakesOnAStatusChange)
{
    TestApp app;
    EXPECT_FALSE(XeApp::waitWhileRunning(std::chrono::milliseconds(5)));

    std::thread quitter([] { XeApp::setQuitting(); });
    EXPECT_TRUE(XeApp::waitWhileRunning(std::chrono::seconds(30)));
    quitter.join();
    XeEventTimer::updateClass();
    EXPECT_TRUE(XeApp::waitWhileRunning(std::chrono::seconds(0)));
}

TEST_F(AppTest, OutOfDiskSpaceIsNotifiedAtMostOncePerMinute)
{
    TestApp app;
    TestApp::resetOutOfDiskSpaceLimit();
    const struct
    {
        std::uint32_t at;
        int calls;
    } steps[] = {
        {1000, 1},
        {1010, 1}, // 10 s later: held back
        {1059, 1},
        {1060, 2}, // 60 s after the first
        {1061, 2},
    };
    for (const auto& step : steps)
    {
        TestApp::notifyOutOfDiskSpaceAtTime(step.at);
        EXPECT_EQ(app.mDiskFullCalls, step.calls) << step.at;
    }

    // The real clock is well past these times.
    TestApp::resetOutOfDiskSpaceLimit();
    XeApp::notifyOutOfDiskSpace();
    EXPECT_EQ(app.mDiskFullCalls, 3);
}

TEST_F(AppTest, OutOfDiskSpaceWithoutOverrideOrInstanceOnlyWarns)
{
    {
        BareApp app;
        TestApp::resetOutOfDiskSpaceLimit();
        XeApp::notifyOutOfDiskSpace();
        EXPECT_EQ(count("Should never be called"), 1);
    }
    // A destroyed application is never called.
    TestApp::resetOutOfDiskSpaceLimit();
    XeApp::notifyOutOfDiskSpace();
    EXPECT_EQ(count("No app instance"), 1);
}

TEST_F(AppTest, LookupOptionTakesTheLowestLayerThatDefinesTheName)
{
    TestApp app;
    EXPECT_TRUE(app.lookupOption("shared_secret").isUndefined());

    XeSD low;
    low["only_low"] = "zero";
    XeSD mid;
    mid["both"] = "two";
    mid["defined_later"] = XeSD(); // an undefined entry does not count
    XeSD high;
    high["both"] = "four";
    high["defined_later"] = 4;
    app.setOptionLayer(0, low);
    app.setOptionLayer(2, mid);
    app.setOptionLayer(4, high);

    EXPECT_EQ(app.lookupOption("only_low").toString(), "zero");
    EXPECT_EQ(app.lookupOption("both").toString(), "two");
    EXPECT_EQ(app.lookupOption("defined_later").toInteger(), 4);
    EXPECT_TRUE(app.lookupOption("missing").isUndefined());
}

TEST_F(AppTest, DebugInfoFileNamesAppendToThePrefixAsGiven)
{
    TestApp app;
    app.setDebugInfoFileNames("/var/log/stonebay/");
    EXPECT_EQ(app.getStaticDebugFile(), "/var/log/stonebay/static_debug_info.log");
    EXPECT_EQ(app.getDynamicDebugFile(), "/var/log/stonebay/dynamic_debug_info.log");
    app.setDebugInfoFileNames("logs");
    EXPECT_EQ(app.getStaticDebugFile(), "logsstatic_debug_info.log");
}

} // namespace
