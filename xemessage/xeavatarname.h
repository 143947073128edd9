#pragma once

// One resident's name as the viewer knows it: the account's user name, the
// chosen display name, the two halves of the older two-part name, and when
// the record should be fetched again. It also holds the two process-wide
// display switches and the rules that turn a record into shown text.

#include "xesd.h"

#include <limits>
#include <string>

class XeAvatarName
{
public:
    XeAvatarName() = default;

    bool operator<(const XeAvatarName& rhs) const;

    XeSD asXeSD() const;
    // Fills the fields from the map form; an empty display name takes the
    // user name. The temporary flag is left as it was.
    void fromXeSD(const XeSD& sd);
    // A stop-gap record from a legacy full name ("First Last"): temporary,
    // default display name, fresh for 60 seconds.
    void fromString(const std::string& full_name);

    // Seconds from the current frame time.
    void setExpires(double expires);

    // Display name with the user name attached, as switches and flags allow.
    std::string getCompleteName(bool use_parentheses = true, bool force = false) const;
    std::string getDisplayName(bool force = false) const;
    // "First Last", or "first.last" in lower case; a last name "Resident"
    // leaves the first name alone.
    std::string getAccountName(bool lowercase = false) const;
    std::string getLegacyName() const;

    void dump() const;

    static void setUseDisplayNames(bool use);
    static bool useDisplayNames();
    static void setUseUsernames(bool use);
    static bool useUsernames();

    // Seconds since the UNIX epoch after which the record is stale.
    double mExpires = std::numeric_limits<double>::max();
    // Next allowed change of the display name, as the service reports it.
    double mNextUpdate = 0.0;
    std::string mUsername;
    std::string mDisplayName;
    std::string mLegacyFirstName;
    std::string mLegacyLastName;
    bool mIsDisplayNameDefault = false;
    // Built from a legacy full name; never saved.
    bool mIsTemporaryName = false;

private:
    static bool sUseDisplayNames;
    static bool sUseUsernames;
};
