#include "xepermissions.h"

#include "inventorymessagetest.h"
#include "xelogcapture.h"
#include "xesd.h"

#include <gtest/gtest.h>

#include <sstream>

namespace
{
const XeUUID kCreator("c0c0c0c0-0000-4000-8000-0000000000c0");
const XeUUID kOwner("a1a1a1a1-0000-4000-8000-0000000000a1");
const XeUUID kLastOwner("b2b2b2b2-0000-4000-8000-0000000000b2");
const XeUUID kGroup("93939393-0000-4000-8000-000000000093");
const XeUUID kStranger("55555555-0000-4000-8000-000000000055");

constexpr PermissionMask CMT = PERM_BIT_COPY | PERM_BIT_MODIFY | PERM_BIT_TRANSFER;

XePermissions owned(PermissionMask base, PermissionMask owner, PermissionMask everyone, PermissionMask group,
                    PermissionMask next, const XeUUID& owner_id = kOwner)
{
    XePermissions p;
    p.init(kCreator, owner_id, kLastOwner, kGroup);
    p.initMasks(base, owner, everyone, group, next);
    return p;
}

TEST(Permissions, FreshRecordsAreNotNormalised)
{
    XePermissions p;
    EXPECT_EQ(p.getMaskEveryone(), PERM_MASK_ALL);
    EXPECT_TRUE(p.allowOperationBy(PERM_BIT_MODIFY, kStranger));
    EXPECT_FALSE(p.isGroupOwned());
    p.init(kCreator, XeUUID(), kLastOwner, kGroup);
    EXPECT_TRUE(p.isGroupOwned());
    EXPECT_EQ(p.getMaskEveryone(), PERM_MASK_ALL);
}

TEST(Permissions, InitMasksAddsMoveAndTransferThenNormalises)
{
    const struct
    {
        PermissionMask base, owner, everyone, group, next;
        PermissionMask wantBase, wantOwner, wantEveryone, wantGroup, wantNext;
    } cases[] = {
        {0, 0, 0, 0, 0, 0x82000, 0, 0, 0, 0},
        // Everyone never gets modify; the group never exceeds the owner.
        {CMT, CMT, CMT, PERM_MASK_ALL, CMT, CMT | PERM_BIT_MOVE, CMT, CMT & ~PERM_BIT_MODIFY, CMT,
         CMT | PERM_BIT_MOVE},
        // Without transfer in the base, others lose copy.
        {PERM_BIT_COPY | PERM_BIT_MODIFY, CMT, CMT, CMT, PERM_BIT_COPY, 0x8C000, 0xC000, 0, PERM_BIT_MODIFY,
         0x88000},
    };
    for (const auto& c : cases)
    {
        const XePermissions p = owned(c.base, c.owner, c.everyone, c.group, c.next);
        EXPECT_EQ(p.getMaskBase(), c.wantBase) << std::hex << c.base;
        EXPECT_EQ(p.getMaskOwner(), c.wantOwner) << std::hex << c.base;
        EXPECT_EQ(p.getMaskEveryone(), c.wantEveryone) << std::hex << c.base;
        EXPECT_EQ(p.getMaskGroup(), c.wantGroup) << std::hex << c.base;
        EXPECT_EQ(p.getMaskNextOwner(), c.wantNext) << std::hex << c.base;
    }
}

TEST(Permissions, GroupOwnedThingsKeepCopyForOthersWithoutTransfer)
{
    XePermissions p;
    p.init(kCreator, XeUUID(), kLastOwner, kGroup);
    p.initMasks(PERM_BIT_COPY | PERM_BIT_MODIFY, CMT, PERM_BIT_COPY, PERM_BIT_COPY, 0);
    EXPECT_EQ(p.getMaskGroup(), PERM_BIT_COPY);
    EXPECT_EQ(p.getMaskEveryone(), PERM_BIT_COPY);
}

TEST(Permissions, FullPermissionTypesGetFullMasksOthersAreUntouched)
{
    XePermissions p = owned(0, 0, 0, 0, 0);
    EXPECT_FALSE(p.initMasks(XeInventoryType::IT_OBJECT));
    EXPECT_EQ(p.getMaskOwner(), 0u);
    EXPECT_TRUE(p.initMasks(XeInventoryType::IT_LANDMARK));
    EXPECT_EQ(p.getMaskBase(), PERM_MASK_ALL);
    EXPECT_EQ(p.getMaskOwner(), PERM_MASK_ALL);
    EXPECT_EQ(p.getMaskGroup(), PERM_MASK_ALL);
    EXPECT_EQ(p.getMaskNextOwner(), PERM_MASK_ALL);
    EXPECT_EQ(p.getMaskEveryone(), 0x7FFFBFFFu);
    EXPECT_EQ(p.getOwner(), kOwner);
}

TEST(Permissions, SettersAreGatedAndNormalise)
{
    // Base: move and transfer only; the owner may ask for copy for everyone
    // but cannot give more than the owner has.
    XePermissions p = owned(PERM_BIT_TRANSFER, PERM_MASK_ALL, 0, 0, 0);
    ASSERT_EQ(p.getMaskBase(), 0x82000u);
    EXPECT_TRUE(p.setEveryoneBits(kOwner, XeUUID(), true, PERM_BIT_COPY));
    EXPECT_EQ(p.getMaskEveryone() & PERM_BIT_COPY, 0u);

    const XePermissions before = owned(CMT, CMT, 0, 0, CMT);
    const struct
    {
        const char* label;
        bool (*apply)(XePermissions&);
        bool allowed;
    } cases[] = {
        {"base by owner", [](XePermissions& q) { return q.setBaseBits(kOwner, false, PERM_BIT_COPY); },
         false},
        {"base by system", [](XePermissions& q) { return q.setBaseBits(XeUUID(), false, PERM_BIT_COPY); },
         true},
        {"owner by stranger",
         [](XePermissions& q) { return q.setOwnerBits(kStranger, false, PERM_BIT_COPY); }, false},
        {"group by member",
         [](XePermissions& q) { return q.setGroupBits(kStranger, kGroup, true, PERM_BIT_COPY); }, true},
        {"group by outsider",
         [](XePermissions& q) { return q.setGroupBits(kStranger, kStranger, true, PERM_BIT_COPY); }, false},
        {"everyone by owner",
         [](XePermissions& q) { return q.setEveryoneBits(kOwner, XeUUID(), true, PERM_BIT_COPY); }, true},
        {"next by outsider",
         [](XePermissions& q) { return q.setNextOwnerBits(kStranger, XeUUID(), false, PERM_BIT_COPY); },
         false},
    };
    for (const auto& c : cases)
    {
        XePermissions q = before;
        EXPECT_EQ(c.apply(q), c.allowed) << c.label;
        EXPECT_EQ(q == before, !c.allowed) << c.label;
    }

    // A next owner without copy gains transfer.
    XePermissions q = owned(CMT, CMT, 0, 0, PERM_BIT_MODIFY);
    ASSERT_TRUE(q.setNextOwnerBits(kOwner, XeUUID(), false, PERM_BIT_TRANSFER | PERM_BIT_COPY));
    EXPECT_EQ(q.getMaskNextOwner(), PERM_BIT_MOVE | PERM_BIT_MODIFY | PERM_BIT_TRANSFER);
}

TEST(Permissions, ChangeOfOwnerMakesTheNextOwnerMaskTheBase)
{
    const struct
    {
        PermissionMask next;
        bool atomic;
        PermissionMask wantBase;
    } cases[] = {
        {0x8E000, false, 0x8E000},
        {0x8E000, true, 0x8E000},
        {PERM_BIT_MODIFY, false, 0x84000},
        {PERM_BIT_MODIFY, true, 0x86000},
    };
    for (const auto& c : cases)
    {
        XePermissions p = owned(PERM_MASK_ALL, PERM_MASK_ALL, 0, 0, c.next);
        ASSERT_TRUE(p.setOwnerAndGroup(kOwner, kStranger, XeUUID(), c.atomic));
        EXPECT_EQ(p.getMaskBase(), c.wantBase) << std::hex << c.next << " " << c.atomic;
        EXPECT_EQ(p.getOwner(), kStranger);
        EXPECT_EQ(p.getLastOwner(), kOwner);
        EXPECT_EQ(p.getMaskOwner() & ~p.getMaskBase(), 0u);
    }
}

TEST(Permissions, OwnerWithoutTransferMayOnlyChangeTheGroup)
{
    XePermissions p = owned(PERM_MASK_ALL, PERM_BIT_COPY | PERM_BIT_MODIFY, 0, 0, PERM_MASK_ALL);
    const XePermissions before = p;
    EXPECT_FALSE(p.setOwnerAndGroup(kOwner, kStranger, kGroup, false));
    EXPECT_EQ(p, before);
    EXPECT_FALSE(p.setOwnerAndGroup(kStranger, kStranger, kGroup, false));
    EXPECT_EQ(p, before);

    const XeUUID other_group("77777777-0000-4000-8000-000000000077");
    ASSERT_TRUE(p.setOwnerAndGroup(kOwner, kOwner, other_group, false));
    EXPECT_EQ(p.getGroup(), other_group);
    EXPECT_EQ(p.getOwner(), kOwner);
    EXPECT_EQ(p.getMaskBase(), PERM_MASK_ALL);

    // Giving to the group makes the record group-owned.
    XePermissions q = owned(PERM_MASK_ALL, PERM_MASK_ALL, 0, 0, PERM_MASK_ALL);
    ASSERT_TRUE(q.setOwnerAndGroup(XeUUID(), XeUUID(), kGroup, false));
    EXPECT_TRUE(q.isGroupOwned());
    XeUUID who;
    bool is_group = false;
    ASSERT_TRUE(q.getOwnership(who, is_group));
    EXPECT_EQ(who, kGroup);
    EXPECT_TRUE(is_group);
}

TEST(Permissions, OperationsAreJudgedByTheRequestersRole)
{
    // Owner may modify, group may copy, everyone may only move.
    const XePermissions personal = owned(PERM_MASK_ALL, PERM_MASK_ALL, PERM_BIT_MOVE, PERM_BIT_COPY, 0);
    XePermissions group_owned;
    group_owned.init(kCreator, XeUUID(), kLastOwner, kGroup);
    group_owned.initMasks(PERM_MASK_ALL, PERM_MASK_ALL, PERM_BIT_MOVE, PERM_BIT_COPY, 0);

    const struct
    {
        const XePermissions* record;
        PermissionBit op;
        XeUUID requester;
        XeUUID group;
        bool allowed;
    } cases[] = {
        {&personal, PERM_BIT_MODIFY, XeUUID(), XeUUID(), true},
        {&personal, PERM_BIT_MODIFY, kOwner, XeUUID(), true},
        {&personal, PERM_BIT_COPY, kStranger, kGroup, true},
        {&personal, PERM_BIT_MODIFY, kStranger, kGroup, false},
        {&personal, PERM_BIT_MOVE, kStranger, kGroup, true},
        {&personal, PERM_BIT_COPY, kStranger, XeUUID(), false},
        {&personal, PERM_BIT_MODIFY, kGroup, XeUUID(), false},
        {&group_owned, PERM_BIT_MODIFY, kGroup, XeUUID(), true},
        {&group_owned, PERM_BIT_MODIFY, kStranger, kGroup, false},
        {&group_owned, PERM_BIT_COPY, kStranger, kGroup, true},
        {&group_owned, PERM_BIT_COPY, kStranger, XeUUID(), false},
    };
    for (std::size_t i = 0; i < std::size(cases); ++i)
    {
        const auto& c = cases[i];
        EXPECT_EQ(c.record->allowOperationBy(c.op, c.requester, c.group), c.allowed) << "case " << i;
    }
}

TEST(Permissions, ChecksumIsTheWrappingSumTheSimulatorComputes)
{
    XePermissions p;
    // Id words (little-endian): 1+2+3+4; four times 0xFFFFFFFF; 0x10000000.
    p.init(XeUUID("01000000-0200-0000-0300-000004000000"), XeUUID("ffffffff-ffff-ffff-ffff-ffffffffffff"),
           XeUUID("00000010-0000-0000-0000-000000000000"), XeUUID());
    // 10 + 0xFFFFFFFC + 0x10000000 + 4 * 0x7FFFFFFF, modulo 2^32.
    EXPECT_EQ(p.getChecksum(), 0x10000002u);
    ASSERT_TRUE(p.setNextOwnerBits(XeUUID(), XeUUID(), false, PERM_BIT_COPY));
    EXPECT_EQ(p.getChecksum(), 0x10000002u - (PERM_MASK_ALL - p.getMaskEveryone()));
    const std::uint32_t before = p.getChecksum();
    ASSERT_TRUE(p.setNextOwnerBits(XeUUID(), XeUUID(), false, PERM_BIT_MODIFY));
    EXPECT_EQ(p.getChecksum(), before);
}

TEST(Permissions, AccumulateKeepsWhatBothShare)
{
    XePermissions a = owned(PERM_MASK_ALL, PERM_MASK_ALL, PERM_BIT_COPY, CMT, CMT);
    XePermissions b;
    b.init(kCreator, kStranger, kLastOwner, kGroup);
    b.initMasks(PERM_BIT_COPY | PERM_BIT_MODIFY, PERM_MASK_ALL, PERM_BIT_COPY, CMT, PERM_BIT_COPY);
    a.accumulate(b);
    EXPECT_EQ(a.getCreator(), kCreator);
    EXPECT_TRUE(a.getOwner().isZero());
    EXPECT_EQ(a.getGroup(), kGroup);
    EXPECT_EQ(a.getMaskBase(), 0x8E000u & b.getMaskBase());
    EXPECT_EQ(a.getMaskNextOwner(), (CMT | PERM_BIT_MOVE) & b.getMaskNextOwner());
    EXPECT_FALSE(a.isGroupOwned()); // not re-derived
}

TEST(Permissions, MaskToStringShowsMoveModifyCopyTransfer)
{
    EXPECT_EQ(XePermissions::maskToString(PERM_MASK_ALL), "VMCT");
    EXPECT_EQ(XePermissions::maskToString(PERM_BIT_MOVE | PERM_BIT_COPY), "V C ");
    EXPECT_EQ(XePermissions::maskToString(0), "    ");
}

std::string exported(const XePermissions& p)
{
    std::ostringstream out;
    EXPECT_TRUE(p.exportLegacyStream(out));
    return out.str();
}

TEST(PermissionsText, ExportThenImportGivesTheSameRecord)
{
    XePermissions group_owned;
    group_owned.init(kCreator, XeUUID(), kLastOwner, kGroup);
    group_owned.initMasks(PERM_BIT_COPY, PERM_MASK_ALL, PERM_BIT_COPY, PERM_BIT_COPY, PERM_BIT_MODIFY);
    XePermissions no_ids;
    no_ids.initMasks(0, 0, 0, 0, 0);
    for (const XePermissions& p : {owned(PERM_MASK_ALL, PERM_MASK_ALL, PERM_BIT_COPY, CMT, CMT),
                                   owned(PERM_BIT_MODIFY, CMT, CMT, CMT, 0), group_owned, no_ids})
    {
        const std::string text = exported(p);
        EXPECT_EQ(text.find("group_owned") != std::string::npos, p.isGroupOwned()) << text;
        std::istringstream in(text);
        std::string header;
        std::getline(in, header);
        ASSERT_EQ(header, "\tpermissions 0");
        XePermissions read;
        ASSERT_TRUE(read.importLegacyStream(in));
        EXPECT_EQ(read, p) << text;
    }

    const XePermissions p = owned(CMT, CMT, 0, PERM_BIT_COPY, PERM_BIT_COPY);
    EXPECT_EQ(exported(p), "\tpermissions 0\n\t{\n\t\tbase_mask\t0008e000\n\t\towner_mask\t0000e000\n"
                           "\t\tgroup_mask\t00008000\n\t\teveryone_mask\t00000000\n"
                           "\t\tnext_owner_mask\t00088000\n"
                           "\t\tcreator_id\tc0c0c0c0-0000-4000-8000-0000000000c0\n"
                           "\t\towner_id\ta1a1a1a1-0000-4000-8000-0000000000a1\n"
                           "\t\tlast_owner_id\tb2b2b2b2-0000-4000-8000-0000000000b2\n"
                           "\t\tgroup_id\t93939393-0000-4000-8000-000000000093\n\t}\n");
}

TEST(PermissionsText, ReaderSkipsWhatItDoesNotKnowAndAlwaysNormalises)
{
    const struct
    {
        const char* label;
        std::string text;
        PermissionMask base, owner, everyone, next;
        std::size_t infos, warnings;
        bool rest_unread;
    } cases[] = {
        {"unknown keyword", "\t{\n\t\tflavour\tsalty\n\t\tbase_mask\t0008e000\n\t}\ntail\n", 0x8E000, 0x8E000,
         0x8A000, 0x8E000, 1, 0, true},
        // The older creator mask: no copy means transfer is added.
        {"creator mask", "{\ncreator_mask 00004000\neveryone_mask 0\n}\n", 0x86000, 0x86000, 0, 0x86000, 0, 0,
         false},
        // A value that is no number reads as the reset value.
        {"bad value", "{\nbase_mask zz\nowner_mask 0x0000e000\n}\n", PERM_MASK_ALL, 0xE000, 0xA000,
         PERM_MASK_ALL, 0, 1, false},
        // A line over the limit stops reading; what was read is normalised.
        {"long line",
         "{\nbase_mask 00002000\nowner_mask 0000e000\n" + std::string(16384, 'x') + "\nowner_id " +
             kOwner.str() + "\n}\n",
         0x2000, 0x2000, 0x2000, 0x2000, 0, 0, true},
    };
    for (const auto& c : cases)
    {
        ScopedLogCapture log;
        std::istringstream in(c.text);
        XePermissions p;
        ASSERT_TRUE(p.importLegacyStream(in)) << c.label;
        EXPECT_EQ(p.getMaskBase(), c.base) << c.label;
        EXPECT_EQ(p.getMaskOwner(), c.owner) << c.label;
        EXPECT_EQ(p.getMaskEveryone(), c.everyone) << c.label;
        EXPECT_EQ(p.getMaskNextOwner(), c.next) << c.label;
        EXPECT_TRUE(p.getOwner().isZero()) << c.label;
        EXPECT_EQ(log.count(XeError::LEVEL_INFO, "unknown keyword flavour in permissions import"), c.infos)
            << c.label;
        EXPECT_EQ(log.count(XeError::LEVEL_WARN), c.warnings) << c.label;
        std::string rest;
        in.clear();
        std::getline(in, rest);
        EXPECT_EQ(!rest.empty(), c.rest_unread) << c.label;
    }
}

TEST(PermissionsText, LineOfExactlyTheLimitIsStillRead)
{
    const std::string padding(XePermissions::MAX_LINE_CHARS - std::string("base_mask 00002000 ").size(), ' ');
    std::istringstream in("{\nbase_mask 00002000 " + padding + "\n}\n");
    ASSERT_EQ(std::string("base_mask 00002000 ").size() + padding.size(), XePermissions::MAX_LINE_CHARS);
    XePermissions p;
    p.importLegacyStream(in);
    EXPECT_EQ(p.getMaskBase(), 0x2000u);
}

TEST(PermissionsSD, MapFormRoundTripsAndDerivesGroupOwnership)
{
    XePermissions p = owned(PERM_MASK_ALL, CMT, PERM_BIT_COPY, CMT, PERM_BIT_MODIFY);
    XeSD sd = permissionsToXeSD(p);
    EXPECT_EQ(sd.at("base_mask").toInteger(), 0x7FFFFFFF);
    EXPECT_EQ(sd.at("owner_id").toUUID(), kOwner);
    EXPECT_FALSE(sd.at("is_owner_group").toBoolean());
    EXPECT_EQ(permissionsFromXeSD(sd), p);

    // Masks travel as signed integers; the flag is derived from the ids and
    // "is_owner_group" is not read.
    sd["base_mask"] = XeSD(static_cast<XeSD::Integer>(-1));
    sd["owner_id"] = XeSD(XeUUID());
    sd["is_owner_group"] = XeSD(false);
    sd.erase("everyone_mask");
    const XePermissions read = permissionsFromXeSD(sd);
    EXPECT_EQ(read.getMaskBase(), 0xFFFFFFFFu);
    EXPECT_TRUE(read.isGroupOwned());
    EXPECT_EQ(read.getMaskEveryone(), 0u);
}

class PermissionsMessage : public InventoryMessageTest
{
protected:
    // The aggregate read from a message whose byte is the given one.
    XeAggregatePermissions aggregateOf(std::uint8_t byte)
    {
        mBuilder.newMessage(iname("PermTest"));
        mBuilder.nextBlock(iname("Sale"));
        mBuilder.addU8(iname("SaleType"), 0);
        mBuilder.addS32(iname("SalePrice"), 0);
        mBuilder.addU32(iname("Category"), 0);
        mBuilder.addU8(iname("AggregatePerms"), byte);
        receive(build());
        XeAggregatePermissions out;
        out.unpackMessage(mReader, "Sale", "AggregatePerms");
        return out;
    }
};

TEST_F(PermissionsMessage, NineFieldsTravelAsTheyAreWithoutTheLastOwner)
{
    const XePermissions first = owned(CMT, CMT, 0, 0, 0);
    // Not normalised: everyone has modify, which a reader must keep.
    XePermissions second;
    second.init(kCreator, XeUUID(), kStranger, kGroup);

    mBuilder.newMessage(iname("PermTest"));
    for (const XePermissions* p : {&first, static_cast<const XePermissions*>(&second)})
    {
        mBuilder.nextBlock(iname("Perm"));
        p->packMessage(mBuilder);
    }
    receive(build());

    XePermissions read = owned(0, 0, 0, 0, 0);
    read.unpackMessage(mReader, "Perm", 1);
    EXPECT_EQ(read.getCreator(), kCreator);
    EXPECT_TRUE(read.getOwner().isZero());
    EXPECT_EQ(read.getGroup(), kGroup);
    EXPECT_EQ(read.getLastOwner(), kLastOwner);
    EXPECT_TRUE(read.isGroupOwned());
    EXPECT_EQ(read.getMaskEveryone(), PERM_MASK_ALL);
    EXPECT_EQ(read.getMaskNextOwner(), PERM_MASK_ALL);

    read.unpackMessage(mReader, "Perm", 0);
    EXPECT_EQ(read, first); // the last owners happen to match
}

TEST_F(PermissionsMessage, AggregateByteFillsTheThreeSlotsAndMerges)
{
    using A = XeAggregatePermissions;
    EXPECT_EQ(A().getValue(PERM_BIT_COPY), A::AGG_EMPTY);
    const A agg = aggregateOf(0x39);
    EXPECT_EQ(agg.getValue(PERM_BIT_COPY), A::AGG_NONE);
    EXPECT_EQ(agg.getValue(PERM_BIT_MODIFY), A::AGG_SOME);
    EXPECT_EQ(agg.getValue(PERM_BIT_TRANSFER), A::AGG_ALL);
    EXPECT_EQ(agg.getValue(PERM_BIT_MOVE), A::AGG_EMPTY);

    // Current, incoming, result; the value sits in all three slots.
    const std::uint8_t merge[][3] = {
        {A::AGG_EMPTY, A::AGG_SOME, A::AGG_SOME}, {A::AGG_EMPTY, A::AGG_EMPTY, A::AGG_EMPTY},
        {A::AGG_NONE, A::AGG_SOME, A::AGG_SOME},  {A::AGG_NONE, A::AGG_ALL, A::AGG_SOME},
        {A::AGG_NONE, A::AGG_EMPTY, A::AGG_NONE}, {A::AGG_NONE, A::AGG_NONE, A::AGG_NONE},
        {A::AGG_SOME, A::AGG_NONE, A::AGG_SOME},  {A::AGG_SOME, A::AGG_ALL, A::AGG_SOME},
        {A::AGG_ALL, A::AGG_NONE, A::AGG_SOME},   {A::AGG_ALL, A::AGG_SOME, A::AGG_SOME},
        {A::AGG_ALL, A::AGG_EMPTY, A::AGG_ALL},   {A::AGG_ALL, A::AGG_ALL, A::AGG_ALL},
    };
    const auto spread = [](std::uint8_t v) { return static_cast<std::uint8_t>(v | v << 2 | v << 4); };
    for (const auto& row : merge)
    {
        A current = aggregateOf(spread(row[0]));
        current.aggregate(aggregateOf(spread(row[1])));
        for (PermissionBit bit : {PERM_BIT_COPY, PERM_BIT_MODIFY, PERM_BIT_TRANSFER})
        {
            EXPECT_EQ(current.getValue(bit), row[2]) << int(row[0]) << " + " << int(row[1]) << " bit " << bit;
        }
    }
}
} // namespace
