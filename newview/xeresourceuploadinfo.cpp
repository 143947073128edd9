#include "xeresourceuploadinfo.h"

#include "xedir.h"
#include "xeerror.h"
#include "xefilesystem.h"
#include "xeimage.h"
#include "xeinventory.h"
#include "xeinventorytype.h"
#include "xepermissions.h"
#include "xepointer.h"
#include "xesaleinfo.h"
#include "xestringutil.h"
#include "xetrace.h"
#include "xeuploadservices.h"

#include <cstdio>
#include <fstream>

namespace
{
XeTrace::CountStatHandle<> sUploadSoundCount("uploadsound", "Uploaded sound effects");
XeTrace::CountStatHandle<> sUploadTextureCount("uploadtexture", "Uploaded textures");
XeTrace::CountStatHandle<> sAnimationUploadsCount("animationuploads", "Animations uploaded");

const std::size_t COPY_CHUNK_BYTES = 65536;

// A staging failure as the coroutine shows it: "error" marks it.
XeSD stagingFailure(const std::string& message, const std::string& label)
{
    XeSD result;
    result["error"] = XeSD::Binary(1, 0);
    result["message"] = message;
    if (!label.empty())
    {
        result["label"] = label;
    }
    return result;
}

// printf-style formatting of the failure texts, whose wording is fixed.
template <typename... Args> std::string formatText(const char* format, Args... args)
{
    const int size = std::snprintf(nullptr, 0, format, args...);
    std::string text(size > 0 ? static_cast<std::size_t>(size) : 0, '\0');
    std::snprintf(text.data(), text.size() + 1, format, args...);
    return text;
}
} // namespace

// ---------------------------------------------------------------------------
// XeResourceUploadInfo

XeResourceUploadInfo::XeResourceUploadInfo(std::string name, std::string description,
                                           std::int32_t compression_info, std::int32_t destination_type,
                                           std::int32_t inventory_type, std::uint32_t next_owner_perms,
                                           std::uint32_t group_perms, std::uint32_t everyone_perms,
                                           std::int32_t expected_cost, bool show_inventory)
    : XeResourceUploadInfo(XeUUID::generateNewID(), XeAssetType::AT_NONE, std::move(name),
                           std::move(description), compression_info, destination_type, inventory_type,
                           next_owner_perms, group_perms, everyone_perms, expected_cost, show_inventory)
{
}

XeResourceUploadInfo::XeResourceUploadInfo(const XeUUID& transaction_id, XeAssetType::EType asset_type,
                                           std::string name, std::string description,
                                           std::int32_t compression_info, std::int32_t destination_type,
                                           std::int32_t inventory_type, std::uint32_t next_owner_perms,
                                           std::uint32_t group_perms, std::uint32_t everyone_perms,
                                           std::int32_t expected_cost, bool show_inventory)
    : mTransactionId(transaction_id), mAssetType(asset_type), mName(std::move(name)),
      mDescription(std::move(description)), mCompressionInfo(compression_info),
      mDestinationFolderType(destination_type), mInventoryType(inventory_type),
      mNextOwnerPerms(next_owner_perms), mGroupPerms(group_perms), mEveryonePerms(everyone_perms),
      mExpectedUploadCost(expected_cost), mShowInventory(show_inventory)
{
}

XeResourceUploadInfo::XeResourceUploadInfo(const XeUUID& asset_id, XeAssetType::EType asset_type,
                                           std::string name)
    : mAssetType(asset_type), mName(std::move(name)), mAssetId(asset_id)
{
}

void XeResourceUploadInfo::generateNewAssetId()
{
    const XeUploadServices& services = XeUploadServices::get();
    if (mAssetId.isZero() && !services.isDisconnected())
    {
        mAssetId = mTransactionId.combine(services.secureSessionId());
    }
}

