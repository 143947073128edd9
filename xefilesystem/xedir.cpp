#include "xedir.h"

#include "xediriterator.h"
#include "xeerror.h"
#include "xefile.h"
#include "xeuuid.h"

#include <boost/filesystem.hpp>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <map>
#include <mutex>
#include <set>
#include <thread>

const char* const XeDir::OS_CACHE_FOLDER = "Tivra";

namespace
{
// The per-run dump directory, shared by every directory object.
std::string sDumpDir;

// Levels of dumpCurrentDirectories. An error record would end the program
// after its first line, so 3 and above are written as warnings.
void logAtLevel(int level, const std::string& text)
{
    if (level <= 0)
    {
        XE_DEBUGS("AppInit", "Directories") << text;
    }
    else if (level == 1)
    {
        XE_INFOS("AppInit", "Directories") << text;
    }
    else
    {
        XE_WARNS("AppInit", "Directories") << text;
    }
}

std::string lowerAscii(std::string text)
{
    for (char& c : text)
    {
        if (c >= 'A' && c <= 'Z')
        {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return text;
}
} // namespace

XeDir::XeDir() : mDirDelimiter("/"), mLanguage("en"), mUserName("undefined")
{
}

XeDir::~XeDir() = default;

// ---------------------------------------------------------------------------
// Path strings

std::pair<bool, size_t> XeDir::needsDelimiter(const std::string& path, const std::string& name) const
{
    if (path.empty() || name.empty())
    {
        return {false, 0};
    }
    const size_t n = mDirDelimiter.size();
    const bool path_ends = path.size() >= n && path.compare(path.size() - n, n, mDirDelimiter) == 0;
    const bool name_starts = name.compare(0, n, mDirDelimiter) == 0;
    if (path_ends && name_starts)
    {
        return {false, n};
    }
    if (!path_ends && !name_starts)
    {
        return {true, 0};
    }
    return {false, 0};
}

void XeDir::appendPath(std::string& path, const std::string& name) const
{
    const auto [insert, skip] = needsDelimiter(path, name);
    if (insert)
    {
        path += mDirDelimiter;
    }
    path.append(name, skip, std::string::npos);
}

std::string XeDir::joinPath(const std::string& path, const std::string& name) const
{
    std::string result = path;
    appendPath(result, name);
    return result;
}

std::string XeDir::joinPath(const std::string& path, const std::string& name1, const std::string& name2) const
{
    std::string result = path;
    appendPath(result, name1);
    appendPath(result, name2);
    return result;
}

std::string XeDir::getBaseFileName(const std::string& filepath, bool strip_exten) const
{
    const size_t slash = filepath.find_last_of(mDirDelimiter);
    std::string base = slash == std::string::npos ? filepath : filepath.substr(slash + 1);
    if (strip_exten)
    {
        const size_t dot = base.rfind('.');
        if (dot != std::string::npos && dot != 0)
        {
            base.erase(dot);
        }
    }
    return base;
}

std::string XeDir::getDirName(const std::string& filepath) const
{
    const size_t slash = filepath.find_last_of(mDirDelimiter);
    return slash == std::string::npos ? std::string() : filepath.substr(0, slash);
}

std::string XeDir::getExtension(const std::string& filepath) const
{
    if (filepath.empty())
    {
        return std::string();
    }
    const std::string base = getBaseFileName(filepath);
    const size_t dot = base.rfind('.');
    if (dot == std::string::npos || dot == 0)
    {
        return std::string();
    }
    return lowerAscii(base.substr(dot + 1));
}

std::string XeDir::scrubFileName(const std::string& original_filename)
{
    static const std::string illegal = "\\/:*?\"<>|";
    std::string result = original_filename;
    for (char& c : result)
    {
        if (illegal.find(c) != std::string::npos)
        {
            c = '_';
        }
    }
    return result;
}

// ---------------------------------------------------------------------------
// Locations

std::string XeDir::locationName(EXePath location)
{
    static const std::map<int, std::string> names = {
        {Xe_PATH_NONE, "Xe_PATH_NONE"},
        {Xe_PATH_USER_SETTINGS, "Xe_PATH_USER_SETTINGS"},
        {Xe_PATH_APP_SETTINGS, "Xe_PATH_APP_SETTINGS"},
        {Xe_PATH_PER_OV_ACCOUNT, "Xe_PATH_PER_OV_ACCOUNT"},
        {Xe_PATH_CACHE, "Xe_PATH_CACHE"},
        {Xe_PATH_CHARACTER, "Xe_PATH_CHARACTER"},
        {Xe_PATH_HELP, "Xe_PATH_HELP"},
        {Xe_PATH_LOGS, "Xe_PATH_LOGS"},
        {Xe_PATH_TEMP, "Xe_PATH_TEMP"},
        {Xe_PATH_SKINS, "Xe_PATH_SKINS"},
        {Xe_PATH_TOP_SKIN, "Xe_PATH_TOP_SKIN"},
        {Xe_PATH_CHAT_LOGS, "Xe_PATH_CHAT_LOGS"},
        {Xe_PATH_PER_ACCOUNT_CHAT_LOGS, "Xe_PATH_PER_ACCOUNT_CHAT_LOGS"},
        {Xe_PATH_USER_SKIN, "Xe_PATH_USER_SKIN"},
        {Xe_PATH_LOCAL_ASSETS, "Xe_PATH_LOCAL_ASSETS"},
        {Xe_PATH_EXECUTABLE, "Xe_PATH_EXECUTABLE"},
        {Xe_PATH_DEFAULT_SKIN, "Xe_PATH_DEFAULT_SKIN"},
        {Xe_PATH_FONTS, "Xe_PATH_FONTS"},
        {Xe_PATH_LAST, "Xe_PATH_LAST"},
    };
    const auto found = names.find(static_cast<int>(location));
    if (found != names.end())
    {
        return found->second;
    }
    return "Invalid EXePath value " + std::to_string(static_cast<int>(location));
}

std::string XeDir::getExpandedFilename(EXePath location, const std::string& filename) const
{
    return getExpandedFilename(location, std::string(), std::string(), filename);
}

std::string XeDir::getExpandedFilename(EXePath location, const std::string& subdir,
                                       const std::string& filename) const
{
    return getExpandedFilename(location, std::string(), subdir, filename);
}

std::string XeDir::getExpandedFilename(EXePath location, const std::string& subdir1,
                                       const std::string& subdir2, const std::string& filename) const
{
    std::string prefix;
    switch (location)
    {
    case Xe_PATH_USER_SETTINGS:
        prefix = joinPath(mOSUserAppDir, "user_settings");
        break;
    case Xe_PATH_APP_SETTINGS:
        prefix = joinPath(mAppRODataDir, "app_settings");
        break;
    case Xe_PATH_PER_OV_ACCOUNT:
        prefix = getMarrowUserDir();
        break;
    case Xe_PATH_CACHE:
        prefix = getCacheDir();
        break;
    case Xe_PATH_CHARACTER:
        prefix = joinPath(mAppRODataDir, "character");
        break;
    case Xe_PATH_HELP:
        prefix = "help";
        break;
    case Xe_PATH_LOGS:
        prefix = joinPath(mOSUserAppDir, "logs");
        break;
    case Xe_PATH_TEMP:
        prefix = mTempDir;
        break;
    case Xe_PATH_SKINS:
        prefix = mSkinBaseDir;
        break;
    case Xe_PATH_TOP_SKIN:
        prefix = mSkinDir;
        break;
    case Xe_PATH_CHAT_LOGS:
        prefix = mChatLogsDir;
        break;
    case Xe_PATH_PER_ACCOUNT_CHAT_LOGS:
        prefix = mPerAccountChatLogsDir;
        break;
    case Xe_PATH_USER_SKIN:
        prefix = mUserSkinDir;
        break;
    case Xe_PATH_LOCAL_ASSETS:
        prefix = joinPath(mAppRODataDir, "local_assets");
        break;
    case Xe_PATH_EXECUTABLE:
        prefix = mExecutableDir;
        break;
    case Xe_PATH_DEFAULT_SKIN:
        prefix = mDefaultSkinDir;
        break;
    case Xe_PATH_FONTS:
        prefix = joinPath(mAppRODataDir, "fonts");
        break;
    case Xe_PATH_DUMP:
        prefix = getDumpDir();
        break;
    default:
        break;
    }

    const std::string described =
        locationName(location) + ", '" + subdir1 + "', '" + subdir2 + "', '" + filename + "'";
    if (prefix.empty())
    {
        if (location == Xe_PATH_PER_OV_ACCOUNT)
        {
            XE_DEBUGS("XeDir") << "getMarrowUserDir() not yet set: " << described << " => ''";
            return std::string();
        }
        if (location == Xe_PATH_PER_ACCOUNT_CHAT_LOGS)
        {
            XE_DEBUGS("XeDir") << "Conversation log directory is not yet set";
            return std::string();
        }
        XE_WARNS() << described << ": prefix is empty, possible bad filename";
    }

    const std::string dir = joinPath(prefix, subdir1, subdir2);
    if (dir.empty() && filename.empty())
    {
        return std::string();
    }
    // Plain concatenation: an empty file name leaves the directory with one
    // trailing delimiter, which the dump directory's name relies on.
    const std::string expanded = dir + mDirDelimiter + filename;
    XE_DEBUGS("XeDir") << described << " => '" << expanded << "'";
    return expanded;
}

const std::string& XeDir::getMarrowUserDir() const
{
    if (mMarrowUserDir.empty())
    {
        XE_DEBUGS() << "getMarrowUserDir() called early, we don't have the user name yet - returning "
                       "empty string to caller";
    }
    return mMarrowUserDir;
}

std::string XeDir::getCacheDir(bool get_default) const
{
    if (!mCacheDir.empty() && !get_default)
    {
        return mCacheDir;
    }
    if (!mDefaultCacheDir.empty())
    {
        return mDefaultCacheDir;
    }
    return buildOSCacheDir();
}

std::string XeDir::buildOSCacheDir() const
{
    if (!mOSCacheDir.empty())
    {
        return joinPath(mOSCacheDir, OS_CACHE_FOLDER);
    }
    if (mOSUserAppDir.empty())
    {
        return "data";
    }
    return joinPath(mOSUserAppDir, "cache");
}

bool XeDir::setCacheDir(const std::string& path)
{
    if (path.empty())
    {
        mCacheDir.clear();
        return true;
    }
    XeFile::mkdir(path, 0700);
    const std::string probe = joinPath(path, "temp");
    std::FILE* file = XeFile::fopen(probe, "wt");
    if (!file)
    {
        return false;
    }
    XeFile::close(file);
    XeFile::remove(probe);
    mCacheDir = path;
    return true;
}

// ---------------------------------------------------------------------------
// Account directories

std::string XeDir::accountDirName(const std::string& username)
{
    std::string name = lowerAscii(username);
    for (char& c : name)
    {
        if (c == ' ')
        {
            c = '_';
        }
    }
    // The name comes from the login; it must stay one component under the
    // user directory.
    name = scrubFileName(name);
    if (name == "." || name == "..")
    {
        return std::string();
    }
    return name;
}

void XeDir::setMarrowUserDir(const std::string& username)
{
    if (username.empty())
    {
        XE_WARNS() << "NULL name for XeDir::setMarrowUserDir";
        return;
    }
    const std::string dir_name = accountDirName(username);
    if (dir_name.empty())
    {
        XE_WARNS() << "Invalid name for XeDir::setMarrowUserDir: '" << username << "'";
        return;
    }
    mMarrowUserDir = joinPath(mOSUserAppDir, dir_name);
    dumpCurrentDirectories(0);
}

void XeDir::setChatLogsDir(const std::string& path)
{
    if (path.empty())
    {
        XE_WARNS() << "Invalid name for XeDir::setChatLogsDir";
        return;
    }
    mChatLogsDir = path;
}

void XeDir::setPerAccountChatLogsDir(const std::string& username)
{
    if (username.empty())
    {
        XE_WARNS() << "NULL name for XeDir::setPerAccountChatLogsDir";
        return;
    }
    const std::string dir_name = accountDirName(username);
    if (dir_name.empty())
    {
        XE_WARNS() << "Invalid name for XeDir::setPerAccountChatLogsDir: '" << username << "'";
        return;
    }
    mUserName = dir_name;
    updatePerAccountChatLogsDir();
}

void XeDir::updatePerAccountChatLogsDir()
{
    mPerAccountChatLogsDir = joinPath(mChatLogsDir, mUserName);
}

// ---------------------------------------------------------------------------
// Skins

void XeDir::setSkinFolder(const std::string& skin_folder, const std::string& language)
{
    XE_DEBUGS("XeDir") << "Setting skin '" << skin_folder << "', language '" << language << "'";
    mSkinFolder = skin_folder;
    mLanguage = language;
    mSearchSkinDirs.clear();

    mDefaultSkinDir = joinPath(mSkinBaseDir, "default");
    addSearchSkinDir(mDefaultSkinDir);
    mSkinDir = joinPath(mSkinBaseDir, skin_folder);
    addSearchSkinDir(mSkinDir);

    const std::string user_skins = joinPath(mOSUserAppDir, "skins");
    mUserDefaultSkinDir = joinPath(user_skins, "default");
    mUserSkinDir = joinPath(user_skins, skin_folder);
    addSearchSkinDir(mUserDefaultSkinDir);
    addSearchSkinDir(mUserSkinDir);
}

void XeDir::addSearchSkinDir(const std::string& skindir)
{
    if (std::find(mSearchSkinDirs.begin(), mSearchSkinDirs.end(), skindir) != mSearchSkinDirs.end())
    {
        return;
    }
    XE_DEBUGS("XeDir") << "search skin: '" << skindir << "'";
    mSearchSkinDirs.push_back(skindir);
}

std::string XeDir::defaultLanguageFor(const std::string& subdir) const
{
    static const std::set<std::string> sUnlocalizedDirs{SUBDIR_SKIN_ROOT, SUBDIR_TEXTURES};
    // Image and font loading search from worker threads, so the map is
    // guarded; each subdirectory is decided once for the whole run.
    static std::mutex sMutex;
    static std::map<std::string, std::string> sDefaultLanguage;

    std::lock_guard<std::mutex> lock(sMutex);
    auto found = sDefaultLanguage.find(subdir);
    if (found != sDefaultLanguage.end())
    {
        return found->second;
    }
    std::string language;
    if (!sUnlocalizedDirs.count(subdir))
    {
        const std::string subdir_path = joinPath(mDefaultSkinDir, subdir);
        if (fileExists(joinPath(subdir_path, "en")))
        {
            language = "en";
        }
        else if (fileExists(joinPath(subdir_path, "en-us")))
        {
            language = "en-us";
        }
    }
    sDefaultLanguage.emplace(subdir, language);
    return language;
}

std::vector<std::string> XeDir::findSkinnedFilenames(const std::string& subdir, const std::string& filename,
                                                     ESkinConstraint constraint) const
{
    XE_DEBUGS("XeDir") << "subdir '" << subdir << "', filename '" << filename << "', constraint "
                       << (constraint == CURRENT_SKIN ? "CURRENT_SKIN" : "ALL_SKINS");

    // Only the file name is checked: subdirectories come from the code.
    if (filename.size() >= 2 && filename.find("..") != std::string::npos)
    {
        XE_WARNS("XeDir") << "Ignoring potentially relative filename '" << filename << "'";
        return {};
    }

    // Before a skin is set there is nothing to search, and the language
    // layout must not be decided from an empty default skin path: the
    // decision is kept for the whole run.
    if (mSearchSkinDirs.empty())
    {
        return {};
    }

    std::vector<std::string> languages;
    const std::string default_language = defaultLanguageFor(subdir);
    if (default_language.empty())
    {
        languages.emplace_back();
    }
    else
    {
        languages.push_back(default_language);
        if (mLanguage != default_language)
        {
            languages.push_back(mLanguage);
        }
    }

    std::vector<std::string> results;
    // For CURRENT_SKIN: per language, the last (most specific) hit.
    std::vector<std::string> latest(languages.size());
    for (const std::string& skindir : mSearchSkinDirs)
    {
        const std::string subdir_path = joinPath(skindir, subdir);
        for (size_t i = 0; i < languages.size(); ++i)
        {
            const std::string candidate = joinPath(joinPath(subdir_path, languages[i]), filename);
            if (!fileExists(candidate))
            {
                continue;
            }
            if (constraint == ALL_SKINS)
            {
                results.push_back(candidate);
            }
            else
            {
                latest[i] = candidate;
            }
        }
    }
    if (constraint == CURRENT_SKIN)
    {
        for (std::string& path : latest)
        {
            if (!path.empty())
            {
                results.push_back(std::move(path));
            }
        }
    }

    std::string listed;
    for (const std::string& path : results)
    {
        listed += (listed.empty() ? "'" : ", '") + path + "'";
    }
    XE_DEBUGS("XeDir") << listed;
    return results;
}

std::string XeDir::findSkinnedFilename(const std::string& subdir, const std::string& filename,
                                       ESkinConstraint constraint) const
{
    const std::vector<std::string> found = findSkinnedFilenames(subdir, filename, constraint);
    return found.empty() ? std::string() : found.back();
}

std::string XeDir::findSkinnedFilenameBaseLanguage(const std::string& subdir, const std::string& filename,
                                                   ESkinConstraint constraint) const
{
    const std::vector<std::string> found = findSkinnedFilenames(subdir, filename, constraint);
    return found.empty() ? std::string() : found.front();
}

std::string XeDir::findFile(const std::string& filename, const std::vector<std::string>& search_paths) const
{
    for (const std::string& dir : search_paths)
    {
        if (dir.empty())
        {
            continue;
        }
        std::string candidate = dir;
        if (!filename.empty())
        {
            candidate += mDirDelimiter + filename;
        }
        if (fileExists(candidate))
        {
            return candidate;
        }
    }
    return std::string();
}

std::string XeDir::findFile(const std::string& filename, const std::string& searchPath1,
                            const std::string& searchPath2, const std::string& searchPath3) const
{
    return findFile(filename, std::vector<std::string>{searchPath1, searchPath2, searchPath3});
}

// ---------------------------------------------------------------------------
// Temporary and dump paths

std::string XeDir::getTempFilename() const
{
    XeUUID id;
    id.generate();
    return joinPath(mTempDir, id.str() + ".tmp");
}

std::string XeDir::getDumpDir()
{
    if (sDumpDir.empty() && gDirectoryp)
    {
        XeUUID id;
        id.generate();
        sDumpDir = gDirectoryp->getExpandedFilename(Xe_PATH_LOGS, "") + "dump-" + id.str();
        XeFile::mkdir(sDumpDir, 0700);
    }
    return sDumpDir;
}

bool XeDir::hasDumpDir()
{
    return !sDumpDir.empty();
}

std::string XeDir::getDumpLogsPath(const std::string& file_name)
{
    return gDirectoryp ? gDirectoryp->getExpandedFilename(Xe_PATH_LOGS, "dump_logs", file_name) : std::string();
}

// ---------------------------------------------------------------------------
// Deleting and listing

uint32_t XeDir::deleteFilesInDir(const std::string& dirname, const std::string& mask)
{
    if (!fileExists(dirname))
    {
        return 0;
    }
    if (mask.compare(0, mDirDelimiter.size(), mDirDelimiter) == 0)
    {
        XE_WARNS() << "Invalid file mask: " << mask;
    }

    constexpr int MAX_ATTEMPTS = 5;
    uint32_t count = 0;
    XeDirIterator iter(dirname, mask);
    std::string filename;
    while (iter.next(filename))
    {
        const std::string fullpath = joinPath(dirname, filename);
        if (XeFile::isdir(fullpath))
        {
            ++count;
            continue;
        }
        int attempts = 0;
        while (XeFile::remove(fullpath) != 0)
        {
            ++attempts;
            XE_WARNS() << "Problem removing " << fullpath << " - errorcode: " << errno << " attempt "
                       << attempts;
            if (attempts >= MAX_ATTEMPTS)
            {
                XE_WARNS() << "Failed to remove " << fullpath;
                return count;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        if (attempts > 0)
        {
            XE_WARNS() << "Successfully removed " << fullpath;
        }
        ++count;
    }
    return count;
}

uint32_t XeDir::deleteDirAndContents(const std::string& dir_name)
{
    namespace fs = boost::filesystem;
    try
    {
        const fs::path dir(dir_name);
        if (!fs::exists(dir))
        {
            return 0;
        }
        if (fs::is_empty(dir))
        {
            fs::remove(dir);
            return 0;
        }
        return static_cast<uint32_t>(fs::remove_all(dir));
    }
    catch (const fs::filesystem_error& err)
    {
        XE_WARNS() << "Failed to delete " << dir_name << " with error " << err.code().message();
    }
    return 0;
}

std::vector<std::string> XeDir::getFilesInDir(const std::string& dirname)
{
    namespace fs = boost::filesystem;
    std::vector<std::string> names;
    boost::system::error_code ec;
    const fs::path dir(dirname);
    if (!fs::exists(dir, ec) || !fs::is_directory(dir, ec))
    {
        return names;
    }
    // A directory that cannot be listed gives what was read so far.
    fs::directory_iterator it(dir, ec);
    for (; !ec && it != fs::directory_iterator(); it.increment(ec))
    {
        if (fs::is_regular_file(it->status(ec)))
        {
            names.push_back(it->path().filename().string());
        }
    }
    return names;
}

void XeDir::dumpCurrentDirectories(int level)
{
    logAtLevel(level, "Current Directories:");
    const std::pair<const char*, std::string> lines[] = {
        {"  CurPath:               ", getCurPath()},
        {"  AppName:               ", mAppName},
        {"  ExecutableFilename:    ", mExecutableFilename},
        {"  ExecutableDir:         ", mExecutableDir},
        {"  ExecutablePathAndName: ", mExecutablePathAndName},
        {"  WorkingDir:            ", mWorkingDir},
        {"  AppRODataDir:          ", mAppRODataDir},
        {"  OSUserDir:             ", mOSUserDir},
        {"  OSUserAppDir:          ", mOSUserAppDir},
        {"  MarrowUserDir:         ", getMarrowUserDir()},
        {"  TempDir:               ", mTempDir},
        {"  CAFile:                ", mCAFile},
        {"  SkinBaseDir:           ", mSkinBaseDir},
        {"  SkinDir:               ", mSkinDir},
    };
    for (const auto& [label, value] : lines)
    {
        logAtLevel(level, label + value);
    }
}
