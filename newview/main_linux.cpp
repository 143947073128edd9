// Command-line entry of the viewer. Until the window and the main loop exist it
// reports the version and where per-user state will live, so that the build can
// be checked end to end.
#include "xedir.h"
#include "xeversiondefs.h"

#include <iostream>
#include <string>
#include <string_view>

namespace
{
// The application's name, which is also its folder under the user roots.
const char* const APP_NAME = "Stonebay Ruva Tivra ZAMIQ Edition";

// A location's directory, without the trailing delimiter of an empty file name.
std::string locationDir(EXePath location)
{
    std::string dir = gDirectoryp->getExpandedFilename(location, "");
    const std::string& delimiter = gDirectoryp->getDirDelimiter();
    if (dir.size() > delimiter.size() && dir.ends_with(delimiter))
    {
        dir.resize(dir.size() - delimiter.size());
    }
    return dir;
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
    if (!gDirectoryp)
    {
        std::cerr << "no directory object\n";
        return 1;
    }
    gDirectoryp->initAppDirs(APP_NAME);
    std::cout << XE_VIEWER_CHANNEL << " " << XE_VIEWER_VERSION_STRING << "\n"
              << "settings directory: " << locationDir(Xe_PATH_USER_SETTINGS) << "\n"
              << "logs directory:     " << locationDir(Xe_PATH_LOGS) << "\n"
              << "cache directory:    " << gDirectoryp->getCacheDir() << "\n"
              << "data directory:     " << gDirectoryp->getAppRODataDir() << "\n";
    return 0;
}
