#include "xecachefiles.h"

#include "xelogcapture.h"
#include "xetesttempdir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

TEST(CacheFileNames, GridIdsCannotLeaveTheCacheFolder)
{
    struct Case
    {
        const char* grid;
        bool production;
        const char* name;
    };
    const Case cases[] = {
        {"Bayside", true, "name.cache"},
        {"Outer.Vale-2_b", false, "name.outer.vale-2_b.cache"},
        {"../../etc/passwd", false, "name.etcpasswd.cache"},
        {"a..b", false, "name.a.b.cache"},
        {"..", false, "name._.cache"},
        {"grid one/two\\three", false, "name.gridonetwothree.cache"},
        {"", false, "name._.cache"},
        {"gr\xc3\xa9" "d", false, "name.grd.cache"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.grid);
        const std::string name = xe_cache_file_name("name", "cache", c.grid, c.production);
        EXPECT_EQ(name, c.name);
        EXPECT_EQ(name.find('/'), std::string::npos);
        EXPECT_EQ(name.find(".."), std::string::npos);
    }
}

class CacheFileTest : public LogCaptureTest
{
protected:
    void SetUp() override
    {
        LogCaptureTest::SetUp();
        ASSERT_TRUE(mDir.create("cachefiles"));
    }

    std::size_t filesInDir() const
    {
        std::size_t n = 0;
        for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(mDir.dir()))
        {
            ++n;
        }
        return n;
    }

    TempTestDir mDir;
};

TEST_F(CacheFileTest, SaveReplacesTheFileWholeAndLeavesNoTemporaryFile)
{
    const std::string path = mDir.path("avatar_name_cache.xml");
    writeTestFile(path, "old");
    EXPECT_TRUE(xe_save_cache_file(path, [](std::ostream& out) { out << "new contents"; }));
    EXPECT_EQ(readTestFile(path), "new contents");
    EXPECT_EQ(filesInDir(), 1u);

    // A folder that cannot be written keeps the old file.
    const std::string missing = mDir.path("gone/avatar_name_cache.xml");
    EXPECT_FALSE(xe_save_cache_file(missing, [](std::ostream& out) { out << "x"; }));
    EXPECT_FALSE(std::filesystem::exists(missing));
}

TEST_F(CacheFileTest, UnreadableFileIsLoggedAndKept)
{
    const std::string path = mDir.path("name.cache");
    EXPECT_FALSE(xe_load_cache_file(path, [](std::istream&) { return true; }));
    EXPECT_EQ(mCapture->count(XeError::LEVEL_WARN), 0u);

    writeTestFile(path, "<not xml");
    std::string seen;
    EXPECT_FALSE(xe_load_cache_file(path, [&](std::istream& in) {
        std::getline(in, seen);
        return false;
    }));
    EXPECT_EQ(seen, "<not xml");
    EXPECT_EQ(mCapture->count(XeError::LEVEL_WARN, "Ignoring unreadable cache file"), 1u);
    EXPECT_EQ(readTestFile(path), "<not xml");

    EXPECT_TRUE(xe_load_cache_file(path, [](std::istream&) { return true; }));
}
