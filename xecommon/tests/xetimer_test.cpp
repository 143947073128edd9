#include "xetimer.h"

#include "xetestwait.h"

#include <gtest/gtest.h>

#include <time.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace
{
// What the code under test asks of the system sleep on this thread, while a
// test listens: the sleeps are still made.
thread_local std::vector<timespec>* tSleepRequests = nullptr;

// Seconds of the steady clock since `since`.
double secondsSince(std::chrono::steady_clock::time_point since)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}
} // namespace

// The process's own definition comes before the C library's for the code
// linked into this program, so the sleeps the timer asks for can be seen
// without measuring how long they took.
extern "C" int nanosleep(const timespec* request, timespec* remaining)
{
    if (tSleepRequests && request)
    {
        tSleepRequests->push_back(*request);
    }
    const int error = clock_nanosleep(CLOCK_REALTIME, 0, request, remaining);
    if (error != 0)
    {
        errno = error;
        return -1;
    }
    return 0;
}

namespace
{

TEST(XeClock, CountsInNanosecondsAndNeverGoesBack)
{
    const auto& [frequency, seconds_per_count] = clock_frequency_info();
    EXPECT_EQ(frequency, 1e9);
    EXPECT_DOUBLE_EQ(seconds_per_count, 1e-9);
    std::uint64_t previous = clock_count();
    for (int i = 0; i < 1000; ++i)
    {
        const std::uint64_t now = clock_count();
        EXPECT_GE(now, previous);
        previous = now;
    }
}

TEST(XeTimerTest, ANewOrResetTimerIsExpired)
{
    XeTimer timer;
    EXPECT_TRUE(timer.isExpired());
    EXPECT_EQ(timer.remainingSeconds(), 0.0f);
    timer.setExpiry(3600.0f);
    EXPECT_FALSE(timer.isExpired());
    const auto beforeReset = std::chrono::steady_clock::now();
    const std::uint64_t reading = timer.reset();
    EXPECT_LE(reading, clock_count());
    EXPECT_TRUE(timer.isExpired());
    const float elapsed = timer.elapsedSeconds();
    EXPECT_GE(elapsed, 0.0f);
    // However long the lines above took, no more than that passed.
    EXPECT_LE(elapsed, secondsSince(beforeReset) + 1e-3);
}

TEST(XeTimerTest, ExpiryHoldsForItsDuration)
{
    // An hour: nothing between two lines of a test takes that long.
    XeTimer timer;
    timer.setExpiry(3600.0f);
    EXPECT_FALSE(timer.isExpired());
    const float remaining = timer.remainingSeconds();
    EXPECT_GT(remaining, 0.0f);
    EXPECT_LE(remaining, 3600.0f);

    timer.setExpiry(0.05f);
    ASSERT_TRUE(waitFor([&] { return timer.isExpired(); }));
    EXPECT_GE(timer.elapsedSecondsF64(), 0.05);
    EXPECT_EQ(timer.remainingSeconds(), 0.0f);
}

TEST(XeTimerTest, NegativeOrZeroExpiryIsAlreadyExpired)
{
    XeTimer timer;
    timer.setExpiry(-3.0f);
    EXPECT_TRUE(timer.isExpired());
    timer.setExpiry(0.0f);
    EXPECT_TRUE(timer.isExpired());
}

TEST(XeTimerTest, CheckExpiryAndRearmFiresOncePerPeriod)
{
    XeTimer timer;
    // No expiry yet: fires at once and arms the next period (an hour, far
    // longer than anything between two lines here).
    EXPECT_TRUE(timer.checkExpiryAndRearm(3600.0f));
    EXPECT_FALSE(timer.checkExpiryAndRearm(3600.0f));
    EXPECT_FALSE(timer.isExpired());
    // Once the armed period has run out it fires again, once.
    timer.setExpiry(0.02f);
    ASSERT_TRUE(waitFor([&] { return timer.isExpired(); }));
    EXPECT_TRUE(timer.checkExpiryAndRearm(3600.0f));
    EXPECT_FALSE(timer.checkExpiryAndRearm(3600.0f));
}

TEST(XeTimerTest, ElapsedAndResetStartsANewInterval)
{
    XeTimer timer;
    ASSERT_TRUE(waitFor([&] { return timer.elapsedSecondsF64() >= 0.05; }));
    const auto beforeReset = std::chrono::steady_clock::now();
    const double first = timer.elapsedSecondsAndResetF64();
    EXPECT_GE(first, 0.05);
    const double second = timer.elapsedSecondsF64();
    EXPECT_GE(second, 0.0);
    // The new interval began at the reset, not at construction.
    EXPECT_LE(second, secondsSince(beforeReset) + 1e-3);
    EXPECT_GE(timer.elapsedSecondsAndReset(), 0.0f);
}

TEST(XeTimerTest, GlobalTimerIsCreatedOnce)
{
    XeTimer::destroyGlobalTimer();
    EXPECT_EQ(XeTimer::getGlobalTimer(), nullptr);
    XeTimer::createGlobalTimer();
    XeTimer* timer = XeTimer::getGlobalTimer();
    ASSERT_NE(timer, nullptr);
    XeTimer::createGlobalTimer();
    EXPECT_EQ(XeTimer::getGlobalTimer(), timer);
    XeTimer::destroyGlobalTimer();
    EXPECT_EQ(XeTimer::getGlobalTimer(), nullptr);
    XeTimer::destroyGlobalTimer();
}

TEST(XeTimerTest, TotalTimeFollowsTheWallClockAndNeverGoesBack)
{
    const std::uint64_t first = XeTimer::totalMicroseconds();
    const auto wall = std::chrono::duration_cast<std::chrono::microseconds>(
                          std::chrono::system_clock::now().time_since_epoch())
                          .count();
    EXPECT_NEAR(static_cast<double>(first), static_cast<double>(wall), 2e6);
    std::uint64_t previous = first;
    for (int i = 0; i < 1000; ++i)
    {
        const std::uint64_t now = XeTimer::totalMicroseconds();
        EXPECT_GE(now, previous);
        previous = now;
    }
    const double seconds = XeTimer::totalSeconds();
    EXPECT_GE(seconds, static_cast<double>(first) * 1e-6);
    EXPECT_LT(seconds, static_cast<double>(first) * 1e-6 + 60.0);
}

TEST(XeTimeHelpers, CorrectedUnixTimeAddsTheCorrection)
{
    set_clock_correction(3600);
    EXPECT_EQ(get_clock_correction(), 3600);
    const std::int64_t before = std::time(nullptr);
    const std::int64_t corrected = corrected_unix_time();
    const std::int64_t after = std::time(nullptr);
    EXPECT_GE(corrected, before + 3600);
    EXPECT_LE(corrected, after + 3600);
    set_clock_correction(0);
    EXPECT_LE(corrected_unix_time(), std::time(nullptr));
}

TEST(XeTimeHelpers, UtcToGridTimeShiftsToPacificTime)
{
    struct Case
    {
        std::uint64_t utc;
        bool daylight;
        int year, month, day, hour, minute;
    };
    const Case cases[] = {
        {86400, false, 1970, 1, 1, 16, 0},
        {86400, true, 1970, 1, 1, 17, 0},
        {0, false, 1969, 12, 31, 16, 0},
        {1700000000, false, 2023, 11, 14, 14, 13},
    };
    for (const Case& c : cases)
    {
        const std::tm tm = utc_to_grid_tm(c.utc, c.daylight);
        EXPECT_EQ(tm.tm_year + 1900, c.year) << c.utc;
        EXPECT_EQ(tm.tm_mon + 1, c.month) << c.utc;
        EXPECT_EQ(tm.tm_mday, c.day) << c.utc;
        EXPECT_EQ(tm.tm_hour, c.hour) << c.utc;
        EXPECT_EQ(tm.tm_min, c.minute) << c.utc;
    }
}

TEST(XeTimeHelpers, DaylightSavingFollowsTheLocalZone)
{
    const char* old = std::getenv("TZ");
    const std::string saved = old ? old : "";
    ::setenv("TZ", "UTC", 1);
    ::tzset();
    EXPECT_FALSE(is_daylight_saving_now());
    if (old)
    {
        ::setenv("TZ", saved.c_str(), 1);
    }
    else
    {
        ::unsetenv("TZ");
    }
    ::tzset();
}

TEST(XeTimeHelpers, TimecodeShowsHoursMinutesSecondsFramesAndSubframes)
{
    const std::pair<std::uint64_t, const char*> cases[] = {
        {3723500000ULL, "001:02:03:11.61"},
        {0, "000:00:00:00.00"},
        {41667, "000:00:00:01.92"},
        {3600000000ULL * 1234, "1234:00:00:11.71"},
    };
    for (const auto& [us, text] : cases)
    {
        std::string out = "old";
        microseconds_to_timecode(us, out);
        EXPECT_EQ(out, text) << us;
    }
}

TEST(XeTimeHelpers, SleepsAskForWholeMilliseconds)
{
    const auto start = std::chrono::steady_clock::now();
    sleep_milliseconds(20);
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(20));

