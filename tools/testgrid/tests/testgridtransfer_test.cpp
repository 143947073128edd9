// The transfer manager of the viewer against the test grid's transfer peer,
// over real UDP on 127.0.0.1: targets fed early, late, doubled and oversized
// packets, asset-storage fetches with every outcome, and the asset source
// answering the peer's requests.

#include "testgridtransfer.h"
#include "viewerside.h"

#include "../../../xemessage/tests/standinassetstorage.h"

#include "xeassetstorage.h"
#include "xedatapackerbinarybuffer.h"
#include "xediskcache.h"
#include "xeextstat.h"
#include "xelogcapture.h"
#include "xetesttempdir.h"
#include "xetestwait.h"
#include "xethrottle.h"
#include "xetimer.h"
#include "xetransfermanager.h"
#include "xetransfersourceasset.h"
#include "xetransfertargetvfile.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <iterator>

using testgrid::TransferPeer;
using testgrid::TransferSwitches;

namespace
{
const std::uint32_t kCode = 4242;
const XeUUID kAgent = XeUUID::generateNewID("transfer agent");
const XeUUID kSession = XeUUID::generateNewID("transfer session");

// Fetches nothing itself: what is not in the cache stays pending.
class CacheOnlyStorage : public StandInAssetStorage
{
public:
    // Answers every fetch still waiting.
    void answerAll(std::int32_t status)
    {
        auto waiting = std::move(mWaiting);
        for (auto& [id, type, callback, user_data] : waiting)
        {
            callback(id, type, user_data, status, XeExtStat::None);
        }
    }

protected:
    void queueDataRequest(const XeUUID& id, XeAssetType::EType type, const DownloadCallback& callback,
                          void* user_data, bool, bool) override
    {
        mWaiting.push_back({id, type, callback, user_data});
    }

private:
    struct Waiting
    {
        XeUUID id;
        XeAssetType::EType type;
        DownloadCallback callback;
        void* userData;
    };
    std::vector<Waiting> mWaiting;
};

struct Outcome
{
    bool called = false;
    std::int32_t status = 0;
    XeUUID id;
};
Outcome sOutcome;

void onDownload(const XeUUID& id, XeAssetType::EType, void*, std::int32_t status, XeExtStat)
{
    sOutcome = {true, status, id};
}

std::vector<std::uint8_t> pattern(std::size_t size, std::uint8_t seed = 1)
{
    std::vector<std::uint8_t> bytes(size);
    for (std::size_t i = 0; i < size; ++i)
    {
        bytes[i] = static_cast<std::uint8_t>(seed + i * 7);
    }
    return bytes;
}

std::size_t files_in(const std::string& dir)
{
    std::size_t n = 0;
    for (auto it = std::filesystem::recursive_directory_iterator(dir); it != std::filesystem::end(it); ++it)
    {
        n += it->is_regular_file() ? 1 : 0;
    }
    return n;
}

class TransferGrid : public LogRecordsTest
{
protected:
    void SetUp() override
    {
        LogRecordsTest::SetUp();
        if (XeDiskCache::wasDeleted())
        {
            GTEST_SKIP() << "the disk cache can be made once per process: run each test on its own";
        }
        ASSERT_TRUE(mDir.create("transfergrid"));
        XeDiskCache::initParamSingleton(mDir.path("cache"), 1 << 24, false);
        sOutcome = {};
        // The test pumps the manager itself, at the moments it chooses, not
        // in every frame of the viewer's message system.
        mSavedUpkeep = get_frame_upkeep_hooks();
        set_frame_upkeep_hooks({});
        testgrid::SimulatorOptions options;
        options.circuitCodes[kCode] = kSession;
        mPeer.install(options);
        mSimulator = std::make_unique<testgrid::Simulator>(options);
        ASSERT_TRUE(mSimulator->start()) << mSimulator->error();
        mViewer = std::make_unique<viewerside::Viewer>();
        mGrid = mSimulator->host();
        mViewer->useCircuitCode(mGrid, kCode, kSession, kAgent);
        ASSERT_TRUE(pump([&] { return mSimulator->stats().circuitsBound == 1; }));
        mViewerHost = mSimulator->stats().lastViewer;
        gTransferManager.init(&mViewer->msg());
        mStorage = std::make_unique<CacheOnlyStorage>();
        gAssetStorage = mStorage.get();
    }

