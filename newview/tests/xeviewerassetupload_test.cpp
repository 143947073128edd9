#include "xeviewerassetupload.h"

#include "uploadtestfixture.h"

#include "httpservicetestsupport.h"
#include "httpstandserver.h"
#include "uploadscenario.h"

#include "xeapr.h"
#include "xecoproceduremanager.h"
#include "xesdserialize.h"
#include "xetestmainloop.h"
#include "xetestwait.h"
#include "xetracethreadrecorder.h"

#include "httprequest.h"

namespace
{
// The HTTP service and the "Upload" pool running under a live application,
// with the upload stand-in as the capability.
class ViewerAssetUploadTest : public UploadTest
{
protected:
    void SetUp() override
    {
        UploadTest::SetUp();
        if (IsSkipped())
        {
            return;
        }
        if (!xe_apr_is_ready())
        {
            xe_init_apr();
        }
        mApp = std::make_unique<xetestmainloop::TestApp>();
        mRecorder = std::make_unique<XeTrace::ThreadRecorder>();
        mHttp = std::make_unique<ScopedHttpService>();
        XeCoprocedureManager::getInstance()->initializePool("Upload");
        mServer = std::make_unique<httpstand::Server>();
        use(httpstand::UploadOptions());
    }

    void TearDown() override
    {
        if (mApp)
        {
            XeCoprocedureManager::deleteSingleton();
            EXPECT_TRUE(xetestmainloop::runFramesUntil([] { return xetestmainloop::liveCoroutines() == 0; }));
            mServer.reset();
            mHttp.reset();
            mRecorder.reset();
            mApp.reset();
        }
        UploadTest::TearDown();
    }

    void use(httpstand::UploadOptions options)
    {
        mServer->setScenario(httpstand::upload(mServer->url(""), std::move(options)));
    }

    // Queues the upload and runs frames until its coroutine has ended.
    void run(const XeResourceUploadInfo::ptr_t& info)
    {
        // The test's own references; the queued procedure holds one more
        // until the coroutine ends.
        const long before = info.use_count();
        XeViewerAssetUpload::QueueUpload(mServer->url("/cap/newitem"), info);
        ASSERT_TRUE(xetestmainloop::runFramesUntil(
            [&] {
                return XeCoprocedureManager::getInstance()->pendingInPool("Upload") == 0 &&
                       info.use_count() == before;
            },
            20.0));
    }

    std::size_t noticesNamed(const std::string& name) const
    {
        std::size_t n = 0;
        for (const auto& [notice, args] : mServices.notices)
        {
            n += notice == name ? 1 : 0;
        }
        return n;
    }

    static XeSD parse(const std::string& xml)
    {
        XeSD out;
        std::istringstream in(xml);
        XeSDSerialize::deserialize(out, in);
        return out;
    }

    std::unique_ptr<xetestmainloop::TestApp> mApp;
    std::unique_ptr<XeTrace::ThreadRecorder> mRecorder;
    std::unique_ptr<ScopedHttpService> mHttp;
    std::unique_ptr<httpstand::Server> mServer;
};

XeResourceUploadInfo::ptr_t soundUpload(const std::string& name = "")
{
    return std::make_shared<XeNewBufferedResourceUploadInfo>("OggS sound bytes", XeUUID::null, name,
                                                             "d\x7f\x90", 0, -1, -1, XeAssetType::AT_SOUND, 0,
                                                             0, 0, 10, true, nullptr, nullptr);
}
} // namespace

TEST_F(ViewerAssetUploadTest, TheTwoPostsCarryTheDescriptionAndTheStagedBytes)
{
    httpstand::UploadOptions options;
    options.finalEntries += "<key>upload_price</key><integer>10</integer>";
    use(options);
    auto info = soundUpload("b\x02o\xffom");
    run(info);

    const std::vector<httpstand::Request> requests = mServer->requests();
    ASSERT_EQ(requests.size(), 2u);
    XeSD body = parse(requests[0].body);
    EXPECT_EQ(body["asset_type"].toString(), "sound");
    EXPECT_EQ(body["inventory_type"].toString(), "sound");
    EXPECT_EQ(body["name"].toString(), "boom");
    EXPECT_EQ(body["description"].toString(), "d\x7f");
    EXPECT_EQ(body["folder_id"].toUUID(), mServices.uploadFolder);
    EXPECT_EQ(body["expected_upload_cost"].toInteger(), 10);
    EXPECT_TRUE(body.hasKey("next_owner_mask"));
    EXPECT_EQ(requests[1].target.rfind(httpstand::UPLOADER_PATH, 0), 0u);
    EXPECT_EQ(requests[1].body, "OggS sound bytes");

    EXPECT_EQ(mServices.balanceRequests, 1);
    ASSERT_EQ(noticesNamed("UploadPayment"), 1u);
    EXPECT_EQ(mServices.notices.back().second["AMOUNT"].toString(), "10");
    ASSERT_EQ(mServices.updated.size(), 1u);
    ASSERT_EQ(mServices.shownItems.size(), 1u);
    EXPECT_EQ(mServices.shownItems[0], XeUUID("7d2b1f4e-9e0a-4c55-8f31-2a6c9b4d0e22"));
    EXPECT_EQ(mServices.dialogsOpen, 0) << "the dialog closes";
}

