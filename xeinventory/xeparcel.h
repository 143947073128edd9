#pragma once

// What the viewer knows of one land parcel: ownership, the parcel flags
// word, sale and pass settings, category, landing point, media and music,
// prim counts, access and ban lists and experience keys, with the message
// and structured forms the region reads and writes.

#include "xeframestopwatch.h"
#include "xesd.h"
#include "xetimer.h"
#include "xeuuid.h"
#include "xevector3.h"

#include <cstdint>
#include <map>
#include <string>

class XeMessageBuilder;
class XeMessageReader;

struct XeParcelAccessEntry
{
    XeUUID mID;
    // 0: permanent; otherwise when the entry expires, as the region says.
    std::int32_t mTime = 0;
    std::uint32_t mFlags = 0;
};

using XeParcelAccessMap = std::map<XeUUID, XeParcelAccessEntry>;

// Category codes 0 to 14; their names are the text form.
using ParcelCategory = std::int32_t;
ParcelCategory category_string_to_category(const std::string& name);

class XeParcel
{
public:
    static constexpr std::uint32_t FLAGS_DEFAULT = 0x7E00040B;
    static constexpr std::uint32_t FLAG_TERRAFORM = 0x10;
    static constexpr std::uint32_t FLAG_DAMAGE = 0x20;
    static constexpr std::uint32_t FLAG_CREATE_OBJECTS = 0x40;
    static constexpr std::uint32_t FLAG_GROUP_CREATE_OBJECTS = 0x04000000;
    static constexpr std::int32_t MAX_ACCESS_ENTRIES = 300;
    static constexpr std::int32_t MAX_EXPERIENCES_PER_TYPE = 24;
    static constexpr const char* LEGACY_MEDIA_TYPE = "video/vnd.outervale.qt.legacy";

    XeParcel();
    virtual ~XeParcel() = default;

    void init(const XeUUID& owner_id, bool modify, bool terraform, bool damage, std::int64_t claim_date,
              std::int32_t claim_price, std::int32_t rent_price, std::int32_t area,
              std::int32_t sim_object_limit, float prim_bonus, bool group_owned);

    virtual void setLocalID(std::int32_t local_id) { mLocalID = local_id; }
    virtual void setArea(std::int32_t area, std::int32_t sim_object_limit);

    bool isPublic() const { return mOwnerID.isZero(); }
    bool allowModifyBy(const XeUUID& agent_id, const XeUUID& group_id) const;
    XeVector3 centre() const;
    std::int32_t totalRent() const;

    // Names and URLs keep printable ASCII only; other bytes become "?".
    void setName(const std::string& name);
    void setDesc(const std::string& desc);
    void setMusicURL(const std::string& url);
    void setMediaURL(const std::string& url);
    void setMediaDesc(const std::string& desc);
    // An empty type with a media URL becomes the legacy media type.
    void setMediaType(const std::string& type);
    void setMediaCurrentURL(const std::string& url);
    void setMediaWidth(std::int32_t width) { mMediaWidth = width; }
    void setMediaHeight(std::int32_t height) { mMediaHeight = height; }
    void setParcelFlag(std::uint32_t flag, bool on);

    // Refused (false, no change) when the list is full, the agent is the
    // owner, or a stronger entry for the agent exists.
    bool addToAccessList(const XeUUID& agent_id, std::int32_t time);
    bool addToBanList(const XeUUID& agent_id, std::int32_t time);
    bool removeFromAccessList(const XeUUID& agent_id);
    bool removeFromBanList(const XeUUID& agent_id);

    // Type 0 removes; at most 24 experiences per nonzero type.
    void setExperienceKeyType(const XeUUID& experience_id, std::int32_t type);
    XeParcelAccessMap getExperienceKeysOfType(std::int32_t type) const;
    void clearExperienceKeysOfType(std::int32_t type);

