// The parcel record: its defaults, character rules, access and experience
// lists, rent and prim arithmetic, categories, and its message and
// structured forms.

#include "inventorymessagetest.h"
#include "message_prehash.h"
#include "xelogcapture.h"
#include "xeparcel.h"

#include <gtest/gtest.h>

#include <string>

namespace
{
// ParcelFull carries every block and field; ParcelOld lacks the sound
// fields, the media blocks and the link sharing block.
const char* kParcelTemplates = R"(version 2.0
{ ParcelFull Low 60 NotTrusted Unencoded
  { ParcelData Single
    { ParcelFlags U32 } { SalePrice S32 } { Name Variable 1 } { Desc Variable 1 } { MusicURL Variable 1 }
    { MediaURL Variable 1 } { MediaID XeUUID } { MediaAutoScale U8 } { GroupID XeUUID } { PassPrice S32 }
    { PassHours F32 } { Category U8 } { AuthBuyerID XeUUID } { SnapshotID XeUUID } { UserLocation XeVector3 }
    { UserLookAt XeVector3 } { LandingType U8 } { SeeAVs BOOL } { AnyAVSounds BOOL } { GroupAVSounds BOOL } }
  { MediaData Variable { MediaDesc Variable 1 } { MediaType Variable 1 } { MediaWidth S32 } { MediaHeight S32 }
    { MediaLoop U8 } }
  { MediaLinkSharing Variable { MediaCurrentURL Variable 1 } { MediaAllowNavigate U8 }
    { MediaPreventCameraZoom U8 } { MediaURLTimeout F32 } }
}
{ ParcelOld Low 61 NotTrusted Unencoded
  { ParcelData Single
    { ParcelFlags U32 } { SalePrice S32 } { Name Variable 1 } { Desc Variable 1 } { MusicURL Variable 1 }
    { MediaURL Variable 1 } { MediaID XeUUID } { MediaAutoScale U8 } { GroupID XeUUID } { PassPrice S32 }
    { PassHours F32 } { Category U8 } { AuthBuyerID XeUUID } { SnapshotID XeUUID } { UserLocation XeVector3 }
    { UserLookAt XeVector3 } { LandingType U8 } }
}
{ AccessTest Low 62 NotTrusted Unencoded
  { List Variable { ID XeUUID } { Time S32 } { Flags U32 } }
}
)";

const XeUUID kOwner("11111111-2222-4333-8444-555555555555");
const XeUUID kGroup("66666666-7777-4888-8999-aaaaaaaaaaaa");
const XeUUID kAgent("bbbbbbbb-cccc-4ddd-8eee-ffffffffffff");

XeUUID numbered(int n)
{
    XeUUID id;
    id.generate("parcel test " + std::to_string(n));
    return id;
}

TEST(ParcelRecord, NewParcelHasItsDefaults)
{
    const XeParcel parcel;
    EXPECT_EQ(parcel.mParcelFlags, 0x7E00044Bu);
    EXPECT_EQ(parcel.mSalePrice, 10000);
    EXPECT_EQ(parcel.mPassPrice, 10);
    EXPECT_EQ(parcel.mPassHours, 1.f);
    EXPECT_EQ(parcel.mLandingType, 1);
    EXPECT_EQ(parcel.mLocalID, -1);
    EXPECT_EQ(parcel.mEnvironmentVersion, -2);
    EXPECT_EQ(parcel.mMediaLoop, 1);
    EXPECT_EQ(parcel.mMediaAllowNavigate, 1);
    EXPECT_EQ(parcel.mStatus, -1);
    EXPECT_EQ(parcel.mPrimBonus, 1.f);
    EXPECT_TRUE(parcel.mSeeAVs && parcel.mGroupAVSounds && parcel.mAnyAVSounds);
    EXPECT_FALSE(parcel.mSoundFieldsPresent);
    EXPECT_TRUE(parcel.mMediaType.empty()); // no media URL, so no legacy type
    EXPECT_EQ(parcel.centre(), XeVector3(0.f, 0.f, 0.f));
    EXPECT_TRUE(parcel.isPublic());
}

TEST(ParcelRecord, InitResetsFieldsButKeepsLists)
{
    XeParcel parcel;
    ASSERT_TRUE(parcel.addToBanList(kAgent, 0));
    parcel.setExperienceKeyType(kAgent, 2);
    parcel.mSalePrice = 5;
    parcel.setName("old");
    parcel.init(kOwner, false, true, true, 1234, 1, 2, 512, 15000, 2.f, true);
    EXPECT_EQ(parcel.mParcelFlags, 0x7E00040Bu | 0x10u | 0x20u);
    EXPECT_EQ(parcel.mSalePrice, 10000);
    EXPECT_TRUE(parcel.mName.empty());
    EXPECT_EQ(parcel.mMaxPrims, 117);
    EXPECT_EQ(parcel.mPrimBonus, 2.f);
    EXPECT_TRUE(parcel.mGroupOwned);
    EXPECT_FALSE(parcel.isPublic());
    EXPECT_EQ(parcel.mBanList.size(), 1u);
    EXPECT_EQ(parcel.mExperienceKeys.size(), 1u);
}

