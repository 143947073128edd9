#pragma once

#include <cstdint>

class XeDataPacker;
class XeMessageBuilder;
class XeMessageReader;
class XePathParams;
class XeProfileParams;
class XeVolumeParams;

// Prim shape parameters on the wire: floats quantised to 8- and 16-bit
// fields of an object block, or of a compressed update's packer. Received
// values are forced into their legal ranges; a false result tells the caller
// that the parameters it got were bad (the corrected values are kept).
class XeVolumeMessage
{
public:
    // Adds the path fields, then the profile fields, to the current block.
    // Null parameters pack a default shape (all zeros but "PathCurve" 16).
    static bool packVolumeParams(const XeVolumeParams* params, XeMessageBuilder& builder);

    static bool unpackVolumeParams(XeVolumeParams* params, XeMessageReader& reader, const char* block_name,
                                   std::int32_t block_num);
    // 16 bytes of path, then 7 of profile.
    static bool unpackVolumeParams(XeVolumeParams* params, XeDataPacker& dp);

    // True when every value was already legal.
    static bool constrainVolumeParams(XeVolumeParams& params);

    static bool packPathParams(const XePathParams& params, XeMessageBuilder& builder);
    static bool packProfileParams(const XeProfileParams& params, XeMessageBuilder& builder);
    static bool unpackPathParams(XePathParams* params, XeMessageReader& reader, const char* block_name,
                                 std::int32_t block_num);
    static bool unpackPathParams(XePathParams* params, XeDataPacker& dp);
    static bool unpackProfileParams(XeProfileParams* params, XeMessageReader& reader, const char* block_name,
                                    std::int32_t block_num);
    static bool unpackProfileParams(XeProfileParams* params, XeDataPacker& dp);
};