bool XeResourceUploadInfo::writeToCache(const std::uint8_t* data, std::size_t size) const
{
    // A retried upload or a caller-given asset id can find a cache file
    // already there: appending to it would post a corrupt asset.
    XeFileSystem::deleteFile(mAssetId, mAssetType, 1);
    XeFileSystem file(mAssetId, mAssetType, XeFileSystem::APPEND);
    return file.write(data, static_cast<std::int32_t>(size));
}

XeSD XeResourceUploadInfo::stageUpload()
{
    generateNewAssetId();
    switch (mAssetType)
    {
    case XeAssetType::AT_SOUND:
        XeTrace::add(sUploadSoundCount, 1);
        break;
    case XeAssetType::AT_TEXTURE:
        XeTrace::add(sUploadTextureCount, 1);
        break;
    case XeAssetType::AT_ANIMATION:
        XeTrace::add(sAnimationUploadsCount, 1);
        break;
    default:
        break;
    }
    applyDefaults();
    XeSD result;
    result["success"] = true;
    return result;
}

std::string XeResourceUploadInfo::getAssetTypeString() const
{
    return XeAssetType::lookup(mAssetType);
}

std::string XeResourceUploadInfo::getInventoryTypeString() const
{
    return XeInventoryType::lookupName(static_cast<XeInventoryType::EType>(mInventoryType));
}

XeSD XeResourceUploadInfo::buildPostBody()
{
    XeSD body;
    body["folder_id"] = mFolderId;
    body["asset_type"] = getAssetTypeString();
    body["inventory_type"] = getInventoryTypeString();
    body["name"] = mName;
    body["description"] = mDescription;
    body["next_owner_mask"] = XeSD::Integer(mNextOwnerPerms);
    body["group_mask"] = XeSD::Integer(mGroupPerms);
    body["everyone_mask"] = XeSD::Integer(mEveryonePerms);
    body["expected_upload_cost"] = mExpectedUploadCost;
    return body;
}

void XeResourceUploadInfo::logPreparedUpload()
{
    XE_INFOS() << "*** Uploading: \n"
               << "Type: " << getAssetTypeString() << "\n"
               << "UUID: " << mAssetId << "\n"
               << "Name: " << mName << "\n"
               << "Desc: " << mDescription << "\n"
               << "Expected Upload Cost: " << mExpectedUploadCost << "\n"
               << "Folder: " << mFolderId << "\n"
               << "Asset Type: " << getAssetTypeString();
}

XeUUID XeResourceUploadInfo::finishUpload(const XeSD& result)
{
    if (mFolderId.isZero())
    {
        return XeUUID::null;
    }
    std::uint32_t everyone = 0;
    std::uint32_t group = 0;
    std::uint32_t next_owner = PERM_BIT_MOVE | PERM_BIT_TRANSFER;
    if (result.hasKey("new_next_owner_mask"))
    {
        everyone = static_cast<std::uint32_t>(result.at("new_everyone_mask").toInteger());
        group = static_cast<std::uint32_t>(result.at("new_group_mask").toInteger());
        next_owner = static_cast<std::uint32_t>(result.at("new_next_owner_mask").toInteger());
    }

    const XeUploadServices& services = XeUploadServices::get();
    XePermissions permissions;
    permissions.init(services.agentId(), services.agentId(), XeUUID::null, XeUUID::null);
    permissions.initMasks(PERM_MASK_ALL, PERM_MASK_ALL, everyone, group, next_owner);

    std::uint32_t flags = 0;
    if (result.hasKey("inventory_flags"))
    {
        flags = static_cast<std::uint32_t>(result.at("inventory_flags").toInteger());
        if (flags != 0)
        {
            XE_INFOS() << "inventory_item_flags " << flags;
        }
    }
    const auto creation_date = static_cast<std::int32_t>(services.timeCorrected());
    const XeUUID item_id = result.at("new_inventory_item").toUUID();
    XePointer<XeInventoryItem> item(
        new XeInventoryItem(item_id, mFolderId, permissions, result.at("new_asset").toUUID(), mAssetType,
                            static_cast<XeInventoryType::EType>(mInventoryType), mName, mDescription,
                            XeSaleInfo(), flags, creation_date));
    services.updateItem(item);
    services.notifyObservers();
    return item_id;
}

