#include "xefoldertype.h"

#include "xecontrol.h"
#include "xesd.h"

XeFolderDictionary::XeFolderDictionary()
{
    // clang-format off
    //                                              name        protected automatic unique
    addEntry(XeFolderType::FT_TEXTURE,           new FolderEntry("texture",  true,  true,  true));
    addEntry(XeFolderType::FT_SOUND,             new FolderEntry("sound",    true,  true,  true));
    addEntry(XeFolderType::FT_CALLINGCARD,       new FolderEntry("callcard", true,  true,  false));
    addEntry(XeFolderType::FT_LANDMARK,          new FolderEntry("landmark", true,  false, false));
    addEntry(XeFolderType::FT_CLOTHING,          new FolderEntry("clothing", true,  true,  true));
    addEntry(XeFolderType::FT_OBJECT,            new FolderEntry("object",   true,  true,  true));
    addEntry(XeFolderType::FT_NOTECARD,          new FolderEntry("notecard", true,  true,  true));
    addEntry(XeFolderType::FT_ROOT_INVENTORY,    new FolderEntry("root_inv", true,  true,  true));
    addEntry(XeFolderType::FT_MSL_TEXT,          new FolderEntry("msltext",  true,  true,  true));
    addEntry(XeFolderType::FT_BODYPART,          new FolderEntry("bodypart", true,  true,  true));
    addEntry(XeFolderType::FT_TRASH,             new FolderEntry("trash",    true,  false, true));
    addEntry(XeFolderType::FT_SNAPSHOT_CATEGORY, new FolderEntry("snapshot", true,  true,  true));
    addEntry(XeFolderType::FT_LOST_AND_FOUND,    new FolderEntry("lstndfnd", true,  true,  true));
    addEntry(XeFolderType::FT_ANIMATION,         new FolderEntry("animatn",  true,  true,  true));
    addEntry(XeFolderType::FT_GESTURE,           new FolderEntry("gesture",  true,  true,  true));
    addEntry(XeFolderType::FT_FAVORITE,          new FolderEntry("favorite", true,  false, true));
    for (std::int32_t code = XeFolderType::FT_ENSEMBLE_START; code <= XeFolderType::FT_ENSEMBLE_END; ++code)
    {
        addEntry(static_cast<XeFolderType::EType>(code), new FolderEntry("ensemble", false, false, false));
    }
    addEntry(XeFolderType::FT_CURRENT_OUTFIT,    new FolderEntry("current",  true,  false, true));
    addEntry(XeFolderType::FT_OUTFIT,            new FolderEntry("outfit",   false, false, false));
    addEntry(XeFolderType::FT_MY_OUTFITS,        new FolderEntry("my_otfts", true,  false, true));
    addEntry(XeFolderType::FT_MESH,              new FolderEntry("mesh",     true,  false, false));
    addEntry(XeFolderType::FT_INBOX,             new FolderEntry("inbox",    true,  false, true));
    addEntry(XeFolderType::FT_OUTBOX,            new FolderEntry("outbox",   true,  false, false));
    addEntry(XeFolderType::FT_BASIC_ROOT,        new FolderEntry("basic_rt", true,  false, false));
    addEntry(XeFolderType::FT_MARKETPLACE_LISTINGS, new FolderEntry("merchant", false, false, false));
    addEntry(XeFolderType::FT_MARKETPLACE_STOCK, new FolderEntry("stock",    false, false, false));
    addEntry(XeFolderType::FT_MARKETPLACE_VERSION, new FolderEntry("version", false, false, false));
    addEntry(XeFolderType::FT_SETTINGS,          new FolderEntry("settings", true,  false, true));
    addEntry(XeFolderType::FT_MATERIAL,          new FolderEntry("material", true,  false, true));
    addEntry(XeFolderType::FT_NONE,              new FolderEntry("-1",       false, false, false));
    // clang-format on
}

namespace
{
const FolderEntry* findFolderEntry(XeFolderType::EType type)
{
    return XeFolderDictionary::getInstance()->lookup(type);
}
} // namespace

const std::string& XeFolderType::badLookupName()
{
    static const std::string sBadLookup("xefoldertype_bad_lookup");
    return sBadLookup;
}

const std::string& XeFolderType::lookupName(EType type)
{
    const FolderEntry* entry = findFolderEntry(type);
    return entry ? entry->mName : badLookupName();
}

XeFolderType::EType XeFolderType::lookupType(const std::string& name)
{
    return XeFolderDictionary::getInstance()->lookup(name);
}

bool XeFolderType::isProtected(EType type, const XeUUID& folder_id)
{
    if (type == FT_NONE)
    {
        return XeUserProtectedFolders::getInstance()->contains(folder_id);
    }
    const FolderEntry* entry = findFolderEntry(type);
    return entry ? entry->mIsProtected : true;
}

bool XeFolderType::isAutomatic(EType type)
{
    const FolderEntry* entry = findFolderEntry(type);
    return entry ? entry->mIsAutomatic : true;
}

bool XeFolderType::isUnique(EType type)
{
    const FolderEntry* entry = findFolderEntry(type);
    return entry ? entry->mIsUnique : true;
}

bool XeFolderType::isEnsemble(EType type)
{
    return type >= FT_ENSEMBLE_START && type <= FT_ENSEMBLE_END;
}

XeFolderType::EType XeFolderType::assetTypeToFolderType(XeAssetType::EType asset_type)
{
    const EType type = static_cast<EType>(asset_type);
    if (lookupName(type) == badLookupName())
    {
        XE_WARNS() << "Converting to unknown folder type " << static_cast<std::int32_t>(asset_type);
    }
    return type;
}

void XeUserProtectedFolders::setFromXeSD(const XeSD& folders)
{
    mFolders.clear();
    for (auto it = folders.arrayBegin(); it != folders.arrayEnd(); ++it)
    {
        if (it->isUUID() && it->toUUID().isNonZero())
        {
            mFolders.insert(it->toUUID());
        }
    }
}

XeSD XeUserProtectedFolders::asXeSD() const
{
    XeSD folders = XeSD::newArray();
    for (const XeUUID& id : mFolders)
    {
        folders.pushBack(XeSD(id));
    }
    return folders;
}

bool XeUserProtectedFolders::contains(const XeUUID& folder_id) const
{
    return mFolders.count(folder_id) != 0;
}

void XeUserProtectedFolders::loadFromSettings(XeControlGroup& account_settings)
{
    setFromXeSD(account_settings.getXeSD(SETTING_NAME));
}

void XeUserProtectedFolders::setProtected(XeControlGroup& account_settings, const XeUUID& folder_id,
                                          bool is_protected)
{
    if (is_protected && folder_id.isNonZero())
    {
        mFolders.insert(folder_id);
    }
    else
    {
        mFolders.erase(folder_id);
    }
    account_settings.setXeSD(SETTING_NAME, asXeSD());
}
