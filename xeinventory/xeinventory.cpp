#include "xeinventory.h"

#include "xecontrol.h"
#include "xeerror.h"
#include "xelegacytext.h"
#include "xemessagebuilder.h"
#include "xemessagereader.h"
#include "xemessagestringtable.h"
#include "xesdutil.h"
#include "xesdxmlformatter.h"
#include "xesdxmlparser.h"
#include "xexorcipher.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <sstream>

namespace
{
// Every byte below 32 as a signed number (controls and every non-ASCII
// byte) becomes a blank, except the line feed.
void blankControls(std::string& text)
{
    for (char& c : text)
    {
        if (static_cast<signed char>(c) < 32 && c != '\n')
        {
            c = ' ';
        }
    }
}

// The bar ends names and descriptions in the legacy texts.
void blankBars(std::string& text)
{
    std::replace(text.begin(), text.end(), '|', ' ');
}

void blankControlsAndBars(std::string& text)
{
    blankControls(text);
    blankBars(text);
}

std::string hex8(std::uint32_t value)
{
    char text[16];
    std::snprintf(text, sizeof(text), "%08x", value);
    return text;
}

// The low byte of a value as a signed 8-bit number, as type codes travel.
std::int32_t lowByteSigned(std::int32_t value)
{
    return static_cast<std::int8_t>(static_cast<std::uint8_t>(value & 0xFF));
}

XeSD thumbnailMap(const XeUUID& thumbnail_id)
{
    XeSD thumbnail = XeSD::newMap();
    thumbnail["asset_id"] = XeSD(thumbnail_id);
    return thumbnail;
}

// The "thumbnail" entry of a record's map, only when there is one.
void putThumbnail(XeSD& sd, const XeUUID& thumbnail_id)
{
    if (thumbnail_id.isNonZero())
    {
        sd["thumbnail"] = thumbnailMap(thumbnail_id);
    }
}

// The "asset_id" of a "thumbnail" map; null when absent.
XeUUID thumbnailFrom(const XeSD& thumbnail)
{
    return thumbnail.hasKey("asset_id") ? thumbnail.at("asset_id").toUUID() : XeUUID();
}
} // namespace

// ---------------------------------------------------------------------------
// XeInventoryObject

XeInventoryObject::XeInventoryObject() = default;

XeInventoryObject::XeInventoryObject(const XeUUID& id, const XeUUID& parent_id, XeAssetType::EType type,
                                     const std::string& name)
    : mUUID(id), mParentUUID(parent_id), mType(type), mName(name)
{
    sanitizeName(mName);
}

void XeInventoryObject::sanitizeName(std::string& name)
{
    blankControlsAndBars(name);
    const auto isSpace = [](char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; };
    const auto first = std::find_if_not(name.begin(), name.end(), isSpace);
    const auto last = std::find_if_not(name.rbegin(), name.rend(), isSpace).base();
    name = first < last ? std::string(first, last) : std::string();
    if (name.size() > MAX_NAME_BYTES)
    {
        name.resize(MAX_NAME_BYTES);
    }
}

void XeInventoryObject::rename(const std::string& new_name)
{
    std::string name = new_name;
    sanitizeName(name);
    if (!name.empty() && name != mName)
    {
        mName = name;
    }
}

void XeInventoryObject::updateParentOnServer() const
{
    XE_WARNS() << "XeInventoryObject::updateParentOnServer() called.  Doesn't do anything.";
}

void XeInventoryObject::updateServer() const
{
    XE_WARNS() << "XeInventoryObject::updateServer() called.  Doesn't do anything.";
}

void XeInventoryObject::readMetadata(const std::string& value)
{
    XeSD metadata;
    if (value.rfind("<xesd>", 0) == 0)
    {
        std::istringstream input(value);
        XeSDXMLParser parser;
        if (parser.parse(input, metadata, -1) == XeSDParser::FAILED)
        {
            metadata.clear();
        }
    }
    setThumbnailUUID(thumbnailFrom(metadata.at("thumbnail")));
}

