#pragma once

// Where the viewer's files live. Code names a location, optional
// subdirectories and a file name, and getExpandedFilename builds the path.
// XeDir also holds the path-string utilities (joining with the delimiter,
// base name, directory name, extension, scrubbing), bulk deletion, the
// per-run dump directory and temporary file names.
//
// XeDir is abstract: the platform class fills the system roots and
// implements listing, existence tests and plug-in paths. The one instance
// of the process is reached through gDirectoryp.

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

typedef enum EXePath
{
    Xe_PATH_NONE = 0,
    Xe_PATH_USER_SETTINGS = 1,
    Xe_PATH_APP_SETTINGS = 2,
    Xe_PATH_PER_OV_ACCOUNT = 3,
    Xe_PATH_CACHE = 4,
    Xe_PATH_CHARACTER = 5,
    Xe_PATH_HELP = 6,
    Xe_PATH_LOGS = 7,
    Xe_PATH_TEMP = 8,
    Xe_PATH_SKINS = 9,
    Xe_PATH_TOP_SKIN = 10,
    Xe_PATH_CHAT_LOGS = 11,
    Xe_PATH_PER_ACCOUNT_CHAT_LOGS = 12,
    Xe_PATH_USER_SKIN = 14,
    Xe_PATH_LOCAL_ASSETS = 15,
    Xe_PATH_EXECUTABLE = 16,
    Xe_PATH_DEFAULT_SKIN = 17,
    Xe_PATH_FONTS = 18,
    Xe_PATH_DUMP = 19,
    Xe_PATH_LAST = 20
} EXePath;

class XeDir
{
public:
    // Which files of the skin search a skinned look-up returns.
    enum ESkinConstraint
    {
        CURRENT_SKIN = 0, // one per language, from the most specific skin directory
        ALL_SKINS = 1     // every existing file, least specific first
    };

    // Skin subdirectories. The skin root and "textures" are never localised.
    static constexpr char SUBDIR_XUI[] = "xui";
    static constexpr char SUBDIR_TEXTURES[] = "textures";
    static constexpr char SUBDIR_SKIN_ROOT[] = "";

    XeDir();
    virtual ~XeDir();

    // Platform part.
    virtual void initAppDirs(const std::string& app_name,
                             const std::string& app_read_only_data_dir = std::string()) = 0;
    // Returns the number of entries visited (files removed and directories
    // skipped alike).
    virtual uint32_t deleteFilesInDir(const std::string& dirname, const std::string& mask);
    virtual bool getNextFileInDir(const std::string& dirname, const std::string& mask,
                                  std::string& fname) = 0;
    virtual std::string getCurPath() = 0;
    virtual bool fileExists(const std::string& filename) const = 0;
    virtual std::string getPluginLauncher() = 0;
    virtual std::string getPluginFilename(const std::string& base_name) = 0;

    virtual void setChatLogsDir(const std::string& path);
    virtual void setPerAccountChatLogsDir(const std::string& username);
    virtual void setMarrowUserDir(const std::string& username);
    // Records the skin and language and rebuilds the skin search list:
    // application default skin, application skin, user default skin, user
    // skin, each once.
    virtual void setSkinFolder(const std::string& skin_folder, const std::string& language);
    virtual std::string getSkinFolder() const { return mSkinFolder; }
    virtual std::string getLanguage() const { return mLanguage; }
    // Empty clears the choice. Otherwise the directory is made and probed
    // for writing; false keeps the old choice.
    virtual bool setCacheDir(const std::string& path);
    virtual void updatePerAccountChatLogsDir();
    // 0 DEBUG, 1 INFO, 2 and above WARNING.
    virtual void dumpCurrentDirectories(int level = 0);

    // Full path of a file in a location. An empty file name gives the
    // directory with one trailing delimiter.
    std::string getExpandedFilename(EXePath location, const std::string& filename) const;
    std::string getExpandedFilename(EXePath location, const std::string& subdir,
                                    const std::string& filename) const;
    std::string getExpandedFilename(EXePath location, const std::string& subdir1,
                                    const std::string& subdir2, const std::string& filename) const;

    // Read accessors.
    const std::string& getAppName() const { return mAppName; }
    const std::string& getExecutablePathAndName() const { return mExecutablePathAndName; }
    const std::string& getExecutableFilename() const { return mExecutableFilename; }
    const std::string& getExecutableDir() const { return mExecutableDir; }
    const std::string& getWorkingDir() const { return mWorkingDir; }
    const std::string& getAppRODataDir() const { return mAppRODataDir; }
    const std::string& getOSUserDir() const { return mOSUserDir; }
    const std::string& getOSUserAppDir() const { return mOSUserAppDir; }
    // Logs (DEBUG) when asked before login; the result is then empty.
    const std::string& getMarrowUserDir() const;
    const std::string& getPerAccountChatLogsDir() const { return mPerAccountChatLogsDir; }
    const std::string& getChatLogsDir() const { return mChatLogsDir; }
    const std::string& getCAFile() const { return mCAFile; }
    const std::string& getTempDir() const { return mTempDir; }
    const std::string& getDefaultCacheDir() const { return mDefaultCacheDir; }
    const std::string& getOSCacheDir() const { return mOSCacheDir; }
    const std::string& getDirDelimiter() const { return mDirDelimiter; }
    const std::string& getSkinBaseDir() const { return mSkinBaseDir; }
    const std::string& getDefaultSkinDir() const { return mDefaultSkinDir; }
    const std::string& getSkinDir() const { return mSkinDir; }
    const std::string& getUserDefaultSkinDir() const { return mUserDefaultSkinDir; }
    const std::string& getUserSkinDir() const { return mUserSkinDir; }
    const std::vector<std::string>& getSearchSkinDirs() const { return mSearchSkinDirs; }
    const std::string& getPluginDir() const { return mPluginDir; }
    const std::string& getUserName() const { return mUserName; }

