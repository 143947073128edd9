#include "xepermissions.h"

#include "xeerror.h"
#include "xelegacytext.h"
#include "xemessagebuilder.h"
#include "xemessagereader.h"
#include "xemessagestringtable.h"
#include "xesd.h"

#include <cstdio>

namespace
{
std::string hexMask(PermissionMask mask)
{
    char text[16];
    std::snprintf(text, sizeof(text), "%08x", mask);
    return text;
}
} // namespace

XePermissions::XePermissions()
{
    fixOwnership();
}

void XePermissions::init(const XeUUID& creator, const XeUUID& owner, const XeUUID& last_owner,
                         const XeUUID& group)
{
    mCreator = creator;
    mOwner = owner;
    mLastOwner = last_owner;
    mGroup = group;
    mMaskBase = mMaskOwner = mMaskEveryone = mMaskGroup = mMaskNextOwner = PERM_MASK_ALL;
    fixOwnership();
}

void XePermissions::initMasks(PermissionMask base, PermissionMask owner, PermissionMask everyone,
                              PermissionMask group, PermissionMask next)
{
    mMaskBase = base | PERM_BIT_MOVE;
    if ((base & PERM_BIT_COPY) == 0)
    {
        mMaskBase |= PERM_BIT_TRANSFER;
    }
    mMaskOwner = owner;
    mMaskEveryone = everyone;
    mMaskGroup = group;
    mMaskNextOwner = next != 0 ? next | PERM_BIT_MOVE : 0;
    fix();
}

bool XePermissions::initMasks(XeInventoryType::EType type)
{
    if (!XeInventoryType::isAlwaysFullPermissions(type))
    {
        return false;
    }
    mMaskBase = mMaskOwner = mMaskGroup = mMaskNextOwner = PERM_MASK_ALL;
    mMaskEveryone = PERM_MASK_ALL & ~PERM_BIT_MODIFY;
    return true;
}

void XePermissions::fix()
{
    // The owner never exceeds the base, nor does the next owner.
    mMaskOwner &= mMaskBase;
    mMaskNextOwner &= mMaskBase;
    // The group never exceeds the owner; everyone never gets modify.
    mMaskGroup &= mMaskOwner;
    mMaskEveryone &= mMaskOwner & ~PERM_BIT_MODIFY;
    // What cannot be transferred must not be copied by others, unless the
    // group owns it.
    if ((mMaskBase & PERM_BIT_TRANSFER) == 0 && !mIsGroupOwned)
    {
        mMaskGroup &= ~PERM_BIT_COPY;
        mMaskEveryone &= ~PERM_BIT_COPY;
    }
}

bool XePermissions::getOwnership(XeUUID& owner_id, bool& is_group_owned) const
{
    if (mOwner.isNonZero())
    {
        owner_id = mOwner;
        is_group_owned = false;
        return true;
    }
    if (mIsGroupOwned)
    {
        owner_id = mGroup;
        is_group_owned = true;
        return true;
    }
    return false;
}

bool XePermissions::setOwnerAndGroup(const XeUUID& agent, const XeUUID& owner, const XeUUID& group,
                                     bool is_atomic)
{
    const bool allowed = agent.isZero() || mOwner.isZero() ||
                         (agent == mOwner && (owner == mOwner || (mMaskOwner & PERM_BIT_TRANSFER) != 0));
    if (!allowed)
    {
        return false;
    }

    if (mLastOwner.isZero() || (mOwner.isNonZero() && owner != mLastOwner))
    {
        mLastOwner = mOwner;
    }
    if (owner != mOwner || (mOwner.isZero() && owner.isZero() && group != mGroup))
    {
        // A new owner gets what the next-owner mask allows.
        mMaskBase = mMaskNextOwner;
        mOwner = owner;
        if (is_atomic && (mMaskNextOwner & PERM_BIT_COPY) == 0)
        {
            mMaskBase |= PERM_BIT_TRANSFER;
        }
    }
    mGroup = group;
    fixOwnership();
    mMaskBase |= PERM_BIT_MOVE;
    if (mMaskNextOwner != 0)
    {
        mMaskNextOwner |= PERM_BIT_MOVE;
    }
    fix();
    return true;
}

namespace
{
PermissionMask applyBits(PermissionMask mask, bool set, PermissionMask bits)
{
    return set ? mask | bits : mask & ~bits;
}
} // namespace

bool XePermissions::mayChangeSharedBits(const XeUUID& agent, const XeUUID& group) const
{
    return agent.isZero() || agent == mOwner || (group == mGroup && mGroup.isNonZero());
}

