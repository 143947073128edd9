#include "xeviewerassetstorage.h"

#include "httpstandserver.h"
#include "viewerassetscenario.h"

#include "message_prehash.h"
#include "standinassetstorage.h"
#include "xeapr.h"
#include "xecoproceduremanager.h"
#include "xediskcache.h"
#include "xefilesystem.h"
#include "xelogcapture.h"
#include "xemd5.h"
#include "xemessagechecklock.h"
#include "xemessagesystem.h"
#include "xetemplatemessagebuilder.h"
#include "xetemplatemessagereader.h"
#include "xetestloopback.h"
#include "xetestmainloop.h"
#include "xetesttempdir.h"
#include "xetestwait.h"
#include "xetracethreadrecorder.h"
#include "xeviewerassetstats.h"

#include "httprequest.h"

#include <gtest/gtest.h>

#include <poll.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <vector>

namespace
{
const std::string kShippedTemplate = std::string(XE_SOURCE_ROOT) + "/app_settings/message_template.msg";
const XeUUID kSound("5748decc-f629-461c-9a36-a35a221fe21f");

struct Call
{
    XeUUID id;
    void* userData;
    std::int32_t status;
    XeExtStat ext;
};
std::vector<Call> sCalls;

void recordDownload(const XeUUID& id, XeAssetType::EType, void* user_data, std::int32_t status, XeExtStat ext)
{
    sCalls.push_back({id, user_data, status, ext});
}

void recordUpload(const XeUUID& id, void* user_data, std::int32_t status, XeExtStat ext)
{
    sCalls.push_back({id, user_data, status, ext});
}

// A region as the fetch sees it: capabilities arrive when the test says so.
class FakeRegion : public XeViewerAssetStorage::Region
{
public:
    XeUUID getRegionID() const override { return mId; }
    bool capabilitiesReceived() const override { return mReceived; }
    std::string getCapability(const std::string& name) const override
    {
        const auto it = mCaps.find(name);
        return it == mCaps.end() ? std::string() : it->second;
    }
    void setCapabilitiesReceivedCallback(std::function<void(const XeUUID&)> callback) override
    {
        mCallbacks.push_back(std::move(callback));
    }

    void receive(std::map<std::string, std::string> caps)
    {
        mCaps = std::move(caps);
        mReceived = true;
        auto callbacks = std::move(mCallbacks);
        for (auto& callback : callbacks)
        {
            callback(mId);
        }
    }

    XeUUID mId = XeUUID::generateNewID();
    bool mReceived = false;
    std::map<std::string, std::string> mCaps;
    std::vector<std::function<void(const XeUUID&)>> mCallbacks;
};

// The simulator's side: a UDP socket on 127.0.0.1 that reads and writes
// messages with the templates of the viewer's own message system.
class SimulatorStandIn
{
public:
    SimulatorStandIn()
    {
        mFd = xe_test_bind_loopback(mPort, SOCK_DGRAM);
        for (const auto& [name, t] : gMessageSystem->getTemplatesByName())
        {
            mByNumber[t->getMessageNumber()] = t;
        }
        mReader = std::make_unique<XeTemplateMessageReader>(mByNumber);
        mBuilder = std::make_unique<XeTemplateMessageBuilder>(gMessageSystem->getTemplatesByName());
    }
    ~SimulatorStandIn() { close(mFd); }

    XeHost host() const { return XeHost(htonl(INADDR_LOOPBACK), mPort); }

    // The next "AssetUploadRequest" the viewer sends: transaction id and data.
    bool receiveUpload(XeUUID& transaction, std::vector<std::uint8_t>& data)
    {
        std::uint8_t buffer[XeMessageSystem::MAX_BUFFER_SIZE];
        pollfd entry{mFd, POLLIN, 0};
        if (::poll(&entry, 1, 20000) <= 0)
        {
            return false;
        }
        const ssize_t got = ::recv(mFd, buffer, sizeof(buffer), 0);
        if (got <= 0 || !mReader->validateMessage(buffer, static_cast<std::int32_t>(got), host()) ||
            !mReader->readMessage(buffer, host()) || mReader->getMessageName() != _PREHASH_AssetUploadRequest)
        {
            return false;
        }
        mReader->getUUID(_PREHASH_AssetBlock, _PREHASH_TransactionID, transaction);
        const std::int32_t size = mReader->getSize(_PREHASH_AssetBlock, _PREHASH_AssetData);
        data.assign(static_cast<std::size_t>(size > 0 ? size : 0), 0);
        if (size > 0)
        {
            mReader->getBinaryData(_PREHASH_AssetBlock, _PREHASH_AssetData, data.data(), size);
        }
        return true;
    }

