#pragma once

// Fixture for coroutine tests: a live test application (so the status is
// RUNNING), debug logging captured, a stand-in for the main loop's frame, and
// a check that every coroutine a test launched has ended.

#include "xecoros.h"
#include "xeeventcoro.h"
#include "xeevents.h"
#include "xelogcapture.h"
#include "xetestapp.h"
#include "xetestmainloop.h"

#include <functional>
#include <memory>
#include <string>

class CoroTest : public LogCaptureTest
{
protected:
    void SetUp() override
    {
        LogCaptureTest::SetUp();
        XeError::setDefaultLogLevel(XeError::LEVEL_DEBUG);
        mApp = std::make_unique<TestApp>();
    }

    void TearDown() override
    {
        if (!XeApp::isRunning())
        {
            XeApp::setStatus(XeApp::APP_STATUS_RUNNING);
        }
        EXPECT_TRUE(runFramesUntil([] { return liveCoroutines() == 0; })) << "coroutines left running";
        mApp.reset();
        LogCaptureTest::TearDown();
    }

    // What the main loop does for coroutines once per frame.
    static void frame() { xetestmainloop::frame(); }

    // Runs frames until the condition holds; false only when something is
    // broken and the generous limit passed.
    static bool runFramesUntil(const std::function<bool()>& condition, double seconds = 10.0)
    {
        return xetestmainloop::runFramesUntil(condition, seconds);
    }

    // Live records of launched coroutines (main records left out).
    static int liveCoroutines() { return xetestmainloop::liveCoroutines(); }

    // The status text of a live coroutine, or "<gone>".
    static std::string statusOf(const std::string& name)
    {
        auto data = XeCoros::CoroData::getInstance(name);
        return data ? data->mStatus : std::string("<gone>");
    }

    static XeEventPump& pump(const std::string& name) { return XeEventPumps::getInstance()->obtain(name); }

    // Records of a level whose message contains the text.
    int count(XeError::ELevel level, const std::string& text) const
    {
        int n = 0;
        for (const auto& [recordLevel, record] : mCapture->mRecords)
        {
            n += recordLevel == level && messageOf(record).find(text) != std::string::npos ? 1 : 0;
        }
        return n;
    }

    std::unique_ptr<TestApp> mApp;
};