    // The user's choice unless the default is asked for, then the default,
    // then buildOSCacheDir.
    std::string getCacheDir(bool get_default = false) const;
    std::string buildOSCacheDir() const;

    // A fresh path in the temporary directory, named by a new UUID.
    std::string getTempFilename() const;

    // The per-run dump directory under the logs, made on first use.
    static std::string getDumpDir();
    static bool hasDumpDir();
    // A file in the "dump_logs" subdirectory of the logs.
    static std::string getDumpLogsPath(const std::string& file_name);

    // Path utilities. Exactly one delimiter separates two non-empty parts
    // unless both carry one (then one is dropped) or one does (it stays).
    std::string joinPath(const std::string& path, const std::string& name) const;
    std::string joinPath(const std::string& path, const std::string& name1,
                         const std::string& name2) const;
    void appendPath(std::string& path, const std::string& name) const;
    // (insert a delimiter, leading characters of name to skip)
    std::pair<bool, size_t> needsDelimiter(const std::string& path, const std::string& name) const;

    std::string getBaseFileName(const std::string& filepath, bool strip_exten = false) const;
    std::string getDirName(const std::string& filepath) const;
    // Lower-case, without the dot; empty for dot names and names without one.
    std::string getExtension(const std::string& filepath) const;
    // Characters that file systems refuse in a name become "_".
    static std::string scrubFileName(const std::string& original_filename);

    // Deletes a whole tree; the number of entries removed, 0 on error.
    uint32_t deleteDirAndContents(const std::string& dir_name);
    // Names of the regular files of a directory, not recursive.
    std::vector<std::string> getFilesInDir(const std::string& dirname);

    // Appends a skin directory to the search list unless it is there already.
    void addSearchSkinDir(const std::string& skindir);
    // The existing files for a skin subdirectory and file name, least
    // specific first. Localised subdirectories are searched for their default
    // language and then the current one. A file name with ".." gives nothing.
    std::vector<std::string> findSkinnedFilenames(const std::string& subdir, const std::string& filename,
                                                  ESkinConstraint constraint = CURRENT_SKIN) const;
    // The last (most specific) and first entries of findSkinnedFilenames;
    // empty when there is none.
    std::string findSkinnedFilename(const std::string& subdir, const std::string& filename,
                                    ESkinConstraint constraint = CURRENT_SKIN) const;
    std::string findSkinnedFilenameBaseLanguage(const std::string& subdir, const std::string& filename,
                                                ESkinConstraint constraint = CURRENT_SKIN) const;
    // The first directory that holds the file, joined with it; empty dirs
    // are skipped. Empty when none holds it.
    std::string findFile(const std::string& filename, const std::vector<std::string>& search_paths) const;
    std::string findFile(const std::string& filename, const std::string& searchPath1,
                         const std::string& searchPath2, const std::string& searchPath3) const;

    // "Invalid EXePath value <n>" for values without a name.
    static std::string locationName(EXePath location);

protected:
    // An account name as a single path component: ASCII lower case, spaces
    // as "_", file-system characters scrubbed. Empty when the name cannot
    // serve as a directory name.
    static std::string accountDirName(const std::string& username);

    // The language folder of a skin subdirectory ("en", "en-us" or empty for
    // a flat one), decided from the default skin on first use and kept.
    std::string defaultLanguageFor(const std::string& subdir) const;

    std::string mAppName;
    std::string mExecutablePathAndName;
    std::string mExecutableFilename;
    std::string mExecutableDir;
    std::string mWorkingDir;
    std::string mAppRODataDir;
    std::string mOSUserDir;
    std::string mOSUserAppDir;
    std::string mMarrowUserDir;
    std::string mPerAccountChatLogsDir;
    std::string mChatLogsDir;
    std::string mCAFile;
    std::string mTempDir;
    std::string mCacheDir;
    std::string mDefaultCacheDir;
    std::string mOSCacheDir;
    std::string mDirDelimiter;
    std::string mSkinFolder;
    std::string mSkinBaseDir;
    std::string mDefaultSkinDir;
    std::string mSkinDir;
    std::string mUserDefaultSkinDir;
    std::string mUserSkinDir;
    std::vector<std::string> mSearchSkinDirs;
    std::string mLanguage;
    std::string mPluginDir;
    std::string mUserName;

    // Folder name under the system cache root.
    static const char* const OS_CACHE_FOLDER;
};

// The process-wide directory object, made by the platform part during static
// initialisation (null before that).
extern XeDir* gDirectoryp;
