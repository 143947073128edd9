#pragma once

// What processor the program runs on: brand, vendor, family name, clock
// frequency in MHz and the instruction-set extensions the program asks
// about. The processor is probed once per process (CPUID and a short timed
// measurement) by the first XeProcessorInfo made; every object after that
// reads the same stored answers, so callers make one wherever they need it.

#include "xesd.h"

#include <array>
#include <cstdint>
#include <functional>
#include <string>

// The stored answers and the report built from them. The probe itself
// belongs to the platform's implementation.
class XeProcessorInfoImpl
{
public:
    // Keys of the "info" map, by index.
    enum EInfo
    {
        eBrandName = 0,
        eFrequency,
        eVendor,
        eStepping,
        eFamily,
        eExtendedFamily,
        eModel,
        eExtendedModel,
        eType,
        eBrandID,
        eFamilyName,
        eInfoCount
    };
    // Keys of the "config" map, by index.
    enum EConfig
    {
        eMaxID = 0,
        eMaxExtID,
        eCLFLUSHCacheLineSize,
        eAPICPhysicalID,
        eCacheLineSize,
        eL2Associativity,
        eCacheSizeK,
        eFeatureBits,
        eExtFeatureBits,
        eConfigCount
    };
    // Names of the extensions; 0 to 31 are the EDX bits of standard leaf 1.
    static constexpr std::size_t FEATURE_COUNT = 41;
    static const std::array<const char*, FEATURE_COUNT>& featureNames();
    static const char* infoName(EInfo index);
    static const char* configName(EConfig index);

    // One CPUID query: EAX, EBX, ECX, EDX of the leaf (sub-leaf 0).
    using CPUIDRegisters = std::array<std::uint32_t, 4>;
    using CPUIDReader = std::function<CPUIDRegisters(std::uint32_t leaf)>;

    // The empty maps "info", "config" and "extension".
    XeProcessorInfoImpl();
    virtual ~XeProcessorInfoImpl() = default;
    XeProcessorInfoImpl(const XeProcessorInfoImpl&) = delete;
    XeProcessorInfoImpl& operator=(const XeProcessorInfoImpl&) = delete;

    // The human-readable report of everything stored.
    virtual std::string getCPUFeatureDescription() const;

    double getCPUFrequency() const;
    std::string getCPUBrandName() const;
    std::string getCPUFamilyName() const;

    XeSD getInfo(EInfo index, const XeSD& defaultValue) const;
    void setInfo(EInfo index, const XeSD& value);
    void setConfig(EConfig index, const XeSD& value);
    void setExtension(const std::string& name);
    bool hasExtension(const std::string& name) const;

    const XeSD& getProcessorInfo() const { return mProcessorInfo; }

    // Fills the maps from the standard and extended CPUID leaves.
    void readCPUID(const CPUIDReader& cpuid);

    // The family name for a vendor string and the family fields of leaf 1.
    static std::string cpuFamilyName(const std::string& vendor, int family, int extendedFamily);
    static std::string intelFamilyName(int composedFamily);
    static std::string amdFamilyName(int composedFamily);

private:
    void readStandardLeaf1(const CPUIDRegisters& regs, const std::string& vendor);
    void readExtendedLeaves(const CPUIDReader& cpuid, bool isAMD);

    XeSD mProcessorInfo;
};

// The implementation for this platform: CPUID through the compiler's
// intrinsic and the time-stamp counter timed against the monotonic clock.
class XeProcessorInfoLinuxImpl : public XeProcessorInfoImpl
{
public:
    XeProcessorInfoLinuxImpl();

    // The processor's own CPUID.
    static CPUIDRegisters nativeCPUID(std::uint32_t leaf);
    // Time-stamp counts per microsecond over a 50 ms busy wait on CPU 0;
    // 0 when there is no clock to time against.
    static double measureFrequency();
};

class XeProcessorInfo
{
public:
    // Probes the processor on first construction in the process.
    XeProcessorInfo();

    double getCPUFrequency() const;
    std::string getCPUBrandName() const;
    std::string getCPUFamilyName() const;
    std::string getCPUFeatureDescription() const;

    bool hasSSE() const;
    bool hasSSE2() const;
    bool hasSSE3() const;
    bool hasSSE3S() const;
    bool hasSSE41() const;
    bool hasSSE42() const;
    bool hasSSE4a() const;
    bool hasAltivec() const;

private:
    const XeProcessorInfoImpl* mImpl;
};