    void sendUploadComplete(const XeUUID& asset, XeAssetType::EType type, bool success, std::uint16_t viewer_port)
    {
        mBuilder->newMessage(_PREHASH_AssetUploadComplete);
        mBuilder->nextBlock(_PREHASH_AssetBlock);
        mBuilder->addUUID(_PREHASH_UUID, asset);
        mBuilder->addS8(_PREHASH_Type, static_cast<std::int8_t>(type));
        mBuilder->addBOOL(_PREHASH_Success, success);
        std::uint8_t buffer[XeMessageSystem::MAX_BUFFER_SIZE] = {};
        const std::uint32_t size = mBuilder->buildMessage(buffer, sizeof(buffer), 0);
        mBuilder->clearMessage();
        buffer[4] = static_cast<std::uint8_t>(++mPacketId);
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        to.sin_port = htons(viewer_port);
        ::sendto(mFd, buffer, size, 0, reinterpret_cast<sockaddr*>(&to), sizeof(to));
    }

private:
    int mFd = -1;
    std::uint16_t mPort = 0;
    std::uint8_t mPacketId = 0;
    message_template_number_map_t mByNumber;
    std::unique_ptr<XeTemplateMessageReader> mReader;
    std::unique_ptr<XeTemplateMessageBuilder> mBuilder;
};

double sNow = 5000.0;


// A live application, the HTTP service with the asset policy class, the
// message system on the shipped template, a disk cache in a fresh
// directory, the statistics, a region whose "ViewerAsset" capability is the
// stand-in, and the storage in gAssetStorage.
class ViewerAssetStorageTest : public LogCaptureTest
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
        sCalls.clear();
        if (!xe_apr_is_ready())
        {
            xe_init_apr();
        }
        mApp = std::make_unique<xetestmainloop::TestApp>();
        mRecorder = std::make_unique<XeTrace::ThreadRecorder>();
        XeCore::HttpRequest::createService();
        ASSERT_EQ(XeCore::HttpRequest::createPolicyClass(), XeViewerAssetStorage::ASSET_POLICY_CLASS);
        XeCore::HttpRequest::startThread();
        mHttp = std::make_shared<XeCore::HttpRequest>();
        ASSERT_TRUE(start_messaging_system(kShippedTemplate, 0, 1, 0, 0, false, "", nullptr));

        ASSERT_TRUE(mDir.create("viewerasset"));
        std::filesystem::create_directories(mDir.path("fixture"));
        XeDiskCache::initParamSingleton(mDir.path("cache"), 1 << 24, false);
        mServer = std::make_unique<httpstand::Server>(httpstand::viewerAsset(mDir.path("fixture")));
        mRegion.receive({{"ViewerAsset", capUrl()}});

        XeViewerAssetStorage::Links links;
        links.agentRegion = [this] { return mHasRegion ? &mRegion : nullptr; };
        links.findRegion = [this](const XeUUID& id) { return id == mRegion.mId ? &mRegion : nullptr; };
        links.secureSessionId = [this] { return mSecureSession; };
        XeViewerAssetStorage::setLinks(links);

