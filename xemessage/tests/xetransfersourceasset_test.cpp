// The source parameter blocks: their byte layout, their defaults and what
// a short "Params" leaves untouched.

#include "xedatapackerbinarybuffer.h"
#include "xetransfersourceasset.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace
{
std::vector<std::uint8_t> pack(const XeTransferSourceParams& block)
{
    std::vector<std::uint8_t> buffer(1024);
    XeDataPackerBinaryBuffer dp(buffer.data(), static_cast<std::int32_t>(buffer.size()));
    block.packParams(dp);
    buffer.resize(static_cast<std::size_t>(dp.getCurrentSize()));
    return buffer;
}

const XeUUID kA = XeUUID::generateNewID("a");
const XeUUID kB = XeUUID::generateNewID("b");
const XeUUID kC = XeUUID::generateNewID("c");
} // namespace

TEST(TransferSourceParams, BlocksStartEmptyAndHaveTheirFixedSizes)
{
    XeTransferSourceParamsAsset asset;
    XeTransferSourceParamsInvItem item;
    XeTransferSourceParamsEstate estate;
    EXPECT_EQ(asset.getType(), TSRC_ASSET);
    EXPECT_EQ(item.getType(), TSRC_INV_ITEM);
    EXPECT_EQ(estate.getType(), TSRC_ESTATE);
    EXPECT_EQ(pack(asset).size(), 20u);
    EXPECT_EQ(pack(item).size(), 100u);
    EXPECT_EQ(pack(estate).size(), 36u);
    EXPECT_TRUE(asset.getAssetID().isZero());
    EXPECT_EQ(asset.getAssetType(), XeAssetType::AT_NONE);
    EXPECT_EQ(item.getAssetType(), XeAssetType::AT_NONE);
    EXPECT_EQ(estate.getEstateAssetType(), -1);
}

TEST(TransferSourceParams, FieldsGoOutInOrderLittleEndianAndReadBack)
{
    XeTransferSourceParamsInvItem item;
    item.setAgentSession(kA, kB);
    item.setInvItem(kC, kA, kB);
    item.setAsset(kC, XeAssetType::AT_NOTECARD);
    const auto bytes = pack(item);
    EXPECT_EQ(std::memcmp(bytes.data(), kA.mData, 16), 0);
    EXPECT_EQ(std::memcmp(bytes.data() + 80, kC.mData, 16), 0);
    EXPECT_EQ(bytes[96], XeAssetType::AT_NOTECARD);
    EXPECT_EQ(bytes[99], 0);

    auto copy = bytes;
    XeTransferSourceParamsInvItem back;
    XeDataPackerBinaryBuffer dp(copy.data(), static_cast<std::int32_t>(copy.size()));
    EXPECT_TRUE(back.readParams(dp));
    EXPECT_EQ(back.getAgentID(), kA);
    EXPECT_EQ(back.getSessionID(), kB);
    EXPECT_EQ(back.getOwnerID(), kC);
    EXPECT_EQ(back.getTaskID(), kA);
    EXPECT_EQ(back.getItemID(), kB);
    EXPECT_EQ(back.getAssetID(), kC);
    EXPECT_EQ(back.getAssetType(), XeAssetType::AT_NOTECARD);

    XeTransferSourceParamsEstate estate;
    estate.setAgentSession(kA, kB);
    estate.setEstateAssetType(0x01020304);
    const auto estate_bytes = pack(estate);
    EXPECT_EQ(estate_bytes[32], 0x04);
    EXPECT_EQ(estate_bytes[35], 0x01);
}

TEST(TransferSourceParams, FieldsBeyondShortParamsKeepTheirValues)
{
    XeTransferSourceParamsAsset full;
    full.setAsset(kA, XeAssetType::AT_SOUND);
    auto bytes = pack(full);
    struct Case
    {
        std::int32_t size;
        bool idRead;
    };
    for (const Case c : {Case{0, false}, Case{10, false}, Case{16, true}, Case{19, true}})
    {
        XeTransferSourceParamsAsset block;
        XeDataPackerBinaryBuffer dp(bytes.data(), c.size);
        EXPECT_TRUE(block.readParams(dp));
        EXPECT_EQ(block.getAssetID(), c.idRead ? kA : XeUUID()) << c.size;
        EXPECT_EQ(block.getAssetType(), XeAssetType::AT_NONE) << c.size;
    }
}
