#include "xecrc.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <boost/crc.hpp>
#include <unistd.h>

#include "xelogcapture.h"

namespace
{
const unsigned char kDigits[] = {'1', '2', '3', '4', '5', '6', '7', '8', '9'};

TEST(XeCRC, NothingFedGivesZero)
{
    EXPECT_EQ(XeCRC().getCRC(), 0u);
}

TEST(XeCRC, CheckValueWholeOrInPieces)
{
    XeCRC whole;
    whole.update(kDigits, sizeof(kDigits));
    EXPECT_EQ(whole.getCRC(), 0xCBF43926u);

    for (std::size_t cut = 0; cut <= sizeof(kDigits); ++cut)
    {
        XeCRC pieces;
        pieces.update(kDigits, cut);
        pieces.update(kDigits + cut, sizeof(kDigits) - cut);
        EXPECT_EQ(pieces.getCRC(), 0xCBF43926u) << cut;
    }
}

class XeCRCFile : public ::testing::Test
{
protected:
    void SetUp() override
    {
        mDir = std::filesystem::temp_directory_path() /
               ("xecrc_test_" + std::to_string(::getpid()) + "_" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(mDir);
    }
    void TearDown() override { std::filesystem::remove_all(mDir); }

    std::string write(const std::string& name, const std::string& bytes)
    {
        const auto path = (mDir / name).string();
        std::ofstream(path, std::ios::binary) << bytes;
        return path;
    }

    std::filesystem::path mDir;
};

TEST_F(XeCRCFile, FileMatchesAnIndependentCrc)
{
    // Larger than one read chunk, with every byte value.
    std::string bytes;
    for (int i = 0; i < 200000; ++i)
    {
        bytes += static_cast<char>((i * 7919) & 0xFF);
    }
    XeCRC fromFile;
    fromFile.update(write("data.bin", bytes));
    boost::crc_32_type oracle;
    oracle.process_bytes(bytes.data(), bytes.size());
    EXPECT_EQ(fromFile.getCRC(), oracle.checksum());

    XeCRC digits;
    digits.update(write("digits.txt", "123456789"));
    EXPECT_EQ(digits.getCRC(), 0xCBF43926u);
}

TEST_F(XeCRCFile, EmptyMissingOrUnnamedFileAddsNothing)
{
    ScopedLogCapture log;
    XeCRC crc;
    crc.update(kDigits, 4);
    const auto before = crc.getCRC();
    crc.update(write("empty.bin", ""));
    crc.update((mDir / "missing.bin").string());
    crc.update(std::string());
    EXPECT_EQ(crc.getCRC(), before);
    EXPECT_EQ(log.count("No filename specified"), 1);
}
} // namespace
