#include "xeassetstorage.h"

#include <gtest/gtest.h>

#include <string>

TEST(StatusCodes, EveryCodeHasItsTextAndOthersAreUnknown)
{
    struct Case
    {
        std::int32_t status;
        const char* text;
    };
    const Case cases[] = {
        {ERR_NONE, "No error"},
        {ERR_ASSET_REQUEST_FAILED, "Asset request: failed"},
        {ERR_ASSET_NONEXISTENT_FILE, "Asset request: non-existent file"},
        {ERR_ASSET_NOT_IN_DATABASE, "Asset request: asset not found in database"},
        {ERR_END_OF_FILE, "End of file"},
        {ERR_CANNOT_OPEN_FILE, "Cannot open file"},
        {ERR_FILE_NOT_FOUND, "File not found"},
        {ERR_TRANSFER_TIMEOUT, "File transfer timeout"},
        {-23017, "Circuit gone"},
        {-23018, "Viewer and server do not agree on price"},
        {-2, "Unknown status"},
        {5, "Unknown status"},
        {-23019, "Unknown status"},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(std::string(XeAssetStorage::getErrorString(c.status)), c.text) << c.status;
    }
}

TEST(StatusCodes, ExtendedStatusKeepsItsWireValues)
{
    EXPECT_EQ(static_cast<std::uint32_t>(XeExtStat::NullId), 0x00010001u);
    EXPECT_EQ(static_cast<std::uint32_t>(XeExtStat::BadSourceFile), 0x00010005u);
    EXPECT_EQ(static_cast<std::uint32_t>(XeExtStat::CacheCorrupt), 0xC0000002u);
}
