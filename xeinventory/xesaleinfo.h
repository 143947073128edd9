#pragma once

// Whether an inventory item or world object is for sale, how and for how
// much; converts itself to the legacy text block, a structured map and
// message fields. Older data carried the next-owner permission mask inside
// the sale info: the text and map readers hand it back to the caller.

#include "xepermissions.h"

#include <cstdint>
#include <istream>
#include <ostream>
#include <string>

class XeMessageBuilder;
class XeMessageReader;
class XeSD;

class XeSaleInfo
{
public:
    enum EForSale : std::int32_t
    {
        SALE_NOT = 0,
        SALE_ORIGINAL = 1,
        SALE_COPY = 2,
        SALE_CONTENTS = 3
    };

    static constexpr std::int32_t DEFAULT_PRICE = 10;
    // The longest legacy text line read; a longer one ends the reading.
    static constexpr std::size_t MAX_LINE_CHARS = 254;

    XeSaleInfo() = default;
    // A negative price becomes 0.
    XeSaleInfo(EForSale sale_type, std::int32_t sale_price);

    bool isForSale() const { return mSaleType != SALE_NOT; }
    EForSale getSaleType() const { return mSaleType; }
    std::int32_t getSalePrice() const { return mSalePrice; }
    void setSaleType(EForSale type) { mSaleType = type; }
    // A negative price becomes 0.
    void setSalePrice(std::int32_t price);

    // Types that differ become not for sale; prices add up.
    void accumulate(const XeSaleInfo& other);
    // Must match the simulator's value.
    std::uint32_t getChecksum() const;

    // The type of a text name ("copy"); SALE_NOT for any other text.
    static EForSale lookup(const std::string& name);
    // The text name of a type; "not" outside the table.
    static const char* lookupName(EForSale type);

    bool exportLegacyStream(std::ostream& output) const;
    bool importLegacyStream(std::istream& input, bool& has_perm_mask, PermissionMask& perm_mask);

    // Logs a type without a text name once.
    XeSD asXeSD() const;
    bool fromXeSD(const XeSD& value, bool& has_perm_mask, PermissionMask& perm_mask);

    void packMessage(XeMessageBuilder& msg) const;
    void unpackMessage(XeMessageReader& msg, const char* block);
    void unpackMultiMessage(XeMessageReader& msg, const char* block, std::int32_t block_num);

    bool operator==(const XeSaleInfo& other) const
    {
        return mSaleType == other.mSaleType && mSalePrice == other.mSalePrice;
    }
    bool operator!=(const XeSaleInfo& other) const { return !(*this == other); }

private:
    // Messages may carry any byte here; it is kept as received.
    EForSale mSaleType = SALE_NOT;
    std::int32_t mSalePrice = DEFAULT_PRICE;
};

// The map form without the log line.
XeSD saleInfoToXeSD(const XeSaleInfo& info);

// The four-byte category code of an object, most significant byte first.
class XeObjectCategory
{
public:
    XeObjectCategory() = default;

    void unpackMessage(XeMessageReader& msg, const char* block);
    void unpackMultiMessage(XeMessageReader& msg, const char* block, std::int32_t block_num);

    const std::uint8_t* getBytes() const { return mCategory; }

private:
    std::uint8_t mCategory[4] = {0, 0, 0, 0};
};
