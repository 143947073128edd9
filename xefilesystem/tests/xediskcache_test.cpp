#include "xediskcache.h"

#include "cachefixture.h"

#include "xeapp.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

namespace
{
const XeUUID ID_A("00000000-0000-0000-0000-0000000000aa");
const XeUUID ID_B("00000000-0000-0000-0000-0000000000bb");
const XeUUID ID_C("00000000-0000-0000-0000-0000000000cc");

class DiskCacheTest : public DiskCacheFixture
{
protected:
    // Cache files of 60 (newest), 30 and 20 (oldest) bytes, and files the
    // cache must never count or touch: a large old file without the prefix
    // and a prefixed file in a subdirectory.
    void fillCache()
    {
        writeFile(file(ID_A), 60, 10);
        writeFile(file(ID_B), 30, 100);
        writeFile(file(ID_C), 20, 1000);
        writeFile(cacheDir() + "/other.dat", 500, 5000);
        makeDir("location/ov_cache_assets/ov_cache_sub");
        writeFile(cacheDir() + "/ov_cache_sub/ov_cache_deep_0.asset", 70, 5000);
    }
    static std::string file(const XeUUID& id) { return XeDiskCache::cacheFilePath(id, XeAssetType::AT_TEXTURE); }

    void expectBystandersUntouched() const
    {
        EXPECT_TRUE(present(cacheDir() + "/other.dat"));
        EXPECT_TRUE(present(cacheDir() + "/ov_cache_sub/ov_cache_deep_0.asset"));
    }
};

TEST_F(DiskCacheTest, ConstructorMakesThePrivateDirectory)
{
    makeCache(100);
    EXPECT_EQ(XeDiskCache::cacheDir(), cacheDir());
    const auto perms = boost::filesystem::status(cacheDir()).permissions();
    EXPECT_EQ(perms & boost::filesystem::all_all, boost::filesystem::owner_all);
}

TEST_F(DiskCacheTest, FilePathIsOnePerIdWhateverTheType)
{
    makeCache(100);
    const std::string expected = cacheDir() + "/ov_cache_00000000-0000-0000-0000-0000000000aa_0.asset";
    EXPECT_EQ(XeDiskCache::cacheFilePath(ID_A, XeAssetType::AT_TEXTURE), expected);
    EXPECT_EQ(XeDiskCache::cacheFilePath(ID_A, XeAssetType::AT_SOUND), expected);
    EXPECT_NE(XeDiskCache::cacheFilePath(ID_B, XeAssetType::AT_TEXTURE), expected);
}

struct PurgeCase
{
    const char* name;
    std::uint64_t limit;
    bool keepA, keepB, keepC; // 60 newest, 30, 20 oldest
};

void PrintTo(const PurgeCase& c, std::ostream* os)
{
    *os << c.name;
}

class DiskCachePurgeTest : public DiskCacheTest, public testing::WithParamInterface<PurgeCase>
{
};

// The running total over the files, newest first, is 60, 90, 110: a file is
// deleted once the total including it passes the limit.
TEST_P(DiskCachePurgeTest, KeepsTheNewestFilesWithinTheLimit)
{
    const PurgeCase& c = GetParam();
    XeDiskCache* cache = makeCache(c.limit);
    fillCache();
    EXPECT_EQ(cache->cacheDirSize(), 110u);

    cache->purge();

    EXPECT_EQ(present(file(ID_A)), c.keepA);
    EXPECT_EQ(present(file(ID_B)), c.keepB);
    EXPECT_EQ(present(file(ID_C)), c.keepC);
    expectBystandersUntouched();
    EXPECT_EQ(cache->cacheDirSize(), (c.keepA ? 60u : 0u) + (c.keepB ? 30u : 0u) + (c.keepC ? 20u : 0u));
    EXPECT_EQ(mLog->count(XeError::LEVEL_INFO), 0u) << "debug lines without the debug switch";
}

INSTANTIATE_TEST_SUITE_P(Limits, DiskCachePurgeTest,
                         testing::Values(PurgeCase{"AboveTotalKeepsAll", 110, true, true, true},
                                         PurgeCase{"OldestGoes", 100, true, true, false},
                                         PurgeCase{"TotalEqualToLimitIsKept", 90, true, true, false},
                                         PurgeCase{"OnlyNewestFits", 89, true, false, false},
                                         PurgeCase{"NewestAloneTooBig", 59, false, false, false},
                                         PurgeCase{"ZeroKeepsNothing", 0, false, false, false}),
                         [](const testing::TestParamInfo<PurgeCase>& info) { return info.param.name; });

TEST_F(DiskCacheTest, DebugSwitchLogsEveryDecision)
{
    XeDiskCache* cache = makeCache(100, true);
    fillCache();
    const std::time_t timeC = lastWrite(file(ID_C));

    cache->purge();

    const std::vector<std::string> lines = mLog->records();
    auto has = [&](const std::string& part) {
        return std::any_of(lines.begin(), lines.end(),
                           [&](const std::string& line) { return line.find(part) != std::string::npos; });
    };
    EXPECT_TRUE(has("Total dir size before purge is 110"));
    EXPECT_TRUE(has("Purging cache to a maximum of 100 bytes"));
    EXPECT_TRUE(has("DELETE:  " + std::to_string(timeC) + "  20  " + file(ID_C) + " (110/100)"));
    EXPECT_EQ(mLog->count(XeError::LEVEL_INFO, "KEEP:  "), 2u);
    EXPECT_TRUE(has("Total dir size after purge is 90"));
    EXPECT_TRUE(has(" ms to execute for 3 files"));
    EXPECT_TRUE(has("Cache purge took "));
}

TEST_F(DiskCacheTest, MissingDirectoryIsQuietlyEmpty)
{
    XeDiskCache* cache = makeCache(10);
    boost::filesystem::remove_all(cacheDir());
    writeFile(path("location/ov_cache_stray_0.asset"), 50, 100);
    ScopedLogCapture log;

    cache->purge();
    cache->clearCache();

    EXPECT_EQ(cache->cacheDirSize(), 0u);
    EXPECT_EQ(log.size(), 0u) << testing::PrintToString(log.records());
    EXPECT_TRUE(present(path("location/ov_cache_stray_0.asset")));
}

TEST_F(DiskCacheTest, ClearDeletesOnlyCacheFiles)
{
    XeDiskCache* cache = makeCache(1000);
    fillCache();

    cache->clearCache();

    for (const XeUUID& id : {ID_A, ID_B, ID_C})
    {
        EXPECT_FALSE(present(file(id)));
    }
    expectBystandersUntouched();
    EXPECT_EQ(cache->cacheDirSize(), 0u);
}

TEST_F(DiskCacheTest, OldLayoutFilesGoOnlyFromTheCacheLocation)
{
    makeCache(1000);
    const std::vector<std::string> old = {"location/agent.inv.xesd.gz", "location/data.db2.x.1", "location/db2.x"};
    for (const std::string& name : old)
    {
        writeFile(path(name), 5);
    }
    writeFile(path("location/keep.txt"), 5);
    writeFile(cacheDir() + "/old.inv.xesd", 5);
    makeDir("location/db2.x.dir");

    XeDiskCache::removeOldVFSFiles();

    for (const std::string& name : old)
    {
        EXPECT_FALSE(exists(name)) << name;
    }
    EXPECT_TRUE(exists("location/keep.txt"));
    EXPECT_TRUE(present(cacheDir() + "/old.inv.xesd"));
    EXPECT_TRUE(exists("location/db2.x.dir"));
}

struct InfoCase
{
    const char* name;
    std::uint64_t limit;
    std::size_t used;
    const char* text;
};

void PrintTo(const InfoCase& c, std::ostream* os)
{
    *os << c.name;
}

class DiskCacheInfoTest : public DiskCacheTest, public testing::WithParamInterface<InfoCase>
{
};

TEST_P(DiskCacheInfoTest, ShowsLimitInMegabytesAndShareUsed)
{
    const InfoCase& c = GetParam();
    XeDiskCache* cache = makeCache(c.limit);
    if (c.used)
    {
        writeFile(file(ID_A), c.used);
    }
    writeFile(cacheDir() + "/other.dat", 300);
    EXPECT_EQ(cache->cacheInfo(), c.text);
}

INSTANTIATE_TEST_SUITE_P(Texts, DiskCacheInfoTest,
                         testing::Values(InfoCase{"Gigabyte", 1024ull * 1048576, 0, "Max size 1024.0 MB (0.0% used)"},
                                         InfoCase{"EighthUsed", 800, 100, "Max size 0.0 MB (12.5% used)"},
                                         InfoCase{"HalfMegabyte", 1048576, 524288, "Max size 1.0 MB (50.0% used)"},
                                         InfoCase{"ZeroLimit", 0, 0, "Max size 0.0 MB (0.0% used)"}),
                         [](const testing::TestParamInfo<InfoCase>& info) { return info.param.name; });

// The purge thread waits a minute between purges; these tests only show that
// a status change ends it. A thread that missed the change would still be
// waiting when shutdown gives up on it, which shutdown reports.
class PurgeThreadTest : public DiskCacheTest
{
protected:
    void TearDown() override
    {
        XeApp::setStatus(XeApp::APP_STATUS_STOPPED);
        DiskCacheTest::TearDown();
    }

