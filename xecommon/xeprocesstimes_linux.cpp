#include "xeprocesstimes.h"

#include <sys/resource.h>

namespace
{
uint64_t toMicroseconds(const timeval& tv)
{
    return static_cast<uint64_t>(tv.tv_sec) * 1000000u + static_cast<uint64_t>(tv.tv_usec);
}
} // namespace

void getProcessCpuTimes(uint64_t& user_us, uint64_t& system_us)
{
    rusage usage{};
    if (getrusage(RUSAGE_SELF, &usage) != 0)
    {
        return;
    }
    user_us = toMicroseconds(usage.ru_utime);
    system_us = toMicroseconds(usage.ru_stime);
}
