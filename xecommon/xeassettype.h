#pragma once

// Asset types: the numeric type every asset carries, its names and what may
// be done with assets of the type.

#include "xedictionary.h"
#include "xesingleton.h"

#include <cstdint>
#include <string>

class XeAssetType
{
public:
    // Codes travel in messages, files and requests: never renumber.
    enum EType : std::int32_t
    {
        AT_TEXTURE = 0,
        AT_SOUND = 1,
        AT_CALLINGCARD = 2,
        AT_LANDMARK = 3,
        AT_SCRIPT = 4,
        AT_CLOTHING = 5,
        AT_OBJECT = 6,
        AT_NOTECARD = 7,
        AT_CATEGORY = 8,
        AT_MSL_TEXT = 10,
        AT_MSL_BYTECODE = 11,
        AT_TEXTURE_TGA = 12,
        AT_BODYPART = 13,
        AT_SOUND_WAV = 17,
        AT_IMAGE_TGA = 18,
        AT_IMAGE_JPEG = 19,
        AT_ANIMATION = 20,
        AT_GESTURE = 21,
        AT_SIMSTATE = 22,
        AT_LINK = 24,
        AT_LINK_FOLDER = 25,
        AT_WIDGET = 40,
        AT_PERSON = 45,
        AT_MESH = 49,
        AT_SETTINGS = 56,
        AT_MATERIAL = 57,
        AT_GLTF = 58,
        AT_GLTF_BIN = 59,
        AT_UNKNOWN = 255,
        AT_NONE = -1
    };

    // The type name ("texture"), or badLookup() for a code without entry.
    static const char* lookup(EType assetType);
    // The code of the first entry, by ascending code, whose type name is
    // exactly the text; AT_UNKNOWN when none is. A null text counts as "".
    static EType lookup(const char* name);
    static EType lookup(const std::string& name);

    // The readable name ("calling card"); null for AT_UNKNOWN and AT_NONE,
    // badLookup() for a code without entry.
    static const char* lookupHumanReadable(EType assetType);
    // The descriptive name ("CALLINGCARD"), or badLookup().
    static const std::string& getDesc(EType assetType);

    // False for a code without entry.
    static bool lookupCanLink(EType assetType);
    static bool lookupFetchByIDAllowed(EType assetType);
    static bool lookupAssetIDKnowable(EType assetType);

    // True for the two link types only.
    static bool lookupIsLinkType(EType assetType);

    // "xeassettype_bad_lookup"
    static const std::string& badLookup();
};

class AssetEntry : public XeDictionaryEntry
{
public:
    AssetEntry(const char* desc_name, const char* type_name, const char* human_name, bool can_link,
               bool can_fetch, bool can_know)
        : XeDictionaryEntry(desc_name), mTypeName(type_name), mHumanName(human_name), mCanLink(can_link),
          mCanFetch(can_fetch), mCanKnow(can_know)
    {
    }

    const char* const mTypeName;  // used in files, messages and requests
    const char* const mHumanName; // may be null
    const bool mCanLink;
    const bool mCanFetch; // an asset of the type may be requested by id alone
    const bool mCanKnow;  // the asset id may be shown to and copied by the user
};

// The table of every asset type; read-only once built.
class XeAssetDictionary : public XeSingleton<XeAssetDictionary>,
                          public XeDictionary<XeAssetType::EType, AssetEntry>
{
    friend class XeSingleton<XeAssetDictionary>;
    XeAssetDictionary();
    void mustDeclareAsSingleton() override {}
};
