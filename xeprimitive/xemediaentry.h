#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "xesd.h"
#include "xeuuid.h"

// The web media shown on one face of a prim: URLs, playback and zoom
// behaviour, the media texture's pixel size, who may interact with it and
// who may change it, and an optional URL whitelist.
//
// Values from outside are taken field by field within their limits; a value
// out of its limits is refused and the field keeps its old value.
class XeMediaEntry
{
public:
    enum MediaControls : std::int32_t
    {
        STANDARD = 0,
        MINI = 1,
    };

    // Permission bits of "perms_interact" and "perms_control".
    static constexpr std::uint8_t PERM_OWNER = 0x1;
    static constexpr std::uint8_t PERM_GROUP = 0x2;
    static constexpr std::uint8_t PERM_ANYONE = 0x4;
    static constexpr std::uint8_t PERM_ALL = 0x7;

    static constexpr std::size_t MAX_URL_LENGTH = 1024;
    static constexpr std::size_t MAX_WHITELIST_SIZE = 1024;
    static constexpr std::size_t MAX_WHITELIST_COUNT = 64;
    static constexpr std::uint16_t MAX_WIDTH_PIXELS = 2048;
    static constexpr std::uint16_t MAX_HEIGHT_PIXELS = 2048;

    // Status codes of the readers.
    static constexpr std::uint32_t STATUS_OK = 0;
    static constexpr std::uint32_t STATUS_BAD_VALUE = 1000;
    static constexpr std::uint32_t STATUS_OUT_OF_BOUNDS = 1002;

    static const char* const ALT_IMAGE_ENABLE_KEY;
    static const char* const CONTROLS_KEY;
    static const char* const CURRENT_URL_KEY;
    static const char* const HOME_URL_KEY;
    static const char* const AUTO_LOOP_KEY;
    static const char* const AUTO_PLAY_KEY;
    static const char* const AUTO_SCALE_KEY;
    static const char* const AUTO_ZOOM_KEY;
    static const char* const FIRST_CLICK_INTERACT_KEY;
    static const char* const WIDTH_PIXELS_KEY;
    static const char* const HEIGHT_PIXELS_KEY;
    static const char* const WHITELIST_ENABLE_KEY;
    static const char* const WHITELIST_KEY;
    static const char* const PERMS_INTERACT_KEY;
    static const char* const PERMS_CONTROL_KEY;

    XeMediaEntry() = default;
    // Copies every field but the media identity: a copy gets its own.
    XeMediaEntry(const XeMediaEntry& other);
    XeMediaEntry& operator=(const XeMediaEntry& other);
    virtual ~XeMediaEntry() = default;

    bool operator==(const XeMediaEntry& other) const;
    bool operator!=(const XeMediaEntry& other) const { return !(*this == other); }

    XeSD toSD() const;
    // Writes into a map; an old "whitelist" key is replaced (and dropped for
    // an empty whitelist).
    void toSD(XeSD& sd) const;

    // Every field from the map (a missing key counts as undefined); true
    // when every value was accepted.
    bool readSD(const XeSD& sd);
    // Only the fields whose keys the map has; true when every value present
    // was accepted.
    bool mergeSD(const XeSD& sd);

    // Undefined clears the list; a non-array is refused with
    // STATUS_BAD_VALUE; more than 64 entries or more than 1024 bytes (one
    // per entry counted) with STATUS_OUT_OF_BOUNDS.
    std::uint32_t setWhitelistSD(const XeSD& whitelist);

    // True when the whitelist is off or the URL matches it.
    bool isUrlAllowed(const std::string& url) const;
    // True when the list is empty or one pattern admits the URL's scheme,
    // authority and path. Patterns come from other people's objects: one
    // that cannot be matched counts as no match.
    static bool urlMatchesList(const std::string& url, const std::vector<std::string>& patterns);
    // "*" in the pattern stands for any run of characters, everything else
    // for itself (case-insensitively); the whole candidate must match. An
    // empty pattern matches anything.
    static bool wildcardMatch(const std::string& candidate, const std::string& pattern);

    // A random identity made on first request and kept for the entry's life.
    const XeUUID& mediaId() const;

    bool getAltImageEnable() const { return mAltImageEnable; }
    MediaControls getControls() const { return mControls; }
    const std::string& getCurrentURL() const { return mCurrentURL; }
    const std::string& getHomeURL() const { return mHomeURL; }
    bool getAutoLoop() const { return mAutoLoop; }
    bool getAutoPlay() const { return mAutoPlay; }
    bool getAutoScale() const { return mAutoScale; }
    bool getAutoZoom() const { return mAutoZoom; }
    bool getFirstClickInteract() const { return mFirstClickInteract; }
    std::uint16_t getWidthPixels() const { return mWidthPixels; }
    std::uint16_t getHeightPixels() const { return mHeightPixels; }
    bool getWhiteListEnable() const { return mWhiteListEnable; }
    const std::vector<std::string>& getWhiteList() const { return mWhiteList; }
    std::uint8_t getPermsInteract() const { return mPermsInteract; }
    std::uint8_t getPermsControl() const { return mPermsControl; }

private:
    std::uint32_t readFields(const XeSD& sd, bool overwrite);
    std::uint32_t setControls(std::int32_t controls);
    static std::uint32_t setURL(std::string& field, const std::string& url);
    static std::uint32_t setPixels(std::uint16_t& field, std::int32_t pixels, std::uint16_t limit);

    bool mAltImageEnable = false;
    MediaControls mControls = STANDARD;
    std::string mCurrentURL;
    std::string mHomeURL;
    bool mAutoLoop = false;
    bool mAutoPlay = false;
    bool mAutoScale = false;
    bool mAutoZoom = false;
    bool mFirstClickInteract = false;
    std::uint16_t mWidthPixels = 0;
    std::uint16_t mHeightPixels = 0;
    bool mWhiteListEnable = false;
    std::vector<std::string> mWhiteList;
    std::uint8_t mPermsInteract = PERM_ALL;
    std::uint8_t mPermsControl = PERM_ALL;
    mutable std::unique_ptr<XeUUID> mMediaID;
};
