#include "xememory.h"

#include "xeprintf.h"
#include "xesys.h"
#include "xetrace.h"
#include "xeunit.h"

#include <algorithm>
#include <atomic>
#include <limits>
#include <mutex>

namespace
{
constexpr std::uint32_t NO_LIMIT = 0xFFFFFFFFu;

std::atomic<std::uint32_t> sAllocatedKB{0};
std::atomic<std::uint32_t> sAllocatedPageSizeKB{0};
std::atomic<std::uint32_t> sAvailPhysicalMemKB{NO_LIMIT};
std::atomic<std::uint32_t> sMaxPhysicalMemKB{0};
std::atomic<std::uint32_t> sMaxHeapSizeKB{NO_LIMIT};

using MegabyteSample = XeTrace::SampleStatHandle<XeUnit<double, XeUnits::Megabytes>>;
using Kilobytes = XeUnit<std::uint32_t, XeUnits::Kilobytes>;

MegabyteSample& allocatedMemStat()
{
    static MegabyteSample stat("allocated_mem", "active memory in use by application");
    return stat;
}

MegabyteSample& virtualMemStat()
{
    static MegabyteSample stat("virtual_mem", "virtual memory assigned to application");
    return stat;
}

// Replaced only by tests, before the figures are read; the mutex keeps a
// refresh on another thread from copying a half-replaced set.
std::mutex sSourcesMutex;
XeMemory::Sources sSources;

XeMemory::Sources currentSources()
{
    std::lock_guard<std::mutex> lock(sSourcesMutex);
    return sSources;
}

std::uint32_t nonNegativeKB(std::int32_t kb)
{
    return kb < 0 ? 0u : static_cast<std::uint32_t>(kb);
}

std::uint32_t systemTotalPhysicalKB()
{
    return nonNegativeKB(gSysMemory.getPhysicalMemoryKB());
}

std::uint32_t systemAvailablePhysicalKB()
{
    return nonNegativeKB(XeMemoryInfo::getAvailablePhysicalMemoryKB());
}

// Bytes to whole kilobytes, held at the largest 32-bit count rather than
// wrapped: a sanitizer's shadow reservation alone can exceed 4 TiB of
// address space.
std::uint32_t bytesToKB(std::uint64_t bytes)
{
    return static_cast<std::uint32_t>(
        std::min<std::uint64_t>(bytes / 1024, std::numeric_limits<std::uint32_t>::max()));
}

bool readCounters(const XeMemory::Sources& sources, XeMemory::ProcessCounters& counters)
{
    return sources.mProcessCounters ? sources.mProcessCounters(counters)
                                    : XeMemory::readProcessCounters(counters);
}
} // namespace

std::uint64_t XeMemory::getCurrentRSS()
{
    ProcessCounters counters;
    if (!readCounters(currentSources(), counters))
    {
        XE_WARNS() << "GetProcessMemoryInfo failed";
        return 0;
    }
    return counters.mWorkingSetBytes;
}

void XeMemory::updateMemoryInfo()
{
    const Sources sources = currentSources();
    sMaxPhysicalMemKB = sources.mTotalPhysicalKB ? sources.mTotalPhysicalKB() : systemTotalPhysicalKB();
    const std::uint32_t available =
        sources.mAvailablePhysicalKB ? sources.mAvailablePhysicalKB() : systemAvailablePhysicalKB();
    sAvailPhysicalMemKB = available;

    ProcessCounters counters;
    if (!readCounters(sources, counters))
    {
        XE_WARNS() << "GetProcessMemoryInfo failed";
        return;
    }
    const std::uint32_t allocated = bytesToKB(counters.mWorkingSetBytes);
    const std::uint32_t committed = bytesToKB(counters.mCommittedBytes);
    sAllocatedKB = allocated;
    sAllocatedPageSizeKB = committed;

    XeTrace::sample(virtualMemStat(), Kilobytes(committed));
    XeTrace::sample(allocatedMemStat(), Kilobytes(allocated));

    // A working set beyond the heap limit leaves nothing to take; the plain
    // unsigned difference would wrap to a huge figure.
    const std::uint32_t limit = sMaxHeapSizeKB;
    const std::uint32_t headroom = allocated < limit ? limit - allocated : 0u;
    sAvailPhysicalMemKB = std::min(available, headroom);
}

void XeMemory::logMemoryInfo(bool update)
{
    if (update)
    {
        updateMemoryInfo();
    }
    const auto mb = [](std::uint32_t kb) { return static_cast<double>(kb) / 1024.0; };
    XE_INFOS() << format_to_string("Current allocated physical memory: %.2f MB", mb(sAllocatedKB));
    XE_INFOS() << format_to_string("Current allocated page size: %.2f MB", mb(sAllocatedPageSizeKB));
    XE_INFOS() << format_to_string("Current available physical memory: %.2f MB", mb(sAvailPhysicalMemKB));
    XE_INFOS() << format_to_string("Current max usable memory: %.2f MB", mb(sMaxPhysicalMemKB));
}

void* XeMemory::tryToAlloc(void* address, std::uint32_t size)
{
    void* reserved = reserveAddressSpace(address, size);
    if (!reserved)
    {
        return nullptr;
    }
    if (!releaseAddressSpace(reserved, size))
    {
        XE_ERRS() << "error happens when free some memory reservation.";
    }
    return reserved;
}

void XeMemory::setHeapLimitGB(float gb)
{
    // Negative or not-a-number sizes mean no room at all; sizes past the
    // 32-bit range mean no limit (the value that stands for none).
    const double kb = static_cast<double>(gb) * 1024.0 * 1024.0;
    std::uint32_t limit = 0;
    if (kb >= static_cast<double>(NO_LIMIT))
    {
        limit = NO_LIMIT;
    }
    else if (kb > 0.0)
    {
        limit = static_cast<std::uint32_t>(kb);
    }
    sMaxHeapSizeKB = limit;
}

std::uint32_t XeMemory::getMaxUsableKB()
{
    return sMaxPhysicalMemKB;
}

std::uint32_t XeMemory::getAllocatedKB()
{
    return sAllocatedKB;
}

std::uint32_t XeMemory::getAvailableKB()
{
    return sAvailPhysicalMemKB;
}

void XeMemory::setSources(const Sources& sources)
{
    std::lock_guard<std::mutex> lock(sSourcesMutex);
    sSources = sources;
}

void XeMemory::resetForTests()
{
    setSources(Sources());
    sAllocatedKB = 0;
    sAllocatedPageSizeKB = 0;
    sAvailPhysicalMemKB = NO_LIMIT;
    sMaxPhysicalMemKB = 0;
    sMaxHeapSizeKB = NO_LIMIT;
}
