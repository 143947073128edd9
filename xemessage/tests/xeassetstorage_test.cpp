#include "xeassetstorage.h"

#include <gtest/gtest.h>

#include <string>

TEST(StatusCodes, EveryCodeHasItsTextAndOthersAreUnknown)
{
    struct Case
    {
        std::int32_t status;
        const char* text;
    };
    const Case cases[] = {
        {ERR_NONE, "No error"},
        {ERR_ASSET_REQUEST_FAILED, "Asset request: failed"},
        {ERR_ASSET_NONEXISTENT_FILE, "Asset request: non-existent file"},
        {ERR_ASSET_NOT_IN_DATABASE, "Asset request: asset not found in database"},
        {ERR_END_OF_FILE, "End of file"},
        {ERR_CANNOT_OPEN_FILE, "Cannot open file"},
        {ERR_FILE_NOT_FOUND, "File not found"},
        {ERR_TRANSFER_TIMEOUT, "File transfer timeout"},
        {-23017, "Circuit gone"},
        {-23018, "Viewer and server do not agree on price"},
        {-2, "Unknown status"},
        {5, "Unknown status"},
        {-23019, "Unknown status"},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(std::string(XeAssetStorage::getErrorString(c.status)), c.text) << c.status;
    }
}

TEST(StatusCodes, ExtendedStatusKeepsItsWireValues)
{
    EXPECT_EQ(static_cast<std::uint32_t>(XeExtStat::NullId), 0x00010001u);
    EXPECT_EQ(static_cast<std::uint32_t>(XeExtStat::BadSourceFile), 0x00010005u);
    EXPECT_EQ(static_cast<std::uint32_t>(XeExtStat::CacheCorrupt), 0xC0000002u);
}

// ---------------------------------------------------------------------------
// The storage itself, over a disk cache in a fresh temporary directory.

#include "xediskcache.h"
#include "xedir.h"
#include "xefilesystem.h"
#include "xelogcapture.h"
#include "xemessagesystem.h"
#include "xetesttempdir.h"
#include "xetracerecording.h"
#include "xetracethreadrecorder.h"
#include "standinassetstorage.h"

#include <fstream>
#include <sstream>
#include <vector>

namespace
{
struct Call
{
    XeUUID id;
    XeAssetType::EType type;
    void* userData;
    std::int32_t status;
    XeExtStat ext;
};
std::vector<Call> sCalls;

void recordDownload(const XeUUID& id, XeAssetType::EType type, void* user_data, std::int32_t status, XeExtStat ext)
{
    sCalls.push_back({id, type, user_data, status, ext});
}

void recordUpload(const XeUUID& id, void* user_data, std::int32_t status, XeExtStat ext)
{
    sCalls.push_back({id, XeAssetType::AT_NONE, user_data, status, ext});
}

struct FileCall
{
    std::string name;
    std::int32_t status;
};
std::vector<FileCall> sFileCalls;

void recordFile(const char* name, const XeUUID&, void*, std::int32_t status, XeExtStat)
{
    sFileCalls.push_back({name ? name : "", status});
}

double sNow = 1000.0;

// Fetches are only recorded: the test completes them itself.
class RecordingStorage : public StandInAssetStorage
{
public:
    struct Queued
    {
        XeUUID id;
        bool duplicate;
    };
    std::vector<Queued> mQueued;

    // An upload waiting for its completion message.
    void addUpload(RequestKind kind, const XeUUID& id, XeAssetType::EType type, void* user_data)
    {
        auto* request = new XeAssetRequest(id, type);
        request->mUploadCallback = recordUpload;
        request->mUserData = user_data;
        getRequestList(kind)->push_back(request);
    }

protected:
    void queueDataRequest(const XeUUID& id, XeAssetType::EType type, const DownloadCallback& callback,
                          void* user_data, bool duplicate, bool is_priority) override
    {
        mQueued.push_back({id, duplicate});
        StandInAssetStorage::queueDataRequest(id, type, callback, user_data, duplicate, is_priority);
    }
};

class AssetStorageTest : public LogCaptureTest
{
protected:
    void SetUp() override
    {
        LogCaptureTest::SetUp();
        if (XeDiskCache::wasDeleted())
        {
            GTEST_SKIP() << "the disk cache can be made once per process: run each test on its own";
        }
        XeError::setDefaultLogLevel(XeError::LEVEL_DEBUG);
        ASSERT_TRUE(mDir.create("assetstorage"));
        XeDiskCache::initParamSingleton(mDir.path("cache"), 1 << 24, false);
        sCalls.clear();
        sFileCalls.clear();
        sNow = 1000.0;
        XeAssetStorage::setClock([](bool) { return sNow; });
        mStorage = std::make_unique<RecordingStorage>();
        gAssetStorage = mStorage.get();
    }