        XeViewerAssetStats::createInstance();
        XeViewerAssetStats::setRegion(0x0003E8000003E800ull);
        mStorage = new XeViewerAssetStorage(gMessageSystem, nullptr);
        gAssetStorage = mStorage;
    }

    void TearDown() override
    {
        if (!mApp)
        {
            return;
        }
        destroyStorage();
        XeCoprocedureManager::deleteSingleton();
        EXPECT_TRUE(xetestmainloop::runFramesUntil([] { return xetestmainloop::liveCoroutines() == 0; }))
            << "coroutines left running";
        mServer.reset();
        struct StopHandler : XeCore::HttpHandler
        {
            void onCompleted(XeCore::HttpHandle, XeCore::HttpResponse*) override { mDone = true; }
            bool mDone = false;
        };
        auto stop = std::make_shared<StopHandler>();
        EXPECT_NE(mHttp->requestStopThread(stop), XeCore::HTTP_HANDLE_INVALID);
        EXPECT_TRUE(waitFor([&] {
            mHttp->update(0);
            return stop->mDone;
        }));
        mHttp.reset();
        XeCore::HttpRequest::destroyService();
        XeViewerAssetStats::destroyInstance();
        XeViewerAssetStorage::setLinks({});
        XeAssetStorage::setClock({});
        end_messaging_system(false);
        XeDiskCache::deleteSingleton();
        mRecorder.reset();
        mApp.reset();
        LogCaptureTest::TearDown();
    }

    void destroyStorage()
    {
        gAssetStorage = nullptr;
        delete mStorage;
        mStorage = nullptr;
    }

    std::string capUrl() const { return mServer->url("/cap/7f3a"); }

    void fixture(const XeUUID& id, const char* type, const std::string& bytes)
    {
        std::ofstream(mDir.path("fixture") + "/" + id.asString() + "." + type, std::ios::binary) << bytes;
    }

    static std::string cached(const XeUUID& id, XeAssetType::EType type)
    {
        std::ifstream in(XeDiskCache::cacheFilePath(id, type), std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    // Starts a fetch of kSound whose reply the stand-in holds; true once the
    // request is with it.
    bool startHeldFetch()
    {
        httpstand::ViewerAssetOptions options;
        options.hold = true;
        mServer->setScenario(httpstand::viewerAsset(mDir.path("fixture"), options));
        fixture(kSound, "sound", "slow");
        gAssetStorage->getAssetData(kSound, XeAssetType::AT_SOUND, recordDownload, &mUser[0]);
        return frames([&] { return mServer->inFlight() == 1; });
    }

    // Fetches an asset the stand-in serves with the content type; the status
    // its caller got.
    std::int32_t fetchServedAs(const XeUUID& id, XeAssetType::EType type, const std::string& body,
                               const std::string& content_type)
    {
        httpstand::ViewerAssetOptions options;
        options.contentType = content_type;
        mServer->setScenario(httpstand::viewerAsset(mDir.path("fixture"), options));
        fixture(id, XeAssetType::lookup(type), body);
        const std::size_t before = sCalls.size();
        gAssetStorage->getAssetData(id, type, recordDownload, &mUser[0]);
        if (!frames([&] { return sCalls.size() > before; }))
        {
            return 1;
        }
        return sCalls.back().status;
    }

    static bool frames(const std::function<bool()>& condition)
    {
        return xetestmainloop::runFramesUntil(condition, 20.0);
    }

    std::size_t count(XeError::ELevel level, const std::string& text) const { return mCapture->count(level, text); }

    TempTestDir mDir;
    std::unique_ptr<xetestmainloop::TestApp> mApp;
    std::unique_ptr<XeTrace::ThreadRecorder> mRecorder;
    XeCore::HttpRequest::ptr_t mHttp;
    std::unique_ptr<httpstand::Server> mServer;
    FakeRegion mRegion;
    bool mHasRegion = true;
    XeUUID mSecureSession = XeUUID::generateNewID();
    XeViewerAssetStorage* mStorage = nullptr;
    int mUser[4] = {};
};
} // namespace

TEST_F(ViewerAssetStorageTest, OneFetchServesEveryWaitingCallerNewestFirst)
{
    fixture(kSound, "sound", "OggS sound bytes");
    for (int i = 0; i < 3; ++i)
    {
        gAssetStorage->getAssetData(kSound, XeAssetType::AT_SOUND, recordDownload, &mUser[i]);
    }
    ASSERT_TRUE(frames([] { return sCalls.size() == 3; }));
    EXPECT_EQ(mServer->requestCount(), 1u);
    EXPECT_EQ(mServer->requests()[0].target, "/cap/7f3a/?sound_id=" + kSound.asString());
    for (int i = 0; i < 3; ++i)
    {
        EXPECT_EQ(sCalls[i].userData, &mUser[2 - i]);
        EXPECT_EQ(sCalls[i].status, ERR_NONE);
    }
    EXPECT_EQ(cached(kSound, XeAssetType::AT_SOUND), "OggS sound bytes");
    EXPECT_EQ(mStorage->getCountSucceeded(), 1);
    EXPECT_EQ(mStorage->getTotalBytesFetched(), 16);

    XeSD report = gViewerAssetStats->reportAsXeSD(true);
    XeSD sound = report["regions"][std::size_t(0)]["get_sound_http"];
    EXPECT_EQ(sound["enqueued"].toInteger(), 1);
    EXPECT_EQ(sound["dequeued"].toInteger(), 1);
    EXPECT_EQ(sound["resp_count"].toInteger(), 1);
    EXPECT_DOUBLE_EQ(sound["resp_mean_bytes"].toReal(), 16.0);

    // Now cached: answered at once, without a fetch.
    gAssetStorage->getAssetData(kSound, XeAssetType::AT_SOUND, recordDownload, &mUser[3]);
    ASSERT_EQ(sCalls.size(), 4u);
    EXPECT_EQ(sCalls[3].ext, XeExtStat::Cached);

    mStorage->logAssetStorageInfo();
    EXPECT_EQ(count(XeError::LEVEL_INFO, "mCountStarted 1"), 1u);
    EXPECT_EQ(count(XeError::LEVEL_INFO, "mTotalBytesFetched 16"), 1u);
}

