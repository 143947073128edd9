#include "xememory.h"

#include "xelogcapture.h"
#include "xetrace.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <vector>

namespace
{
constexpr std::uint64_t KB = 1024;

class XeMemoryTest : public LogCaptureTest
{
protected:
    void SetUp() override
    {
        LogCaptureTest::SetUp();
        XeMemory::resetForTests();
    }
    void TearDown() override
    {
        XeMemory::resetForTests();
        LogCaptureTest::TearDown();
    }

    // Machine and process figures as a test wants them.
    static void useFigures(std::uint32_t totalKB, std::uint32_t availableKB, std::uint64_t workingSetKB,
                           std::uint64_t committedKB, bool countersReadable = true)
    {
        XeMemory::Sources sources;
        sources.mTotalPhysicalKB = [=] { return totalKB; };
        sources.mAvailablePhysicalKB = [=] { return availableKB; };
        sources.mProcessCounters = [=](XeMemory::ProcessCounters& counters) {
            if (!countersReadable)
            {
                return false;
            }
            counters.mWorkingSetBytes = workingSetKB * KB;
            counters.mCommittedBytes = committedKB * KB;
            return true;
        };
        XeMemory::setSources(sources);
    }

    static double lastSample(const char* name)
    {
        const auto stat = XeTrace::StatType<XeTrace::SampleAccumulator>::getInstance(name);
        if (!stat)
        {
            return -1.0;
        }
        return XeTrace::AccumulatorBuffer<XeTrace::SampleAccumulator>::currentAccumulator(stat->getIndex())
            .mLastValue;
    }
};

TEST_F(XeMemoryTest, FiguresBeforeTheFirstRefreshMeanNothingKnown)
{
    EXPECT_EQ(XeMemory::getAvailableKB(), 0xFFFFFFFFu);
    EXPECT_EQ(XeMemory::getMaxUsableKB(), 0u);
    EXPECT_EQ(XeMemory::getAllocatedKB(), 0u);
}

TEST_F(XeMemoryTest, HeapLimitCapsTheAvailableFigure)
{
    struct Case
    {
        float limitGB;
        std::uint32_t systemAvailableKB;
        std::uint64_t workingSetKB;
        std::uint32_t expectedAvailableKB;
    };
    const Case cases[] = {
        {2.0f, 3000000, 1048576, 1048576},  // limit - working set is smaller
        {2.0f, 500000, 1048576, 500000},    // the system's figure is smaller
        {1.0f, 3000000, 1048576, 0},        // working set at the limit
        {1.0f, 3000000, 1500000, 0},        // beyond the limit: nothing left, no wrap-around
        {0.5f, 3000000, 0, 524288},
    };
    for (const Case& c : cases)
    {
        XeMemory::setHeapLimitGB(c.limitGB);
        useFigures(8388608, c.systemAvailableKB, c.workingSetKB, 2 * c.workingSetKB);
        XeMemory::updateMemoryInfo();
        EXPECT_EQ(XeMemory::getAvailableKB(), c.expectedAvailableKB) << c.limitGB << " GB, " << c.workingSetKB;
        EXPECT_EQ(XeMemory::getAllocatedKB(), c.workingSetKB);
        EXPECT_EQ(XeMemory::getAllocatedMemoryKB(), c.workingSetKB);
        EXPECT_EQ(XeMemory::getAvailableMemoryKB(), c.expectedAvailableKB);
        EXPECT_EQ(XeMemory::getMaxUsableKB(), 8388608u);
    }
}

TEST_F(XeMemoryTest, HeapLimitOfTwoGigabytesIsTwoMillionKilobytes)
{
    // Read back through the cap: with nothing allocated the limit itself
    // is what remains.
    const std::pair<float, std::uint32_t> cases[] = {
        {2.0f, 2097152u}, {0.25f, 262144u}, {0.0f, 0u}, {-1.0f, 0u}, {1.0e9f, 0xFFFFFFFFu},
    };
    for (const auto& [gb, kb] : cases)
    {
        XeMemory::setHeapLimitGB(gb);
        useFigures(1, 0xFFFFFFFFu, 0, 0);
        XeMemory::updateMemoryInfo();
        EXPECT_EQ(XeMemory::getAvailableKB(), kb) << gb;
    }
}

TEST_F(XeMemoryTest, WithoutHeapLimitTheSystemFigureStands)
{
    useFigures(4000000, 3000000, 1048576, 0);
    XeMemory::updateMemoryInfo();
    EXPECT_EQ(XeMemory::getAvailableKB(), 3000000u);
}

TEST_F(XeMemoryTest, UnreadableCountersKeepTheProcessFiguresAndWarn)
{
    useFigures(4000000, 3000000, 2048, 4096);
    XeMemory::updateMemoryInfo();
    mCapture->mRecords.clear();

    useFigures(5000000, 2000000, 9999, 9999, false);
    XeMemory::updateMemoryInfo();
    EXPECT_EQ(XeMemory::getMaxUsableKB(), 5000000u); // taken before the counters failed
    EXPECT_EQ(XeMemory::getAvailableKB(), 2000000u);
    EXPECT_EQ(XeMemory::getAllocatedKB(), 2048u);
    EXPECT_EQ(XeMemory::getCurrentRSS(), 0u);
    EXPECT_EQ(messages(), (std::vector<std::string>{"GetProcessMemoryInfo failed", "GetProcessMemoryInfo failed"}));
    EXPECT_EQ(mCapture->mRecords[0].first, XeError::LEVEL_WARN);
}

TEST_F(XeMemoryTest, RefreshSamplesBothStatisticsInMegabytes)
{
    useFigures(4000000, 3000000, 4096, 6144);
    XeMemory::updateMemoryInfo();
    EXPECT_DOUBLE_EQ(lastSample("allocated_mem"), 4.0);
    EXPECT_DOUBLE_EQ(lastSample("virtual_mem"), 6.0);
    const auto stat = XeTrace::StatType<XeTrace::SampleAccumulator>::getInstance("virtual_mem");
    ASSERT_TRUE(stat);
    EXPECT_EQ(stat->getDescription(), "virtual memory assigned to application");
    EXPECT_STREQ(stat->getUnitLabel(), "MB");
}

TEST_F(XeMemoryTest, LogWritesFourFiguresInMegabytes)
{
    useFigures(8192, 3072, 1536, 2560);
    XeMemory::logMemoryInfo(true);
    EXPECT_EQ(messages(), (std::vector<std::string>{
                              "Current allocated physical memory: 1.50 MB",
                              "Current allocated page size: 2.50 MB",
                              "Current available physical memory: 3.00 MB",
                              "Current max usable memory: 8.00 MB",
                          }));
    for (const auto& record : mCapture->mRecords)
    {
        EXPECT_EQ(record.first, XeError::LEVEL_INFO);
    }
}

TEST_F(XeMemoryTest, LogWithoutUpdateWritesTheCachedFigures)
{
    useFigures(8192, 3072, 1536, 2560);
    XeMemory::logMemoryInfo(false);
    ASSERT_EQ(messages().size(), 4u);
    EXPECT_EQ(messages()[0], "Current allocated physical memory: 0.00 MB");
    EXPECT_EQ(messages()[2], "Current available physical memory: 4194304.00 MB");
}

TEST_F(XeMemoryTest, SystemCountersDescribeThisProcess)
{
    XeMemory::ProcessCounters counters;
    ASSERT_TRUE(XeMemory::readProcessCounters(counters));
    EXPECT_GT(counters.mWorkingSetBytes, 0u);
    EXPECT_GE(counters.mCommittedBytes, counters.mWorkingSetBytes);
    EXPECT_GT(XeMemory::getCurrentRSS(), 0u);

    XeMemory::updateMemoryInfo();
    EXPECT_GT(XeMemory::getMaxUsableKB(), 0u);
    EXPECT_GT(XeMemory::getAllocatedKB(), 0u);
    EXPECT_TRUE(messages().empty());
}

TEST_F(XeMemoryTest, ReservationThatFitsIsReleasedAtOnce)
{
    void* first = XeMemory::tryToAlloc(nullptr, 64u << 20);
    ASSERT_NE(first, nullptr);
    // Released: the same range can be reserved again at its own address.
    EXPECT_EQ(XeMemory::tryToAlloc(first, 64u << 20), first);
    EXPECT_EQ(XeMemory::tryToAlloc(nullptr, 0), nullptr);
    EXPECT_TRUE(messages().empty());
}

// Runs in a child: caps the address space below what the process already
// uses, so that no reservation can fit, and exits 0 when the probe answered
// null without writing a record.
[[noreturn]] void probeUnderTinyAddressSpace(const CaptureRecorder& capture)
{
    const rlimit tiny{1u << 20, 1u << 20};
    setrlimit(RLIMIT_AS, &tiny);
    void* reserved = XeMemory::tryToAlloc(nullptr, 0xFFFFF000u);
    _exit(reserved == nullptr && capture.mRecords.empty() ? 0 : 1);
}

TEST_F(XeMemoryTest, ReservationThatCannotFitGivesNullAndLogsNothing)
{
    // A 64-bit address space always has room for a 32-bit size; the limit
    // makes the probe fail the way a full 32-bit space would.
    EXPECT_EXIT(probeUnderTinyAddressSpace(*mCapture), testing::ExitedWithCode(0), "");
}

} // namespace