TEST(ParcelRecord, CharacterRules)
{
    XeParcel parcel;
    parcel.setName("a\tb\xC3\xA9");
    EXPECT_EQ(parcel.mName, "a?b??");
    parcel.setMusicURL("http://x/\x7F\x01");
    EXPECT_EQ(parcel.mMusicURL, "http://x/\x7F?");
    // The text rule keeps valid UTF-8 as it is.
    parcel.setDesc("caf\xC3\xA9\tline");
    EXPECT_EQ(parcel.mDesc, "caf\xC3\xA9\tline");

    parcel.setMediaType("");
    EXPECT_EQ(parcel.mMediaType, "");
    parcel.setMediaURL("http://media/");
    parcel.setMediaType("");
    EXPECT_EQ(parcel.mMediaType, "video/vnd.outervale.qt.legacy");
    parcel.setMediaType("text/html");
    EXPECT_EQ(parcel.mMediaType, "text/html");
}

TEST(ParcelRecord, AllowModifyBy)
{
    struct Case
    {
        XeUUID owner;
        std::uint32_t flags;
        XeUUID agent;
        XeUUID group;
        bool allowed;
    };
    const XeUUID other_group = numbered(1);
    const Case cases[] = {
        {kOwner, 0, XeUUID::null, XeUUID::null, true}, // no agent
        {XeUUID::null, 0, kAgent, XeUUID::null, true}, // public land
        {kOwner, 0, kOwner, XeUUID::null, true},       // the owner
        {kOwner, 0x40, kAgent, XeUUID::null, true},    // anyone may build
        {kOwner, 0x04000000, kAgent, kGroup, true},    // the parcel's group
        {kOwner, 0x04000000, kAgent, other_group, false},
        {kOwner, 0x04000000, kAgent, XeUUID::null, false},
        {kOwner, 0, kAgent, kGroup, false},
    };
    for (const Case& c : cases)
    {
        XeParcel parcel;
        parcel.mOwnerID = c.owner;
        parcel.mGroupID = kGroup;
        parcel.mParcelFlags = c.flags;
        EXPECT_EQ(parcel.allowModifyBy(c.agent, c.group), c.allowed) << std::hex << c.flags;
    }
}

TEST(ParcelRecord, Arithmetic)
{
    XeParcel parcel;
    parcel.setArea(512, 15000);
    EXPECT_EQ(parcel.mArea, 512);
    EXPECT_EQ(parcel.mMaxPrims, 117);
    parcel.mRentPrice = 1;
    EXPECT_EQ(parcel.totalRent(), 0); // default discount rate takes it all
    parcel.mDiscountRate = 0.5f;
    EXPECT_EQ(parcel.totalRent(), 256);
    parcel.mAABBMin = XeVector3(10.f, 20.f, 5.f);
    parcel.mAABBMax = XeVector3(30.f, 60.f, 50.f);
    EXPECT_EQ(parcel.centre(), XeVector3(20.f, 40.f, 0.f));
    parcel.setParcelFlag(0x40, false);
    EXPECT_EQ(parcel.mParcelFlags, 0x7E00040Bu);
    parcel.setParcelFlag(0x30, true);
    EXPECT_EQ(parcel.mParcelFlags, 0x7E00043Bu);
}

TEST(ParcelAccessList, TemporaryAndPermanentEntries)
{
    struct Case
    {
        const char* label;
        std::int32_t first;
        std::int32_t second;
        bool accepted;
        std::int32_t kept;
    };
    const Case cases[] = {
        {"permanentOverTemporary", 100, 0, true, 0},
        {"laterTemporaryOverEarlier", 100, 200, true, 200},
        {"earlierTemporaryRefused", 200, 100, false, 200},
        {"sameTimeRefused", 100, 100, false, 100},
        {"temporaryOverPermanentRefused", 0, 100, false, 0},
        {"permanentOverPermanent", 0, 0, true, 0},
    };
    for (const Case& c : cases)
    {
        for (const bool ban : {false, true})
        {
            XeParcel parcel;
            auto add = [&](std::int32_t time)
            { return ban ? parcel.addToBanList(kAgent, time) : parcel.addToAccessList(kAgent, time); };
            const XeParcelAccessMap& list = ban ? parcel.mBanList : parcel.mAccessList;
            ASSERT_TRUE(add(c.first)) << c.label;
            EXPECT_EQ(add(c.second), c.accepted) << c.label;
            ASSERT_EQ(list.size(), 1u) << c.label;
            EXPECT_EQ(list.at(kAgent).mTime, c.kept) << c.label;
        }
    }
}

