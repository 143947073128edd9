#include "xedir.h"

#include "testdir.h"

#include "xelogcapture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace
{
struct JoinCase
{
    const char* path;
    const char* name;
    const char* joined;
};

TEST(DirPaths, JoinUsesExactlyOneDelimiterBetweenParts)
{
    TestDir dir("/r");
    const JoinCase cases[] = {
        {"/a", "b", "/a/b"},  {"/a/", "/b", "/a/b"}, {"", "b", "b"},     {"/a", "", "/a"},
        {"/a/", "b", "/a/b"}, {"/a", "/b", "/a/b"},  {"", "/b", "/b"},   {"/", "/", "/"},
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ(dir.joinPath(c.path, c.name), c.joined) << c.path << " + " << c.name;
    }
    EXPECT_EQ(dir.joinPath("/a", "b", "c"), "/a/b/c");
    EXPECT_EQ(dir.joinPath("/a", "", "c"), "/a/c");
    EXPECT_EQ(dir.needsDelimiter("/a/", "/b"), std::make_pair(false, size_t(1)));
    EXPECT_EQ(dir.needsDelimiter("/a", "b"), std::make_pair(true, size_t(0)));

    std::string appended = "/x/";
    dir.appendPath(appended, "/y");
    EXPECT_EQ(appended, "/x/y");
}

TEST(DirPaths, PathPiecesAndScrubbing)
{
    TestDir dir("/r");
    struct
    {
        const char* path;
        const char* base;
        const char* stripped;
        const char* dirname;
        const char* ext;
    } cases[] = {
        {"a/b.c.d", "b.c.d", "b.c", "a", "d"},
        {".hidden", ".hidden", ".hidden", "", ""},
        {"IMG.TGA", "IMG.TGA", "IMG", "", "tga"},
        {".profile", ".profile", ".profile", "", ""},
        {"noext", "noext", "noext", "", ""},
        {"/x/y/", "", "", "/x/y", ""},
        {"/x.d/y", "y", "y", "/x.d", ""},
        {"", "", "", "", ""},
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ(dir.getBaseFileName(c.path), c.base) << c.path;
        EXPECT_EQ(dir.getBaseFileName(c.path, true), c.stripped) << c.path;
        EXPECT_EQ(dir.getDirName(c.path), c.dirname) << c.path;
        EXPECT_EQ(dir.getExtension(c.path), c.ext) << c.path;
    }
    EXPECT_EQ(XeDir::scrubFileName("a:b?c"), "a_b_c");
    EXPECT_EQ(XeDir::scrubFileName("\\/:*?\"<>|ok"), "_________ok");
}

TEST(DirPaths, LocationNames)
{
    EXPECT_EQ(XeDir::locationName(Xe_PATH_LOGS), "Xe_PATH_LOGS");
    EXPECT_EQ(XeDir::locationName(Xe_PATH_LAST), "Xe_PATH_LAST");
    EXPECT_EQ(XeDir::locationName(static_cast<EXePath>(13)), "Invalid EXePath value 13");
    // The dump location has no name of its own in log lines.
    EXPECT_EQ(XeDir::locationName(Xe_PATH_DUMP), "Invalid EXePath value 19");
    EXPECT_EQ(XeDir::locationName(static_cast<EXePath>(-4)), "Invalid EXePath value -4");
}

using DirLayout = TestDirFixture;

TEST_F(DirLayout, ExpandsLocationsUnderTheirRoots)
{
    const std::string app = mRoot + "/user/App";
    EXPECT_EQ(mDir->getExpandedFilename(Xe_PATH_USER_SETTINGS, "settings.xml"), app + "/user_settings/settings.xml");
    EXPECT_EQ(mDir->getExpandedFilename(Xe_PATH_APP_SETTINGS, "shaders", "a.glsl"),
              mRoot + "/ro/app_settings/shaders/a.glsl");
    EXPECT_EQ(mDir->getExpandedFilename(Xe_PATH_CHARACTER, "x", "y", "z.xml"), mRoot + "/ro/character/x/y/z.xml");
    EXPECT_EQ(mDir->getExpandedFilename(Xe_PATH_FONTS, "f.ttf"), mRoot + "/ro/fonts/f.ttf");
    EXPECT_EQ(mDir->getExpandedFilename(Xe_PATH_HELP, "h"), "help/h");
    EXPECT_EQ(mDir->getExpandedFilename(Xe_PATH_TEMP, "t"), mRoot + "/tmp/t");
    // An empty file name leaves exactly one trailing delimiter.
    EXPECT_EQ(mDir->getExpandedFilename(Xe_PATH_LOGS, ""), app + "/logs/");
}

TEST_F(DirLayout, EmptyPrefixWarnsExceptForAccountLocations)
{
    ScopedLogCapture log;
    EXPECT_EQ(mDir->getExpandedFilename(Xe_PATH_NONE, "x"), "/x");
    EXPECT_EQ(log.count(XeError::LEVEL_WARN, "Xe_PATH_NONE, '', '', 'x': prefix is empty, possible bad filename"), 1u);
    EXPECT_EQ(mDir->getExpandedFilename(Xe_PATH_NONE, ""), "");
    EXPECT_EQ(log.count(XeError::LEVEL_WARN), 2u);

    // Before login the per-account locations give nothing, quietly.
    EXPECT_EQ(mDir->getExpandedFilename(Xe_PATH_PER_OV_ACCOUNT, "filters.xml"), "");
    EXPECT_EQ(mDir->getExpandedFilename(Xe_PATH_PER_ACCOUNT_CHAT_LOGS, "conversation.log"), "");
    EXPECT_EQ(log.count(XeError::LEVEL_WARN), 2u);
}

TEST_F(DirLayout, AccountNamesBecomeOneLowerCaseComponent)
{
    mDir->setMarrowUserDir("Ann Lee");
    EXPECT_EQ(mDir->getMarrowUserDir(), mRoot + "/user/App/ann_lee");
    EXPECT_EQ(mDir->getExpandedFilename(Xe_PATH_PER_OV_ACCOUNT, "filters.xml"),
              mRoot + "/user/App/ann_lee/filters.xml");

    // Delimiters cannot lead out of the user directory.
    mDir->setMarrowUserDir("../Evil/x");
    EXPECT_EQ(mDir->getMarrowUserDir(), mRoot + "/user/App/.._evil_x");

    mDir->setChatLogsDir(mRoot + "/chat");
    mDir->setPerAccountChatLogsDir("Ann Lee");
    EXPECT_EQ(mDir->getUserName(), "ann_lee");
    EXPECT_EQ(mDir->getPerAccountChatLogsDir(), mRoot + "/chat/ann_lee");
}

TEST_F(DirLayout, RefusedAccountNamesLeaveTheDirectoriesAlone)
{
    mDir->setMarrowUserDir("Ann Lee");
    mDir->setChatLogsDir(mRoot + "/chat");
    mDir->setPerAccountChatLogsDir("Ann Lee");

    ScopedLogCapture log;
    for (const char* name : {"", ".", ".."})
    {
        mDir->setMarrowUserDir(name);
        mDir->setPerAccountChatLogsDir(name);
    }
    mDir->setChatLogsDir("");
    EXPECT_EQ(mDir->getMarrowUserDir(), mRoot + "/user/App/ann_lee");
    EXPECT_EQ(mDir->getPerAccountChatLogsDir(), mRoot + "/chat/ann_lee");
    EXPECT_EQ(mDir->getChatLogsDir(), mRoot + "/chat");
    EXPECT_EQ(log.count(XeError::LEVEL_WARN, "NULL name for XeDir::setMarrowUserDir"), 1u);
    EXPECT_EQ(log.count(XeError::LEVEL_WARN, "NULL name for XeDir::setPerAccountChatLogsDir"), 1u);
    EXPECT_EQ(log.count(XeError::LEVEL_WARN, "Invalid name for XeDir::setChatLogsDir"), 1u);
    EXPECT_EQ(log.count(XeError::LEVEL_WARN, "Invalid name for XeDir::set"), 5u);
}

TEST_F(DirLayout, CacheDirectoryChoiceAndFallbacks)
{
    // No default: the system cache root with the folder name.
    EXPECT_EQ(mDir->getCacheDir(), mRoot + "/local/Tivra");
    mDir->setOSCacheDir("");
    EXPECT_EQ(mDir->getCacheDir(), mRoot + "/user/App/cache");
    mDir->setOSUserAppDir("");
    EXPECT_EQ(mDir->buildOSCacheDir(), "data");

    mDir->setDefaultCacheDir(mRoot + "/defcache");
    ASSERT_TRUE(mDir->setCacheDir(path("mine")));
    EXPECT_TRUE(std::filesystem::is_directory(path("mine")));
    EXPECT_FALSE(exists("mine/temp")); // the probe is gone
    EXPECT_EQ(mDir->getExpandedFilename(Xe_PATH_CACHE, "c"), path("mine") + "/c");
    EXPECT_EQ(mDir->getCacheDir(true), mRoot + "/defcache");

    // A directory that cannot be made keeps the old choice.
    makeFile("plain");
    EXPECT_FALSE(mDir->setCacheDir(path("plain/sub")));
    EXPECT_EQ(mDir->getCacheDir(), path("mine"));

    EXPECT_TRUE(mDir->setCacheDir(""));
    EXPECT_EQ(mDir->getCacheDir(), mRoot + "/defcache");
}

TEST_F(DirLayout, TempAndDumpPaths)
{
    const std::regex temp_name(mRoot + "/tmp/[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}\\.tmp");
    const std::string t1 = mDir->getTempFilename();
    EXPECT_TRUE(std::regex_match(t1, temp_name)) << t1;
    EXPECT_NE(t1, mDir->getTempFilename());

    EXPECT_EQ(XeDir::getDumpLogsPath("a.log"), mRoot + "/user/App/logs/dump_logs/a.log");

    makeDir("user/App/logs");
    // The dump directory is made once per run; a test process may already
    // have one from another directory object.
    const bool had_dump_dir = XeDir::hasDumpDir();
    const std::string dump = XeDir::getDumpDir();
    EXPECT_TRUE(XeDir::hasDumpDir());
    EXPECT_EQ(XeDir::getDumpDir(), dump);
    if (!had_dump_dir)
    {
        EXPECT_EQ(dump.rfind(mRoot + "/user/App/logs/dump-", 0), 0u) << dump;
        EXPECT_TRUE(std::filesystem::is_directory(dump));
        EXPECT_EQ(mDir->getExpandedFilename(Xe_PATH_DUMP, "f"), dump + "/f");
    }
}

TEST_F(DirLayout, DeleteFilesInDirCountsDirectoriesButKeepsThem)
{
    makeDir("c/sub");
    makeFile("c/one");
    makeFile("c/two.tmp");
    makeFile("c/.hidden");

    EXPECT_EQ(mDir->deleteFilesInDir(path("c"), "*.tmp"), 1u);
    EXPECT_TRUE(exists("c/one"));
    EXPECT_FALSE(exists("c/two.tmp"));

    makeFile("c/two.tmp");
    EXPECT_EQ(mDir->deleteFilesInDir(path("c"), "*"), 3u);
    EXPECT_TRUE(exists("c/sub"));
    EXPECT_FALSE(exists("c/one"));
    EXPECT_FALSE(exists("c/two.tmp"));
    EXPECT_TRUE(exists("c/.hidden")); // "*" leaves hidden names alone

    ScopedLogCapture log;
    EXPECT_EQ(mDir->deleteFilesInDir(path("missing"), "*"), 0u);
    EXPECT_EQ(log.size(), 0u);
}

TEST_F(DirLayout, DeleteDirAndContents)
{
    EXPECT_EQ(mDir->deleteDirAndContents(path("missing")), 0u);

    makeDir("empty");
    EXPECT_EQ(mDir->deleteDirAndContents(path("empty")), 0u);
    EXPECT_FALSE(exists("empty"));

    makeDir("tree/a/b");
    makeFile("tree/f");
    makeFile("tree/a/b/g");
    // tree, a, b, f and g.
    EXPECT_EQ(mDir->deleteDirAndContents(path("tree")), 5u);
    EXPECT_FALSE(exists("tree"));
}

TEST_F(DirLayout, GetFilesInDirListsRegularFilesOnly)
{
    makeDir("l/sub");
    makeFile("l/a");
    makeFile("l/.b");
    const auto names = mDir->getFilesInDir(path("l"));
    EXPECT_EQ(std::set<std::string>(names.begin(), names.end()), (std::set<std::string>{"a", ".b"}));
    EXPECT_TRUE(mDir->getFilesInDir(path("l/a")).empty());
    EXPECT_TRUE(mDir->getFilesInDir(path("nothing")).empty());
}

TEST_F(DirLayout, DumpCurrentDirectoriesWritesEveryLineAtTheLevel)
{
    ScopedLogCapture log;
    mDir->dumpCurrentDirectories(1);
    EXPECT_EQ(log.count(XeError::LEVEL_INFO), 15u);
    EXPECT_EQ(log.count(XeError::LEVEL_INFO, "  OSUserAppDir:          " + mRoot + "/user/App"), 1u);
    EXPECT_EQ(log.count(XeError::LEVEL_INFO, "  CurPath:               " + mRoot), 1u);

    // An error-level dump would end the program after its heading.
    mDir->dumpCurrentDirectories(3);
    EXPECT_EQ(log.count(XeError::LEVEL_WARN), 15u);
}

// The application skins are <root>/ro/skins, seeded with the skeleton default
// skin; the user's skins are <root>/user/App/skins.
class SkinSearch : public TestDirFixture
{
protected:
    void SetUp() override
    {
        TestDirFixture::SetUp();
        makeDir("ro/skins");
        std::filesystem::copy(XE_TEST_DATA_DIR "/skins/default", path("ro/skins/default"),
                              std::filesystem::copy_options::recursive);
    }
    // Paths relative to the root, for short expectations.
    std::vector<std::string> find(const std::string& subdir, const std::string& file,
                                  XeDir::ESkinConstraint constraint) const
    {
        std::vector<std::string> found = mDir->findSkinnedFilenames(subdir, file, constraint);
        for (std::string& f : found)
        {
            EXPECT_EQ(f.rfind(mRoot + "/", 0), 0u) << f;
            f.erase(0, mRoot.size() + 1);
        }
        return found;
    }
    using Paths = std::vector<std::string>;
};

TEST_F(SkinSearch, SearchListRunsFromApplicationDefaultToUserSkin)
{
    EXPECT_TRUE(mDir->findSkinnedFilenames(XeDir::SUBDIR_XUI, "strings.xml").empty())
        << "nothing is searched before a skin is set";

    mDir->setSkinFolder("default", "en");
    mDir->setSkinFolder("default", "en");
    EXPECT_EQ(mDir->getSearchSkinDirs(), (Paths{path("ro/skins/default"), path("user/App/skins/default")}));
    EXPECT_EQ(mDir->getSkinDir(), mDir->getDefaultSkinDir());

    mDir->setSkinFolder("dark", "fr");
    mDir->setSkinFolder("dark", "fr");
    EXPECT_EQ(mDir->getSkinFolder(), "dark");
    EXPECT_EQ(mDir->getLanguage(), "fr");
    EXPECT_EQ(mDir->getSearchSkinDirs(), (Paths{path("ro/skins/default"), path("ro/skins/dark"),
                                                path("user/App/skins/default"), path("user/App/skins/dark")}));
    EXPECT_EQ(mDir->getUserSkinDir(), path("user/App/skins/dark"));

    mDir->addSearchSkinDir(path("ro/skins/dark"));
    mDir->addSearchSkinDir(path("extra"));
    EXPECT_EQ(mDir->getSearchSkinDirs().size(), 5u);
    EXPECT_EQ(mDir->getSearchSkinDirs().back(), path("extra"));
}

TEST_F(SkinSearch, LocalisedFilesComeFromEachSkinInOrder)
{
    makeDir("user/App/skins/default/xui/en");
    makeFile("user/App/skins/default/xui/en/strings.xml");
    // A search before the skin is set finds nothing and must not fix the
    // language layout of "xui" for the rest of the run.
    EXPECT_TRUE(mDir->findSkinnedFilenames(XeDir::SUBDIR_XUI, "strings.xml", XeDir::ALL_SKINS).empty());
    mDir->setSkinFolder("default", "en");
    EXPECT_EQ(find(XeDir::SUBDIR_XUI, "strings.xml", XeDir::ALL_SKINS),
              (Paths{"ro/skins/default/xui/en/strings.xml", "user/App/skins/default/xui/en/strings.xml"}));
    EXPECT_EQ(find(XeDir::SUBDIR_XUI, "strings.xml", XeDir::CURRENT_SKIN),
              (Paths{"user/App/skins/default/xui/en/strings.xml"}));
    EXPECT_EQ(mDir->findSkinnedFilenameBaseLanguage(XeDir::SUBDIR_XUI, "strings.xml", XeDir::ALL_SKINS),
              path("ro/skins/default/xui/en/strings.xml"));
    EXPECT_EQ(mDir->findSkinnedFilename(XeDir::SUBDIR_XUI, "strings.xml", XeDir::ALL_SKINS),
              path("user/App/skins/default/xui/en/strings.xml"));

    // French in the "dark" skin: the most specific English file, then the
    // most specific French one.
    makeDir("ro/skins/default/xui/fr");
    makeFile("ro/skins/default/xui/fr/strings.xml");
    makeDir("ro/skins/dark/xui/fr");
    makeFile("ro/skins/dark/xui/fr/strings.xml");
    mDir->setSkinFolder("dark", "fr");
    EXPECT_EQ(find(XeDir::SUBDIR_XUI, "strings.xml", XeDir::CURRENT_SKIN),
              (Paths{"user/App/skins/default/xui/en/strings.xml", "ro/skins/dark/xui/fr/strings.xml"}));
    EXPECT_EQ(find(XeDir::SUBDIR_XUI, "strings.xml", XeDir::ALL_SKINS),
              (Paths{"ro/skins/default/xui/en/strings.xml", "ro/skins/default/xui/fr/strings.xml",
                     "ro/skins/dark/xui/fr/strings.xml", "user/App/skins/default/xui/en/strings.xml"}));
    EXPECT_EQ(mDir->findSkinnedFilenameBaseLanguage(XeDir::SUBDIR_XUI, "strings.xml"),
              path("user/App/skins/default/xui/en/strings.xml"));
    EXPECT_EQ(mDir->findSkinnedFilename(XeDir::SUBDIR_XUI, "strings.xml"), path("ro/skins/dark/xui/fr/strings.xml"));

    EXPECT_TRUE(mDir->findSkinnedFilenames(XeDir::SUBDIR_XUI, "absent.xml", XeDir::ALL_SKINS).empty());
    EXPECT_EQ(mDir->findSkinnedFilename(XeDir::SUBDIR_XUI, "absent.xml"), "");
    EXPECT_EQ(mDir->findSkinnedFilenameBaseLanguage(XeDir::SUBDIR_XUI, "absent.xml"), "");
}

TEST_F(SkinSearch, UnlocalisedDirectoriesHaveNoLanguageLevel)
{
    // Each subdirectory's layout is decided once per process, so every case
    // uses a name of its own.
    makeDir("ro/skins/default/textures/en");
    makeFile("ro/skins/default/textures/en/inner.png");
    makeDir("user/App/skins/default/textures");
    makeFile("user/App/skins/default/textures/textures.xml");
    makeDir("ro/skins/default/flatdir");
    makeFile("ro/skins/default/flatdir/x.xml");
    makeDir("ro/skins/default/usdir/en-us");
    makeFile("ro/skins/default/usdir/en-us/y.xml");
    makeDir("ro/skins/default/usdir/fr");
    makeFile("ro/skins/default/usdir/fr/y.xml");
    mDir->setSkinFolder("default", "fr");

    struct
    {
        const char* subdir;
        const char* file;
        Paths all;
    } cases[] = {
        {XeDir::SUBDIR_TEXTURES, "textures.xml",
         {"ro/skins/default/textures/textures.xml", "user/App/skins/default/textures/textures.xml"}},
        {XeDir::SUBDIR_TEXTURES, "inner.png", {}},
        {XeDir::SUBDIR_SKIN_ROOT, "colors.xml", {"ro/skins/default/colors.xml"}},
        {"flatdir", "x.xml", {"ro/skins/default/flatdir/x.xml"}},
        {"usdir", "y.xml", {"ro/skins/default/usdir/en-us/y.xml", "ro/skins/default/usdir/fr/y.xml"}},
        // Only the file name is screened for "..".
        {"xui/../xui", "strings.xml", {"ro/skins/default/xui/../xui/en/strings.xml"}},
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ(find(c.subdir, c.file, XeDir::ALL_SKINS), c.all) << c.subdir << " " << c.file;
    }
}

TEST_F(SkinSearch, RelativeFileNamesAreRefused)
{
    makeFile("ro/skins/x.xml");
    mDir->setSkinFolder("default", "en");
    for (const char* name : {"../x.xml", "..", "a..b"})
    {
        ScopedLogCapture log;
        EXPECT_TRUE(mDir->findSkinnedFilenames(XeDir::SUBDIR_SKIN_ROOT, name, XeDir::ALL_SKINS).empty()) << name;
        EXPECT_EQ(log.count(XeError::LEVEL_WARN, std::string("Ignoring potentially relative filename '") + name + "'"),
                  1u);
    }
}

TEST_F(SkinSearch, ConcurrentFirstSearchesOfManySubdirectories)
{
    mDir->setSkinFolder("default", "en");
    constexpr int kThreads = 6;
    constexpr int kDirs = 60;
    for (int i = 0; i < kDirs; ++i)
    {
        makeDir("ro/skins/default/conc" + std::to_string(i) + "/en");
        makeFile("ro/skins/default/conc" + std::to_string(i) + "/en/f.xml");
    }
    std::vector<std::thread> threads;
    std::atomic<int> found{0};
    for (int t = 0; t < kThreads; ++t)
    {
        threads.emplace_back([&, t] {
            for (int i = 0; i < kDirs; ++i)
            {
                const int d = (i + t * 7) % kDirs;
                found += mDir->findSkinnedFilenames("conc" + std::to_string(d), "f.xml").size() == 1 ? 1 : 0;
            }
        });
    }
    for (auto& thread : threads)
    {
        thread.join();
    }
    EXPECT_EQ(found.load(), kThreads * kDirs);
}

TEST_F(DirLayout, FindFileTakesTheFirstDirectoryHoldingTheFile)
{
    makeDir("a");
    makeDir("b");
    makeFile("b/f");
    EXPECT_EQ(mDir->findFile("f", {"", path("a"), path("b")}), path("b/f"));
    EXPECT_EQ(mDir->findFile("f", "", path("a"), path("b")), path("b/f"));
    EXPECT_EQ(mDir->findFile("f", {path("a")}), "");
    EXPECT_EQ(mDir->findFile("", {"", path("a")}), path("a"));
    EXPECT_EQ(mDir->findFile("g", "", "", ""), "");
}
} // namespace
