#pragma once

// An upload described: the data (or where it is), its asset and inventory
// types, name, description, masks and expected cost, how it is staged in the
// local asset cache, what is posted for it and what its final reply does.
// The subclasses cover new assets from files and buffers, replacing the
// asset of an existing agent or task inventory item, and scripts.

#include "xeassettype.h"
#include "xesd.h"
#include "xeuuid.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

class XeImageFormatted;
template <class T> class XePointer;

class XeResourceUploadInfo
{
public:
    typedef std::shared_ptr<XeResourceUploadInfo> ptr_t;

    XeResourceUploadInfo(std::string name, std::string description, std::int32_t compression_info,
                         std::int32_t destination_type, std::int32_t inventory_type,
                         std::uint32_t next_owner_perms, std::uint32_t group_perms,
                         std::uint32_t everyone_perms, std::int32_t expected_cost,
                         bool show_inventory = true);
    XeResourceUploadInfo(const XeUUID& transaction_id, XeAssetType::EType asset_type, std::string name,
                         std::string description, std::int32_t compression_info,
                         std::int32_t destination_type, std::int32_t inventory_type,
                         std::uint32_t next_owner_perms, std::uint32_t group_perms,
                         std::uint32_t everyone_perms, std::int32_t expected_cost,
                         bool show_inventory = true);
    XeResourceUploadInfo(const XeUUID& asset_id, XeAssetType::EType asset_type, std::string name);
    virtual ~XeResourceUploadInfo() = default;

    virtual XeSD stageUpload();
    virtual XeSD buildPostBody();
    virtual void logPreparedUpload();
    virtual XeUUID finishUpload(const XeSD& result);
    virtual bool onUploadFailure(const XeSD& result, const std::string& reason);
    virtual bool wantsUploadDialog() const { return true; }
    virtual bool wantsInventoryPanel() const { return mShowInventory; }
    virtual std::string uploadName() const;
    virtual void applyDefaults();

    // A file extension's asset type and image codec; false for an extension
    // nothing is uploaded from (the type then stays as it was).
    static bool assetTypeAndCodecForExtension(const std::string& extension, XeAssetType::EType& asset_type,
                                              std::int8_t& codec, bool bulk_upload = true);
    static bool assetTypeForExtension(const std::string& extension, XeAssetType::EType& asset_type);

    const XeUUID& getTransactionId() const { return mTransactionId; }
    XeAssetType::EType getAssetType() const { return mAssetType; }
    std::string getAssetTypeString() const;
    const std::string& getName() const { return mName; }
    const std::string& getDescription() const { return mDescription; }
    std::int32_t getCompressionInfo() const { return mCompressionInfo; }
    std::int32_t getDestinationFolderType() const { return mDestinationFolderType; }
    std::int32_t getInventoryType() const { return mInventoryType; }
    std::string getInventoryTypeString() const;
    std::uint32_t getNextOwnerPerms() const { return mNextOwnerPerms; }
    std::uint32_t getGroupPerms() const { return mGroupPerms; }
    std::uint32_t getEveryonePerms() const { return mEveryonePerms; }
    std::int32_t getExpectedUploadCost() const { return mExpectedUploadCost; }
    const XeUUID& getFolderId() const { return mFolderId; }
    const XeUUID& getItemId() const { return mItemId; }
    const XeUUID& getAssetId() const { return mAssetId; }
    bool getShowInventory() const { return mShowInventory; }

protected:
    void setTransactionId(const XeUUID& id) { mTransactionId = id; }
    void setAssetType(XeAssetType::EType type) { mAssetType = type; }
    void setItemId(const XeUUID& id) { mItemId = id; }
    void setAssetId(const XeUUID& id) { mAssetId = id; }
    void setFolderId(const XeUUID& id) { mFolderId = id; }
    // The asset id from the transaction and secure session ids, while
    // connected and only when no id was given.
    void generateNewAssetId();
    // Puts bytes into the local cache file of (asset id, asset type),
    // replacing whatever a former attempt left there.
    bool writeToCache(const std::uint8_t* data, std::size_t size) const;
    // Staging of uploads that export their data first: the asset id, then the
    // export, whose failure is the result, else the base staging.
    template <class Export> XeSD stageAfterExport(Export export_data)
    {
        generateNewAssetId();
        XeSD result = export_data();
        return result.hasKey("error") ? result : XeResourceUploadInfo::stageUpload();
    }

private:
    XeUUID mTransactionId;
    XeAssetType::EType mAssetType = XeAssetType::AT_NONE;
    std::string mName;
    std::string mDescription;
    std::int32_t mCompressionInfo = 0;
    std::int32_t mDestinationFolderType = -1;
    std::int32_t mInventoryType = -1;
    std::uint32_t mNextOwnerPerms = 0;
    std::uint32_t mGroupPerms = 0;
    std::uint32_t mEveryonePerms = 0;
    std::int32_t mExpectedUploadCost = 0;
    XeUUID mFolderId;
    XeUUID mItemId;
    XeUUID mAssetId;
    bool mShowInventory = true;
};

