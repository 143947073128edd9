#include "xeinventory.h"

#include "inventorymessagetest.h"
#include "xelogcapture.h"
#include "xecontrol.h"
#include "xesdutil.h"

#include <gtest/gtest.h>

#include <sstream>

namespace
{
using Item = XePointer<XeInventoryItem>;
using Folder = XePointer<XeInventoryCategory>;

const XeUUID kItemId("11111111-0000-4000-8000-000000000011");
const XeUUID kParent("22222222-0000-4000-8000-000000000022");
const XeUUID kAsset("a55e7a55-0000-4000-8000-0000000000a5");
const XeUUID kThumb("7b7b7b7b-0000-4000-8000-00000000007b");
const XeUUID kCreator("c0c0c0c0-0000-4000-8000-0000000000c0");
const XeUUID kOwner("a1a1a1a1-0000-4000-8000-0000000000a1");

XePermissions permissionsWithBase(PermissionMask base)
{
    XePermissions p;
    // No last owner: messages do not carry it, yet it counts in checksums.
    p.init(kCreator, kOwner, XeUUID(), XeUUID());
    p.initMasks(base, PERM_MASK_ALL, 0, 0, PERM_MASK_ALL);
    return p;
}

Item makeItem(PermissionMask base = PERM_MASK_ALL, XeAssetType::EType type = XeAssetType::AT_NOTECARD,
              XeInventoryType::EType inv_type = XeInventoryType::IT_NOTECARD,
              const std::string& name = "Recipe")
{
    return new XeInventoryItem(kItemId, kParent, permissionsWithBase(base), kAsset, type, inv_type, name,
                               "Bread and salt", XeSaleInfo(XeSaleInfo::SALE_COPY, 25), 0x00010203,
                               1700000000);
}

std::string exported(const XeInventoryObject& record, bool include_asset_key = true)
{
    std::ostringstream out;
    EXPECT_TRUE(record.exportLegacyStream(out, include_asset_key));
    return out.str();
}

// Reads a record's text after its first line, as a container reader would.
template <class T> XePointer<T> imported(const std::string& text, bool expect_ok = true)
{
    std::istringstream in(text);
    std::string header;
    std::getline(in, header);
    XePointer<T> record = new T();
    EXPECT_EQ(record->importLegacyStream(in), expect_ok);
    return record;
}

void expectSameItem(const XeInventoryItem& a, const XeInventoryItem& b, const std::string& label)
{
    EXPECT_EQ(a.getUUID(), b.getUUID()) << label;
    EXPECT_EQ(a.getParentUUID(), b.getParentUUID()) << label;
    EXPECT_EQ(a.getThumbnailUUID(), b.getThumbnailUUID()) << label;
    EXPECT_EQ(a.getAssetUUID(), b.getAssetUUID()) << label;
    EXPECT_EQ(a.getType(), b.getType()) << label;
    EXPECT_EQ(a.getInventoryType(), b.getInventoryType()) << label;
    EXPECT_EQ(a.getName(), b.getName()) << label;
    EXPECT_EQ(a.getDescription(), b.getDescription()) << label;
    EXPECT_EQ(a.getPermissions(), b.getPermissions()) << label;
    EXPECT_EQ(a.getSaleInfo(), b.getSaleInfo()) << label;
    EXPECT_EQ(a.getFlags(), b.getFlags()) << label;
    EXPECT_EQ(a.getCreationDate(), b.getCreationDate()) << label;
    EXPECT_EQ(a.getChecksum(), b.getChecksum()) << label;
}

TEST(InventoryNames, ConstructorAndRenameSanitise)
{
    const struct
    {
        std::string given;
        std::string want;
    } cases[] = {
        {"  a|b  ", "a b"},         {std::string(100, 'x'), std::string(63, 'x')},
        {"caf\xc3\xa9s", "caf  s"}, {"tab\there", "tab here"},
        {"\t |\x01 ", ""},
    };
    for (const auto& c : cases)
    {
        Item item = makeItem(PERM_MASK_ALL, XeAssetType::AT_NOTECARD, XeInventoryType::IT_NOTECARD, c.given);
        EXPECT_EQ(item->getName(), c.want) << c.given;
        XePointer<XeInventoryObject> object =
            new XeInventoryObject(kItemId, kParent, XeAssetType::AT_OBJECT, c.given);
        EXPECT_EQ(object->getName(), c.want) << c.given;
    }

    Item item = makeItem();
    item->rename("  |\x02  ");
    EXPECT_EQ(item->getName(), "Recipe");
    item->rename(" New|name ");
    EXPECT_EQ(item->getName(), "New name");

    // Descriptions lose controls and bars but are not trimmed.
    item->setDescription(" d|e\x01");
    EXPECT_EQ(item->getDescription(), " d e ");
}

TEST(InventoryItemText, AssetLineShadowsIdsOfItemsThatAreNotFullyPermissive)
{
    const std::string asset_line = "\t\tasset_id\t" + kAsset.str() + "\n";
    const std::string null_line = "\t\tasset_id\t" + XeUUID().str() + "\n";
    const XeUUID shadow = XeInventoryItem::shadowAssetId(kAsset);
    ASSERT_NE(shadow, kAsset);
    EXPECT_EQ(XeInventoryItem::shadowAssetId(shadow), kAsset);
    const std::string shadow_line = "\t\tshadow_id\t" + shadow.str() + "\n";

    const struct
    {
        const char* label;
        PermissionMask base;
        bool include_key;
        std::string line;
        XeUUID read_back;
    } cases[] = {
        {"full", PERM_MASK_ALL, true, asset_line, kAsset},
        {"no copy", PERM_MASK_ALL & ~PERM_BIT_COPY, true, shadow_line, kAsset},
        {"no key", PERM_MASK_ALL & ~PERM_BIT_COPY, false, null_line, XeUUID()},
    };
    for (const auto& c : cases)
    {
        Item item = makeItem(c.base);
        const std::string text = exported(*item, c.include_key);
        EXPECT_NE(text.find(c.line), std::string::npos) << c.label << "\n" << text;
        EXPECT_EQ(text.find(kAsset.str()) == std::string::npos, c.line != asset_line) << c.label;
        EXPECT_EQ(imported<XeInventoryItem>(text)->getAssetUUID(), c.read_back) << c.label;

        const XeSD sd = item->asXeSD();
        EXPECT_EQ(sd.hasKey("shadow_id"), c.base != PERM_MASK_ALL) << c.label;
    }

    // Of both keys in a map, the later one in key order wins: "shadow_id".
    XeSD sd = makeItem()->asXeSD();
    sd["asset_id"] = XeSD(XeUUID("99999999-0000-4000-8000-000000000099"));
    sd["shadow_id"] = XeSD(shadow);
    Item read = new XeInventoryItem();
    ASSERT_TRUE(read->fromXeSD(sd));
    EXPECT_EQ(read->getAssetUUID(), kAsset);
}

TEST(InventoryItemText, ExportThenImportGivesTheSameItem)
{
    Item plain = makeItem();
    Item shadowed = makeItem(PERM_BIT_MODIFY);
    shadowed->setThumbnailUUID(kThumb);
    Item link = makeItem(PERM_MASK_ALL, XeAssetType::AT_LINK, XeInventoryType::IT_NONE);
    Item odd = makeItem();
    odd->setInventoryType(XeInventoryType::IT_NONE); // no inv_type line
    odd->setFlags(0xFFFFFFFF);
    odd->setCreationDate(-5);
    for (const Item& item : {plain, shadowed, link})
    {
        const std::string text = exported(*item);
        expectSameItem(*imported<XeInventoryItem>(text), *item, text);
    }
    EXPECT_EQ(link->getLinkedUUID(), kAsset);
    EXPECT_EQ(plain->getLinkedUUID(), kItemId);
    EXPECT_EQ(exported(*link).find("inv_type"), std::string::npos);

    const std::string text = exported(*odd);
    Item read = imported<XeInventoryItem>(text);
    EXPECT_EQ(read->getFlags(), 0xFFFFFFFFu);
    EXPECT_EQ(read->getCreationDate(), -5);
    EXPECT_EQ(read->getInventoryType(), XeInventoryType::IT_NOTECARD); // reset from the asset type
}

TEST(InventoryItemText, ThumbnailMetadataAndItsBarLine)
{
    Item item = makeItem();
    item->setThumbnailUUID(kThumb);
    const std::string text = exported(*item);
    const std::size_t at = text.find("\t\tmetadata\t<xesd>");
    ASSERT_NE(at, std::string::npos) << text;
    EXPECT_NE(text.find("</xesd>\n|\n", at), std::string::npos) << text;
    {
        ScopedLogCapture log;
        Item read = imported<XeInventoryItem>(text);
        EXPECT_EQ(read->getThumbnailUUID(), kThumb);
        EXPECT_EQ(log.count(XeError::LEVEL_WARN), 1u);
        EXPECT_EQ(log.count(XeError::LEVEL_WARN,
                            "unknown keyword '|' in inventory import of item " + kItemId.str()),
                  1u);
    }

    // A value that is not the XML form clears the thumbnail, as does XML
    // without one.
    for (const char* value : {"garbage", "<xesd><map /></xesd>", "<xesd><broken"})
    {
        ScopedLogCapture log;
        Item read = new XeInventoryItem();
        read->setThumbnailUUID(kThumb);
        std::istringstream in(std::string("\t{\n\t\tmetadata\t") + value + "\n\t}\n");
        read->importLegacyStream(in);
        EXPECT_TRUE(read->getThumbnailUUID().isZero()) << value;
    }

    // Folders carry the same line.
    Folder folder = new XeInventoryCategory(kItemId, kParent, XeFolderType::FT_NONE, "Box");
    folder->setThumbnailUUID(kThumb);
    ScopedLogCapture log;
    EXPECT_EQ(imported<XeInventoryCategory>(exported(*folder))->getThumbnailUUID(), kThumb);
    EXPECT_EQ(log.count(XeError::LEVEL_WARN, "unknown keyword '|' in inventory import category"), 1u);
}

TEST(InventoryItemText, NameLinesWithNothingBeforeTheBar)
{
    const std::string body = "\t{\n\t\tname\t|\n\t}\n";
    std::istringstream item_in(body);
    Item item = makeItem();
    item->importLegacyStream(item_in);
    EXPECT_EQ(item->getName(), "");

    std::istringstream folder_in(body);
    Folder folder = new XeInventoryCategory(kItemId, kParent, XeFolderType::FT_NONE, "Box");
    folder->importLegacyStream(folder_in);
    EXPECT_EQ(folder->getName(), " ");

    // Blanks after the tab belong to an item's name; bars end it.
    std::istringstream spaced("\t{\n\t\tname\t  two words|tail\n\t\tdesc\tx\x01y|\n\t}\n");
    item->importLegacyStream(spaced);
    EXPECT_EQ(item->getName(), "  two words");
    EXPECT_EQ(item->getDescription(), "x y");
}

TEST(InventoryItemText, InventoryTypeIsCheckedAndFullPermissionTypesStayFull)
{
    {
        ScopedLogCapture log;
        std::istringstream in("\t{\n\t\titem_id\t" + kItemId.str() + "\n\t\ttype\ttexture\n\t}\n");
        Item item = new XeInventoryItem();
        item->importLegacyStream(in);
        EXPECT_EQ(item->getInventoryType(), XeInventoryType::IT_TEXTURE);
        EXPECT_EQ(log.count(XeError::LEVEL_DEBUG, "Resetting inventory type for " + kItemId.str()), 1u);
    }
    {
        // An inventory type that does not fit the asset type is reset too.
        std::istringstream in("\t{\n\t\ttype\tsound\n\t\tinv_type\tnotecard\n\t}\n");
        Item item = new XeInventoryItem();
        item->importLegacyStream(in);
        EXPECT_EQ(item->getInventoryType(), XeInventoryType::IT_SOUND);
    }

    // A landmark comes out of every reader with full masks.
    XePermissions narrow;
    narrow.init(kCreator, kOwner, kOwner, XeUUID());
    narrow.initMasks(PERM_BIT_MODIFY, PERM_BIT_MODIFY, 0, 0, 0);
    XeInventoryItem source(kItemId, kParent, narrow, kAsset, XeAssetType::AT_LANDMARK,
                           XeInventoryType::IT_LANDMARK, "Home", "", XeSaleInfo(), 0, 0);
    std::ostringstream text;
    // The writer sees the masks as given, so the readers must widen them.
    source.setPermissions(narrow);
    source.exportLegacyStream(text, true);
    Item from_text = imported<XeInventoryItem>(text.str());
    Item from_sd = new XeInventoryItem();
    XeSD sd = source.asXeSD();
    sd["permissions"] = permissionsToXeSD(narrow);
    from_sd->fromXeSD(sd);
    for (const Item& item : {from_text, from_sd})
    {
        const XePermissions& p = item->getPermissions();
        EXPECT_EQ(p.getMaskBase(), PERM_MASK_ALL);
        EXPECT_EQ(p.getMaskOwner(), PERM_MASK_ALL);
        EXPECT_EQ(p.getMaskGroup(), PERM_MASK_ALL);
        EXPECT_EQ(p.getMaskNextOwner(), PERM_MASK_ALL);
        EXPECT_EQ(p.getMaskEveryone(), PERM_MASK_ALL & ~PERM_BIT_MODIFY);
    }
}

TEST(InventoryItemText, OldSaleMaskBecomesTheNextOwnerMask)
{
    const struct
    {
        const char* mask;
        PermissionMask want;
    } cases[] = {{"00008000", 0x8000}, {"00004000", 0x6000}, {"00000000", PERM_MASK_ALL}};
    for (const auto& c : cases)
    {
        std::istringstream in(std::string("\t{\n\t\ttype\tnotecard\n\tsale_info\t0\n\t{\n\t\tperm_mask\t") +
                              c.mask + "\n\t}\n\t}\n");
        Item item = new XeInventoryItem();
        item->importLegacyStream(in);
        EXPECT_EQ(item->getPermissions().getMaskNextOwner(), c.want) << c.mask;
    }
}

TEST(InventoryItemText, LongLineStopsReadingButTheTypeCheckStillRuns)
{
    std::istringstream in("\t{\n\t\ttype\tlandmark\n\t\tname\t" + std::string(300, 'n') +
                          "|\n\t\tflags\t1\n\t}\n");
    Item item = new XeInventoryItem();
    item->importLegacyStream(in);
    EXPECT_TRUE(in.fail());
    EXPECT_EQ(item->getFlags(), 0u);
    EXPECT_EQ(item->getInventoryType(), XeInventoryType::IT_LANDMARK);
    EXPECT_EQ(item->getPermissions().getMaskEveryone(), PERM_MASK_ALL & ~PERM_BIT_MODIFY);
}

TEST(InventoryItemSD, MapFormRoundTripsAndReadsOtherKinds)
{
    Item item = makeItem(PERM_MASK_ALL & ~PERM_BIT_TRANSFER);
    item->setThumbnailUUID(kThumb);
    const XeSD sd = item->asXeSD();
    EXPECT_EQ(sd.at("inv_type").toString(), "notecard");
    EXPECT_EQ(sd.at("type").toString(), "notecard");
    EXPECT_EQ(xesd_u32_from_binary(sd.at("flags")), 0x00010203u);
    EXPECT_EQ(sd.at("thumbnail").at("asset_id").toUUID(), kThumb);
    Item read = new XeInventoryItem();
    ASSERT_TRUE(read->fromXeSD(sd));
    expectSameItem(*read, *item, "map");

    const struct
    {
        const char* label;
        const char* key;
        XeSD value;
        std::uint32_t flags;
        std::int32_t type;
    } cases[] = {
        {"short flags", "flags", XeSD(XeSD::Binary{1, 2, 3}), 0, 7},
        {"integer flags", "flags", XeSD(static_cast<XeSD::Integer>(77)), 77, 7},
        {"type low byte", "type", XeSD(static_cast<XeSD::Integer>(0x103)), 0x00010203, 3},
        {"type other kind", "type", XeSD(2.5), 0x00010203, 7},
    };
    for (const auto& c : cases)
    {
        XeSD changed = sd;
        changed[c.key] = c.value;
        Item other = makeItem();
        other->fromXeSD(changed);
        EXPECT_EQ(other->getFlags(), c.flags) << c.label;
        EXPECT_EQ(other->getType(), c.type) << c.label;
    }
}

TEST(InventoryItemSD, CreatedFromTheVirtualGetters)
{
    EXPECT_TRUE(xe_create_sd_from_inventory_item(nullptr).isUndefined());
    ScopedLogCapture log;
    Item none = new XeInventoryItem();
    EXPECT_TRUE(xe_create_sd_from_inventory_item(none.get()).isUndefined());
    EXPECT_EQ(log.count(XeError::LEVEL_WARN, "xe_create_sd_from_inventory_item() for item with AT_NONE"), 1u);

    Item item = makeItem(PERM_BIT_MODIFY);
    const XeSD sd = xe_create_sd_from_inventory_item(item.get());
    EXPECT_EQ(sd.at("asset_id").toUUID(), kAsset); // never shadowed
    EXPECT_EQ(sd.at("flags").toInteger(), 0x00010203);
    EXPECT_EQ(sd.at("inv_type").toString(), "notecard");
    EXPECT_EQ(sd.at("created_at").toInteger(), 1700000000);
    EXPECT_EQ(sd.at("sale_info").at("sale_type").toString(), "copy");
}

TEST(InventoryFolder, TextAndMapFormsRoundTrip)
{
    Folder folder = new XeInventoryCategory(kItemId, kParent, XeFolderType::FT_MATERIAL, "Paints");
    folder->setThumbnailUUID(kThumb);
    EXPECT_EQ(folder->getType(), XeAssetType::AT_CATEGORY);
    const std::string text = exported(*folder);
    EXPECT_NE(text.find("\t\tpref_type\tmaterial\n"), std::string::npos) << text;
    Folder read = imported<XeInventoryCategory>(text);
    Folder via_export = new XeInventoryCategory();
    via_export->importXeSD(folder->exportXeSD());
    Folder via_request = new XeInventoryCategory();
    via_request->fromXeSD(folder->asCreateRequestXeSD());
    Folder copy = new XeInventoryCategory();
    copy->copyCategory(folder.get());
    for (const Folder& f : {read, via_export, via_request, copy})
    {
        EXPECT_EQ(f->getUUID(), kItemId);
        EXPECT_EQ(f->getParentUUID(), kParent);
        EXPECT_EQ(f->getPreferredType(), XeFolderType::FT_MATERIAL);
        EXPECT_EQ(f->getName(), "Paints");
        EXPECT_EQ(f->getThumbnailUUID(), kThumb);
    }
    EXPECT_EQ(folder->asXeSD().at("type").toInteger(), 57);
    EXPECT_EQ(folder->asXeSD().at("item_id").toUUID(), kItemId);

    // "type_default" is read after "type"; types travel as signed bytes.
    XeSD sd = folder->asXeSD();
    sd["type"] = XeSD(static_cast<XeSD::Integer>(0x1FF));
    Folder from = new XeInventoryCategory();
    from->fromXeSD(sd);
    EXPECT_EQ(from->getPreferredType(), XeFolderType::FT_NONE);
    sd["type_default"] = XeSD(static_cast<XeSD::Integer>(14));
    from->fromXeSD(sd);
    EXPECT_EQ(from->getPreferredType(), XeFolderType::FT_TRASH);
}

TEST(InventoryObject, TextRoundTripsAndWarnsOfUnknownKeywords)
{
    XePointer<XeInventoryObject> object =
        new XeInventoryObject(kItemId, kParent, XeAssetType::AT_OBJECT, "Chair");
    const std::string text = exported(*object);
    EXPECT_EQ(text, "\tinv_object\t0\n\t{\n\t\tobj_id\t" + kItemId.str() + "\n\t\tparent_id\t" +
                        kParent.str() + "\n\t\ttype\tobject\n\t\tname\tChair|\n\t}\n");
    ScopedLogCapture log;
    XePointer<XeInventoryObject> read = new XeInventoryObject();
    std::string with_unknown = "\t{\n\t\tcolour\tred\n" + text.substr(text.find("\t\tobj_id"));
    std::istringstream in2(with_unknown);
    ASSERT_TRUE(read->importLegacyStream(in2));
    EXPECT_EQ(read->getUUID(), kItemId);
    EXPECT_EQ(read->getParentUUID(), kParent);
    EXPECT_EQ(read->getType(), XeAssetType::AT_OBJECT);
    EXPECT_EQ(read->getName(), "Chair");
    EXPECT_EQ(log.count(XeError::LEVEL_WARN,
                        "unknown keyword 'colour' in XeInventoryObject::importLegacyStream() "
                        "for object 00000000-0000-0000-0000-000000000000"),
              1u);

    // The base records are connected to no service.
    read->updateServer();
    read->updateParentOnServer();
    EXPECT_EQ(
        log.count(XeError::LEVEL_WARN, "XeInventoryObject::updateServer() called.  Doesn't do anything."),
        1u);
    EXPECT_EQ(log.count(XeError::LEVEL_WARN,
                        "XeInventoryObject::updateParentOnServer() called.  Doesn't do anything."),
              1u);
}

class InventoryMessage : public InventoryMessageTest
{
protected:
    // Offset of the first item's "Flags" in a built packet: header, block
    // count, five ids, five masks, the group flag, the asset id and two
    // type bytes.
    static constexpr std::size_t FLAGS_OFFSET = 10 + 1 + 5 * 16 + 5 * 4 + 1 + 16 + 2;

