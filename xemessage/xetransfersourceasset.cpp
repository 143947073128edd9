#include "xetransfersourceasset.h"

#include "xeassetstorage.h"
#include "xedatapacker.h"
#include "xeerror.h"
#include "xefilesystem.h"

#include <memory>

namespace
{
// Reads an asset type, leaving it as it was when the bytes ran out.
bool unpack_asset_type(XeDataPacker& dp, XeAssetType::EType& type, const char* name)
{
    std::int32_t value = type;
    if (!dp.unpackS32(value, name))
    {
        return false;
    }
    type = static_cast<XeAssetType::EType>(value);
    return true;
}

const char* type_name(XeAssetType::EType type)
{
    return XeAssetType::lookup(type);
}
} // namespace

void XeTransferSourceParamsAsset::setAsset(const XeUUID& asset_id, XeAssetType::EType asset_type)
{
    mAssetID = asset_id;
    mAssetType = asset_type;
}

void XeTransferSourceParamsAsset::packParams(XeDataPacker& dp) const
{
    dp.packUUID(mAssetID, "AssetID");
    dp.packS32(mAssetType, "AssetType");
}

bool XeTransferSourceParamsAsset::readParams(XeDataPacker& dp)
{
    // The fields are read in order up to the first that the bytes do not
    // hold; it and every later field keep their values.
    dp.unpackUUID(mAssetID, "AssetID") && unpack_asset_type(dp, mAssetType, "AssetType");
    return true;
}

void XeTransferSourceParamsInvItem::setAgentSession(const XeUUID& agent_id, const XeUUID& session_id)
{
    mAgentID = agent_id;
    mSessionID = session_id;
}

void XeTransferSourceParamsInvItem::setInvItem(const XeUUID& owner_id, const XeUUID& task_id,
                                               const XeUUID& item_id)
{
    mOwnerID = owner_id;
    mTaskID = task_id;
    mItemID = item_id;
}

void XeTransferSourceParamsInvItem::setAsset(const XeUUID& asset_id, XeAssetType::EType asset_type)
{
    mAssetID = asset_id;
    mAssetType = asset_type;
}

void XeTransferSourceParamsInvItem::packParams(XeDataPacker& dp) const
{
    XE_DEBUGS() << "XeTransferSourceParamsInvItem::packParams()";
    dp.packUUID(mAgentID, "AgentID");
    dp.packUUID(mSessionID, "SessionID");
    dp.packUUID(mOwnerID, "OwnerID");
    dp.packUUID(mTaskID, "TaskID");
    dp.packUUID(mItemID, "ItemID");
    dp.packUUID(mAssetID, "AssetID");
    dp.packS32(mAssetType, "AssetType");
}

bool XeTransferSourceParamsInvItem::readParams(XeDataPacker& dp)
{
    dp.unpackUUID(mAgentID, "AgentID") && dp.unpackUUID(mSessionID, "SessionID") &&
        dp.unpackUUID(mOwnerID, "OwnerID") && dp.unpackUUID(mTaskID, "TaskID") &&
        dp.unpackUUID(mItemID, "ItemID") && dp.unpackUUID(mAssetID, "AssetID") &&
        unpack_asset_type(dp, mAssetType, "AssetType");
    return true;
}

void XeTransferSourceParamsEstate::setAgentSession(const XeUUID& agent_id, const XeUUID& session_id)
{
    mAgentID = agent_id;
    mSessionID = session_id;
}

void XeTransferSourceParamsEstate::packParams(XeDataPacker& dp) const
{
    dp.packUUID(mAgentID, "AgentID");
    dp.packUUID(mSessionID, "SessionID");
    dp.packS32(mEstateAssetType, "EstateAssetType");
}

bool XeTransferSourceParamsEstate::readParams(XeDataPacker& dp)
{
    dp.unpackUUID(mAgentID, "AgentID") && dp.unpackUUID(mSessionID, "SessionID") &&
        dp.unpackS32(mEstateAssetType, "EstateAssetType");
    return true;
}