TEST_F(ViewerAssetStorageTest, RepliesMapToCompletions)
{
    struct Case
    {
        const char* name;
        std::string body; // empty with present=false: no fixture file
        bool present;
        bool blockCache;
        std::int32_t status;
        XeExtStat ext;
        const char* warning;
    };
    const Case cases[] = {
        {"missing", "", false, false, ERR_ASSET_REQUEST_FAILED, XeExtStat::None, nullptr},
        // The HTTP adapter hands over no body at all for an empty one.
        {"empty body", "", true, false, ERR_ASSET_REQUEST_FAILED, XeExtStat::None, nullptr},
        {"cache unwritable", "data", true, true, ERR_ASSET_REQUEST_FAILED, XeExtStat::CacheCorrupt,
         "Failure in vf.write()"},
        {"stored", "notecard text", true, false, ERR_NONE, XeExtStat::None, nullptr},
    };
    const std::string cache_dir = XeDiskCache::cacheDir();
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        sCalls.clear();
        const XeUUID id = XeUUID::generateNewID();
        if (c.present)
        {
            fixture(id, "notecard", c.body);
        }
        if (c.blockCache)
        {
            // Even root cannot write below a plain file.
            std::filesystem::rename(cache_dir, cache_dir + ".away");
            std::ofstream(cache_dir) << "not a directory";
        }
        const std::size_t warnings = c.warning ? count(XeError::LEVEL_WARN, c.warning) : 0;
        gAssetStorage->getAssetData(id, XeAssetType::AT_NOTECARD, recordDownload, &mUser[0]);
        ASSERT_TRUE(frames([] { return !sCalls.empty(); }));
        if (c.blockCache)
        {
            std::filesystem::remove(cache_dir);
            std::filesystem::rename(cache_dir + ".away", cache_dir);
        }
        EXPECT_EQ(sCalls[0].status, c.status);
        EXPECT_EQ(sCalls[0].ext, c.ext);
        if (c.warning)
        {
            EXPECT_EQ(count(XeError::LEVEL_WARN, c.warning), warnings + 1);
        }
        EXPECT_FALSE(std::filesystem::exists(cache_dir + ".away"));
        EXPECT_EQ(gAssetStorage->hasCachedAsset(id, XeAssetType::AT_NOTECARD), c.status == ERR_NONE);
        if (c.status == ERR_NONE)
        {
            EXPECT_EQ(cached(id, XeAssetType::AT_NOTECARD), c.body);
        }
    }
    EXPECT_EQ(mStorage->getCountCompleted(), 4);
    EXPECT_EQ(mStorage->getCountSucceeded(), 1);
    EXPECT_EQ(count(XeError::LEVEL_DEBUG, "request failed, status "), 1u);
    EXPECT_EQ(count(XeError::LEVEL_DEBUG, "request failed, no data returned!"), 1u);
}

