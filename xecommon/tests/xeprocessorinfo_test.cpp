#include "xeprocessorinfo.h"

#include "xesys.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>

namespace
{
using Registers = XeProcessorInfoImpl::CPUIDRegisters;

// A processor that answers CPUID from a table; leaves it lacks read as 0.
struct FakeCPU
{
    std::map<std::uint32_t, Registers> leaves;

    XeProcessorInfoImpl::CPUIDReader reader() const
    {
        return [this](std::uint32_t leaf) {
            const auto found = leaves.find(leaf);
            return found == leaves.end() ? Registers{} : found->second;
        };
    }

    static Registers vendorLeaf(std::uint32_t maxLeaf, const char (&vendor)[13])
    {
        Registers regs{maxLeaf, 0, 0, 0};
        std::memcpy(&regs[1], vendor + 0, 4);
        std::memcpy(&regs[3], vendor + 4, 4);
        std::memcpy(&regs[2], vendor + 8, 4);
        return regs;
    }

    static std::uint32_t leaf1Eax(std::uint32_t family, std::uint32_t extendedFamily, std::uint32_t model = 0)
    {
        return (extendedFamily << 20) | (family << 8) | (model << 4);
    }
};

TEST(XeProcessorInfoFamilyName, VendorAndFamilyFieldsPickTheName)
{
    struct Case
    {
        const char* vendor;
        int family;
        int extendedFamily;
        const char* name;
    };
    const Case cases[] = {
        {"GenuineIntel", 6, 0, "Intel Pentium Pro/2/3, Core"},
        {"GenuineIntel", 15, 1, "Intel Itanium 2 (IA-64)"},
        {"GenuineIntel", 15, 0, "Intel Pentium 4"},
        {"GenuineIntel", 3, 0, "Intel i386"},
        {"GenuineIntel", 0, 0, "Intel <unknown 0x0>"},
        {"GenuineIntel", 6, 4, "Intel <unknown 0xa>"}, // Intel always adds the extended family
        {"AuthenticAMD", 15, 8, "AMD Zen/Zen+/Zen2"},
        {"AuthenticAMD", 15, 0, "AMD K8"},
        {"AuthenticAMD", 15, 10, "AMD Zen 3"},
        {"AuthenticAMD", 15, 9, "AMD Hygon Dhyana"},
        {"AuthenticAMD", 6, 8, "AMD K7"}, // below 15 the extended family is ignored
        {"AuthenticAMD", 15, 11, "AMD <unknown 0x1a>"},
        {"CentaurHauls", 6, 0, "Unrecognized CPU vendor <CentaurHauls>"},
        {"", 6, 0, "Unrecognized CPU vendor <>"},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(XeProcessorInfoImpl::cpuFamilyName(c.vendor, c.family, c.extendedFamily), c.name)
            << c.vendor << " " << c.family << "/" << c.extendedFamily;
    }
}

TEST(XeProcessorInfoProbe, StandardLeafOneFillsInfoConfigAndExtensions)
{
    FakeCPU cpu;
    cpu.leaves[0] = FakeCPU::vendorLeaf(1, "GenuineIntel");
    const std::uint32_t eax = 0x3 | FakeCPU::leaf1Eax(6, 0, 0xA) | (1u << 12) | (0x9u << 16);
    const std::uint32_t ebx = 0x2A | (8u << 8) | (0x5u << 24);
    const std::uint32_t ecx = (1u << 0) | (1u << 9) | (1u << 19) | (1u << 20);
    const std::uint32_t edx = (1u << 0) | (1u << 25) | (1u << 26) | (1u << 31);
    cpu.leaves[1] = {eax, ebx, ecx, edx};

    XeProcessorInfoImpl impl;
    impl.readCPUID(cpu.reader());

    const XeSD& info = impl.getProcessorInfo().at("info");
    EXPECT_EQ(info.at("Vendor").toString(), "GenuineIntel");
    EXPECT_EQ(info.at("Stepping").toInteger(), 3);
    EXPECT_EQ(info.at("Model").toInteger(), 0xA);
    EXPECT_EQ(info.at("Family").toInteger(), 6);
    EXPECT_EQ(info.at("Type").toInteger(), 1);
    EXPECT_EQ(info.at("Extended Model").toInteger(), 9);
    EXPECT_EQ(info.at("Extended Family").toInteger(), 0);
    EXPECT_EQ(info.at("Brand ID").toInteger(), 0x2A);
    EXPECT_EQ(impl.getCPUFamilyName(), "Intel Pentium Pro/2/3, Core");

    const XeSD& config = impl.getProcessorInfo().at("config");
    EXPECT_EQ(config.at("Max Supported CPUID level").toInteger(), 1);
    EXPECT_EQ(config.at("CLFLUSH cache line size").toInteger(), 64);
    EXPECT_EQ(config.at("APIC Physical ID").toInteger(), 5);

    for (const char* name : {"SSE3 New Instructions", "SSE3S Instructions", "SSE4.1 Instructions",
                             "SSE4.2 Instructions", "x87 FPU On Chip", "SSE Extensions", "SSE2 Extensions",
                             "Pend. Brk. EN."})
    {
        EXPECT_TRUE(impl.hasExtension(name)) << name;
    }
    EXPECT_EQ(impl.getProcessorInfo().at("extension").size(), 8u);
    EXPECT_EQ(impl.getProcessorInfo().at("extension").at("SSE2 Extensions").toString(), "true");
    EXPECT_FALSE(impl.hasExtension("SSE4a Instructions")); // no extended leaves
}

TEST(XeProcessorInfoProbe, ExtendedLeavesGiveBrandCacheAndAmdSSE4a)
{
    FakeCPU cpu;
    cpu.leaves[0] = FakeCPU::vendorLeaf(1, "AuthenticAMD");
    cpu.leaves[1] = {FakeCPU::leaf1Eax(15, 8), 0, 0, 0};
    cpu.leaves[0x80000000] = {0x80000008, 0, 0, 0};
    const char brand[49] = "AMD Ryzen 9 Imaginary 16-Core Processor         ";
    for (std::uint32_t i = 0; i < 3; ++i)
    {
        Registers regs;
        std::memcpy(regs.data(), brand + 16 * i, 16);
        cpu.leaves[0x80000002 + i] = regs;
    }
    cpu.leaves[0x80000006] = {0, 0, 64u | (0x6u << 12) | (512u << 16), 0};

    XeProcessorInfoImpl impl;
    impl.readCPUID(cpu.reader());
    EXPECT_EQ(impl.getCPUBrandName(), brand);
    EXPECT_EQ(impl.getCPUFamilyName(), "AMD Zen/Zen+/Zen2");
    // Any AMD processor with leaf 0x80000001 counts as having SSE4a.
    EXPECT_TRUE(impl.hasExtension("SSE4a Instructions"));
    const XeSD& config = impl.getProcessorInfo().at("config");
    EXPECT_EQ(config.at("Cache Line Size").toInteger(), 64);
    EXPECT_EQ(config.at("L2 Associativity").toInteger(), 6);
    EXPECT_EQ(config.at("Cache Size").toInteger(), 512);
    EXPECT_EQ(config.at("Max Supported Ext. CPUID level").toInteger(), 0); // never the real level
}

TEST(XeProcessorInfoProbe, MissingLeavesLeaveTheDefaults)
{
    FakeCPU cpu;
    cpu.leaves[0] = FakeCPU::vendorLeaf(0, "GenuineIntel");
    cpu.leaves[0x80000000] = {0x80000003, 0, 0, 0}; // brand leaves incomplete

    XeProcessorInfoImpl impl;
    impl.readCPUID(cpu.reader());
    EXPECT_EQ(impl.getCPUBrandName(), "Unset brand");
    EXPECT_EQ(impl.getCPUFamilyName(), "Unset family");
    EXPECT_EQ(impl.getCPUFrequency(), 0.0);
    EXPECT_FALSE(impl.getProcessorInfo().at("info").hasKey("Family"));
    EXPECT_FALSE(impl.getProcessorInfo().at("config").hasKey("Cache Size"));

    const XeProcessorInfoImpl empty;
    const std::string report = empty.getCPUFeatureDescription();
    EXPECT_NE(report.find("Processor Name:   Unset brand\n"), std::string::npos);
    EXPECT_NE(report.find("Vendor:           Unset vendor\n"), std::string::npos);
    EXPECT_NE(report.find("Family:           Unset family (i0)\n"), std::string::npos);
    EXPECT_NE(report.find("Frequency:        0 MHz\n"), std::string::npos);
}

TEST(XeProcessorInfoReport, ListsGeneralConfigurationAndExtensionSections)
{
    FakeCPU cpu;
    cpu.leaves[0] = FakeCPU::vendorLeaf(1, "GenuineIntel");
    cpu.leaves[1] = {FakeCPU::leaf1Eax(6, 0, 7) | 0x2, 0, 1u, (1u << 25) | (1u << 26)};
    XeProcessorInfoImpl impl;
    impl.readCPUID(cpu.reader());
    impl.setInfo(XeProcessorInfoImpl::eFrequency, XeSD(2893.4567891));

    const std::string expected =
        "\n\n"
        "// CPU General Information\n"
        "//////////////////////////\n"
        "Processor Name:   Unset brand\n"
        "Frequency:        2893.46 MHz\n"
        "Vendor:           GenuineIntel\n"
        "Family:           Intel Pentium Pro/2/3, Core (i6)\n"
        "Extended family:  i0\n"
        "Model:            i7\n"
        "Extended model:   i0\n"
        "Type:             i0\n"
        "Brand ID:         i0\n"
        "\n"
        "// CPU Configuration\n"
        "//////////////////////////\n"
        "APIC Physical ID = i0\n"
        "CLFLUSH cache line size = i0\n"
        "Max Supported CPUID level = i1\n"
        "Max Supported Ext. CPUID level = i0\n"
        "\n"
        "// CPU Extensions\n"
        "//////////////////////////\n"
        "  SSE Extensions\n"
        "  SSE2 Extensions\n"
        "  SSE3 New Instructions\n";
    EXPECT_EQ(impl.getCPUFeatureDescription(), expected);
}

TEST(XeProcessorInfoThisMachine, ProbesOnceAndAnswersFromTheStore)
{
    const XeProcessorInfo first;
    const XeProcessorInfo second;
    EXPECT_TRUE(first.hasSSE());
    EXPECT_TRUE(first.hasSSE2());
    EXPECT_FALSE(first.hasAltivec());
    EXPECT_GT(first.getCPUFrequency(), 0.0);
    EXPECT_EQ(first.getCPUFrequency(), second.getCPUFrequency()); // not measured again
    EXPECT_NE(first.getCPUBrandName(), "Unset brand");
    EXPECT_NE(first.getCPUFamilyName(), "Unset family");

    const std::string report = first.getCPUFeatureDescription();
    EXPECT_EQ(report.rfind("\n\n// CPU General Information\n", 0), 0u);
    EXPECT_NE(report.find("Max Supported Ext. CPUID level = i0\n"), std::string::npos);
    EXPECT_EQ(report.find("Feature Bits"), std::string::npos);
    EXPECT_NE(report.find("  SSE2 Extensions\n"), std::string::npos);
}

TEST(XeProcessorInfoThisMachine, StartUpProcessorRecordCopiesTheProbe)
{
    const XeProcessorInfo proc;
    EXPECT_EQ(gSysCPU.hasSSE2(), proc.hasSSE2());
    EXPECT_EQ(gSysCPU.getMHz(), proc.getCPUFrequency());
    EXPECT_EQ(gSysCPU.getFamily(), proc.getCPUFamilyName());
    const XeCPUInfo fresh;
    EXPECT_EQ(fresh.getCPUString(), gSysCPU.getCPUString());
}

} // namespace