void XeInventoryObject::writeMetadata(std::ostream& output) const
{
    if (mThumbnailUUID.isZero())
    {
        return;
    }
    XeSD metadata = XeSD::newMap();
    metadata["thumbnail"] = thumbnailMap(mThumbnailUUID);
    // The XML ends in a line feed, so the closing bar stands on a line of
    // its own, which readers of this form expect.
    output << "\t\tmetadata\t";
    XePointer<XeSDXMLFormatter> formatter = new XeSDXMLFormatter();
    formatter->format(metadata, output, XeSDFormatter::FORMAT_PLAIN);
    output << "|\n";
}

bool XeInventoryObject::importLegacyStream(std::istream& input)
{
    std::string line;
    std::string keyword;
    std::string value;
    while (xe_next_legacy_field(input, MAX_LINE_CHARS, MAX_LINE_CHARS, line, keyword, value))
    {
        if (keyword == "obj_id")
        {
            mUUID.set(value);
        }
        else if (keyword == "parent_id")
        {
            mParentUUID.set(value);
        }
        else if (keyword == "type")
        {
            mType = XeAssetType::lookup(value);
        }
        else if (keyword == "metadata")
        {
            readMetadata(value);
        }
        else if (keyword == "name")
        {
            mName = xe_scan_text_to_bar(line, MAX_LINE_CHARS).value_or(value);
            sanitizeName(mName);
        }
        else
        {
            XE_WARNS() << "unknown keyword '" << keyword
                       << "' in XeInventoryObject::importLegacyStream() for object " << mUUID;
        }
    }
    return true;
}

bool XeInventoryObject::exportLegacyStream(std::ostream& output, bool) const
{
    output << "\tinv_object\t0\n\t{\n";
    output << "\t\tobj_id\t" << mUUID << "\n";
    output << "\t\tparent_id\t" << mParentUUID << "\n";
    output << "\t\ttype\t" << XeAssetType::lookup(mType) << "\n";
    output << "\t\tname\t" << mName << "|\n";
    output << "\t}\n";
    return true;
}

// ---------------------------------------------------------------------------
// XeInventoryItem

XeInventoryItem::XeInventoryItem() = default;

XeInventoryItem::XeInventoryItem(const XeUUID& id, const XeUUID& parent_id, const XePermissions& permissions,
                                 const XeUUID& asset_id, XeAssetType::EType type,
                                 XeInventoryType::EType inventory_type, const std::string& name,
                                 const std::string& description, const XeSaleInfo& sale_info,
                                 std::uint32_t flags, std::int32_t creation_date)
    : XeInventoryObject(id, parent_id, type, name), mPermissions(permissions), mAssetUUID(asset_id),
      mDescription(description), mSaleInfo(sale_info), mInventoryType(inventory_type), mFlags(flags)
{
    mCreationDate = creation_date;
    blankControlsAndBars(mDescription);
    mPermissions.initMasks(mInventoryType);
}

XeInventoryItem::XeInventoryItem(const XeInventoryItem* other) : XeInventoryItem()
{
    copyItem(other);
}

void XeInventoryItem::copyItem(const XeInventoryItem* other)
{
    if (other && other != this)
    {
        // The reference count is not part of the value and is not copied.
        XeInventoryItem::operator=(*other);
    }
}

const XeUUID& XeInventoryItem::getLinkedUUID() const
{
    return getIsLinkType() ? mAssetUUID : mUUID;
}

void XeInventoryItem::setDescription(const std::string& description)
{
    std::string cleaned = description;
    blankControlsAndBars(cleaned);
    if (cleaned != mDescription)
    {
        mDescription = cleaned;
    }
}

void XeInventoryItem::setCreator(const XeUUID& creator)
{
    mPermissions.setCreator(creator);
}

void XeInventoryItem::setPermissions(const XePermissions& permissions)
{
    mPermissions = permissions;
    mPermissions.initMasks(mInventoryType);
}

namespace
{
std::array<std::uint8_t, 16> sShadowKey = INVENTORY_SHADOW_KEY;

int hex_digit_value(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}
} // namespace

void XeInventoryItem::setShadowKey(const std::array<std::uint8_t, 16>& key)
{
    sShadowKey = key;
}

const std::array<std::uint8_t, 16>& XeInventoryItem::getShadowKey()
{
    return sShadowKey;
}

