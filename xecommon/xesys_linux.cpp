// The system figures of xesys.h, read from uname(2), /etc/os-release, /proc
// and getrusage(2).

#include "xesys.h"

#include <sys/resource.h>
#include <sys/utsname.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

namespace
{
// "key: number [kB]" lines of a /proc status file, in bytes.
std::map<std::string, std::uint64_t> readKilobyteTable(const char* path)
{
    std::map<std::string, std::uint64_t> table;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line))
    {
        const std::size_t colon = line.find(':');
        if (colon == std::string::npos)
        {
            continue;
        }
        std::istringstream rest(line.substr(colon + 1));
        std::uint64_t value = 0;
        std::string unit;
        if (!(rest >> value))
        {
            continue;
        }
        rest >> unit;
        table[line.substr(0, colon)] = unit == "kB" ? value * 1024 : value;
    }
    return table;
}

std::uint64_t lookup(const std::map<std::string, std::uint64_t>& table, const char* key)
{
    const auto found = table.find(key);
    return found == table.end() ? 0 : found->second;
}

// PRETTY_NAME of an os-release file, without its quotes; empty when absent.
std::string prettyName(const char* path)
{
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line))
    {
        if (line.rfind("PRETTY_NAME=", 0) != 0)
        {
            continue;
        }
        std::string value = line.substr(12);
        if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
        {
            value = value.substr(1, value.size() - 2);
        }
        return value;
    }
    return {};
}

// The user address space on x86-64 with 4-level page tables.
constexpr std::uint64_t USER_ADDRESS_SPACE = 0x00007FFFFFFFF000ull;
} // namespace

XeOSInfo::Facts XeOSInfo::readFacts()
{
    Facts facts;
    facts.mDistribution = prettyName("/etc/os-release");
    if (facts.mDistribution.empty())
    {
        facts.mDistribution = prettyName("/usr/lib/os-release");
    }
    utsname names{};
    if (uname(&names) == 0)
    {
        facts.mSysName = names.sysname;
        facts.mRelease = names.release;
        facts.mMachine = names.machine;
    }
    return facts;
}

XeMemoryFigures XeMemoryInfo::readFigures()
{
    XeMemoryFigures figures;

    const auto meminfo = readKilobyteTable("/proc/meminfo");
    figures.mTotalPhys = lookup(meminfo, "MemTotal");
    figures.mAvailPhys = std::min(lookup(meminfo, "MemAvailable"), figures.mTotalPhys);
    if (figures.mTotalPhys > 0)
    {
        figures.mMemoryLoadPercent =
            static_cast<std::uint32_t>((figures.mTotalPhys - figures.mAvailPhys) * 100 / figures.mTotalPhys);
    }
    // What may be committed: memory plus swap, as a page file adds to memory.
    figures.mTotalPageFile = figures.mTotalPhys + lookup(meminfo, "SwapTotal");
    figures.mAvailPageFile = figures.mAvailPhys + lookup(meminfo, "SwapFree");

    const auto status = readKilobyteTable("/proc/self/status");
    std::uint64_t addressSpace = USER_ADDRESS_SPACE;
    rlimit limit{};
    if (getrlimit(RLIMIT_AS, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY)
    {
        addressSpace = std::min<std::uint64_t>(addressSpace, limit.rlim_cur);
    }
    figures.mTotalVirtual = addressSpace;
    figures.mAvailVirtual = addressSpace - std::min(addressSpace, lookup(status, "VmSize"));

    rusage usage{};
    if (getrusage(RUSAGE_SELF, &usage) == 0)
    {
        figures.mPageFaultCount = static_cast<std::uint64_t>(usage.ru_minflt) + static_cast<std::uint64_t>(usage.ru_majflt);
    }
    figures.mWorkingSetSize = lookup(status, "VmRSS");
    figures.mPeakWorkingSetSize = std::max(lookup(status, "VmHWM"), figures.mWorkingSetSize);
    // Private memory, in memory or swapped out: what a page file would back.
    figures.mPrivateUsage = lookup(status, "RssAnon") + lookup(status, "VmSwap");
    figures.mPagefileUsage = figures.mPrivateUsage;
    // The kernel keeps no peak of private memory; the current figure is the
    // closest lower bound.
    figures.mPeakPagefileUsage = figures.mPrivateUsage;
    // The quota pools have no counterpart here and stay 0.
    return figures;
}
