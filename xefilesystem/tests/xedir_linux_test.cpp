#include "xedir_linux.h"

#include "xelogcapture.h"
#include "xetesttempdir.h"

#include <gtest/gtest.h>

#include <errno.h>
#include <fcntl.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

extern char** environ;

namespace
{
const std::string APP = "Stonebay Ruva Tivra ZAMIQ Edition";

// Sets or clears environment variables for the life of the object.
class ScopedEnv
{
public:
    ~ScopedEnv()
    {
        for (const auto& [name, value] : mSaved)
        {
            if (value)
            {
                ::setenv(name.c_str(), value->c_str(), 1);
            }
            else
            {
                ::unsetenv(name.c_str());
            }
        }
    }
    void set(const std::string& name, const std::optional<std::string>& value)
    {
        if (!mSaved.count(name))
        {
            const char* old = std::getenv(name.c_str());
            mSaved[name] = old ? std::optional<std::string>(old) : std::nullopt;
        }
        if (value)
        {
            ::setenv(name.c_str(), value->c_str(), 1);
        }
        else
        {
            ::unsetenv(name.c_str());
        }
    }

private:
    std::map<std::string, std::optional<std::string>> mSaved;
};

std::string executableDir()
{
    return std::filesystem::read_symlink("/proc/self/exe").parent_path().string();
}

// A fresh temporary root with every variable the directory object reads
// cleared, so that each test states its own environment.
class LinuxDirTest : public testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(mTemp.create("xedirlinux"));
        for (const char* name : {"APPDATA", "LOCALAPPDATA", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "HOME"})
        {
            mEnv.set(name, std::nullopt);
        }
        mEnv.set("TMPDIR", mRoot + "/tmp/");
        makeDir("tmp");
    }
    void TearDown() override
    {
        std::error_code ec;
        std::filesystem::permissions(mRoot, std::filesystem::perms::owner_all, ec);
        mTemp.remove();
    }

    std::string path(const std::string& relative) const { return mRoot + "/" + relative; }
    void makeDir(const std::string& relative) const { std::filesystem::create_directories(path(relative)); }
    void makeFile(const std::string& relative) const { std::ofstream(path(relative)) << "x"; }

    TempTestDir mTemp;
    const std::string& mRoot = mTemp.dir();
    ScopedEnv mEnv;
};

TEST_F(LinuxDirTest, UserRootsFromXdgOrTemp)
{
    struct Case
    {
        const char* what;
        std::vector<std::pair<const char*, const char*>> env; // "@" stands for the root
        std::vector<const char*> dirs;                         // made beforehand
        const char* user_dir;
        const char* cache_dir;
    } cases[] = {
        {"Windows variables ignored",
         {{"APPDATA", "@/roaming"}, {"LOCALAPPDATA", "@/local"}, {"HOME", "@/home"}},
         {"roaming", "local", "home"},
         "@/home/.config",
         "@/home/.cache"},
        {"XDG variable made when missing, default for the other",
         {{"XDG_CONFIG_HOME", "@/conf"}, {"HOME", "@/home"}},
         {"home"},
         "@/conf",
         "@/home/.cache"},
        {"XDG defaults under HOME", {{"HOME", "@/home"}}, {"home"}, "@/home/.config", "@/home/.cache"},
        {"relative XDG value ignored",
         {{"XDG_CONFIG_HOME", "conf"}, {"XDG_CACHE_HOME", "@/xcache"}, {"HOME", "@/home"}},
         {"home"},
         "@/home/.config",
         "@/xcache"},
        {"nothing available", {}, {}, "@/tmp", "@/tmp"},
        {"XDG folder that cannot be made",
         {{"XDG_CONFIG_HOME", "@/no/conf"}, {"XDG_CACHE_HOME", "@/xcache"}},
         {},
         "@/tmp",
         "@/xcache"},
    };
    const auto expand = [this](std::string text) {
        if (!text.empty() && text[0] == '@')
        {
            text.replace(0, 1, mRoot);
        }
        return text;
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        ScopedEnv env;
        for (const auto& [name, value] : c.env)
        {
            env.set(name, expand(value));
        }
        for (const char* dir : c.dirs)
        {
            makeDir(dir);
        }
        const auto snapshot = [] {
            std::string text;
            for (const char* name : {"APPDATA", "LOCALAPPDATA", "XDG_CONFIG_HOME", "XDG_CACHE_HOME"})
            {
                const char* value = std::getenv(name);
                text += std::string(name) + "=" + (value ? value : "(unset)") + ";";
            }
            return text;
        };
        const std::string before = snapshot();
        XeDir_Linux dir;
        EXPECT_EQ(dir.getOSUserDir(), expand(c.user_dir));
        EXPECT_EQ(dir.getOSCacheDir(), expand(c.cache_dir));
        EXPECT_EQ(dir.getTempDir(), mRoot + "/tmp");
        EXPECT_EQ(dir.getDefaultCacheDir(), expand(c.cache_dir) + "/" + APP);
        EXPECT_TRUE(std::filesystem::is_directory(dir.getDefaultCacheDir()));
        // The environment is read, never written back.
        EXPECT_EQ(snapshot(), before);
        std::filesystem::remove_all(path("tmp/" + APP));
    }
}

