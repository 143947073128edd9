#include "xeprocessorinfo.h"

#include "xesdserialize.h"

#include <cstdio>
#include <cstring>
#include <sstream>

namespace
{
const char* const sInfoNames[XeProcessorInfoImpl::eInfoCount] = {
    "Processor Name", "Frequency", "Vendor",         "Stepping", "Family",     "Extended Family",
    "Model",          "Extended Model", "Type",      "Brand ID", "Family Name",
};

const char* const sConfigNames[XeProcessorInfoImpl::eConfigCount] = {
    "Max Supported CPUID level", "Max Supported Ext. CPUID level", "CLFLUSH cache line size",
    "APIC Physical ID",          "Cache Line Size",                "L2 Associativity",
    "Cache Size",                "Feature Bits",                   "Ext. Feature Bits",
};

const std::array<const char*, XeProcessorInfoImpl::FEATURE_COUNT> sFeatureNames = {
    "x87 FPU On Chip",
    "Virtual-8086 Mode Enhancement",
    "Debugging Extensions",
    "Page Size Extensions",
    "Time Stamp Counter",
    "RDMSR and WRMSR Support",
    "Physical Address Extensions",
    "Machine Check Exception",
    "CMPXCHG8B Instruction",
    "APIC On Chip",
    "Unknown1",
    "SYSENTER and SYSEXIT",
    "Memory Type Range Registers",
    "PTE Global Bit",
    "Machine Check Architecture",
    "Conditional Move/Compare Instruction",
    "Page Attribute Table",
    "Page Size Extension",
    "Processor Serial Number",
    "CFLUSH Extension",
    "Unknown2",
    "Debug Store",
    "Thermal Monitor and Clock Ctrl",
    "MMX Technology",
    "FXSAVE/FXRSTOR",
    "SSE Extensions",
    "SSE2 Extensions",
    "Self Snoop",
    "Hyper-threading Technology",
    "Thermal Monitor",
    "Unknown4",
    "Pend. Brk. EN.",
    "SSE3 New Instructions",
    "MONITOR/MWAIT",
    "CPL Qualified Debug Store",
    "Thermal Monitor 2",
    "Altivec",
    "SSE3S Instructions",
    "SSE4.1 Instructions",
    "SSE4.2 Instructions",
    "SSE4a Instructions",
};

enum EFeature
{
    eSSE3 = 32,
    eMonitorMwait,
    eCPLDebugStore,
    eThermalMonitor2,
    eAltivec,
    eSSE3S,
    eSSE41,
    eSSE42,
    eSSE4a,
    eSSE = 25,
    eSSE2 = 26,
};

const char* feature(int index)
{
    return sFeatureNames[static_cast<std::size_t>(index)];
}

std::uint32_t bits(std::uint32_t value, int low, int count)
{
    return (value >> low) & ((1u << count) - 1u);
}

XeSD integer(std::uint32_t value)
{
    return XeSD(static_cast<XeSD::Integer>(value));
}

std::string hexName(const char* prefix, int value)
{
    char text[32];
    std::snprintf(text, sizeof(text), "%s <unknown 0x%x>", prefix, static_cast<unsigned>(value));
    return text;
}

constexpr std::uint32_t EXT_BASE = 0x80000000u;
} // namespace

// ---------------------------------------------------------------------------
// Tables

const std::array<const char*, XeProcessorInfoImpl::FEATURE_COUNT>& XeProcessorInfoImpl::featureNames()
{
    return sFeatureNames;
}

const char* XeProcessorInfoImpl::infoName(EInfo index)
{
    return sInfoNames[index];
}

const char* XeProcessorInfoImpl::configName(EConfig index)
{
    return sConfigNames[index];
}

std::string XeProcessorInfoImpl::cpuFamilyName(const std::string& vendor, int family, int extendedFamily)
{
    if (vendor.rfind("GenuineIntel", 0) == 0)
    {
        return intelFamilyName(family + extendedFamily);
    }
    if (vendor.rfind("AuthenticAMD", 0) == 0)
    {
        // AMD counts the extended family only once the base family is full.
        return amdFamilyName(family == 15 ? family + extendedFamily : family);
    }
    return "Unrecognized CPU vendor <" + vendor + ">";
}

std::string XeProcessorInfoImpl::intelFamilyName(int composedFamily)
{
    switch (composedFamily)
    {
    case 3: return "Intel i386";
    case 4: return "Intel i486";
    case 5: return "Intel Pentium";
    case 6: return "Intel Pentium Pro/2/3, Core";
    case 7: return "Intel Itanium (IA-64)";
    case 15: return "Intel Pentium 4";
    case 16: return "Intel Itanium 2 (IA-64)";
    default: return hexName("Intel", composedFamily);
    }
}

