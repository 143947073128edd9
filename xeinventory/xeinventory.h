#pragma once

// The records of a resident's inventory and of a world object's contents:
// the common base (identity, parent folder, asset type, name, thumbnail,
// creation time), items that point to an asset and folders. They read and
// write the legacy tab-separated texts, structured maps and message blocks.

#include "xeassettype.h"
#include "xefoldertype.h"
#include "xeinventorytype.h"
#include "xepermissions.h"
#include "xepointer.h"
#include "xerefcount.h"
#include "xesaleinfo.h"
#include "xesd.h"
#include "xeuuid.h"

#include <array>
#include <cstdint>
#include <istream>
#include <ostream>
#include <string>

class XeMessageBuilder;
class XeMessageReader;

class XeControlGroup;

// The default key that hides the asset id of items that are not fully
// permissive in their texts and maps ("shadow_id"). It only keeps ids from
// being read at a glance; every writer and reader of these texts must use the
// same key as the grid, so the key in use comes from the setting
// "InventoryShadowKey" (32 hex digits), whose default is this value.
inline constexpr std::array<std::uint8_t, 16> INVENTORY_SHADOW_KEY = {
    0x5b, 0x0e, 0xc3, 0x71, 0x2a, 0x94, 0xd6, 0x38, 0xe1, 0x4f, 0x87, 0x1c, 0xb9, 0x60, 0x25, 0xfa};

class XeInventoryObject : public XeRefCount
{
public:
    // Names longer than this are cut.
    static constexpr std::size_t MAX_NAME_BYTES = 63;
    // The legacy readers' line and token limit.
    static constexpr std::size_t MAX_LINE_CHARS = 254;

    XeInventoryObject();
    // The name is sanitised.
    XeInventoryObject(const XeUUID& id, const XeUUID& parent_id, XeAssetType::EType type,
                      const std::string& name);

    virtual const XeUUID& getUUID() const { return mUUID; }
    virtual const XeUUID& getLinkedUUID() const { return mUUID; }
    virtual const XeUUID& getThumbnailUUID() const { return mThumbnailUUID; }
    virtual const std::string& getName() const { return mName; }
    virtual XeAssetType::EType getType() const { return mType; }
    virtual std::int64_t getCreationDate() const { return mCreationDate; }
    // Adopts the sanitised name when it is not empty and differs.
    virtual void rename(const std::string& new_name);
    virtual void setThumbnailUUID(const XeUUID& thumbnail_id) { mThumbnailUUID = thumbnail_id; }
    virtual void setCreationDate(std::int64_t creation_date) { mCreationDate = creation_date; }
    virtual bool importLegacyStream(std::istream& input);
    virtual bool exportLegacyStream(std::ostream& output, bool include_asset_key = true) const;
    // The base records are not connected to any service.
    virtual void updateParentOnServer() const;
    virtual void updateServer() const;

    const XeUUID& getParentUUID() const { return mParentUUID; }
    void setUUID(const XeUUID& id) { mUUID = id; }
    void setParent(const XeUUID& parent_id) { mParentUUID = parent_id; }
    void setType(XeAssetType::EType type) { mType = type; }
    bool getIsLinkType() const { return XeAssetType::lookupIsLinkType(mType); }

    // Control and bar blanking, trimming, then at most MAX_NAME_BYTES bytes.
    static void sanitizeName(std::string& name);

protected:
    // The thumbnail from a "metadata" value; null unless it holds one.
    void readMetadata(const std::string& value);
    // The "metadata" line of a record with a thumbnail.
    void writeMetadata(std::ostream& output) const;

    XeUUID mUUID;
    XeUUID mParentUUID;
    XeUUID mThumbnailUUID;
    XeAssetType::EType mType = XeAssetType::AT_NONE;
    std::string mName;
    std::int64_t mCreationDate = 0;
};

class XeInventoryItem : public XeInventoryObject
{
public:
    XeInventoryItem();
    // The name is sanitised, the description blanked, and the masks made full
    // for the inventory types that always carry full permissions.
    XeInventoryItem(const XeUUID& id, const XeUUID& parent_id, const XePermissions& permissions,
                    const XeUUID& asset_id, XeAssetType::EType type, XeInventoryType::EType inventory_type,
                    const std::string& name, const std::string& description, const XeSaleInfo& sale_info,
                    std::uint32_t flags, std::int32_t creation_date);
    explicit XeInventoryItem(const XeInventoryItem* other);