    void TearDown() override
    {
        gAssetStorage = nullptr;
        mStorage.reset();
        XeAssetStorage::setClock({});
        set_transfer_manager_hooks({});
        XeDiskCache::deleteSingleton();
        LogCaptureTest::TearDown();
    }

    static void cache(const XeUUID& id, XeAssetType::EType type, const std::string& bytes)
    {
        std::ofstream(XeDiskCache::cacheFilePath(id, type), std::ios::binary) << bytes;
    }
    static bool cachedFilePresent(const XeUUID& id, XeAssetType::EType type)
    {
        return std::ifstream(XeDiskCache::cacheFilePath(id, type)).good();
    }
    std::size_t count(XeError::ELevel level, const std::string& text) const { return mCapture->count(level, text); }

    TempTestDir mDir;
    std::unique_ptr<RecordingStorage> mStorage;
    int mUser[4] = {};
};

const XeUUID kSound("5748decc-f629-461c-9a36-a35a221fe21f");
} // namespace

TEST_F(AssetStorageTest, ManyCallersShareOneFetchAndAreAnsweredNewestFirst)
{
    for (int i = 0; i < 3; ++i)
    {
        mStorage->getAssetData(kSound, XeAssetType::AT_SOUND, recordDownload, &mUser[i]);
    }
    ASSERT_EQ(mStorage->mQueued.size(), 3u);
    EXPECT_FALSE(mStorage->mQueued[0].duplicate);
    EXPECT_TRUE(mStorage->mQueued[1].duplicate);
    EXPECT_TRUE(mStorage->mQueued[2].duplicate);
    EXPECT_EQ(count(XeError::LEVEL_DEBUG, "Adding additional non-duplicate request for asset " + kSound.asString() +
                                              ".sound"),
              2u);
    // Another asset's completion leaves them waiting.
    XeAssetStorage::completePendingDownloads(XeUUID::generateNewID(), XeAssetType::AT_SOUND, kSound,
                                             XeAssetType::AT_SOUND, ERR_NONE, XeExtStat::None);
    EXPECT_TRUE(sCalls.empty());

    XeAssetStorage::completePendingDownloads(kSound, XeAssetType::AT_SOUND, kSound, XeAssetType::AT_SOUND, ERR_NONE,
                                             XeExtStat::None, 42.0);
    ASSERT_EQ(sCalls.size(), 3u);
    for (int i = 0; i < 3; ++i)
    {
        EXPECT_EQ(sCalls[i].userData, &mUser[2 - i]) << "newest request first";
        EXPECT_EQ(sCalls[i].status, ERR_NONE);
        EXPECT_EQ(sCalls[i].id, kSound);
    }
    EXPECT_EQ(mStorage->getNumPendingDownloads(), 0);
}

TEST_F(AssetStorageTest, TheSameCallerAskingTwiceIsDroppedButOtherCallablesAreNot)
{
    mStorage->getAssetData(kSound, XeAssetType::AT_SOUND, recordDownload, &mUser[0]);
    mStorage->getAssetData(kSound, XeAssetType::AT_SOUND, recordDownload, &mUser[0]);
    EXPECT_EQ(count(XeError::LEVEL_WARN, "Discarding duplicate request for asset " + kSound.asString() + ".sound"),
              1u);
    EXPECT_EQ(mStorage->mQueued.size(), 1u);

    // Function objects cannot be told apart, so they are never dropped.
    int calls = 0;
    const XeAssetStorage::DownloadCallback lambda = [&](const XeUUID&, XeAssetType::EType, void*, std::int32_t,
                                                        XeExtStat) { ++calls; };
    mStorage->getAssetData(kSound, XeAssetType::AT_SOUND, lambda, &mUser[1]);
    mStorage->getAssetData(kSound, XeAssetType::AT_SOUND, lambda, &mUser[1]);
    EXPECT_EQ(mStorage->mQueued.size(), 3u);

    XeAssetStorage::completePendingDownloads(kSound, XeAssetType::AT_SOUND, kSound, XeAssetType::AT_SOUND,
                                             ERR_ASSET_REQUEST_FAILED, XeExtStat::None);
    EXPECT_EQ(sCalls.size(), 1u) << "the dropped request is never called";
    EXPECT_EQ(calls, 2);
}

