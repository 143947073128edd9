#include "xefile.h"

#include "xelogcapture.h"
#include "xetesttempdir.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

namespace fs = std::filesystem;

namespace
{
class XeFileTest : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(mDir.create("xefile")); }
    void TearDown() override { mDir.remove(); }

    std::string path(const std::string& name) const { return mDir.path(name); }

    // Bytes of every value, zeros and line ends included.
    static std::string binaryBytes(std::size_t size)
    {
        std::string bytes(size, '\0');
        for (std::size_t i = 0; i < size; ++i)
        {
            bytes[i] = static_cast<char>((i * 7 + i / 251) & 0xFF);
        }
        return bytes;
    }

    TempTestDir mDir;
};

TEST_F(XeFileTest, MkdirOfExistingDirectorySucceedsSilently)
{
    ScopedLogCapture log;
    const std::string dir = path("sub");
    EXPECT_EQ(XeFile::mkdir(dir), 0);
    EXPECT_TRUE(XeFile::isdir(dir));
    EXPECT_EQ(XeFile::mkdir(dir), 0);
    EXPECT_EQ(log.size(), 0u);
}

TEST_F(XeFileTest, MkdirFailuresWarnWithTheSystemMessage)
{
    ScopedLogCapture log;
    const std::string orphan = path("missing/child");
    EXPECT_EQ(XeFile::mkdir(orphan), -1);
    EXPECT_EQ(log.count(XeError::LEVEL_WARN, "#XeFile#"), 1u);
    EXPECT_EQ(log.count(XeError::LEVEL_WARN,
                        "Couldn't mkdir '" + orphan + "' (errno 2): No such file or directory"),
              1u);

    // A file in the way is not a directory that already exists.
    const std::string file = path("plain");
    writeTestFile(file, "x");
    EXPECT_EQ(XeFile::mkdir(file), -1);
    EXPECT_EQ(log.count(XeError::LEVEL_WARN, "Couldn't mkdir '" + file + "' (errno 17)"), 1u);
    EXPECT_FALSE(XeFile::isdir(file));
}

TEST_F(XeFileTest, StatReportsTypeAndSizeAndIsSilentForMissingFiles)
{
    const std::string file = path("data.bin");
    writeTestFile(file, "12345");
    xestat st{};
    EXPECT_EQ(XeFile::stat(file, &st), 0);
    EXPECT_EQ(st.st_size, 5);
    EXPECT_TRUE(XeFile::isfile(file));
    EXPECT_FALSE(XeFile::isdir(file));
    EXPECT_TRUE(XeFile::isdir(mDir.dir()));
    EXPECT_FALSE(XeFile::isfile(mDir.dir()));

    ScopedLogCapture log;
    const std::string missing = path("nothing-here");
    EXPECT_EQ(XeFile::stat(missing, &st), -1);
    EXPECT_FALSE(XeFile::isfile(missing));
    EXPECT_FALSE(XeFile::isdir(missing));
    EXPECT_EQ(log.size(), 0u);

    // Other failures are reported.
    EXPECT_EQ(XeFile::stat(file + "/below-a-file", &st), -1);
    EXPECT_EQ(log.count(XeError::LEVEL_WARN, "Couldn't stat '" + file + "/below-a-file' (errno 20)"),
              1u);
}

TEST_F(XeFileTest, RemoveWarnsUnlessTheErrorIsSuppressed)
{
    struct Case
    {
        int suppress;
        std::size_t warnings;
    };
    const Case cases[] = {{ENOENT, 0}, {0, 1}, {EACCES, 1}};
    const std::string missing = path("gone.txt");
    for (const Case& c : cases)
    {
        ScopedLogCapture log;
        EXPECT_EQ(XeFile::remove(missing, c.suppress), -1);
        EXPECT_EQ(log.count(XeError::LEVEL_WARN, "Couldn't remove '" + missing + "' (errno 2): "),
                  c.warnings)
            << "suppressing " << c.suppress;
    }

    const std::string file = path("there.txt");
    writeTestFile(file, "x");
    EXPECT_EQ(XeFile::remove(file), 0);
    EXPECT_FALSE(fs::exists(file));
}