bool XePermissions::setBaseBits(const XeUUID& agent, bool set, PermissionMask bits)
{
    if (agent.isNonZero())
    {
        return false;
    }
    mMaskBase = applyBits(mMaskBase, set, bits);
    fix();
    return true;
}

bool XePermissions::setOwnerBits(const XeUUID& agent, bool set, PermissionMask bits)
{
    if (agent.isNonZero() && agent != mOwner)
    {
        return false;
    }
    mMaskOwner = applyBits(mMaskOwner, set, bits);
    fix();
    return true;
}

bool XePermissions::setGroupBits(const XeUUID& agent, const XeUUID& group, bool set, PermissionMask bits)
{
    if (!mayChangeSharedBits(agent, group))
    {
        return false;
    }
    mMaskGroup = applyBits(mMaskGroup, set, bits);
    fix();
    return true;
}

bool XePermissions::setEveryoneBits(const XeUUID& agent, const XeUUID& group, bool set, PermissionMask bits)
{
    if (!mayChangeSharedBits(agent, group))
    {
        return false;
    }
    mMaskEveryone = applyBits(mMaskEveryone, set, bits);
    fix();
    return true;
}

bool XePermissions::setNextOwnerBits(const XeUUID& agent, const XeUUID& group, bool set, PermissionMask bits)
{
    if (!mayChangeSharedBits(agent, group))
    {
        return false;
    }
    mMaskNextOwner = applyBits(mMaskNextOwner, set, bits);
    // A next owner who cannot copy may at least pass the thing on.
    if ((mMaskNextOwner & PERM_BIT_COPY) == 0)
    {
        mMaskNextOwner |= PERM_BIT_TRANSFER;
    }
    fix();
    return true;
}

bool XePermissions::allowOperationBy(PermissionBit op, const XeUUID& requester, const XeUUID& group) const
{
    if (requester.isZero())
    {
        return true;
    }
    if (mIsGroupOwned && requester == mGroup)
    {
        return (mMaskOwner & op) != 0;
    }
    if (!mIsGroupOwned && requester == mOwner)
    {
        return (mMaskOwner & op) != 0;
    }
    if (mGroup.isNonZero() && mGroup == group)
    {
        return (mMaskGroup & op) != 0 || (mMaskEveryone & op) != 0;
    }
    return (mMaskEveryone & op) != 0;
}

void XePermissions::accumulate(const XePermissions& other)
{
    for (auto [mine, theirs] : {std::pair{&mCreator, &other.mCreator}, std::pair{&mOwner, &other.mOwner},
                                std::pair{&mLastOwner, &other.mLastOwner}, std::pair{&mGroup, &other.mGroup}})
    {
        if (*mine != *theirs)
        {
            mine->clear();
        }
    }
    mMaskBase &= other.mMaskBase;
    mMaskOwner &= other.mMaskOwner;
    mMaskGroup &= other.mMaskGroup;
    mMaskEveryone &= other.mMaskEveryone;
    mMaskNextOwner &= other.mMaskNextOwner;
    fix();
}

std::uint32_t XePermissions::getChecksum() const
{
    // Unsigned arithmetic wraps, as the simulator's sum does.
    return mCreator.checksum32() + mOwner.checksum32() + mLastOwner.checksum32() + mGroup.checksum32() +
           mMaskBase + mMaskOwner + mMaskGroup + mMaskEveryone;
}

std::string XePermissions::maskToString(PermissionMask mask)
{
    std::string text = "    ";
    text[0] = (mask & PERM_BIT_MOVE) ? 'V' : ' ';
    text[1] = (mask & PERM_BIT_MODIFY) ? 'M' : ' ';
    text[2] = (mask & PERM_BIT_COPY) ? 'C' : ' ';
    text[3] = (mask & PERM_BIT_TRANSFER) ? 'T' : ' ';
    return text;
}

bool XePermissions::exportLegacyStream(std::ostream& output) const
{
    output << "\tpermissions 0\n\t{\n";
    output << "\t\tbase_mask\t" << hexMask(mMaskBase) << "\n";
    output << "\t\towner_mask\t" << hexMask(mMaskOwner) << "\n";
    output << "\t\tgroup_mask\t" << hexMask(mMaskGroup) << "\n";
    output << "\t\teveryone_mask\t" << hexMask(mMaskEveryone) << "\n";
    output << "\t\tnext_owner_mask\t" << hexMask(mMaskNextOwner) << "\n";
    output << "\t\tcreator_id\t" << mCreator << "\n";
    output << "\t\towner_id\t" << mOwner << "\n";
    output << "\t\tlast_owner_id\t" << mLastOwner << "\n";
    output << "\t\tgroup_id\t" << mGroup << "\n";
    if (mIsGroupOwned)
    {
        output << "\t\tgroup_owned\t1\n";
    }
    output << "\t}\n";
    return true;
}

