#include "xeparcel.h"

#include "message_prehash.h"
#include "xeerror.h"
#include "xemathsd.h"
#include "xemessagebuilder.h"
#include "xemessagereader.h"
#include "xeunicode.h"

#include <array>
#include <cmath>
#include <iterator>

namespace
{
struct CategoryName
{
    const char* name;
    const char* uiName;
};

constexpr std::array<CategoryName, 15> kCategories = {{
    {"none", "None"},
    {"marrow", "Marrow Location"},
    {"adult", "Adult"},
    {"arts", "Arts and Culture"},
    {"store", "Business"},
    {"educational", "Educational"},
    {"game", "Gaming"},
    {"gather", "Hangout"},
    {"newcomer", "Newcomer Friendly"},
    {"park", "Parks and Nature"},
    {"home", "Residential"},
    {"shopping", "Shopping"},
    {"stage", "Stage"},
    {"other", "Other"},
    {"rental", "Rental"},
}};

// Control characters and every byte of 128 or above become "?".
std::string printableBytes(std::string value)
{
    for (char& c : value)
    {
        if (static_cast<signed char>(c) < 32)
        {
            c = '?';
        }
    }
    return value;
}

std::string utf8RoundTrip(const std::string& value)
{
    return wstring_to_utf8(utf8_to_wstring(value));
}

std::int32_t maxPrims(std::int32_t area, std::int32_t sim_object_limit)
{
    // The product wraps as the region's 32-bit arithmetic does.
    const auto product = static_cast<std::int32_t>(static_cast<std::uint32_t>(area) *
                                                   static_cast<std::uint32_t>(sim_object_limit));
    return static_cast<std::int32_t>(static_cast<float>(product) * (1.f / 65536.f));
}

std::string readString(XeMessageReader& msg, const char* block, const char* var)
{
    std::string value;
    msg.getString(block, var, value);
    return value;
}
} // namespace

ParcelCategory category_string_to_category(const std::string& name)
{
    for (std::size_t i = 0; i < kCategories.size(); ++i)
    {
        if (name == kCategories[i].name)
        {
            return static_cast<ParcelCategory>(i);
        }
    }
    XE_WARNS() << "Parcel category outside of possibilities " << name;
    return 0;
}

std::string XeParcel::categoryToString(ParcelCategory category)
{
    if (category < 0 || category >= static_cast<ParcelCategory>(kCategories.size()))
    {
        return "none";
    }
    return kCategories[static_cast<std::size_t>(category)].name;
}

std::string XeParcel::categoryToUIString(ParcelCategory category)
{
    if (category < 0 || category >= static_cast<ParcelCategory>(kCategories.size()))
    {
        return "Any";
    }
    return kCategories[static_cast<std::size_t>(category)].uiName;
}

XeParcel::XeParcel()
{
    init(XeUUID::null, true, false, false, 0, 0, 0, 0, 0, 1.f, false);
}