bool XeInventoryItem::loadShadowKeyFromSettings(XeControlGroup& settings)
{
    if (!settings.controlExists(SHADOW_KEY_SETTING))
    {
        return false;
    }
    const std::string text = settings.getString(SHADOW_KEY_SETTING);
    std::array<std::uint8_t, 16> key{};
    bool ok = text.size() == key.size() * 2;
    for (std::size_t i = 0; ok && i < key.size(); ++i)
    {
        const int high = hex_digit_value(text[2 * i]);
        const int low = hex_digit_value(text[2 * i + 1]);
        ok = high >= 0 && low >= 0;
        if (ok)
        {
            key[i] = static_cast<std::uint8_t>((high << 4) | low);
        }
    }
    if (!ok)
    {
        XE_WARNS() << "Setting " << SHADOW_KEY_SETTING << " is not 32 hex digits; keeping the key in use";
        return false;
    }
    sShadowKey = key;
    return true;
}

XeUUID XeInventoryItem::shadowAssetId(const XeUUID& id)
{
    XeUUID shadow;
    XeXORCipher cipher(sShadowKey.data(), static_cast<std::uint32_t>(sShadowKey.size()));
    cipher.encrypt(id.mData, XeUUID::UUID_BYTES, shadow.mData, XeUUID::UUID_BYTES);
    return shadow;
}

const char* XeInventoryItem::assetKey(bool include_asset_key, XeUUID& out) const
{
    if (!include_asset_key)
    {
        out.clear();
        return "asset_id";
    }
    if ((mPermissions.getMaskBase() & PERM_MASK_ITEM) == PERM_MASK_ITEM || mAssetUUID.isZero())
    {
        out = mAssetUUID;
        return "asset_id";
    }
    out = shadowAssetId(mAssetUUID);
    return "shadow_id";
}

void XeInventoryItem::applySalePermMask(PermissionMask mask)
{
    if (mask == PERM_MASK_NONE)
    {
        mask = mPermissions.getMaskOwner();
    }
    if ((mask & PERM_BIT_COPY) == 0)
    {
        mask |= PERM_BIT_TRANSFER;
    }
    mPermissions.setMaskNext(mask);
}

void XeInventoryItem::finishReading()
{
    if (mInventoryType == XeInventoryType::IT_NONE ||
        !XeInventoryType::isAssetTypeAllowed(mInventoryType, mType))
    {
        XE_DEBUGS() << "Resetting inventory type for " << mUUID;
        mInventoryType = XeInventoryType::defaultForAssetType(mType);
    }
    mPermissions.initMasks(mInventoryType);
}

std::uint32_t XeInventoryItem::getChecksum() const
{
    // Unsigned arithmetic wraps, as the simulator's sum does.
    std::uint32_t crc = mUUID.checksum32();
    crc += mParentUUID.checksum32();
    crc += mAssetUUID.checksum32();
    crc += mThumbnailUUID.checksum32();
    crc += mPermissions.getChecksum();
    crc += mFlags;
    crc += static_cast<std::uint32_t>(mInventoryType);
    crc += static_cast<std::uint32_t>(mType);
    crc += mSaleInfo.getChecksum();
    crc += static_cast<std::uint32_t>(mCreationDate);
    return crc;
}

bool XeInventoryItem::exportLegacyStream(std::ostream& output, bool include_asset_key) const
{
    output << "\tinv_item\t0\n\t{\n";
    output << "\t\titem_id\t" << mUUID << "\n";
    output << "\t\tparent_id\t" << mParentUUID << "\n";
    mPermissions.exportLegacyStream(output);
    writeMetadata(output);
    XeUUID asset_line_id;
    const char* key = assetKey(include_asset_key, asset_line_id);
    output << "\t\t" << key << "\t" << asset_line_id << "\n";
    output << "\t\ttype\t" << XeAssetType::lookup(mType) << "\n";
    const std::string& inv_type_name = XeInventoryType::lookupName(mInventoryType);
    if (!inv_type_name.empty())
    {
        output << "\t\tinv_type\t" << inv_type_name << "\n";
    }
    output << "\t\tflags\t" << hex8(mFlags) << "\n";
    mSaleInfo.exportLegacyStream(output);
    output << "\t\tname\t" << mName << "|\n";
    output << "\t\tdesc\t" << mDescription << "|\n";
    output << "\t\tcreation_date\t" << mCreationDate << "\n";
    output << "\t}\n";
    return true;
}

