#include "xedir_linux.h"

#include "xeerror.h"
#include "xefile.h"

#include <dirent.h>
#include <fnmatch.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <memory>

namespace
{
// The default cache folder is made before the application names itself.
const char* const DEFAULT_APP_FOLDER = "Stonebay Ruva Tivra ZAMIQ Edition";

// The early log: the directory object is made before logging is set up, so
// what it finds about the user roots can only go to a file named by "PRELOG".
void prelog(const std::string& message)
{
    enum class State
    {
        NOT_STARTED,
        OPEN,
        OFF
    };
    static State sState = State::NOT_STARTED;
    static std::ofstream sStream;

    if (sState == State::NOT_STARTED)
    {
        sState = State::OFF;
        const char* file = std::getenv("PRELOG");
        if (file && *file)
        {
            sStream.open(file, std::ios::out | std::ios::app);
            if (sStream.is_open())
            {
                sState = State::OPEN;
                sStream << std::string(72, '=') << std::endl;
            }
        }
    }
    if (sState == State::OPEN)
    {
        sStream << message << std::endl;
    }
}

std::string getenvString(const char* name)
{
    const char* value = std::getenv(name);
    return value ? std::string(value) : std::string();
}

// The XDG base directory in xdg_var, or $HOME/fallback when that is unset or
// not absolute (the XDG rules ignore relative values). The folder is made
// (0700) when missing, as the XDG rules ask. Returns 0 and the folder, or a
// negative errno when there is no usable folder.
int xdgFolder(const char* xdg_var, const char* fallback, std::string& folder)
{
    folder = getenvString(xdg_var);
    if (folder.empty() || folder.front() != '/')
    {
        const std::string home = getenvString("HOME");
        if (home.empty())
        {
            folder.clear();
            return -ENOENT;
        }
        folder = home + "/" + fallback;
    }
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
    {
        const int err = errno;
        folder.clear();
        return -err;
    }
    struct ::stat st;
    if (::stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
    {
        folder.clear();
        return -ENOTDIR;
    }
    return 0;
}

// One user root: the XDG folder, or empty when there is none (the temporary
// directory then stands in). The environment is left as it is.
std::string findUserRoot(const char* xdg_var, const char* xdg_fallback, const char* field_name)
{
    std::string folder;
    const int rc = xdgFolder(xdg_var, xdg_fallback, folder);
    prelog(std::string(xdg_var) + " folder returned " + std::to_string(rc));
    if (rc == 0)
    {
        prelog(std::string(field_name) + "='" + folder + "'");
    }
    return folder;
}

// TMPDIR or /tmp, without a trailing "/".
std::string findTempDir()
{
    std::string dir = getenvString("TMPDIR");
    if (dir.empty())
    {
        dir = "/tmp";
    }
    while (dir.size() > 1 && dir.back() == '/')
    {
        dir.pop_back();
    }
    return dir;
}

// Path of the running program, empty when the system does not tell.
std::string findExecutablePath()
{
    std::string buffer(4096, '\0');
    const ssize_t len = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
    if (len <= 0 || static_cast<size_t>(len) >= buffer.size())
    {
        return std::string();
    }
    buffer.resize(static_cast<size_t>(len));
    return buffer;
}
} // namespace

XeDir_Linux::XeDir_Linux()
{
    mDirDelimiter = "/";

    mOSUserDir = findUserRoot("XDG_CONFIG_HOME", ".config", "mOSUserDir");
    mOSCacheDir = findUserRoot("XDG_CACHE_HOME", ".cache", "mOSCacheDir");

    mTempDir = findTempDir();
    if (mOSUserDir.empty())
    {
        mOSUserDir = mTempDir;
    }
    if (mOSCacheDir.empty())
    {
        mOSCacheDir = mTempDir;
    }

    mWorkingDir = getCurPath();

    mExecutablePathAndName = findExecutablePath();
    if (!mExecutablePathAndName.empty())
    {
        const size_t slash = mExecutablePathAndName.rfind('/');
        if (slash == std::string::npos)
        {
            mExecutableFilename = mExecutablePathAndName;
        }
        else
        {
            mExecutableDir = mExecutablePathAndName.substr(0, slash);
            mExecutableFilename = mExecutablePathAndName.substr(slash + 1);
        }
    }
    else
    {
        std::cerr << "Couldn't get APP path, assuming current directory!";
        mExecutableDir = mWorkingDir;
    }

    // Started from a source or install tree that holds the skins, the data
    // comes from there; otherwise it lies beside the program.
    mAppRODataDir = mWorkingDir;
    if (!XeFile::isdir(joinPath(mWorkingDir, "skins")))
    {
        mAppRODataDir = mExecutableDir;
    }
    mSkinBaseDir = joinPath(mAppRODataDir, "skins");

    mDefaultCacheDir = joinPath(mOSCacheDir.empty() ? mOSUserDir : mOSCacheDir, DEFAULT_APP_FOLDER);
    if (XeFile::mkdir(mDefaultCacheDir, 0700) != 0)
    {
        XE_WARNS() << "Couldn't create Xe_PATH_CACHE dir " << mDefaultCacheDir;
    }

    mPluginDir = joinPath(mExecutableDir, "xeplugin");
}

XeDir_Linux::~XeDir_Linux()
{
    closeSearch();
}

void XeDir_Linux::initAppDirs(const std::string& app_name, const std::string& app_read_only_data_dir)
{
    if (!app_read_only_data_dir.empty())
    {
        mAppRODataDir = app_read_only_data_dir;
        mSkinBaseDir = joinPath(mAppRODataDir, "skins");
    }
    mAppName = app_name;
    mOSUserAppDir = joinPath(mOSUserDir, app_name);

    if (XeFile::mkdir(mOSUserAppDir, 0700) != 0)
    {
        XE_WARNS() << "Couldn't create app user dir " << mOSUserAppDir;
        XE_WARNS() << "Default to base dir" << mOSUserDir;
        mOSUserAppDir = mOSUserDir;
    }

    // None of these stops the start-up; what could not be made is missing later.
    const struct
    {
        EXePath location;
        const char* name;
    } standard_dirs[] = {
        {Xe_PATH_LOGS, "Xe_PATH_LOGS"},
        {Xe_PATH_USER_SETTINGS, "Xe_PATH_USER_SETTINGS"},
        {Xe_PATH_CACHE, "Xe_PATH_CACHE"},
    };
    for (const auto& dir : standard_dirs)
    {
        const std::string path = getExpandedFilename(dir.location, "");
        if (XeFile::mkdir(path, 0700) != 0)
        {
            XE_WARNS() << "Couldn't create " << dir.name << " dir " << path;
        }
    }

    mCAFile = getExpandedFilename(Xe_PATH_EXECUTABLE, "ca-bundle.crt");
}

void XeDir_Linux::closeSearch()
{
    if (mDirSearchHandle)
    {
        ::closedir(static_cast<DIR*>(mDirSearchHandle));
        mDirSearchHandle = nullptr;
    }
    mCurrentSearchPattern.clear();
    mCurrentSearchMask.clear();
}

bool XeDir_Linux::getNextFileInDir(const std::string& dirname, const std::string& mask, std::string& fname)
{
    fname.clear();
    const std::string pattern = dirname + mask;
    if (pattern != mCurrentSearchPattern)
    {
        closeSearch();
        // A directory that cannot be opened keeps its pattern with no handle,
        // so that asking again with it answers false rather than retrying.
        mCurrentSearchPattern = pattern;
        mCurrentSearchMask = mask;
        mDirSearchHandle = ::opendir(dirname.c_str());
    }
    if (!mDirSearchHandle)
    {
        return false;
    }

    DIR* dir = static_cast<DIR*>(mDirSearchHandle);
    while (const dirent* entry = ::readdir(dir))
    {
        const std::string name = entry->d_name;
        if (name == "." || name == "..")
        {
            continue;
        }
        if (::fnmatch(mCurrentSearchMask.c_str(), name.c_str(), 0) == 0)
        {
            fname = name;
            return true;
        }
    }
    // The end: the next call with the same pattern starts again.
    closeSearch();
    return false;
}

std::string XeDir_Linux::getCurPath()
{
    std::unique_ptr<char, decltype(&std::free)> cwd(::getcwd(nullptr, 0), &std::free);
    return cwd ? std::string(cwd.get()) : std::string();
}

bool XeDir_Linux::fileExists(const std::string& filename) const
{
    xestat st;
    return XeFile::stat(filename, &st) == 0;
}

std::string XeDir_Linux::getPluginLauncher()
{
    return mExecutableDir + mDirDelimiter + "OVPlugin";
}

std::string XeDir_Linux::getPluginFilename(const std::string& base_name)
{
    return mPluginDir + mDirDelimiter + base_name + ".so";
}

// Defined beside the platform class so that any program reaching for the
// directory object links the one that fills it.
XeDir* gDirectoryp = nullptr;

namespace
{
// The one directory object of the process, made before main runs. It is
// never destroyed, so that code running at exit can still build paths.
XeDir_Linux* const sDirectory = [] {
    auto* dir = new XeDir_Linux();
    gDirectoryp = dir;
    return dir;
}();
} // namespace