void XeParcel::init(const XeUUID& owner_id, bool modify, bool terraform, bool damage, std::int64_t claim_date,
                    std::int32_t claim_price, std::int32_t rent_price, std::int32_t area,
                    std::int32_t sim_object_limit, float prim_bonus, bool group_owned)
{
    mID = XeUUID::null;
    mOwnerID = owner_id;
    mGroupOwned = group_owned;
    mClaimDate = claim_date;
    mClaimPrice = claim_price;
    mRentPrice = rent_price;
    mArea = area;
    mDiscountRate = 1.f;
    mReservedReal = 512.f;
    mReservedWord = 0;
    mAuctionID = 0;
    mThirdFlag = false;
    mStatus = -1;
    mCategory = 0;
    mAuthBuyerID = XeUUID::null;
    mMediaID = XeUUID::null;
    mGroupID = XeUUID::null;
    mUserLookAt = XeVector3(0.f, 0.f, 0.f);
    mLandingType = 1;
    mSeeAVs = true;
    mSoundFieldsPresent = false;
    mFirstTimer.resetWithExpiry(0.f);
    mFirstTimer.stop();
    mSalePrice = 10000;
    mParcelFlags = FLAGS_DEFAULT | (modify ? FLAG_CREATE_OBJECTS : 0u) | (terraform ? FLAG_TERRAFORM : 0u) |
                   (damage ? FLAG_DAMAGE : 0u);
    setName("");
    setDesc("");
    setMusicURL("");
    setMediaURL("");
    setMediaDesc("");
    setMediaType("");
    setMediaCurrentURL("");
    mMediaWidth = 0;
    mMediaHeight = 0;
    mMediaAutoScale = 0;
    mMediaLoop = 1;
    mMediaAllowNavigate = 1;
    mMediaPreventCameraZoom = 0;
    mMediaURLTimeout = 0.f;
    mPassPrice = 10;
    mPassHours = 1.f;
    mAABBMin = XeVector3(1000.f, 1000.f, 1000.f);
    mAABBMax = XeVector3(-1000.f, -1000.f, -1000.f);
    mMaxPrims = maxPrims(area, sim_object_limit);
    mSimWideTotalPrims = 0;
    mSimWideMaxPrims = 0;
    mOwnerPrims = 0;
    mGroupPrims = 0;
    mOtherPrims = 0;
    mSelectedPrims = 0;
    mReservedCount = 0;
    mOtherCleanTime = 0;
    mPrimBonus = prim_bonus;
    mRegionPushOverride = false;
    mRegionDenyAnonymous = false;
    mRegionDenyAgeUnverified = false;
    mRegionAllowEnvironmentOverride = false;
    mGroupAVSounds = true;
    mAnyAVSounds = true;
    mObscureMediaOnPrims = false;
    mEnvironmentVersion = -2;
    mLocalID = -1;
}

void XeParcel::setArea(std::int32_t area, std::int32_t sim_object_limit)
{
    mArea = area;
    mMaxPrims = maxPrims(area, sim_object_limit);
}

bool XeParcel::allowModifyBy(const XeUUID& agent_id, const XeUUID& group_id) const
{
    if (agent_id.isZero() || mOwnerID.isZero() || agent_id == mOwnerID)
    {
        return true;
    }
    if (mParcelFlags & FLAG_CREATE_OBJECTS)
    {
        return true;
    }
    if ((mParcelFlags & FLAG_GROUP_CREATE_OBJECTS) && group_id.isNonZero())
    {
        return group_id == mGroupID;
    }
    return false;
}

XeVector3 XeParcel::centre() const
{
    return XeVector3((mAABBMin.x + mAABBMax.x) * 0.5f, (mAABBMin.y + mAABBMax.y) * 0.5f, 0.f);
}

std::int32_t XeParcel::totalRent() const
{
    return static_cast<std::int32_t>(std::floor(
        static_cast<float>(mArea) * static_cast<float>(mRentPrice) * (1.f - mDiscountRate) + 0.5f));
}

void XeParcel::setName(const std::string& name)
{
    mName = printableBytes(name);
}

void XeParcel::setDesc(const std::string& desc)
{
    mDesc = utf8RoundTrip(desc);
}

void XeParcel::setMusicURL(const std::string& url)
{
    mMusicURL = printableBytes(url);
}

void XeParcel::setMediaURL(const std::string& url)
{
    mMediaURL = printableBytes(url);
}

void XeParcel::setMediaDesc(const std::string& desc)
{
    mMediaDesc = utf8RoundTrip(desc);
}

void XeParcel::setMediaType(const std::string& type)
{
    mMediaType = utf8RoundTrip(type);
    if (mMediaType.empty() && !mMediaURL.empty())
    {
        setMediaType(LEGACY_MEDIA_TYPE);
    }
}

void XeParcel::setMediaCurrentURL(const std::string& url)
{
    mMediaCurrentURL = printableBytes(url);
}

void XeParcel::setParcelFlag(std::uint32_t flag, bool on)
{
    if (on)
    {
        mParcelFlags |= flag;
    }
    else
    {
        mParcelFlags &= ~flag;
    }
}

