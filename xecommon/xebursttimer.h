#pragma once

// Measures a burst of activity that ends once no event has arrived for a
// quiet period (the horizon), and reports it exactly once: when it started,
// when its last event came, how many events it counted and, optionally, the
// user and system CPU time the process spent in it.
//
// Times are counts of clock_count(); passing 0 as "now" reads the clock.
// One timer belongs to one thread.

#include <cstdint>

class XeBurstTimer
{
public:
    // A negative horizon counts as 0.
    XeBurstTimer(double horizon_seconds, bool measure_cpu);

    // Begins a new burst, dropping any burst still running.
    void start(uint64_t now = 0);

    // Counts events of the running burst. An event at or after the expiry
    // ends the burst instead and is not counted.
    void noteEvents(uint64_t now, uint32_t count);

    // True once per finished burst, with its figures: start and last event
    // in seconds of the process clock, the event count, and the CPU time
    // (microseconds) between the start and the last event (0 unless
    // measuring). The outputs are untouched when it returns false.
    bool isExpired(uint64_t now, double& started, double& stopped, uint64_t& count,
                   uint64_t& user_cpu, uint64_t& sys_cpu);

private:
    uint64_t mHorizon = 0;
    bool mActive = false;
    bool mDone = false;
    uint64_t mStarted = 0;
    uint64_t mExpires = 0;
    uint64_t mStopped = 0;
    uint64_t mCount = 0;
    bool mMeasureCPU = false;
    uint64_t mStartUserCPU = 0;
    uint64_t mStopUserCPU = 0;
    uint64_t mStartSystemCPU = 0;
    uint64_t mStopSystemCPU = 0;
};
