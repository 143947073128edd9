#pragma once

// Measures a burst of activity that has no explicit end: the burst starts,
// every event of it rings the bell, and once no bell has rung for a whole
// horizon the burst is taken to be over. The owner polls isExpired() and,
// exactly once per burst, gets its start, its last ring, the events counted
// and, when sampling is on, the CPU time the process spent meanwhile.
//
// Times are counts of the process clock (clock_count()); a time of 0 means
// "read the clock now". Reported times are in seconds of that clock.

#include <cstdint>

class XeDeadmanTimer
{
public:
    using time_type = std::uint64_t;

    // horizon: seconds without a ring after which the burst is over.
    // inc_cpu: whether the process's CPU times are sampled.
    XeDeadmanTimer(double horizon, bool inc_cpu);

    // The clock now, in counts.
    static time_type getNow();

    // Starts a burst (again): no events yet, deadline one horizon away.
    void start(time_type now);
    // Counts events of the running burst and moves its deadline to one
    // horizon after now. A ring after the deadline ends the burst instead and
    // counts nothing.
    void ringBell(time_type now, unsigned int count);

    // True once for a burst that is over: started and stopped are the
    // burst's start and last ring in seconds, count the events rung, and
    // user_cpu and sys_cpu the process's CPU time in microseconds between the
    // start and the last ring (0 without sampling). False while the burst
    // runs, when none was started, and after its end has been reported.
    bool isExpired(time_type now, double& started, double& stopped, std::uint64_t& count,
                   std::uint64_t& user_cpu, std::uint64_t& sys_cpu);
    bool isExpired(time_type now, double& started, double& stopped, std::uint64_t& count);

private:
    void sampleCpu(std::uint64_t& user_us, std::uint64_t& sys_us) const;

    const time_type mHorizon;
    const bool mIncCPU;
    bool mActive = false;
    bool mDone = false;
    time_type mStarted = 0;
    time_type mStopped = 0;
    time_type mDeadline = 0;
    std::uint64_t mCount = 0;
    std::uint64_t mUStartCPU = 0;
    std::uint64_t mUEndCPU = 0;
    std::uint64_t mSStartCPU = 0;
    std::uint64_t mSEndCPU = 0;
};