TEST_F(ViewerAssetStorageTest, UrlsNameTheTypeAndMaterialsAreDiagnosed)
{
    struct Case
    {
        XeAssetType::EType type;
        const char* key;
    };
    const Case cases[] = {{XeAssetType::AT_TEXTURE, "texture_id"},
                          {XeAssetType::AT_MATERIAL, "material_id"},
                          {XeAssetType::AT_BODYPART, "bodypart_id"},
                          {XeAssetType::AT_NONE, "-1_id"}};
    for (const Case& c : cases)
    {
        EXPECT_EQ(XeViewerAssetStorage::makeAssetUrl("https://cap.example/x", kSound, c.type),
                  std::string("https://cap.example/x/?") + c.key + "=" + kSound.asString());
    }

    // An HTML page is a body like any other; for materials the content type
    // is only looked at for the diagnostics line.
    const XeUUID material = XeUUID::generateNewID();
    EXPECT_EQ(fetchServedAs(material, XeAssetType::AT_MATERIAL, "<xesd><map/></xesd>",
                            "application/xesd+xml; charset=utf-8"),
              ERR_NONE);
    EXPECT_EQ(count(XeError::LEVEL_INFO, "Material transfer: transport=ViewerAsset status="), 1u);
    EXPECT_EQ(count(XeError::LEVEL_INFO, "binary_body=1 content_type_class=xesd-xml bytes=19"), 1u);

    const XeUUID page = XeUUID::generateNewID();
    EXPECT_EQ(fetchServedAs(page, XeAssetType::AT_GESTURE, "<html>not found</html>", "text/html"), ERR_NONE);
    EXPECT_EQ(cached(page, XeAssetType::AT_GESTURE), "<html>not found</html>");
    EXPECT_EQ(count(XeError::LEVEL_INFO, "Material transfer:"), 1u) << "only materials are diagnosed";
}

TEST_F(ViewerAssetStorageTest, AFetchWaitsForTheRegionsCapabilities)
{
    FakeRegion late;
    mRegion = late;
    fixture(kSound, "sound", "late bytes");
    gAssetStorage->getAssetData(kSound, XeAssetType::AT_SOUND, recordDownload, &mUser[0]);
    gAssetStorage->getAssetData(kSound, XeAssetType::AT_SOUND, recordDownload, &mUser[1]);
    ASSERT_TRUE(frames([&] { return !mRegion.mCallbacks.empty(); }));
    EXPECT_EQ(count(XeError::LEVEL_WARN, "Waiting for capabilities"), 1u);
    for (int i = 0; i < 20; ++i)
    {
        xetestmainloop::frame();
    }
    EXPECT_TRUE(sCalls.empty());
    EXPECT_EQ(mServer->requestCount(), 0u);

    mRegion.receive({{"ViewerAsset", mServer->url("/delivered")}});
    ASSERT_TRUE(frames([] { return sCalls.size() == 2; }));
    EXPECT_EQ(sCalls[0].status, ERR_NONE);
    ASSERT_EQ(mServer->requestCount(), 1u);
    EXPECT_EQ(mServer->requests()[0].target, "/delivered/?sound_id=" + kSound.asString());
    EXPECT_EQ(mStorage->getViewerAssetUrl(), mServer->url("/delivered"));
}

TEST_F(ViewerAssetStorageTest, WithoutTheCapabilityOrARegionEveryWaitingRequestFails)
{
    FakeRegion bare;
    mRegion = bare;
    gAssetStorage->getAssetData(kSound, XeAssetType::AT_SOUND, recordDownload, &mUser[0]);
    gAssetStorage->getAssetData(kSound, XeAssetType::AT_SOUND, recordDownload, &mUser[1]);
    ASSERT_TRUE(frames([&] { return !mRegion.mCallbacks.empty(); }));
    mRegion.receive({{"SomethingElse", "http://127.0.0.1:1/"}});
    ASSERT_TRUE(frames([] { return sCalls.size() == 2; }));
    for (const Call& c : sCalls)
    {
        EXPECT_EQ(c.status, ERR_ASSET_REQUEST_FAILED);
    }
    EXPECT_EQ(count(XeError::LEVEL_WARN, "asset request fails: caps received but no viewer asset cap found"), 1u);

    mHasRegion = false;
    const XeUUID other = XeUUID::generateNewID();
    gAssetStorage->getAssetData(other, XeAssetType::AT_SOUND, recordDownload, &mUser[2]);
    ASSERT_TRUE(frames([] { return sCalls.size() == 3; }));
    EXPECT_EQ(sCalls[2].status, ERR_ASSET_REQUEST_FAILED);
    EXPECT_EQ(mServer->requestCount(), 0u);
}