TEST_F(LinuxDirTest, InitAppDirsMakesTheStandardDirectories)
{
    mEnv.set("XDG_CONFIG_HOME", path("config"));
    mEnv.set("XDG_CACHE_HOME", path("cache"));

    XeDir_Linux dir;
    const std::string cache = path("cache/" + APP);
    EXPECT_EQ(dir.getDefaultCacheDir(), cache);
    // The XDG folders and the cache folder are the user's alone.
    for (const std::string& made : {path("config"), path("cache"), cache})
    {
        struct stat st{};
        ASSERT_EQ(::stat(made.c_str(), &st), 0) << made;
        EXPECT_EQ(st.st_mode & 0777, 0700u) << made;
    }

    dir.initAppDirs(APP);
    const std::string app_dir = path("config/" + APP);
    EXPECT_EQ(dir.getAppName(), APP);
    EXPECT_EQ(dir.getOSUserAppDir(), app_dir);
    EXPECT_EQ(dir.getExpandedFilename(Xe_PATH_USER_SETTINGS, "settings.xml"), app_dir + "/user_settings/settings.xml");
    EXPECT_EQ(dir.getExpandedFilename(Xe_PATH_LOGS, "a.log"), app_dir + "/logs/a.log");
    EXPECT_EQ(dir.getCacheDir(), cache);
    for (const std::string& made : {app_dir, app_dir + "/user_settings", app_dir + "/logs", cache})
    {
        EXPECT_TRUE(std::filesystem::is_directory(made)) << made;
    }
    EXPECT_EQ(dir.getCAFile(), executableDir() + "/ca-bundle.crt");
    EXPECT_EQ(dir.getPluginLauncher(), executableDir() + "/OVPlugin");
    EXPECT_EQ(dir.getPluginFilename("media_plugin_x"), executableDir() + "/xeplugin/media_plugin_x.so");
    EXPECT_EQ(dir.getPluginDir(), executableDir() + "/xeplugin");

    // A read-only data directory given by the application replaces the found one.
    dir.initAppDirs(APP, path("data"));
    EXPECT_EQ(dir.getAppRODataDir(), path("data"));
    EXPECT_EQ(dir.getSkinBaseDir(), path("data/skins"));
}

TEST_F(LinuxDirTest, UserPathsFallBackToTheRootWhenTheAppDirCannotBeMade)
{
    std::vector<std::pair<std::string, std::string>> cases;
    // Files in place of the folders defeat mkdir even for root.
    makeDir("blocked");
    makeFile("blocked/" + APP);
    makeFile("blocked/logs");
    cases.emplace_back("files in place of the folders", path("blocked"));
    if (::geteuid() != 0)
    {
        makeDir("readonly");
        std::filesystem::permissions(path("readonly"), std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
        cases.emplace_back("read-only parent", path("readonly"));
    }
    for (const auto& [what, root] : cases)
    {
        SCOPED_TRACE(what);
        ScopedEnv env;
        env.set("XDG_CONFIG_HOME", root);
        XeDir_Linux dir;
        ScopedLogCapture log;
        dir.initAppDirs(APP);
        EXPECT_EQ(dir.getOSUserAppDir(), root);
        EXPECT_EQ(dir.getExpandedFilename(Xe_PATH_USER_SETTINGS, "settings.xml"), root + "/user_settings/settings.xml");
        EXPECT_EQ(dir.getExpandedFilename(Xe_PATH_LOGS, ""), root + "/logs/");
        EXPECT_EQ(log.count(XeError::LEVEL_WARN, "Couldn't create app user dir " + root + "/" + APP), 1u);
        EXPECT_EQ(log.count(XeError::LEVEL_WARN, "Default to base dir" + root), 1u);
        EXPECT_EQ(log.count(XeError::LEVEL_WARN, "Couldn't create Xe_PATH_LOGS dir " + root + "/logs/"), 1u);
    }
}

TEST_F(LinuxDirTest, ReadOnlyDataIsTheWorkingDirWhenItHoldsSkins)
{
    const std::filesystem::path previous = std::filesystem::current_path();
    makeDir("withskins/skins");
    makeDir("plain");
    struct
    {
        const char* cwd;
        std::string ro_dir;
    } cases[] = {{"withskins", path("withskins")}, {"plain", executableDir()}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.cwd);
        std::filesystem::current_path(path(c.cwd));
        XeDir_Linux dir;
        EXPECT_EQ(dir.getWorkingDir(), path(c.cwd));
        EXPECT_EQ(dir.getCurPath(), path(c.cwd));
        EXPECT_EQ(dir.getAppRODataDir(), c.ro_dir);
        EXPECT_EQ(dir.getSkinBaseDir(), c.ro_dir + "/skins");
        EXPECT_EQ(dir.getExecutableDir(), executableDir());
        EXPECT_EQ(dir.getExecutablePathAndName(), executableDir() + "/" + dir.getExecutableFilename());
    }
    std::filesystem::current_path(previous);
}