bool XeInventoryItem::importLegacyStream(std::istream& input)
{
    mInventoryType = XeInventoryType::IT_NONE;
    mAssetUUID.clear();
    bool success = true;
    std::string line;
    std::string keyword;
    std::string value;
    while (success && xe_next_legacy_field(input, MAX_LINE_CHARS, MAX_LINE_CHARS, line, keyword, value))
    {
        if (keyword == "item_id")
        {
            mUUID.set(value);
        }
        else if (keyword == "parent_id")
        {
            mParentUUID.set(value);
        }
        else if (keyword == "permissions")
        {
            success = mPermissions.importLegacyStream(input);
        }
        else if (keyword == "sale_info")
        {
            bool has_perm_mask = false;
            PermissionMask perm_mask = PERM_MASK_NONE;
            success = mSaleInfo.importLegacyStream(input, has_perm_mask, perm_mask);
            if (has_perm_mask)
            {
                applySalePermMask(perm_mask);
            }
        }
        else if (keyword == "shadow_id")
        {
            XeUUID shadow;
            shadow.set(value);
            mAssetUUID = shadowAssetId(shadow);
        }
        else if (keyword == "asset_id")
        {
            mAssetUUID.set(value);
        }
        else if (keyword == "type")
        {
            mType = XeAssetType::lookup(value);
        }
        else if (keyword == "metadata")
        {
            readMetadata(value);
        }
        else if (keyword == "inv_type")
        {
            mInventoryType = XeInventoryType::lookupType(value);
        }
        else if (keyword == "flags")
        {
            const std::optional<std::uint32_t> flags = xe_parse_hex_u32(value);
            if (!flags)
            {
                XE_WARNS() << "bad flags '" << value << "' in inventory import of item " << mUUID;
            }
            mFlags = flags.value_or(0);
        }
        else if (keyword == "name")
        {
            mName = xe_scan_tabbed_text(line, MAX_LINE_CHARS);
            blankControlsAndBars(mName);
        }
        else if (keyword == "desc")
        {
            mDescription = xe_scan_tabbed_text(line, MAX_LINE_CHARS);
            blankControls(mDescription);
        }
        else if (keyword == "creation_date")
        {
            const std::optional<std::int32_t> date = xe_parse_s32(value);
            if (!date)
            {
                XE_WARNS() << "bad creation_date '" << value << "' in inventory import of item " << mUUID;
            }
            mCreationDate = date.value_or(0);
        }
        else
        {
            XE_WARNS() << "unknown keyword '" << keyword << "' in inventory import of item " << mUUID;
        }
    }
    finishReading();
    return success;
}

XeSD XeInventoryItem::asXeSD() const
{
    XeSD sd = XeSD::newMap();
    sd["item_id"] = XeSD(mUUID);
    sd["parent_id"] = XeSD(mParentUUID);
    sd["permissions"] = permissionsToXeSD(mPermissions);
    putThumbnail(sd, mThumbnailUUID);
    XeUUID asset_id;
    const char* asset_key = assetKey(true, asset_id);
    sd[asset_key] = XeSD(asset_id);
    sd["type"] = XeSD(XeAssetType::lookup(mType));
    const std::string& inv_type_name = XeInventoryType::lookupName(mInventoryType);
    sd["inv_type"] =
        inv_type_name.empty() ? XeSD(static_cast<XeSD::Integer>(mInventoryType)) : XeSD(inv_type_name);
    sd["flags"] = xesd_binary_from_u32(mFlags);
    sd["sale_info"] = mSaleInfo.asXeSD();
    sd["name"] = XeSD(mName);
    sd["desc"] = XeSD(mDescription);
    sd["created_at"] = XeSD(static_cast<XeSD::Integer>(mCreationDate));
    return sd;
}

