// CPUID, the time-stamp counter and the monotonic clock the frequency is
// timed against.

#include "xeprocessorinfo.h"

#include <sched.h>
#include <time.h>

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#include <x86intrin.h>
#define XE_HAVE_CPUID 1
#else
#define XE_HAVE_CPUID 0
#endif

namespace
{
std::uint64_t monotonicNanoseconds()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC_RAW, &now);
    return static_cast<std::uint64_t>(now.tv_sec) * 1000000000ull + static_cast<std::uint64_t>(now.tv_nsec);
}

std::uint64_t timeStampCounter()
{
#if XE_HAVE_CPUID
    return __rdtsc();
#else
    return 0;
#endif
}

// Keeps the calling thread on CPU 0 while it lives, so that both counter
// readings come from one processor's time-stamp counter. Best effort: where
// CPU 0 is not ours to use the thread stays where it was. No real-time
// scheduling: it needs privileges and could stall the machine for the wait.
class PinnedToFirstCPU
{
public:
    PinnedToFirstCPU()
    {
        CPU_ZERO(&mSaved);
        if (sched_getaffinity(0, sizeof(mSaved), &mSaved) != 0)
        {
            return;
        }
        cpu_set_t first;
        CPU_ZERO(&first);
        CPU_SET(0, &first);
        mPinned = sched_setaffinity(0, sizeof(first), &first) == 0;
    }
    ~PinnedToFirstCPU()
    {
        if (mPinned)
        {
            sched_setaffinity(0, sizeof(mSaved), &mSaved);
        }
    }
    PinnedToFirstCPU(const PinnedToFirstCPU&) = delete;
    PinnedToFirstCPU& operator=(const PinnedToFirstCPU&) = delete;

private:
    cpu_set_t mSaved;
    bool mPinned = false;
};
} // namespace

XeProcessorInfoImpl::CPUIDRegisters XeProcessorInfoLinuxImpl::nativeCPUID(std::uint32_t leaf)
{
    CPUIDRegisters regs{};
#if XE_HAVE_CPUID
    unsigned int eax = 0, ebx = 0, ecx = 0, edx = 0;
    __cpuid_count(leaf, 0, eax, ebx, ecx, edx);
    regs = {eax, ebx, ecx, edx};
#else
    (void)leaf;
#endif
    return regs;
}

double XeProcessorInfoLinuxImpl::measureFrequency()
{
    timespec resolution{};
    if (!XE_HAVE_CPUID || clock_getres(CLOCK_MONOTONIC_RAW, &resolution) != 0)
    {
        return 0.0;
    }
    // The clock counts nanoseconds.
    constexpr double CLOCK_FREQUENCY = 1e9;
    constexpr std::uint64_t WAIT_NS = 50ull * 1000000ull;

    std::uint64_t c1 = 0, c2 = 0, t1 = 0, t2 = 0;
    {
        PinnedToFirstCPU pinned;
        nativeCPUID(0); // serialises the instruction stream before the reads
        c1 = monotonicNanoseconds();
        t1 = timeStampCounter();
        const std::uint64_t start = monotonicNanoseconds();
        while (monotonicNanoseconds() - start < WAIT_NS)
        {
        }
        c2 = monotonicNanoseconds();
        t2 = timeStampCounter();
    }
    if (c2 <= c1)
    {
        return 0.0;
    }
    return static_cast<double>(t2 - t1) * CLOCK_FREQUENCY / static_cast<double>(c2 - c1) * 0.000001;
}

XeProcessorInfoLinuxImpl::XeProcessorInfoLinuxImpl()
{
    readCPUID(&XeProcessorInfoLinuxImpl::nativeCPUID);
    setInfo(eFrequency, XeSD(measureFrequency()));
}