// A new asset read from a local file and converted into its upload format.
class XeNewFileResourceUploadInfo : public XeResourceUploadInfo
{
public:
    // Animation files above this size are refused rather than read whole.
    static constexpr std::int64_t MAX_ANIMATION_FILE_BYTES = 8 * 1024 * 1024;

    XeNewFileResourceUploadInfo(std::string file_name, std::string name, std::string description,
                                std::int32_t compression_info, std::int32_t destination_type,
                                std::int32_t inventory_type, std::uint32_t next_owner_perms,
                                std::uint32_t group_perms, std::uint32_t everyone_perms,
                                std::int32_t expected_cost, bool show_inventory = true);

    XeSD stageUpload() override;
    const std::string& getFileName() const { return mFileName; }
    void setMaxImageSize(std::int32_t side) { mMaxImageSize = side; }

protected:
    virtual XeSD exportTempFile();

private:
    // The failure text of the animation conversion, empty on success.
    std::string convertAnimation(const std::string& temp_name);

    std::string mFileName;
    std::int32_t mMaxImageSize = 2048;
};

// A new asset whose data is a memory buffer.
class XeNewBufferedResourceUploadInfo : public XeResourceUploadInfo
{
public:
    typedef std::function<void(XeUUID new_asset_id, XeSD response)> uploadFinish_f;
    typedef std::function<bool(XeUUID asset_id, XeSD response, std::string reason)> uploadFailure_f;

    XeNewBufferedResourceUploadInfo(std::string buffer, const XeUUID& asset_id, std::string name,
                                    std::string description, std::int32_t compression_info,
                                    std::int32_t destination_type, std::int32_t inventory_type,
                                    XeAssetType::EType asset_type, std::uint32_t next_owner_perms,
                                    std::uint32_t group_perms, std::uint32_t everyone_perms,
                                    std::int32_t expected_cost, bool show_inventory, uploadFinish_f finish,
                                    uploadFailure_f failure);

    XeSD stageUpload() override;
    XeUUID finishUpload(const XeSD& result) override;
    bool onUploadFailure(const XeSD& result, const std::string& reason) override;

protected:
    virtual XeSD exportTempFile();

private:
    uploadFinish_f mFinishFn;
    uploadFailure_f mFailureFn;
    std::string mBuffer;
};

// Replaces the asset of an existing item, in the agent's inventory or in an
// object's, with a memory buffer.
class XeBufferedAssetUploadInfo : public XeResourceUploadInfo
{
public:
    typedef std::function<void(XeUUID item_id, XeUUID new_asset_id, XeUUID new_item_id, XeSD response)>
        invnUploadFinish_f;
    typedef std::function<void(XeUUID item_id, XeUUID task_id, XeUUID new_asset_id, XeSD response)>
        taskUploadFinish_f;
    typedef std::function<bool(XeUUID item_id, XeUUID task_id, XeSD response, std::string reason)>
        uploadFailed_f;

    XeBufferedAssetUploadInfo(const XeUUID& item_id, XeAssetType::EType asset_type, std::string buffer,
                              invnUploadFinish_f finish, uploadFailed_f failed);
    XeBufferedAssetUploadInfo(const XeUUID& task_id, const XeUUID& item_id, XeAssetType::EType asset_type,
                              std::string buffer, taskUploadFinish_f finish, uploadFailed_f failed);
    XeBufferedAssetUploadInfo(const XeUUID& item_id, const XePointer<XeImageFormatted>& image,
                              invnUploadFinish_f finish);

    XeSD stageUpload() override;
    XeSD buildPostBody() override;
    XeUUID finishUpload(const XeSD& result) override;
    bool onUploadFailure(const XeSD& result, const std::string& reason) override;
    bool wantsUploadDialog() const override { return false; }
    bool wantsInventoryPanel() const override { return false; }

    const XeUUID& getTaskId() const { return mTaskId; }
    const std::string& getContents() const { return mContents; }
    bool isTaskUpload() const { return mTaskUpload; }

private:
    bool mTaskUpload = false;
    XeUUID mTaskId;
    std::string mContents;
    invnUploadFinish_f mInvnFinishFn;
    taskUploadFinish_f mTaskFinishFn;
    uploadFailed_f mFailureFn;
    bool mStoredToCache = false;
};

// A script's text for an inventory item or for an object's script.
class XeScriptAssetUpload : public XeBufferedAssetUploadInfo
{
public:
    enum TargetType_t
    {
        MSL2 = 0,
        MONO = 1
    };

    XeScriptAssetUpload(const XeUUID& task_id, const XeUUID& item_id, TargetType_t target_type,
                        bool is_running, const XeUUID& experience_id, std::string buffer,
                        taskUploadFinish_f finish, uploadFailed_f failed);
    XeScriptAssetUpload(const XeUUID& item_id, std::string buffer, invnUploadFinish_f finish,
                        uploadFailed_f failed);

    XeSD buildPostBody() override;

    const XeUUID& getExperienceId() const { return mExperienceId; }
    TargetType_t getTargetType() const { return mTargetType; }
    bool getIsRunning() const { return mIsRunning; }

private:
    XeUUID mExperienceId;
    TargetType_t mTargetType = MONO;
    bool mIsRunning = false;
};