bool XeResourceUploadInfo::onUploadFailure(const XeSD&, const std::string&)
{
    return false;
}

std::string XeResourceUploadInfo::uploadName() const
{
    return mName.empty() ? mAssetId.asString() : mName;
}

void XeResourceUploadInfo::applyDefaults()
{
    if (mInventoryType == XeInventoryType::IT_NONE)
    {
        mInventoryType = XeInventoryType::defaultForAssetType(mAssetType);
    }
    XeStringUtil::stripNonprintable(mName);
    XeStringUtil::stripNonprintable(mDescription);
    if (mName.empty())
    {
        mName = "(No Name)";
    }
    if (mDescription.empty())
    {
        mDescription = "(No Description)";
    }
    if (mAssetType == XeAssetType::AT_GLTF || mAssetType == XeAssetType::AT_GLTF_BIN)
    {
        mFolderId = XeUUID::null;
    }
    else
    {
        const std::int32_t folder_type = mDestinationFolderType == -1 ? mAssetType : mDestinationFolderType;
        mFolderId = XeUploadServices::get().uploadFolder(folder_type);
    }
}

bool XeResourceUploadInfo::assetTypeAndCodecForExtension(const std::string& extension,
                                                         XeAssetType::EType& asset_type, std::int8_t& codec,
                                                         bool bulk_upload)
{
    std::string exten = extension;
    XeStringUtil::toLower(exten);
    codec = XeImageFormatted::codecForExtension(exten);
    if (codec != 0)
    {
        asset_type = XeAssetType::AT_TEXTURE;
        return true;
    }
    if (exten == "wav")
    {
        asset_type = XeAssetType::AT_SOUND;
        return true;
    }
    if (exten == "anim" || (exten == "bvh" && !bulk_upload))
    {
        asset_type = XeAssetType::AT_ANIMATION;
        return true;
    }
    return false;
}

bool XeResourceUploadInfo::assetTypeForExtension(const std::string& extension, XeAssetType::EType& asset_type)
{
    std::int8_t codec = 0;
    return assetTypeAndCodecForExtension(extension, asset_type, codec, false);
}

// ---------------------------------------------------------------------------
// XeNewFileResourceUploadInfo

XeNewFileResourceUploadInfo::XeNewFileResourceUploadInfo(
    std::string file_name, std::string name, std::string description, std::int32_t compression_info,
    std::int32_t destination_type, std::int32_t inventory_type, std::uint32_t next_owner_perms,
    std::uint32_t group_perms, std::uint32_t everyone_perms, std::int32_t expected_cost, bool show_inventory)
    : XeResourceUploadInfo(std::move(name), std::move(description), compression_info, destination_type,
                           inventory_type, next_owner_perms, group_perms, everyone_perms, expected_cost,
                           show_inventory),
      mFileName(std::move(file_name))
{
}

XeSD XeNewFileResourceUploadInfo::stageUpload()
{
    return stageAfterExport([this] { return exportTempFile(); });
}

std::string XeNewFileResourceUploadInfo::convertAnimation(const std::string& temp_name)
{
    std::ifstream in(mFileName, std::ios::binary | std::ios::ate);
    if (!in)
    {
        XE_WARNS() << "Couldn't open file for reading: " << mFileName;
        return formatText("Failed to open animation file %s\n", mFileName.c_str());
    }
    const std::streamoff size = in.tellg();
    // The whole file is read into memory: a size no animation has is refused
    // before anything is allocated.
    if (size < 0 || size > MAX_ANIMATION_FILE_BYTES)
    {
        XE_WARNS() << "Animation file too large to upload: " << mFileName << " (" << size << " bytes)";
        return formatText("Animation file %s is too large: %lld bytes\n", mFileName.c_str(),
                          static_cast<long long>(size));
    }
    std::vector<std::uint8_t> buffer(static_cast<std::size_t>(size));
    in.seekg(0);
    in.read(reinterpret_cast<char*>(buffer.data()), size);
    const std::streamsize got = in.gcount();
    if (got < size)
    {
        return formatText("Failed to read animation file %s: wanted %d bytes, got %d\n", mFileName.c_str(),
                          static_cast<int>(size), static_cast<int>(got));
    }
    switch (XeUploadServices::get().convertAnimation(getAssetId(), buffer, temp_name))
    {
    case XeUploadServices::ANIM_OK:
        return std::string();
    case XeUploadServices::ANIM_READ_FAILED:
        return "Failed reading animation file";
    case XeUploadServices::ANIM_SAVE_FAILED:
    default:
        return "Failed saving temporary animation file";
    }
}