bool XeInventoryItem::fromXeSD(const XeSD& value, bool is_new)
{
    if (is_new)
    {
        mInventoryType = XeInventoryType::IT_NONE;
        mAssetUUID.clear();
    }
    mThumbnailUUID.clear();
    // Keys apply in ascending order: "sale_info" after "permissions", and
    // of "asset_id", "linked_id" and "shadow_id" the last present wins.
    for (auto it = value.mapBegin(); it != value.mapEnd(); ++it)
    {
        const std::string& key = it->first;
        const XeSD& entry = it->second;
        if (key == "item_id")
        {
            mUUID = entry.toUUID();
        }
        else if (key == "parent_id")
        {
            mParentUUID = entry.toUUID();
        }
        else if (key == "thumbnail")
        {
            if (entry.hasKey("asset_id"))
            {
                mThumbnailUUID = entry.at("asset_id").toUUID();
            }
        }
        else if (key == "thumbnail_id")
        {
            mThumbnailUUID = entry.toUUID();
        }
        else if (key == "permissions")
        {
            mPermissions = permissionsFromXeSD(entry);
        }
        else if (key == "sale_info")
        {
            bool has_perm_mask = false;
            PermissionMask perm_mask = PERM_MASK_NONE;
            mSaleInfo.fromXeSD(entry, has_perm_mask, perm_mask);
            if (has_perm_mask)
            {
                applySalePermMask(perm_mask);
            }
        }
        else if (key == "shadow_id")
        {
            mAssetUUID = shadowAssetId(entry.toUUID());
        }
        else if (key == "asset_id" || key == "linked_id")
        {
            mAssetUUID = entry.toUUID();
        }
        else if (key == "type")
        {
            if (entry.isString())
            {
                mType = XeAssetType::lookup(entry.toString());
            }
            else if (entry.isInteger())
            {
                mType = static_cast<XeAssetType::EType>(lowByteSigned(entry.toInteger()));
            }
        }
        else if (key == "inv_type")
        {
            if (entry.isString())
            {
                mInventoryType = XeInventoryType::lookupType(entry.toString());
            }
            else if (entry.isInteger())
            {
                mInventoryType = static_cast<XeInventoryType::EType>(lowByteSigned(entry.toInteger()));
            }
        }
        else if (key == "flags")
        {
            if (entry.isBinary())
            {
                mFlags = xesd_u32_from_binary(entry);
            }
            else if (entry.isInteger())
            {
                mFlags = static_cast<std::uint32_t>(entry.toInteger());
            }
        }
        else if (key == "name")
        {
            mName = entry.toString();
            blankControlsAndBars(mName);
        }
        else if (key == "desc")
        {
            mDescription = entry.toString();
            blankControls(mDescription);
        }
        else if (key == "created_at")
        {
            mCreationDate = entry.toInteger();
        }
    }
    finishReading();
    return true;
}

void XeInventoryItem::packMessage(XeMessageBuilder& msg) const
{
    msg.addUUID(xe_intern_message_name("ItemID"), mUUID);
    msg.addUUID(xe_intern_message_name("FolderID"), mParentUUID);
    mPermissions.packMessage(msg);
    msg.addUUID(xe_intern_message_name("AssetID"), mAssetUUID);
    msg.addS8(xe_intern_message_name("Type"), static_cast<std::int8_t>(mType));
    msg.addS8(xe_intern_message_name("InvType"), static_cast<std::int8_t>(mInventoryType));
    msg.addU32(xe_intern_message_name("Flags"), mFlags);
    mSaleInfo.packMessage(msg);
    msg.addString(xe_intern_message_name("Name"), mName);
    msg.addString(xe_intern_message_name("Description"), mDescription);
    msg.addS32(xe_intern_message_name("CreationDate"), static_cast<std::int32_t>(mCreationDate));
    msg.addU32(xe_intern_message_name("CRC"), getChecksum());
}

bool XeInventoryItem::unpackMessage(XeMessageReader& msg, const char* block, std::int32_t block_num)
{
    const char* blk = xe_intern_message_name(block);
    msg.getUUID(blk, xe_intern_message_name("ItemID"), mUUID, block_num);
    msg.getUUID(blk, xe_intern_message_name("FolderID"), mParentUUID, block_num);
    mPermissions.unpackMessage(msg, block, block_num);
    msg.getUUID(blk, xe_intern_message_name("AssetID"), mAssetUUID, block_num);

    std::int8_t type = 0;
    msg.getS8(blk, xe_intern_message_name("Type"), type, block_num);
    mType = static_cast<XeAssetType::EType>(type);
    msg.getS8(blk, xe_intern_message_name("InvType"), type, block_num);
    mInventoryType = static_cast<XeInventoryType::EType>(type);
    mPermissions.initMasks(mInventoryType);

    msg.getU32(blk, xe_intern_message_name("Flags"), mFlags, block_num);
    mSaleInfo.unpackMultiMessage(msg, block, block_num);
    msg.getString(blk, xe_intern_message_name("Name"), mName, block_num);
    blankControls(mName);
    msg.getString(blk, xe_intern_message_name("Description"), mDescription, block_num);
    blankControls(mDescription);

    std::int32_t date = 0;
    msg.getS32(blk, xe_intern_message_name("CreationDate"), date, block_num);
    mCreationDate = date;

    std::uint32_t crc = 0;
    msg.getU32(blk, xe_intern_message_name("CRC"), crc, block_num);
    return crc == getChecksum();
}

