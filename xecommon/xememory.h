#pragma once

// A few figures about the process's memory, kept for code that sizes caches
// and for the log when memory runs short: the working set, the committed
// (virtual) size, what the process may still take, the machine's physical
// memory and a heap limit from the configuration. All counts are kilobytes
// (1024 bytes) in unsigned 32 bits.
//
// The figures are shared by every thread without a lock: each is one atomic
// 32-bit value, so a reader may see a mix of old and new figures while a
// refresh runs, never a torn one.

#include "xeerror.h"

#include <cstdint>
#include <functional>

class XeMemory
{
public:
    XE_LOG_CLASS(XeMemory);

    // The working set in bytes, read anew at each call; 0 (with the warning
    // "GetProcessMemoryInfo failed") when the system does not answer.
    static std::uint64_t getCurrentRSS();

    // Re-reads the machine's figures and the process's counters, samples the
    // statistics "allocated_mem" and "virtual_mem", and caps the available
    // figure by the heap limit.
    static void updateMemoryInfo();
    // Four info records with the figures in MB; refreshes first when asked.
    static void logMemoryInfo(bool update = false);

    // Whether size bytes of address space can be reserved right now (at the
    // hint, or anywhere for null): the address that was reserved and at once
    // released again, or null. Nothing is committed and nothing is kept.
    static void* tryToAlloc(void* address, std::uint32_t size);

    // The heap limit, gigabytes * 1024 * 1024 KB, truncated.
    static void setHeapLimitGB(float gb);

    // The cached figures, without refreshing.
    static std::uint32_t getMaxUsableKB();
    static std::uint32_t getAllocatedKB();
    static std::uint32_t getAvailableKB();
    // The same figures under the names the statistics views use.
    static std::uint32_t getAllocatedMemoryKB() { return getAllocatedKB(); }
    static std::uint32_t getAvailableMemoryKB() { return getAvailableKB(); }

    // The process's own counters, in bytes.
    struct ProcessCounters
    {
        std::uint64_t mWorkingSetBytes = 0;
        std::uint64_t mCommittedBytes = 0;
    };

    // Where the figures come from. Tests install their own; an empty
    // function keeps the system's source for that figure.
    struct Sources
    {
        std::function<std::uint32_t()> mTotalPhysicalKB;
        std::function<std::uint32_t()> mAvailablePhysicalKB;
        // False when the counters cannot be read.
        std::function<bool(ProcessCounters&)> mProcessCounters;
    };
    static void setSources(const Sources& sources);
    // Back to the system's sources and the figures the process starts with.
    static void resetForTests();

    // The platform's reading of the process counters.
    static bool readProcessCounters(ProcessCounters& counters);

private:
    // The platform's reservation probe, without logging.
    static void* reserveAddressSpace(void* address, std::uint32_t size);
    static bool releaseAddressSpace(void* address, std::uint32_t size);
};
