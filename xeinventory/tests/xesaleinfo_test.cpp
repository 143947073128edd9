#include "xesaleinfo.h"

#include "inventorymessagetest.h"
#include "xelogcapture.h"
#include "xesd.h"
#include "xesdutil.h"

#include <gtest/gtest.h>

#include <sstream>

namespace
{
using S = XeSaleInfo;
using xesd::map_from_pairs;

TEST(SaleInfo, DefaultsPricesAndChecksum)
{
    const S info;
    EXPECT_EQ(info.getSaleType(), S::SALE_NOT);
    EXPECT_EQ(info.getSalePrice(), 10);
    EXPECT_FALSE(info.isForSale());
    EXPECT_EQ(S(S::SALE_COPY, -5).getSalePrice(), 0);
    S priced(S::SALE_COPY, 10);
    EXPECT_EQ(priced.getChecksum(), 0x0E0E6136u);
    priced.setSalePrice(-1);
    EXPECT_EQ(priced.getSalePrice(), 0);
    EXPECT_NE(priced, S(S::SALE_COPY, 10));

    S sum(S::SALE_COPY, 10);
    sum.accumulate(S(S::SALE_ORIGINAL, 20));
    EXPECT_EQ(sum, S(S::SALE_NOT, 30));
    S same(S::SALE_COPY, 10);
    same.accumulate(S(S::SALE_COPY, 5));
    EXPECT_EQ(same, S(S::SALE_COPY, 15));
}

TEST(SaleInfo, TypeNamesAreExactAndUnknownMeansNotForSale)
{
    const struct
    {
        const char* name;
        S::EForSale type;
    } cases[] = {{"not", S::SALE_NOT},       {"orig", S::SALE_ORIGINAL}, {"copy", S::SALE_COPY},
                 {"cntn", S::SALE_CONTENTS}, {"COPY", S::SALE_NOT},      {"", S::SALE_NOT}};
    for (const auto& c : cases)
    {
        EXPECT_EQ(S::lookup(c.name), c.type) << c.name;
    }
}

TEST(SaleInfoText, ExportWritesTheBlockAndImportReadsItBack)
{
    std::ostringstream out;
    ASSERT_TRUE(S().exportLegacyStream(out));
    EXPECT_EQ(out.str(), "\tsale_info\t0\n\t{\n\t\tsale_type\tnot\n\t\tsale_price\t10\n\t}\n");

    // A type only a message can carry is written as "not".
    std::ostringstream odd;
    S(static_cast<S::EForSale>(200), 7).exportLegacyStream(odd);
    EXPECT_NE(odd.str().find("\t\tsale_type\tnot\n"), std::string::npos);

    for (const S& info : {S(S::SALE_COPY, 250), S(S::SALE_CONTENTS, 0), S(S::SALE_ORIGINAL, 1)})
    {
        std::ostringstream text;
        info.exportLegacyStream(text);
        std::istringstream in(text.str());
        std::string header;
        std::getline(in, header);
        S read;
        bool has_mask = true;
        PermissionMask mask = 0;
        ASSERT_TRUE(read.importLegacyStream(in, has_mask, mask));
        EXPECT_EQ(read, info) << text.str();
        EXPECT_FALSE(has_mask);
    }
}

TEST(SaleInfoText, ReaderHandlesOddValuesAndHandsBackTheOldMask)
{
    const struct
    {
        const char* label;
        std::string text;
        S want;
        bool has_mask;
        PermissionMask mask;
        std::size_t warnings;
    } cases[] = {
        {"negative price", "{\nsale_type copy\nsale_price -5\n}\n", S(S::SALE_COPY, 0), false, 0, 0},
        {"upper case type", "{\nsale_type COPY\nsale_price 3\n}\n", S(S::SALE_NOT, 3), false, 0, 0},
        {"old mask", "\t{\n\t\tperm_mask\t0008e000\n\t\tsale_price\t4\n\t}\n", S(S::SALE_NOT, 4), true,
         0x8E000, 0},
        {"unknown keyword", "{\nshade blue\nsale_price 6\n}\n", S(S::SALE_NOT, 6), false, 0, 1},
        {"bad numbers", "{\nsale_price many\nperm_mask none\n}\n", S(S::SALE_NOT, 0), false, 0, 2},
        // A line over the limit ends reading.
        {"long line", "{\nsale_price 7\n" + std::string(255, 'x') + "\nsale_price 8\n}\n", S(S::SALE_NOT, 7),
         false, 0, 0},
    };
    for (const auto& c : cases)
    {
        ScopedLogCapture log;
        std::istringstream in(c.text);
        S read;
        bool has_mask = false;
        PermissionMask mask = 0;
        ASSERT_TRUE(read.importLegacyStream(in, has_mask, mask)) << c.label;
        EXPECT_EQ(read, c.want) << c.label;
        EXPECT_EQ(has_mask, c.has_mask) << c.label;
        EXPECT_EQ(mask, c.mask) << c.label;
        EXPECT_EQ(log.count(XeError::LEVEL_WARN), c.warnings) << c.label;
    }
    ScopedLogCapture log;
    std::istringstream in("{\nshade blue\n}\n");
    bool has_mask = false;
    PermissionMask mask = 0;
    S().importLegacyStream(in, has_mask, mask);
    EXPECT_EQ(log.count(XeError::LEVEL_WARN, "unknown keyword 'shade' in sale info import"), 1u);
}

TEST(SaleInfoSD, MapFormReadsNamesIntegersAndTheOldMask)
{
    EXPECT_EQ(S(S::SALE_CONTENTS, 12).asXeSD().at("sale_type").toString(), "cntn");
    EXPECT_EQ(S(S::SALE_CONTENTS, 12).asXeSD().at("sale_price").toInteger(), 12);
    {
        ScopedLogCapture log;
        const S odd(static_cast<S::EForSale>(9), 1);
        EXPECT_EQ(odd.asXeSD().at("sale_type").toString(), "not");
        EXPECT_EQ(saleInfoToXeSD(odd).at("sale_type").toString(), "not");
        EXPECT_EQ(log.count(XeError::LEVEL_WARN, "Unknown sale type: 9"), 1u);
    }

    const struct
    {
        const char* label;
        XeSD value;
        S want;
        bool has_mask;
        PermissionMask mask;
    } cases[] = {
        {"name", map_from_pairs("sale_type", "orig", "sale_price", 20), S(S::SALE_ORIGINAL, 20), false, 0},
        {"integer low byte", map_from_pairs("sale_type", 258, "sale_price", 5), S(S::SALE_COPY, 5), false, 0},
        {"negative price", map_from_pairs("sale_type", "copy", "sale_price", -5), S(S::SALE_COPY, 0), false,
         0},
        {"other kind keeps type", map_from_pairs("sale_type", 1.5), S(S::SALE_CONTENTS, 0), false, 0},
        {"old mask", map_from_pairs("perm_mask", xesd_binary_from_u32(0x8E000)), S(S::SALE_CONTENTS, 0), true,
         0x8E000},
        {"short mask", map_from_pairs("perm_mask", XeSD(XeSD::Binary{1, 2})), S(S::SALE_CONTENTS, 0), true,
         0},
    };
    for (const auto& c : cases)
    {
        S read(S::SALE_CONTENTS, 99);
        bool has_mask = false;
        PermissionMask mask = 7;
        ASSERT_TRUE(read.fromXeSD(c.value, has_mask, mask)) << c.label;
        EXPECT_EQ(read, c.want) << c.label;
        EXPECT_EQ(has_mask, c.has_mask) << c.label;
        EXPECT_EQ(mask, c.has_mask ? c.mask : 7u) << c.label;
    }
}

class SaleInfoMessage : public InventoryMessageTest
{
};

TEST_F(SaleInfoMessage, FieldsTravelInTheirBlockAndNegativePricesReadAsZero)
{
    mBuilder.newMessage(iname("PermTest"));
    mBuilder.nextBlock(iname("Sale"));
    S(S::SALE_COPY, 250).packMessage(mBuilder);
    mBuilder.addU32(iname("Category"), 0x01020304);
    mBuilder.addU8(iname("AggregatePerms"), 0);
    // What a peer may send: any type byte, a negative price.
    mBuilder.nextBlock(iname("Sale"));
    mBuilder.addU8(iname("SaleType"), 200);
    mBuilder.addS32(iname("SalePrice"), -5);
    mBuilder.addU32(iname("Category"), 0xA0B0C0D0);
    mBuilder.addU8(iname("AggregatePerms"), 0);
    receive(build());

    S first;
    first.unpackMessage(mReader, "Sale");
    EXPECT_EQ(first, S(S::SALE_COPY, 250));
    S second;
    second.unpackMultiMessage(mReader, "Sale", 1);
    EXPECT_EQ(static_cast<std::int32_t>(second.getSaleType()), 200);
    EXPECT_EQ(second.getSalePrice(), 0);

    const struct
    {
        std::int32_t block;
        std::uint8_t bytes[4];
    } categories[] = {{0, {0x01, 0x02, 0x03, 0x04}}, {1, {0xA0, 0xB0, 0xC0, 0xD0}}};
    for (const auto& c : categories)
    {
        XeObjectCategory category;
        if (c.block == 0)
        {
            category.unpackMessage(mReader, "Sale");
        }
        else
        {
            category.unpackMultiMessage(mReader, "Sale", c.block);
        }
        EXPECT_TRUE(std::equal(c.bytes, c.bytes + 4, category.getBytes())) << c.block;
    }
    EXPECT_EQ(XeObjectCategory().getBytes()[0], 0);
}
} // namespace
