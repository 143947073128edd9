#include "xemediaentry.h"

#include <boost/regex.hpp>

#include "xeregex.h"
#include "xeuri.h"

const char* const XeMediaEntry::ALT_IMAGE_ENABLE_KEY = "alt_image_enable";
const char* const XeMediaEntry::CONTROLS_KEY = "controls";
const char* const XeMediaEntry::CURRENT_URL_KEY = "current_url";
const char* const XeMediaEntry::HOME_URL_KEY = "home_url";
const char* const XeMediaEntry::AUTO_LOOP_KEY = "auto_loop";
const char* const XeMediaEntry::AUTO_PLAY_KEY = "auto_play";
const char* const XeMediaEntry::AUTO_SCALE_KEY = "auto_scale";
const char* const XeMediaEntry::AUTO_ZOOM_KEY = "auto_zoom";
const char* const XeMediaEntry::FIRST_CLICK_INTERACT_KEY = "first_click_interact";
const char* const XeMediaEntry::WIDTH_PIXELS_KEY = "width_pixels";
const char* const XeMediaEntry::HEIGHT_PIXELS_KEY = "height_pixels";
const char* const XeMediaEntry::WHITELIST_ENABLE_KEY = "whitelist_enable";
const char* const XeMediaEntry::WHITELIST_KEY = "whitelist";
const char* const XeMediaEntry::PERMS_INTERACT_KEY = "perms_interact";
const char* const XeMediaEntry::PERMS_CONTROL_KEY = "perms_control";

XeMediaEntry::XeMediaEntry(const XeMediaEntry& other)
{
    *this = other;
}

XeMediaEntry& XeMediaEntry::operator=(const XeMediaEntry& other)
{
    if (this != &other)
    {
        mAltImageEnable = other.mAltImageEnable;
        mControls = other.mControls;
        mCurrentURL = other.mCurrentURL;
        mHomeURL = other.mHomeURL;
        mAutoLoop = other.mAutoLoop;
        mAutoPlay = other.mAutoPlay;
        mAutoScale = other.mAutoScale;
        mAutoZoom = other.mAutoZoom;
        mFirstClickInteract = other.mFirstClickInteract;
        mWidthPixels = other.mWidthPixels;
        mHeightPixels = other.mHeightPixels;
        mWhiteListEnable = other.mWhiteListEnable;
        mWhiteList = other.mWhiteList;
        mPermsInteract = other.mPermsInteract;
        mPermsControl = other.mPermsControl;
    }
    return *this;
}

bool XeMediaEntry::operator==(const XeMediaEntry& other) const
{
    return mAltImageEnable == other.mAltImageEnable && mControls == other.mControls &&
           mCurrentURL == other.mCurrentURL && mHomeURL == other.mHomeURL && mAutoLoop == other.mAutoLoop &&
           mAutoPlay == other.mAutoPlay && mAutoScale == other.mAutoScale && mAutoZoom == other.mAutoZoom &&
           mFirstClickInteract == other.mFirstClickInteract && mWidthPixels == other.mWidthPixels &&
           mHeightPixels == other.mHeightPixels && mWhiteListEnable == other.mWhiteListEnable &&
           mWhiteList == other.mWhiteList && mPermsInteract == other.mPermsInteract &&
           mPermsControl == other.mPermsControl;
}

XeSD XeMediaEntry::toSD() const
{
    XeSD sd = XeSD::newMap();
    toSD(sd);
    return sd;
}

void XeMediaEntry::toSD(XeSD& sd) const
{
    sd[ALT_IMAGE_ENABLE_KEY] = mAltImageEnable;
    sd[CONTROLS_KEY] = XeSD::Integer(mControls);
    sd[CURRENT_URL_KEY] = mCurrentURL;
    sd[HOME_URL_KEY] = mHomeURL;
    sd[AUTO_LOOP_KEY] = mAutoLoop;
    sd[AUTO_PLAY_KEY] = mAutoPlay;
    sd[AUTO_SCALE_KEY] = mAutoScale;
    sd[AUTO_ZOOM_KEY] = mAutoZoom;
    sd[FIRST_CLICK_INTERACT_KEY] = mFirstClickInteract;
    sd[WIDTH_PIXELS_KEY] = XeSD::Integer(mWidthPixels);
    sd[HEIGHT_PIXELS_KEY] = XeSD::Integer(mHeightPixels);
    sd[WHITELIST_ENABLE_KEY] = mWhiteListEnable;
    sd.erase(WHITELIST_KEY);
    for (const std::string& pattern : mWhiteList)
    {
        sd[WHITELIST_KEY].pushBack(pattern);
    }
    sd[PERMS_INTERACT_KEY] = XeSD::Integer(mPermsInteract);
    sd[PERMS_CONTROL_KEY] = XeSD::Integer(mPermsControl);
}

bool XeMediaEntry::readSD(const XeSD& sd)
{
    return readFields(sd, true) == STATUS_OK;
}

bool XeMediaEntry::mergeSD(const XeSD& sd)
{
    return readFields(sd, false) == STATUS_OK;
}

