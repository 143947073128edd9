#include "xeresourceuploadinfo.h"

#include "uploadtestfixture.h"

#include "xeimage.h"
#include "xetrace.h"
#include "xetracerecording.h"
#include "xetracethreadrecorder.h"

namespace
{
using Info = XeResourceUploadInfo;

XeSD reply(const std::string& asset, const std::string& item = std::string())
{
    XeSD r;
    r["new_asset"] = XeUUID(asset);
    if (!item.empty())
    {
        r["new_inventory_item"] = XeUUID(item);
    }
    return r;
}

const char* const kAsset = "0b8e9b0c-54a1-4c1e-9a3a-3f0b6d2c7e11";
const char* const kItem = "7d2b1f4e-9e0a-4c55-8f31-2a6c9b4d0e22";
} // namespace

TEST(ResourceUploadExtensions, MapToAssetTypesAndCodecs)
{
    const struct
    {
        const char* ext;
        bool bulk;
        bool ok;
        XeAssetType::EType type;
        std::int8_t codec;
    } cases[] = {
        {"PNG", true, true, XeAssetType::AT_TEXTURE, 7},
        {"jpeg", true, true, XeAssetType::AT_TEXTURE, 5},
        {"tga", true, true, XeAssetType::AT_TEXTURE, 4},
        {"wav", true, true, XeAssetType::AT_SOUND, 0},
        {"anim", true, true, XeAssetType::AT_ANIMATION, 0},
        {"bvh", false, true, XeAssetType::AT_ANIMATION, 0},
        {"bvh", true, false, XeAssetType::AT_NONE, 0},
        {"txt", true, false, XeAssetType::AT_NONE, 0},
        {"", true, false, XeAssetType::AT_NONE, 0},
    };
    for (const auto& c : cases)
    {
        XeAssetType::EType type = XeAssetType::AT_NONE;
        std::int8_t codec = -1;
        EXPECT_EQ(Info::assetTypeAndCodecForExtension(c.ext, type, codec, c.bulk), c.ok) << c.ext;
        EXPECT_EQ(type, c.type) << c.ext;
        EXPECT_EQ(codec, c.codec) << c.ext;
    }
    XeAssetType::EType type = XeAssetType::AT_NONE;
    EXPECT_TRUE(Info::assetTypeForExtension("BVH", type)) << "the single form allows bvh";
    EXPECT_EQ(type, XeAssetType::AT_ANIMATION);
}

TEST_F(UploadTest, FileStagingFailuresCarryTheirLabelAndText)
{
    const struct
    {
        std::string name;
        std::string label;
        std::string message_part;
    } cases[] = {
        {"noextension", "NoFileExtension", "No file extension for the file: 'noextension'"},
        {"walk.bvh", "ErrorMessage", "Unknown file extension .bvh"},
        {"notes.txt", "ErrorMessage", "Unknown file extension .txt"},
    };
    for (const auto& c : cases)
    {
        XeNewFileResourceUploadInfo info(file(c.name, "data"), "n", "d", 0, -1, -1, 0, 0, 0, 10);
        XeSD result = info.stageUpload();
        ASSERT_TRUE(result.hasKey("error")) << c.name;
        EXPECT_EQ(result["error"].toBinary(), XeSD::Binary(1, 0));
        EXPECT_EQ(result["label"].toString(), c.label);
        EXPECT_NE(result["message"].toString().find(c.message_part), std::string::npos) << result["message"];
        EXPECT_EQ(info.getAssetType(), XeAssetType::AT_NONE);
    }

    // A failed conversion names the file and the image library's error.
    XeUploadServices s = XeUploadServices::get();
    s.createUploadFile = [](const std::string&, const std::string&, std::int8_t, std::int32_t)
    { return false; };
    s.imageLastError = [] { return std::string("bad header"); };
    XeUploadServices::set(s);
    XeNewFileResourceUploadInfo image(file("pic.png", "x"), "n", "d", 0, -1, -1, 0, 0, 0, 10);
    XeSD result = image.stageUpload();
    EXPECT_EQ(result["label"].toString(), "ProblemWithFile");
    EXPECT_NE(result["message"].toString().find("bad header"), std::string::npos);
}