    // Links point at the linked entry's id.
    const XeUUID& getLinkedUUID() const override;
    bool importLegacyStream(std::istream& input) override;
    bool exportLegacyStream(std::ostream& output, bool include_asset_key = true) const override;

    virtual void copyItem(const XeInventoryItem* other);
    virtual const XePermissions& getPermissions() const { return mPermissions; }
    virtual const XeUUID& getCreatorUUID() const { return mPermissions.getCreator(); }
    virtual const XeUUID& getAssetUUID() const { return mAssetUUID; }
    virtual const std::string& getDescription() const { return mDescription; }
    virtual const std::string& getActualDescription() const { return mDescription; }
    virtual const XeSaleInfo& getSaleInfo() const { return mSaleInfo; }
    virtual XeInventoryType::EType getInventoryType() const { return mInventoryType; }
    virtual std::uint32_t getFlags() const { return mFlags; }
    // Must match the "CRC" the simulator sends.
    virtual std::uint32_t getChecksum() const;
    virtual void packMessage(XeMessageBuilder& msg) const;
    // False when the received "CRC" differs from the read record's checksum;
    // the read values are kept either way.
    virtual bool unpackMessage(XeMessageReader& msg, const char* block, std::int32_t block_num = 0);

    void setAssetUUID(const XeUUID& asset_id) { mAssetUUID = asset_id; }
    void setDescription(const std::string& description);
    void setSaleInfo(const XeSaleInfo& sale_info) { mSaleInfo = sale_info; }
    void setInventoryType(XeInventoryType::EType type) { mInventoryType = type; }
    void setFlags(std::uint32_t flags) { mFlags = flags; }
    void setCreator(const XeUUID& creator);
    // Replaces the record, then makes the masks full where the type asks.
    void setPermissions(const XePermissions& permissions);

    XeSD asXeSD() const;
    bool fromXeSD(const XeSD& value, bool is_new = true);

    // The id that hides an asset id, and the reverse (the same operation).
    static XeUUID shadowAssetId(const XeUUID& id);
    // The key shadowAssetId uses; starts as INVENTORY_SHADOW_KEY. Set once at
    // start-up, before records are read or written on other threads.
    static void setShadowKey(const std::array<std::uint8_t, 16>& key);
    static const std::array<std::uint8_t, 16>& getShadowKey();
    // Takes the key from "InventoryShadowKey". A value that is not 32 hex
    // digits is refused with a warning and the key in use is kept; returns
    // whether the setting's key was taken.
    static bool loadShadowKeyFromSettings(XeControlGroup& settings);
    static constexpr const char* SHADOW_KEY_SETTING = "InventoryShadowKey";

private:
    // Resets a missing or unfit inventory type, then applies the full masks
    // of the types that always carry them.
    void finishReading();
    // An old next-owner mask carried by the sale info.
    void applySalePermMask(PermissionMask mask);
    // The id the asset line rule writes and under which key.
    const char* assetKey(bool include_asset_key, XeUUID& out) const;

    XePermissions mPermissions;
    XeUUID mAssetUUID;
    std::string mDescription;
    XeSaleInfo mSaleInfo;
    XeInventoryType::EType mInventoryType = XeInventoryType::IT_NONE;
    std::uint32_t mFlags = 0;
};

class XeInventoryCategory : public XeInventoryObject
{
public:
    XeInventoryCategory();
    XeInventoryCategory(const XeUUID& id, const XeUUID& parent_id, XeFolderType::EType preferred_type,
                        const std::string& name);

    bool importLegacyStream(std::istream& input) override;
    bool exportLegacyStream(std::ostream& output, bool include_asset_key = true) const override;
    virtual void packMessage(XeMessageBuilder& msg) const;
    virtual void unpackMessage(XeMessageReader& msg, const char* block, std::int32_t block_num = 0);

    XeFolderType::EType getPreferredType() const { return mPreferredType; }
    void setPreferredType(XeFolderType::EType type) { mPreferredType = type; }
    void copyCategory(const XeInventoryCategory* other);

    XeSD asXeSD() const;
    XeSD asCreateRequestXeSD() const;
    XeSD exportXeSD() const;
    bool importXeSD(const XeSD& value);
    bool fromXeSD(const XeSD& value);

private:
    XeFolderType::EType mPreferredType = XeFolderType::FT_NONE;
};

// The item's map through its virtual getters; undefined for a null item or
// one without an asset type.
XeSD xe_create_sd_from_inventory_item(const XeInventoryItem* item);