TEST_F(AssetStorageTest, ImmediateAnswersFromTheIdAndTheCache)
{
    const XeUUID cached = XeUUID::generateNewID();
    const XeUUID empty = XeUUID::generateNewID();
    cache(cached, XeAssetType::AT_NOTECARD, "text");
    cache(empty, XeAssetType::AT_NOTECARD, "");

    mStorage->getAssetData(XeUUID(), XeAssetType::AT_NOTECARD, recordDownload, &mUser[0]);
    mStorage->getAssetData(cached, XeAssetType::AT_NOTECARD, recordDownload, &mUser[1]);
    ASSERT_EQ(sCalls.size(), 2u);
    EXPECT_EQ(sCalls[0].status, ERR_ASSET_NOT_IN_DATABASE);
    EXPECT_EQ(sCalls[0].ext, XeExtStat::NullId);
    EXPECT_EQ(sCalls[1].status, ERR_NONE);
    EXPECT_EQ(sCalls[1].ext, XeExtStat::Cached);
    EXPECT_TRUE(mStorage->mQueued.empty());
    EXPECT_TRUE(mStorage->hasCachedAsset(cached, XeAssetType::AT_NOTECARD));

    // An empty cache file is no answer: it is removed and the asset fetched.
    mStorage->getAssetData(empty, XeAssetType::AT_NOTECARD, recordDownload, &mUser[2]);
    EXPECT_EQ(sCalls.size(), 2u);
    EXPECT_EQ(mStorage->mQueued.size(), 1u);
    EXPECT_FALSE(cachedFilePresent(empty, XeAssetType::AT_NOTECARD));
    EXPECT_EQ(count(XeError::LEVEL_WARN, "found in static cache with bad size 0, ignoring"), 1u);
    EXPECT_EQ(count(XeError::LEVEL_WARN, "Asset vfile " + empty.asString() + ":7 found with bad size 0, removing"),
              1u);
}

TEST_F(AssetStorageTest, FailedDownloadsAreCounted)
{
    XeTrace::ThreadRecorder recorder;
    XeTrace::Recording recording(XeTrace::Recording::Started);
    mStorage->getAssetData(XeUUID(), XeAssetType::AT_SOUND, recordDownload, nullptr);
    mStorage->getAssetData(XeUUID(), XeAssetType::AT_SOUND, XeAssetStorage::DownloadCallback(), nullptr);
    mStorage->getAssetData(kSound, XeAssetType::AT_SOUND, recordDownload, nullptr);
    XeAssetStorage::completePendingDownloads(kSound, XeAssetType::AT_SOUND, kSound, XeAssetType::AT_SOUND,
                                             ERR_TRANSFER_TIMEOUT, XeExtStat::None);
    auto stat = XeTrace::StatType<XeTrace::CountAccumulator>::getInstance("faileddownloads");
    ASSERT_NE(stat, nullptr);
    EXPECT_EQ(recording.getSum(*stat), 2.0) << "a failure without a callback is not counted";
}

TEST_F(AssetStorageTest, DownloadsTimeOutAfterFiveMinutesUploadsNever)
{
    mStorage->getAssetData(kSound, XeAssetType::AT_SOUND, recordDownload, &mUser[0]);
    mStorage->addUpload(XeAssetStorage::UPLOAD, kSound, XeAssetType::AT_SOUND, &mUser[1]);

    sNow = 1300.0;
    mStorage->checkForTimeouts();
    EXPECT_TRUE(sCalls.empty()) << "exactly five minutes is not yet a time-out";

    sNow = 1300.5;
    mStorage->checkForTimeouts();
    ASSERT_EQ(sCalls.size(), 1u);
    EXPECT_EQ(sCalls[0].status, ERR_TRANSFER_TIMEOUT);
    EXPECT_EQ(sCalls[0].userData, &mUser[0]);
    EXPECT_EQ(count(XeError::LEVEL_WARN, "Asset download request timed out for " + kSound.asString() + ".sound"),
              1u);
    EXPECT_EQ(mStorage->getNumPendingUploads(), 1);

    // The late reply finds nobody waiting.
    XeAssetStorage::completePendingDownloads(kSound, XeAssetType::AT_SOUND, kSound, XeAssetType::AT_SOUND, ERR_NONE,
                                             XeExtStat::None);
    EXPECT_EQ(sCalls.size(), 1u);

    // The message system's upkeep sweeps through the frame hook.
    mStorage->getAssetData(kSound, XeAssetType::AT_SOUND, recordDownload, &mUser[2]);
    sNow = 2000.0;
    ASSERT_TRUE(get_frame_upkeep_hooks().checkAssetTimeouts);
    get_frame_upkeep_hooks().checkAssetTimeouts();
    EXPECT_EQ(sCalls.size(), 2u);
}

