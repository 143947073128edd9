#include "xexfer_file.h"

#include "xelogcapture.h"
#include "xetesttempdir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace
{
void write_file(const std::string& path, const std::string& bytes)
{
    std::ofstream(path, std::ios::binary) << bytes;
}

std::string read_file(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

struct Seen
{
    std::vector<std::int32_t> results;
};

void on_done(void* data, std::int32_t result, XeExtStat)
{
    static_cast<Seen*>(data)->results.push_back(result);
}

class XferFileTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(mDir.create("xferfile"));
        XeXfer_File::setTempDirectory(mDir.path("private"));
    }
    void TearDown() override { XeXfer_File::setTempDirectory(""); }

    // A download prepared and started (no message system: nothing is sent).
    std::unique_ptr<XeXfer_File> download(const std::string& dest)
    {
        auto xfer = std::make_unique<XeXfer_File>(-1);
        xfer->initializeRequest(5, dest, "remote", 0, XeHost(), false, on_done, &mSeen);
        EXPECT_EQ(xfer->startDownload(), 0);
        return xfer;
    }

    void give(XeXfer_File& xfer, const std::string& bytes)
    {
        ASSERT_EQ(xfer.receiveData(reinterpret_cast<const std::uint8_t*>(bytes.data()),
                                   static_cast<std::int32_t>(bytes.size())),
                  0);
    }

    bool privateDirEmpty() const { return std::filesystem::is_empty(mDir.path("private")); }

    TempTestDir mDir;
    Seen mSeen;
};
} // namespace

TEST_F(XferFileTest, SuccessfulDownloadReplacesTheDestinationAndLeavesNoTemporary)
{
    const std::string dest = mDir.path("dest.bin");
    write_file(dest, "old");
    auto xfer = download(dest);
    const std::string first(60000, 'x');
    const std::string second(10000, 'y');
    give(*xfer, first);
    give(*xfer, second); // overflows the buffer: the first part goes to disk
    xfer->processEOF();
    EXPECT_EQ(mSeen.results, std::vector<std::int32_t>{0});
    EXPECT_EQ(read_file(dest), first + second);
    xfer.reset();
    EXPECT_TRUE(privateDirEmpty());
}

TEST_F(XferFileTest, FailedOrAbandonedDownloadsLeaveNoTemporary)
{
    const std::string dest = mDir.path("dest.bin");
    write_file(dest, "old");
    {
        auto xfer = download(dest);
        give(*xfer, "partial");
        xfer.reset(); // deleted before its end: the destination stays
    }
    EXPECT_EQ(read_file(dest), "old");
    EXPECT_TRUE(privateDirEmpty());
    {
        auto xfer = download(dest);
        give(*xfer, "partial");
        xfer->mResult = -23017;
        xfer->processEOF();
    }
    EXPECT_EQ(mSeen.results, std::vector<std::int32_t>{-23017});
    EXPECT_FALSE(std::filesystem::exists(dest));
    EXPECT_TRUE(privateDirEmpty());
}

TEST_F(XferFileTest, RenameFailureIsReportedAsFailure)
{
    // A destination that is a non-empty directory can be neither removed
    // nor replaced.
    const std::string dest = mDir.path("busy");
    std::filesystem::create_directories(dest + "/inside");
    auto xfer = download(dest);
    give(*xfer, "data");
    xfer->processEOF();
    EXPECT_EQ(mSeen.results, std::vector<std::int32_t>{-42});
}

