#include "xesys.h"

#include "xelogcapture.h"
#include "xetesttempdir.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace
{
// Answers the processor-information queries with fixed facts.
struct FakeProcessorInfo
{
    double mMHz = 0.0;
    std::string mBrand = "Test CPU";
    bool mSSE = false, mSSE2 = false, mSSE3 = false, mSSE3S = false, mSSE41 = false, mSSE42 = false,
         mSSE4a = false;

    bool hasSSE() const { return mSSE; }
    bool hasSSE2() const { return mSSE2; }
    bool hasSSE3() const { return mSSE3; }
    bool hasSSE3S() const { return mSSE3S; }
    bool hasSSE41() const { return mSSE41; }
    bool hasSSE42() const { return mSSE42; }
    bool hasSSE4a() const { return mSSE4a; }
    bool hasAltivec() const { return false; }
    double getCPUFrequency() const { return mMHz; }
    std::string getCPUBrandName() const { return mBrand; }
    std::string getCPUFamilyName() const { return "Test family"; }
    std::string getCPUFeatureDescription() const { return "\n\n// CPU General Information\n"; }
};
} // namespace

TEST(XeCPUInfoTest, ClockRateJoinsTheNameOnlyWithinPlausibleRange)
{
    struct Case
    {
        double mhz;
        const char* brand;
        const char* expected;
    } cases[] = {
        {150.0, "Brand X", "Brand X"},
        {200.0, "Brand X", "Brand X"},
        {2400.0, "Brand X", "Brand X (2400 MHz)"},
        {3192.5, "  Brand Y ", "Brand Y  (3192.5 MHz)"},
        {10000.0, "Brand X", "Brand X"},
    };
    for (const Case& c : cases)
    {
        FakeProcessorInfo proc;
        proc.mMHz = c.mhz;
        proc.mBrand = c.brand;
        XeCPUInfo info(proc);
        EXPECT_EQ(info.getCPUString(), c.expected) << c.mhz;
        EXPECT_EQ(info.getMHz(), c.mhz);
    }
}

TEST(XeCPUInfoTest, SSEListKeepsItsOrderAndTextListsEveryField)
{
    FakeProcessorInfo proc;
    proc.mSSE = proc.mSSE2 = proc.mSSE41 = proc.mSSE4a = true;
    proc.mMHz = 2400.0;
    XeCPUInfo info(proc);
    const XeSD& levels = info.getSSEVersions();
    ASSERT_EQ(levels.size(), 4);
    EXPECT_EQ(levels.at(0).toString(), "1");
    EXPECT_EQ(levels.at(1).toString(), "2");
    EXPECT_EQ(levels.at(2).toString(), "4.1");
    EXPECT_EQ(levels.at(3).toString(), "4a");
    EXPECT_TRUE(info.hasSSE2());
    EXPECT_FALSE(info.hasSSE3());

    std::ostringstream text;
    text << info;
    EXPECT_EQ(text.str(), "\n\n// CPU General Information\n"
                          "->mHasSSE:     1\n"
                          "->mHasSSE2:    1\n"
                          "->mHasSSE3:    0\n"
                          "->mHasSSE3S:    0\n"
                          "->mHasSSE41:    1\n"
                          "->mHasSSE42:    0\n"
                          "->mHasSSE4a:    1\n"
                          "->mHasAltivec: 0\n"
                          "->mCPUMHz:     2400\n"
                          "->mCPUString:  Test CPU (2400 MHz)\n");
}

