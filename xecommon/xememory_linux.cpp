// The process's memory counters from /proc and the address-space probe
// through mmap.

#include "xememory.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

namespace
{
// The resident set in bytes: the second field of /proc/self/statm, in pages.
bool readResidentBytes(std::uint64_t& bytes)
{
    std::FILE* file = std::fopen("/proc/self/statm", "re");
    if (!file)
    {
        return false;
    }
    unsigned long long sizePages = 0;
    unsigned long long residentPages = 0;
    const int fields = std::fscanf(file, "%llu %llu", &sizePages, &residentPages);
    std::fclose(file);
    const long pageSize = sysconf(_SC_PAGESIZE);
    if (fields != 2 || pageSize <= 0)
    {
        return false;
    }
    bytes = residentPages * static_cast<std::uint64_t>(pageSize);
    return true;
}

// The "VmSize" line of /proc/self/status (kB), falling back to "VmData":
// the address space the process has mapped, the nearest this system has to
// memory committed to the page file.
bool readCommittedBytes(std::uint64_t& bytes)
{
    std::FILE* file = std::fopen("/proc/self/status", "re");
    if (!file)
    {
        return false;
    }
    char line[256];
    bool haveSize = false;
    bool haveData = false;
    unsigned long long sizeKB = 0;
    unsigned long long dataKB = 0;
    while (std::fgets(line, sizeof(line), file))
    {
        if (std::strncmp(line, "VmSize:", 7) == 0)
        {
            haveSize = std::sscanf(line + 7, "%llu", &sizeKB) == 1;
        }
        else if (std::strncmp(line, "VmData:", 7) == 0)
        {
            haveData = std::sscanf(line + 7, "%llu", &dataKB) == 1;
        }
    }
    std::fclose(file);
    if (!haveSize && !haveData)
    {
        return false;
    }
    bytes = (haveSize ? sizeKB : dataKB) * 1024ull;
    return true;
}
} // namespace

bool XeMemory::readProcessCounters(ProcessCounters& counters)
{
    ProcessCounters read;
    if (!readResidentBytes(read.mWorkingSetBytes) || !readCommittedBytes(read.mCommittedBytes))
    {
        return false;
    }
    counters = read;
    return true;
}

void* XeMemory::reserveAddressSpace(void* address, std::uint32_t size)
{
    // No access and no reservation of swap: only address space is taken.
    // Linux has no top-down hint; a non-null address is a hint only.
    void* reserved = mmap(address, size, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    return reserved == MAP_FAILED ? nullptr : reserved;
}

bool XeMemory::releaseAddressSpace(void* address, std::uint32_t size)
{
    return munmap(address, size) == 0;
}
