#pragma once

// Runs uploads: each one is a procedure of the "Upload" coprocedure pool that
// stages the data, posts its description to a capability, posts the data to
// the one-time uploader URL the reply names, and lets the upload info finish
// with the final reply. Failures are shown to the user.

#include "xeresourceuploadinfo.h"

#include "httpstatus.h"
#include "xecorehttputil.h"

#include <string>

class XeViewerAssetUpload
{
public:
    XeViewerAssetUpload() = delete;

    // The id of the queued procedure.
    static XeUUID QueueUpload(const std::string& url, XeResourceUploadInfo::ptr_t upload_info);

    static void AssetInventoryUploadCoproc(XeCoreHttpUtil::HttpCoroutineAdapter::ptr_t& http_adapter,
                                           const XeUUID& id, std::string url,
                                           XeResourceUploadInfo::ptr_t upload_info);

    static void HandleUploadError(XeCore::HttpStatus status, const XeSD& result,
                                  const XeResourceUploadInfo::ptr_t& upload_info);
};