TEST_F(UploadTest, AnAnimationFileAboveTheLimitIsRefusedUnread)
{
    const std::string path = mDir.path("huge.anim");
    std::filesystem::resize_file(file("huge.anim", ""),
                                 XeNewFileResourceUploadInfo::MAX_ANIMATION_FILE_BYTES + 1);
    XeNewFileResourceUploadInfo info(path, "n", "d", 0, -1, -1, 0, 0, 0, 0);
    XeSD result = info.stageUpload();
    EXPECT_EQ(result["label"].toString(), "ProblemWithFile");
    EXPECT_TRUE(result.hasKey("error"));

    XeNewFileResourceUploadInfo missing(mDir.path("absent.anim"), "n", "d", 0, -1, -1, 0, 0, 0, 0);
    EXPECT_EQ(missing.stageUpload()["label"].toString(), "ProblemWithFile");
}

TEST_F(UploadTest, AnimationFilesGoThroughTheMotionConversion)
{
    std::vector<std::uint8_t> seen;
    XeUploadServices s = XeUploadServices::get();
    s.convertAnimation = [&](const XeUUID&, const std::vector<std::uint8_t>& data, const std::string& dest)
    {
        seen = data;
        std::ofstream(dest, std::ios::binary) << "motion";
        return XeUploadServices::ANIM_OK;
    };
    XeUploadServices::set(s);
    XeNewFileResourceUploadInfo info(file("wave.anim", "keyframes"), "wave", "", 0, -1, -1, 0, 0, 0, 10);
    EXPECT_TRUE(info.stageUpload()["success"].toBoolean());
    EXPECT_EQ(std::string(seen.begin(), seen.end()), "keyframes");
    EXPECT_EQ(info.getAssetType(), XeAssetType::AT_ANIMATION);
    EXPECT_EQ(cached(info.getAssetId(), XeAssetType::AT_ANIMATION), "motion");

    const struct
    {
        XeUploadServices::AnimationResult result;
        const char* message;
    } failures[] = {{XeUploadServices::ANIM_READ_FAILED, "Failed reading animation file"},
                    {XeUploadServices::ANIM_SAVE_FAILED, "Failed saving temporary animation file"}};
    for (const auto& f : failures)
    {
        s.convertAnimation = [&](const XeUUID&, const std::vector<std::uint8_t>&, const std::string&)
        { return f.result; };
        XeUploadServices::set(s);
        XeNewFileResourceUploadInfo failing(file("bad.anim", "x"), "n", "", 0, -1, -1, 0, 0, 0, 10);
        XeSD result = failing.stageUpload();
        EXPECT_EQ(result["message"].toString(), f.message);
        EXPECT_EQ(result["label"].toString(), "ProblemWithFile");
    }
}

TEST_F(UploadTest, FileStagingCopiesTheConvertedFileAndReplacesAnOlderCacheFile)
{
    mServices.convertedBytes = std::string(70000, 'o') + "gg";
    XeNewFileResourceUploadInfo info(file("bell.WAV", "RIFF"), "", "", 0, -1, -1, 0, 0, 0, 10);
    // The id a retried upload stages under again.
    const XeUUID asset = info.getTransactionId().combine(mServices.session);
    std::ofstream(XeDiskCache::cacheFilePath(asset, XeAssetType::AT_SOUND), std::ios::binary)
        << "stale bytes";

    XeSD result = info.stageUpload();
    EXPECT_TRUE(result["success"].toBoolean()) << result;
    EXPECT_EQ(info.getAssetId(), asset);
    EXPECT_EQ(info.getAssetType(), XeAssetType::AT_SOUND);
    EXPECT_EQ(cached(asset, XeAssetType::AT_SOUND), mServices.convertedBytes);
    EXPECT_EQ(info.getName(), "(No Name)");
    EXPECT_EQ(info.getDescription(), "(No Description)");
    EXPECT_EQ(info.getFolderId(), mServices.uploadFolder);
    EXPECT_EQ(info.getInventoryType(), XeInventoryType::IT_SOUND);
}

TEST_F(UploadTest, WhileDisconnectedNoAssetIdIsDerived)
{
    mServices.disconnected = true;
    Info info("n", "d", 0, -1, -1, 0, 0, 0, 0);
    info.stageUpload();
    EXPECT_TRUE(info.getAssetId().isZero());
    mServices.disconnected = false;
    Info given(XeUUID(kAsset), XeAssetType::AT_NOTECARD, "n");
    given.stageUpload();
    EXPECT_EQ(given.getAssetId(), XeUUID(kAsset)) << "a given id is kept";
}

