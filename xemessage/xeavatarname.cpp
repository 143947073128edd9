#include "xeavatarname.h"

#include "xedate.h"
#include "xeerror.h"
#include "xeframestopwatch.h"
#include "xestringutil.h"

namespace
{
const char* const USERNAME = "username";
const char* const DISPLAY_NAME = "display_name";
const char* const LEGACY_FIRST_NAME = "legacy_first_name";
const char* const LEGACY_LAST_NAME = "legacy_last_name";
const char* const IS_DISPLAY_NAME_DEFAULT = "is_display_name_default";
const char* const DISPLAY_NAME_EXPIRES = "display_name_expires";
const char* const DISPLAY_NAME_NEXT_UPDATE = "display_name_next_update";

// Names whose legacy last name is this one have no last name to show.
const char* const RESIDENT = "Resident";

// A fetched-from-legacy record is fresh this long.
constexpr double TEMPORARY_NAME_LIFETIME = 60.0;
} // namespace

bool XeAvatarName::sUseDisplayNames = true;
bool XeAvatarName::sUseUsernames = true;

bool XeAvatarName::operator<(const XeAvatarName& rhs) const
{
    if (mUsername == rhs.mUsername)
    {
        return mDisplayName < rhs.mDisplayName;
    }
    return mUsername < rhs.mUsername;
}

XeSD XeAvatarName::asXeSD() const
{
    XeSD sd = XeSD::newMap();
    sd[USERNAME] = mUsername;
    sd[DISPLAY_NAME] = mDisplayName;
    sd[LEGACY_FIRST_NAME] = mLegacyFirstName;
    sd[LEGACY_LAST_NAME] = mLegacyLastName;
    sd[IS_DISPLAY_NAME_DEFAULT] = mIsDisplayNameDefault;
    sd[DISPLAY_NAME_EXPIRES] = XeDate(mExpires);
    sd[DISPLAY_NAME_NEXT_UPDATE] = XeDate(mNextUpdate);
    return sd;
}

void XeAvatarName::fromXeSD(const XeSD& sd)
{
    mUsername = sd.at(USERNAME).toString();
    mDisplayName = sd.at(DISPLAY_NAME).toString();
    mLegacyFirstName = sd.at(LEGACY_FIRST_NAME).toString();
    mLegacyLastName = sd.at(LEGACY_LAST_NAME).toString();
    mIsDisplayNameDefault = sd.at(IS_DISPLAY_NAME_DEFAULT).toBoolean();
    mExpires = sd.at(DISPLAY_NAME_EXPIRES).toDate().secondsSinceEpoch();
    mNextUpdate = sd.at(DISPLAY_NAME_NEXT_UPDATE).toDate().secondsSinceEpoch();
    if (mDisplayName.empty())
    {
        mDisplayName = mUsername;
    }
}

void XeAvatarName::fromString(const std::string& full_name)
{
    mDisplayName = full_name;
    const std::size_t space = full_name.find(' ');
    if (space == std::string::npos)
    {
        mLegacyFirstName = full_name;
        mLegacyLastName.clear();
        mUsername = full_name;
    }
    else
    {
        mLegacyFirstName = full_name.substr(0, space);
        mLegacyLastName = full_name.substr(space + 1);
        if (mLegacyLastName == RESIDENT)
        {
            mUsername = mLegacyFirstName;
            mDisplayName = mLegacyFirstName;
        }
        else
        {
            mUsername = mLegacyFirstName + "." + mLegacyLastName;
            XeStringUtil::toLower(mUsername);
        }
    }
    mIsDisplayNameDefault = true;
    mIsTemporaryName = true;
    setExpires(TEMPORARY_NAME_LIFETIME);
}

void XeAvatarName::setExpires(double expires)
{
    mExpires = XeFrameStopwatch::totalSeconds() + expires;
}

std::string XeAvatarName::getCompleteName(bool use_parentheses, bool force) const
{
    if (!sUseDisplayNames && !force)
    {
        return getAccountName();
    }
    if (mUsername.empty() || mIsDisplayNameDefault)
    {
        return mDisplayName;
    }
    std::string name = mDisplayName;
    if (sUseUsernames || force)
    {
        name += use_parentheses ? " (" + mUsername + ")" : "  [ " + mUsername + " ]";
    }
    return name;
}

std::string XeAvatarName::getDisplayName(bool force) const
{
    return sUseDisplayNames || force ? mDisplayName : getAccountName();
}

std::string XeAvatarName::getAccountName(bool lowercase) const
{
    if (!mLegacyLastName.empty() && mLegacyLastName != RESIDENT)
    {
        if (!lowercase)
        {
            return mLegacyFirstName + " " + mLegacyLastName;
        }
        std::string name = mLegacyFirstName + "." + mLegacyLastName;
        XeStringUtil::toLower(name);
        return name;
    }
    return mLegacyFirstName.empty() ? mDisplayName : mLegacyFirstName;
}

std::string XeAvatarName::getLegacyName() const
{
    if (mLegacyFirstName.empty() && mLegacyLastName.empty())
    {
        return mDisplayName;
    }
    return mLegacyFirstName + " " + mLegacyLastName;
}

void XeAvatarName::dump() const
{
    XE_DEBUGS("AvNameCache") << "XeAvatarName: "
                             << "user '" << mUsername << "' "
                             << "display '" << mDisplayName << "' "
                             << "expires in " << mExpires - XeFrameStopwatch::totalSeconds() << " seconds";
}

void XeAvatarName::setUseDisplayNames(bool use)
{
    sUseDisplayNames = use;
}

bool XeAvatarName::useDisplayNames()
{
    return sUseDisplayNames;
}

void XeAvatarName::setUseUsernames(bool use)
{
    sUseUsernames = use;
}

bool XeAvatarName::useUsernames()
{
    return sUseUsernames;
}