TEST(XeOSInfoTest, NamesFollowArchitectureAndKernelRelease)
{
    struct Case
    {
        XeOSInfo::Facts facts;
        const char* simple;
        const char* full;
        const char* version;
    } cases[] = {
        {{"Debian GNU/Linux 12 (bookworm)", "Linux", "6.1.158-1-amd64", "x86_64"},
         "Debian GNU/Linux 12 (bookworm) 64-bit", "Debian GNU/Linux 12 (bookworm) 64-bit (Build 158)", "6.1.158"},
        {{"Debian GNU/Linux 12 (bookworm)", "Linux", "6.1.0-18-amd64", "x86_64"},
         "Debian GNU/Linux 12 (bookworm) 64-bit", "Debian GNU/Linux 12 (bookworm) 64-bit", "6.1.0"},
        {{"Some Linux", "Linux", "5.10.3", "aarch64"}, "Some Linux", "Some Linux (Build 3)", "5.10.3"},
        {{"", "Linux", "4.19", "i686"}, "Linux 32-bit", "Linux 32-bit", "4.19.0"},
        {{"", "", "garbage", "x86_64"}, "Unknown system 64-bit", "Unknown system 64-bit", "0.0.0"},
        {{"X", "Linux", "6.1.70000", "x86_64"}, "X 64-bit", "X 64-bit (Build 4464)", "6.1.4464"},
    };
    for (const Case& c : cases)
    {
        const XeOSInfo::Description d = XeOSInfo::describe(c.facts);
        EXPECT_EQ(d.mOSStringSimple, c.simple) << c.facts.mRelease;
        EXPECT_EQ(d.mOSString, c.full) << c.facts.mRelease;
        EXPECT_EQ(d.mOSVersionString, c.version) << c.facts.mRelease;
    }
}

TEST(XeOSInfoTest, SingletonDescribesThisSystem)
{
    XeOSInfo* info = XeOSInfo::getInstance();
    EXPECT_EQ(info->getOSBitness(), 64);
    EXPECT_FALSE(info->getOSString().empty());
    std::ostringstream text;
    text << *info;
    EXPECT_EQ(text.str(), info->getOSString());
#if defined(__x86_64__)
    EXPECT_NE(info->getOSStringSimple().find("64-bit"), std::string::npos);
#endif
}

TEST(XeMemoryInfoTest, SystemSizesAreCappedAndEveryKeyIsPresent)
{
    XeMemoryFigures figures;
    figures.mMemoryLoadPercent = 42;
    figures.mTotalPhys = 3ull << 40; // 3 TiB
    figures.mAvailPhys = 16ull << 30;
    figures.mTotalVirtual = 128ull << 40;
    figures.mWorkingSetSize = 1536ull * 1024;
    figures.mPageFaultCount = 77;
    const XeSD map = XeMemoryInfo::statsMapFromFigures(figures);
    EXPECT_EQ(map.size(), 18);
    EXPECT_TRUE(map.at("timestamp").isDate());
    EXPECT_EQ(map.at("Percent Memory use").toInteger(), 42);
    EXPECT_EQ(map.at("Total Physical KB").toInteger(), 2147483647);
    EXPECT_EQ(map.at("Avail Physical KB").toInteger(), 16 * 1024 * 1024);
    EXPECT_EQ(map.at("Total Virtual KB").toInteger(), 2147483647);
    EXPECT_EQ(map.at("WorkingSetSize KB").toInteger(), 1536);
    EXPECT_EQ(map.at("Page Fault Count").toInteger(), 77);
    for (const char* key : {"QutaPeakPagedPoolUsage KB", "QuotaPagedPoolUsage KB", "QuotaPeakNonPagedPoolUsage KB",
                            "QuotaNonPagedPoolUsage KB", "Total page KB", "Avail page KB", "Avail Virtual KB",
                            "PeakWorkingSetSize KB", "PagefileUsage KB", "PeakPagefileUsage KB", "PrivateUsage KB"})
    {
        EXPECT_TRUE(map.at(key).isInteger()) << key;
    }
}

TEST(XeMemoryInfoTest, PhysicalMemoryAddsOneMegabyteAndSaturates)
{
    XeMemoryInfo info;
    XeSD map = XeSD::newMap();
    map["Total Physical KB"] = 8 * 1024 * 1024;
    info.setStatsMap(map);
    EXPECT_EQ(info.getPhysicalMemoryKB(), 8 * 1024 * 1024 + 1024);
    map["Total Physical KB"] = 2147483647;
    info.setStatsMap(map);
    EXPECT_EQ(info.getPhysicalMemoryKB(), 2147483647);
}