TEST(ParcelAccessList, OwnerAndFullListAreRefused)
{
    XeParcel parcel;
    parcel.mOwnerID = kOwner;
    EXPECT_FALSE(parcel.addToAccessList(kOwner, 0));
    EXPECT_FALSE(parcel.addToBanList(kOwner, 0));
    for (int i = 0; i < 300; ++i)
    {
        ASSERT_TRUE(parcel.addToAccessList(numbered(i), 0));
    }
    EXPECT_FALSE(parcel.addToAccessList(kAgent, 0));
    EXPECT_FALSE(parcel.addToAccessList(numbered(0), 0)); // even an existing id
    EXPECT_EQ(parcel.mAccessList.size(), 300u);
    EXPECT_TRUE(parcel.addToBanList(kAgent, 0)); // the other list is not full

    EXPECT_TRUE(parcel.removeFromAccessList(numbered(3)));
    EXPECT_FALSE(parcel.removeFromAccessList(numbered(3)));
    EXPECT_TRUE(parcel.addToAccessList(kAgent, 0));
    EXPECT_TRUE(parcel.removeFromBanList(kAgent));
    EXPECT_TRUE(parcel.mBanList.empty());
}

TEST(ParcelExperiences, AtMost24OfEachType)
{
    XeParcel parcel;
    for (int i = 0; i < 24; ++i)
    {
        parcel.setExperienceKeyType(numbered(i), 1);
    }
    parcel.setExperienceKeyType(numbered(100), 1);
    EXPECT_EQ(parcel.getExperienceKeysOfType(1).size(), 24u);
    EXPECT_FALSE(parcel.mExperienceKeys.contains(numbered(100)));

    parcel.setExperienceKeyType(numbered(100), 2);
    const XeParcelAccessMap blocked = parcel.getExperienceKeysOfType(2);
    ASSERT_EQ(blocked.size(), 1u);
    EXPECT_EQ(blocked.at(numbered(100)).mID, numbered(100));
    EXPECT_EQ(blocked.at(numbered(100)).mTime, 0);

    parcel.setExperienceKeyType(numbered(0), 0);
    EXPECT_EQ(parcel.getExperienceKeysOfType(1).size(), 23u);
    parcel.setExperienceKeyType(numbered(100), 1); // room again: moves type
    EXPECT_EQ(parcel.getExperienceKeysOfType(1).size(), 24u);
    EXPECT_TRUE(parcel.getExperienceKeysOfType(2).empty());

    parcel.clearExperienceKeysOfType(1);
    EXPECT_TRUE(parcel.mExperienceKeys.empty());
}

TEST(ParcelCategories, NamesAndDisplayNames)
{
    {
        ScopedLogCapture log;
        EXPECT_EQ(category_string_to_category("stage"), 12);
        EXPECT_EQ(category_string_to_category("rental"), 14);
        EXPECT_EQ(log.count(XeError::LEVEL_WARN, ""), 0u);
        EXPECT_EQ(category_string_to_category("Stage"), 0);
        EXPECT_EQ(log.count(XeError::LEVEL_WARN, "Parcel category outside of possibilities Stage"), 1u);
    }
    EXPECT_EQ(XeParcel::categoryToString(1), "marrow");
    EXPECT_EQ(XeParcel::categoryToString(15), "none");
    EXPECT_EQ(XeParcel::categoryToString(-1), "none");
    EXPECT_EQ(XeParcel::categoryToUIString(3), "Arts and Culture");
    EXPECT_EQ(XeParcel::categoryToUIString(15), "Any");
    EXPECT_EQ(XeParcel::categoryToUIString(-1), "Any");
}

