// The adapters as the kernel's DRM device tree shows them: one primary node
// "card<N>" per adapter, with its PCI ids, bound driver and (amdgpu) VRAM
// size; driver versions from the loaded module or the GL version tail.

#include "xedxhardware.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <system_error>

namespace
{
namespace fs = std::filesystem;

// One short attribute line; empty when missing. Sysfs attributes are small,
// so a bounded read is enough and guards against odd fake trees.
std::string readAttribute(const fs::path& path)
{
    std::ifstream in(path);
    if (!in)
    {
        return {};
    }
    std::string line;
    line.resize(256);
    in.read(line.data(), static_cast<std::streamsize>(line.size()));
    line.resize(static_cast<std::size_t>(in.gcount()));
    const std::size_t end = line.find_first_of("\r\n");
    if (end != std::string::npos)
    {
        line.resize(end);
    }
    while (!line.empty() && std::isspace(static_cast<unsigned char>(line.back())))
    {
        line.pop_back();
    }
    return line;
}

std::uint64_t readNumber(const fs::path& path)
{
    const std::string text = readAttribute(path);
    if (text.empty())
    {
        return 0;
    }
    errno = 0;
    char* end = nullptr;
    const unsigned long long value = std::strtoull(text.c_str(), &end, 0);
    return end == text.c_str() || errno != 0 ? 0 : value;
}

const char* vendorName(std::uint32_t vendorId)
{
    switch (vendorId)
    {
    case 0x8086:
        return "Intel Corporation";
    case 0x10de:
        return "NVIDIA Corporation";
    case 0x1002:
        return "Advanced Micro Devices, Inc. [AMD/ATI]";
    default:
        return nullptr;
    }
}

// The card number of a primary node name ("card0"), -1 for anything else
// (connectors such as "card0-DP-1", render nodes).
int cardNumber(const std::string& name)
{
    if (name.size() <= 4 || name.compare(0, 4, "card") != 0 || name.size() > 10)
    {
        return -1;
    }
    const std::string digits = name.substr(4);
    if (!std::all_of(digits.begin(), digits.end(), [](unsigned char c) { return std::isdigit(c) != 0; }))
    {
        return -1;
    }
    return std::stoi(digits);
}

// Whether the GL renderer names this adapter's vendor, so that the GL
// layer's figures are given to the adapter GL actually draws on.
bool rendererMatches(const std::string& renderer, std::uint32_t vendorId)
{
    std::string lower = renderer;
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    switch (vendorId)
    {
    case 0x8086:
        return lower.find("intel") != std::string::npos;
    case 0x10de:
        return lower.find("nvidia") != std::string::npos || lower.find("geforce") != std::string::npos;
    case 0x1002:
        return lower.find("amd") != std::string::npos || lower.find("radeon") != std::string::npos;
    default:
        return false;
    }
}
} // namespace

std::string XeDXHardware::moduleVersion(const std::string& driver) const
{
    if (driver.empty() || driver.find('/') != std::string::npos || driver == "." || driver == "..")
    {
        return {};
    }
    return readAttribute(fs::path(mRoot) / "sys/module" / driver / "version");
}

bool XeDXHardware::readAdapter(const std::string& cardDir, XeDisplayAdapter& adapter) const
{
    const fs::path device = fs::path(cardDir) / "device";
    std::error_code error;
    if (!fs::is_directory(device, error))
    {
        return false;
    }
    adapter.mVendorId = static_cast<std::uint32_t>(readNumber(device / "vendor"));
    adapter.mDeviceId = static_cast<std::uint32_t>(readNumber(device / "device"));
    const std::uint32_t subDevice = static_cast<std::uint32_t>(readNumber(device / "subsystem_device"));
    const std::uint32_t subVendor = static_cast<std::uint32_t>(readNumber(device / "subsystem_vendor"));
    // The sub-system id packs the sub-device over the sub-vendor.
    adapter.mSubSysId = (subDevice << 16) | (subVendor & 0xffff);
    adapter.mDedicatedVideoMemory = readNumber(device / "mem_info_vram_total");
    adapter.mSharedSystemMemory = readNumber(device / "mem_info_gtt_total");
    const fs::path driverLink = device / "driver";
    if (fs::is_symlink(driverLink, error))
    {
        adapter.mDriver = fs::read_symlink(driverLink, error).filename().string();
    }
    adapter.mDriverVersion = moduleVersion(adapter.mDriver);

    char ids[32];
    std::snprintf(ids, sizeof(ids), "[%04x:%04x]", adapter.mVendorId & 0xffff, adapter.mDeviceId & 0xffff);
    const char* name = vendorName(adapter.mVendorId);
    adapter.mDescription = std::string(name ? name : "Display adapter") + " " + ids;
    return true;
}

std::vector<XeDisplayAdapter> XeDXHardware::listAdapters() const
{
    std::vector<std::pair<int, std::string>> cards;
    std::error_code error;
    const fs::path drm = fs::path(mRoot) / "sys/class/drm";
    for (fs::directory_iterator it(drm, error), end; !error && it != end; it.increment(error))
    {
        const int number = cardNumber(it->path().filename().string());
        if (number >= 0)
        {
            cards.emplace_back(number, it->path().string());
        }
    }
    std::sort(cards.begin(), cards.end());

    std::vector<XeDisplayAdapter> adapters;
    for (const auto& card : cards)
    {
        XeDisplayAdapter adapter;
        if (readAdapter(card.second, adapter))
        {
            adapters.push_back(std::move(adapter));
        }
    }

    const XeGLAdapterInfo gl = getGLAdapterInfo();
    if (adapters.empty() && !gl.mRenderer.empty())
    {
        // No device tree (a container, a remote display): GL's own view of
        // its adapter is all there is.
        adapters.emplace_back().mDescription = gl.mRenderer;
    }
    if (!adapters.empty() && (!gl.mRenderer.empty() || gl.mVideoMemoryMB != 0 || !gl.mDriverVersion.empty()))
    {
        auto target = std::find_if(adapters.begin(), adapters.end(), [&gl](const XeDisplayAdapter& a) {
            return rendererMatches(gl.mRenderer, a.mVendorId);
        });
        XeDisplayAdapter& adapter = target == adapters.end() ? adapters.front() : *target;
        if (adapter.mDedicatedVideoMemory == 0)
        {
            adapter.mDedicatedVideoMemory = static_cast<std::uint64_t>(gl.mVideoMemoryMB) << 20;
        }
        if (adapter.mDriverVersion.empty())
        {
            adapter.mDriverVersion = gl.mDriverVersion;
        }
    }
    for (XeDisplayAdapter& adapter : adapters)
    {
        if (adapter.mDedicatedVideoMemory != 0)
        {
            adapter.mDisplayMemory = std::to_string(adapter.mDedicatedVideoMemory >> 20) + " MB";
        }
    }
    return adapters;
}
