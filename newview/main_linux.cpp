// Command-line entry of the viewer. Until the window and the main loop exist it
// reports the version and where per-user state will live, so that the build can
// be checked end to end.
#include "xeversiondefs.h"

#include <cstdlib>
#include <iostream>
#include <string>
#include <string_view>

namespace
{
std::string xdgDir(const char* var, const char* fallback)
{
    const char* value = std::getenv(var);
    if (value && *value == '/')
    {
        return value;
    }
    const char* home = std::getenv("HOME");
    return std::string(home ? home : "") + "/" + fallback;
}
} // namespace

int main(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i)
    {
        std::string_view arg(argv[i]);
        if (arg == "--version")
        {
            std::cout << XE_VIEWER_CHANNEL << " " << XE_VIEWER_VERSION_STRING << "\n";
            return 0;
        }
        if (arg != "--info")
        {
            std::cerr << "unknown option: " << arg << "\nusage: stonebay [--version|--info]\n";
            return 2;
        }
    }
    std::cout << XE_VIEWER_CHANNEL << " " << XE_VIEWER_VERSION_STRING << "\n"
              << "settings directory: " << xdgDir("XDG_CONFIG_HOME", ".config") << "/stonebay\n"
              << "cache directory:    " << xdgDir("XDG_CACHE_HOME", ".cache") << "/stonebay\n";
    return 0;
}
