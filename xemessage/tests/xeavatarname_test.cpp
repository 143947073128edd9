#include "xeavatarname.h"

#include "cachetestsupport.h"
#include "xecachename.h"
#include "xeframestopwatch.h"

#include <gtest/gtest.h>

#include <string>

namespace
{
// A fixed frame time and both switches on, restored afterwards.
class AvatarNameTest : public testing::Test
{
protected:
    void SetUp() override
    {
        XeAvatarName::setUseDisplayNames(true);
        XeAvatarName::setUseUsernames(true);
    }
    void TearDown() override
    {
        XeAvatarName::setUseDisplayNames(true);
        XeAvatarName::setUseUsernames(true);
    }

    static double now() { return FakeFrameClock::now(); }

    FakeFrameClock mClock;
};

XeAvatarName chosen(const std::string& display, const std::string& user, const std::string& first,
                    const std::string& last)
{
    XeAvatarName name;
    name.mDisplayName = display;
    name.mUsername = user;
    name.mLegacyFirstName = first;
    name.mLegacyLastName = last;
    return name;
}
} // namespace

TEST_F(AvatarNameTest, FromStringBuildsATemporaryRecordFromTheLegacyForm)
{
    struct Case
    {
        const char* full;
        const char* user;
        const char* display;
        const char* first;
        const char* last;
    };
    const Case cases[] = {
        {"Ann Resident", "Ann", "Ann", "Ann", "Resident"},
        {"Ann Smith", "ann.smith", "Ann Smith", "Ann", "Smith"},
        {"Ann Van Dyke", "ann.van dyke", "Ann Van Dyke", "Ann", "Van Dyke"},
        {"Ann", "Ann", "Ann", "Ann", ""},
        {"Ann resident", "ann.resident", "Ann resident", "Ann", "resident"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.full);
        XeAvatarName name;
        name.mNextUpdate = 5.0;
        name.fromString(c.full);
        EXPECT_EQ(name.mUsername, c.user);
        EXPECT_EQ(name.mDisplayName, c.display);
        EXPECT_EQ(name.mLegacyFirstName, c.first);
        EXPECT_EQ(name.mLegacyLastName, c.last);
        EXPECT_TRUE(name.mIsDisplayNameDefault);
        EXPECT_TRUE(name.mIsTemporaryName);
        EXPECT_DOUBLE_EQ(name.mExpires, now() + 60.0);
        EXPECT_EQ(name.mNextUpdate, 5.0);
    }
}