TEST_F(UploadTest, BufferedBytesAndBodies)
{
    const XeUUID item = XeUUID::generateNewID();
    const XeUUID task = XeUUID::generateNewID();
    XeScriptAssetUpload script(item, "default {}", nullptr, nullptr);
    script.stageUpload();
    EXPECT_EQ(cached(script.getAssetId(), XeAssetType::AT_MSL_TEXT), std::string("default {}\0", 11));
    XeSD body = script.buildPostBody();
    EXPECT_EQ(body.size(), 2u);
    EXPECT_EQ(body["item_id"].toUUID(), item);
    EXPECT_EQ(body["target"].toString(), "mono");

    XeScriptAssetUpload task_script(task, item, XeScriptAssetUpload::MSL2, true, XeUUID::null, "x", nullptr,
                                    nullptr);
    body = task_script.buildPostBody();
    EXPECT_EQ(body["target"].toString(), "msl2");
    EXPECT_EQ(body["task_id"].toUUID(), task);
    EXPECT_TRUE(body["is_script_running"].toBoolean());
    EXPECT_TRUE(body.hasKey("experience"));
    EXPECT_FALSE(task_script.wantsUploadDialog());
    EXPECT_FALSE(task_script.wantsInventoryPanel());

    XeBufferedAssetUploadInfo notecard(item, XeAssetType::AT_NOTECARD, "text", nullptr, nullptr);
    body = notecard.buildPostBody();
    EXPECT_EQ(body.size(), 1u) << "no task id without a task";

    XeNewBufferedResourceUploadInfo buffered("raw\x01", XeUUID::null, "n", "d", 0, -1, -1,
                                             XeAssetType::AT_NOTECARD, 0, 0, 0, 0, true, nullptr, nullptr);
    buffered.stageUpload();
    EXPECT_EQ(cached(buffered.getAssetId(), XeAssetType::AT_NOTECARD), "raw\x01");
}

TEST_F(UploadTest, NewItemBodyStripsAndDefaults)
{
    Info info(XeUUID::generateNewID(), XeAssetType::AT_SOUND, "be\x01ll\xc3\xa9", "", 0, -1, -1, 0x2000, 1, 2,
              10);
    info.stageUpload();
    XeSD body = info.buildPostBody();
    EXPECT_EQ(body["folder_id"].toUUID(), mServices.uploadFolder);
    EXPECT_EQ(body["asset_type"].toString(), "sound");
    EXPECT_EQ(body["inventory_type"].toString(), "sound");
    EXPECT_EQ(body["name"].toString(), "bell");
    EXPECT_EQ(body["description"].toString(), "(No Description)");
    EXPECT_EQ(body["next_owner_mask"].toInteger(), 0x2000);
    EXPECT_EQ(body["group_mask"].toInteger(), 1);
    EXPECT_EQ(body["everyone_mask"].toInteger(), 2);
    EXPECT_EQ(body["expected_upload_cost"].toInteger(), 10);
}

TEST_F(UploadTest, FinishingMakesTheItemWithTheReplysMasks)
{
    Info info(XeUUID::generateNewID(), XeAssetType::AT_SOUND, "bell", "d", 0, -1, -1, 0, 0, 0, 10);
    info.stageUpload();
    EXPECT_EQ(info.finishUpload(reply(kAsset, kItem)), XeUUID(kItem));
    ASSERT_EQ(mServices.updated.size(), 1u);
    const XePermissions& perms = mServices.updated[0]->getPermissions();
    EXPECT_EQ(perms.getMaskEveryone(), 0u);
    EXPECT_EQ(perms.getMaskGroup(), 0u);
    EXPECT_EQ(perms.getMaskNextOwner(), 0x82000u);
    EXPECT_EQ(mServices.updated[0]->getAssetUUID(), XeUUID(kAsset));
    EXPECT_EQ(mServices.updated[0]->getParentUUID(), mServices.uploadFolder);
    EXPECT_EQ(mServices.observerNotices, 1);

    for (const auto type : {XeAssetType::AT_GLTF, XeAssetType::AT_GLTF_BIN})
    {
        XeUUID finished;
        XeNewBufferedResourceUploadInfo gltf(
            "{}", XeUUID::null, "scene", "", 0, -1, -1, type, 0, 0, 0, 0, true,
            [&](XeUUID id, XeSD) { finished = id; }, nullptr);
        gltf.stageUpload();
        EXPECT_TRUE(gltf.buildPostBody()["folder_id"].toUUID().isZero());
        EXPECT_TRUE(gltf.finishUpload(reply(kAsset, kItem)).isZero());
        EXPECT_EQ(finished, XeUUID(kAsset)) << "the callback runs without an item";
    }
    EXPECT_EQ(mServices.updated.size(), 1u);
}