bool XeParcel::addToAccessList(const XeUUID& agent_id, std::int32_t time)
{
    return addToList(mAccessList, agent_id, time);
}

bool XeParcel::addToBanList(const XeUUID& agent_id, std::int32_t time)
{
    return addToList(mBanList, agent_id, time);
}

bool XeParcel::addToList(XeParcelAccessMap& list, const XeUUID& agent_id, std::int32_t time)
{
    if (list.size() >= static_cast<std::size_t>(MAX_ACCESS_ENTRIES) || agent_id == mOwnerID)
    {
        return false;
    }
    if (const auto it = list.find(agent_id); it != list.end())
    {
        // A temporary entry never replaces a permanent or longer one.
        if (time != 0 && (it->second.mTime == 0 || it->second.mTime >= time))
        {
            return false;
        }
        list.erase(it);
    }
    list[agent_id] = XeParcelAccessEntry{agent_id, time, 0};
    return true;
}

bool XeParcel::removeFromAccessList(const XeUUID& agent_id)
{
    return removeFromList(mAccessList, agent_id);
}

bool XeParcel::removeFromBanList(const XeUUID& agent_id)
{
    return removeFromList(mBanList, agent_id);
}

bool XeParcel::removeFromList(XeParcelAccessMap& list, const XeUUID& agent_id)
{
    return list.erase(agent_id) > 0;
}

void XeParcel::setExperienceKeyType(const XeUUID& experience_id, std::int32_t type)
{
    if (type == 0)
    {
        mExperienceKeys.erase(experience_id);
        return;
    }
    const auto count = std::count_if(mExperienceKeys.begin(), mExperienceKeys.end(),
                                     [type](const auto& entry) { return entry.second == type; });
    if (count < MAX_EXPERIENCES_PER_TYPE)
    {
        mExperienceKeys[experience_id] = type;
    }
}

XeParcelAccessMap XeParcel::getExperienceKeysOfType(std::int32_t type) const
{
    XeParcelAccessMap keys;
    for (const auto& [id, key_type] : mExperienceKeys)
    {
        if (key_type == type)
        {
            keys[id] = XeParcelAccessEntry{id, 0, 0};
        }
    }
    return keys;
}

void XeParcel::clearExperienceKeysOfType(std::int32_t type)
{
    std::erase_if(mExperienceKeys, [type](const auto& entry) { return entry.second == type; });
}

void XeParcel::packMessage(XeMessageBuilder& msg) const
{
    msg.addU32(_PREHASH_ParcelFlags, mParcelFlags);
    msg.addS32(_PREHASH_SalePrice, mSalePrice);
    msg.addString(_PREHASH_Name, mName);
    msg.addString(_PREHASH_Desc, mDesc);
    msg.addString(_PREHASH_MusicURL, mMusicURL);
    msg.addString(_PREHASH_MediaURL, mMediaURL);
    msg.addU8(_PREHASH_MediaAutoScale, mMediaAutoScale);
    msg.addUUID(_PREHASH_MediaID, mMediaID);
    msg.addUUID(_PREHASH_GroupID, mGroupID);
    msg.addS32(_PREHASH_PassPrice, mPassPrice);
    msg.addF32(_PREHASH_PassHours, mPassHours);
    msg.addU8(_PREHASH_Category, static_cast<std::uint8_t>(mCategory));
    msg.addUUID(_PREHASH_AuthBuyerID, mAuthBuyerID);
    msg.addUUID(_PREHASH_SnapshotID, mSnapshotID);
    msg.addVector3(_PREHASH_UserLocation, mUserLocation);
    msg.addVector3(_PREHASH_UserLookAt, mUserLookAt);
    msg.addU8(_PREHASH_LandingType, static_cast<std::uint8_t>(mLandingType));
}