XeSD xe_create_sd_from_inventory_item(const XeInventoryItem* item)
{
    if (!item)
    {
        return XeSD();
    }
    if (item->getType() == XeAssetType::AT_NONE)
    {
        XE_WARNS() << "xe_create_sd_from_inventory_item() for item with AT_NONE";
        return XeSD();
    }
    XeSD sd = XeSD::newMap();
    sd["item_id"] = XeSD(item->getUUID());
    sd["parent_id"] = XeSD(item->getParentUUID());
    sd["name"] = XeSD(item->getName());
    sd["type"] = XeSD(XeAssetType::lookup(item->getType()));
    sd["asset_id"] = XeSD(item->getAssetUUID());
    sd["desc"] = XeSD(item->getDescription());
    sd["sale_info"] = saleInfoToXeSD(item->getSaleInfo());
    sd["permissions"] = permissionsToXeSD(item->getPermissions());
    sd["inv_type"] = XeSD(XeInventoryType::lookupName(item->getInventoryType()));
    sd["flags"] = XeSD(static_cast<XeSD::Integer>(item->getFlags()));
    sd["created_at"] = XeSD(static_cast<XeSD::Integer>(item->getCreationDate()));
    return sd;
}

// ---------------------------------------------------------------------------
// XeInventoryCategory

XeInventoryCategory::XeInventoryCategory()
{
    mType = XeAssetType::AT_CATEGORY;
}

XeInventoryCategory::XeInventoryCategory(const XeUUID& id, const XeUUID& parent_id,
                                         XeFolderType::EType preferred_type, const std::string& name)
    : XeInventoryObject(id, parent_id, XeAssetType::AT_CATEGORY, name), mPreferredType(preferred_type)
{
}

void XeInventoryCategory::copyCategory(const XeInventoryCategory* other)
{
    if (!other || other == this)
    {
        return;
    }
    mUUID = other->mUUID;
    mParentUUID = other->mParentUUID;
    mType = other->mType;
    mName = other->mName;
    mThumbnailUUID = other->mThumbnailUUID;
    mPreferredType = other->mPreferredType;
}

bool XeInventoryCategory::exportLegacyStream(std::ostream& output, bool) const
{
    output << "\tinv_category\t0\n\t{\n";
    output << "\t\tcat_id\t" << mUUID << "\n";
    output << "\t\tparent_id\t" << mParentUUID << "\n";
    output << "\t\ttype\t" << XeAssetType::lookup(mType) << "\n";
    output << "\t\tpref_type\t" << XeFolderType::lookupName(mPreferredType) << "\n";
    output << "\t\tname\t" << mName << "|\n";
    writeMetadata(output);
    output << "\t}\n";
    return true;
}

bool XeInventoryCategory::importLegacyStream(std::istream& input)
{
    std::string line;
    std::string keyword;
    std::string value;
    while (xe_next_legacy_field(input, MAX_LINE_CHARS, MAX_LINE_CHARS, line, keyword, value))
    {
        if (keyword == "cat_id")
        {
            mUUID.set(value);
        }
        else if (keyword == "parent_id")
        {
            mParentUUID.set(value);
        }
        else if (keyword == "type")
        {
            mType = XeAssetType::lookup(value);
        }
        else if (keyword == "pref_type")
        {
            mPreferredType = XeFolderType::lookupType(value);
        }
        else if (keyword == "name")
        {
            // Nothing before the bar leaves the first scan's "|", which
            // blanking turns into one blank.
            mName = xe_scan_text_to_bar(line, MAX_LINE_CHARS).value_or(value);
            blankControlsAndBars(mName);
        }
        else if (keyword == "metadata")
        {
            readMetadata(value);
        }
        else
        {
            XE_WARNS() << "unknown keyword '" << keyword << "' in inventory import category " << mUUID;
        }
    }
    return true;
}

