#pragma once

#include <cstdint>

// The CPU time the whole process has used so far, in microseconds: user time
// in the first output, kernel (system) time in the second. The outputs are
// left unchanged when the system cannot report the times.
void getProcessCpuTimes(uint64_t& user_us, uint64_t& system_us);

// The name the activity burst timer knows the same figures by.
inline void getCPUUsage(uint64_t& user_us, uint64_t& system_us)
{
    getProcessCpuTimes(user_us, system_us);
}