TEST(ParcelSD, PacksEveryKey)
{
    XeParcel parcel;
    parcel.mLocalID = 7;
    parcel.mParcelFlags = 0x12345678;
    parcel.setName("Home");
    parcel.mCategory = 0x10C;
    parcel.mLandingType = 2;
    parcel.mUserLocation = XeVector3(1.f, 2.f, 3.f);
    parcel.mGroupID = kGroup;
    XeSD sd;
    parcel.packMessage(sd);
    EXPECT_EQ(sd.size(), 33);
    EXPECT_EQ(sd["local_id"].toInteger(), 7);
    EXPECT_EQ(sd["parcel_flags"].toBinary(), (XeSD::Binary{0x12, 0x34, 0x56, 0x78}));
    EXPECT_EQ(sd["name"].toString(), "Home");
    EXPECT_EQ(sd["category"].toInteger(), 0x0C);
    EXPECT_EQ(sd["landing_type"].toInteger(), 2);
    EXPECT_EQ(sd["group_id"].toUUID(), kGroup);
    EXPECT_EQ(sd["user_location"].size(), 3);
    EXPECT_EQ(sd["user_location"][2].toReal(), 3.0);
    EXPECT_FALSE(sd["obscure_media"].toBoolean());
    EXPECT_TRUE(sd["see_avs"].toBoolean());
    EXPECT_EQ(sd["pass_hours"].toReal(), 1.0);
    EXPECT_TRUE(sd["local_id"].isInteger() && sd["media_loop"].isInteger() && sd["auto_scale"].isInteger());
    EXPECT_TRUE(sd["pass_hours"].isReal() && sd["media_url_timeout"].isReal());
    EXPECT_TRUE(sd["media_id"].isUUID() && sd["snapshot_id"].isUUID());
    EXPECT_TRUE(sd["obscure_moap"].isBoolean() && sd["any_av_sounds"].isBoolean());
    EXPECT_TRUE(sd["description"].isString() && sd["media_current_url"].isString());
}

class ParcelMessage : public InventoryMessageTest
{
protected:
    ParcelMessage() : InventoryMessageTest(kParcelTemplates) {}

    static XeParcel edited()
    {
        XeParcel parcel;
        parcel.mParcelFlags = 0x01020304;
        parcel.mSalePrice = 250;
        parcel.setName("Beach");
        parcel.setDesc("Sand \xC3\xA9");
        parcel.setMusicURL("http://music/");
        parcel.setMediaURL("http://media/");
        parcel.mMediaAutoScale = 1;
        parcel.mMediaID = numbered(1);
        parcel.mGroupID = kGroup;
        parcel.mPassPrice = 25;
        parcel.mPassHours = 2.5f;
        parcel.mCategory = 9;
        parcel.mAuthBuyerID = kAgent;
        parcel.mSnapshotID = numbered(2);
        parcel.mUserLocation = XeVector3(1.f, 2.f, 3.f);
        parcel.mUserLookAt = XeVector3(0.f, 1.f, 0.f);
        parcel.mLandingType = 2;
        return parcel;
    }

    void expectEditedFields(const XeParcel& parcel)
    {
        EXPECT_EQ(parcel.mParcelFlags, 0x01020304u);
        EXPECT_EQ(parcel.mSalePrice, 250);
        EXPECT_EQ(parcel.mName, "Beach");
        EXPECT_EQ(parcel.mDesc, "Sand \xC3\xA9");
        EXPECT_EQ(parcel.mMusicURL, "http://music/");
        EXPECT_EQ(parcel.mMediaURL, "http://media/");
        EXPECT_EQ(parcel.mMediaAutoScale, 1);
        EXPECT_EQ(parcel.mMediaID, numbered(1));
        EXPECT_EQ(parcel.mGroupID, kGroup);
        EXPECT_EQ(parcel.mPassPrice, 25);
        EXPECT_EQ(parcel.mPassHours, 2.5f);
        EXPECT_EQ(parcel.mCategory, 9);
        EXPECT_EQ(parcel.mAuthBuyerID, kAgent);
        EXPECT_EQ(parcel.mSnapshotID, numbered(2));
        EXPECT_EQ(parcel.mUserLocation, XeVector3(1.f, 2.f, 3.f));
        EXPECT_EQ(parcel.mUserLookAt, XeVector3(0.f, 1.f, 0.f));
        EXPECT_EQ(parcel.mLandingType, 2);
    }
};