TEST(XeMemoryInfoTest, LiveSnapshotReadsThisMachine)
{
    XeMemoryInfo info;
    info.refresh();
    EXPECT_GT(info.getStatsMap().at("Total Physical KB").toInteger(), 0);
    EXPECT_GT(info.getStatsMap().at("WorkingSetSize KB").toInteger(), 0);
    EXPECT_GT(info.getStatsMap().at("PeakWorkingSetSize KB").toInteger(), 0);
    EXPECT_LE(info.getStatsMap().at("Avail Physical KB").toInteger(),
              info.getStatsMap().at("Total Physical KB").toInteger());
    EXPECT_GT(XeMemoryInfo::getAvailablePhysicalMemoryKB(), 0);
}

TEST(XeMemoryInfoTest, TextAlignsKeysAndIntegers)
{
    XeMemoryInfo info;
    XeSD map = XeSD::newMap();
    map["a"] = 5;
    map["longkey"] = 3.75;
    map["s"] = "x";
    info.setStatsMap(map);
    std::ostringstream text;
    text << info;
    // Each line: the UTC time, " <mem> ", the key right-aligned in the
    // longest key's width + 1, and the value.
    std::istringstream lines(text.str());
    std::vector<std::string> rest;
    for (std::string line; std::getline(lines, line);)
    {
        ASSERT_GT(line.size(), 27u);
        EXPECT_EQ(line[4], '-');
        EXPECT_EQ(line[10], 'T');
        EXPECT_EQ(line.substr(19, 8), "Z <mem> ") << line;
        rest.push_back(line.substr(27));
    }
    EXPECT_EQ(rest, (std::vector<std::string>{"      a:            5", "longkey: 3.8", "      s: 'x'"}));
}

namespace
{
class FrameWatcherTest : public LogCaptureTest
{
protected:
    // One 20-second window of frames evenly spread, the last one closing it.
    void window(int frames)
    {
        const float start = mNow;
        for (int k = 1; k <= frames; ++k)
        {
            mNow = start + FrameWatcher::SAMPLE_DURATION * static_cast<float>(k) / static_cast<float>(frames);
            if (k == frames)
            {
                mNow = start + FrameWatcher::SAMPLE_DURATION;
            }
            EXPECT_FALSE(mWatcher.tick());
        }
    }

    std::vector<std::string> rateLogs() const
    {
        std::vector<std::string> out;
        for (const auto& text : messages())
        {
            if (text.find("framerate") != std::string::npos)
            {
                // Records show line breaks escaped.
                out.push_back(text.substr(0, text.find("\\n")));
            }
        }
        return out;
    }

    float mNow = 0.0f;
    FrameWatcher mWatcher{[this] { return mNow; }};
};
} // namespace

TEST_F(FrameWatcherTest, LogsInitialRateThenOnlyNewSlowest)
{
    EXPECT_FALSE(mWatcher.tick()); // opens the first window
    EXPECT_TRUE(rateLogs().empty());
    window(20); // 1 frame a second
    window(40); // faster: quiet
    window(10); // slower than anything held
    window(15); // slower than before, but not the slowest
    ASSERT_EQ(rateLogs().size(), 2u);
    EXPECT_EQ(rateLogs()[0], " initial framerate 1.0");
    EXPECT_EQ(rateLogs()[1], " slowest framerate for last 40 seconds 0.5");
    EXPECT_FLOAT_EQ(mWatcher.getSlowest(), 0.5f);
    // The memory snapshot follows the rate line.
    for (const auto& text : messages())
    {
        if (text.find("framerate") != std::string::npos)
        {
            EXPECT_NE(text.find(" <mem> "), std::string::npos);
        }
    }
}

TEST_F(FrameWatcherTest, SlowestForgetsWindowsOlderThanTheRing)
{
    mWatcher.tick();
    window(10); // 0.5, the initial rate
    for (std::size_t i = 0; i < FrameWatcher::MAX_SAMPLES; ++i)
    {
        window(40);
    }
    EXPECT_EQ(mWatcher.getSamples().size(), FrameWatcher::MAX_SAMPLES);
    EXPECT_FLOAT_EQ(mWatcher.getSlowest(), 2.0f);
    window(30); // 1.5: slower than anything in the last ten minutes
    ASSERT_EQ(rateLogs().size(), 2u);
    EXPECT_EQ(rateLogs()[1], " slowest framerate for last 600 seconds 1.5");
}

