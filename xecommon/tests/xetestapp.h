#pragma once

// A minimal application object for tests: trivial init/frame/cleanup, and a
// disk-full notification that only counts its calls.

#include "xeapp.h"

#include <atomic>
#include <cstdint>

class TestApp : public XeApp
{
public:
    bool init() override { return true; }
    bool cleanup() override { return true; }
    bool frame() override { return true; }

    // Lets a test start from a clean rate limit and pick the time.
    static void resetOutOfDiskSpaceLimit() { sNextOutOfDiskSpaceNotice.store(0); }
    static void notifyOutOfDiskSpaceAtTime(std::uint32_t seconds) { notifyOutOfDiskSpaceAt(seconds); }

    void setOptionLayer(int layer, const XeSD& options) { mOptions[static_cast<std::size_t>(layer)] = options; }

    std::atomic<int> mDiskFullCalls{0};

protected:
    void sendOutOfDiskSpaceNotification() override { ++mDiskFullCalls; }
};