XeSD XeNewFileResourceUploadInfo::exportTempFile()
{
    const XeUploadServices& services = XeUploadServices::get();
    const std::string filename = gDirectoryp->getTempFilename();
    const std::string exten = gDirectoryp->getExtension(mFileName);

    XeAssetType::EType asset_type = XeAssetType::AT_NONE;
    std::int8_t codec = 0;
    const bool known = assetTypeAndCodecForExtension(exten, asset_type, codec, true);

    std::string error_message;
    std::string error_label;
    if (exten.empty())
    {
        error_message = formatText(
            "No file extension for the file: '%s'\nPlease make sure the file has a correct file extension",
            gDirectoryp->getBaseFileName(mFileName).c_str());
        error_label = "NoFileExtension";
    }
    else if (!known)
    {
        std::string text = services.translate("UnknownFileExtension");
        // The translated text carries one "%s" for the extension.
        const std::size_t at = text.find("%s");
        if (at != std::string::npos)
        {
            text.replace(at, 2, exten);
        }
        error_message = text;
        error_label = "ErrorMessage";
    }
    else if (asset_type == XeAssetType::AT_TEXTURE)
    {
        if (!services.createUploadFile(mFileName, filename, codec, mMaxImageSize))
        {
            error_message = formatText("Problem with file %s:\n\n%s\n", mFileName.c_str(),
                                       services.imageLastError().c_str());
            error_label = "ProblemWithFile";
        }
    }
    else if (asset_type == XeAssetType::AT_SOUND)
    {
        XE_INFOS() << "Attempting to encode wav as an ogg file";
        const std::int32_t encode_result = services.encodeVorbisFile(mFileName, filename);
        if (encode_result == 2)
        {
            error_message = formatText("Couldn't open temporary compressed sound file for writing: %s\n",
                                       filename.c_str());
            error_label = "CannotOpenTemporarySoundFile";
        }
        else if (encode_result != 0)
        {
            error_message = formatText("Unknown vorbis encode failure on: %s\n", mFileName.c_str());
            error_label = "UnknownVorbisEncodeFailure";
        }
    }
    else if (exten == "anim")
    {
        error_message = convertAnimation(filename);
        error_label = error_message.empty() ? std::string() : "ProblemWithFile";
    }

    if (!error_message.empty())
    {
        return stagingFailure(error_message, error_label);
    }

    setAssetType(asset_type);
    std::ifstream in(filename, std::ios::binary);
    if (!in)
    {
        return stagingFailure(formatText("Unable to access output file: %s", filename.c_str()),
                              std::string());
    }
    XeFileSystem::deleteFile(getAssetId(), getAssetType(), 1);
    XeFileSystem file(getAssetId(), getAssetType(), XeFileSystem::APPEND);
    std::vector<char> chunk(COPY_CHUNK_BYTES);
    while (in.read(chunk.data(), static_cast<std::streamsize>(chunk.size())) || in.gcount() > 0)
    {
        file.write(reinterpret_cast<const std::uint8_t*>(chunk.data()),
                   static_cast<std::int32_t>(in.gcount()));
    }
    return XeSD();
}

// ---------------------------------------------------------------------------
// XeNewBufferedResourceUploadInfo

