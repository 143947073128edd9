#pragma once

// The permission record every inventory item and world object carries: who
// created, owns, last owned it and its group, and five masks saying what the
// base (upper bound), owner, group, everyone and next owner may do. The
// record keeps the masks consistent after every change and converts itself
// to the legacy text block, a structured map and message fields.

#include "xeinventorytype.h"
#include "xeuuid.h"

#include <cstdint>
#include <istream>
#include <ostream>
#include <string>

class XeMessageBuilder;
class XeMessageReader;
class XeSD;

using PermissionMask = std::uint32_t;
using PermissionBit = std::uint32_t;

constexpr PermissionBit PERM_BIT_TRANSFER = 0x2000;
constexpr PermissionBit PERM_BIT_MODIFY = 0x4000;
constexpr PermissionBit PERM_BIT_COPY = 0x8000;
constexpr PermissionBit PERM_BIT_MOVE = 0x80000;
constexpr PermissionMask PERM_MASK_ALL = 0x7FFFFFFF;
constexpr PermissionMask PERM_MASK_NONE = 0;
constexpr PermissionMask PERM_MASK_ITEM = PERM_BIT_COPY | PERM_BIT_MODIFY | PERM_BIT_TRANSFER;

class XePermissions
{
public:
    // The longest legacy text line read; a longer one ends the reading.
    static constexpr std::size_t MAX_LINE_CHARS = 16383;
    static constexpr std::size_t MAX_TOKEN_CHARS = 255;

    // Every mask full, ids null; not normalised, so everyone may do anything.
    XePermissions();

    // Sets the ids and full masks, not normalised.
    void init(const XeUUID& creator, const XeUUID& owner, const XeUUID& last_owner, const XeUUID& group);
    // Sets the masks (with move on the base, and transfer when the base
    // lacks copy), then normalises.
    void initMasks(PermissionMask base, PermissionMask owner, PermissionMask everyone, PermissionMask group,
                   PermissionMask next);
    // Full masks (everyone without modify) for the types that always carry
    // them; false and no change for any other type.
    bool initMasks(XeInventoryType::EType type);

    const XeUUID& getCreator() const { return mCreator; }
    const XeUUID& getOwner() const { return mOwner; }
    const XeUUID& getLastOwner() const { return mLastOwner; }
    const XeUUID& getGroup() const { return mGroup; }
    bool isGroupOwned() const { return mIsGroupOwned; }
    // The owner, or the group of a group-owned record; false when neither.
    bool getOwnership(XeUUID& owner_id, bool& is_group_owned) const;

    // Plain setters for records that carry these apart (no normalisation).
    void setCreator(const XeUUID& creator) { mCreator = creator; }
    void setMaskNext(PermissionMask mask) { mMaskNextOwner = mask; }

    PermissionMask getMaskBase() const { return mMaskBase; }
    PermissionMask getMaskOwner() const { return mMaskOwner; }
    PermissionMask getMaskGroup() const { return mMaskGroup; }
    PermissionMask getMaskEveryone() const { return mMaskEveryone; }
    PermissionMask getMaskNextOwner() const { return mMaskNextOwner; }

    // Changes ownership when the agent may; a change of owner makes the
    // next-owner mask the base. False and no change when not allowed.
    bool setOwnerAndGroup(const XeUUID& agent, const XeUUID& owner, const XeUUID& group, bool is_atomic);

    // Gated mask changes; false and no change when the agent may not.
    bool setBaseBits(const XeUUID& agent, bool set, PermissionMask bits);
    bool setOwnerBits(const XeUUID& agent, bool set, PermissionMask bits);
    bool setGroupBits(const XeUUID& agent, const XeUUID& group, bool set, PermissionMask bits);
    bool setEveryoneBits(const XeUUID& agent, const XeUUID& group, bool set, PermissionMask bits);
    bool setNextOwnerBits(const XeUUID& agent, const XeUUID& group, bool set, PermissionMask bits);

    // Whether the requester (in the given group) may do the operation; a
    // null requester is the system and may do anything.
    bool allowOperationBy(PermissionBit op, const XeUUID& requester, const XeUUID& group = XeUUID()) const;

    // Narrows this record to what it shares with the other.
    void accumulate(const XePermissions& other);

    // Must match the simulator's sum: ids and four masks, not the next-owner
    // mask.
    std::uint32_t getChecksum() const;

    // "VMCT" with blanks for missing bits.
    static std::string maskToString(PermissionMask mask);

    bool exportLegacyStream(std::ostream& output) const;
    bool importLegacyStream(std::istream& input);

    // Adds the nine message fields to the builder's current block.
    void packMessage(XeMessageBuilder& msg) const;
    // Reads them as they are, without normalising.
    void unpackMessage(XeMessageReader& msg, const char* block, std::int32_t block_num = 0);

    bool operator==(const XePermissions& other) const;
    bool operator!=(const XePermissions& other) const { return !(*this == other); }

    friend XePermissions permissionsFromXeSD(const XeSD& value);

private:
    void fixOwnership() { mIsGroupOwned = mOwner.isZero() && mGroup.isNonZero(); }
    // Makes the masks consistent; see the step comments.
    void fix();
    // The gate shared by the group, everyone and next-owner setters.
    bool mayChangeSharedBits(const XeUUID& agent, const XeUUID& group) const;
    void readMaskLine(const std::string& keyword, const std::string& value);

    XeUUID mCreator;
    XeUUID mOwner;
    XeUUID mLastOwner;
    XeUUID mGroup;
    PermissionMask mMaskBase = PERM_MASK_ALL;
    PermissionMask mMaskOwner = PERM_MASK_ALL;
    PermissionMask mMaskEveryone = PERM_MASK_ALL;
    PermissionMask mMaskGroup = PERM_MASK_ALL;
    PermissionMask mMaskNextOwner = PERM_MASK_ALL;
    bool mIsGroupOwned = false;
};

XeSD permissionsToXeSD(const XePermissions& permissions);
XePermissions permissionsFromXeSD(const XeSD& value);

// Over a set of objects: whether copy, modify and transfer are granted by
// none, some or all of them.
class XeAggregatePermissions
{
public:
    enum EValue : std::uint8_t
    {
        AGG_EMPTY = 0,
        AGG_NONE = 1,
        AGG_SOME = 2,
        AGG_ALL = 3
    };

    XeAggregatePermissions() = default;

    EValue getValue(PermissionBit bit) const;
    void aggregate(const XeAggregatePermissions& other);
    // One byte: copy in bits 0-1, modify in 2-3, transfer in 4-5.
    void unpackMessage(XeMessageReader& msg, const char* block, const char* field,
                       std::int32_t block_num = 0);

private:
    static constexpr int SLOT_COPY = 0;
    static constexpr int SLOT_MODIFY = 1;
    static constexpr int SLOT_TRANSFER = 2;

    std::uint8_t mBits[3] = {AGG_EMPTY, AGG_EMPTY, AGG_EMPTY};
};