TEST_F(AvatarNameTest, NameFormsFollowTheSwitchesAndFlags)
{
    const XeAvatarName bob = chosen("Bob", "bob.x", "Bob", "X");
    XeAvatarName bob_default = bob;
    bob_default.mIsDisplayNameDefault = true;
    const XeAvatarName ann_resident = chosen("Annie", "ann", "Ann", "Resident");
    const XeAvatarName nameless = chosen("Shown", "", "", "");

    struct Case
    {
        const char* what;
        XeAvatarName name;
        bool display_names;
        bool usernames;
        const char* complete;
        const char* complete_brackets;
        const char* display;
        const char* account;
        const char* account_lower;
        const char* legacy;
    };
    const Case cases[] = {
        {"chosen name", bob, true, true, "Bob (bob.x)", "Bob  [ bob.x ]", "Bob", "Bob X", "bob.x", "Bob X"},
        {"user names hidden", bob, true, false, "Bob", "Bob", "Bob", "Bob X", "bob.x", "Bob X"},
        {"default display name", bob_default, true, true, "Bob", "Bob", "Bob", "Bob X", "bob.x", "Bob X"},
        {"display names off", bob, false, true, "Bob X", "Bob X", "Bob X", "Bob X", "bob.x", "Bob X"},
        {"last name Resident", ann_resident, true, true, "Annie (ann)", "Annie  [ ann ]", "Annie", "Ann", "Ann",
         "Ann Resident"},
        {"Resident, display names off", ann_resident, false, true, "Ann", "Ann", "Ann", "Ann", "Ann",
         "Ann Resident"},
        {"no legacy halves", nameless, false, true, "Shown", "Shown", "Shown", "Shown", "Shown", "Shown"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        XeAvatarName::setUseDisplayNames(c.display_names);
        XeAvatarName::setUseUsernames(c.usernames);
        EXPECT_EQ(c.name.getCompleteName(), c.complete);
        EXPECT_EQ(c.name.getCompleteName(false), c.complete_brackets);
        EXPECT_EQ(c.name.getDisplayName(), c.display);
        EXPECT_EQ(c.name.getAccountName(), c.account);
        EXPECT_EQ(c.name.getAccountName(true), c.account_lower);
        EXPECT_EQ(c.name.getLegacyName(), c.legacy);
    }
    // Forcing shows the display name and the user name whatever the switches.
    XeAvatarName::setUseDisplayNames(false);
    XeAvatarName::setUseUsernames(false);
    EXPECT_EQ(bob.getCompleteName(true, true), "Bob (bob.x)");
    EXPECT_EQ(bob.getDisplayName(true), "Bob");
}

TEST_F(AvatarNameTest, MapFormRoundTripsAllButTheTemporaryFlag)
{
    XeAvatarName name = chosen("Bob", "bob.x", "Bob", "X");
    name.mIsDisplayNameDefault = true;
    name.mIsTemporaryName = true;
    name.mExpires = 1'700'000'123.5;
    name.mNextUpdate = 1'700'000'456.0;
    const XeSD sd = name.asXeSD();
    EXPECT_TRUE(sd.at("display_name_expires").isDate());

    XeAvatarName back;
    back.fromXeSD(sd);
    EXPECT_EQ(back.mUsername, "bob.x");
    EXPECT_EQ(back.mDisplayName, "Bob");
    EXPECT_EQ(back.mLegacyFirstName, "Bob");
    EXPECT_EQ(back.mLegacyLastName, "X");
    EXPECT_TRUE(back.mIsDisplayNameDefault);
    EXPECT_DOUBLE_EQ(back.mExpires, 1'700'000'123.5);
    EXPECT_DOUBLE_EQ(back.mNextUpdate, 1'700'000'456.0);
    EXPECT_FALSE(back.mIsTemporaryName);

    // A missing display name takes the user name; missing dates expire the
    // record at once; a date given as text is parsed.
    XeSD sparse = XeSD::newMap();
    sparse["username"] = "ann.smith";
    sparse["display_name_next_update"] = "2023-11-14T22:13:20Z";
    sparse["id"] = "ignored";
    XeAvatarName partial;
    partial.fromXeSD(sparse);
    EXPECT_EQ(partial.mDisplayName, "ann.smith");
    EXPECT_EQ(partial.mExpires, 0.0);
    EXPECT_DOUBLE_EQ(partial.mNextUpdate, 1'700'000'000.0);
    EXPECT_FALSE(partial.mIsDisplayNameDefault);
}

TEST_F(AvatarNameTest, RecordsOrderByUserNameThenDisplayName)
{
    const XeAvatarName a = chosen("Zed", "ann", "", "");
    const XeAvatarName b = chosen("Amy", "bob", "", "");
    const XeAvatarName b2 = chosen("Bea", "bob", "", "");
    EXPECT_TRUE(a < b);
    EXPECT_FALSE(b < a);
    EXPECT_TRUE(b < b2);
    EXPECT_FALSE(b2 < b);
    EXPECT_FALSE(b < b);
}

TEST(LegacyNameForms, ConversionsBetweenNameForms)
{
    struct Case
    {
        std::string (*convert)(const std::string&);
        const char* in;
        const char* out;
    };
    const Case cases[] = {
        {XeCacheName::cleanFullName, "Ann Residential", "Ann"},
        {XeCacheName::cleanFullName, "Ann Resident", "Ann"},
        {XeCacheName::cleanFullName, "Ann Smith", "Ann Smith"},
        {XeCacheName::cleanFullName, "Resident", "Resident"},
        {XeCacheName::buildUsername, "Ann Smith", "ann.smith"},
        {XeCacheName::buildUsername, "Ann Resident", "ann"},
        {XeCacheName::buildUsername, "Ann", "ann"},
        {XeCacheName::buildUsername, "(\?\?\?) (\?\?\?)", "(\?\?\?)"},
        {XeCacheName::buildLegacyName, "Bob (bob.smith)", "Bob Smith"},
        {XeCacheName::buildLegacyName, "Bob (bob)", "Bob"},
        {XeCacheName::buildLegacyName, "Bob (bob.)", "Bob"},
        {XeCacheName::buildLegacyName, "Bob (x) y", "Bob (x) y"},
        {XeCacheName::buildLegacyName, "Bob ()", "Bob ()"},
        {XeCacheName::buildLegacyName, "Bob", "Bob"},
        {XeCacheName::buildLegacyName, "a) (b", "a) (b"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.in);
        EXPECT_EQ(c.convert(c.in), c.out);
    }
    EXPECT_EQ(XeCacheName::buildFullName("Jo", "Resident"), "Jo");
    EXPECT_EQ(XeCacheName::buildFullName("Jo", ""), "Jo");
    EXPECT_EQ(XeCacheName::buildFullName("Jo", "Smith"), "Jo Smith");
}
