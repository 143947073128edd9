#include "xefilesystem.h"

#include "cachefixture.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <string>
#include <vector>

namespace
{
const XeUUID ID("11111111-2222-3333-4444-555555555555");
const XeUUID OTHER("66666666-7777-8888-9999-000000000000");
constexpr XeAssetType::EType TYPE = XeAssetType::AT_TEXTURE;

class FileSystemTest : public DiskCacheFixture
{
protected:
    void SetUp() override
    {
        DiskCacheFixture::SetUp();
        if (!IsSkipped())
        {
            makeCache(1 << 20);
        }
    }

    static std::string file(const XeUUID& id = ID) { return XeDiskCache::cacheFilePath(id, TYPE); }
    static void put(const std::string& bytes, const XeUUID& id = ID)
    {
        std::ofstream(file(id), std::ios::binary) << bytes;
    }
    static std::string contents(const XeUUID& id = ID)
    {
        std::ifstream in(file(id), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    static bool write(XeFileSystem& f, const std::string& bytes)
    {
        return f.write(reinterpret_cast<const std::uint8_t*>(bytes.data()), static_cast<std::int32_t>(bytes.size()));
    }
};

TEST_F(FileSystemTest, ReadDeliversWhatIsThereAndStopsAtTheEnd)
{
    put(std::string(40, 'r'));
    XeFileSystem f(ID, TYPE, XeFileSystem::READ);
    std::vector<std::uint8_t> buffer(100, 0);

    EXPECT_TRUE(f.read(buffer.data(), 100));
    EXPECT_EQ(f.getLastBytesRead(), 40);
    EXPECT_EQ(f.tell(), 40);
    EXPECT_EQ(buffer[39], 'r');
    EXPECT_EQ(buffer[40], 0);

    EXPECT_FALSE(f.read(buffer.data(), 100));
    EXPECT_EQ(f.getLastBytesRead(), 0);
    EXPECT_EQ(f.tell(), 40);
}

TEST_F(FileSystemTest, ReadFromTheMiddleAndOfAMissingFile)
{
    put("0123456789");
    XeFileSystem f(ID, TYPE, XeFileSystem::READ);
    std::uint8_t buffer[4] = {};
    ASSERT_TRUE(f.seek(6));
    EXPECT_TRUE(f.read(buffer, 4));
    EXPECT_EQ(std::string(buffer, buffer + 4), "6789");
    EXPECT_TRUE(f.eof());

    XeFileSystem missing(OTHER, TYPE, XeFileSystem::READ);
    EXPECT_FALSE(missing.read(buffer, 4));
    EXPECT_EQ(missing.getLastBytesRead(), 0);
    EXPECT_EQ(missing.tell(), 0);
}

struct SeekCase
{
    const char* what;
    std::int32_t start, offset, origin;
    bool ok;
    std::int32_t position;
    const char* warning; // empty: none
};

TEST_F(FileSystemTest, SeekClampsToTheFileAndWarns)
{
    put(std::string(35, 's'));
    const SeekCase cases[] = {
        {"past the end from the current position", 30, 10, -1, false, 35, "Attempt to seek past end of file"},
        {"before the start", 20, -5, 0, false, 0, "Attempt to seek past beginning of file"},
        {"before the start from the current position", 3, -4, -1, false, 0, "Attempt to seek past beginning of file"},
        {"exactly to the end", 0, 35, 0, true, 35, ""},
        {"relative inside", 10, 5, -1, true, 15, ""},
        {"absolute origin plus offset", 0, 4, 30, true, 34, ""},
    };
    for (const SeekCase& c : cases)
    {
        XeFileSystem f(ID, TYPE, XeFileSystem::READ);
        ASSERT_TRUE(f.seek(c.start));
        ScopedLogCapture log;
        EXPECT_EQ(f.seek(c.offset, c.origin), c.ok) << c.what;
        EXPECT_EQ(f.tell(), c.position) << c.what;
        EXPECT_EQ(f.eof(), c.position == 35) << c.what;
        EXPECT_EQ(log.count(XeError::LEVEL_WARN, c.warning), *c.warning ? 1u : 0u) << c.what;
    }
}

struct WriteCase
{
    const char* what;
    std::int32_t mode;
    const char* existing; // null: no file
    std::int32_t position;
    std::vector<std::string> writes;
    const char* result;
    std::int32_t finalPosition;
};

TEST_F(FileSystemTest, WriteByMode)
{
    const WriteCase cases[] = {
        {"WRITE replaces the file on every call", XeFileSystem::WRITE, "old contents", 0, {"first", "2nd"}, "2nd", 8},
        {"an unknown mode writes like WRITE", 0x10, "old contents", 0, {"new"}, "new", 3},
        {"READ_WRITE creates a missing file", XeFileSystem::READ_WRITE, nullptr, 0, {"abc", "def"}, "abcdef", 6},
        {"READ_WRITE overwrites in place", XeFileSystem::READ_WRITE, "abcdefgh", 2, {"XY"}, "abXYefgh", 4},
        {"READ_WRITE past the end extends", XeFileSystem::READ_WRITE, "abc", 3, {"de"}, "abcde", 5},
        {"APPEND adds at the end", XeFileSystem::APPEND, "head", 0, {"-tail", "!"}, "head-tail!", 10},
        {"APPEND creates a missing file", XeFileSystem::APPEND, nullptr, 0, {"only"}, "only", 4},
    };
    for (const WriteCase& c : cases)
    {
        boost::filesystem::remove(file());
        if (c.existing)
        {
            put(c.existing);
        }
        XeFileSystem f(ID, TYPE, c.mode);
        if (c.position)
        {
            ASSERT_TRUE(f.seek(c.position)) << c.what;
        }
        for (const std::string& bytes : c.writes)
        {
            EXPECT_TRUE(write(f, bytes)) << c.what;
        }
        EXPECT_EQ(contents(), c.result) << c.what;
        EXPECT_EQ(f.tell(), c.finalPosition) << c.what;
    }
}

TEST_F(FileSystemTest, WriteReportsFilesThatCannotBeWritten)
{
    // A directory where the file should be: it cannot be opened.
    boost::filesystem::create_directory(file());
    for (std::int32_t mode : {XeFileSystem::WRITE, XeFileSystem::READ_WRITE, XeFileSystem::APPEND})
    {
        XeFileSystem f(ID, TYPE, mode);
        EXPECT_FALSE(write(f, "data")) << mode;
        EXPECT_EQ(f.tell(), 0) << mode;
    }

    // A device that refuses every byte: opening works, writing does not. The
    // caller must not take the asset for stored.
    if (boost::filesystem::exists("/dev/full"))
    {
        ASSERT_EQ(::symlink("/dev/full", file(OTHER).c_str()), 0);
        for (std::int32_t mode : {XeFileSystem::WRITE, XeFileSystem::READ_WRITE, XeFileSystem::APPEND})
        {
            XeFileSystem f(OTHER, TYPE, mode);
            EXPECT_FALSE(write(f, std::string(10000, 'x'))) << mode;
        }
    }
}

TEST_F(FileSystemTest, SizeAndExistence)
{
    EXPECT_EQ(XeFileSystem::sizeOfFile(ID, TYPE), 0);
    EXPECT_FALSE(XeFileSystem::exists(ID, TYPE));
    put("");
    EXPECT_EQ(XeFileSystem::sizeOfFile(ID, TYPE), 0);
    EXPECT_FALSE(XeFileSystem::exists(ID, TYPE)) << "an empty file counts as absent";
    put("12345");
    EXPECT_EQ(XeFileSystem::sizeOfFile(ID, TYPE), 5);
    EXPECT_TRUE(XeFileSystem::exists(ID, XeAssetType::AT_SOUND)) << "the type takes no part in the name";
    EXPECT_EQ(XeFileSystem(ID, TYPE, XeFileSystem::READ).getSize(), 5);
}

struct AgeCase
{
    const char* what;
    std::time_t age;
    std::int32_t mode;
    bool refreshed;
};

TEST_F(FileSystemTest, ReadingRefreshesOldFilesAtMostHourly)
{
    const AgeCase cases[] = {
        {"two hours old, READ", 7200, XeFileSystem::READ, true},
        {"ten minutes old, READ", 600, XeFileSystem::READ, false},
        {"two hours old, WRITE", 7200, XeFileSystem::WRITE, false},
        {"two hours old, READ_WRITE", 7200, XeFileSystem::READ_WRITE, false},
    };
    for (const AgeCase& c : cases)
    {
        writeFile(file(), 10, c.age);
        const std::time_t before = lastWrite(file());
        const std::time_t now = std::time(nullptr);
        XeFileSystem f(ID, TYPE, c.mode);
        if (c.refreshed)
        {
            EXPECT_GE(lastWrite(file()), now) << c.what;
        }
        else
        {
            EXPECT_EQ(lastWrite(file()), before) << c.what;
        }
    }

    XeFileSystem missing(OTHER, TYPE, XeFileSystem::READ);
    EXPECT_FALSE(present(file(OTHER))) << "a missing file is not created";
    EXPECT_EQ(mLog->count(XeError::LEVEL_WARN), 0u);
}

TEST_F(FileSystemTest, UpdateAccessTimeOfAMissingFileWarns)
{
    XeFileSystem::updateFileAccessTime(path("nowhere"));
    EXPECT_EQ(mLog->count(XeError::LEVEL_WARN, "Failed to read last write time for cache file " + path("nowhere")), 1u);
}

TEST_F(FileSystemTest, RenameReplacesTheTarget)
{
    put("source");
    put("target", OTHER);
    XeFileSystem f(ID, TYPE, XeFileSystem::READ);

    EXPECT_TRUE(f.rename(OTHER, XeAssetType::AT_SOUND));

    EXPECT_EQ(f.getID(), OTHER);
    EXPECT_EQ(f.getType(), XeAssetType::AT_SOUND);
    EXPECT_FALSE(present(file(ID)));
    EXPECT_EQ(contents(OTHER), "source");
    EXPECT_EQ(mLog->count(XeError::LEVEL_WARN), 0u);
}

TEST_F(FileSystemTest, FailedRenameIsReportedAndKeepsTheTarget)
{
    put("target", OTHER);
    XeFileSystem f(ID, TYPE, XeFileSystem::READ);

    EXPECT_FALSE(f.rename(OTHER, TYPE));

    EXPECT_EQ(f.getID(), ID) << "the object keeps the name it still has";
    EXPECT_EQ(contents(OTHER), "target");
    EXPECT_EQ(mLog->count(XeError::LEVEL_WARN, "Failed to rename " + ID.asString() + " to " + OTHER.asString() +
                                                   " reason: No such file or directory"),
              1u);
}

TEST_F(FileSystemTest, RenameToAnotherTypeOfTheSameIdKeepsTheFile)
{
    put("data");
    EXPECT_TRUE(XeFileSystem::renameFile(ID, TYPE, ID, XeAssetType::AT_SOUND));
    EXPECT_EQ(contents(), "data");
}

TEST_F(FileSystemTest, RemoveDeletesAndReportsMissingFiles)
{
    put("data");
    XeFileSystem f(ID, TYPE, XeFileSystem::READ);
    EXPECT_TRUE(f.remove());
    EXPECT_FALSE(present(file()));

    EXPECT_FALSE(f.remove());
    EXPECT_EQ(mLog->count(XeError::LEVEL_WARN, "Couldn't remove"), 1u);
    EXPECT_FALSE(XeFileSystem::deleteFile(ID, TYPE, ENOENT));
    EXPECT_EQ(mLog->count(XeError::LEVEL_WARN, "Couldn't remove"), 1u) << "the given errno is kept quiet";
}

TEST_F(FileSystemTest, TwoObjectsSeeEachOthersWrites)
{
    XeFileSystem writer(ID, TYPE, XeFileSystem::APPEND);
    XeFileSystem reader(ID, TYPE, XeFileSystem::READ);
    std::uint8_t buffer[8] = {};
    ASSERT_TRUE(write(writer, "abc"));
    EXPECT_TRUE(reader.read(buffer, 8));
    EXPECT_EQ(reader.getLastBytesRead(), 3);
    ASSERT_TRUE(write(writer, "de"));
    EXPECT_TRUE(reader.read(buffer, 8));
    EXPECT_EQ(std::string(buffer, buffer + reader.getLastBytesRead()), "de");
}
} // namespace
