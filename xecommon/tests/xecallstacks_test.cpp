#include "xecallstacks.h"

#include "xelogcapture.h"

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace
{

class CallStacksTest : public LogCaptureTest
{
protected:
    void SetUp() override
    {
        LogCaptureTest::SetUp();
        settings().defaultLevel = XeError::LEVEL_DEBUG;
        XeError::XeCallStacks::clear();
    }
    void TearDown() override
    {
        XeError::XeCallStacks::clear();
        LogCaptureTest::TearDown();
    }
};

const std::string BANNER = " ************* PRINT OUT XE CALL STACKS ************* ";
const std::string END_BANNER = " *************** END OF XE CALL STACKS *************** ";

} // namespace

TEST_F(CallStacksTest, PrintWritesNewestFirstBetweenBannersAndEmptiesTheTrail)
{
    XeError::XeCallStacks::add("a", 1);
    XeError::XeCallStacks::add("XeFoo::b", 22);
    XeError::XeCallStacks::add("c", -3);
    XeError::XeCallStacks::print();
    EXPECT_EQ(messages(), (std::vector<std::string>{BANNER, "c line -3 ", "XeFoo::b line 22 ", "a line 1 ", END_BANNER}));
    for (const auto& [level, record] : mCapture->mRecords)
    {
        EXPECT_EQ(level, XeError::LEVEL_INFO);
    }

    // Printing emptied it, and an empty trail writes nothing at all.
    mCapture->mRecords.clear();
    XeError::XeCallStacks::print();
    EXPECT_TRUE(mCapture->mRecords.empty());
}

TEST_F(CallStacksTest, TrailIsEmptiedWhenFullSoSixHundredMarksLeaveTheLast88)
{
    for (int mark = 1; mark <= 600; ++mark)
    {
        XeError::XeCallStacks::add("mark", mark);
    }
    XeError::XeCallStacks::print();
    const std::vector<std::string> printed = messages();
    ASSERT_EQ(printed.size(), 88u + 2u);
    EXPECT_EQ(printed[1], "mark line 600 ");
    EXPECT_EQ(printed[88], "mark line 513 ");
}

TEST_F(CallStacksTest, ClearEmptiesTheTrail)
{
    XeError::XeCallStacks::add("a", 1);
    XeError::XeCallStacks::clear();
    XeError::XeCallStacks::print();
    EXPECT_TRUE(mCapture->mRecords.empty());
}

TEST_F(CallStacksTest, MarksFromManyThreadsNeverBlockOrCorruptTheTrail)
{
    // Marks may be lost to contention, never mangled.
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
    {
        threads.emplace_back([] {
            for (int mark = 0; mark < 200; ++mark)
            {
                XeError::XeCallStacks::add("worker", 7);
            }
        });
    }
    for (std::thread& thread : threads)
    {
        thread.join();
    }
    XeError::XeCallStacks::print();
    const std::vector<std::string> printed = messages();
    ASSERT_GE(printed.size(), 3u);
    for (std::size_t i = 1; i + 1 < printed.size(); ++i)
    {
        EXPECT_EQ(printed[i], "worker line 7 ");
    }
}
