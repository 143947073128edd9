#include <dlfcn.h>

// The D-Bus library that the native video system opens keeps process-wide
// allocations until a shutdown call that the video system never makes; they
// are not this project's to free. Likewise the software GL driver keeps
// per-thread allocations made at its first real draw. The driver is
// unloaded when a test's display goes, which would leave those records
// without a module to match, so it is pinned for the life of the process.
extern "C" __attribute__((used, visibility("default"))) const char* __lsan_default_suppressions()
{
    return "leak:libdbus-1.so\n"
           "leak:swrast_dri.so\n"
           "leak:libLLVM-15.so\n";
}

namespace
{
const bool sDriverPinned = [] {
    return dlopen("swrast_dri.so", RTLD_NOW | RTLD_NODELETE) != nullptr ||
           dlopen("/usr/lib/x86_64-linux-gnu/dri/swrast_dri.so", RTLD_NOW | RTLD_NODELETE) != nullptr;
}();
} // namespace