TEST_F(ParcelMessage, FullMessageReadsEveryBlock)
{
    mBuilder.newMessage(iname("ParcelFull"));
    mBuilder.nextBlock(_PREHASH_ParcelData);
    edited().packMessage(mBuilder);
    mBuilder.addBOOL(_PREHASH_SeeAVs, false);
    mBuilder.addBOOL(_PREHASH_AnyAVSounds, false);
    mBuilder.addBOOL(_PREHASH_GroupAVSounds, true);
    mBuilder.nextBlock(_PREHASH_MediaData);
    mBuilder.addString(_PREHASH_MediaDesc, "A film");
    mBuilder.addString(_PREHASH_MediaType, "video/mp4");
    mBuilder.addS32(_PREHASH_MediaWidth, 640);
    mBuilder.addS32(_PREHASH_MediaHeight, 480);
    mBuilder.addU8(_PREHASH_MediaLoop, 0);
    mBuilder.nextBlock(_PREHASH_MediaLinkSharing);
    mBuilder.addString(_PREHASH_MediaCurrentURL, "http://now/\x01");
    mBuilder.addU8(_PREHASH_MediaAllowNavigate, 0);
    mBuilder.addU8(_PREHASH_MediaPreventCameraZoom, 1);
    mBuilder.addF32(_PREHASH_MediaURLTimeout, 4.5f);
    receive(build());

    XeParcel parcel;
    parcel.unpackMessage(mReader);
    expectEditedFields(parcel);
    EXPECT_FALSE(parcel.mSeeAVs);
    EXPECT_FALSE(parcel.mAnyAVSounds);
    EXPECT_TRUE(parcel.mGroupAVSounds);
    EXPECT_TRUE(parcel.mSoundFieldsPresent);
    EXPECT_EQ(parcel.mMediaDesc, "A film");
    EXPECT_EQ(parcel.mMediaType, "video/mp4");
    EXPECT_EQ(parcel.mMediaWidth, 640);
    EXPECT_EQ(parcel.mMediaHeight, 480);
    EXPECT_EQ(parcel.mMediaLoop, 0);
    EXPECT_EQ(parcel.mMediaCurrentURL, "http://now/?");
    EXPECT_EQ(parcel.mMediaAllowNavigate, 0);
    EXPECT_EQ(parcel.mMediaPreventCameraZoom, 1);
    EXPECT_EQ(parcel.mMediaURLTimeout, 4.5f);
}

TEST_F(ParcelMessage, OlderMessageFallsBackForMissingParts)
{
    mBuilder.newMessage(iname("ParcelOld"));
    mBuilder.nextBlock(_PREHASH_ParcelData);
    edited().packMessage(mBuilder);
    receive(build());

    XeParcel parcel;
    parcel.mSeeAVs = false;
    parcel.mAnyAVSounds = false;
    parcel.mSoundFieldsPresent = true;
    parcel.mMediaWidth = 320;
    parcel.mMediaLoop = 0;
    parcel.mMediaAllowNavigate = 0;
    parcel.setMediaCurrentURL("http://stale/");
    parcel.unpackMessage(mReader);
    expectEditedFields(parcel);
    EXPECT_TRUE(parcel.mSeeAVs && parcel.mAnyAVSounds && parcel.mGroupAVSounds);
    EXPECT_FALSE(parcel.mSoundFieldsPresent);
    EXPECT_EQ(parcel.mMediaDesc, "No Description available without Server Upgrade");
    EXPECT_EQ(parcel.mMediaType, "video/vnd.outervale.qt.legacy");
    EXPECT_EQ(parcel.mMediaLoop, 1);
    EXPECT_EQ(parcel.mMediaWidth, 320);
    EXPECT_EQ(parcel.mMediaCurrentURL, "");
    EXPECT_EQ(parcel.mMediaAllowNavigate, 0);
}

TEST_F(ParcelMessage, AccessAndExperienceEntries)
{
    mBuilder.newMessage(iname("AccessTest"));
    const struct
    {
        XeUUID id;
        std::int32_t time;
        std::uint32_t flags;
    } entries[] = {{kAgent, 100, 1}, {XeUUID::null, 5, 1}, {numbered(1), 0, 2}, {kAgent, 300, 4}};
    for (const auto& e : entries)
    {
        mBuilder.nextBlock(_PREHASH_List);
        mBuilder.addUUID(_PREHASH_ID, e.id);
        mBuilder.addS32(_PREHASH_Time, e.time);
        mBuilder.addU32(_PREHASH_Flags, e.flags);
    }
    receive(build());

    XeParcel parcel;
    XeParcel::unpackAccessEntries(mReader, &parcel.mBanList);
    ASSERT_EQ(parcel.mBanList.size(), 2u);
    EXPECT_EQ(parcel.mBanList.at(kAgent).mTime, 300); // the later block replaces
    EXPECT_EQ(parcel.mBanList.at(kAgent).mFlags, 4u);
    EXPECT_EQ(parcel.mBanList.at(numbered(1)).mFlags, 2u);

    // Experience replies are not held to 24 per type.
    for (int i = 0; i < 24; ++i)
    {
        parcel.setExperienceKeyType(numbered(100 + i), 2);
    }
    parcel.unpackExperienceEntries(mReader, 2);
    EXPECT_EQ(parcel.getExperienceKeysOfType(2).size(), 26u);
}
} // namespace