    Bytes packItem(const XeInventoryItem& item)
    {
        mBuilder.newMessage(iname("InventoryTest"));
        mBuilder.nextBlock(iname("Item"));
        item.packMessage(mBuilder);
        return build();
    }
};

TEST_F(InventoryMessage, ChecksumComparesTheReadItemWithTheSentOne)
{
    Item sent = makeItem(PERM_BIT_MODIFY, XeAssetType::AT_NOTECARD, XeInventoryType::IT_NOTECARD, "Na|me");
    sent->setThumbnailUUID(kThumb);
    Bytes packet = packItem(*sent);
    receive(packet);

    // The thumbnail is not sent but counts in the checksum, as does the last
    // owner.
    Item without = new XeInventoryItem();
    EXPECT_FALSE(without->unpackMessage(mReader, "Item"));
    Item with = new XeInventoryItem();
    with->setThumbnailUUID(kThumb);
    EXPECT_TRUE(with->unpackMessage(mReader, "Item"));
    expectSameItem(*with, *sent, "message");

    // A changed field fails the comparison but the read values stay.
    ASSERT_EQ(packet[FLAGS_OFFSET], 0x03);
    packet[FLAGS_OFFSET] ^= 0x40;
    receive(packet);
    Item changed = new XeInventoryItem();
    changed->setThumbnailUUID(kThumb);
    EXPECT_FALSE(changed->unpackMessage(mReader, "Item"));
    EXPECT_EQ(changed->getFlags(), 0x00010243u);
    EXPECT_EQ(changed->getName(), "Na me");
}

TEST_F(InventoryMessage, MessageReadersBlankControlsAndKeepBars)
{
    mBuilder.newMessage(iname("InventoryTest"));
    mBuilder.nextBlock(iname("Folder"));
    Folder folder = new XeInventoryCategory(kItemId, kParent, XeFolderType::FT_TRASH, "Bin");
    folder->packMessage(mBuilder);
    mBuilder.nextBlock(iname("Folder"));
    mBuilder.addUUID(iname("FolderID"), kParent);
    mBuilder.addUUID(iname("ParentID"), XeUUID());
    mBuilder.addS8(iname("Type"), -1);
    mBuilder.addString(iname("Name"), "a|b\x01");
    receive(build());

    Folder first = new XeInventoryCategory();
    first->unpackMessage(mReader, "Folder", 0);
    EXPECT_EQ(first->getUUID(), kItemId);
    EXPECT_EQ(first->getParentUUID(), kParent);
    EXPECT_EQ(first->getPreferredType(), XeFolderType::FT_TRASH);
    EXPECT_EQ(first->getName(), "Bin");
    Folder second = new XeInventoryCategory();
    second->unpackMessage(mReader, "Folder", 1);
    EXPECT_EQ(second->getPreferredType(), XeFolderType::FT_NONE);
    EXPECT_EQ(second->getName(), "a|b ");
}
} // namespace

