#include "xeviewerassetdictionary.h"

#include <ctime>

XeViewerAssetDictionary::XeViewerAssetDictionary()
{
    struct Row
    {
        XeAssetType::EType type;
        std::int32_t cargo;
    };
    // Cargo types: 1 texture, 2 sound, 3 calling card, 4 landmark, 5 script,
    // 6 clothing, 7 object, 8 notecard, 9 folder, 11 body part, 12
    // animation, 13 gesture, 14 link, 15 mesh, 16 widget, 17 person, 18
    // settings, 19 material, 20 glTF scene, 21 glTF binary; 0 none.
    static const Row rows[] = {
        {XeAssetType::AT_TEXTURE, 1},       {XeAssetType::AT_SOUND, 2},      {XeAssetType::AT_CALLINGCARD, 3},
        {XeAssetType::AT_LANDMARK, 4},      {XeAssetType::AT_SCRIPT, 0},     {XeAssetType::AT_CLOTHING, 6},
        {XeAssetType::AT_OBJECT, 7},        {XeAssetType::AT_NOTECARD, 8},   {XeAssetType::AT_CATEGORY, 9},
        {XeAssetType::AT_MSL_TEXT, 5},      {XeAssetType::AT_MSL_BYTECODE, 0}, {XeAssetType::AT_TEXTURE_TGA, 0},
        {XeAssetType::AT_BODYPART, 11},     {XeAssetType::AT_SOUND_WAV, 0},  {XeAssetType::AT_IMAGE_TGA, 0},
        {XeAssetType::AT_IMAGE_JPEG, 0},    {XeAssetType::AT_ANIMATION, 12}, {XeAssetType::AT_GESTURE, 13},
        {XeAssetType::AT_SIMSTATE, 0},      {XeAssetType::AT_LINK, 14},      {XeAssetType::AT_LINK_FOLDER, 14},
        {XeAssetType::AT_WIDGET, 16},       {XeAssetType::AT_PERSON, 17},    {XeAssetType::AT_MESH, 15},
        {XeAssetType::AT_SETTINGS, 18},     {XeAssetType::AT_MATERIAL, 19},  {XeAssetType::AT_GLTF, 20},
        {XeAssetType::AT_GLTF_BIN, 21},     {XeAssetType::AT_UNKNOWN, 0},    {XeAssetType::AT_NONE, 0},
    };
    for (const Row& row : rows)
    {
        addEntry(row.type, new ViewerAssetEntry(row.cargo));
    }
}

std::int32_t XeViewerAssetDictionary::lookupCargoType(XeAssetType::EType asset_type) const
{
    const ViewerAssetEntry* entry = lookup(asset_type);
    return entry ? entry->mCargoType : 0;
}

void XeViewerAssetDictionary::makeAssetDescription(XeAssetType::EType asset_type, std::string& description) const
{
    makeAssetDescription(asset_type, description, std::time(nullptr));
}

void XeViewerAssetDictionary::makeAssetDescription(XeAssetType::EType asset_type, std::string& description,
                                                   std::time_t when) const
{
    std::tm local{};
    localtime_r(&when, &local);
    char stamp[30] = {};
    std::strftime(stamp, sizeof(stamp), "%Y-%m-%d %H:%M:%S ", &local);
    description = stamp;
    const char* human = XeAssetType::lookupHumanReadable(asset_type);
    if (human && human != XeAssetType::badLookup())
    {
        description += human;
    }
}
