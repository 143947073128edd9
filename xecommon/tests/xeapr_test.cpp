#include "xeapr.h"
#include "xetestapp.h"

#include "xelogcapture.h"
#include "xetesttempdir.h"

#include <gtest/gtest.h>

#include <apr_errno.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace
{
class AprTest : public LogCaptureTest
{
protected:
    void SetUp() override
    {
        LogCaptureTest::SetUp();
        xe_init_apr();
        ASSERT_TRUE(mDir.create("xeapr"));
    }
    void TearDown() override
    {
        xe_cleanup_apr();
        mDir.remove();
        LogCaptureTest::TearDown();
    }

    std::string path(const std::string& name) const { return mDir.path(name); }

    // How many captured messages start with the text.
    int countStartingWith(const std::string& text) const
    {
        int n = 0;
        for (const auto& m : messages())
        {
            n += m.rfind(text, 0) == 0 ? 1 : 0;
        }
        return n;
    }

    static std::int32_t activeUsersOfFilePool() { return XeAPRFile::sAPRFilePoolp->getNumActiveRef(); }

    TempTestDir mDir;
};

using AprDeathTest = AprTest;

// Counts how often the APR pool it is registered on is cleared or destroyed.
apr_status_t countCleanup(void* counter)
{
    ++*static_cast<int*>(counter);
    return APR_SUCCESS;
}

// ---------------------------------------------------------------------------
// Set-up and helpers

TEST_F(AprTest, InitAndCleanupToggleReadinessAndPools)
{
    EXPECT_TRUE(xe_apr_is_ready());
    EXPECT_NE(gAPRPoolp, nullptr);
    ASSERT_NE(XeAPRFile::sAPRFilePoolp, nullptr);
    // The global file pool waits for its first user.
    EXPECT_FALSE(XeAPRFile::sAPRFilePoolp->hasPool());

    xe_cleanup_apr();
    EXPECT_FALSE(xe_apr_is_ready());
    EXPECT_EQ(gAPRPoolp, nullptr);
    EXPECT_EQ(XeAPRFile::sAPRFilePoolp, nullptr);
    EXPECT_EQ(countStartingWith("Cleaning up APR"), 1);

    // APR comes back after a clean-up.
    xe_init_apr();
    EXPECT_TRUE(xe_apr_is_ready());
    EXPECT_EQ(XeAPRFile::writeEx(path("again"), "x", 0, 1), 1);
}

TEST_F(AprTest, WarnStatusReportsOnlyFailures)
{
    EXPECT_FALSE(_xe_apr_warn_status(APR_SUCCESS, "here.cpp", 1));
    EXPECT_TRUE(messages().empty());

    EXPECT_TRUE(_xe_apr_warn_status(APR_FROM_OS_ERROR(ENOENT), "here.cpp", 12));
    ASSERT_EQ(messages().size(), 1u);
    EXPECT_EQ(messages()[0], "APR: here.cpp:12 No such file or directory");
    EXPECT_EQ(mCapture->mRecords[0].first, XeError::LEVEL_WARN);
    EXPECT_NE(mCapture->mRecords[0].second.find("#APR#"), std::string::npos);
}

TEST_F(AprTest, AbortFunctionWarnsAndReturnsZero)
{
    EXPECT_EQ(abortfunc(12), 0);
    EXPECT_EQ(messages(), std::vector<std::string>{"Allocation failure in apr pool with code 12"});
}

TEST_F(AprTest, ShortPathNameIsThePathItself)
{
    for (const std::string p : {"", "/tmp/plain.txt", "/tmp/caf\xC3\xA9/\xE6\x97\xA5.dat"})
    {
        EXPECT_EQ(xe_short_path_name(p), p);
    }
}

// ---------------------------------------------------------------------------
// Pools

TEST_F(AprTest, PoolWithParentIsDestroyedByItsOwnerOnlyWithReleaseFlag)
{
    XeAPRPool parent;
    ASSERT_TRUE(parent.hasPool());
    EXPECT_EQ(parent.getStatus(), APR_SUCCESS);

    int releasedCleanups = 0;
    int keptCleanups = 0;
    {
        XeAPRPool released(parent.pool(), 4096, true);
        XeAPRPool kept(parent.pool(), 0, false);
        apr_pool_cleanup_register(released.pool(), &releasedCleanups, countCleanup, apr_pool_cleanup_null);
        apr_pool_cleanup_register(kept.pool(), &keptCleanups, countCleanup, apr_pool_cleanup_null);
    }
    EXPECT_EQ(releasedCleanups, 1);
    EXPECT_EQ(keptCleanups, 0); // left to its parent
    apr_pool_clear(parent.pool());
    EXPECT_EQ(keptCleanups, 1);
}

TEST_F(AprTest, VolatilePoolIsClearedWhenItsLastUserLeaves)
{
    XeVolatileAPRPool pool;
    EXPECT_FALSE(pool.hasPool());

    int cleanups = 0;
    apr_pool_t* first = pool.acquirePool();
    ASSERT_NE(first, nullptr);
    apr_pool_cleanup_register(first, &cleanups, countCleanup, apr_pool_cleanup_null);
    EXPECT_EQ(pool.acquirePool(), first);
    EXPECT_EQ(pool.getNumActiveRef(), 2);

    pool.clearVolatileAPRPool();
    EXPECT_EQ(cleanups, 0); // a user is still there
    pool.clearVolatileAPRPool();
    EXPECT_EQ(cleanups, 1);
    EXPECT_EQ(pool.getNumActiveRef(), 0);
    EXPECT_EQ(pool.getNumTotalRef(), 2);
    EXPECT_TRUE(pool.hasPool()); // kept for the next users
}

TEST_F(AprTest, VolatilePoolIsRebuiltOnlyAfterMoreThan1024Uses)
{
    XeVolatileAPRPool pool;
    for (int use = 1; use <= XeVolatileAPRPool::FULL_VOLATILE_APR_POOL; ++use)
    {
        pool.acquirePool();
        pool.clearVolatileAPRPool();
        ASSERT_TRUE(pool.hasPool()) << "after use " << use;
    }
    EXPECT_EQ(pool.getNumTotalRef(), 1024);

    int cleanups = 0;
    apr_pool_cleanup_register(pool.acquirePool(), &cleanups, countCleanup, apr_pool_cleanup_null);
    pool.clearVolatileAPRPool(); // the 1025th use
    EXPECT_EQ(cleanups, 1);
    EXPECT_FALSE(pool.hasPool());
    EXPECT_EQ(pool.getNumTotalRef(), 0);

    EXPECT_NE(pool.acquirePool(), nullptr);
    EXPECT_TRUE(pool.hasPool());
    EXPECT_EQ(pool.getNumTotalRef(), 1);
    pool.clearVolatileAPRPool();
}

TEST_F(AprDeathTest, ReleasingAVolatilePoolWithoutUserIsFatal)
{
    EXPECT_DEATH(
        {
            XeError::attachRecorder(std::make_shared<StderrTestRecorder>());
            XeVolatileAPRPool pool;
            pool.acquirePool();
            pool.clearVolatileAPRPool();
            pool.clearVolatileAPRPool();
        },
        "ASSERT \\(mNumActiveRef > 0\\)");
}

// ---------------------------------------------------------------------------
// File objects

TEST_F(AprTest, OpenWithSizeRequestLeavesPositionAtStart)
{
    const std::string name = path("sized");
    writeTestFile(name, "0123456789");

    XeVolatileAPRPool pool;
    XeAPRFile file;
    std::int32_t size = -1;
    ASSERT_EQ(file.open(name, APR_READ | APR_BINARY, &pool, &size), APR_SUCCESS);
    EXPECT_EQ(size, 10);
    EXPECT_EQ(pool.getNumActiveRef(), 1);

    char buf[4] = {};
    EXPECT_EQ(file.read(buf, 3), 3);
    EXPECT_EQ(std::string(buf, 3), "012");

    EXPECT_EQ(file.close(), APR_SUCCESS);
    EXPECT_EQ(file.getFileHandle(), nullptr);
    EXPECT_EQ(pool.getNumActiveRef(), 0);
    EXPECT_EQ(file.close(), APR_SUCCESS); // a second close has nothing to do
}

TEST_F(AprTest, FailedOpenReleasesThePoolAndGivesSizeZero)
{
    XeAPRFile file;
    std::int32_t size = 77;
    EXPECT_NE(file.open(path("missing"), APR_READ, nullptr, &size), APR_SUCCESS);
    EXPECT_EQ(size, 0);
    EXPECT_EQ(file.getFileHandle(), nullptr);
    EXPECT_EQ(activeUsersOfFilePool(), 0);
    EXPECT_TRUE(messages().empty());

    // The object is free to open again.
    writeTestFile(path("present"), "abc");
    EXPECT_EQ(file.open(path("present"), APR_READ, nullptr, &size), APR_SUCCESS);
    EXPECT_EQ(size, 3);
    EXPECT_EQ(activeUsersOfFilePool(), 1);
}

TEST_F(AprTest, ConstructorThatCannotOpenLeavesNothingBehind)
{
    XeVolatileAPRPool pool;
    pool.acquirePool(); // an unrelated user that must stay counted
    {
        XeAPRFile withOwnPool(path("missing"), APR_READ, &pool);
        XeAPRFile withGlobalPool(path("missing"), APR_READ);
        EXPECT_EQ(withOwnPool.getFileHandle(), nullptr);
        EXPECT_EQ(withGlobalPool.getFileHandle(), nullptr);
        EXPECT_EQ(pool.getNumActiveRef(), 1);
        EXPECT_EQ(activeUsersOfFilePool(), 0);
    } // the destructors must not release a user they do not hold
    EXPECT_EQ(pool.getNumActiveRef(), 1);
    EXPECT_TRUE(messages().empty());
    pool.clearVolatileAPRPool();
}

TEST_F(AprTest, ConstructorOpensAndDestructorReleases)
{
    const std::string name = path("made");
    {
        XeAPRFile file(name, APR_WRITE | APR_CREATE | APR_BINARY);
        ASSERT_NE(file.getFileHandle(), nullptr);
        EXPECT_EQ(activeUsersOfFilePool(), 1);
        EXPECT_EQ(file.write("hello", 5), 5);
        file.flush();
    }
    EXPECT_EQ(activeUsersOfFilePool(), 0);
    EXPECT_EQ(readTestFile(name), "hello");
}

TEST_F(AprTest, ReadAtEndOfFileWarnsAndReturnsZero)
{
    const std::string name = path("short");
    writeTestFile(name, "ab");
    XeAPRFile file(name, APR_READ | APR_BINARY);
    char buf[8];
    EXPECT_EQ(file.read(buf, 8), 2);
    EXPECT_TRUE(messages().empty());
    EXPECT_EQ(file.read(buf, 8), 0);
    ASSERT_EQ(messages().size(), 1u);
    EXPECT_EQ(messages()[0].rfind("APR: ", 0), 0u);
    EXPECT_NE(messages()[0].find("End of file found"), std::string::npos);
}

TEST_F(AprTest, ClosedFileRefusesReadWriteAndSeek)
{
    XeAPRFile file;
    char buf[4];
    EXPECT_EQ(file.read(buf, 4), 0);
    EXPECT_EQ(file.write("abcd", 4), 0);
    EXPECT_EQ(file.seek(APR_SET, 0), -1);
    file.flush();
    EXPECT_EQ(messages(),
              (std::vector<std::string>{"apr mFile is removed by somebody else. Can not read.",
                                        "apr mFile is removed by somebody else. Can not write."}));
}

TEST_F(AprTest, SeekReturnsNewPositionAndNegativeOffsetGoesToEnd)
{
    const std::string name = path("seek");
    writeTestFile(name, "0123456789");
    XeAPRFile file(name, APR_READ | APR_BINARY);
    EXPECT_EQ(file.seek(APR_SET, 4), 4);
    EXPECT_EQ(file.seek(APR_CUR, 2), 6);
    EXPECT_EQ(file.seek(APR_SET, -5), 10);
    EXPECT_EQ(file.seek(APR_SET, 0), 0);
    EXPECT_EQ(XeAPRFile::seek(nullptr, APR_SET, 0), -1);
}

TEST_F(AprTest, GlobalPoolFormOpensOutsideTheVolatilePool)
{
    const std::string name = path("global");
    writeTestFile(name, "xyz");
    XeAPRFile file;
    ASSERT_EQ(file.open(name, APR_READ, true), APR_SUCCESS);
    EXPECT_EQ(activeUsersOfFilePool(), 0);
    char buf[3];
    EXPECT_EQ(file.read(buf, 3), 3);
    EXPECT_EQ(file.close(), APR_SUCCESS);

    EXPECT_NE(file.open(path("missing"), APR_READ, true), APR_SUCCESS);
    EXPECT_EQ(file.getFileHandle(), nullptr);
}

TEST_F(AprDeathTest, BrokenOpenPreconditionsAreFatal)
{
    const std::string name = path("pre");
    writeTestFile(name, "x");
    EXPECT_DEATH(
        {
            XeError::attachRecorder(std::make_shared<StderrTestRecorder>());
            XeAPRFile file(name, APR_READ);
            file.open(name, APR_READ);
        },
        "ASSERT \\(!mFile\\)");
    EXPECT_DEATH(
        {
            XeError::attachRecorder(std::make_shared<StderrTestRecorder>());
            XeAPRFile file(name, APR_READ);
            file.open(name, APR_READ, true);
        },
        "ASSERT \\(!mFile\\)");
    EXPECT_DEATH(
        {
            XeError::attachRecorder(std::make_shared<StderrTestRecorder>());
            XeAPRFile file;
            file.open(name, APR_READ, false);
        },
        "ASSERT \\(use_global_pool\\)");
}

// ---------------------------------------------------------------------------
// Whole-operation helpers

TEST_F(AprTest, ReadExReadsFromOffset)
{
    struct Case
    {
        const char* label;
        std::int32_t offset;
        std::int32_t count;
        std::int32_t expected;
        std::string bytes;
        bool warnsOfRead;
    };
    const Case cases[] = {
        {"offset 0 reads from the start", 0, 4, 4, "0123", false},
        {"positive offset", 3, 4, 4, "3456", false},
        {"short read near the end", 8, 4, 2, "89", false},
        {"negative offset reads nothing", -1, 4, 0, "", false},
        {"at the end of the file", 10, 4, 0, "", true},
        {"beyond the end of the file", 50, 4, 0, "", true},
    };
    const std::string name = path("readex");
    writeTestFile(name, "0123456789");
    XeVolatileAPRPool own;
    for (XeVolatileAPRPool* pool : {static_cast<XeVolatileAPRPool*>(nullptr), &own})
    {
        for (const Case& c : cases)
        {
            mCapture->mRecords.clear();
            char buf[16] = {};
            EXPECT_EQ(XeAPRFile::readEx(name, buf, c.offset, c.count, pool), c.expected) << c.label;
            EXPECT_EQ(std::string(buf, c.expected > 0 ? c.expected : 0), c.bytes) << c.label;
            EXPECT_EQ(countStartingWith(" Attempting to read filename: " + name), c.warnsOfRead ? 1 : 0)
                << c.label;
            EXPECT_EQ(countStartingWith("APR: "), c.warnsOfRead ? 1 : 0) << c.label;
        }
    }
    EXPECT_EQ(activeUsersOfFilePool(), 0);
    EXPECT_EQ(own.getNumActiveRef(), 0);
}

TEST_F(AprTest, ReadExOfMissingFileWarnsOfTheOpen)
{
    char buf[4];
    EXPECT_EQ(XeAPRFile::readEx(path("missing"), buf, 0, 4), 0);
    EXPECT_EQ(countStartingWith(" Attempting to open filename: " + path("missing")), 1);
    EXPECT_EQ(countStartingWith("APR: "), 1);
    EXPECT_EQ(activeUsersOfFilePool(), 0);
}

TEST_F(AprTest, WriteExWritesAtOffsetOrAppends)
{
    struct Case
    {
        const char* label;
        const char* before; // null: no file
        std::int32_t offset;
        std::string data;
        std::string after;
    };
    const Case cases[] = {
        {"append creates a missing file", nullptr, -1, "abc", "abc"},
        {"append adds at the end", "0123", -1, "ab", "0123ab"},
        {"offset 0 overwrites from the start", "0123", 0, "XY", "XY23"},
        {"offset 0 creates a missing file", nullptr, 0, "new", "new"},
        {"positive offset overwrites in place", "0123456", 2, "ab", "01ab456"},
        {"offset beyond the end leaves a gap of zeros", "01", 4, "Z", std::string("01\0\0Z", 5)},
    };
    int n = 0;
    for (const Case& c : cases)
    {
        const std::string name = path("writeex" + std::to_string(n++));
        if (c.before)
        {
            writeTestFile(name, c.before);
        }
        EXPECT_EQ(XeAPRFile::writeEx(name, c.data.data(), c.offset, static_cast<std::int32_t>(c.data.size())),
                  static_cast<std::int32_t>(c.data.size()))
            << c.label;
        EXPECT_EQ(readTestFile(name), c.after) << c.label;
    }
    EXPECT_TRUE(messages().empty());
    EXPECT_EQ(activeUsersOfFilePool(), 0);
}

TEST_F(AprTest, WriteExToFullDiskWarnsAndReportsOutOfDiskSpace)
{
    if (!fs::exists("/dev/full"))
    {
        GTEST_SKIP() << "no /dev/full";
    }
    {
        TestApp app;
        TestApp::resetOutOfDiskSpaceLimit();
        mCapture->mRecords.clear();
        EXPECT_EQ(XeAPRFile::writeEx("/dev/full", "data", 0, 4), 0);

        EXPECT_EQ(app.mDiskFullCalls, 1);
        EXPECT_EQ(countStartingWith("Attempting to write filename: /dev/full"), 1);
        ASSERT_EQ(countStartingWith("APR: "), 1);
        EXPECT_EQ(activeUsersOfFilePool(), 0);

        // A second failure straight after is not reported to the user again.
        EXPECT_EQ(XeAPRFile::writeEx("/dev/full", "data", 0, 4), 0);
        EXPECT_EQ(app.mDiskFullCalls, 1);
        EXPECT_EQ(countStartingWith("Attempting to write filename: /dev/full"), 2);
    }

    // Without an application object the failure is only warned about.
    TestApp::resetOutOfDiskSpaceLimit();
    mCapture->mRecords.clear();
    EXPECT_EQ(XeAPRFile::writeEx("/dev/full", "data", 0, 4), 0);
    EXPECT_EQ(countStartingWith("Attempting to write filename: /dev/full"), 1);
    EXPECT_EQ(countStartingWith("No app instance"), 1);
}

TEST_F(AprTest, WriteExThatCannotOpenDoesNotReportDiskSpace)
{
    TestApp app;
    TestApp::resetOutOfDiskSpaceLimit();
    EXPECT_EQ(XeAPRFile::writeEx(path("no-such-dir/file"), "data", 0, 4), 0);
    EXPECT_EQ(app.mDiskFullCalls, 0);
    EXPECT_EQ(countStartingWith(" Attempting to open filename: "), 1);
}

TEST_F(AprTest, SizeExistsAndRemove)
{
    const std::string name = path("file");
    EXPECT_EQ(XeAPRFile::size(name), 0);
    EXPECT_FALSE(XeAPRFile::exists(name));
    EXPECT_TRUE(messages().empty()); // a missing file is an answer, not a failure

    EXPECT_FALSE(XeAPRFile::remove(name));
    EXPECT_EQ(countStartingWith(" Attempting to remove filename: " + name), 1);

    writeTestFile(name, "12345");
    EXPECT_EQ(XeAPRFile::size(name), 5);
    EXPECT_TRUE(XeAPRFile::exists(name));
    EXPECT_TRUE(XeAPRFile::exists(name, nullptr, APR_READ | APR_WRITE));
    EXPECT_TRUE(XeAPRFile::remove(name));
    EXPECT_FALSE(XeAPRFile::exists(name));
    EXPECT_EQ(activeUsersOfFilePool(), 0);
}

// A sparse file of exactly 2 GiB: one byte too large for the 32-bit sizes.
TEST_F(AprTest, FileOf2GiBIsRefusedRatherThanTruncated)
{
    const std::string name = path("huge");
    {
        int fd = ::open(name.c_str(), O_CREAT | O_WRONLY, 0600);
        ASSERT_GE(fd, 0);
        const bool grown = ::ftruncate(fd, static_cast<off_t>(1) << 31) == 0;
        ::close(fd);
        if (!grown)
        {
            GTEST_SKIP() << "cannot make a 2 GiB sparse file here";
        }
    }

    EXPECT_EQ(XeAPRFile::size(name), 0);
    EXPECT_EQ(countStartingWith("File too large for a 32-bit size: " + name), 1);

    XeAPRFile sized;
    std::int32_t size = 5;
    EXPECT_EQ(sized.open(name, APR_READ | APR_BINARY, nullptr, &size), APR_FROM_OS_ERROR(EOVERFLOW));
    EXPECT_EQ(size, 0);
    EXPECT_EQ(sized.getFileHandle(), nullptr);
    EXPECT_EQ(activeUsersOfFilePool(), 0);

    // Without a size request it opens, and only a position past the range fails.
    XeAPRFile file(name, APR_READ | APR_BINARY);
    ASSERT_NE(file.getFileHandle(), nullptr);
    char buf[4];
    EXPECT_EQ(file.read(buf, 4), 4);
    mCapture->mRecords.clear();
    EXPECT_EQ(file.seek(APR_END, -1), -1);
    EXPECT_EQ(countStartingWith("APR: "), 1);
    EXPECT_EQ(file.seek(APR_SET, 0x7FFFFFFF), 0x7FFFFFFF);
}
} // namespace