namespace
{
void askDuringShutdown(const XeUUID& id, XeAssetType::EType type, void* user_data, std::int32_t status,
                       XeExtStat ext)
{
    recordDownload(id, type, user_data, status, ext);
    if (user_data != nullptr && gAssetStorage)
    {
        gAssetStorage->getAssetData(id, type, recordDownload, nullptr);
    }
}
} // namespace

TEST_F(AssetStorageTest, DestructionAbortsEverythingAndRefusesNewRequests)
{
    mStorage->getAssetData(kSound, XeAssetType::AT_SOUND, askDuringShutdown, &mUser[0]);
    mStorage->addUpload(XeAssetStorage::UPLOAD, kSound, XeAssetType::AT_SOUND, &mUser[1]);
    mStorage->addUpload(XeAssetStorage::LOCAL_UPLOAD, kSound, XeAssetType::AT_SOUND, &mUser[2]);
    mStorage.reset();
    ASSERT_EQ(sCalls.size(), 4u);
    int aborted = 0;
    for (const Call& c : sCalls)
    {
        if (c.userData != nullptr)
        {
            EXPECT_EQ(c.status, ERR_CIRCUIT_GONE);
            ++aborted;
        }
        else
        {
            EXPECT_EQ(c.status, ERR_ASSET_REQUEST_FAILED) << "a request made while shutting down fails at once";
        }
    }
    EXPECT_EQ(aborted, 3);
    EXPECT_EQ(count(XeError::LEVEL_WARN, "Asset localupload request aborted for"), 1u);
}

TEST_F(AssetStorageTest, UploadCompletionsReachEveryMatchingUploadOnly)
{
    const XeUUID other = XeUUID::generateNewID();
    mStorage->addUpload(XeAssetStorage::UPLOAD, kSound, XeAssetType::AT_SOUND, &mUser[0]);
    mStorage->addUpload(XeAssetStorage::LOCAL_UPLOAD, kSound, XeAssetType::AT_SOUND, &mUser[1]);
    mStorage->addUpload(XeAssetStorage::UPLOAD, kSound, XeAssetType::AT_NOTECARD, &mUser[2]);
    mStorage->addUpload(XeAssetStorage::UPLOAD, other, XeAssetType::AT_SOUND, &mUser[3]);

    mStorage->notifyUploadComplete(XeUUID::generateNewID(), XeAssetType::AT_SOUND, true, XeExtStat::None);
    EXPECT_TRUE(sCalls.empty());

    mStorage->notifyUploadComplete(kSound, XeAssetType::AT_SOUND, false, XeExtStat::None);
    ASSERT_EQ(sCalls.size(), 2u);
    EXPECT_EQ(sCalls[0].userData, &mUser[1]);
    EXPECT_EQ(sCalls[1].userData, &mUser[0]);
    EXPECT_EQ(sCalls[0].status, ERR_ASSET_REQUEST_FAILED);
    EXPECT_EQ(mStorage->getNumPendingUploads(), 2);

    mStorage->notifyUploadComplete(other, XeAssetType::AT_SOUND, true, XeExtStat::None);
    ASSERT_EQ(sCalls.size(), 3u);
    EXPECT_EQ(sCalls[2].status, ERR_NONE);
}

