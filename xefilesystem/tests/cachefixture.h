#pragma once

// A disk cache over a fresh temporary directory tree for the tests of the
// cache and its files. The cache is a parameter singleton, which can be made
// only once per process; ctest runs every test in a process of its own.

#include "testdir.h"

#include "xediskcache.h"
#include "xelogcapture.h"

#include <boost/filesystem.hpp>

#include <cstdint>
#include <ctime>
#include <fstream>
#include <memory>
#include <string>

class DiskCacheFixture : public TestDirFixture
{
protected:
    void SetUp() override
    {
        TestDirFixture::SetUp();
        if (XeDiskCache::wasDeleted())
        {
            GTEST_SKIP() << "the disk cache can be made once per process: run each test on its own";
        }
        ASSERT_TRUE(mDir->setCacheDir(path("location")));
        mLog = std::make_unique<ScopedLogCapture>();
    }
    void TearDown() override
    {
        mLog.reset();
        XeDiskCache::deleteSingleton();
        TestDirFixture::TearDown();
    }

    // The cache directory's own name holds the file prefix on purpose: only
    // the file names may decide what is a cache file.
    std::string cacheDir() const { return path("location/ov_cache_assets"); }

    XeDiskCache* makeCache(std::uint64_t max_size, bool debug = false)
    {
        return XeDiskCache::initParamSingleton(cacheDir(), max_size, debug);
    }

    // A file of the given size (filled with 'a') whose last write time is
    // the given number of seconds ago.
    static void writeFile(const std::string& file, std::size_t size, std::time_t age = 0)
    {
        std::ofstream(file, std::ios::binary) << std::string(size, 'a');
        setAge(file, age);
    }
    static void setAge(const std::string& file, std::time_t age)
    {
        boost::filesystem::last_write_time(file, std::time(nullptr) - age);
    }
    static std::time_t lastWrite(const std::string& file) { return boost::filesystem::last_write_time(file); }
    static bool present(const std::string& file) { return boost::filesystem::exists(file); }

    std::unique_ptr<ScopedLogCapture> mLog;
};