TEST(InventoryShadowKey, ComesFromTheSettingAndRefusesValuesThatAreNotSixteenBytesOfHex)
{
    XeControlGroup settings("ShadowKeyTest");
    const std::string default_hex = "5b0ec3712a94d638e14f871cb96025fa";
    settings.declareControl(XeInventoryItem::SHADOW_KEY_SETTING, TYPE_STRING, XeSD(default_hex), "test",
                            SANITY_TYPE_NONE, XeSD(), "", XeControlVariable::PERSIST_NON_DEFAULT);
    const XeUUID default_shadow = XeInventoryItem::shadowAssetId(kAsset);

    // The shipped default is the built-in key: nothing a stored text holds changes.
    ASSERT_TRUE(XeInventoryItem::loadShadowKeyFromSettings(settings));
    EXPECT_EQ(XeInventoryItem::getShadowKey(), INVENTORY_SHADOW_KEY);
    EXPECT_EQ(XeInventoryItem::shadowAssetId(kAsset), default_shadow);

    // Another grid's key changes the shadow id, and it still reverses.
    settings.setString(XeInventoryItem::SHADOW_KEY_SETTING, "000102030405060708090A0B0C0D0E0F");
    ASSERT_TRUE(XeInventoryItem::loadShadowKeyFromSettings(settings));
    const XeUUID other_shadow = XeInventoryItem::shadowAssetId(kAsset);
    EXPECT_NE(other_shadow, default_shadow);
    EXPECT_EQ(XeInventoryItem::shadowAssetId(other_shadow), kAsset);
    EXPECT_EQ(other_shadow.mData[0], kAsset.mData[0] ^ 0x00);
    EXPECT_EQ(other_shadow.mData[15], kAsset.mData[15] ^ 0x0F);

    // Bad values are refused with a warning and leave the key in use alone.
    for (const char* bad : {"", "5b0ec3712a94d638e14f871cb96025f", "5b0ec3712a94d638e14f871cb96025fa00",
                            "zz0ec3712a94d638e14f871cb96025fa", "5b0ec3712a94d638e14f871cb96025f-"})
    {
        ScopedLogCapture log;
        settings.setString(XeInventoryItem::SHADOW_KEY_SETTING, bad);
        EXPECT_FALSE(XeInventoryItem::loadShadowKeyFromSettings(settings)) << bad;
        EXPECT_EQ(log.count(XeError::LEVEL_WARN, "is not 32 hex digits"), 1u) << bad;
        EXPECT_EQ(XeInventoryItem::shadowAssetId(kAsset), other_shadow) << bad;
    }

    XeInventoryItem::setShadowKey(INVENTORY_SHADOW_KEY);
    EXPECT_EQ(XeInventoryItem::shadowAssetId(kAsset), default_shadow);
}