void XePermissions::readMaskLine(const std::string& keyword, const std::string& value)
{
    std::optional<std::uint32_t> parsed = xe_parse_hex_u32(value);
    if (!parsed)
    {
        // The reset value, never an unset one.
        XE_WARNS() << "bad value '" << value << "' for " << keyword << " in permissions import";
        parsed = PERM_MASK_ALL;
    }
    const PermissionMask mask = *parsed;
    if (keyword == "creator_mask")
    {
        // The older form of the base mask.
        mMaskBase = mask | PERM_BIT_MOVE;
        if ((mask & PERM_BIT_COPY) == 0)
        {
            mMaskBase |= PERM_BIT_TRANSFER;
        }
        if (mMaskNextOwner != 0)
        {
            mMaskNextOwner |= PERM_BIT_MOVE;
        }
    }
    else if (keyword == "base_mask")
    {
        mMaskBase = mask;
    }
    else if (keyword == "owner_mask")
    {
        mMaskOwner = mask;
    }
    else if (keyword == "group_mask")
    {
        mMaskGroup = mask;
    }
    else if (keyword == "everyone_mask")
    {
        mMaskEveryone = mask;
    }
    else
    {
        mMaskNextOwner = mask;
    }
}

bool XePermissions::importLegacyStream(std::istream& input)
{
    init(XeUUID(), XeUUID(), XeUUID(), XeUUID());
    std::string line;
    std::string keyword;
    std::string value;
    while (xe_next_legacy_field(input, MAX_LINE_CHARS, MAX_TOKEN_CHARS, line, keyword, value))
    {
        if (keyword == "creator_mask" || keyword == "base_mask" || keyword == "owner_mask" ||
            keyword == "group_mask" || keyword == "everyone_mask" || keyword == "next_owner_mask")
        {
            readMaskLine(keyword, value);
        }
        else if (keyword == "creator_id")
        {
            mCreator.set(value);
        }
        else if (keyword == "owner_id")
        {
            mOwner.set(value);
        }
        else if (keyword == "last_owner_id")
        {
            mLastOwner.set(value);
        }
        else if (keyword == "group_id")
        {
            mGroup.set(value);
        }
        else if (keyword == "group_owned")
        {
            const std::optional<std::int32_t> flag = xe_parse_s32(value);
            if (!flag)
            {
                XE_WARNS() << "bad value '" << value << "' for group_owned in permissions import";
            }
            mIsGroupOwned = flag.value_or(0) != 0;
        }
        else
        {
            XE_INFOS() << "unknown keyword " << keyword << " in permissions import";
        }
    }
    fix();
    return true;
}

void XePermissions::packMessage(XeMessageBuilder& msg) const
{
    msg.addUUID(xe_intern_message_name("CreatorID"), mCreator);
    msg.addUUID(xe_intern_message_name("OwnerID"), mOwner);
    msg.addUUID(xe_intern_message_name("GroupID"), mGroup);
    msg.addU32(xe_intern_message_name("BaseMask"), mMaskBase);
    msg.addU32(xe_intern_message_name("OwnerMask"), mMaskOwner);
    msg.addU32(xe_intern_message_name("GroupMask"), mMaskGroup);
    msg.addU32(xe_intern_message_name("EveryoneMask"), mMaskEveryone);
    msg.addU32(xe_intern_message_name("NextOwnerMask"), mMaskNextOwner);
    msg.addBOOL(xe_intern_message_name("GroupOwned"), mIsGroupOwned);
}

void XePermissions::unpackMessage(XeMessageReader& msg, const char* block, std::int32_t block_num)
{
    const char* blk = xe_intern_message_name(block);
    msg.getUUID(blk, xe_intern_message_name("CreatorID"), mCreator, block_num);
    msg.getUUID(blk, xe_intern_message_name("OwnerID"), mOwner, block_num);
    msg.getUUID(blk, xe_intern_message_name("GroupID"), mGroup, block_num);
    msg.getU32(blk, xe_intern_message_name("BaseMask"), mMaskBase, block_num);
    msg.getU32(blk, xe_intern_message_name("OwnerMask"), mMaskOwner, block_num);
    msg.getU32(blk, xe_intern_message_name("GroupMask"), mMaskGroup, block_num);
    msg.getU32(blk, xe_intern_message_name("EveryoneMask"), mMaskEveryone, block_num);
    msg.getU32(blk, xe_intern_message_name("NextOwnerMask"), mMaskNextOwner, block_num);
    msg.getBOOL(blk, xe_intern_message_name("GroupOwned"), mIsGroupOwned, block_num);
}