    void TearDown() override
    {
        if (mStorage)
        {
            mStorage->answerAll(ERR_ASSET_REQUEST_FAILED);
        }
        gTransferManager.shutdown();
        gAssetStorage = nullptr;
        mStorage.reset();
        if (mSimulator)
        {
            mSimulator->stop();
        }
        mViewer.reset();
        set_frame_upkeep_hooks(mSavedUpkeep);
        if (XeDiskCache::isInitialized())
        {
            XeDiskCache::deleteSingleton();
        }
        LogRecordsTest::TearDown();
    }

    template <typename C> bool pump(C condition)
    {
        return waitFor(
            [&]
            {
                mViewer->frame();
                gTransferManager.pumpTransfers();
                return condition();
            });
    }

    // A cache-target transfer of an estate asset, asked for directly; its id.
    XeUUID requestEstate(std::int32_t etype)
    {
        XeTransferSourceParamsEstate params;
        params.setAgentSession(kAgent, kSession);
        params.setEstateAssetType(etype);
        XeTransferTargetVFileParams target;
        target.setAsset(mAsset, XeAssetType::AT_NOTECARD);
        XeEstateAssetRequest request(mAsset, XeAssetType::AT_NOTECARD, etype);
        target.setCallback(&onTargetDone, request);
        channel()->requestTransfer(params, target, 100.f);
        return channel()->getTargets().back()->getID();
    }

    XeTransferTargetChannel* channel() { return gTransferManager.targetChannelFor(mGrid, TCH_ASSET); }
    XeTransferTarget* target(const XeUUID& id) { return channel()->findTarget(id); }

    static void onTargetDone(std::int32_t result, const XeUUID& id, XeAssetType::EType,
                             XeBaseDownloadRequest*, XeExtStat)
    {
        sOutcome = {true, result, id};
    }

    std::vector<std::uint8_t> cached(const XeUUID& id)
    {
        std::ifstream in(XeDiskCache::cacheFilePath(id, XeAssetType::AT_NOTECARD), std::ios::binary);
        return {std::istreambuf_iterator<char>(in), {}};
    }

    // The asset block of a TSRC_ASSET request for a cached asset of that
    // many bytes (none cached for a negative size).
    std::vector<std::uint8_t> cacheAsset(const XeUUID& asset, XeAssetType::EType type, int size)
    {
        if (size >= 0)
        {
            std::ofstream out(XeDiskCache::cacheFilePath(asset, type), std::ios::binary);
            const auto bytes = pattern(static_cast<std::size_t>(size));
            out.write(reinterpret_cast<const char*>(bytes.data()),
                      static_cast<std::streamsize>(bytes.size()));
        }
        XeTransferSourceParamsAsset block;
        block.setAsset(asset, type);
        std::uint8_t buffer[64];
        XeDataPackerBinaryBuffer dp(buffer, sizeof(buffer));
        block.packParams(dp);
        return {buffer, buffer + dp.getCurrentSize()};
    }

    // Asks the viewer for a cached asset and waits, without sending, until
    // its source exists.
    XeTransferSource* serveFromViewer(const XeUUID& id, const std::vector<std::uint8_t>& params,
                                      float priority)
    {
        EXPECT_TRUE(TransferPeer::requestAsset(*mSimulator, mViewerHost, id, TCH_ASSET, priority, params));
        EXPECT_TRUE(waitFor(
            [&]
            {
                mViewer->frame();
                return gTransferManager.findSource(id) != nullptr;
            }));
        return gTransferManager.findSource(id);
    }

    std::vector<testgrid::ReceivedTransfer> peerGot(const std::string& name)
    {
        std::vector<testgrid::ReceivedTransfer> out;
        for (const auto& r : mPeer.received())
        {
            if (r.name == name)
            {
                out.push_back(r);
            }
        }
        return out;
    }

