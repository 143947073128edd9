#include "xeviewerassetupload.h"

#include "httpheaders.h"
#include "httpoptions.h"
#include "httprequest.h"
#include "xecoproceduremanager.h"
#include "xeerror.h"
#include "xeeventcoro.h"
#include "xesdserialize.h"
#include "xeuploadservices.h"

#include <sstream>

namespace
{
const std::string UPLOAD_POOL = "Upload";
const int UPLOAD_TIMEOUT_SECONDS = 60;

XeSD finishedMessage(bool ok, const char* msg)
{
    XeSD result;
    result["set-finished"]["ok"] = ok;
    result["set-finished"]["msg"] = msg;
    return result;
}
} // namespace

XeUUID XeViewerAssetUpload::QueueUpload(const std::string& url, XeResourceUploadInfo::ptr_t upload_info)
{
    const std::string proc_name =
        "XeViewerAssetUpload::AssetInventoryUploadCoproc(" + upload_info->getAssetTypeString() + ")";
    return XeCoprocedureManager::getInstance()->enqueueCoprocedure(
        UPLOAD_POOL, proc_name,
        [url, upload_info](XeCoreHttpUtil::HttpCoroutineAdapter::ptr_t& adapter, const XeUUID& id)
        { AssetInventoryUploadCoproc(adapter, id, url, upload_info); });
}

void XeViewerAssetUpload::AssetInventoryUploadCoproc(
    XeCoreHttpUtil::HttpCoroutineAdapter::ptr_t& http_adapter, const XeUUID&, std::string url,
    XeResourceUploadInfo::ptr_t upload_info)
{
    const XeUploadServices& services = XeUploadServices::get();
    auto request = std::make_shared<XeCore::HttpRequest>();
    auto options = std::make_shared<XeCore::HttpOptions>();
    options->setTimeout(UPLOAD_TIMEOUT_SECONDS);

    XeSD result = upload_info->stageUpload();
    upload_info->logPreparedUpload();
    if (result.hasKey("error"))
    {
        HandleUploadError(XeCore::HttpStatus(499), result, upload_info);
        return;
    }

    xecoro::yieldOneTick();

    const bool dialog = upload_info->wantsUploadDialog();
    if (dialog)
    {
        services.openUploadDialog("Uploading...\n\n" + upload_info->uploadName());
    }
    auto close_dialog = [&]
    {
        if (dialog)
        {
            XeUploadServices::get().closeUploadDialog();
        }
    };

    result = http_adapter->postAndSuspend(request, url, upload_info->buildPostBody(), options,
                                          std::make_shared<XeCore::HttpHeaders>());
    XeCore::HttpStatus status = XeCoreHttpUtil::HttpCoroutineAdapter::getStatusFromXeSD(
        result[XeCoreHttpUtil::HttpCoroutineAdapter::KEY_HTTP_RESULT]);
    if (!status || result.hasKey("error"))
    {
        HandleUploadError(status, result, upload_info);
        close_dialog();
        return;
    }

    const std::string uploader = result.at("uploader").toString();
    if (!uploader.empty() && upload_info->getAssetId().isNonZero())
    {
        result = http_adapter->postFileAndSuspend(request, uploader, upload_info->getAssetId(),
                                                  upload_info->getAssetType(), options,
                                                  std::make_shared<XeCore::HttpHeaders>());
        status = XeCoreHttpUtil::HttpCoroutineAdapter::getStatusFromXeSD(
            result[XeCoreHttpUtil::HttpCoroutineAdapter::KEY_HTTP_RESULT]);
        const std::string state = result.at("state").toString();
        if (!status || state != "complete")
        {
            HandleUploadError(status, result, upload_info);
            close_dialog();
            return;
        }
        if (!result.hasKey("success"))
        {
            result["success"] = true;
        }
        const std::int32_t price = result.at("upload_price").toInteger();
        if (price > 0)
        {
            services.requestMoneyBalance();
            XeSD args;
            args["AMOUNT"] = std::to_string(price);
            services.notify("UploadPayment", args);
        }
    }
    else
    {
        XE_WARNS() << "No upload url provided.  Nothing uploaded, responding with previous result.";
    }

    const XeUUID new_item_id = upload_info->finishUpload(result);
    bool success = false;
    if (upload_info->wantsInventoryPanel())
    {
        if (new_item_id.isNonZero())
        {
            success = true;
            services.showItemInInventory(new_item_id);
        }
        else
        {
            XE_WARNS() << "Can't find a folder to put it in";
        }
    }
    close_dialog();

    if (upload_info->getAssetType() == XeAssetType::AT_TEXTURE && services.snapshotFloaterShown())
    {
        services.notifySnapshotFloater(finishedMessage(success, "inventory"));
    }
}

void XeViewerAssetUpload::HandleUploadError(XeCore::HttpStatus status, const XeSD& result,
                                            const XeResourceUploadInfo::ptr_t& upload_info)
{
    const XeUploadServices& services = XeUploadServices::get();
    std::string reason;
    std::string label = "CannotUploadReason";
    {
        std::ostringstream text;
        text << result;
        XE_WARNS() << text.str();
    }
    if (result.hasKey("label"))
    {
        label = result.at("label").toString();
    }
    const bool snapshot_working = services.snapshotFloaterWorking();
    if (result.hasKey("message"))
    {
        reason = result.at("message").toString();
    }
    else
    {
        switch (status.getType())
        {
        case 404:
            reason = services.translate("AssetUploadServerUnreacheble");
            if (snapshot_working && upload_info->getAssetType() == XeAssetType::AT_IMAGE_JPEG)
            {
                label = "CannotUploadSnapshotEmailTooBig";
            }
            break;
        case 499:
            reason = services.translate("AssetUploadServerDifficulties");
            break;
        case 503:
            reason = services.translate("AssetUploadServerUnavaliable");
            break;
        default:
            reason = services.translate("AssetUploadRequestInvalid");
            break;
        }
    }

    XeSD args;
    if (label == "ErrorMessage")
    {
        args["ERROR_MESSAGE"] = reason;
    }
    else
    {
        args["FILE"] = upload_info->uploadName();
        args["REASON"] = reason;
        args["ERROR"] = reason;
    }
    services.notify(label, args);

    if (upload_info->onUploadFailure(result, reason))
    {
        return;
    }
    if (snapshot_working)
    {
        if (upload_info->getAssetType() == XeAssetType::AT_IMAGE_JPEG)
        {
            services.notifySnapshotFloater(finishedMessage(false, "postcard"));
        }
        else if (upload_info->getAssetType() == XeAssetType::AT_TEXTURE)
        {
            services.notifySnapshotFloater(finishedMessage(false, "inventory"));
        }
    }
}