TEST_F(AssetStorageTest, FileFormHandsOverACopyInTheCacheDirectory)
{
    ASSERT_NE(gDirectoryp, nullptr);
    const std::string previous = gDirectoryp->getCacheDir();
    ASSERT_TRUE(gDirectoryp->setCacheDir(mDir.path("copies")));
    const XeUUID id = XeUUID::generateNewID();
    const std::string bytes(70000, 'x');
    cache(id, XeAssetType::AT_SOUND, bytes);

    mStorage->getAssetData(id, XeAssetType::AT_SOUND, recordFile, &mUser[0]);
    ASSERT_EQ(sFileCalls.size(), 1u);
    EXPECT_EQ(sFileCalls[0].status, ERR_NONE);
    EXPECT_EQ(sFileCalls[0].name, mDir.path("copies") + "/" + id.asString() + ".sound");
    std::ifstream copy(sFileCalls[0].name, std::ios::binary);
    std::stringstream read;
    read << copy.rdbuf();
    EXPECT_EQ(read.str(), bytes);

    // Waiting: the same file callback and user data are asked once only; a
    // failure hands over no name.
    mStorage->getAssetData(kSound, XeAssetType::AT_SOUND, recordFile, &mUser[1]);
    mStorage->getAssetData(kSound, XeAssetType::AT_SOUND, recordFile, &mUser[1]);
    EXPECT_EQ(count(XeError::LEVEL_DEBUG, "Discarding duplicate request for UUID " + kSound.asString()), 1u);
    EXPECT_EQ(mStorage->mQueued.size(), 1u);
    XeAssetStorage::completePendingDownloads(kSound, XeAssetType::AT_SOUND, kSound, XeAssetType::AT_SOUND,
                                             ERR_ASSET_REQUEST_FAILED, XeExtStat::None);
    ASSERT_EQ(sFileCalls.size(), 2u);
    EXPECT_EQ(sFileCalls[1].status, ERR_ASSET_REQUEST_FAILED);
    EXPECT_EQ(sFileCalls[1].name, "");
    gDirectoryp->setCacheDir(previous);
}

namespace
{
std::vector<std::unique_ptr<XeAssetTransferRequest>> sTransfers;
} // namespace

TEST_F(AssetStorageTest, EstateAndInventoryAssetsTravelOverTransfers)
{
    sTransfers.clear();
    const XeUUID agent = XeUUID::generateNewID();
    const XeUUID session = XeUUID::generateNewID();
    const XeUUID item = XeUUID::generateNewID();
    const XeUUID estate = XeUUID::generateNewID();

    // No transfer manager: the caller hears at once.
    mStorage->setUpstream(XeHost(0x0100007F, 13000));
    mStorage->getEstateAsset(XeHost(), agent, session, estate, XeAssetType::AT_NOTECARD, 1, recordDownload,
                             &mUser[0], false);
    ASSERT_EQ(sCalls.size(), 1u);
    EXPECT_EQ(sCalls[0].status, ERR_CIRCUIT_GONE);

    XeTransferManagerHooks hooks;
    hooks.requestAssetTransfer = [](std::unique_ptr<XeAssetTransferRequest> transfer) {
        sTransfers.push_back(std::move(transfer));
    };
    set_transfer_manager_hooks(hooks);

    // No host at all.
    mStorage->setUpstream(XeHost());
    mStorage->getEstateAsset(XeHost(), agent, session, estate, XeAssetType::AT_NOTECARD, 1, recordDownload,
                             &mUser[0], false);
    ASSERT_EQ(sCalls.size(), 2u);
    EXPECT_EQ(sCalls[1].status, ERR_CIRCUIT_GONE);
    EXPECT_EQ(sCalls[1].ext, XeExtStat::NoUpstream);
    EXPECT_EQ(count(XeError::LEVEL_WARN, "Attempt to move asset data request upstream w/o valid upstream provider"),
              1u);

    const XeHost object_sim(0x0100007F, 13001);
    mStorage->getEstateAsset(object_sim, agent, session, estate, XeAssetType::AT_NOTECARD, 1, recordDownload,
                             &mUser[1], true);
    // A null asset id is never looked up in the cache: the simulator knows
    // the item's asset.
    cache(XeUUID(), XeAssetType::AT_NOTECARD, "never read");
    mStorage->getInvItemAsset(XeHost(), agent, session, agent, XeUUID(), item, XeUUID(), XeAssetType::AT_NOTECARD,
                              recordDownload, &mUser[2], false);
    mStorage->setUpstream(XeHost(0x0100007F, 13000));
    mStorage->getInvItemAsset(XeHost(), agent, session, agent, XeUUID(), item, XeUUID(), XeAssetType::AT_NOTECARD,
                              recordDownload, &mUser[2], false);
    ASSERT_EQ(sTransfers.size(), 2u);
    EXPECT_EQ(sCalls.size(), 3u) << "the inventory fetch without a host failed at once";

    XeAssetTransferRequest& est = *sTransfers[0];
    EXPECT_EQ(est.mHost, object_sim);
    EXPECT_EQ(est.mSource, XeAssetTransferRequest::Source::Estate);
    EXPECT_EQ(est.mChannelType, 2);
    EXPECT_FLOAT_EQ(est.mPriority, 101.f);
    EXPECT_EQ(est.mEstateAssetType, 1);
    EXPECT_EQ(est.mAgentId, agent);
    EXPECT_EQ(est.mSessionId, session);
    XeAssetTransferRequest& inv = *sTransfers[1];
    EXPECT_EQ(inv.mHost, XeHost(0x0100007F, 13000));
    EXPECT_EQ(inv.mSource, XeAssetTransferRequest::Source::InventoryItem);
    EXPECT_FLOAT_EQ(inv.mPriority, 100.f);
    EXPECT_EQ(inv.mItemId, item);

    // A reported success without data is a missing asset; with data it
    // reaches the caller under the delivered id.
    est.complete(ERR_NONE, XeExtStat::None);
    ASSERT_EQ(sCalls.size(), 4u);
    EXPECT_EQ(sCalls[3].status, ERR_ASSET_NOT_IN_DATABASE);
    EXPECT_EQ(sCalls[3].userData, &mUser[1]);
    const XeUUID delivered = XeUUID::generateNewID();
    cache(delivered, XeAssetType::AT_NOTECARD, "note");
    XeAssetStorage::downloadInvItemCompleteCallback(ERR_NONE, delivered, XeAssetType::AT_NOTECARD,
                                                    inv.mRequest.get(), XeExtStat::None);
    ASSERT_EQ(sCalls.size(), 5u);
    EXPECT_EQ(sCalls[4].status, ERR_NONE);
    EXPECT_EQ(sCalls[4].id, delivered);
    sTransfers.clear();
}