XeNewBufferedResourceUploadInfo::XeNewBufferedResourceUploadInfo(
    std::string buffer, const XeUUID& asset_id, std::string name, std::string description,
    std::int32_t compression_info, std::int32_t destination_type, std::int32_t inventory_type,
    XeAssetType::EType asset_type, std::uint32_t next_owner_perms, std::uint32_t group_perms,
    std::uint32_t everyone_perms, std::int32_t expected_cost, bool show_inventory, uploadFinish_f finish,
    uploadFailure_f failure)
    : XeResourceUploadInfo(std::move(name), std::move(description), compression_info, destination_type,
                           inventory_type, next_owner_perms, group_perms, everyone_perms, expected_cost,
                           show_inventory),
      mFinishFn(std::move(finish)), mFailureFn(std::move(failure)), mBuffer(std::move(buffer))
{
    setAssetType(asset_type);
    setAssetId(asset_id);
}

XeSD XeNewBufferedResourceUploadInfo::stageUpload()
{
    return stageAfterExport([this] { return exportTempFile(); });
}

XeSD XeNewBufferedResourceUploadInfo::exportTempFile()
{
    writeToCache(reinterpret_cast<const std::uint8_t*>(mBuffer.data()), mBuffer.size());
    return XeSD();
}

XeUUID XeNewBufferedResourceUploadInfo::finishUpload(const XeSD& result)
{
    const XeUUID new_item_id = XeResourceUploadInfo::finishUpload(result);
    if (mFinishFn)
    {
        mFinishFn(result.at("new_asset").toUUID(), result);
    }
    return new_item_id;
}

bool XeNewBufferedResourceUploadInfo::onUploadFailure(const XeSD& result, const std::string& reason)
{
    return mFailureFn ? mFailureFn(getAssetId(), result, reason) : false;
}

// ---------------------------------------------------------------------------
// XeBufferedAssetUploadInfo

XeBufferedAssetUploadInfo::XeBufferedAssetUploadInfo(const XeUUID& item_id, XeAssetType::EType asset_type,
                                                     std::string buffer, invnUploadFinish_f finish,
                                                     uploadFailed_f failed)
    : XeResourceUploadInfo(std::string(), std::string(), 0, -1, -1, 0, 0, 0, 0), mContents(std::move(buffer)),
      mInvnFinishFn(std::move(finish)), mFailureFn(std::move(failed))
{
    setItemId(item_id);
    setAssetType(asset_type);
}

XeBufferedAssetUploadInfo::XeBufferedAssetUploadInfo(const XeUUID& task_id, const XeUUID& item_id,
                                                     XeAssetType::EType asset_type, std::string buffer,
                                                     taskUploadFinish_f finish, uploadFailed_f failed)
    : XeResourceUploadInfo(std::string(), std::string(), 0, -1, -1, 0, 0, 0, 0), mTaskUpload(true),
      mTaskId(task_id), mContents(std::move(buffer)), mTaskFinishFn(std::move(finish)),
      mFailureFn(std::move(failed))
{
    setItemId(item_id);
    setAssetType(asset_type);
}

XeBufferedAssetUploadInfo::XeBufferedAssetUploadInfo(const XeUUID& item_id,
                                                     const XePointer<XeImageFormatted>& image,
                                                     invnUploadFinish_f finish)
    : XeResourceUploadInfo(std::string(), std::string(), 0, -1, -1, 0, 0, 0, 0),
      mInvnFinishFn(std::move(finish))
{
    setItemId(item_id);
    const std::int8_t codec = image->getCodec();
    if (codec == CODEC_TGA)
    {
        setAssetType(XeAssetType::AT_IMAGE_TGA);
        XE_INFOS() << "Upload Asset type set to TGA.";
    }
    else if (codec == CODEC_JPEG)
    {
        setAssetType(XeAssetType::AT_IMAGE_JPEG);
        XE_INFOS() << "Upload Asset type set to JPEG.";
    }
    else
    {
        XE_WARNS() << "Unknown codec to asset type transition. Codec=" << static_cast<int>(codec) << ".";
    }
    image->mDataMutex.lockShared();
    const std::uint8_t* data = image->getData();
    if (data)
    {
        mContents.assign(reinterpret_cast<const char*>(data), static_cast<std::size_t>(image->getDataSize()));
    }
    image->mDataMutex.unlockShared();
}

