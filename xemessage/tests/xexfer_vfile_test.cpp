#include "xexfer_vfile.h"

#include "xediskcache.h"
#include "xefilesystem.h"
#include "xetesttempdir.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
struct Seen
{
    std::vector<std::int32_t> results;
};

void on_done(void* data, std::int32_t result, XeExtStat)
{
    static_cast<Seen*>(data)->results.push_back(result);
}

const XeUUID kLocal("0f0f0f0f-0000-1111-2222-333333333333");
const XeUUID kRemote("fedcba98-7654-3210-fedc-ba9876543210");

class XferVFileTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (XeDiskCache::wasDeleted())
        {
            GTEST_SKIP() << "the disk cache can be made once per process: run each test on its own";
        }
        ASSERT_TRUE(mDir.create("xfervfile"));
        XeDiskCache::initParamSingleton(mDir.path("cache"), 1 << 24, false);
    }
    void TearDown() override { XeDiskCache::deleteSingleton(); }

    static void store(const XeUUID& id, XeAssetType::EType type, const std::string& bytes)
    {
        XeFileSystem file(id, type, XeFileSystem::WRITE);
        ASSERT_TRUE(file.write(reinterpret_cast<const std::uint8_t*>(bytes.data()),
                               static_cast<std::int32_t>(bytes.size())));
    }

    TempTestDir mDir;
    Seen mSeen;
};
} // namespace

TEST_F(XferVFileTest, DownloadLandsUnderATemporaryIdUntilItsEnd)
{
    XeXfer_VFile xfer;
    ASSERT_EQ(xfer.initializeRequest(3, kLocal, kRemote, XeAssetType::AT_TEXTURE, XeHost(), on_done, &mSeen), 0);
    EXPECT_EQ(xfer.mPacketPayloadSize, 1000);
    EXPECT_EQ(xfer.getDisplayName(), "VFile " + kLocal.asString() + ":texture");
    ASSERT_TRUE(xfer.mTempID.isNonZero());
    ASSERT_EQ(xfer.startDownload(), 0);

    const std::string part(70000, 'q');
    ASSERT_EQ(xfer.receiveData(reinterpret_cast<const std::uint8_t*>(part.data()), 60000), 0);
    ASSERT_EQ(xfer.receiveData(reinterpret_cast<const std::uint8_t*>(part.data()), 10000), 0);
    EXPECT_TRUE(XeFileSystem::exists(xfer.mTempID, XeAssetType::AT_TEXTURE));
    EXPECT_FALSE(XeFileSystem::exists(kLocal, XeAssetType::AT_TEXTURE));

    xfer.processEOF();
    EXPECT_EQ(mSeen.results, std::vector<std::int32_t>{0});
    EXPECT_EQ(XeFileSystem::sizeOfFile(kLocal, XeAssetType::AT_TEXTURE), 70000);
    EXPECT_FALSE(XeFileSystem::exists(xfer.mTempID, XeAssetType::AT_TEXTURE));
}

TEST_F(XferVFileTest, UnfinishedDownloadRemovesItsTemporaryEntry)
{
    XeUUID temp;
    {
        XeXfer_VFile xfer;
        xfer.initializeRequest(3, kLocal, kRemote, XeAssetType::AT_SOUND, XeHost(), on_done, &mSeen);
        temp = xfer.mTempID;
        const std::string part(70000, 'q');
        xfer.receiveData(reinterpret_cast<const std::uint8_t*>(part.data()), 60000);
        xfer.receiveData(reinterpret_cast<const std::uint8_t*>(part.data()), 10000);
        EXPECT_TRUE(XeFileSystem::exists(temp, XeAssetType::AT_SOUND));
    }
    EXPECT_FALSE(XeFileSystem::exists(temp, XeAssetType::AT_SOUND));
    EXPECT_TRUE(mSeen.results.empty());
}

TEST_F(XferVFileTest, DownloadWithNothingReceivedIsAFailure)
{
    XeXfer_VFile xfer;
    xfer.initializeRequest(3, kLocal, kRemote, XeAssetType::AT_SOUND, XeHost(), on_done, &mSeen);
    xfer.processEOF();
    EXPECT_EQ(mSeen.results, std::vector<std::int32_t>{-42});
    EXPECT_FALSE(XeFileSystem::exists(kLocal, XeAssetType::AT_SOUND));
}

TEST_F(XferVFileTest, UploadReadsTheCachedEntry)
{
    store(kLocal, XeAssetType::AT_NOTECARD, std::string(1500, 'n'));
    XeXfer_VFile xfer(kLocal, XeAssetType::AT_NOTECARD);
    ASSERT_EQ(xfer.startSend(4, XeHost()), 0);
    EXPECT_EQ(xfer.mTotalSize, 1500);
    EXPECT_EQ(xfer.mStatus, XeXfer::XFER_PENDING);
    ASSERT_EQ(xfer.suck(1000), 0);
    EXPECT_EQ(xfer.mBufferedBytes, 500u);
    EXPECT_TRUE(xfer.mBufferHasEOF);
    xfer.closeFileHandle();
    EXPECT_EQ(xfer.suck(0), -1);
    EXPECT_EQ(xfer.reopenFileHandle(), 0);

    XeXfer_VFile missing(kRemote, XeAssetType::AT_NOTECARD);
    EXPECT_EQ(missing.startSend(4, XeHost()), -43);
    EXPECT_EQ(missing.reopenFileHandle(), -43);
    EXPECT_EQ(missing.getTypeTag(), 2u);
}
