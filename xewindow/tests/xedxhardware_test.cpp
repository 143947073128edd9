#include "xedxhardware.h"

#include "xelogcapture.h"
#include "xetesttempdir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace
{
namespace fs = std::filesystem;

// A fake root with sys/class/drm/card<N>/device and sys/module entries.
class FakeSysfs
{
public:
    FakeSysfs() { EXPECT_TRUE(mDir.create("dxhw")); }

    void addCard(int n, const std::string& vendor, const std::string& driver, const std::string& vramBytes = "")
    {
        const fs::path device = fs::path(mDir.path("sys/class/drm/card" + std::to_string(n))) / "device";
        fs::create_directories(device);
        write(device / "vendor", vendor + "\n");
        write(device / "device", "0x1234\n");
        write(device / "subsystem_vendor", "0x1043\n");
        write(device / "subsystem_device", "0x0002\n");
        if (!vramBytes.empty())
        {
            write(device / "mem_info_vram_total", vramBytes + "\n");
        }
        const fs::path drivers = mDir.path("sys/bus/pci/drivers/" + driver);
        fs::create_directories(drivers);
        fs::create_symlink(drivers, device / "driver");
        // A connector beside the card must not count as an adapter.
        fs::create_directories(mDir.path("sys/class/drm/card" + std::to_string(n) + "-DP-1"));
    }

    void setModuleVersion(const std::string& driver, const std::string& version)
    {
        fs::create_directories(mDir.path("sys/module/" + driver));
        write(mDir.path("sys/module/" + driver + "/version"), version + "\n");
    }

    std::string root() const { return mDir.path(""); }

private:
    static void write(const fs::path& path, const std::string& text) { std::ofstream(path) << text; }
    TempTestDir mDir;
};

class DXHardwareTest : public LogCaptureTest
{
protected:
    void TearDown() override
    {
        XeDXHardware::setGLAdapterInfo({});
        XeDXHardware::setGLMemoryFields({});
        XeDXHardware::setPhysicalMemoryKBForTest(-1);
        LogCaptureTest::TearDown();
    }
};

struct DriverCase
{
    XeDXHardware::EGPUVendor vendor;
    std::string expected;
    std::size_t multipleInfo;
    std::size_t multipleWarn;
};

TEST_F(DXHardwareTest, DriverVersionPerVendorFromIntelAndNvidiaTree)
{
    FakeSysfs sysfs;
    sysfs.addCard(0, "0x8086", "i915");
    sysfs.addCard(1, "0x10de", "nvidia");
    sysfs.setModuleVersion("nvidia", "535.104.05");
    XeDXHardware::setGLAdapterInfo({"Mesa Intel(R) UHD Graphics 620", "Mesa 22.3.6", 0});
    XeDXHardware hardware(sysfs.root());

    const DriverCase cases[] = {
        {XeDXHardware::GPU_NVIDIA, "535.104.05", 0, 0},
        {XeDXHardware::GPU_INTEL, "Mesa 22.3.6", 0, 0},
        {XeDXHardware::GPU_AMD, "", 0, 0},
        {XeDXHardware::GPU_ANY, "Mesa 22.3.6", 1, 0},
    };
    for (const DriverCase& c : cases)
    {
        mCapture->mRecords.clear();
        EXPECT_EQ(hardware.getDriverVersionWMI(c.vendor), c.expected) << c.vendor;
        EXPECT_EQ(mCapture->count(XeError::LEVEL_INFO,
                                  "Multiple video drivers detected. Version of second driver: 535.104.05"),
                  c.multipleInfo)
            << c.vendor;
        EXPECT_EQ(mCapture->count(XeError::LEVEL_WARN, "Multiple video drivers"), c.multipleWarn) << c.vendor;
    }
}

TEST_F(DXHardwareTest, MultipleDriverRecordsOnlyForDifferentVersions)
{
    const auto adapter = [](const std::string& caption, const std::string& version) {
        XeDisplayAdapter a;
        a.mDescription = caption;
        a.mDriverVersion = version;
        return a;
    };
    // Same vendor, same version: nothing more.
    EXPECT_EQ(XeDXHardware::pickDriverVersion({adapter("NVIDIA A", "1.0"), adapter("NVIDIA B", "1.0")},
                                              XeDXHardware::GPU_NVIDIA),
              "1.0");
    EXPECT_EQ(mCapture->count("Multiple video drivers"), 0u);
    // Same vendor, different version: the first kept, the second warned.
    EXPECT_EQ(XeDXHardware::pickDriverVersion({adapter("NVIDIA A", "1.0"), adapter("nvidia B", "2.0")},
                                              XeDXHardware::GPU_NVIDIA),
              "1.0");
    EXPECT_EQ(mCapture->count(XeError::LEVEL_WARN,
                              "Multiple video drivers detected from same vendor. Version of second driver : 2.0"),
              1u);
    // ATI brand and Radeon line in one caption match once; matching ignores
    // case; "Corporation" alone does not make an AMD card.
    mCapture->mRecords.clear();
    EXPECT_EQ(XeDXHardware::pickDriverVersion(
                  {adapter("Intel Corporation", "9"), adapter("ATI RADEON HD", "3.1")}, XeDXHardware::GPU_AMD),
              "3.1");
    EXPECT_EQ(mCapture->count(" DriverVersion : "), 1u);
}

TEST_F(DXHardwareTest, DisplayInfoRecordFromFirstCard)
{
    FakeSysfs sysfs;
    sysfs.addCard(0, "0x1002", "amdgpu", "4294967296");
    sysfs.addCard(1, "0x8086", "i915");
    sysfs.setModuleVersion("amdgpu", "6.1.0");
    XeDXHardware hardware(sysfs.root());

    const XeSD info = hardware.getDisplayInfo();
    ASSERT_TRUE(info.isMap());
    EXPECT_EQ(info.get("VRAM").toInteger(), 4096);
    EXPECT_EQ(info.get("DriverVersion").toString(), "6.1.0");
    EXPECT_NE(info.get("DeviceName").toString().find("AMD"), std::string::npos);
    EXPECT_EQ(hardware.listAdapters().size(), 2u);
}

TEST_F(DXHardwareTest, DisplayInfoEmptyWithoutAdapters)
{
    TempTestDir empty;
    ASSERT_TRUE(empty.create("dxhw-empty"));
    XeDXHardware hardware(empty.path(""));
    const XeSD info = hardware.getDisplayInfo();
    EXPECT_EQ(info.size(), 0u);
    EXPECT_EQ(mCapture->count("Failed to get data, cleaning up"), 1u);
    EXPECT_TRUE(hardware.getDriverVersionWMI(XeDXHardware::GPU_ANY).empty());
}

TEST(DXHardwareText, LeadingInteger)
{
    EXPECT_EQ(XeDXHardware::leadingInteger("4096 MB"), 4096);
    EXPECT_EQ(XeDXHardware::leadingInteger("MB 4096"), 0);
    EXPECT_EQ(XeDXHardware::leadingInteger(""), 0);
    EXPECT_EQ(XeDXHardware::leadingInteger("99999999999999999999 MB"), 999999999);
}

// The GL manager's fields as the check sees them.
struct GLFields
{
    bool amd = false;
    bool nvx = false;
    bool intel = false;
    std::atomic<std::uint32_t> vram{0};
    XeGLMemoryFields view() { return {&amd, &nvx, &intel, &vram}; }
};

struct BudgetCase
{
    const char* name;
    bool intel;
    std::uint32_t vramBefore;
    std::uint32_t budget;
    std::int64_t physicalKB;
    std::uint32_t vramAfter;
    const char* line;
};

TEST_F(DXHardwareTest, BudgetDecisions)
{
    const BudgetCase cases[] = {
        {"intel capped by a quarter of memory", true, 1024, 6144, 16777216, 4096, "New VRAM Budget (DX9): 4096 MB"},
        {"intel without memory figure", true, 0, 6144, 0, 2048, "New VRAM Budget (DX9): 2048 MB"},
        {"discrete raised", false, 512, 6144, 16777216, 6144, "New VRAM Budget (DX9): 6144 MB"},
        {"already at budget", false, 6144, 6144, 0, 6144, "VRAM Budget (DX9): 6144 MB, current (WMI): 6144 MB"},
        {"already above", false, 8192, 6144, 0, 8192, "VRAM Budget (DX9): 6144 MB, current (WMI): 8192 MB"},
    };
    for (const BudgetCase& c : cases)
    {
        mCapture->mRecords.clear();
        GLFields gl;
        gl.intel = c.intel;
        gl.vram = c.vramBefore;
        std::vector<XeDisplayAdapter> adapters(2);
        XeDXHardware::applyVideoMemoryBudget(gl.view(), adapters, c.budget, c.physicalKB);
        EXPECT_EQ(gl.vram.load(), c.vramAfter) << c.name;
        EXPECT_EQ(mCapture->count(XeError::LEVEL_INFO, c.line), 1u) << c.name;
        EXPECT_EQ(mCapture->count("VRAM Budget"), 1u) << c.name;
        EXPECT_EQ(mCapture->count(XeError::LEVEL_WARN, "Physical memory: "), c.intel ? 1u : 0u) << c.name;
        EXPECT_EQ(mCapture->count("Graphics adapter index: 1, "), 1u) << c.name;
    }
}

TEST_F(DXHardwareTest, CheckRunsOnceAfterGLReadyAndNotWhenGLKnows)
{
    FakeSysfs sysfs;
    sysfs.addCard(0, "0x1002", "amdgpu", "6442450944");
    XeDXHardware hardware(sysfs.root());
    XeDXHardware::setPhysicalMemoryKBForTest(16777216);

    GLFields known;
    known.nvx = true;
    known.vram = 8192;
    XeDXHardware::setGLMemoryFields(known.view());
    bool done = false;
    hardware.checkDXMem(true, done);
    EXPECT_TRUE(done);
    EXPECT_EQ(known.vram.load(), 8192u);
    EXPECT_EQ(mCapture->count("Graphics adapter index"), 0u);
    EXPECT_EQ(mCapture->count("VRAM Budget"), 0u);

    GLFields fresh;
    XeDXHardware::setGLMemoryFields(fresh.view());
    done = false;
    hardware.checkDXMem(false, done); // GL not ready yet: nothing
    EXPECT_FALSE(done);
    EXPECT_EQ(fresh.vram.load(), 0u);
    hardware.checkDXMem(true, done);
    EXPECT_TRUE(done);
    EXPECT_EQ(fresh.vram.load(), 6144u);
    // A later context switch marks GL ready again: no second query.
    fresh.vram = 100;
    hardware.checkDXMem(true, done);
    EXPECT_EQ(fresh.vram.load(), 100u);
    EXPECT_EQ(mCapture->count("New VRAM Budget (DX9): 6144 MB"), 1u);
}

TEST_F(DXHardwareTest, NoAdapterWarnsAndLeavesFigure)
{
    TempTestDir empty;
    ASSERT_TRUE(empty.create("dxhw-none"));
    XeDXHardware hardware(empty.path(""));
    GLFields gl;
    gl.vram = 300;
    XeDXHardware::setGLMemoryFields(gl.view());
    bool done = false;
    hardware.checkDXMem(true, done);
    EXPECT_TRUE(done);
    EXPECT_EQ(gl.vram.load(), 300u);
    EXPECT_EQ(mCapture->count(XeError::LEVEL_WARN, "EnumAdapters failed: 0x"), 1u);
}
} // namespace
