#pragma once

// What the viewer's system-information report and the window thread's
// video-memory check know of the display hardware: the adapters with their
// ids, memory and driver versions, read from the kernel's DRM device tree
// and completed by what the GL layer reports for the adapter it runs on.

#include "xesd.h"

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

// One display adapter. Sizes in bytes; 0 when unknown.
struct XeDisplayAdapter
{
    std::string mDescription;
    std::uint32_t mVendorId = 0;
    std::uint32_t mDeviceId = 0;
    std::uint32_t mSubSysId = 0;
    std::uint64_t mDedicatedVideoMemory = 0;
    std::uint64_t mDedicatedSystemMemory = 0;
    std::uint64_t mSharedSystemMemory = 0;
    // The kernel driver ("i915", "nvidia", "amdgpu"...), empty when unbound.
    std::string mDriver;
    std::string mDriverVersion;
    // The English display-memory text, "<megabytes> MB", empty when unknown.
    std::string mDisplayMemory;
};

// What the GL layer knows of the adapter it draws on, installed from above
// once GL is up. Empty strings and 0 say "unknown".
struct XeGLAdapterInfo
{
    std::string mRenderer;
    // The tail of the GL version string after the version number.
    std::string mDriverVersion;
    // Dedicated video memory from the GL renderer queries, megabytes.
    std::uint32_t mVideoMemoryMB = 0;
};

// The GL manager's memory fields that the video-memory check reads and
// raises, installed from above: the flags are set before the first context
// is reported ready and not changed afterwards; the figure is atomic because
// the main thread reads it while the window thread may raise it.
struct XeGLMemoryFields
{
    const bool* mHasAMDAssociations = nullptr;
    const bool* mHasNVXGpuMemoryInfo = nullptr;
    const bool* mIsIntel = nullptr;
    std::atomic<std::uint32_t>* mVRAM = nullptr;
};

class XeDXHardware
{
public:
    enum EGPUVendor
    {
        GPU_INTEL = 0,
        GPU_NVIDIA = 1,
        GPU_AMD = 2,
        GPU_ANY = 3
    };

    // root: the file-system root under which "sys/class/drm" and
    // "sys/module" are read ("/" on a real system, a fake tree in tests).
    explicit XeDXHardware(const std::string& root = "/");

    // {"VRAM", "DeviceName", "DriverVersion"} of the first adapter; an empty
    // map when there is none.
    XeSD getDisplayInfo();
    // The driver version of the first adapter of the vendor; empty when
    // none was found.
    std::string getDriverVersionWMI(EGPUVendor vendor);

    // Every adapter, card0 first.
    std::vector<XeDisplayAdapter> listAdapters() const;

    // The window thread's one-time budget check: does nothing until GL is
    // ready or once done; sets done.
    void checkDXMem(bool glReady, bool& done);

    // The decision itself over given adapters, budget of adapter 0 in
    // megabytes and physical memory in kilobytes.
    static void applyVideoMemoryBudget(const XeGLMemoryFields& fields,
                                       const std::vector<XeDisplayAdapter>& adapters, std::uint32_t budgetMB,
                                       std::int64_t physicalKB);
    // The version picked for the vendor out of the adapters, with the
    // multiple-driver records.
    static std::string pickDriverVersion(const std::vector<XeDisplayAdapter>& adapters, EGPUVendor vendor);
    // The leading decimal number of a text, 0 without one.
    static XeSD::Integer leadingInteger(const std::string& text);

    static void setGLAdapterInfo(const XeGLAdapterInfo& info);
    static XeGLAdapterInfo getGLAdapterInfo();
    // An empty set (null figure) turns the check into a no-op.
    static void setGLMemoryFields(const XeGLMemoryFields& fields);
    // Physical memory in kilobytes for the check; tests inject it, by default
    // the system-information service answers. A negative value restores it.
    static void setPhysicalMemoryKBForTest(std::int64_t kilobytes);

private:
    bool readAdapter(const std::string& cardDir, XeDisplayAdapter& adapter) const;
    std::string moduleVersion(const std::string& driver) const;

    std::string mRoot;
};

// The process-wide object.
extern XeDXHardware gDXHardware;
