#include "xetransfertargetvfile.h"

#include "xeassetstorage.h"
#include "xedatapacker.h"
#include "xeerror.h"
#include "xefilesystem.h"
#include "xetransfersourceasset.h"

XeTransferTargetVFileParams::XeTransferTargetVFileParams() : XeTransferTargetParamsBase(TTGT_VFILE) {}
XeTransferTargetVFileParams::~XeTransferTargetVFileParams() = default;
XeTransferTargetVFileParams::XeTransferTargetVFileParams(XeTransferTargetVFileParams&&) noexcept = default;
XeTransferTargetVFileParams&
XeTransferTargetVFileParams::operator=(XeTransferTargetVFileParams&&) noexcept = default;

void XeTransferTargetVFileParams::setAsset(const XeUUID& asset_id, XeAssetType::EType asset_type)
{
    mAssetID = asset_id;
    mAssetType = asset_type;
}

void XeTransferTargetVFileParams::setCallback(CompletionCallback callback,
                                              const XeBaseDownloadRequest& request)
{
    mCompleteCallback = callback;
    mRequestDatap.reset(request.clone());
}

XeTransferTargetVFile::XeTransferTargetVFile(const XeUUID& transfer_id, std::int32_t source_type)
    : XeTransferTarget(TTGT_VFILE, transfer_id, source_type)
{
    mTempID.generate();
}

bool XeTransferTargetVFile::readParams(XeDataPacker& dp)
{
    if (mSourceType != TSRC_INV_ITEM)
    {
        return true;
    }
    // The source may name the item's asset; only that id is kept.
    XeTransferSourceParamsInvItem dummy;
    if (dp.hasNext())
    {
        dummy.readParams(dp);
        mParams.mAssetID = dummy.getAssetID();
    }
    return mParams.mAssetID.isNonZero();
}

void XeTransferTargetVFile::applyParams(XeTransferTargetParamsBase& params)
{
    if (params.getType() != mType)
    {
        XE_WARNS() << "Target parameter type doesn't match!";
        return;
    }
    mParams = std::move(static_cast<XeTransferTargetVFileParams&>(params));
}

XeTransferStatus XeTransferTargetVFile::dataCallback(std::int32_t, const std::uint8_t* data,
                                                     std::int32_t size)
{
    XeFileSystem file(mTempID, mParams.mAssetType, XeFileSystem::APPEND);
    mNeedsCreate = false;
    if (size <= 0)
    {
        return TS_OK;
    }
    if (file.write(data, size))
    {
        return TS_OK;
    }
    XE_WARNS() << "Failure in XeTransferTargetVFile::dataCallback!";
    return TS_ERROR;
}

void XeTransferTargetVFile::completionCallback(XeTransferStatus status)
{
    if (!gAssetStorage)
    {
        XE_WARNS() << "Aborting vfile transfer after asset storage shut down!";
        return;
    }
    std::int32_t result = ERR_NONE;
    if (status == TS_DONE)
    {
        // A file that did not reach its asset id is not in the cache: the
        // requester must not be told it is.
        const bool renamed = !mNeedsCreate && XeFileSystem::renameFile(mTempID, mParams.mAssetType,
                                                                       mParams.mAssetID, mParams.mAssetType);
        if (!renamed)
        {
            XE_WARNS() << "Transfer of " << mParams.mAssetID << " ended without a cache file to keep";
            XeFileSystem::deleteFile(mTempID, mParams.mAssetType, ENOENT);
            result = ERR_ASSET_REQUEST_FAILED;
        }
        XE_DEBUGS() << "XeTransferTargetVFile::completionCallback for " << mParams.mAssetID << ","
                    << XeAssetType::lookup(mParams.mAssetType) << " with temp id " << mTempID;
    }
    else
    {
        XE_WARNS() << "Aborting vfile transfer for " << mParams.mAssetID;
        XeFileSystem::deleteFile(mTempID, mParams.mAssetType, ENOENT);
        switch (status)
        {
        case TS_NO_PERMISSION:
            result = ERR_INSUFFICIENT_PERMISSIONS;
            break;
        case TS_NOT_FOUND:
            result = ERR_ASSET_NOT_IN_DATABASE;
            break;
        default:
            result = ERR_ASSET_REQUEST_FAILED;
            break;
        }
    }
    if (mParams.mRequestDatap)
    {
        if (mParams.mCompleteCallback)
        {
            mParams.mCompleteCallback(result, mParams.mAssetID, mParams.mAssetType,
                                      mParams.mRequestDatap.get(), XeExtStat::None);
        }
        mParams.mRequestDatap.reset();
    }
}
