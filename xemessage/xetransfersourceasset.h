#pragma once

// The parameter blocks a requester packs into "Params" for each source kind,
// and the one source this side serves: an asset out of the local asset
// cache, fetched through the asset storage first.

#include "xeassettype.h"
#include "xeextstat.h"
#include "xetransfermanager.h"
#include "xeuuid.h"

#include <cstdint>

// "AssetID", "AssetType": 20 bytes.
class XeTransferSourceParamsAsset : public XeTransferSourceParams
{
public:
    XeTransferSourceParamsAsset() : XeTransferSourceParams(TSRC_ASSET) {}
    void packParams(XeDataPacker& dp) const override;
    bool readParams(XeDataPacker& dp) override;

    void setAsset(const XeUUID& asset_id, XeAssetType::EType asset_type);
    const XeUUID& getAssetID() const { return mAssetID; }
    XeAssetType::EType getAssetType() const { return mAssetType; }

private:
    XeUUID mAssetID;
    XeAssetType::EType mAssetType = XeAssetType::AT_NONE;
};

// Agent, session, owner, task, item and asset ids and the asset type: 100
// bytes.
class XeTransferSourceParamsInvItem : public XeTransferSourceParams
{
public:
    XeTransferSourceParamsInvItem() : XeTransferSourceParams(TSRC_INV_ITEM) {}
    void packParams(XeDataPacker& dp) const override;
    bool readParams(XeDataPacker& dp) override;

    void setAgentSession(const XeUUID& agent_id, const XeUUID& session_id);
    void setInvItem(const XeUUID& owner_id, const XeUUID& task_id, const XeUUID& item_id);
    void setAsset(const XeUUID& asset_id, XeAssetType::EType asset_type);
    const XeUUID& getAgentID() const { return mAgentID; }
    const XeUUID& getSessionID() const { return mSessionID; }
    const XeUUID& getOwnerID() const { return mOwnerID; }
    const XeUUID& getTaskID() const { return mTaskID; }
    const XeUUID& getItemID() const { return mItemID; }
    const XeUUID& getAssetID() const { return mAssetID; }
    XeAssetType::EType getAssetType() const { return mAssetType; }

private:
    XeUUID mAgentID;
    XeUUID mSessionID;
    XeUUID mOwnerID;
    XeUUID mTaskID;
    XeUUID mItemID;
    XeUUID mAssetID;
    XeAssetType::EType mAssetType = XeAssetType::AT_NONE;
};

// Agent and session ids and the estate asset code: 36 bytes.
class XeTransferSourceParamsEstate : public XeTransferSourceParams
{
public:
    XeTransferSourceParamsEstate() : XeTransferSourceParams(TSRC_ESTATE) {}
    void packParams(XeDataPacker& dp) const override;
    bool readParams(XeDataPacker& dp) override;

    void setAgentSession(const XeUUID& agent_id, const XeUUID& session_id);
    void setEstateAssetType(std::int32_t etype) { mEstateAssetType = etype; }
    const XeUUID& getAgentID() const { return mAgentID; }
    const XeUUID& getSessionID() const { return mSessionID; }
    std::int32_t getEstateAssetType() const { return mEstateAssetType; }

private:
    XeUUID mAgentID;
    XeUUID mSessionID;
    std::int32_t mEstateAssetType = -1;
};

class XeTransferSourceAsset : public XeTransferSource
{
public:
    XeTransferSourceAsset(const XeUUID& transfer_id, float priority);

    void initTransfer() override;
    XeTransferStatus dataCallback(std::int32_t packet_id, std::int32_t max_bytes, std::uint8_t** data_handle,
                                  std::int32_t& returned_bytes, bool& delete_returned) override;
    void completionCallback(XeTransferStatus) override {}
    void packParams(XeDataPacker& dp) const override { mParams.packParams(dp); }
    bool readParams(XeDataPacker& dp) override { return mParams.readParams(dp); }

    // The asset storage's answer; user data is a heap copy of the transfer id.
    static void responderCallback(const XeUUID& asset_id, XeAssetType::EType type, void* user_data,
                                  std::int32_t result, XeExtStat ext_status);

    const XeTransferSourceParamsAsset& getParams() const { return mParams; }

private:
    void refuse(const char* prefix, const char* suffix);

    XeTransferSourceParamsAsset mParams;
    bool mGotResponse = false;
    std::int32_t mCurPos = 0;
};