std::string XeProcessorInfoImpl::amdFamilyName(int composedFamily)
{
    switch (composedFamily)
    {
    case 4: return "AMD 80486/5x86";
    case 5: return "AMD K5/K6";
    case 6: return "AMD K7";
    case 15: return "AMD K8";
    case 16: return "AMD K8L";
    case 18: return "AMD K10";
    case 20: return "AMD Bobcat";
    case 21: return "AMD Bulldozer";
    case 22: return "AMD Jaguar";
    case 23: return "AMD Zen/Zen+/Zen2";
    case 24: return "AMD Hygon Dhyana";
    case 25: return "AMD Zen 3";
    default: return hexName("AMD", composedFamily);
    }
}

// ---------------------------------------------------------------------------
// Stored answers

XeProcessorInfoImpl::XeProcessorInfoImpl()
{
    mProcessorInfo["info"] = XeSD::newMap();
    mProcessorInfo["config"] = XeSD::newMap();
    mProcessorInfo["extension"] = XeSD::newMap();
}

XeSD XeProcessorInfoImpl::getInfo(EInfo index, const XeSD& defaultValue) const
{
    const XeSD& info = mProcessorInfo.at("info");
    return info.hasKey(infoName(index)) ? info.get(infoName(index)) : defaultValue;
}

void XeProcessorInfoImpl::setInfo(EInfo index, const XeSD& value)
{
    mProcessorInfo["info"][infoName(index)] = value;
}

void XeProcessorInfoImpl::setConfig(EConfig index, const XeSD& value)
{
    mProcessorInfo["config"][configName(index)] = value;
}

void XeProcessorInfoImpl::setExtension(const std::string& name)
{
    mProcessorInfo["extension"][name] = "true";
}

bool XeProcessorInfoImpl::hasExtension(const std::string& name) const
{
    return mProcessorInfo.at("extension").hasKey(name);
}

double XeProcessorInfoImpl::getCPUFrequency() const
{
    return getInfo(eFrequency, XeSD(0.0)).toReal();
}

std::string XeProcessorInfoImpl::getCPUBrandName() const
{
    return getInfo(eBrandName, XeSD("Unset brand")).toString();
}

std::string XeProcessorInfoImpl::getCPUFamilyName() const
{
    return getInfo(eFamilyName, XeSD("Unset family")).toString();
}

// ---------------------------------------------------------------------------
// Probe

void XeProcessorInfoImpl::readCPUID(const CPUIDReader& cpuid)
{
    const CPUIDRegisters leaf0 = cpuid(0);
    const std::uint32_t maxLeaf = leaf0[0];
    setConfig(eMaxID, integer(maxLeaf));

    char vendor[13] = {};
    std::memcpy(vendor + 0, &leaf0[1], 4); // EBX
    std::memcpy(vendor + 4, &leaf0[3], 4); // EDX
    std::memcpy(vendor + 8, &leaf0[2], 4); // ECX
    const std::string vendorName(vendor);
    setInfo(eVendor, vendorName);

    // Of the standard leaves only leaf 1 carries anything kept.
    if (maxLeaf >= 1)
    {
        readStandardLeaf1(cpuid(1), vendorName);
    }
    readExtendedLeaves(cpuid, vendorName == "AuthenticAMD");
}

void XeProcessorInfoImpl::readStandardLeaf1(const CPUIDRegisters& regs, const std::string& vendor)
{
    const std::uint32_t eax = regs[0];
    const std::uint32_t ebx = regs[1];
    const std::uint32_t ecx = regs[2];
    const std::uint32_t edx = regs[3];

    setInfo(eStepping, integer(bits(eax, 0, 4)));
    setInfo(eModel, integer(bits(eax, 4, 4)));
    setInfo(eFamily, integer(bits(eax, 8, 4)));
    setInfo(eType, integer(bits(eax, 12, 2)));
    setInfo(eExtendedModel, integer(bits(eax, 16, 4)));
    setInfo(eExtendedFamily, integer(bits(eax, 20, 8)));

    setInfo(eBrandID, integer(bits(ebx, 0, 8)));
    setConfig(eCLFLUSHCacheLineSize, integer(bits(ebx, 8, 8) * 8));
    setConfig(eAPICPhysicalID, integer(bits(ebx, 24, 8)));

    setInfo(eFamilyName, cpuFamilyName(vendor, static_cast<int>(bits(eax, 8, 4)),
                                       static_cast<int>(bits(eax, 20, 8))));

    const std::pair<int, int> ecxFeatures[] = {
        {0, eSSE3}, {3, eMonitorMwait}, {4, eCPLDebugStore}, {8, eThermalMonitor2},
        {9, eSSE3S}, {19, eSSE41}, {20, eSSE42},
    };
    for (const auto& [bit, name] : ecxFeatures)
    {
        if (bits(ecx, bit, 1))
        {
            setExtension(feature(name));
        }
    }
    for (int bit = 0; bit < 32; ++bit)
    {
        if (bits(edx, bit, 1))
        {
            setExtension(feature(bit));
        }
    }
}

