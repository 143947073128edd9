#include "xesaleinfo.h"

#include "xeerror.h"
#include "xelegacytext.h"
#include "xemessagebuilder.h"
#include "xemessagereader.h"
#include "xemessagestringtable.h"
#include "xesd.h"
#include "xesdutil.h"

namespace
{
const char* const kSaleTypeNames[] = {"not", "orig", "copy", "cntn"};

std::int32_t notNegative(std::int32_t price)
{
    return price < 0 ? 0 : price;
}
} // namespace

XeSaleInfo::XeSaleInfo(EForSale sale_type, std::int32_t sale_price)
    : mSaleType(sale_type), mSalePrice(notNegative(sale_price))
{
}

void XeSaleInfo::setSalePrice(std::int32_t price)
{
    mSalePrice = notNegative(price);
}

void XeSaleInfo::accumulate(const XeSaleInfo& other)
{
    if (mSaleType != other.mSaleType)
    {
        mSaleType = SALE_NOT;
    }
    // Wrapping, unclamped: the sum of a selection's prices.
    mSalePrice = static_cast<std::int32_t>(static_cast<std::uint32_t>(mSalePrice) +
                                           static_cast<std::uint32_t>(other.mSalePrice));
}

std::uint32_t XeSaleInfo::getChecksum() const
{
    return static_cast<std::uint32_t>(mSaleType) * 0x07073096u + static_cast<std::uint32_t>(mSalePrice);
}

XeSaleInfo::EForSale XeSaleInfo::lookup(const std::string& name)
{
    for (std::int32_t i = 0; i < 4; ++i)
    {
        if (name == kSaleTypeNames[i])
        {
            return static_cast<EForSale>(i);
        }
    }
    return SALE_NOT;
}

const char* XeSaleInfo::lookupName(EForSale type)
{
    return type >= SALE_NOT && type <= SALE_CONTENTS ? kSaleTypeNames[type] : kSaleTypeNames[SALE_NOT];
}

bool XeSaleInfo::exportLegacyStream(std::ostream& output) const
{
    output << "\tsale_info\t0\n\t{\n";
    output << "\t\tsale_type\t" << lookupName(mSaleType) << "\n";
    output << "\t\tsale_price\t" << mSalePrice << "\n";
    output << "\t}\n";
    return true;
}

bool XeSaleInfo::importLegacyStream(std::istream& input, bool& has_perm_mask, PermissionMask& perm_mask)
{
    has_perm_mask = false;
    std::string line;
    std::string keyword;
    std::string value;
    while (xe_next_legacy_field(input, MAX_LINE_CHARS, MAX_LINE_CHARS, line, keyword, value))
    {
        if (keyword == "sale_type")
        {
            mSaleType = lookup(value);
        }
        else if (keyword == "sale_price")
        {
            const std::optional<std::int32_t> price = xe_parse_s32(value);
            if (!price)
            {
                XE_WARNS() << "bad value '" << value << "' for sale_price in sale info import";
            }
            mSalePrice = notNegative(price.value_or(0));
        }
        else if (keyword == "perm_mask")
        {
            const std::optional<std::uint32_t> mask = xe_parse_hex_u32(value);
            if (mask)
            {
                has_perm_mask = true;
                perm_mask = *mask;
            }
            else
            {
                // Handing back no mask keeps the item's own permissions.
                XE_WARNS() << "bad value '" << value << "' for perm_mask in sale info import";
            }
        }
        else
        {
            XE_WARNS() << "unknown keyword '" << keyword << "' in sale info import";
        }
    }
    return true;
}

XeSD saleInfoToXeSD(const XeSaleInfo& info)
{
    XeSD result = XeSD::newMap();
    result["sale_type"] = XeSD(XeSaleInfo::lookupName(info.getSaleType()));
    result["sale_price"] = XeSD(static_cast<XeSD::Integer>(info.getSalePrice()));
    return result;
}

XeSD XeSaleInfo::asXeSD() const
{
    if (mSaleType < SALE_NOT || mSaleType > SALE_CONTENTS)
    {
        XE_WARNS_ONCE() << "Unknown sale type: " << static_cast<std::int32_t>(mSaleType);
    }
    return saleInfoToXeSD(*this);
}

bool XeSaleInfo::fromXeSD(const XeSD& value, bool& has_perm_mask, PermissionMask& perm_mask)
{
    const XeSD& type = value.at("sale_type");
    if (type.isString())
    {
        mSaleType = lookup(type.toString());
    }
    else if (type.isInteger())
    {
        mSaleType = static_cast<EForSale>(static_cast<std::int8_t>(type.toInteger() & 0xFF));
    }
    mSalePrice = notNegative(value.at("sale_price").toInteger());
    if (value.hasKey("perm_mask"))
    {
        has_perm_mask = true;
        perm_mask = xesd_u32_from_binary(value.at("perm_mask"));
    }
    return true;
}

void XeSaleInfo::packMessage(XeMessageBuilder& msg) const
{
    msg.addU8(xe_intern_message_name("SaleType"), static_cast<std::uint8_t>(mSaleType & 0xFF));
    msg.addS32(xe_intern_message_name("SalePrice"), mSalePrice);
}

void XeSaleInfo::unpackMessage(XeMessageReader& msg, const char* block)
{
    unpackMultiMessage(msg, block, 0);
}

void XeSaleInfo::unpackMultiMessage(XeMessageReader& msg, const char* block, std::int32_t block_num)
{
    std::uint8_t type = 0;
    std::int32_t price = 0;
    msg.getU8(xe_intern_message_name(block), xe_intern_message_name("SaleType"), type, block_num);
    msg.getS32(xe_intern_message_name(block), xe_intern_message_name("SalePrice"), price, block_num);
    mSaleType = static_cast<EForSale>(type);
    mSalePrice = notNegative(price);
}

void XeObjectCategory::unpackMessage(XeMessageReader& msg, const char* block)
{
    unpackMultiMessage(msg, block, 0);
}

void XeObjectCategory::unpackMultiMessage(XeMessageReader& msg, const char* block, std::int32_t block_num)
{
    std::uint32_t value = 0;
    msg.getU32(xe_intern_message_name(block), xe_intern_message_name("Category"), value, block_num);
    mCategory[0] = static_cast<std::uint8_t>(value >> 24);
    mCategory[1] = static_cast<std::uint8_t>(value >> 16);
    mCategory[2] = static_cast<std::uint8_t>(value >> 8);
    mCategory[3] = static_cast<std::uint8_t>(value);
}