XeSD XeBufferedAssetUploadInfo::stageUpload()
{
    generateNewAssetId();
    // The stored asset ends with one zero byte (texts are read back as C
    // strings).
    std::string data = mContents;
    data.push_back('\0');
    writeToCache(reinterpret_cast<const std::uint8_t*>(data.data()), data.size());
    mStoredToCache = true;
    XeSD result;
    result["success"] = true;
    return result;
}

XeSD XeBufferedAssetUploadInfo::buildPostBody()
{
    XeSD body;
    if (mTaskId.isNonZero())
    {
        body["task_id"] = mTaskId;
    }
    body["item_id"] = getItemId();
    return body;
}

XeUUID XeBufferedAssetUploadInfo::finishUpload(const XeSD& result)
{
    const XeUploadServices& services = XeUploadServices::get();
    const XeUUID new_asset_id = result.at("new_asset").toUUID();
    if (mStoredToCache)
    {
        XeFileSystem::renameFile(getAssetId(), getAssetType(), new_asset_id, getAssetType());
    }

    if (mTaskUpload)
    {
        services.refreshSelection();
        if (mTaskFinishFn)
        {
            mTaskFinishFn(getItemId(), mTaskId, new_asset_id, result);
        }
        return new_asset_id;
    }

    XeUUID new_item_id;
    if (getItemId().isNonZero())
    {
        XePointer<XeInventoryItem> item = services.getItem(getItemId());
        if (!item)
        {
            XE_WARNS() << "Inventory item for " << uploadName() << " is no longer in agent inventory.";
            return new_asset_id;
        }
        XePointer<XeInventoryItem> new_item(new XeInventoryItem(item.get()));
        new_item->setAssetUUID(new_asset_id);
        services.updateItem(new_item);
        new_item_id = new_item->getUUID();
        XE_INFOS() << "Inventory item " << item->getName() << " saved into " << new_asset_id.asString();
    }
    if (mInvnFinishFn)
    {
        mInvnFinishFn(getItemId(), new_asset_id, new_item_id, result);
    }
    services.notifyObservers();
    return new_asset_id;
}

bool XeBufferedAssetUploadInfo::onUploadFailure(const XeSD& result, const std::string& reason)
{
    return mFailureFn ? mFailureFn(getItemId(), mTaskId, result, reason) : false;
}

// ---------------------------------------------------------------------------
// XeScriptAssetUpload

XeScriptAssetUpload::XeScriptAssetUpload(const XeUUID& task_id, const XeUUID& item_id,
                                         TargetType_t target_type, bool is_running,
                                         const XeUUID& experience_id, std::string buffer,
                                         taskUploadFinish_f finish, uploadFailed_f failed)
    : XeBufferedAssetUploadInfo(task_id, item_id, XeAssetType::AT_MSL_TEXT, std::move(buffer),
                                std::move(finish), std::move(failed)),
      mExperienceId(experience_id), mTargetType(target_type), mIsRunning(is_running)
{
}

XeScriptAssetUpload::XeScriptAssetUpload(const XeUUID& item_id, std::string buffer, invnUploadFinish_f finish,
                                         uploadFailed_f failed)
    : XeBufferedAssetUploadInfo(item_id, XeAssetType::AT_MSL_TEXT, std::move(buffer), std::move(finish),
                                std::move(failed))
{
}

XeSD XeScriptAssetUpload::buildPostBody()
{
    XeSD body;
    if (getTaskId().isZero())
    {
        body["item_id"] = getItemId();
        body["target"] = "mono";
        return body;
    }
    body["task_id"] = getTaskId();
    body["item_id"] = getItemId();
    body["is_script_running"] = mIsRunning;
    body["target"] = mTargetType == MONO ? "mono" : "msl2";
    body["experience"] = mExperienceId;
    return body;
}
