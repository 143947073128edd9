// The cache target on its own: what it writes where, what it reports for
// each end of a transfer, and what it reads from a description.

#include "standinassetstorage.h"
#include "xedatapackerbinarybuffer.h"
#include "xediskcache.h"
#include "xelogcapture.h"
#include "xetesttempdir.h"
#include "xetransfersourceasset.h"
#include "xetransfertargetfile.h"
#include "xetransfertargetvfile.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>

namespace
{
struct Result
{
    std::int32_t result;
    XeUUID id;
};
std::optional<Result> sResult;

void onDone(std::int32_t result, const XeUUID& id, XeAssetType::EType, XeBaseDownloadRequest* request,
            XeExtStat)
{
    EXPECT_NE(request, nullptr);
    sResult = Result{result, id};
}

const XeUUID kAsset = XeUUID::generateNewID("vfile asset");
constexpr auto kType = XeAssetType::AT_NOTECARD;

class VFileTargetTest : public LogRecordsTest
{
protected:
    void SetUp() override
    {
        LogRecordsTest::SetUp();
        if (XeDiskCache::wasDeleted())
        {
            GTEST_SKIP() << "the disk cache can be made once per process: run each test on its own";
        }
        ASSERT_TRUE(mDir.create("vfiletarget"));
        XeDiskCache::initParamSingleton(mDir.path("cache"), 1 << 24, false);
        mStorage = std::make_unique<StandInAssetStorage>();
        gAssetStorage = mStorage.get();
        sResult.reset();
    }

    void TearDown() override
    {
        gAssetStorage = nullptr;
        mStorage.reset();
        if (XeDiskCache::isInitialized())
        {
            XeDiskCache::deleteSingleton();
        }
        LogRecordsTest::TearDown();
    }

    std::unique_ptr<XeTransferTargetVFile> makeTarget(std::int32_t source_type = TSRC_ESTATE)
    {
        auto target = std::make_unique<XeTransferTargetVFile>(XeUUID::generateNewID(), source_type);
        XeTransferTargetVFileParams params;
        params.setAsset(kAsset, kType);
        params.setCallback(&onDone, XeEstateAssetRequest(kAsset, kType, 1));
        target->applyParams(params);
        return target;
    }

    std::size_t cacheFiles() const
    {
        std::size_t n = 0;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(mDir.path("cache")))
        {
            n += entry.is_regular_file() ? 1 : 0;
        }
        return n;
    }

    static std::string cached(const XeUUID& id)
    {
        std::ifstream in(XeDiskCache::cacheFilePath(id, kType), std::ios::binary);
        return {std::istreambuf_iterator<char>(in), {}};
    }

    TempTestDir mDir;
    std::unique_ptr<StandInAssetStorage> mStorage;
};

const std::uint8_t kBytes[] = {'a', 's', 's', 'e', 't'};
} // namespace

TEST_F(VFileTargetTest, EveryEndReportsItsStorageResultAndOnlySuccessKeepsAFile)
{
    struct Case
    {
        XeTransferStatus status;
        // Data packets delivered first: -1 none at all, 0 an empty one.
        int packetSize;
        std::int32_t result;
    };
    const Case cases[] = {
        {TS_DONE, 5, 0},           {TS_DONE, 0, -1}, // every packet empty: nothing reached the cache
        {TS_DONE, -1, -1},                           // done without a single packet
        {TS_NO_PERMISSION, 5, -5}, {TS_NOT_FOUND, 5, -4}, {TS_ABORT, 5, -1}, {TS_ERROR, 5, -1},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.status << " after " << c.packetSize);
        std::filesystem::remove(XeDiskCache::cacheFilePath(kAsset, kType));
        sResult.reset();
        auto target = makeTarget();
        if (c.packetSize >= 0)
        {
            EXPECT_EQ(target->dataCallback(0, kBytes, c.packetSize), TS_OK);
        }
        if (c.packetSize > 0)
        {
            EXPECT_EQ(cached(target->getTempID()), "asset");
        }
        target->completionCallback(c.status);
        ASSERT_TRUE(sResult.has_value());
        EXPECT_EQ(sResult->result, c.result);
        EXPECT_EQ(sResult->id, kAsset);
        EXPECT_EQ(cacheFiles(), c.result == 0 ? 1u : 0u);
        EXPECT_EQ(cached(kAsset), c.result == 0 ? "asset" : "");
        // The request copy is handed back once and then gone.
        EXPECT_EQ(target->getParams().mRequestDatap, nullptr);
    }
}

TEST_F(VFileTargetTest, AfterTheStorageShutDownNothingIsReported)
{
    auto target = makeTarget();
    EXPECT_EQ(target->dataCallback(0, kBytes, 5), TS_OK);
    gAssetStorage = nullptr;
    target->completionCallback(TS_DONE);
    EXPECT_FALSE(sResult.has_value());
    EXPECT_EQ(count(XeError::LEVEL_WARN, "Aborting vfile transfer after asset storage shut down!"), 1u);
}

TEST_F(VFileTargetTest, OnlyInventoryItemTransfersTakeTheAssetIdFromTheDescription)
{
    const XeUUID reported = XeUUID::generateNewID("reported");
    struct Case
    {
        std::int32_t sourceType;
        XeUUID inParams;
        bool ok;
        XeUUID expected;
    };
    const Case cases[] = {
        {TSRC_INV_ITEM, reported, true, reported},
        {TSRC_INV_ITEM, XeUUID(), false, XeUUID()},
        {TSRC_ESTATE, XeUUID(), true, kAsset},
        {TSRC_ASSET, reported, true, kAsset},
    };
    for (const Case& c : cases)
    {
        XeTransferSourceParamsInvItem block;
        block.setAsset(c.inParams, kType);
        std::uint8_t buffer[128];
        XeDataPackerBinaryBuffer out(buffer, sizeof(buffer));
        block.packParams(out);
        XeDataPackerBinaryBuffer in(buffer, out.getCurrentSize());
        auto target = makeTarget(c.sourceType);
        EXPECT_EQ(target->readParams(in), c.ok) << c.sourceType;
        EXPECT_EQ(target->getParams().mAssetID, c.expected) << c.sourceType;
        target->completionCallback(TS_ABORT);
    }
}

TEST_F(VFileTargetTest, ParametersOfAnotherTargetTypeAreRefused)
{
    auto target = makeTarget();
    XeTransferTargetFileParams file;
    file.mFilename = "elsewhere";
    target->applyParams(file);
    EXPECT_EQ(count(XeError::LEVEL_WARN, "Target parameter type doesn't match!"), 1u);
    EXPECT_EQ(target->getParams().mAssetID, kAsset);
    target->completionCallback(TS_ABORT);
    EXPECT_EQ(sResult->result, -1);
}
