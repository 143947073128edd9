#include "xecommon.h"

#include "xeapr.h"
#include "xelogcapture.h"
#include "xemainthread.h"
#include "xetimer.h"
#include "xetracethreadrecorder.h"

#include <gtest/gtest.h>

#include <string>

namespace
{
class XeCommonTest : public LogCaptureTest
{
};

TEST_F(XeCommonTest, SecondInitCreatesNothingAndCleanupUndoesEverything)
{
    ASSERT_FALSE(xe_apr_is_ready());
    ASSERT_EQ(XeTrace::mainRecorder(), nullptr);

    XeCommon::initClass();
    EXPECT_TRUE(xe_apr_is_ready());
    apr_pool_t* const pool = gAPRPoolp;
    EXPECT_NE(pool, nullptr);
    XeTimer* const timer = XeTimer::getGlobalTimer();
    EXPECT_NE(timer, nullptr);
    XeTrace::ThreadRecorder* const recorder = XeTrace::mainRecorder();
    ASSERT_NE(recorder, nullptr);
    EXPECT_EQ(XeTrace::currentThreadRecorder(), recorder);
    EXPECT_TRUE(is_main_thread());

    XeCommon::initClass();
    EXPECT_EQ(gAPRPoolp, pool);
    EXPECT_EQ(XeTimer::getGlobalTimer(), timer);
    EXPECT_EQ(XeTrace::mainRecorder(), recorder);

    XeError::setDefaultLogLevel(XeError::LEVEL_DEBUG);
    XeCommon::cleanupClass();
    EXPECT_EQ(XeTrace::mainRecorder(), nullptr);
    EXPECT_EQ(XeTrace::currentThreadRecorder(), nullptr);
    EXPECT_EQ(XeTimer::getGlobalTimer(), nullptr);
    EXPECT_FALSE(xe_apr_is_ready());
    EXPECT_EQ(gAPRPoolp, nullptr);

    bool loggedTimerCleanup = false;
    for (const auto& [level, record] : mCapture->mRecords)
    {
        if (record.find("calling XeTimer::cleanupClass() in cleanupClass") != std::string::npos)
        {
            loggedTimerCleanup = level == XeError::LEVEL_DEBUG && record.find("#Cleanup#") != std::string::npos;
        }
    }
    EXPECT_TRUE(loggedTimerCleanup);
}

TEST_F(XeCommonTest, SetUpAgainAfterCleanup)
{
    XeCommon::initClass();
    XeCommon::cleanupClass();
    XeCommon::initClass();
    EXPECT_TRUE(xe_apr_is_ready());
    EXPECT_NE(XeTrace::mainRecorder(), nullptr);
    XeCommon::cleanupClass();
    EXPECT_FALSE(xe_apr_is_ready());
    EXPECT_EQ(XeTrace::mainRecorder(), nullptr);
}

TEST_F(XeCommonTest, WhatSomeoneElseSetUpIsLeftToThem)
{
    xe_init_apr();
    apr_pool_t* const pool = gAPRPoolp;
    XeTrace::ThreadRecorder* const harness = new XeTrace::ThreadRecorder();
    XeTrace::installMasterRecorder(harness);

    XeCommon::initClass();
    EXPECT_EQ(gAPRPoolp, pool);
    EXPECT_EQ(XeTrace::mainRecorder(), harness);
    XeCommon::cleanupClass();
    EXPECT_TRUE(xe_apr_is_ready());
    EXPECT_EQ(gAPRPoolp, pool);
    EXPECT_EQ(XeTrace::mainRecorder(), harness);

    XeTrace::installMasterRecorder(nullptr);
    delete harness;
    xe_cleanup_apr();
}

} // namespace
