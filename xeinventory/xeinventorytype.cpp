#include "xeinventorytype.h"

#include <array>

XeInventoryDictionary::XeInventoryDictionary()
{
    using A = XeAssetType;
    using I = XeInventoryType;
    // clang-format off
    addEntry(I::IT_TEXTURE,       new InventoryEntry("texture",   "texture",         {A::AT_TEXTURE}));
    addEntry(I::IT_SOUND,         new InventoryEntry("sound",     "sound",           {A::AT_SOUND}));
    addEntry(I::IT_CALLINGCARD,   new InventoryEntry("callcard",  "calling card",    {A::AT_CALLINGCARD}));
    addEntry(I::IT_LANDMARK,      new InventoryEntry("landmark",  "landmark",        {A::AT_LANDMARK}));
    addEntry(I::IT_OBJECT,        new InventoryEntry("object",    "object",          {A::AT_OBJECT}));
    addEntry(I::IT_NOTECARD,      new InventoryEntry("notecard",  "note card",       {A::AT_NOTECARD}));
    addEntry(I::IT_CATEGORY,      new InventoryEntry("category",  "folder",          {}));
    addEntry(I::IT_ROOT_CATEGORY, new InventoryEntry("root",      "root",            {}));
    addEntry(I::IT_MSL,           new InventoryEntry("script",    "script",          {A::AT_MSL_TEXT, A::AT_MSL_BYTECODE}));
    addEntry(I::IT_SNAPSHOT,      new InventoryEntry("snapshot",  "snapshot",        {A::AT_TEXTURE}));
    addEntry(I::IT_ATTACHMENT,    new InventoryEntry("attach",    "attachment",      {A::AT_OBJECT}));
    addEntry(I::IT_WEARABLE,      new InventoryEntry("wearable",  "wearable",        {A::AT_CLOTHING, A::AT_BODYPART}));
    addEntry(I::IT_ANIMATION,     new InventoryEntry("animation", "animation",       {A::AT_ANIMATION}));
    addEntry(I::IT_GESTURE,       new InventoryEntry("gesture",   "gesture",         {A::AT_GESTURE}));
    addEntry(I::IT_MESH,          new InventoryEntry("mesh",      "mesh",            {A::AT_MESH}));
    addEntry(I::IT_GLTF,          new InventoryEntry("gltf",      "gltf",            {A::AT_GLTF}));
    addEntry(I::IT_GLTF_BIN,      new InventoryEntry("glbin",     "glbin",           {A::AT_GLTF_BIN}));
    addEntry(I::IT_WIDGET,        new InventoryEntry("widget",    "widget",          {A::AT_WIDGET}));
    addEntry(I::IT_PERSON,        new InventoryEntry("person",    "person",          {A::AT_PERSON}));
    addEntry(I::IT_SETTINGS,      new InventoryEntry("settings",  "settings",        {A::AT_SETTINGS}));
    addEntry(I::IT_MATERIAL,      new InventoryEntry("material",  "render material", {A::AT_MATERIAL}));
    // clang-format on
}

namespace
{
const InventoryEntry* findInventoryEntry(XeInventoryType::EType type)
{
    return XeInventoryDictionary::getInstance()->lookup(type);
}

const std::string& emptyName()
{
    static const std::string sEmpty;
    return sEmpty;
}

// The usual inventory type of each asset type code 0 to 59.
constexpr std::array<XeInventoryType::EType, 60> makeDefaultTable()
{
    using A = XeAssetType;
    using I = XeInventoryType;
    std::array<I::EType, 60> table{};
    for (auto& entry : table)
    {
        entry = I::IT_NONE;
    }
    table[A::AT_TEXTURE] = I::IT_TEXTURE;
    table[A::AT_SOUND] = I::IT_SOUND;
    table[A::AT_CALLINGCARD] = I::IT_CALLINGCARD;
    table[A::AT_LANDMARK] = I::IT_LANDMARK;
    table[A::AT_SCRIPT] = I::IT_MSL;
    table[A::AT_CLOTHING] = I::IT_WEARABLE;
    table[A::AT_OBJECT] = I::IT_OBJECT;
    table[A::AT_NOTECARD] = I::IT_NOTECARD;
    table[A::AT_CATEGORY] = I::IT_CATEGORY;
    table[A::AT_MSL_TEXT] = I::IT_MSL;
    table[A::AT_MSL_BYTECODE] = I::IT_MSL;
    table[A::AT_TEXTURE_TGA] = I::IT_TEXTURE;
    table[A::AT_BODYPART] = I::IT_WEARABLE;
    table[14] = I::IT_CATEGORY; // folder codes that were once asset types
    table[15] = I::IT_CATEGORY;
    table[16] = I::IT_CATEGORY;
    table[A::AT_SOUND_WAV] = I::IT_SOUND;
    table[A::AT_ANIMATION] = I::IT_ANIMATION;
    table[A::AT_GESTURE] = I::IT_GESTURE;
    table[A::AT_WIDGET] = I::IT_WIDGET;
    table[A::AT_PERSON] = I::IT_PERSON;
    table[A::AT_MESH] = I::IT_MESH;
    table[A::AT_SETTINGS] = I::IT_SETTINGS;
    table[A::AT_MATERIAL] = I::IT_MATERIAL;
    table[A::AT_GLTF] = I::IT_GLTF;
    table[A::AT_GLTF_BIN] = I::IT_GLTF_BIN;
    return table;
}

constexpr std::array<XeInventoryType::EType, 60> kDefaultForAssetType = makeDefaultTable();
} // namespace

const std::string& XeInventoryType::lookupName(EType type)
{
    const InventoryEntry* entry = findInventoryEntry(type);
    return entry ? entry->mName : emptyName();
}

const std::string& XeInventoryType::lookupHumanReadable(EType type)
{
    const InventoryEntry* entry = findInventoryEntry(type);
    return entry ? entry->mHumanName : emptyName();
}

XeInventoryType::EType XeInventoryType::lookupType(const std::string& name)
{
    return XeInventoryDictionary::getInstance()->lookup(name);
}

XeInventoryType::EType XeInventoryType::defaultForAssetType(XeAssetType::EType asset_type)
{
    const std::int32_t code = asset_type;
    if (code < 0 || code >= static_cast<std::int32_t>(kDefaultForAssetType.size()))
    {
        return IT_UNKNOWN;
    }
    return kDefaultForAssetType[static_cast<std::size_t>(code)];
}

bool XeInventoryType::isAssetTypeAllowed(EType inventory_type, XeAssetType::EType asset_type)
{
    if (XeAssetType::lookupIsLinkType(asset_type))
    {
        return true;
    }
    const InventoryEntry* entry = findInventoryEntry(inventory_type);
    if (!entry)
    {
        return false;
    }
    for (XeAssetType::EType allowed : entry->mAssetTypes)
    {
        if (allowed == asset_type)
        {
            return true;
        }
    }
    return false;
}

bool XeInventoryType::isAlwaysFullPermissions(EType type)
{
    return type == IT_CALLINGCARD || type == IT_LANDMARK;
}