bool XePermissions::operator==(const XePermissions& other) const
{
    return mCreator == other.mCreator && mOwner == other.mOwner && mLastOwner == other.mLastOwner &&
           mGroup == other.mGroup && mMaskBase == other.mMaskBase && mMaskOwner == other.mMaskOwner &&
           mMaskEveryone == other.mMaskEveryone && mMaskGroup == other.mMaskGroup &&
           mMaskNextOwner == other.mMaskNextOwner && mIsGroupOwned == other.mIsGroupOwned;
}

XeSD permissionsToXeSD(const XePermissions& permissions)
{
    const auto asInteger = [](PermissionMask mask) { return XeSD(static_cast<XeSD::Integer>(mask)); };
    XeSD result = XeSD::newMap();
    result["creator_id"] = XeSD(permissions.getCreator());
    result["owner_id"] = XeSD(permissions.getOwner());
    result["last_owner_id"] = XeSD(permissions.getLastOwner());
    result["group_id"] = XeSD(permissions.getGroup());
    result["is_owner_group"] = XeSD(permissions.isGroupOwned());
    result["base_mask"] = asInteger(permissions.getMaskBase());
    result["owner_mask"] = asInteger(permissions.getMaskOwner());
    result["group_mask"] = asInteger(permissions.getMaskGroup());
    result["everyone_mask"] = asInteger(permissions.getMaskEveryone());
    result["next_owner_mask"] = asInteger(permissions.getMaskNextOwner());
    return result;
}

XePermissions permissionsFromXeSD(const XeSD& value)
{
    XePermissions result;
    result.init(value.at("creator_id").toUUID(), value.at("owner_id").toUUID(),
                value.at("last_owner_id").toUUID(), value.at("group_id").toUUID());
    const auto mask = [&value](const char* key)
    { return static_cast<PermissionMask>(value.at(key).toInteger()); };
    result.mMaskBase = mask("base_mask");
    result.mMaskOwner = mask("owner_mask");
    result.mMaskEveryone = mask("everyone_mask");
    result.mMaskGroup = mask("group_mask");
    result.mMaskNextOwner = mask("next_owner_mask");
    result.fix();
    return result;
}

XeAggregatePermissions::EValue XeAggregatePermissions::getValue(PermissionBit bit) const
{
    switch (bit)
    {
    case PERM_BIT_COPY:
        return static_cast<EValue>(mBits[SLOT_COPY]);
    case PERM_BIT_MODIFY:
        return static_cast<EValue>(mBits[SLOT_MODIFY]);
    case PERM_BIT_TRANSFER:
        return static_cast<EValue>(mBits[SLOT_TRANSFER]);
    default:
        return AGG_EMPTY;
    }
}

void XeAggregatePermissions::aggregate(const XeAggregatePermissions& other)
{
    for (int i = 0; i < 3; ++i)
    {
        const std::uint8_t incoming = other.mBits[i];
        std::uint8_t& current = mBits[i];
        switch (current)
        {
        case AGG_EMPTY:
            current = incoming;
            break;
        case AGG_NONE:
            if (incoming == AGG_SOME || incoming == AGG_ALL)
            {
                current = AGG_SOME;
            }
            break;
        case AGG_SOME:
            break;
        case AGG_ALL:
            if (incoming == AGG_NONE || incoming == AGG_SOME)
            {
                current = AGG_SOME;
            }
            break;
        default:
            XE_WARNS() << "Bad aggregate index " << i << " " << static_cast<int>(incoming);
            break;
        }
    }
}

void XeAggregatePermissions::unpackMessage(XeMessageReader& msg, const char* block, const char* field,
                                           std::int32_t block_num)
{
    std::uint8_t bits = 0;
    msg.getU8(xe_intern_message_name(block), xe_intern_message_name(field), bits, block_num);
    mBits[SLOT_COPY] = bits & 0x03;
    mBits[SLOT_MODIFY] = (bits >> 2) & 0x03;
    mBits[SLOT_TRANSFER] = (bits >> 4) & 0x03;
}