namespace
{
class GzipTest : public LogCaptureTest
{
protected:
    void SetUp() override
    {
        LogCaptureTest::SetUp();
        ASSERT_TRUE(mDir.create("xesys"));
    }
    void TearDown() override
    {
        mDir.remove();
        LogCaptureTest::TearDown();
    }

    std::string path(const char* name) const { return mDir.path(name); }

    std::vector<std::string> warnings() const
    {
        std::vector<std::string> out;
        for (const auto& [level, text] : mCapture->mRecords)
        {
            if (level >= XeError::LEVEL_WARN)
            {
                out.push_back(text);
            }
        }
        return out;
    }

    static std::string sampleData()
    {
        std::string data;
        std::uint32_t state = 12345;
        while (data.size() < 100 * 1024)
        {
            state = state * 1103515245u + 12345u;
            data += (state >> 16) % 4 == 0 ? static_cast<char>(state >> 8) : 'a' + static_cast<char>(state % 7);
        }
        return data;
    }

    TempTestDir mDir;
};
} // namespace

TEST_F(GzipTest, RoundTripThroughTemporaryFiles)
{
    const std::string data = sampleData();
    writeTestFile(path("src"), data);
    writeTestFile(path("packed.gz"), "old packed");
    ASSERT_TRUE(gzip_file(path("src"), path("packed.gz")));
    EXPECT_FALSE(fs::exists(path("packed.gz.t")));
    EXPECT_LT(fs::file_size(path("packed.gz")), data.size());

    ASSERT_TRUE(gunzip_file(path("packed.gz"), path("missing-before")));
    EXPECT_EQ(readTestFile(path("missing-before")), data);
    EXPECT_FALSE(fs::exists(path("missing-before.t")));
    EXPECT_TRUE(warnings().empty());

    writeTestFile(path("empty"), "");
    ASSERT_TRUE(gzip_file(path("empty"), path("empty.gz")));
    ASSERT_TRUE(gunzip_file(path("empty.gz"), path("empty.out")));
    EXPECT_EQ(readTestFile(path("empty.out")), "");
}

TEST_F(GzipTest, DamagedSourceKeepsTheOldDestination)
{
    writeTestFile(path("src"), sampleData());
    ASSERT_TRUE(gzip_file(path("src"), path("good.gz")));
    const std::string packed = readTestFile(path("good.gz"));

    std::string corrupt = packed;
    for (std::size_t i = packed.size() / 2; i < packed.size() / 2 + 64; ++i)
    {
        corrupt[i] = static_cast<char>(corrupt[i] ^ 0x5A);
    }
    const std::string damaged[] = {packed.substr(0, packed.size() / 2), packed.substr(0, packed.size() - 4), corrupt};
    for (const std::string& bytes : damaged)
    {
        writeTestFile(path("bad.gz"), bytes);
        writeTestFile(path("dest"), "precious");
        EXPECT_FALSE(gunzip_file(path("bad.gz"), path("dest"))) << bytes.size();
        EXPECT_EQ(readTestFile(path("dest")), "precious");
        EXPECT_FALSE(fs::exists(path("dest.t")));
    }
    EXPECT_FALSE(warnings().empty());
}

TEST_F(GzipTest, MissingFilesFail)
{
    EXPECT_FALSE(gzip_file(path("nope"), path("out.gz")));
    EXPECT_FALSE(fs::exists(path("out.gz")));
    EXPECT_FALSE(gunzip_file(path("nope.gz"), path("out")));
    EXPECT_FALSE(fs::exists(path("out")));
    writeTestFile(path("src"), "data");
    EXPECT_FALSE(gzip_file(path("src"), path("no-such-dir/out.gz")));
}