    void shutdownAndExpectNoRunaway(XePurgeDiskCacheThread& thread)
    {
        thread.setShutdownTimeout(std::chrono::seconds(30));
        thread.shutdown();
        EXPECT_TRUE(thread.isStopped());
        EXPECT_EQ(mLog->count(XeError::LEVEL_WARN, "did not stop"), 0u);
    }
};

TEST_F(PurgeThreadTest, EndsWhenTheApplicationStopsRunning)
{
    makeCache(0);
    XeApp::setStatus(XeApp::APP_STATUS_RUNNING);
    XePurgeDiskCacheThread thread;
    EXPECT_EQ(thread.getName(), "PurgeDiskCacheThread");
    thread.start();

    XeApp::setStatus(XeApp::APP_STATUS_QUITTING);
    shutdownAndExpectNoRunaway(thread);
}

TEST_F(PurgeThreadTest, EndsAtOnceWithoutPurgingWhenNotRunning)
{
    XeDiskCache* cache = makeCache(0);
    writeFile(file(ID_A), 10);
    XeApp::setStatus(XeApp::APP_STATUS_STOPPED);
    XePurgeDiskCacheThread thread;
    thread.start();

    shutdownAndExpectNoRunaway(thread);
    EXPECT_EQ(cache->cacheDirSize(), 10u);
}
} // namespace