TEST_F(ViewerAssetUploadTest, TheFinalReplyGainsSuccessAndAZeroPriceShowsNothing)
{
    XeSD seen;
    auto info = std::make_shared<XeNewBufferedResourceUploadInfo>(
        "bytes", XeUUID::null, "n", "d", 0, -1, -1, XeAssetType::AT_NOTECARD, 0, 0, 0, 0, true,
        [&](XeUUID, XeSD reply) { seen = reply; }, nullptr);
    httpstand::UploadOptions options;
    options.finalEntries += "<key>upload_price</key><integer>0</integer>";
    use(options);
    run(info);
    EXPECT_TRUE(seen["success"].toBoolean()) << seen;
    EXPECT_EQ(mServices.balanceRequests, 0);
    EXPECT_EQ(noticesNamed("UploadPayment"), 0u);
}

TEST_F(ViewerAssetUploadTest, WithoutAnUploaderTheFirstReplyIsFinal)
{
    httpstand::UploadOptions options;
    options.giveUploader = false;
    options.firstExtra = "<key>new_asset</key><uuid>0b8e9b0c-54a1-4c1e-9a3a-3f0b6d2c7e11</uuid>"
                         "<key>new_inventory_item</key><uuid>7d2b1f4e-9e0a-4c55-8f31-2a6c9b4d0e22</uuid>";
    use(options);
    run(soundUpload());
    EXPECT_EQ(mServer->requestCount(), 1u);
    EXPECT_EQ(mCapture->count(XeError::LEVEL_WARN, "No upload url provided.  Nothing uploaded"), 1u);
    ASSERT_EQ(mServices.updated.size(), 1u);
    EXPECT_EQ(mServices.updated[0]->getUUID(), XeUUID("7d2b1f4e-9e0a-4c55-8f31-2a6c9b4d0e22"));
}

TEST_F(ViewerAssetUploadTest, AStagingFailurePostsNothingAndShowsItsLabel)
{
    auto info =
        std::make_shared<XeNewFileResourceUploadInfo>(file("walk.bvh", "x"), "n", "d", 0, -1, -1, 0, 0, 0, 0);
    run(info);
    EXPECT_EQ(mServer->requestCount(), 0u);
    ASSERT_EQ(mServices.notices.size(), 1u);
    EXPECT_EQ(mServices.notices[0].first, "ErrorMessage");
    XeSD args = mServices.notices[0].second;
    EXPECT_EQ(args.size(), 1u);
    EXPECT_EQ(args["ERROR_MESSAGE"].toString(), "Unknown file extension .bvh");
}

TEST_F(ViewerAssetUploadTest, FailedRepliesAreShownByTheirReason)
{
    // A 404 without "message", plain and while the snapshot floater works on
    // a JPEG upload.
    httpstand::UploadOptions options;
    options.firstStatus = 404;
    use(options);
    run(soundUpload("bell"));
    ASSERT_EQ(mServices.notices.size(), 1u);
    EXPECT_EQ(mServices.notices[0].first, "CannotUploadReason");
    EXPECT_EQ(mServices.notices[0].second["REASON"].toString(), "<AssetUploadServerUnreacheble>");
    EXPECT_EQ(mServices.notices[0].second["FILE"].toString(), "bell");
    EXPECT_EQ(mServices.updated.size(), 0u);
    EXPECT_EQ(mServices.dialogsOpen, 0);

    mServices.snapshotWorking = true;
    auto jpeg = std::make_shared<XeNewBufferedResourceUploadInfo>("jpeg", XeUUID::null, "snap", "", 0, -1, -1,
                                                                  XeAssetType::AT_IMAGE_JPEG, 0, 0, 0, 0,
                                                                  true, nullptr, nullptr);
    run(jpeg);
    EXPECT_EQ(mServices.notices.back().first, "CannotUploadSnapshotEmailTooBig");
    ASSERT_EQ(mServices.snapshotMessages.size(), 1u);
    EXPECT_EQ(mServices.snapshotMessages[0]["set-finished"]["msg"].toString(), "postcard");

    // A reply with "message" and no "label"; a failure callback answering
    // true keeps the snapshot floater untold.
    options = httpstand::UploadOptions();
    options.giveUploader = false;
    options.firstExtra = "<key>error</key><boolean>1</boolean><key>message</key><string>quota</string>";
    use(options);
    bool failed = false;
    auto texture = std::make_shared<XeNewBufferedResourceUploadInfo>(
        "tex", XeUUID::null, "wall", "", 0, -1, -1, XeAssetType::AT_TEXTURE, 0, 0, 0, 0, true, nullptr,
        [&](XeUUID, XeSD, std::string reason)
        {
            failed = reason == "quota";
            return true;
        });
    run(texture);
    EXPECT_TRUE(failed);
    EXPECT_EQ(mServices.notices.back().first, "CannotUploadReason");
    XeSD args = mServices.notices.back().second;
    EXPECT_EQ(args["FILE"].toString(), "wall");
    EXPECT_EQ(args["REASON"].toString(), "quota");
    EXPECT_EQ(args["ERROR"].toString(), "quota");
    EXPECT_EQ(mServices.snapshotMessages.size(), 1u);
}