void XeProcessorInfoImpl::readExtendedLeaves(const CPUIDReader& cpuid, bool isAMD)
{
    // Kept at 0 whatever the processor reports.
    setConfig(eMaxExtID, integer(0));
    const std::uint32_t maxExtLeaf = cpuid(EXT_BASE)[0];
    if (maxExtLeaf < EXT_BASE + 1)
    {
        return;
    }
    if (isAMD)
    {
        setExtension(feature(eSSE4a));
    }

    if (maxExtLeaf >= EXT_BASE + 4)
    {
        char brand[64] = {};
        for (std::uint32_t i = 0; i < 3; ++i)
        {
            const CPUIDRegisters regs = cpuid(EXT_BASE + 2 + i);
            std::memcpy(brand + 16 * i, regs.data(), 16);
        }
        setInfo(eBrandName, std::string(brand));
    }

    if (maxExtLeaf >= EXT_BASE + 6)
    {
        const std::uint32_t ecx = cpuid(EXT_BASE + 6)[2];
        setConfig(eCacheLineSize, integer(bits(ecx, 0, 8)));
        setConfig(eL2Associativity, integer(bits(ecx, 12, 4)));
        setConfig(eCacheSizeK, integer(bits(ecx, 16, 16)));
    }
}

// ---------------------------------------------------------------------------
// Report

std::string XeProcessorInfoImpl::getCPUFeatureDescription() const
{
    std::ostringstream out;
    const auto number = [this](EInfo index) { return getInfo(index, XeSD(0)); };

    out << "\n\n";
    out << "// CPU General Information\n";
    out << "//////////////////////////\n";
    out << "Processor Name:   " << getCPUBrandName() << "\n";
    out << "Frequency:        " << getCPUFrequency() << " MHz\n";
    out << "Vendor:           " << getInfo(eVendor, XeSD("Unset vendor")).toString() << "\n";
    out << "Family:           " << getCPUFamilyName() << " (" << number(eFamily) << ")\n";
    out << "Extended family:  " << number(eExtendedFamily) << "\n";
    out << "Model:            " << number(eModel) << "\n";
    out << "Extended model:   " << number(eExtendedModel) << "\n";
    out << "Type:             " << number(eType) << "\n";
    out << "Brand ID:         " << number(eBrandID) << "\n";

    out << "\n";
    out << "// CPU Configuration\n";
    out << "//////////////////////////\n";
    const XeSD& config = mProcessorInfo.at("config");
    for (auto it = config.mapBegin(); it != config.mapEnd(); ++it)
    {
        out << it->first << " = " << it->second << "\n";
    }

    out << "\n";
    out << "// CPU Extensions\n";
    out << "//////////////////////////\n";
    const XeSD& extensions = mProcessorInfo.at("extension");
    for (auto it = extensions.mapBegin(); it != extensions.mapEnd(); ++it)
    {
        out << "  " << it->first << "\n";
    }
    return out.str();
}

// ---------------------------------------------------------------------------
// XeProcessorInfo

namespace
{
const XeProcessorInfoImpl& sharedImpl()
{
    // Probed once, under the thread-safe initialisation of a local static.
    static const XeProcessorInfoLinuxImpl sImpl;
    return sImpl;
}
} // namespace

XeProcessorInfo::XeProcessorInfo() : mImpl(&sharedImpl()) {}

double XeProcessorInfo::getCPUFrequency() const { return mImpl->getCPUFrequency(); }
std::string XeProcessorInfo::getCPUBrandName() const { return mImpl->getCPUBrandName(); }
std::string XeProcessorInfo::getCPUFamilyName() const { return mImpl->getCPUFamilyName(); }
std::string XeProcessorInfo::getCPUFeatureDescription() const { return mImpl->getCPUFeatureDescription(); }

bool XeProcessorInfo::hasSSE() const { return mImpl->hasExtension(feature(eSSE)); }
bool XeProcessorInfo::hasSSE2() const { return mImpl->hasExtension(feature(eSSE2)); }
bool XeProcessorInfo::hasSSE3() const { return mImpl->hasExtension(feature(eSSE3)); }
bool XeProcessorInfo::hasSSE3S() const { return mImpl->hasExtension(feature(eSSE3S)); }
bool XeProcessorInfo::hasSSE41() const { return mImpl->hasExtension(feature(eSSE41)); }
bool XeProcessorInfo::hasSSE42() const { return mImpl->hasExtension(feature(eSSE42)); }
bool XeProcessorInfo::hasSSE4a() const { return mImpl->hasExtension(feature(eSSE4a)); }
bool XeProcessorInfo::hasAltivec() const { return mImpl->hasExtension(feature(eAltivec)); }