void XeParcel::packMessage(XeSD& msg) const
{
    msg["local_id"] = static_cast<XeSD::Integer>(mLocalID);
    msg["parcel_flags"] = XeSD::Binary{
        static_cast<std::uint8_t>(mParcelFlags >> 24), static_cast<std::uint8_t>(mParcelFlags >> 16),
        static_cast<std::uint8_t>(mParcelFlags >> 8), static_cast<std::uint8_t>(mParcelFlags)};
    msg["sale_price"] = static_cast<XeSD::Integer>(mSalePrice);
    msg["name"] = mName;
    msg["description"] = mDesc;
    msg["music_url"] = mMusicURL;
    msg["media_url"] = mMediaURL;
    msg["media_desc"] = mMediaDesc;
    msg["media_type"] = mMediaType;
    msg["media_width"] = static_cast<XeSD::Integer>(mMediaWidth);
    msg["media_height"] = static_cast<XeSD::Integer>(mMediaHeight);
    msg["auto_scale"] = static_cast<XeSD::Integer>(mMediaAutoScale);
    msg["media_loop"] = static_cast<XeSD::Integer>(mMediaLoop);
    msg["media_current_url"] = mMediaCurrentURL;
    msg["obscure_media"] = false;
    msg["obscure_music"] = false;
    msg["media_id"] = mMediaID;
    msg["media_allow_navigate"] = static_cast<XeSD::Integer>(mMediaAllowNavigate);
    msg["media_prevent_camera_zoom"] = static_cast<XeSD::Integer>(mMediaPreventCameraZoom);
    msg["media_url_timeout"] = static_cast<XeSD::Real>(mMediaURLTimeout);
    msg["group_id"] = mGroupID;
    msg["pass_price"] = static_cast<XeSD::Integer>(mPassPrice);
    msg["pass_hours"] = static_cast<XeSD::Real>(mPassHours);
    msg["category"] = static_cast<XeSD::Integer>(static_cast<std::uint8_t>(mCategory));
    msg["auth_buyer_id"] = mAuthBuyerID;
    msg["snapshot_id"] = mSnapshotID;
    msg["user_location"] = xeVector3ToSD(mUserLocation);
    msg["user_look_at"] = xeVector3ToSD(mUserLookAt);
    msg["landing_type"] = static_cast<XeSD::Integer>(static_cast<std::uint8_t>(mLandingType));
    msg["see_avs"] = mSeeAVs;
    msg["group_av_sounds"] = mGroupAVSounds;
    msg["any_av_sounds"] = mAnyAVSounds;
    msg["obscure_moap"] = mObscureMediaOnPrims;
}