TEST_F(XeFileTest, RenameMovesAndNamesBothFilesWhenItFails)
{
    const std::string from = path("old.txt");
    const std::string to = path("new.txt");
    writeTestFile(from, "content");
    EXPECT_EQ(XeFile::rename(from, to), 0);
    EXPECT_FALSE(fs::exists(from));
    EXPECT_EQ(readTestFile(to), "content");

    ScopedLogCapture log;
    EXPECT_EQ(XeFile::rename(from, to), -1);
    EXPECT_EQ(log.count(XeError::LEVEL_WARN,
                        "Couldn't rename to '" + to + "' from '" + from + "' (errno 2): "),
              1u);
    EXPECT_EQ(XeFile::rename(from, to, ENOENT), -1);
    EXPECT_EQ(log.size(), 1u);
}

TEST_F(XeFileTest, RmdirRemovesEmptyDirectoriesAndWarnsOtherwise)
{
    const std::string dir = path("d");
    ASSERT_EQ(XeFile::mkdir(dir), 0);
    writeTestFile(dir + "/f", "x");

    ScopedLogCapture log;
    EXPECT_EQ(XeFile::rmdir(dir), -1);
    EXPECT_EQ(log.count(XeError::LEVEL_WARN, "Couldn't rmdir '" + dir + "' (errno 39)"), 1u);

    ASSERT_EQ(XeFile::remove(dir + "/f"), 0);
    EXPECT_EQ(XeFile::rmdir(dir), 0);
    EXPECT_FALSE(fs::exists(dir));
    // Even a missing directory is reported: rmdir accepts no error.
    EXPECT_EQ(XeFile::rmdir(dir), -1);
    EXPECT_EQ(log.count(XeError::LEVEL_WARN, "Couldn't rmdir '" + dir + "' (errno 2)"), 1u);
}

TEST_F(XeFileTest, CopyReproducesTheSourceByteForByte)
{
    // Empty, smaller than one copy block, and several blocks with a tail.
    for (std::size_t size : {std::size_t(0), std::size_t(100), std::size_t(3 * 16384 + 17)})
    {
        const std::string from = path("src" + std::to_string(size));
        const std::string to = path("dst" + std::to_string(size));
        const std::string bytes = binaryBytes(size);
        writeTestFile(from, bytes);
        ASSERT_TRUE(XeFile::copy(from, to)) << size;
        EXPECT_TRUE(XeFile::isfile(to));
        EXPECT_EQ(readTestFile(to), bytes) << size;
    }
}

TEST_F(XeFileTest, CopyFailsQuietlyWhenAnEndCannotBeOpened)
{
    const std::string from = path("src");
    writeTestFile(from, "abc");
    ScopedLogCapture log;
    EXPECT_FALSE(XeFile::copy(path("missing"), path("dst")));
    EXPECT_FALSE(fs::exists(path("dst")));
    EXPECT_FALSE(XeFile::copy(from, path("no-dir/dst")));
    EXPECT_EQ(log.size(), 0u);
}

TEST_F(XeFileTest, CopyReportsAShortWrite)
{
    if (!fs::exists("/dev/full"))
    {
        GTEST_SKIP() << "no /dev/full";
    }
    const std::string from = path("src");
    writeTestFile(from, binaryBytes(20000));
    ScopedLogCapture log;
    EXPECT_FALSE(XeFile::copy(from, "/dev/full"));
    EXPECT_EQ(log.count(XeError::LEVEL_WARN, "#XeFile#"), 1u);
    EXPECT_EQ(log.count(XeError::LEVEL_WARN, "Short write"), 1u);
}

TEST_F(XeFileTest, GetContentsReadsTheWholeFile)
{
    EXPECT_EQ(XeFile::getContents(path("missing")), "");

    const std::string empty = path("empty");
    writeTestFile(empty, "");
    EXPECT_EQ(XeFile::getContents(empty), "");

    // Larger than any one read, with zero bytes inside.
    const std::string big = path("big");
    const std::string bytes = binaryBytes(300000);
    writeTestFile(big, bytes);
    EXPECT_EQ(XeFile::getContents(big), bytes);
}

TEST_F(XeFileTest, GetContentsReadsFilesThatReportNoSize)
{
    // Files of the proc file system report a size of 0 but have content.
    if (!fs::exists("/proc/self/status"))
    {
        GTEST_SKIP() << "no /proc";
    }
    const std::string status = XeFile::getContents("/proc/self/status");
    EXPECT_NE(status.find("Name:"), std::string::npos);
}