XeSD XeInventoryCategory::asXeSD() const
{
    XeSD sd = XeSD::newMap();
    sd["item_id"] = XeSD(mUUID);
    sd["parent_id"] = XeSD(mParentUUID);
    sd["type"] = XeSD(static_cast<XeSD::Integer>(lowByteSigned(mPreferredType)));
    sd["name"] = XeSD(mName);
    putThumbnail(sd, mThumbnailUUID);
    return sd;
}

XeSD XeInventoryCategory::asCreateRequestXeSD() const
{
    XeSD sd = XeSD::newMap();
    sd["category_id"] = XeSD(mUUID);
    sd["parent_id"] = XeSD(mParentUUID);
    sd["type_default"] = XeSD(static_cast<XeSD::Integer>(lowByteSigned(mPreferredType)));
    sd["name"] = XeSD(mName);
    putThumbnail(sd, mThumbnailUUID);
    return sd;
}

XeSD XeInventoryCategory::exportXeSD() const
{
    XeSD sd = XeSD::newMap();
    sd["cat_id"] = XeSD(mUUID);
    sd["parent_id"] = XeSD(mParentUUID);
    sd["type"] = XeSD(XeAssetType::lookup(mType));
    sd["preferred_type"] = XeSD(XeFolderType::lookupName(mPreferredType));
    sd["name"] = XeSD(mName);
    putThumbnail(sd, mThumbnailUUID);
    return sd;
}

bool XeInventoryCategory::importXeSD(const XeSD& value)
{
    if (value.hasKey("cat_id"))
    {
        mUUID = value.at("cat_id").toUUID();
    }
    if (value.hasKey("parent_id"))
    {
        mParentUUID = value.at("parent_id").toUUID();
    }
    if (value.hasKey("type"))
    {
        mType = XeAssetType::lookup(value.at("type").toString());
    }
    if (value.hasKey("preferred_type"))
    {
        mPreferredType = XeFolderType::lookupType(value.at("preferred_type").toString());
    }
    if (value.hasKey("thumbnail"))
    {
        setThumbnailUUID(thumbnailFrom(value.at("thumbnail")));
    }
    if (value.hasKey("name"))
    {
        mName = value.at("name").toString();
        blankControlsAndBars(mName);
    }
    return true;
}

bool XeInventoryCategory::fromXeSD(const XeSD& value)
{
    if (value.hasKey("category_id"))
    {
        mUUID = value.at("category_id").toUUID();
    }
    if (value.hasKey("parent_id"))
    {
        mParentUUID = value.at("parent_id").toUUID();
    }
    mThumbnailUUID =
        value.hasKey("thumbnail") ? thumbnailFrom(value.at("thumbnail")) : value.at("thumbnail_id").toUUID();
    for (const char* key : {"type", "type_default"})
    {
        if (value.hasKey(key))
        {
            mPreferredType = static_cast<XeFolderType::EType>(lowByteSigned(value.at(key).toInteger()));
        }
    }
    if (value.hasKey("name"))
    {
        mName = value.at("name").toString();
        blankControlsAndBars(mName);
    }
    return true;
}

void XeInventoryCategory::packMessage(XeMessageBuilder& msg) const
{
    msg.addUUID(xe_intern_message_name("FolderID"), mUUID);
    msg.addUUID(xe_intern_message_name("ParentID"), mParentUUID);
    msg.addS8(xe_intern_message_name("Type"), static_cast<std::int8_t>(mPreferredType));
    msg.addString(xe_intern_message_name("Name"), mName);
}

void XeInventoryCategory::unpackMessage(XeMessageReader& msg, const char* block, std::int32_t block_num)
{
    const char* blk = xe_intern_message_name(block);
    msg.getUUID(blk, xe_intern_message_name("FolderID"), mUUID, block_num);
    msg.getUUID(blk, xe_intern_message_name("ParentID"), mParentUUID, block_num);
    std::int8_t type = 0;
    msg.getS8(blk, xe_intern_message_name("Type"), type, block_num);
    mPreferredType = static_cast<XeFolderType::EType>(type);
    msg.getString(blk, xe_intern_message_name("Name"), mName, block_num);
    blankControls(mName);
}