TEST_F(AssetStorageTest, RequestDetailsDescribeTheRequest)
{
    XeAssetRequest request(kSound, XeAssetType::AT_SOUND);
    request.mIsTemporary = true;
    request.mSourceHost = XeHost(0x0100007F, 12035);
    XeSD all = request.getAllDetails();
    EXPECT_EQ(all["asset_id"].toUUID(), kSound);
    EXPECT_EQ(all["type"].toString(), "sound");
    EXPECT_EQ(all["type_long"].toString(), "sound");
    EXPECT_EQ(all["host"].toString(), "127.0.0.1:12035");
    EXPECT_DOUBLE_EQ(all["time"].toReal(), 1000.0);
    EXPECT_EQ(all["time_string"].toString().back(), '\n');
    EXPECT_TRUE(all["is_temp"].toBoolean());
    EXPECT_FALSE(all["data_is_in_vfs"].toBoolean());
    std::unique_ptr<XeBaseDownloadRequest> copy(request.clone());
    EXPECT_NE(dynamic_cast<XeAssetRequest*>(copy.get()), nullptr);

    EXPECT_EQ(mStorage->getRequestList(static_cast<XeAssetStorage::RequestKind>(7)), nullptr);
    EXPECT_EQ(XeAssetStorage::getRequestName(static_cast<XeAssetStorage::RequestKind>(7)), "");
    EXPECT_EQ(count(XeError::LEVEL_WARN, "Unable to find request list for request type '7'"), 1u);
    EXPECT_EQ(XeAssetStorage::getRequestName(XeAssetStorage::LOCAL_UPLOAD), "localupload");
}

TEST(AssetMetadata, NamesAndDescriptionsAreCutThenLoseTheirBars)
{
    struct Case
    {
        std::string text;
        std::size_t nameLength;
        std::size_t descLength;
    };
    const Case cases[] = {
        {std::string(10, 'a') + "|" + std::string(59, 'b'), 62, 69},
        {std::string(65, 'a') + "|" + std::string(4, 'b'), 63, 69},
        {std::string(130, 'c'), 63, 127},
    };
    for (const Case& c : cases)
    {
        XeAssetMetadata meta;
        meta.setName(c.text);
        meta.setDescription(c.text);
        EXPECT_EQ(meta.mName.size(), c.nameLength) << c.text;
        EXPECT_EQ(meta.mDescription.size(), c.descLength) << c.text;
        EXPECT_EQ(meta.mName.find('|'), std::string::npos);
    }
    XeAssetMetadata kept;
    kept.setName("keep");
    kept.setName("");
    EXPECT_EQ(kept.mName, "keep");
}