    // What the system is asked for: the microseconds cut to whole
    // milliseconds, whatever the second argument.
    const struct
    {
        std::uint64_t microseconds;
        long nanoseconds;
    } cases[] = {{999, 0}, {1000, 1000000}, {10999, 10000000}, {1999999, 1999000000}};
    for (const auto& c : cases)
    {
        std::vector<timespec> requests;
        tSleepRequests = &requests;
        EXPECT_EQ(sleep_microseconds(c.microseconds, 7), 0u);
        tSleepRequests = nullptr;
        ASSERT_FALSE(requests.empty()) << c.microseconds;
        const long asked = static_cast<long>(requests.front().tv_sec) * 1000000000L + requests.front().tv_nsec;
        EXPECT_EQ(asked, c.nanoseconds) << c.microseconds;
    }
}

class KnownBadChipset : public ::testing::Test
{
protected:
    void SetUp() override
    {
        std::string pattern = (fs::temp_directory_path() / "xepci-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        mRoot = pattern;
    }
    void TearDown() override
    {
        std::error_code ec;
        fs::remove_all(mRoot, ec);
    }
    void addDevice(const std::string& slot, const std::string& vendor, const std::string& device)
    {
        const fs::path dir = fs::path(mRoot) / slot;
        fs::create_directories(dir);
        std::ofstream(dir / "vendor") << vendor;
        std::ofstream(dir / "device") << device;
    }
    std::string mRoot;
};

TEST_F(KnownBadChipset, FindsListedDevicesAmongOthers)
{
    addDevice("0000:00:00.0", "0x1022\n", "0x1480\n");
    addDevice("0000:00:01.0", "0x8086\n", "0x7110\n");
    addDevice("0000:00:02.0", "0x10de\n", "0x2204\n");
    EXPECT_TRUE(known_bad_timer_chipset(mRoot));
}

TEST_F(KnownBadChipset, MatchesIdentifiersWrittenInLowerCase)
{
    addDevice("0000:00:00.0", "0x1166\n", "0x004f\n");
    EXPECT_TRUE(known_bad_timer_chipset(mRoot));
}

TEST_F(KnownBadChipset, IgnoresUnlistedAndMalformedDevices)
{
    addDevice("0000:00:00.0", "0x8086\n", "0x7111\n");
    addDevice("0000:00:01.0", "0x7110\n", "0x8086\n");
    addDevice("0000:00:02.0", "garbage", "0x7110");
    addDevice("0000:00:03.0", "0x18086", "0x7110");
    addDevice("0000:00:04.0", "", "");
    fs::create_directories(fs::path(mRoot) / "0000:00:05.0");
    EXPECT_FALSE(known_bad_timer_chipset(mRoot));
    EXPECT_FALSE(known_bad_timer_chipset(mRoot + "/does-not-exist"));
}

TEST_F(KnownBadChipset, EveryListedIdentifierMatches)
{
    const char* listed[][2] = {{"0x1039", "0x0530"}, {"0x1039", "0x0620"}, {"0x10b9", "0x0533"},
                               {"0x10b9", "0x1533"}, {"0x1106", "0x0596"}, {"0x1106", "0x0686"},
                               {"0x1166", "0x004f"}, {"0x1166", "0x0050"}, {"0x8086", "0x7110"}};
    for (const auto& id : listed)
    {
        fs::remove_all(mRoot);
        fs::create_directories(mRoot);
        addDevice("0000:00:00.0", id[0], id[1]);
        EXPECT_TRUE(known_bad_timer_chipset(mRoot)) << id[0] << ":" << id[1];
    }
}

TEST(KnownBadChipsetOnThisMachine, AnswersWithoutFailing)
{
    // Whatever the machine holds, the real device list is read without harm.
    const bool bad = known_bad_timer_chipset();
    EXPECT_EQ(bad, known_bad_timer_chipset("/sys/bus/pci/devices"));
}
} // namespace
