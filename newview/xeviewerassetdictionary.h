#pragma once

// What the viewer adds to the core's asset type table: the drag-and-drop
// cargo type of each asset type (0 when items of the type cannot be
// dragged), and the default description of a newly made asset.

#include "xeassettype.h"
#include "xedictionary.h"
#include "xesingleton.h"

#include <cstdint>
#include <ctime>
#include <string>

class ViewerAssetEntry : public XeDictionaryEntry
{
public:
    explicit ViewerAssetEntry(std::int32_t cargo_type) : XeDictionaryEntry(std::string()), mCargoType(cargo_type)
    {
    }

    const std::int32_t mCargoType;
};

class XeViewerAssetDictionary : public XeSingleton<XeViewerAssetDictionary>,
                                public XeDictionary<XeAssetType::EType, ViewerAssetEntry>
{
    friend class XeSingleton<XeViewerAssetDictionary>;
    XeViewerAssetDictionary();
    void mustDeclareAsSingleton() override {}

public:
    // The cargo type of the asset type; 0 for a type without an entry.
    std::int32_t lookupCargoType(XeAssetType::EType asset_type) const;

    // Replaces the description with the local date and time
    // ("%Y-%m-%d %H:%M:%S ") and the type's readable name.
    void makeAssetDescription(XeAssetType::EType asset_type, std::string& description) const;
    // The same at the given moment.
    void makeAssetDescription(XeAssetType::EType asset_type, std::string& description, std::time_t when) const;
};
