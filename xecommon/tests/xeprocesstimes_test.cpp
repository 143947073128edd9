#include "xeprocesstimes.h"

#include <gtest/gtest.h>

#include <cmath>

TEST(ProcessCpuTimes, NeverDecreaseWhileTheProcessWorks)
{
    uint64_t user0 = 0, system0 = 0;
    getProcessCpuTimes(user0, system0);

    uint64_t prevUser = user0, prevSystem = system0;
    volatile double sink = 0;
    for (int round = 0; round < 20; ++round)
    {
        for (int i = 0; i < 200000; ++i)
        {
            sink = sink + std::sqrt(static_cast<double>(i));
        }
        uint64_t user = 0, system = 0;
        getCPUUsage(user, system);
        EXPECT_GE(user, prevUser);
        EXPECT_GE(system, prevSystem);
        prevUser = user;
        prevSystem = system;
    }
    // The test process itself has burnt CPU by now.
    EXPECT_GT(prevUser + prevSystem, 0u);
}
