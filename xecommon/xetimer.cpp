#include "xetimer.h"

#include "xeprintf.h"
#include "xeu64.h"

#include <atomic>
#include <limits>

namespace xetimer_detail
{
// Provided by the platform file: the raw monotonic counter, its counts per
// second, and the system's UNIX time in counts.
std::uint64_t raw_clock_counter();
double raw_clock_frequency();
std::uint64_t unix_time_in_counts();
} // namespace xetimer_detail

namespace
{
XeTimer* sGlobalTimer = nullptr;
std::atomic<std::int32_t> sClockCorrection{0};

double seconds_per_count()
{
    return clock_frequency_info().second;
}

// Seconds as a count of the clock: the product rounded to single precision and
// truncated. Negative or unrepresentable products give 0 or the largest count
// rather than an undefined conversion.
std::uint64_t seconds_to_counts(float seconds)
{
    const float counts = static_cast<float>(seconds * clock_frequency_info().first);
    if (!(counts > 0.0f))
    {
        return 0;
    }
    if (counts >= 18446744073709551616.0f)
    {
        return std::numeric_limits<std::uint64_t>::max();
    }
    return static_cast<std::uint64_t>(counts);
}

std::uint64_t add_saturating(std::uint64_t a, std::uint64_t b)
{
    return (a > std::numeric_limits<std::uint64_t>::max() - b)
               ? std::numeric_limits<std::uint64_t>::max()
               : a + b;
}
} // namespace

std::uint64_t clock_count()
{
    const std::uint64_t now = xetimer_detail::raw_clock_counter();
    // The first reading of the process is the base and reads as 0.
    static const std::uint64_t base = now;
    // A thread whose reading predates the base (it raced the first reading)
    // sees 0 rather than a wrapped count.
    return now > base ? now - base : 0;
}

const std::pair<double, double>& clock_frequency_info()
{
    static const std::pair<double, double> info = []
    {
        const double frequency = xetimer_detail::raw_clock_frequency();
        return std::pair<double, double>(frequency, 1.0 / frequency);
    }();
    return info;
}

XeTimer::XeTimer()
{
    clock_frequency_info();
    mLastClockCount = clock_count();
}

std::uint64_t XeTimer::reset()
{
    mLastClockCount = clock_count();
    mExpirationTicks = 0;
    return mLastClockCount;
}

double XeTimer::elapsedSecondsF64() const
{
    const std::uint64_t now = clock_count();
    if (now < mLastClockCount)
    {
        return 0.0;
    }
    return static_cast<double>(now - mLastClockCount) * seconds_per_count();
}

float XeTimer::elapsedSeconds() const
{
    return static_cast<float>(elapsedSecondsF64());
}

double XeTimer::elapsedSecondsAndResetF64()
{
    const std::uint64_t now = clock_count();
    const double elapsed =
        now < mLastClockCount ? 0.0 : static_cast<double>(now - mLastClockCount) * seconds_per_count();
    mLastClockCount = now;
    return elapsed;
}

float XeTimer::elapsedSecondsAndReset()
{
    return static_cast<float>(elapsedSecondsAndResetF64());
}

void XeTimer::setExpiry(float seconds)
{
    mExpirationTicks = add_saturating(clock_count(), seconds_to_counts(seconds));
}

bool XeTimer::isExpired() const
{
    return clock_count() >= mExpirationTicks;
}

bool XeTimer::checkExpiryAndRearm(float seconds)
{
    const std::uint64_t now = clock_count();
    if (now < mExpirationTicks)
    {
        return false;
    }
    mExpirationTicks = add_saturating(now, seconds_to_counts(seconds));
    return true;
}

float XeTimer::remainingSeconds() const
{
    const std::uint64_t now = clock_count();
    if (mExpirationTicks < now)
    {
        return 0.0f;
    }
    return static_cast<float>(static_cast<double>(mExpirationTicks - now) * seconds_per_count());
}

void XeTimer::createGlobalTimer()
{
    if (!sGlobalTimer)
    {
        sGlobalTimer = new XeTimer();
    }
}

void XeTimer::destroyGlobalTimer()
{
    delete sGlobalTimer;
    sGlobalTimer = nullptr;
}

XeTimer* XeTimer::getGlobalTimer()
{
    return sGlobalTimer;
}

std::uint64_t XeTimer::totalMicroseconds()
{
    // Anchored once to the system clock; from then on only the monotonic clock
    // moves it, so later changes of the system clock do not. Anchor and offset
    // are kept apart instead of accumulating, so that any thread may read it.
    struct Anchor
    {
        std::uint64_t unix_counts;
        std::uint64_t clock;
    };
    static const Anchor anchor{xetimer_detail::unix_time_in_counts(), clock_count()};
    const std::uint64_t now = clock_count();
    const std::uint64_t counts = anchor.unix_counts + (now > anchor.clock ? now - anchor.clock : 0);
    const double frequency = clock_frequency_info().first;
    if (frequency == 1e9)
    {
        // Nanosecond counts: exact integer arithmetic.
        return counts / 1000;
    }
    return static_cast<std::uint64_t>(static_cast<double>(counts) * (1e6 / frequency));
}

double XeTimer::totalSeconds()
{
    return u64_to_f64(totalMicroseconds()) * 1e-6;
}

void set_clock_correction(std::int32_t seconds)
{
    sClockCorrection.store(seconds, std::memory_order_relaxed);
}

std::int32_t get_clock_correction()
{
    return sClockCorrection.load(std::memory_order_relaxed);
}

void microseconds_to_timecode(std::uint64_t microseconds, std::string& out)
{
    const auto hours = static_cast<std::int32_t>(microseconds / 3600000000ULL);
    const auto minutes = static_cast<std::int32_t>((microseconds / 60000000ULL) % 60);
    const auto seconds = static_cast<std::int32_t>((microseconds / 1000000ULL) % 60);
    const auto frames = static_cast<std::int32_t>((microseconds / 41667ULL) % 24);
    const auto subframes = static_cast<std::int32_t>((microseconds / 42ULL) % 100);
    out = format_to_string("%3.3d:%2.2d:%2.2d:%2.2d.%2.2d", hours, minutes, seconds, frames,
                           subframes);
}

std::uint32_t sleep_microseconds(std::uint64_t microseconds, std::int32_t)
{
    const std::uint64_t ms = microseconds / 1000;
    sleep_milliseconds(ms > std::numeric_limits<std::uint32_t>::max()
                           ? std::numeric_limits<std::uint32_t>::max()
                           : static_cast<std::uint32_t>(ms));
    return 0;
}

bool known_bad_timer_chipset()
{
    return known_bad_timer_chipset("/sys/bus/pci/devices");
}