TEST_F(LinuxDirTest, ListingReturnsEachEntryOnceThenStartsOver)
{
    makeDir("list/sub");
    for (const char* name : {"list/a", "list/b.txt", "list/c.txt", "list/.hidden"})
    {
        makeFile(name);
    }
    XeDir_Linux dir;
    const std::string listed = path("list/");

    const auto listAll = [&](const std::string& mask) {
        std::multiset<std::string> names;
        std::string name = "stale";
        while (dir.getNextFileInDir(listed, mask, name))
        {
            names.insert(name);
        }
        EXPECT_EQ(name, "");
        return names;
    };
    const std::multiset<std::string> all{".hidden", "a", "b.txt", "c.txt", "sub"};
    EXPECT_EQ(listAll("*"), all);
    EXPECT_EQ(listAll("*"), all) << "a finished listing starts over";
    EXPECT_EQ(listAll("*.txt"), (std::multiset<std::string>{"b.txt", "c.txt"}));

    // Switching patterns restarts the listing of the first one.
    std::string first;
    std::string other;
    ASSERT_TRUE(dir.getNextFileInDir(listed, "*", first));
    ASSERT_TRUE(dir.getNextFileInDir(listed, "a", other));
    EXPECT_EQ(other, "a");
    EXPECT_EQ(listAll("*"), all);

    // A directory that cannot be opened answers false, also when asked again.
    std::string name;
    EXPECT_FALSE(dir.getNextFileInDir(path("missing/"), "*", name));
    makeDir("missing");
    makeFile("missing/f");
    EXPECT_FALSE(dir.getNextFileInDir(path("missing/"), "*", name));
    EXPECT_TRUE(dir.getNextFileInDir(listed, "a", name));
}

TEST_F(LinuxDirTest, FileExistsForFilesAndDirectories)
{
    makeDir("d");
    makeFile("d/f");
    XeDir_Linux dir;
    EXPECT_TRUE(dir.fileExists(path("d")));
    EXPECT_TRUE(dir.fileExists(path("d/f")));
    EXPECT_FALSE(dir.fileExists(path("d/g")));
    EXPECT_FALSE(dir.fileExists(""));
}

TEST(LinuxDirProcess, TheProcessObjectIsMadeBeforeMain)
{
    ASSERT_NE(gDirectoryp, nullptr);
    EXPECT_NE(dynamic_cast<XeDir_Linux*>(gDirectoryp), nullptr);
    EXPECT_EQ(gDirectoryp->getDirDelimiter(), "/");
}

// The early log is decided once per process, during static initialisation,
// so it is checked in a fresh copy of this program that only lists its tests.
TEST_F(LinuxDirTest, EarlyLogGoesToThePrelogFile)
{
    makeDir("roaming");
    const std::string log_file = path("prelog.txt");
    const std::string cache_home = "relative/cache";
    std::ofstream(log_file) << "before\n";

    std::vector<std::string> env_strings;
    for (char** e = environ; *e; ++e)
    {
        const std::string entry = *e;
        const std::string name = entry.substr(0, entry.find('='));
        if (name != "PRELOG" && name != "APPDATA" && name != "LOCALAPPDATA" && name != "XDG_CONFIG_HOME" &&
            name != "XDG_CACHE_HOME" && name != "HOME")
        {
            env_strings.push_back(entry);
        }
    }
    // The Windows variables are set to show that they are not read. Without
    // HOME, the relative cache value leaves no cache folder.
    env_strings.push_back("PRELOG=" + log_file);
    env_strings.push_back("APPDATA=" + path("roaming"));
    env_strings.push_back("LOCALAPPDATA=" + path("gone"));
    env_strings.push_back("XDG_CONFIG_HOME=" + path("xconfig"));
    env_strings.push_back("XDG_CACHE_HOME=" + cache_home);
    std::vector<char*> envp;
    for (std::string& s : env_strings)
    {
        envp.push_back(s.data());
    }
    envp.push_back(nullptr);

    std::string exe = "/proc/self/exe";
    std::string list = "--gtest_list_tests";
    std::string filter = "--gtest_filter=None";
    char* argv[] = {exe.data(), list.data(), filter.data(), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    ASSERT_EQ(::posix_spawn(&pid, exe.c_str(), &actions, nullptr, argv, envp.data()), 0);
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

    std::ifstream in(log_file);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);)
    {
        lines.push_back(line);
    }
    const std::vector<std::string> expected{
        "before",
        std::string(72, '='),
        "XDG_CONFIG_HOME folder returned 0",
        "mOSUserDir='" + path("xconfig") + "'",
        "XDG_CACHE_HOME folder returned " + std::to_string(-ENOENT),
    };
    EXPECT_EQ(lines, expected);
}
} // namespace
