#include "xeassettype.h"

XeAssetDictionary::XeAssetDictionary()
{
    // clang-format off
    //       code                            descriptive name  type name   human name         link   fetch  knowable
    addEntry(XeAssetType::AT_TEXTURE,        new AssetEntry("TEXTURE",      "texture",  "texture",          true,  false, true));
    addEntry(XeAssetType::AT_SOUND,          new AssetEntry("SOUND",        "sound",    "sound",            true,  true,  true));
    addEntry(XeAssetType::AT_CALLINGCARD,    new AssetEntry("CALLINGCARD",  "callcard", "calling card",     true,  false, false));
    addEntry(XeAssetType::AT_LANDMARK,       new AssetEntry("LANDMARK",     "landmark", "landmark",         true,  true,  true));
    addEntry(XeAssetType::AT_SCRIPT,         new AssetEntry("SCRIPT",       "script",   "legacy script",    true,  false, false));
    addEntry(XeAssetType::AT_CLOTHING,       new AssetEntry("CLOTHING",     "clothing", "clothing",         true,  true,  true));
    addEntry(XeAssetType::AT_OBJECT,         new AssetEntry("OBJECT",       "object",   "object",           true,  false, false));
    addEntry(XeAssetType::AT_NOTECARD,       new AssetEntry("NOTECARD",     "notecard", "note card",        true,  false, true));
    addEntry(XeAssetType::AT_CATEGORY,       new AssetEntry("CATEGORY",     "category", "folder",           true,  false, false));
    addEntry(XeAssetType::AT_MSL_TEXT,       new AssetEntry("MSL_TEXT",     "msltext",  "msl2 script",      true,  false, false));
    addEntry(XeAssetType::AT_MSL_BYTECODE,   new AssetEntry("MSL_BYTECODE", "mslbyte",  "msl bytecode",     true,  false, false));
    addEntry(XeAssetType::AT_TEXTURE_TGA,    new AssetEntry("TEXTURE_TGA",  "txtr_tga", "tga texture",      true,  false, false));
    addEntry(XeAssetType::AT_BODYPART,       new AssetEntry("BODYPART",     "bodypart", "body part",        true,  true,  true));
    addEntry(XeAssetType::AT_SOUND_WAV,      new AssetEntry("SOUND_WAV",    "snd_wav",  "sound",            true,  false, false));
    addEntry(XeAssetType::AT_IMAGE_TGA,      new AssetEntry("IMAGE_TGA",    "img_tga",  "targa image",      true,  false, false));
    addEntry(XeAssetType::AT_IMAGE_JPEG,     new AssetEntry("IMAGE_JPEG",   "jpeg",     "jpeg image",       true,  false, false));
    addEntry(XeAssetType::AT_ANIMATION,      new AssetEntry("ANIMATION",    "animatn",  "animation",        true,  true,  true));
    addEntry(XeAssetType::AT_GESTURE,        new AssetEntry("GESTURE",      "gesture",  "gesture",          true,  true,  true));
    addEntry(XeAssetType::AT_SIMSTATE,       new AssetEntry("SIMSTATE",     "simstate", "simstate",         false, false, false));
    addEntry(XeAssetType::AT_LINK,           new AssetEntry("LINK",         "link",     "sym link",         false, false, true));
    addEntry(XeAssetType::AT_LINK_FOLDER,    new AssetEntry("FOLDER_LINK",  "link_f",   "sym folder link",  false, false, true));
    addEntry(XeAssetType::AT_MESH,           new AssetEntry("MESH",         "mesh",     "mesh",             false, false, false));
    addEntry(XeAssetType::AT_WIDGET,         new AssetEntry("WIDGET",       "widget",   "widget",           false, false, false));
    addEntry(XeAssetType::AT_PERSON,         new AssetEntry("PERSON",       "person",   "person",           false, false, false));
    addEntry(XeAssetType::AT_SETTINGS,       new AssetEntry("SETTINGS",     "settings", "settings blob",    true,  true,  true));
    addEntry(XeAssetType::AT_MATERIAL,       new AssetEntry("MATERIAL",     "material", "render material",  true,  true,  true));
    addEntry(XeAssetType::AT_GLTF,           new AssetEntry("GLTF",         "gltf",     "GLTF",             true,  true,  true));
    addEntry(XeAssetType::AT_GLTF_BIN,       new AssetEntry("GLTF_BIN",     "glbin",    "GLTF binary",      true,  true,  true));
    addEntry(XeAssetType::AT_UNKNOWN,        new AssetEntry("UNKNOWN",      "invalid",  nullptr,            false, false, false));
    addEntry(XeAssetType::AT_NONE,           new AssetEntry("NONE",         "-1",       nullptr,            false, false, false));
    // clang-format on
}

namespace
{
const AssetEntry* findEntry(XeAssetType::EType assetType)
{
    return XeAssetDictionary::getInstance()->lookup(assetType);
}
} // namespace

const std::string& XeAssetType::badLookup()
{
    static const std::string sBadLookup("xeassettype_bad_lookup");
    return sBadLookup;
}

const char* XeAssetType::lookup(EType assetType)
{
    const AssetEntry* entry = findEntry(assetType);
    return entry ? entry->mTypeName : badLookup().c_str();
}

XeAssetType::EType XeAssetType::lookup(const char* name)
{
    return lookup(std::string(name ? name : ""));
}

XeAssetType::EType XeAssetType::lookup(const std::string& type_name)
{
    const XeAssetDictionary* dict = XeAssetDictionary::getInstance();
    for (const auto& item : *dict)
    {
        if (type_name == item.second->mTypeName)
        {
            return item.first;
        }
    }
    return AT_UNKNOWN;
}

const char* XeAssetType::lookupHumanReadable(EType assetType)
{
    const AssetEntry* entry = findEntry(assetType);
    return entry ? entry->mHumanName : badLookup().c_str();
}

const std::string& XeAssetType::getDesc(EType assetType)
{
    const AssetEntry* entry = findEntry(assetType);
    return entry ? entry->mName : badLookup();
}

bool XeAssetType::lookupCanLink(EType assetType)
{
    const AssetEntry* entry = findEntry(assetType);
    return entry && entry->mCanLink;
}

bool XeAssetType::lookupFetchByIDAllowed(EType assetType)
{
    const AssetEntry* entry = findEntry(assetType);
    return entry && entry->mCanFetch;
}

bool XeAssetType::lookupAssetIDKnowable(EType assetType)
{
    const AssetEntry* entry = findEntry(assetType);
    return entry && entry->mCanKnow;
}

bool XeAssetType::lookupIsLinkType(EType assetType)
{
    return assetType == AT_LINK || assetType == AT_LINK_FOLDER;
}