std::uint32_t XeMediaEntry::readFields(const XeSD& sd, bool overwrite)
{
    std::uint32_t status = STATUS_OK;
    const auto wanted = [&](const char* key) { return overwrite || sd.hasKey(key); };
    const auto readBool = [&](const char* key, bool& field) {
        if (wanted(key))
        {
            field = sd.at(key).toBoolean();
        }
    };

    readBool(ALT_IMAGE_ENABLE_KEY, mAltImageEnable);
    if (wanted(CONTROLS_KEY))
    {
        status |= setControls(sd.at(CONTROLS_KEY).toInteger());
    }
    if (wanted(CURRENT_URL_KEY))
    {
        status |= setURL(mCurrentURL, sd.at(CURRENT_URL_KEY).toString());
    }
    if (wanted(HOME_URL_KEY))
    {
        status |= setURL(mHomeURL, sd.at(HOME_URL_KEY).toString());
    }
    readBool(AUTO_LOOP_KEY, mAutoLoop);
    readBool(AUTO_PLAY_KEY, mAutoPlay);
    readBool(AUTO_SCALE_KEY, mAutoScale);
    readBool(AUTO_ZOOM_KEY, mAutoZoom);
    readBool(FIRST_CLICK_INTERACT_KEY, mFirstClickInteract);
    if (wanted(WIDTH_PIXELS_KEY))
    {
        status |= setPixels(mWidthPixels, sd.at(WIDTH_PIXELS_KEY).toInteger(), MAX_WIDTH_PIXELS);
    }
    if (wanted(HEIGHT_PIXELS_KEY))
    {
        status |= setPixels(mHeightPixels, sd.at(HEIGHT_PIXELS_KEY).toInteger(), MAX_HEIGHT_PIXELS);
    }
    readBool(WHITELIST_ENABLE_KEY, mWhiteListEnable);
    if (wanted(WHITELIST_KEY))
    {
        status |= setWhitelistSD(sd.at(WHITELIST_KEY));
    }
    if (wanted(PERMS_INTERACT_KEY))
    {
        mPermsInteract = static_cast<std::uint8_t>(sd.at(PERMS_INTERACT_KEY).toInteger() & PERM_ALL);
    }
    if (wanted(PERMS_CONTROL_KEY))
    {
        mPermsControl = static_cast<std::uint8_t>(sd.at(PERMS_CONTROL_KEY).toInteger() & PERM_ALL);
    }
    return status;
}

std::uint32_t XeMediaEntry::setControls(std::int32_t controls)
{
    // Compared unsigned, so negatives are out of bounds too.
    if (static_cast<std::uint32_t>(controls) > static_cast<std::uint32_t>(MINI))
    {
        return STATUS_OUT_OF_BOUNDS;
    }
    mControls = static_cast<MediaControls>(controls);
    return STATUS_OK;
}

std::uint32_t XeMediaEntry::setURL(std::string& field, const std::string& url)
{
    if (url.size() > MAX_URL_LENGTH)
    {
        return STATUS_OUT_OF_BOUNDS;
    }
    field = url;
    return STATUS_OK;
}

std::uint32_t XeMediaEntry::setPixels(std::uint16_t& field, std::int32_t pixels, std::uint16_t limit)
{
    const auto low_bits = static_cast<std::uint16_t>(pixels);
    if (low_bits > limit)
    {
        return STATUS_OUT_OF_BOUNDS;
    }
    field = low_bits;
    return STATUS_OK;
}

std::uint32_t XeMediaEntry::setWhitelistSD(const XeSD& whitelist)
{
    if (whitelist.isUndefined())
    {
        mWhiteList.clear();
        return STATUS_OK;
    }
    if (!whitelist.isArray())
    {
        return STATUS_BAD_VALUE;
    }
    std::size_t count = 0;
    std::size_t total = 0;
    for (auto it = whitelist.arrayBegin(); it != whitelist.arrayEnd(); ++it)
    {
        ++count;
        total += it->toString().size() + 1;
        if (count > MAX_WHITELIST_COUNT || total > MAX_WHITELIST_SIZE)
        {
            return STATUS_OUT_OF_BOUNDS;
        }
    }
    mWhiteList.clear();
    for (auto it = whitelist.arrayBegin(); it != whitelist.arrayEnd(); ++it)
    {
        mWhiteList.push_back(it->toString());
    }
    return STATUS_OK;
}

bool XeMediaEntry::isUrlAllowed(const std::string& url) const
{
    return !mWhiteListEnable || urlMatchesList(url, mWhiteList);
}

bool XeMediaEntry::urlMatchesList(const std::string& url, const std::vector<std::string>& patterns)
{
    if (patterns.empty())
    {
        return true;
    }
    const XeURI candidate(url);
    const std::string authority = candidate.authority();
    for (const std::string& text : patterns)
    {
        XeURI pattern(text);
        if (!wildcardMatch(candidate.scheme(), pattern.scheme()))
        {
            continue;
        }
        if (pattern.scheme().empty())
        {
            // A bare host (and path) pattern reads as a web address.
            pattern = XeURI("http://" + text);
        }
        if (wildcardMatch(authority, pattern.authority()) &&
            wildcardMatch(candidate.escapedPath(), pattern.escapedPath()))
        {
            return true;
        }
    }
    return false;
}

bool XeMediaEntry::wildcardMatch(const std::string& candidate, const std::string& pattern)
{
    if (pattern.empty())
    {
        return true;
    }
    static const std::string special = ".[{()\\+?|^$";
    std::string expression;
    expression.reserve(pattern.size() * 2);
    for (char c : pattern)
    {
        if (special.find(c) != std::string::npos)
        {
            expression += '\\';
        }
        else if (c == '*')
        {
            expression += '.';
        }
        expression += c;
    }
    // Built without exceptions: an expression that fails to compile makes
    // the match fail (logged by the matcher) instead of throwing.
    const boost::regex regex(expression, boost::regex::perl | boost::regex::icase | boost::regex::no_except);
    return xe_regex_match(candidate, regex);
}

const XeUUID& XeMediaEntry::mediaId() const
{
    if (!mMediaID)
    {
        mMediaID = std::make_unique<XeUUID>();
        mMediaID->generate();
    }
    return *mMediaID;
}