    TempTestDir mDir;
    XeFrameUpkeepHooks mSavedUpkeep;
    TransferPeer mPeer;
    std::unique_ptr<testgrid::Simulator> mSimulator;
    std::unique_ptr<viewerside::Viewer> mViewer;
    std::unique_ptr<CacheOnlyStorage> mStorage;
    XeHost mGrid;
    XeHost mViewerHost;
    const XeUUID mAsset = XeUUID::generateNewID("estate asset");
};

void send_packet(testgrid::Simulator& sim, const XeHost& viewer, const XeUUID& id, std::int32_t n,
                 std::int32_t status, std::size_t size)
{
    ASSERT_TRUE(TransferPeer::sendPacket(sim, viewer, id, TCH_ASSET, n, status,
                                         pattern(size, static_cast<std::uint8_t>(n))));
}
} // namespace

TEST_F(TransferGrid, EarlyPacketsAreHeldAndDeliveredInOrderUpToTheFirstGap)
{
    const XeUUID id = requestEstate(7);
    ASSERT_TRUE(pump([&] { return mPeer.count("TransferRequest") == 1; }));
    const auto request = peerGot("TransferRequest").front();
    EXPECT_EQ(request.sourceType, TSRC_ESTATE);
    EXPECT_EQ(request.bytes.size(), 36u);

    // Packets 1 and 3 and 0 before the description; 2048 bytes is the most.
    send_packet(*mSimulator, mViewerHost, id, 1, TS_OK, 2048);
    send_packet(*mSimulator, mViewerHost, id, 3, TS_DONE, 5);
    send_packet(*mSimulator, mViewerHost, id, 0, TS_OK, 10);
    ASSERT_TRUE(pump([&] { return target(id)->heldPacketCount() == 3; }));
    ASSERT_TRUE(
        TransferPeer::sendInfo(*mSimulator, mViewerHost, id, TCH_ASSET, TS_OK, 2048 + 10 + 5 + 3, {}));
    ASSERT_TRUE(pump([&] { return target(id)->gotInfo(); }));
    EXPECT_EQ(target(id)->heldPacketCount(), 1u);
    EXPECT_EQ(target(id)->nextPacketNumber(), 2);

    // An already delivered number is held and never delivered; too large
    // data is dropped and leaves the target as it was.
    send_packet(*mSimulator, mViewerHost, id, 0, TS_OK, 10);
    send_packet(*mSimulator, mViewerHost, id, 2, TS_OK, 2049);
    ASSERT_TRUE(pump([&] { return count(XeError::LEVEL_WARN, "Invalid transfer packet size 2049") == 1; }));
    EXPECT_EQ(target(id)->heldPacketCount(), 2u);

    send_packet(*mSimulator, mViewerHost, id, 2, TS_OK, 3);
    ASSERT_TRUE(pump([&] { return sOutcome.called; }));
    EXPECT_EQ(sOutcome.status, ERR_NONE);
    std::vector<std::uint8_t> expected = pattern(10, 0);
    for (auto [n, size] : {std::pair{1, 2048}, {2, 3}, {3, 5}})
    {
        const auto part = pattern(static_cast<std::size_t>(size), static_cast<std::uint8_t>(n));
        expected.insert(expected.end(), part.begin(), part.end());
    }
    EXPECT_EQ(cached(mAsset), expected);
    EXPECT_EQ(channel()->getTargets().size(), 0u);
    EXPECT_GT(gTransferManager.getTransferBitsIn(TCH_ASSET), 0);
}

TEST_F(TransferGrid, TheHundredAndSecondEarlyPacketAbortsAndTellsThePeer)
{
    const XeUUID id = requestEstate(7);
    for (std::int32_t n = 1; n <= 101; ++n)
    {
        send_packet(*mSimulator, mViewerHost, id, n, TS_OK, 1);
    }
    ASSERT_TRUE(pump([&] { return target(id)->heldPacketCount() == 101; }));
    send_packet(*mSimulator, mViewerHost, id, 102, TS_OK, 1);
    ASSERT_TRUE(pump([&] { return sOutcome.called && mPeer.count("TransferAbort") == 1; }));
    EXPECT_EQ(sOutcome.status, ERR_ASSET_REQUEST_FAILED);
    EXPECT_EQ(count(XeError::LEVEL_WARN, "Too many delayed packets processing transfer"), 1u);
    EXPECT_EQ(files_in(mDir.path("cache")), 0u);
}

