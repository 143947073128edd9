#pragma once

// Elapsed-time and expiry timers on the process-wide monotonic clock, and
// process-wide time helpers.

#include <cstdint>
#include <ctime>
#include <string>
#include <utility>

// The process-wide clock in counts: 0 at the first reading of the process.
std::uint64_t clock_count();
// The clock's (counts per second, seconds per count).
const std::pair<double, double>& clock_frequency_info();

class XeTimer
{
public:
    // A started timer without expiry (and so already expired).
    XeTimer();

    // Restarts the timer and clears the expiry; returns the new start reading.
    std::uint64_t reset();

    // Seconds since construction or the last reset; never negative.
    float elapsedSeconds() const;
    double elapsedSecondsF64() const;
    float elapsedSecondsAndReset();
    double elapsedSecondsAndResetF64();

    // The timer expires the given number of seconds from now.
    void setExpiry(float seconds);
    // True once the expiry has been reached; a timer without expiry is expired.
    bool isExpired() const;
    // When expired, re-arms the expiry seconds from now and returns true.
    bool checkExpiryAndRearm(float seconds);
    // Seconds until the expiry, 0 once it has passed.
    float remainingSeconds() const;

    // The shared process-wide timer: created by common set-up, null before.
    static void createGlobalTimer();
    static void destroyGlobalTimer();
    static XeTimer* getGlobalTimer();

    // Microseconds since the UNIX epoch: anchored to the system clock at first
    // use, then advanced by the monotonic clock only. Meant for the main thread.
    static std::uint64_t totalMicroseconds();
    static double totalSeconds();

private:
    std::uint64_t mLastClockCount = 0;
    std::uint64_t mExpirationTicks = 0;
    bool mStarted = true;
};

// The difference in seconds between the grid's UNIX time and the local one,
// set by the login code when the grid reports its time.
void set_clock_correction(std::int32_t seconds);
std::int32_t get_clock_correction();
// The system's UNIX time plus the clock correction.
std::int64_t corrected_unix_time();

// The calendar time of UTC seconds in the grid's time zone (UTC-7 with
// grid_daylight, UTC-8 without).
std::tm utc_to_grid_tm(std::uint64_t utc_seconds, bool grid_daylight);
// True when local time is in daylight-saving time now.
bool is_daylight_saving_now();
// "HHH:MM:SS:FF.SS" (hours, minutes, seconds, frames at 24 per second, subframes).
void microseconds_to_timecode(std::uint64_t microseconds, std::string& out);

// Sleeps whole milliseconds (the microseconds truncated); returns 0. The second
// argument has no effect.
std::uint32_t sleep_microseconds(std::uint64_t microseconds, std::int32_t unused = 0);
void sleep_milliseconds(std::uint32_t milliseconds);

// True when a PCI device with an unreliable high-resolution counter is present.
bool known_bad_timer_chipset();
// The same check over a given sysfs PCI device directory (for tests); the
// default is "/sys/bus/pci/devices".
bool known_bad_timer_chipset(const std::string& pci_devices_dir);