TEST_F(ViewerAssetStorageTest, AHangingFetchTimesOutAndItsLateReplyCallsNothing)
{
    XeAssetStorage::setClock([](bool) { return sNow; });
    ASSERT_TRUE(startHeldFetch());

    sNow += 300.0;
    gAssetStorage->checkForTimeouts();
    EXPECT_TRUE(sCalls.empty());
    sNow += 0.5;
    gAssetStorage->checkForTimeouts();
    ASSERT_EQ(sCalls.size(), 1u);
    EXPECT_EQ(sCalls[0].status, ERR_TRANSFER_TIMEOUT);

    mServer->release();
    ASSERT_TRUE(frames([&] { return mStorage->getCountCompleted() == 1; }));
    EXPECT_EQ(sCalls.size(), 1u);
    EXPECT_TRUE(gAssetStorage->hasCachedAsset(kSound, XeAssetType::AT_SOUND)) << "the data is still kept";
}

TEST_F(ViewerAssetStorageTest, AFetchOutlivingItsStorageTouchesNothing)
{
    ASSERT_TRUE(startHeldFetch());
    EXPECT_EQ(XeViewerAssetStorage::getAssetCoroCount(), 1);

    destroyStorage();
    ASSERT_EQ(sCalls.size(), 1u);
    EXPECT_EQ(sCalls[0].status, ERR_CIRCUIT_GONE);
    // Another storage in the global pointer must not be mistaken for the
    // old one when the reply comes.
    StandInAssetStorage other;
    gAssetStorage = &other;
    other.getAssetData(kSound, XeAssetType::AT_SOUND, recordDownload, &mUser[1]);
    mServer->release();
    ASSERT_TRUE(frames([] { return XeViewerAssetStorage::getAssetCoroCount() == 0; }));
    EXPECT_EQ(sCalls.size(), 1u);
    EXPECT_EQ(other.getNumPendingDownloads(), 1) << "its own request is left alone";
    gAssetStorage = nullptr;
}

TEST_F(ViewerAssetStorageTest, StoresGoUpstreamAndCompleteOnTheSimulatorsWord)
{
    SimulatorStandIn sim;
    gMessageSystem->getCircuits().addCircuitData(sim.host(), 0);

    // No upstream yet.
    const XeUUID first = XeUUID::generateNewID();
    gAssetStorage->storeAssetData(first, XeAssetType::AT_NOTECARD, recordUpload, &mUser[0]);
    ASSERT_EQ(sCalls.size(), 1u);
    EXPECT_EQ(sCalls[0].status, ERR_CIRCUIT_GONE);
    EXPECT_EQ(sCalls[0].ext, XeExtStat::NoUpstream);
    EXPECT_EQ(gAssetStorage->getNumPendingUploads(), 0);

    gAssetStorage->setUpstream(sim.host());
    // Nothing in the cache for it.
    gAssetStorage->storeAssetData(first, XeAssetType::AT_NOTECARD, recordUpload, &mUser[0]);
    ASSERT_EQ(sCalls.size(), 2u);
    EXPECT_EQ(sCalls[1].status, ERR_ASSET_NONEXISTENT_FILE);
    EXPECT_EQ(sCalls[1].ext, XeExtStat::MissingCacheFile);

    struct Case
    {
        std::size_t size;
        std::size_t sent;
    };
    std::vector<XeUUID> assets;
    for (const Case c : {Case{1099, 1099}, Case{1100, 0}})
    {
        const XeUUID transaction = XeUUID::generateNewID();
        XeMD5 md5;
        md5.update(reinterpret_cast<const unsigned char*>(transaction.mData), 16);
        md5.update(reinterpret_cast<const unsigned char*>(mSecureSession.mData), 16);
        md5.finalize();
        XeUUID asset;
        md5.raw_digest(reinterpret_cast<unsigned char*>(asset.mData));
        assets.push_back(asset);
        const std::string bytes(c.size, 'n');
        std::ofstream(XeDiskCache::cacheFilePath(asset, XeAssetType::AT_NOTECARD), std::ios::binary) << bytes;

        gAssetStorage->storeAssetData(transaction, XeAssetType::AT_NOTECARD, recordUpload, &mUser[1]);
        XeUUID sent_transaction;
        std::vector<std::uint8_t> data;
        ASSERT_TRUE(sim.receiveUpload(sent_transaction, data));
        EXPECT_EQ(sent_transaction, transaction) << "the transaction id, not the asset id, goes out";
        EXPECT_EQ(data.size(), c.sent) << c.size;
    }
    EXPECT_EQ(gAssetStorage->getNumPendingUploads(), 2);

    auto deliver = [&](const XeUUID& asset, bool success) {
        const std::size_t before = sCalls.size();
        sim.sendUploadComplete(asset, XeAssetType::AT_NOTECARD, success,
                               static_cast<std::uint16_t>(gMessageSystem->getReceivePort()));
        return waitFor([&] {
            XeMessageCheckLock lock(gMessageSystem);
            while (XeMessageSystem::checkMessagesAndPump(lock, nullptr))
            {
            }
            return gMessageSystem->mReceivedPacketCount > 0 && sCalls.size() > before;
        });
    };
    // Nobody uploads this one: it is read and nothing happens.
    const std::uint32_t received = gMessageSystem->mReceivedPacketCount;
    sim.sendUploadComplete(XeUUID::generateNewID(), XeAssetType::AT_NOTECARD, true,
                           static_cast<std::uint16_t>(gMessageSystem->getReceivePort()));
    ASSERT_TRUE(waitFor([&] {
        XeMessageCheckLock lock(gMessageSystem);
        XeMessageSystem::checkMessagesAndPump(lock, nullptr);
        return gMessageSystem->mReceivedPacketCount > received;
    }));
    EXPECT_EQ(sCalls.size(), 2u);

    ASSERT_TRUE(deliver(assets[0], false));
    EXPECT_EQ(sCalls.back().id, assets[0]);
    EXPECT_EQ(sCalls.back().status, ERR_ASSET_REQUEST_FAILED);
    ASSERT_TRUE(deliver(assets[1], true));
    EXPECT_EQ(sCalls.back().status, ERR_NONE);
    EXPECT_EQ(gAssetStorage->getNumPendingUploads(), 0);
}

