#include "xemainthread.h"

#include "xelogcapture.h"

#include <gtest/gtest.h>

#include <sstream>
#include <thread>

using MainThreadTest = LogCaptureTest;

TEST_F(MainThreadTest, FirstCallerIsTheMainThread)
{
    // The test runner's thread asks first.
    EXPECT_TRUE(is_main_thread());
    EXPECT_TRUE(assert_main_thread());

    bool otherIsMain = true;
    bool otherAsserted = true;
    std::ostringstream otherId;
    std::thread other([&] {
        otherIsMain = is_main_thread();
        otherAsserted = assert_main_thread();
        otherId << std::this_thread::get_id();
    });
    other.join();
    EXPECT_FALSE(otherIsMain);
    EXPECT_FALSE(otherAsserted);

    std::ostringstream mainId;
    mainId << std::this_thread::get_id();
    ASSERT_EQ(mCapture->mRecords.size(), 1u);
    EXPECT_EQ(mCapture->mRecords[0].first, XeError::LEVEL_WARN);
    EXPECT_EQ(messageOf(mCapture->mRecords[0].second),
              "Illegal execution from thread id " + otherId.str() + " outside main thread " + mainId.str());
}
