#include "xedxhardware.h"

#include "xeerror.h"
#include "xestringutil.h"
#include "xesys.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <limits>
#include <mutex>

XeDXHardware gDXHardware;

namespace
{
struct SharedState
{
    std::mutex mMutex;
    XeGLAdapterInfo mGLInfo;
    XeGLMemoryFields mFields;
    std::int64_t mPhysicalKBForTest = -1;
};

SharedState& shared()
{
    static SharedState state;
    return state;
}

std::string lowerCase(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

bool captionMatches(const std::string& caption, XeDXHardware::EGPUVendor vendor)
{
    const std::string lower = lowerCase(caption);
    const auto has = [&lower](const char* part) { return lower.find(part) != std::string::npos; };
    switch (vendor)
    {
    case XeDXHardware::GPU_INTEL:
        return has("intel");
    case XeDXHardware::GPU_NVIDIA:
        return has("nvidia");
    case XeDXHardware::GPU_AMD:
        return has("amd") || has("ati ") || has("radeon");
    default:
        return true;
    }
}

std::int64_t physicalMemoryKB()
{
    {
        std::lock_guard<std::mutex> lock(shared().mMutex);
        if (shared().mPhysicalKBForTest >= 0)
        {
            return shared().mPhysicalKBForTest;
        }
    }
    return XeMemoryInfo().getPhysicalMemoryKB();
}

void describeAdapter(std::size_t index, const XeDisplayAdapter& adapter)
{
    XE_INFOS("Window") << "Graphics adapter index: " << index << ", "
                       << "Description: " << adapter.mDescription << ", "
                       << "DeviceId: " << adapter.mDeviceId << ", "
                       << "SubSysId: " << adapter.mSubSysId << ", "
                       // No locally unique id outside the Windows display
                       // stack: the index stands in for it.
                       << "AdapterLuid: " << 0 << "_" << index << ", "
                       << "DedicatedVideoMemory: " << (adapter.mDedicatedVideoMemory >> 20) << ", "
                       << "DedicatedSystemMemory: " << (adapter.mDedicatedSystemMemory >> 20) << ", "
                       << "SharedSystemMemory: " << (adapter.mSharedSystemMemory >> 20);
}
} // namespace

XeDXHardware::XeDXHardware(const std::string& root) : mRoot(root) {}

XeSD::Integer XeDXHardware::leadingInteger(const std::string& text)
{
    XeSD::Integer value = 0;
    for (char c : text)
    {
        if (c < '0' || c > '9')
        {
            break;
        }
        if (value > (std::numeric_limits<XeSD::Integer>::max() - 9) / 10)
        {
            break; // keep the digits that fit rather than overflow
        }
        value = value * 10 + (c - '0');
    }
    return value;
}

XeSD XeDXHardware::getDisplayInfo()
{
    XeSD result = XeSD::newMap();
    const std::vector<XeDisplayAdapter> adapters = listAdapters();
    if (!adapters.empty())
    {
        const XeDisplayAdapter& first = adapters.front();
        result["VRAM"] = leadingInteger(first.mDisplayMemory);
        result["DeviceName"] = first.mDescription;
        result["DriverVersion"] = first.mDriverVersion;
    }
    if (result.size() == 0)
    {
        XE_INFOS() << "Failed to get data, cleaning up";
    }
    return result;
}

std::string XeDXHardware::getDriverVersionWMI(EGPUVendor vendor)
{
    return pickDriverVersion(listAdapters(), vendor);
}

std::string XeDXHardware::pickDriverVersion(const std::vector<XeDisplayAdapter>& adapters, EGPUVendor vendor)
{
    std::string result;
    for (const XeDisplayAdapter& adapter : adapters)
    {
        if (vendor != GPU_ANY && !captionMatches(adapter.mDescription, vendor))
        {
            continue;
        }
        const std::string& version = adapter.mDriverVersion;
        XE_INFOS("AppInit") << " DriverVersion : " << version;
        if (result.empty())
        {
            result = version;
        }
        else if (version != result)
        {
            if (vendor == GPU_ANY)
            {
                XE_INFOS("DriverVersion") << "Multiple video drivers detected. Version of second driver: "
                                          << version;
            }
            else
            {
                XE_WARNS("DriverVersion")
                    << "Multiple video drivers detected from same vendor. Version of second driver : " << version;
            }
        }
    }
    return result;
}

void XeDXHardware::applyVideoMemoryBudget(const XeGLMemoryFields& fields,
                                          const std::vector<XeDisplayAdapter>& adapters, std::uint32_t budgetMB,
                                          std::int64_t physicalKB)
{
    if (adapters.empty())
    {
        // ENOENT: no display adapter in the device tree.
        XE_WARNS("Window") << "EnumAdapters failed: 0x" << std::hex << 2;
        return;
    }
    std::uint32_t budget = budgetMB;
    if (fields.mIsIntel && *fields.mIsIntel)
    {
        const std::int64_t physical = std::max<std::int64_t>(physicalKB, 0) / 1024;
        XE_WARNS("Window") << "Physical memory: " << physical << " MB";
        const std::uint32_t cap =
            physical == 0 ? 2048u : static_cast<std::uint32_t>(std::min<std::int64_t>(physical / 4, UINT32_MAX));
        budget = std::min(budget, cap);
    }
    const std::uint32_t current = fields.mVRAM->load();
    if (current < budget)
    {
        fields.mVRAM->store(budget);
        XE_INFOS("RenderInit") << "New VRAM Budget (DX9): " << budget << " MB";
    }
    else
    {
        XE_INFOS("RenderInit") << "VRAM Budget (DX9): " << budget << " MB, current (WMI): " << current << " MB";
    }
    for (std::size_t i = 0; i < adapters.size(); ++i)
    {
        describeAdapter(i, adapters[i]);
    }
}

void XeDXHardware::checkDXMem(bool glReady, bool& done)
{
    if (!glReady || done)
    {
        return;
    }
    done = true;
    XeGLMemoryFields fields;
    {
        std::lock_guard<std::mutex> lock(shared().mMutex);
        fields = shared().mFields;
    }
    if (!fields.mVRAM)
    {
        return; // no GL manager installed: nothing to raise
    }
    const bool glKnows = (fields.mHasAMDAssociations && *fields.mHasAMDAssociations) ||
                         (fields.mHasNVXGpuMemoryInfo && *fields.mHasNVXGpuMemoryInfo);
    if (glKnows && fields.mVRAM->load() != 0)
    {
        return;
    }
    const std::vector<XeDisplayAdapter> adapters = listAdapters();
    // Adapter 0's dedicated memory is the budget; a failed read gives 0,
    // which leaves the figure as it is.
    const std::uint32_t budget =
        adapters.empty() ? 0u
                         : static_cast<std::uint32_t>(
                               std::min<std::uint64_t>(adapters.front().mDedicatedVideoMemory >> 20, UINT32_MAX));
    applyVideoMemoryBudget(fields, adapters, budget, physicalMemoryKB());
}

void XeDXHardware::setGLAdapterInfo(const XeGLAdapterInfo& info)
{
    std::lock_guard<std::mutex> lock(shared().mMutex);
    shared().mGLInfo = info;
}

XeGLAdapterInfo XeDXHardware::getGLAdapterInfo()
{
    std::lock_guard<std::mutex> lock(shared().mMutex);
    return shared().mGLInfo;
}

void XeDXHardware::setGLMemoryFields(const XeGLMemoryFields& fields)
{
    std::lock_guard<std::mutex> lock(shared().mMutex);
    shared().mFields = fields;
}

void XeDXHardware::setPhysicalMemoryKBForTest(std::int64_t kilobytes)
{
    std::lock_guard<std::mutex> lock(shared().mMutex);
    shared().mPhysicalKBForTest = kilobytes;
}