TEST_F(XeFileTest, NamesOutsideAsciiWorkEverywhere)
{
    const std::string name = path("f\xC3\xAFl\xC3\xA9-\xE6\x97\xA5\xE6\x9C\xAC.txt");
    const std::string copied = path("\xD0\xBA\xD0\xBE\xD0\xBF\xD0\xB8\xD1\x8F.txt");
    const std::string renamed = path("\xF0\x9F\x98\x80.txt");

    std::FILE* fp = XeFile::fopen(name, "wb");
    ASSERT_NE(fp, nullptr);
    std::fputs("unicode", fp);
    EXPECT_EQ(XeFile::close(fp), 0);
    EXPECT_TRUE(XeFile::isfile(name));

    EXPECT_TRUE(XeFile::copy(name, copied));
    EXPECT_EQ(XeFile::getContents(copied), "unicode");
    EXPECT_EQ(XeFile::rename(copied, renamed), 0);
    EXPECT_FALSE(XeFile::isfile(copied));

    xeifstream in(renamed);
    std::string word;
    EXPECT_TRUE(in >> word);
    EXPECT_EQ(word, "unicode");
    in.close();

    EXPECT_EQ(XeFile::remove(name), 0);
    EXPECT_EQ(XeFile::remove(renamed), 0);
    EXPECT_TRUE(fs::is_empty(mDir.dir()));
}

TEST_F(XeFileTest, CloseOfNoFileIsZero)
{
    EXPECT_EQ(XeFile::close(nullptr), 0);
    EXPECT_EQ(XeFile::fopen(path("missing"), "rb"), nullptr);
}

TEST_F(XeFileTest, StreamsOpenByNameAndAlwaysAddTheirDirection)
{
    const std::string name = path("stream.txt");
    {
        // Only "binary" is given: output is added.
        xeofstream out(name, std::ios_base::binary);
        ASSERT_TRUE(out.is_open());
        out << "first\r\n";
    }
    {
        xeofstream out;
        EXPECT_FALSE(out.is_open());
        out.open(name, std::ios_base::app);
        ASSERT_TRUE(out.is_open());
        out << "second";
    }
    xeifstream in(name, std::ios_base::binary);
    ASSERT_TRUE(in.is_open());
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(text, "first\r\nsecond");

    xeifstream missing(path("missing"));
    EXPECT_FALSE(missing.is_open());
    EXPECT_TRUE(missing.fail());
    xeifstream later;
    later.open(path("missing"));
    EXPECT_TRUE(later.fail());
}

TEST(XeFileTmpdir, EndsInASlashAndExists)
{
    const std::string& dir = XeFile::tmpdir();
    ASSERT_FALSE(dir.empty());
    EXPECT_EQ(dir.back(), '/');
    EXPECT_TRUE(XeFile::isdir(dir));
    EXPECT_EQ(&XeFile::tmpdir(), &dir);
}

std::string readAll(std::streambuf& buf)
{
    std::istream in(&buf);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST(CatStreambuf, ReadsEachBufferInTurn)
{
    struct Case
    {
        std::string first;
        std::string second;
    };
    const Case cases[] = {
        {"", "second only"},
        {"first only", ""},
        {"", ""},
        {"ab", "cd"},
        // Longer than the staging buffer, so refills cross the boundary.
        {std::string(2500, 'x') + "|", std::string(1700, 'y')},
    };
    for (const Case& c : cases)
    {
        std::stringbuf first(c.first);
        std::stringbuf second(c.second);
        cat_streambuf cat(&first, &second);
        EXPECT_EQ(readAll(cat), c.first + c.second);
    }
}

TEST(CatStreambuf, ReadsMoreThanTwoBuffersAndSupportsFormattedInput)
{
    std::stringbuf a("12 "), b(""), c("34 fi"), d("ve");
    cat_streambuf cat(&a, &b, &c, &d);
    std::istream in(&cat);
    int x = 0, y = 0;
    std::string word;
    in >> x >> y >> word;
    EXPECT_EQ(x, 12);
    EXPECT_EQ(y, 34);
    EXPECT_EQ(word, "five");
    EXPECT_TRUE(in.eof());
}
} // namespace