void XeParcel::unpackMessage(XeMessageReader& msg)
{
    msg.getU32(_PREHASH_ParcelData, _PREHASH_ParcelFlags, mParcelFlags);
    msg.getS32(_PREHASH_ParcelData, _PREHASH_SalePrice, mSalePrice);
    setName(readString(msg, _PREHASH_ParcelData, _PREHASH_Name));
    setDesc(readString(msg, _PREHASH_ParcelData, _PREHASH_Desc));
    setMusicURL(readString(msg, _PREHASH_ParcelData, _PREHASH_MusicURL));
    setMediaURL(readString(msg, _PREHASH_ParcelData, _PREHASH_MediaURL));

    bool see_avs = true;
    bool any_av_sounds = true;
    bool group_av_sounds = true;
    const bool sound_fields = msg.getSize(_PREHASH_ParcelData, _PREHASH_SeeAVs) > 0 &&
                              msg.getSize(_PREHASH_ParcelData, _PREHASH_GroupAVSounds) > 0 &&
                              msg.getSize(_PREHASH_ParcelData, _PREHASH_AnyAVSounds) > 0;
    if (sound_fields)
    {
        msg.getBOOL(_PREHASH_ParcelData, _PREHASH_SeeAVs, see_avs);
        msg.getBOOL(_PREHASH_ParcelData, _PREHASH_AnyAVSounds, any_av_sounds);
        msg.getBOOL(_PREHASH_ParcelData, _PREHASH_GroupAVSounds, group_av_sounds);
    }
    mSeeAVs = see_avs;
    mAnyAVSounds = any_av_sounds;
    mGroupAVSounds = group_av_sounds;
    mSoundFieldsPresent = sound_fields;

    msg.getU8(_PREHASH_ParcelData, _PREHASH_MediaAutoScale, mMediaAutoScale);
    msg.getUUID(_PREHASH_ParcelData, _PREHASH_MediaID, mMediaID);
    msg.getUUID(_PREHASH_ParcelData, _PREHASH_GroupID, mGroupID);
    msg.getS32(_PREHASH_ParcelData, _PREHASH_PassPrice, mPassPrice);
    msg.getF32(_PREHASH_ParcelData, _PREHASH_PassHours, mPassHours);
    std::uint8_t category = 0;
    msg.getU8(_PREHASH_ParcelData, _PREHASH_Category, category);
    mCategory = category;
    msg.getUUID(_PREHASH_ParcelData, _PREHASH_AuthBuyerID, mAuthBuyerID);
    msg.getUUID(_PREHASH_ParcelData, _PREHASH_SnapshotID, mSnapshotID);
    msg.getVector3(_PREHASH_ParcelData, _PREHASH_UserLocation, mUserLocation);
    msg.getVector3(_PREHASH_ParcelData, _PREHASH_UserLookAt, mUserLookAt);
    std::uint8_t landing_type = 0;
    msg.getU8(_PREHASH_ParcelData, _PREHASH_LandingType, landing_type);
    mLandingType = landing_type;

    if (msg.getNumberOfBlocks(_PREHASH_MediaData) > 0)
    {
        setMediaDesc(readString(msg, _PREHASH_MediaData, _PREHASH_MediaDesc));
        setMediaType(readString(msg, _PREHASH_MediaData, _PREHASH_MediaType));
        msg.getS32(_PREHASH_MediaData, _PREHASH_MediaWidth, mMediaWidth);
        msg.getS32(_PREHASH_MediaData, _PREHASH_MediaHeight, mMediaHeight);
        msg.getU8(_PREHASH_MediaData, _PREHASH_MediaLoop, mMediaLoop);
    }
    else
    {
        setMediaType(LEGACY_MEDIA_TYPE);
        setMediaDesc("No Description available without Server Upgrade");
        mMediaLoop = 1;
    }

    if (msg.getNumberOfBlocks(_PREHASH_MediaLinkSharing) > 0)
    {
        setMediaCurrentURL(readString(msg, _PREHASH_MediaLinkSharing, _PREHASH_MediaCurrentURL));
        msg.getU8(_PREHASH_MediaLinkSharing, _PREHASH_MediaAllowNavigate, mMediaAllowNavigate);
        msg.getU8(_PREHASH_MediaLinkSharing, _PREHASH_MediaPreventCameraZoom, mMediaPreventCameraZoom);
        msg.getF32(_PREHASH_MediaLinkSharing, _PREHASH_MediaURLTimeout, mMediaURLTimeout);
    }
    else
    {
        setMediaCurrentURL("");
    }
}

void XeParcel::unpackAccessEntries(XeMessageReader& msg, XeParcelAccessMap* list)
{
    if (!list)
    {
        return;
    }
    const std::int32_t count = msg.getNumberOfBlocks(_PREHASH_List);
    for (std::int32_t i = 0; i < count; ++i)
    {
        XeParcelAccessEntry entry;
        msg.getUUID(_PREHASH_List, _PREHASH_ID, entry.mID, i);
        msg.getS32(_PREHASH_List, _PREHASH_Time, entry.mTime, i);
        msg.getU32(_PREHASH_List, _PREHASH_Flags, entry.mFlags, i);
        if (entry.mID.isNonZero())
        {
            (*list)[entry.mID] = entry;
        }
    }
}

void XeParcel::unpackExperienceEntries(XeMessageReader& msg, std::int32_t type)
{
    const std::int32_t count = msg.getNumberOfBlocks(_PREHASH_List);
    for (std::int32_t i = 0; i < count; ++i)
    {
        XeUUID id;
        msg.getUUID(_PREHASH_List, _PREHASH_ID, id, i);
        if (id.isNonZero())
        {
            mExperienceKeys[id] = type;
        }
    }
}
