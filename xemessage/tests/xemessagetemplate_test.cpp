#include "xemessagetemplate.h"

#include "xelogcapture.h"
#include "xemessagetestutil.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace
{
struct VarSpec
{
    EMsgVariableType type;
    std::int32_t size;
};

struct BlockSpec
{
    EMsgBlockType type;
    std::int32_t count;
    std::vector<VarSpec> vars;
};

struct SizeCase
{
    const char* label;
    std::vector<BlockSpec> blocks;
    std::int32_t expected;
};

XeMessageTemplate buildTemplate(const std::vector<BlockSpec>& blocks)
{
    XeMessageTemplate t("SizeTest", 1, MFT_HIGH);
    int b = 0;
    for (const BlockSpec& spec : blocks)
    {
        auto* block = new XeMessageBlock(("Block" + std::to_string(b++)).c_str(), spec.type,
                                         spec.count);
        int v = 0;
        for (const VarSpec& var : spec.vars)
        {
            block->addVariable(("Var" + std::to_string(v++)).c_str(), var.type, var.size);
        }
        t.addBlock(block);
    }
    return t;
}
} // namespace

TEST(MessageTemplate, TotalSizeIsFixedOnlyWhileEveryBlockIsFixed)
{
    const VarSpec u32{MVT_U32, 4};
    const VarSpec uuid{MVT_UUID, 16};
    const VarSpec fixed{MVT_FIXED, 32};
    const VarSpec variable{MVT_VARIABLE, 1};
    const SizeCase cases[] = {
        {"no blocks", {}, 0},
        {"one single", {{MBT_SINGLE, 1, {u32, uuid}}}, 20},
        {"single and multiple", {{MBT_SINGLE, 1, {u32}}, {MBT_MULTIPLE, 3, {uuid, fixed}}}, 4 + 3 * 48},
        {"multiple of 0", {{MBT_MULTIPLE, 0, {u32}}}, 0},
        {"variable-size field last", {{MBT_SINGLE, 1, {u32, uuid, variable}}}, -1},
        {"variable-size field first", {{MBT_SINGLE, 1, {variable, u32}}}, -1},
        {"variable-size field in a later block", {{MBT_SINGLE, 1, {u32}}, {MBT_MULTIPLE, 2, {variable}}}, -1},
        {"variable block", {{MBT_SINGLE, 1, {u32}}, {MBT_VARIABLE, 1, {u32}}}, -1},
        {"fixed after a variable block", {{MBT_VARIABLE, 1, {u32}}, {MBT_SINGLE, 1, {u32}}}, -1},
    };
    for (const SizeCase& c : cases)
    {
        SCOPED_TRACE(c.label);
        XeMessageTemplate t = buildTemplate(c.blocks);
        EXPECT_EQ(t.getTotalSize(), c.expected);
    }
}

TEST(MessageTemplate, BlocksAndVariablesKeepTheirOrderAndInternedNames)
{
    XeMessageTemplate t = buildTemplate({{MBT_SINGLE, 1, {{MVT_U8, 1}, {MVT_U32, 4}, {MVT_F32, 4}}},
                                         {MBT_VARIABLE, 1, {{MVT_UUID, 16}}}});
    std::vector<std::string> order;
    for (const auto& block : t.mMemberBlocks)
    {
        order.push_back(block->getName());
        for (const auto& var : block->mMemberVariables)
        {
            order.push_back(var->getName());
        }
    }
    EXPECT_EQ(order, (std::vector<std::string>{"Block0", "Var0", "Var1", "Var2", "Block1", "Var0"}));
    std::string name = "Block0";
    EXPECT_EQ(t.getBlock(iname(name.c_str())), t.mMemberBlocks.begin()->get());
    // Look-ups compare pointers: an equal text that is not interned is absent.
    EXPECT_EQ(t.getBlock(name.c_str()), nullptr);
    EXPECT_EQ(t.mMemberBlocks.size(), 2u);
}

