#pragma once

// Folder types: what an inventory folder is for (a system folder, an outfit,
// an ordinary user folder), with the table that names them. The names are
// the external form in inventory texts and structured records.

#include "xeassettype.h"
#include "xedictionary.h"
#include "xesingleton.h"
#include "xeuuid.h"

#include <cstdint>
#include <set>
#include <string>

class XeControlGroup;
class XeSD;

class XeFolderType
{
public:
    // Codes 0 to 25 equal the asset type of what the folder holds. Codes
    // travel in messages and files: never renumber.
    enum EType : std::int32_t
    {
        FT_TEXTURE = 0,
        FT_SOUND = 1,
        FT_CALLINGCARD = 2,
        FT_LANDMARK = 3,
        FT_CLOTHING = 5,
        FT_OBJECT = 6,
        FT_NOTECARD = 7,
        FT_ROOT_INVENTORY = 8,
        FT_MSL_TEXT = 10,
        FT_BODYPART = 13,
        FT_TRASH = 14,
        FT_SNAPSHOT_CATEGORY = 15,
        FT_LOST_AND_FOUND = 16,
        FT_ANIMATION = 20,
        FT_GESTURE = 21,
        FT_FAVORITE = 23,
        FT_ENSEMBLE_START = 26,
        FT_ENSEMBLE_END = 45,
        FT_CURRENT_OUTFIT = 46,
        FT_OUTFIT = 47,
        FT_MY_OUTFITS = 48,
        FT_MESH = 49,
        FT_INBOX = 50,
        FT_OUTBOX = 51,
        FT_BASIC_ROOT = 52,
        FT_MARKETPLACE_LISTINGS = 53,
        FT_MARKETPLACE_STOCK = 54,
        FT_MARKETPLACE_VERSION = 55,
        FT_SETTINGS = 56,
        FT_MATERIAL = 57,
        FT_NONE = -1
    };

    // The row's name, or badLookupName() for a code without a row.
    static const std::string& lookupName(EType type);
    // The lowest code whose row has exactly this name; FT_NONE when none.
    static EType lookupType(const std::string& name);
    // "xefoldertype_bad_lookup"
    static const std::string& badLookupName();

    // FT_NONE: whether the user marked the folder protected; other codes
    // answer from their row, and a code without a row counts as protected.
    static bool isProtected(EType type, const XeUUID& folder_id);
    // True for a code without a row.
    static bool isAutomatic(EType type);
    static bool isUnique(EType type);
    static bool isEnsemble(EType type);

    // The same number; a code without a folder row is logged first.
    static EType assetTypeToFolderType(XeAssetType::EType asset_type);
};

class FolderEntry : public XeDictionaryEntry
{
public:
    FolderEntry(const std::string& name, bool is_protected, bool is_automatic, bool is_unique)
        : XeDictionaryEntry(name), mIsProtected(is_protected), mIsAutomatic(is_automatic),
          mIsUnique(is_unique)
    {
    }

    // The inventory refuses to remove or move such a folder.
    const bool mIsProtected;
    // Every account has one from the start; a missing one is corruption.
    const bool mIsAutomatic;
    // Exactly one is expected directly under the inventory root.
    const bool mIsUnique;
};

// The table of every folder type; read-only once built, so any thread may
// read it.
class XeFolderDictionary : public XeSingleton<XeFolderDictionary>,
                           public XeDictionary<XeFolderType::EType, FolderEntry>
{
    friend class XeSingleton<XeFolderDictionary>;
    XeFolderDictionary();
    void mustDeclareAsSingleton() override {}
};

// The ordinary folders the user marked as protected, kept in the per-account
// setting "UserProtectedFolders" (an array of folder ids). Main thread only.
class XeUserProtectedFolders : public XeSingleton<XeUserProtectedFolders>
{
    friend class XeSingleton<XeUserProtectedFolders>;
    XeUserProtectedFolders() = default;
    void mustDeclareAsSingleton() override {}

public:
    static constexpr const char* SETTING_NAME = "UserProtectedFolders";

    // Replaces the set by the non-null UUID elements of the array; other
    // elements are skipped.
    void setFromXeSD(const XeSD& folders);
    // An array of the members, in id order.
    XeSD asXeSD() const;
    bool contains(const XeUUID& folder_id) const;

    // Loads the set from the per-account settings at login.
    void loadFromSettings(XeControlGroup& account_settings);
    // Adds or removes one folder and writes the set back to the settings.
    void setProtected(XeControlGroup& account_settings, const XeUUID& folder_id, bool is_protected);

private:
    std::set<XeUUID> mFolders;
};