TEST_F(UploadTest, ABufferedUpdateMovesItsCacheFileAndUpdatesTheItem)
{
    const XeUUID item_id = XeUUID::generateNewID();
    XePointer<XeInventoryItem> item(new XeInventoryItem(
        item_id, XeUUID::generateNewID(), XePermissions(), XeUUID::null, XeAssetType::AT_NOTECARD,
        XeInventoryType::IT_NOTECARD, "card", "", XeSaleInfo(), 0, 0));
    mServices.items[item_id] = item;
    int calls = 0;
    XeBufferedAssetUploadInfo info(
        item_id, XeAssetType::AT_NOTECARD, "text",
        [&](XeUUID id, XeUUID asset, XeUUID new_item, XeSD)
        {
            ++calls;
            EXPECT_EQ(id, item_id);
            EXPECT_EQ(asset, XeUUID(kAsset));
            EXPECT_EQ(new_item, item_id);
        },
        nullptr);
    info.stageUpload();
    EXPECT_EQ(info.finishUpload(reply(kAsset)), XeUUID(kAsset));
    EXPECT_EQ(cached(XeUUID(kAsset), XeAssetType::AT_NOTECARD), std::string("text\0", 5));
    EXPECT_FALSE(
        std::filesystem::exists(XeDiskCache::cacheFilePath(info.getAssetId(), XeAssetType::AT_NOTECARD)));
    ASSERT_EQ(mServices.updated.size(), 1u);
    EXPECT_EQ(mServices.updated[0]->getAssetUUID(), XeUUID(kAsset));
    EXPECT_EQ(calls, 1);

    // The item vanished meanwhile: a warning and no callback.
    mServices.items.clear();
    XeBufferedAssetUploadInfo gone(
        item_id, XeAssetType::AT_NOTECARD, "text", [&](XeUUID, XeUUID, XeUUID, XeSD) { ++calls; }, nullptr);
    gone.stageUpload();
    gone.finishUpload(reply(kAsset));
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(mCapture->count(XeError::LEVEL_WARN, "is no longer in agent inventory."), 1u);
}

TEST_F(UploadTest, AnEncodedImageChoosesItsTypeFromTheCodec)
{
    XePointer<XeImageFormatted> j2c = XeImageFormatted::createFromType(CODEC_J2C);
    ASSERT_TRUE(j2c);
    XeBufferedAssetUploadInfo unknown(XeUUID::generateNewID(), j2c, nullptr);
    EXPECT_EQ(unknown.getAssetType(), XeAssetType::AT_NONE);
    EXPECT_EQ(mCapture->count(XeError::LEVEL_WARN, "Unknown codec to asset type transition. Codec=2."), 1u);
    for (const auto& [codec, type] :
         {std::pair{CODEC_TGA, XeAssetType::AT_IMAGE_TGA}, std::pair{CODEC_JPEG, XeAssetType::AT_IMAGE_JPEG}})
    {
        XePointer<XeImageFormatted> image = XeImageFormatted::createFromType(codec);
        ASSERT_TRUE(image);
        XeBufferedAssetUploadInfo info(XeUUID::generateNewID(), image, nullptr);
        EXPECT_EQ(info.getAssetType(), type);
    }
}

TEST_F(UploadTest, StagingCountsSoundTextureAndAnimationUploads)
{
    XeTrace::ThreadRecorder recorder;
    XeTrace::Recording recording(XeTrace::Recording::Started);
    for (const auto type : {XeAssetType::AT_SOUND, XeAssetType::AT_SOUND, XeAssetType::AT_TEXTURE,
                            XeAssetType::AT_ANIMATION, XeAssetType::AT_NOTECARD})
    {
        Info(XeUUID::generateNewID(), type, "n", "d", 0, -1, -1, 0, 0, 0, 0).stageUpload();
    }
    // A buffered update counts nothing.
    XeBufferedAssetUploadInfo(XeUUID::generateNewID(), XeAssetType::AT_SOUND, "x", nullptr, nullptr)
        .stageUpload();
    const struct
    {
        const char* name;
        double sum;
    } cases[] = {{"uploadsound", 2.0}, {"uploadtexture", 1.0}, {"animationuploads", 1.0}};
    for (const auto& c : cases)
    {
        auto stat = XeTrace::StatType<XeTrace::CountAccumulator>::getInstance(c.name);
        ASSERT_NE(stat, nullptr) << c.name;
        EXPECT_EQ(recording.getSum(*stat), c.sum) << c.name;
    }
}
