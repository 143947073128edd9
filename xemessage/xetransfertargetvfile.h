#pragma once

// The cache target: received data goes into the asset cache under a
// temporary id and, once the transfer is done, moves to the asset's id. The
// requester hears the outcome in asset-storage result codes.

#include "xeassettype.h"
#include "xeextstat.h"
#include "xetransfermanager.h"
#include "xeuuid.h"

#include <cstdint>
#include <memory>

class XeBaseDownloadRequest;

// Result of a refused asset request.
constexpr std::int32_t ERR_INSUFFICIENT_PERMISSIONS = -5;

struct XeTransferTargetVFileParams : public XeTransferTargetParamsBase
{
    using CompletionCallback = void (*)(std::int32_t result, const XeUUID& asset_id, XeAssetType::EType type,
                                        XeBaseDownloadRequest* request, XeExtStat ext_status);

    XeTransferTargetVFileParams();
    ~XeTransferTargetVFileParams();
    XeTransferTargetVFileParams(XeTransferTargetVFileParams&&) noexcept;
    XeTransferTargetVFileParams& operator=(XeTransferTargetVFileParams&&) noexcept;

    void setAsset(const XeUUID& asset_id, XeAssetType::EType asset_type);
    // Keeps a copy of the request, made by its own copy operation.
    void setCallback(CompletionCallback callback, const XeBaseDownloadRequest& request);

    XeUUID mAssetID;
    XeAssetType::EType mAssetType = XeAssetType::AT_NONE;
    CompletionCallback mCompleteCallback = nullptr;
    std::unique_ptr<XeBaseDownloadRequest> mRequestDatap;
};

class XeTransferTargetVFile : public XeTransferTarget
{
public:
    XeTransferTargetVFile(const XeUUID& transfer_id, std::int32_t source_type);

    bool readParams(XeDataPacker& dp) override;
    void applyParams(XeTransferTargetParamsBase& params) override;
    XeTransferStatus dataCallback(std::int32_t packet_id, const std::uint8_t* data,
                                  std::int32_t size) override;
    void completionCallback(XeTransferStatus status) override;

    const XeUUID& getTempID() const { return mTempID; }
    const XeTransferTargetVFileParams& getParams() const { return mParams; }

private:
    XeTransferTargetVFileParams mParams;
    bool mNeedsCreate = true;
    XeUUID mTempID;
};