TEST_F(TransferGrid, ParamsOfMoreThan1024BytesLeaveTheTargetWaiting)
{
    const XeUUID id = requestEstate(7);
    ASSERT_TRUE(TransferPeer::sendInfo(*mSimulator, mViewerHost, id, TCH_ASSET, TS_OK, 1, pattern(1025)));
    ASSERT_TRUE(pump([&] { return count(XeError::LEVEL_WARN, "processTransferInfo params too big.") == 1; }));
    EXPECT_FALSE(target(id)->gotInfo());
    ASSERT_TRUE(TransferPeer::sendInfo(*mSimulator, mViewerHost, id, TCH_ASSET, TS_OK, 1, pattern(1024)));
    ASSERT_TRUE(pump([&] { return target(id)->gotInfo(); }));
    EXPECT_FALSE(sOutcome.called);
}

struct FetchCase
{
    const char* name;
    bool inventory;
    TransferSwitches switches;
    std::int32_t expected;
};

class TransferFetch : public TransferGrid, public testing::WithParamInterface<FetchCase>
{
};

// Through the asset storage, as the viewer fetches estate and item assets.
TEST_P(TransferFetch, ReachesTheCallerWithTheStorageResultAndLeavesNoTemporaryFile)
{
    const FetchCase& c = GetParam();
    const auto bytes = pattern(2500);
    const XeUUID item = XeUUID::generateNewID("item");
    mPeer.setEstateAsset(5, bytes);
    mPeer.setItemAsset(item, bytes);
    mPeer.setSwitches(c.switches);
    if (c.inventory)
    {
        gAssetStorage->getInvItemAsset(mGrid, kAgent, kSession, kAgent, XeUUID(), item, XeUUID(),
                                       XeAssetType::AT_NOTECARD, onDownload, nullptr, false);
    }
    else
    {
        gAssetStorage->getEstateAsset(mGrid, kAgent, kSession, mAsset, XeAssetType::AT_NOTECARD, 5,
                                      onDownload, nullptr, false);
    }
    ASSERT_TRUE(pump([&] { return mPeer.count("TransferRequest") == 1; }));
    EXPECT_EQ(mPeer.serve(*mSimulator), 1);
    ASSERT_TRUE(pump([&] { return sOutcome.called; }));
    EXPECT_EQ(sOutcome.status, c.expected);
    if (c.expected == ERR_NONE)
    {
        const XeUUID stored = c.inventory ? XeUUID::generateNewID(item.asString()) : mAsset;
        EXPECT_EQ(sOutcome.id, stored);
        EXPECT_EQ(cached(stored), bytes);
        EXPECT_EQ(files_in(mDir.path("cache")), 1u);
    }
    else
    {
        EXPECT_EQ(files_in(mDir.path("cache")), 0u);
    }
    EXPECT_EQ(channel()->getTargets().size(), 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Switches, TransferFetch,
    testing::Values(FetchCase{"InOrder", false, {}, ERR_NONE},
                    FetchCase{"ReorderedAndDoubled", false, {.reorder = true, .duplicate = true}, ERR_NONE},
                    FetchCase{"DataBeforeInfo", false, {.reorder = true, .dataBeforeInfo = true}, ERR_NONE},
                    FetchCase{"InventoryItem", true, {}, ERR_NONE},
                    FetchCase{"NullItemAsset", true, {.nullAssetIdInInfo = true}, ERR_ASSET_REQUEST_FAILED},
                    FetchCase{"NoPermission", false, {.infoStatus = TS_NO_PERMISSION}, -5},
                    FetchCase{"NotFound", false, {.infoStatus = TS_NOT_FOUND}, ERR_ASSET_NOT_IN_DATABASE},
                    // The description's null asset id is never read.
                    FetchCase{"ItemNotFound",
                              true,
                              {.infoStatus = TS_NOT_FOUND, .nullAssetIdInInfo = true},
                              ERR_ASSET_NOT_IN_DATABASE},
                    FetchCase{"Error", false, {.infoStatus = TS_ERROR}, ERR_ASSET_REQUEST_FAILED},
                    FetchCase{"Aborted", false, {.abort = true}, ERR_ASSET_REQUEST_FAILED}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(TransferGrid, AnAbortNobodyKnowsChangesNothingButTheLog)
{
    const XeUUID stray = XeUUID::generateNewID("stray");
    ASSERT_TRUE(TransferPeer::sendAbort(*mSimulator, mViewerHost, stray, TCH_ASSET));
    ASSERT_TRUE(pump(
        [&] {
            return count(XeError::LEVEL_WARN, "Couldn't find transfer " + stray.asString() + " to abort!") ==
                   1;
        }));
    EXPECT_EQ(mPeer.count("TransferAbort"), 0u);
}

TEST_F(TransferGrid, DestroyingTheCircuitAbortsEveryTransferOfItsHostBothWays)
{
    requestEstate(7);
    const XeUUID waiting = XeUUID::generateNewID("waiting source");
    ASSERT_NE(serveFromViewer(waiting, cacheAsset(waiting, XeAssetType::AT_SOUND, -1), 1.f), nullptr);
    ASSERT_EQ(gTransferManager.connectionCount(), 1u);

    // As when the circuit times out or is closed.
    mViewer->msg().getCircuits().removeCircuitData(mGrid);
    EXPECT_TRUE(sOutcome.called);
    EXPECT_EQ(sOutcome.status, ERR_ASSET_REQUEST_FAILED);
    EXPECT_EQ(gTransferManager.findSource(waiting), nullptr);
    EXPECT_EQ(gTransferManager.connectionCount(), 0u);
    EXPECT_EQ(count(XeError::LEVEL_INFO, "XeTransferSource::Aborting transfer " + waiting.asString()), 1u);
    EXPECT_EQ(count(XeError::LEVEL_INFO, "XeTransferTarget::Aborting transfer "), 1u);
}

struct ServeCase
{
    const char* name;
    std::int32_t size;
    XeAssetType::EType type;
    bool emptyParams;
    std::int32_t status;
    std::vector<std::pair<std::int32_t, std::int32_t>> packets; // (size, status)
};

class TransferServe : public TransferGrid, public testing::WithParamInterface<ServeCase>
{
};

TEST_P(TransferServe, AnswersThePeersAssetRequestFromTheCache)
{
    const ServeCase& c = GetParam();
    const XeUUID asset = XeUUID::generateNewID("served");
    std::vector<std::uint8_t> params;
    if (!c.emptyParams)
    {
        params = cacheAsset(asset, c.type, c.size);
        ASSERT_EQ(params.size(), 20u);
    }
    const XeUUID id = XeUUID::generateNewID(c.name);
    ASSERT_TRUE(TransferPeer::requestAsset(*mSimulator, mViewerHost, id, TCH_ASSET, 1.f, params));
    if (c.status == TS_OK)
    {
        // The same id again, while the first is still waiting to send, is
        // ignored. Messages only, so that nothing is sent meanwhile.
        ASSERT_TRUE(TransferPeer::requestAsset(*mSimulator, mViewerHost, id, TCH_ASSET, 1.f, params));
        ASSERT_TRUE(waitFor(
            [&]
            {
                mViewer->frame();
                return count(XeError::LEVEL_WARN, "Duplicate request for transfer") == 1;
            }));
    }
    const std::size_t last = c.packets.size();
    ASSERT_TRUE(pump(
        [&]
        {
            return mPeer.count("TransferInfo") == 1 && mPeer.count("TransferPacket") == last &&
                   gTransferManager.findSource(id) == nullptr;
        }));
    const auto info = peerGot("TransferInfo").front();
    EXPECT_EQ(info.status, c.status);
    const auto packets = peerGot("TransferPacket");
    for (std::size_t i = 0; i < packets.size(); ++i)
    {
        EXPECT_EQ(packets[i].packet, static_cast<std::int32_t>(i));
        EXPECT_EQ(static_cast<std::int32_t>(packets[i].bytes.size()), c.packets[i].first);
        EXPECT_EQ(packets[i].status, c.packets[i].second);
    }
    EXPECT_GT(gTransferManager.getTransferBitsOut(TCH_ASSET), c.packets.empty() ? -1 : 0);
}

INSTANTIATE_TEST_SUITE_P(
    Assets, TransferServe,
    testing::Values(
        ServeCase{"Exactly1000", 1000, XeAssetType::AT_SOUND, false, TS_OK, {{1000, TS_DONE}}},
        ServeCase{"Bytes1001", 1001, XeAssetType::AT_SOUND, false, TS_OK, {{1000, TS_OK}, {1, TS_DONE}}},
        ServeCase{"Texture", 10, XeAssetType::AT_TEXTURE, false, TS_ERROR, {}},
        ServeCase{"EmptyParams", 10, XeAssetType::AT_SOUND, true, TS_ERROR, {}}),
    [](const auto& info) { return std::string(info.param.name); });

namespace
{
std::atomic<double> sThrottleNow{0.0};
double frozen_clock(bool)
{
    return sThrottleNow.load();
}
} // namespace

// Strict priority within the circuit's "Asset" budget, on a clock that only
// the test moves.
TEST_F(TransferGrid, HigherPrioritySendsFirstAndAPassEndsWithThePacketThatExhaustsTheBudget)
{
    sThrottleNow = static_cast<double>(XeTimer::totalMicroseconds()) * 0.000001;
    set_throttle_clock(frozen_clock);
    const XeUUID high_asset = XeUUID::generateNewID("high");
    const XeUUID low_asset = XeUUID::generateNewID("low");
    const XeUUID high = XeUUID::generateNewID("high transfer");
    const XeUUID low = XeUUID::generateNewID("low transfer");
    // The lower priority is asked for first: arrival gives no advantage.
    serveFromViewer(low, cacheAsset(low_asset, XeAssetType::AT_SOUND, 2000), 1.f);
    XeTransferSource* high_source =
        serveFromViewer(high, cacheAsset(high_asset, XeAssetType::AT_SOUND, 30000), 2.f);
    ASSERT_NE(high_source, nullptr);
    ASSERT_EQ(gTransferManager.sourceChannelFor(mGrid, TCH_ASSET)->getSources().front().get(), high_source);

    gTransferManager.pumpTransfers();
    const std::int32_t first_pass = high_source->nextPacketNumber();
    EXPECT_GT(first_pass, 1);
    EXPECT_LT(first_pass, 30);
    // Over budget until the clock moves: nothing more is sent.
    gTransferManager.pumpTransfers();
    EXPECT_EQ(high_source->nextPacketNumber(), first_pass);

    std::vector<std::pair<XeUUID, std::int32_t>> order;
    ASSERT_TRUE(waitFor(
        [&]
        {
            mViewer->frame();
            sThrottleNow = sThrottleNow.load() + 1.0;
            gTransferManager.pumpTransfers();
            return mPeer.count("TransferPacket") == 32;
        }));
    set_throttle_clock(nullptr);
    for (const auto& packet : peerGot("TransferPacket"))
    {
        order.emplace_back(packet.id, packet.packet);
    }
    for (std::int32_t n = 0; n < 32; ++n)
    {
        EXPECT_EQ(order[n].first, n < 30 ? high : low) << n;
        EXPECT_EQ(order[n].second, n < 30 ? n : n - 30) << n;
    }
}

TEST_F(TransferGrid, ASourceWithoutDataSkipsAndAnAbortOrFailedSendEndsIt)
{
    const XeUUID waiting = XeUUID::generateNewID("waiting");
    XeTransferSource* source = serveFromViewer(waiting, cacheAsset(waiting, XeAssetType::AT_SOUND, -1), 1.f);
    ASSERT_NE(source, nullptr);
    for (int i = 0; i < 5; ++i)
    {
        gTransferManager.pumpTransfers();
    }
    EXPECT_EQ(source->nextPacketNumber(), 0);
    EXPECT_EQ(gTransferManager.getTransferBitsOut(TCH_ASSET), 0);

    // The peer aborts: the viewer answers with an abort of its own.
    ASSERT_TRUE(TransferPeer::sendAbort(*mSimulator, mViewerHost, waiting, TCH_ASSET));
    ASSERT_TRUE(pump(
        [&]
        { return gTransferManager.findSource(waiting) == nullptr && mPeer.count("TransferAbort") == 1; }));
    // The storage answers late: only logged.
    mStorage->answerAll(ERR_NONE);
    EXPECT_EQ(count(XeError::LEVEL_INFO, "callback, transfer source went away"), 1u);

    // A packet the message system gave up on aborts its source.
    const XeUUID second = XeUUID::generateNewID("second");
    ASSERT_NE(serveFromViewer(second, cacheAsset(second, XeAssetType::AT_SOUND, -1), 1.f), nullptr);
    XeTransferManager::reliablePacketCallback(new XeUUID(second), SEND_RESULT_TIMEOUT);
    EXPECT_EQ(gTransferManager.findSource(second), nullptr);
    EXPECT_EQ(count(XeError::LEVEL_WARN, "due to failed reliable resends!"), 1u);
    XeTransferManager::reliablePacketCallback(new XeUUID(second), SEND_RESULT_TIMEOUT);
    EXPECT_EQ(count(XeError::LEVEL_WARN, "but can't find the XeTransferSource object"), 1u);
    ASSERT_TRUE(pump([&] { return mPeer.count("TransferAbort") == 2; }));
}

TEST_F(TransferGrid, ChannelTypesOutsideTheCountedOnesWorkButAreNotCounted)
{
    for (const std::int32_t type : {-5, 7})
    {
        XeTransferSourceParamsEstate params;
        XeTransferTargetVFileParams target;
        target.setAsset(mAsset, XeAssetType::AT_NOTECARD);
        XeEstateAssetRequest request(mAsset, XeAssetType::AT_NOTECARD, 1);
        target.setCallback(&onTargetDone, request);
        XeTransferTargetChannel* odd = gTransferManager.targetChannelFor(mGrid, type);
        odd->requestTransfer(params, target, 1.f);
        const XeUUID id = odd->getTargets().back()->getID();
        sOutcome = {};
        ASSERT_TRUE(TransferPeer::sendInfo(*mSimulator, mViewerHost, id, type, TS_OK, 3, {}));
        ASSERT_TRUE(TransferPeer::sendPacket(*mSimulator, mViewerHost, id, type, 0, TS_DONE, pattern(3)));
        ASSERT_TRUE(pump([&] { return sOutcome.called; }));
        EXPECT_EQ(sOutcome.status, ERR_NONE);
    }
    for (std::int32_t type = -1; type <= 3; ++type)
    {
        EXPECT_EQ(gTransferManager.getTransferBitsIn(type), 0) << type;
    }
}

TEST_F(TransferGrid, RequestParamsOfMoreThan1024BytesAreRefusedUnanswered)
{
    const XeUUID asset = XeUUID::generateNewID("padded");
    auto params = cacheAsset(asset, XeAssetType::AT_SOUND, 10);
    params.resize(1025);
    const XeUUID refused = XeUUID::generateNewID("refused");
    ASSERT_TRUE(TransferPeer::requestAsset(*mSimulator, mViewerHost, refused, TCH_ASSET, 1.f, params));
    ASSERT_TRUE(
        pump([&] { return count(XeError::LEVEL_WARN, "processTransferRequest params too big.") == 1; }));
    EXPECT_EQ(gTransferManager.findSource(refused), nullptr);

    params.resize(1024);
    const XeUUID served = XeUUID::generateNewID("served");
    ASSERT_TRUE(TransferPeer::requestAsset(*mSimulator, mViewerHost, served, TCH_ASSET, 1.f, params));
    ASSERT_TRUE(pump([&] { return mPeer.count("TransferPacket") == 1; }));
    const auto infos = peerGot("TransferInfo");
    ASSERT_EQ(infos.size(), 1u);
    EXPECT_EQ(infos[0].id, served);
    EXPECT_EQ(infos[0].status, TS_OK);
    EXPECT_EQ(infos[0].size, 10);
}
