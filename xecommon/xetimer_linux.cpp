// The clock, sleeps, calendar conversions and PCI device list on Linux.

#include "xetimer.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string_view>

#include <time.h>

namespace xetimer_detail
{
std::uint64_t raw_clock_counter()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<std::uint64_t>(ts.tv_sec) * 1000000000ULL +
           static_cast<std::uint64_t>(ts.tv_nsec);
}

double raw_clock_frequency()
{
    return 1e9;
}

std::uint64_t unix_time_in_counts()
{
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    return static_cast<std::uint64_t>(ts.tv_sec) * 1000000000ULL +
           static_cast<std::uint64_t>(ts.tv_nsec);
}
} // namespace xetimer_detail

std::int64_t corrected_unix_time()
{
    return static_cast<std::int64_t>(::time(nullptr)) + get_clock_correction();
}

std::tm utc_to_grid_tm(std::uint64_t utc_seconds, bool grid_daylight)
{
    // Computed signed, so that the first hours of the epoch land in 1969
    // instead of wrapping to a huge time.
    const std::int64_t shift = grid_daylight ? 25200 : 28800;
    const std::int64_t seconds =
        utc_seconds > static_cast<std::uint64_t>(INT64_MAX) ? INT64_MAX
                                                            : static_cast<std::int64_t>(utc_seconds);
    const time_t t = static_cast<time_t>(seconds - shift);
    std::tm result{};
    if (!gmtime_r(&t, &result))
    {
        result = std::tm{};
    }
    return result;
}

bool is_daylight_saving_now()
{
    const time_t now = ::time(nullptr);
    std::tm local{};
    return localtime_r(&now, &local) && local.tm_isdst > 0;
}

void sleep_milliseconds(std::uint32_t milliseconds)
{
    timespec request{static_cast<time_t>(milliseconds / 1000),
                     static_cast<long>(milliseconds % 1000) * 1000000L};
    timespec remaining{};
    // A signal cuts the sleep short; carry on with what is left.
    while (nanosleep(&request, &remaining) != 0 && errno == EINTR)
    {
        request = remaining;
    }
}

namespace
{
// The identifier in a sysfs "vendor" or "device" file ("0x8086"); -1 when the
// file is missing or holds no 16-bit hexadecimal number.
long read_pci_id(const std::filesystem::path& file)
{
    std::ifstream in(file);
    std::string text;
    if (!(in >> text))
    {
        return -1;
    }
    char* end = nullptr;
    errno = 0;
    const unsigned long value = std::strtoul(text.c_str(), &end, 16);
    if (errno != 0 || end == text.c_str() || *end != '\0' || value > 0xFFFF)
    {
        return -1;
    }
    return static_cast<long>(value);
}
} // namespace

bool known_bad_timer_chipset(const std::string& pci_devices_dir)
{
    static constexpr std::string_view known_bad[] = {
        "1039:0530", "1039:0620", "10B9:0533", "10B9:1533", "1106:0596",
        "1106:0686", "1166:004F", "1166:0050", "8086:7110"};

    std::error_code ec;
    std::filesystem::directory_iterator it(pci_devices_dir, ec);
    if (ec)
    {
        return false;
    }
    bool found = false;
    for (; it != std::filesystem::directory_iterator(); it.increment(ec))
    {
        if (ec)
        {
            break;
        }
        const long vendor = read_pci_id(it->path() / "vendor");
        const long device = read_pci_id(it->path() / "device");
        if (vendor < 0 || device < 0)
        {
            continue;
        }
        char id[16];
        std::snprintf(id, sizeof(id), "%04lX:%04lX", vendor, device);
        for (std::string_view bad : known_bad)
        {
            if (bad == id)
            {
                found = true;
            }
        }
    }
    return found;
}