TEST(MessageTemplateDeathTest, DuplicateNamesAreFatal)
{
    EXPECT_DEATH(
        {
            recordToStderr();
            XeMessageTemplate t("Dup", 1, MFT_HIGH);
            t.addBlock(new XeMessageBlock("Same", MBT_SINGLE));
            t.addBlock(new XeMessageBlock("Same", MBT_MULTIPLE, 2));
        },
        "Block Same has already been used as a block name!");
    EXPECT_DEATH(
        {
            recordToStderr();
            XeMessageBlock block("B", MBT_SINGLE);
            block.addVariable("Twice", MVT_U8, 1);
            block.addVariable("Twice", MVT_U32, 4);
        },
        "Twice has already been used as a variable name!");
}

TEST(MessageTemplate, BanUdpBlackListsAnythingButADeprecatedMessage)
{
    struct Case
    {
        EMsgDeprecation before;
        EMsgDeprecation after;
        const char* log;
    };
    const Case cases[] = {
        {MD_NOTDEPRECATED, MD_UDPBLACKLISTED, "Setting Banned to UDPBlackListed was NotDeprecated"},
        {MD_UDPDEPRECATED, MD_UDPBLACKLISTED, "Setting Banned to UDPBlackListed was UDPDeprecated"},
        {MD_UDPBLACKLISTED, MD_UDPBLACKLISTED, "Setting Banned to UDPBlackListed was UDPBlackListed"},
        {MD_DEPRECATED, MD_DEPRECATED, "Banned is already more deprecated than UDPBlackListed"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.log);
        XeMessageTemplate t("Banned", 7, MFT_HIGH);
        t.setDeprecation(c.before);
        ScopedLogCapture capture;
        t.banUdp();
        EXPECT_EQ(t.getDeprecation(), c.after);
        EXPECT_EQ(capture.count(XeError::LEVEL_INFO, c.log), 1u);
    }
}

TEST(MessageTemplate, NewTemplateHasTheDocumentedDefaults)
{
    XeMessageTemplate t("Defaults", 0xFF05, MFT_MEDIUM);
    EXPECT_EQ(t.getTrust(), MT_NOTRUST);
    EXPECT_EQ(t.getEncoding(), ME_ZEROCODED);
    EXPECT_EQ(t.getDeprecation(), MD_NOTDEPRECATED);
    EXPECT_FALSE(t.isBanned(true));
    EXPECT_FALSE(t.isBanned(false));
    EXPECT_EQ(t.getHandlerFunc(), nullptr);
    EXPECT_FALSE(t.callHandlerFunc(nullptr));
    EXPECT_EQ(t.getName(), iname("Defaults"));
}

TEST(Htolememcpy, LengthMustFitTheType)
{
    struct Case
    {
        EMsgVariableType type;
        std::size_t size;
    };
    const Case fitting[] = {{MVT_U32, 4},       {MVT_U16, 2},        {MVT_F64, 8},
                            {MVT_VECTOR3, 12},  {MVT_VECTOR3D, 24},  {MVT_VECTOR4, 16},
                            {MVT_U16Triple, 6}, {MVT_U16Quad, 8},    {MVT_S16Sequence, 10},
                            {MVT_FIXED, 5},     {MVT_VARIABLE, 0},   {MVT_UUID, 16},
                            {MVT_IP_PORT, 2},   {MVT_S16Sequence, 0}};
    const std::uint8_t source[24] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12,
                                     13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24};
    for (const Case& c : fitting)
    {
        std::uint8_t dest[24] = {};
        EXPECT_EQ(htolememcpy(dest, source, c.type, c.size), dest);
        EXPECT_EQ(std::memcmp(dest, source, c.size), 0);
    }

    const Case wrong[] = {{MVT_U32, 3}, {MVT_U16Quad, 6}, {MVT_S16Sequence, 3}, {MVT_VECTOR3D, 12}};
    for (const Case& c : wrong)
    {
        EXPECT_DEATH(
            {
                recordToStderr();
                std::uint8_t dest[24];
                htolememcpy(dest, source, c.type, c.size);
            },
            "Size argument passed to htolememcpy doesn't match swizzle type size");
    }
}