XeTransferSourceAsset::XeTransferSourceAsset(const XeUUID& transfer_id, float priority)
    : XeTransferSource(TSRC_ASSET, transfer_id, priority)
{
}

void XeTransferSourceAsset::refuse(const char* prefix, const char* suffix)
{
    XE_WARNS() << prefix << mParams.getAssetID() << ":" << type_name(mParams.getAssetType()) << suffix;
    sendStatusInfo(TS_ERROR); // destroys this
}

void XeTransferSourceAsset::initTransfer()
{
    if (!gAssetStorage)
    {
        refuse("Attempted to request asset ", " without an asset system!");
        return;
    }
    if (!XeAssetType::lookupFetchByIDAllowed(mParams.getAssetType()))
    {
        refuse("Attempted to request blocked asset ", "");
        return;
    }
    gAssetStorage->getAssetData(mParams.getAssetID(), mParams.getAssetType(),
                                XeAssetStorage::DownloadCallback(&responderCallback), new XeUUID(mID), false);
}

void XeTransferSourceAsset::responderCallback(const XeUUID& asset_id, XeAssetType::EType type,
                                              void* user_data, std::int32_t result, XeExtStat)
{
    const std::unique_ptr<XeUUID> transfer_id(static_cast<XeUUID*>(user_data));
    auto* source = static_cast<XeTransferSourceAsset*>(gTransferManager.findSource(*transfer_id));
    if (!source || source->getType() != TSRC_ASSET)
    {
        XE_INFOS() << "Aborting transfer " << *transfer_id << " callback, transfer source went away";
        return;
    }
    if (result != 0)
    {
        XE_INFOS() << "AssetStorage: Error " << XeAssetStorage::getErrorString(result) << " downloading uuid "
                   << asset_id;
    }
    source->mGotResponse = true;
    XeTransferStatus status = TS_ERROR;
    if (result == 0)
    {
        source->mSize = XeFileSystem::sizeOfFile(asset_id, type);
        status = TS_OK;
    }
    else if (result == ERR_ASSET_NOT_IN_DATABASE)
    {
        status = TS_NOT_FOUND;
    }
    source->sendStatusInfo(status);
}

XeTransferStatus XeTransferSourceAsset::dataCallback(std::int32_t packet_id, std::int32_t max_bytes,
                                                     std::uint8_t** data_handle, std::int32_t& returned_bytes,
                                                     bool& delete_returned)
{
    *data_handle = nullptr;
    returned_bytes = 0;
    delete_returned = false;
    if (!mGotResponse)
    {
        return TS_SKIP;
    }
    XeFileSystem file(mParams.getAssetID(), mParams.getAssetType(), XeFileSystem::READ);
    const std::int32_t file_size = file.getSize();
    if (file_size <= 0 || max_bytes <= 0)
    {
        return TS_ERROR;
    }
    if (packet_id != nextPacketNumber())
    {
        XE_ERRS() << "Can't handle out of order file transfer yet!";
    }
    if (!file.seek(mCurPos, 0))
    {
        XE_WARNS() << "XeTransferSourceAsset Can't seek to " << mCurPos << " length " << file_size;
        XE_WARNS() << "While sending " << mParams.getAssetID();
        return TS_ERROR;
    }
    auto buffer = std::make_unique<std::uint8_t[]>(static_cast<std::size_t>(max_bytes));
    if (!file.read(buffer.get(), max_bytes))
    {
        // The position is always short of the end here (the packet that
        // reached it was the last), so reading nothing is a failure.
        return TS_ERROR;
    }
    returned_bytes = file.getLastBytesRead();
    mCurPos += returned_bytes;
    *data_handle = buffer.release();
    delete_returned = true;
    return file.tell() < file_size ? TS_OK : TS_DONE;
}