TEST_F(XferFileTest, TemporaryFilesLiveInAPrivateDirectory)
{
    auto xfer = download(mDir.path("d"));
    struct stat st{};
    ASSERT_EQ(::stat(mDir.path("private").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_EQ(std::filesystem::path(xfer->mTempFilename).parent_path(), mDir.path("private"));
    EXPECT_TRUE(std::filesystem::exists(xfer->mTempFilename));
}

TEST_F(XferFileTest, StartFailsWhenTheTemporaryExistsOrTheDirectoryIsUnusable)
{
    auto taken = std::make_unique<XeXfer_File>(-1);
    taken->initializeRequest(1, mDir.path("d"), "r", 0, XeHost(), false, nullptr, nullptr);
    std::filesystem::create_directories(mDir.path("private"));
    write_file(taken->mTempFilename, "planted");
    EXPECT_EQ(taken->startDownload(), -1);
    taken.reset();
    EXPECT_TRUE(std::filesystem::exists(mDir.path("private")));
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(mDir.path("private")), {}), 1)
        << "a file we did not create is left alone";

    write_file(mDir.path("plain"), "");
    XeXfer_File::setTempDirectory(mDir.path("plain"));
    XeXfer_File blocked(-1);
    blocked.initializeRequest(2, mDir.path("d"), "r", 0, XeHost(), false, nullptr, nullptr);
    EXPECT_EQ(blocked.startDownload(), -1);
}

TEST_F(XferFileTest, UploadDeletesOnlyTmpFilesFlaggedForIt)
{
    struct Case
    {
        std::string name;
        bool flag;
        bool kept;
    };
    const std::vector<Case> cases = {
        {"a.tmp", true, false}, {"b.txt", true, true}, {"c.tmp", false, true}, {"tmp", true, true}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const std::string path = mDir.path(c.name);
        write_file(path, "bytes");
        ScopedLogCapture log;
        XeError::setDefaultLogLevel(XeError::LEVEL_DEBUG);
        {
            XeXfer_File xfer(path, c.flag, -1);
            EXPECT_EQ(xfer.startSend(1, XeHost()), 0);
        }
        EXPECT_EQ(std::filesystem::exists(path), c.kept);
        if (c.kept)
        {
            EXPECT_GE(log.count("Keeping local file: " + path), 1u);
        }
    }
}

TEST_F(XferFileTest, UploadOfMissingOrEmptyFileFails)
{
    write_file(mDir.path("empty"), "");
    XeXfer_File empty(mDir.path("empty"), false, -1);
    EXPECT_EQ(empty.startSend(1, XeHost()), -44);
    XeXfer_File missing(mDir.path("missing"), false, -1);
    EXPECT_EQ(missing.startSend(1, XeHost()), -43);
    EXPECT_EQ(missing.reopenFileHandle(), -43);
}

TEST_F(XferFileTest, UploadReadsItsWindowAndTotalSize)
{
    std::string bytes(70000, '\0');
    for (std::size_t i = 0; i < bytes.size(); ++i)
    {
        bytes[i] = static_cast<char>(i % 251);
    }
    write_file(mDir.path("big"), bytes);
    XeXfer_File xfer(mDir.path("big"), false, 7680);
    ASSERT_EQ(xfer.startSend(1, XeHost()), 0);
    EXPECT_EQ(xfer.mTotalSize, 70000);
    EXPECT_EQ(xfer.mStatus, XeXfer::XFER_PENDING);
    ASSERT_EQ(xfer.suck(61440), 0);
    EXPECT_EQ(xfer.mBufferedBytes, 8560u);
    EXPECT_TRUE(xfer.mBufferHasEOF);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(xfer.mBuffer.get()), 8560), bytes.substr(61440));
    xfer.closeFileHandle();
    EXPECT_EQ(xfer.suck(0), -1);
    EXPECT_EQ(xfer.reopenFileHandle(), 0);
    EXPECT_EQ(xfer.suck(0), 0);
    EXPECT_FALSE(xfer.mBufferHasEOF);
}

TEST_F(XferFileTest, LongNamesAreCutTo1023Bytes)
{
    const std::string name(1500, 'n');
    XeXfer_File xfer(name, false, -1);
    EXPECT_EQ(xfer.mLocalFilename, name.substr(0, 1023));
    EXPECT_EQ(xfer.getDisplayName().size(), 1023u);
    EXPECT_EQ(xfer.getTypeTag(), 1u);
}
