#pragma once

// Inventory types: how an item is presented and which asset types it may
// point to, with the table that names them. The names are the external form
// in inventory texts and structured records.

#include "xeassettype.h"
#include "xedictionary.h"
#include "xesingleton.h"

#include <cstdint>
#include <string>
#include <vector>

class XeInventoryType
{
public:
    // Codes travel in messages and files: never renumber.
    enum EType : std::int32_t
    {
        IT_TEXTURE = 0,
        IT_SOUND = 1,
        IT_CALLINGCARD = 2,
        IT_LANDMARK = 3,
        IT_OBJECT = 6,
        IT_NOTECARD = 7,
        IT_CATEGORY = 8,
        IT_ROOT_CATEGORY = 9,
        IT_MSL = 10,
        IT_SNAPSHOT = 15,
        IT_ATTACHMENT = 17,
        IT_WEARABLE = 18,
        IT_ANIMATION = 19,
        IT_GESTURE = 20,
        IT_MESH = 22,
        IT_WIDGET = 23,
        IT_PERSON = 24,
        IT_SETTINGS = 25,
        IT_MATERIAL = 26,
        IT_GLTF = 27,
        IT_GLTF_BIN = 28,
        IT_UNKNOWN = 255,
        IT_NONE = -1
    };

    // The row's name; empty for a code without a row.
    static const std::string& lookupName(EType type);
    static const std::string& lookupHumanReadable(EType type);
    // The lowest code whose row name (not the readable one) is exactly the
    // text; IT_NONE when none.
    static EType lookupType(const std::string& name);

    // The usual inventory type of an asset type: IT_NONE for a code without
    // one, IT_UNKNOWN outside the table's range.
    static EType defaultForAssetType(XeAssetType::EType asset_type);
    // Links may point anywhere; otherwise the row's list decides.
    static bool isAssetTypeAllowed(EType inventory_type, XeAssetType::EType asset_type);
    // Calling cards and landmarks always carry full permissions.
    static bool isAlwaysFullPermissions(EType type);
};

class InventoryEntry : public XeDictionaryEntry
{
public:
    InventoryEntry(const std::string& name, const std::string& human_name,
                   std::vector<XeAssetType::EType> asset_types)
        : XeDictionaryEntry(name), mHumanName(human_name), mAssetTypes(std::move(asset_types))
    {
    }

    const std::string mHumanName;
    // The asset types an item of this type may point to.
    const std::vector<XeAssetType::EType> mAssetTypes;
};

// The table of every inventory type; read-only once built, so any thread may
// read it.
class XeInventoryDictionary : public XeSingleton<XeInventoryDictionary>,
                              public XeDictionary<XeInventoryType::EType, InventoryEntry>
{
    friend class XeSingleton<XeInventoryDictionary>;
    XeInventoryDictionary();
    void mustDeclareAsSingleton() override {}
};