TEST_F(ViewerAssetUploadTest, AnUploaderReplyThatIsNotCompleteFails)
{
    httpstand::UploadOptions options;
    options.finalEntries = "<key>state</key><string>failed</string>";
    use(options);
    mServices.snapshotShown = true;
    run(soundUpload("bell"));
    EXPECT_EQ(mServer->requestCount(), 2u);
    EXPECT_EQ(noticesNamed("CannotUploadReason"), 1u);
    EXPECT_EQ(mServices.updated.size(), 0u);
}

TEST_F(ViewerAssetUploadTest, AQueuedUploadIsNamedByItsTypeAndTellsTheSnapshotFloater)
{
    XeError::setDefaultLogLevel(XeError::LEVEL_DEBUG);
    mServices.snapshotShown = true;
    auto texture = std::make_shared<XeNewBufferedResourceUploadInfo>("j2c bytes", XeUUID::null, "wall", "", 0,
                                                                     -1, -1, XeAssetType::AT_TEXTURE, 0, 0, 0,
                                                                     10, true, nullptr, nullptr);
    run(texture);
    EXPECT_EQ(
        mCapture->count(XeError::LEVEL_DEBUG, "XeViewerAssetUpload::AssetInventoryUploadCoproc(texture)"), 2u)
        << "dequeued and finished";
    ASSERT_EQ(mServices.snapshotMessages.size(), 1u);
    EXPECT_TRUE(mServices.snapshotMessages[0]["set-finished"]["ok"].toBoolean());
    EXPECT_EQ(mServices.snapshotMessages[0]["set-finished"]["msg"].toString(), "inventory");

    // Without an inventory panel wanted, the floater hears of a failure to
    // place the item.
    auto hidden = std::make_shared<XeNewBufferedResourceUploadInfo>("j2c bytes", XeUUID::null, "wall", "", 0,
                                                                    -1, -1, XeAssetType::AT_TEXTURE, 0, 0, 0,
                                                                    10, false, nullptr, nullptr);
    run(hidden);
    ASSERT_EQ(mServices.snapshotMessages.size(), 2u);
    EXPECT_FALSE(mServices.snapshotMessages[1]["set-finished"]["ok"].toBoolean());
    EXPECT_EQ(mServices.shownItems.size(), 1u);
}

TEST_F(UploadTest, UploadErrorsPickTheirReasonFromTheStatus)
{
    const struct
    {
        int status;
        const char* reason;
    } cases[] = {
        {404, "<AssetUploadServerUnreacheble>"},
        {499, "<AssetUploadServerDifficulties>"},
        {503, "<AssetUploadServerUnavaliable>"},
        {400, "<AssetUploadRequestInvalid>"},
    };
    auto info =
        std::make_shared<XeResourceUploadInfo>(XeUUID::generateNewID(), XeAssetType::AT_TEXTURE, "wall");
    for (const auto& c : cases)
    {
        XeViewerAssetUpload::HandleUploadError(XeCore::HttpStatus(c.status), XeSD(), info);
        ASSERT_FALSE(mServices.notices.empty());
        EXPECT_EQ(mServices.notices.back().first, "CannotUploadReason") << c.status;
        EXPECT_EQ(mServices.notices.back().second["REASON"].toString(), c.reason) << c.status;
    }
    EXPECT_TRUE(mServices.snapshotMessages.empty()) << "no floater at work";

    // A reply's own label and message; the working floater hears of the
    // failed texture.
    mServices.snapshotWorking = true;
    XeSD reply;
    reply["label"] = "ErrorMessage";
    reply["message"] = "too big";
    XeViewerAssetUpload::HandleUploadError(XeCore::HttpStatus(400), reply, info);
    XeSD args = mServices.notices.back().second;
    EXPECT_EQ(mServices.notices.back().first, "ErrorMessage");
    EXPECT_EQ(args.size(), 1u);
    EXPECT_EQ(args["ERROR_MESSAGE"].toString(), "too big");
    ASSERT_EQ(mServices.snapshotMessages.size(), 1u);
    EXPECT_FALSE(mServices.snapshotMessages[0]["set-finished"]["ok"].toBoolean());
    EXPECT_EQ(mServices.snapshotMessages[0]["set-finished"]["msg"].toString(), "inventory");
}
