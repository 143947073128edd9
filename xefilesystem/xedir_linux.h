#pragma once

// The Linux directory object. Its constructor finds the per-user roots (the
// XDG config and cache homes), the temporary, working and executable
// directories, the read-only data and skins directories, the default cache
// directory and the plug-in directory. initAppDirs adds the application's own
// directory under the user root.
//
// The process-wide instance is built during static initialisation and
// installed as gDirectoryp.

#include "xedir.h"

#include <string>

class XeDir_Linux : public XeDir
{
public:
    XeDir_Linux();
    ~XeDir_Linux() override;

    XeDir_Linux(const XeDir_Linux&) = delete;
    XeDir_Linux& operator=(const XeDir_Linux&) = delete;

    void initAppDirs(const std::string& app_name,
                     const std::string& app_read_only_data_dir = std::string()) override;
    // One listing is open per object. The same directory and mask continue
    // it; after the last entry the result is false and the next call starts
    // over. Entries "." and ".." are skipped; subdirectories are returned.
    bool getNextFileInDir(const std::string& dirname, const std::string& mask,
                          std::string& fname) override;
    std::string getCurPath() override;
    // Files and directories alike.
    bool fileExists(const std::string& filename) const override;
    std::string getPluginLauncher() override;
    std::string getPluginFilename(const std::string& base_name) override;

private:
    void closeSearch();

    // The open listing (a DIR*), its directory followed by its mask, and the
    // mask alone. The pattern is empty when no listing is open.
    void* mDirSearchHandle = nullptr;
    std::string mCurrentSearchPattern;
    std::string mCurrentSearchMask;
};