TEST_F(ViewerAssetStorageTest, TheFileFormCopiesIntoTheCacheFirst)
{
    SimulatorStandIn sim;
    gMessageSystem->getCircuits().addCircuitData(sim.host(), 0);
    gAssetStorage->setUpstream(sim.host());

    const std::string empty = mDir.path("empty.txt");
    std::ofstream(empty).close();
    const XeUUID transaction = XeUUID::generateNewID();
    gAssetStorage->storeAssetData(empty, transaction, XeAssetType::AT_NOTECARD, recordUpload, &mUser[0]);
    gAssetStorage->storeAssetData(mDir.path("absent.txt"), transaction, XeAssetType::AT_NOTECARD, recordUpload,
                                  &mUser[0]);
    ASSERT_EQ(sCalls.size(), 2u);
    for (const Call& c : sCalls)
    {
        EXPECT_EQ(c.status, ERR_CANNOT_OPEN_FILE);
        EXPECT_EQ(c.ext, XeExtStat::BadSourceFile);
    }

    const std::string source = mDir.path("note.txt");
    std::ofstream(source) << "a small note";
    // Left over from an earlier try: replaced, not appended to.
    const XeUUID asset = transaction.combine(mSecureSession);
    std::ofstream(XeDiskCache::cacheFilePath(asset, XeAssetType::AT_NOTECARD)) << "stale";
    gAssetStorage->storeAssetData(source, transaction, XeAssetType::AT_NOTECARD, recordUpload, &mUser[1], true);
    XeUUID sent;
    std::vector<std::uint8_t> data;
    ASSERT_TRUE(sim.receiveUpload(sent, data));
    EXPECT_EQ(std::string(data.begin(), data.end()), "a small note");
    EXPECT_FALSE(std::filesystem::exists(source)) << "a temporary source file is deleted";
    gAssetStorage->notifyUploadComplete(asset, XeAssetType::AT_NOTECARD, true, XeExtStat::None);
    ASSERT_EQ(sCalls.size(), 3u);
    EXPECT_EQ(sCalls[2].userData, &mUser[1]) << "the caller's own user data comes back";
    EXPECT_EQ(sCalls[2].status, ERR_NONE);
}

TEST(ViewerAssetStorageDeath, StoringWithoutAFileNameIsAProgrammingError)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            XeError::attachRecorder(std::make_shared<StderrTestRecorder>());
            xetestmainloop::TestApp app;
            XeViewerAssetStorage storage(nullptr, nullptr);
            storage.storeAssetData(std::string(), XeUUID::generateNewID(), XeAssetType::AT_NOTECARD,
                                   XeAssetStorage::UploadCallback(), nullptr);
        },
        "No filename specified");
}