    // The editable properties, into the current block of the message being
    // built.
    void packMessage(XeMessageBuilder& msg) const;
    void packMessage(XeSD& msg) const;
    // Block 0 of "ParcelData", "MediaData" and "MediaLinkSharing" of the
    // message being read.
    void unpackMessage(XeMessageReader& msg);
    // Every "List" block into `list`, replacing entries of the same id.
    static void unpackAccessEntries(XeMessageReader& msg, XeParcelAccessMap* list);
    void unpackExperienceEntries(XeMessageReader& msg, std::int32_t type);

    static std::string categoryToString(ParcelCategory category);
    static std::string categoryToUIString(ParcelCategory category);

    // Fields the parcel manager fills directly.
    XeUUID mID;
    XeUUID mOwnerID;
    XeUUID mGroupID;
    bool mGroupOwned = false;
    XeUUID mSecondID;
    bool mSecondFlag = false;
    std::int32_t mStatus = -1;
    ParcelCategory mCategory = 0;
    XeUUID mAuthBuyerID;
    XeUUID mSnapshotID;
    XeVector3 mUserLocation{0.f, 0.f, 0.f};
    XeVector3 mUserLookAt{0.f, 0.f, 0.f};
    std::int32_t mLandingType = 1;
    bool mSeeAVs = true;
    bool mSoundFieldsPresent = false;
    XeFrameStopwatch mFirstTimer;
    XeTimer mSecondTimer;
    std::uint32_t mReservedWord = 0;
    std::uint32_t mAuctionID = 0;
    bool mThirdFlag = false;
    std::int64_t mClaimDate = 0;
    std::int32_t mClaimPrice = 0;
    std::int32_t mRentPrice = 0;
    std::int32_t mArea = 0;
    float mDiscountRate = 1.f;
    float mReservedReal = 512.f;
    std::uint32_t mParcelFlags = FLAGS_DEFAULT | FLAG_CREATE_OBJECTS;
    std::int32_t mSalePrice = 10000;
    std::string mName;
    std::string mDesc;
    std::string mMusicURL;
    std::string mMediaURL;
    std::string mMediaDesc;
    std::string mMediaType;
    std::int32_t mMediaWidth = 0;
    std::int32_t mMediaHeight = 0;
    std::uint8_t mMediaAutoScale = 0;
    std::uint8_t mMediaLoop = 1;
    std::string mMediaCurrentURL;
    XeUUID mMediaID;
    std::uint8_t mMediaAllowNavigate = 1;
    std::uint8_t mMediaPreventCameraZoom = 0;
    float mMediaURLTimeout = 0.f;
    std::int32_t mPassPrice = 10;
    float mPassHours = 1.f;
    XeVector3 mAABBMin{1000.f, 1000.f, 1000.f};
    XeVector3 mAABBMax{-1000.f, -1000.f, -1000.f};
    std::int32_t mMaxPrims = 0;
    std::int32_t mSimWideTotalPrims = 0;
    std::int32_t mSimWideMaxPrims = 0;
    std::int32_t mOwnerPrims = 0;
    std::int32_t mGroupPrims = 0;
    std::int32_t mOtherPrims = 0;
    std::int32_t mSelectedPrims = 0;
    std::int32_t mReservedCount = 0;
    float mPrimBonus = 1.f;
    std::int32_t mOtherCleanTime = 0;
    bool mRegionPushOverride = false;
    bool mRegionDenyAnonymous = false;
    bool mRegionDenyAgeUnverified = false;
    bool mRegionAllowAccessOverride = false;
    bool mRegionAllowEnvironmentOverride = false;
    bool mGroupAVSounds = true;
    bool mAnyAVSounds = true;
    bool mObscureMediaOnPrims = false;
    std::int32_t mEnvironmentVersion = -2;
    std::int32_t mLocalID = -1;
    XeUUID mThirdID;
    XeUUID mFourthID;
    XeUUID mRegionID;
    XeParcelAccessMap mAccessList;
    XeParcelAccessMap mBanList;
    XeParcelAccessMap mThirdList;
    XeParcelAccessMap mFourthList;
    std::map<XeUUID, std::int32_t> mExperienceKeys;

private:
    bool addToList(XeParcelAccessMap& list, const XeUUID& agent_id, std::int32_t time);
    static bool removeFromList(XeParcelAccessMap& list, const XeUUID& agent_id);
};
