#include "xeinventorytype.h"

#include <gtest/gtest.h>

namespace
{
using IT = XeInventoryType;
using AT = XeAssetType;

TEST(InventoryType, NamesAndCodesMapBothWays)
{
    const struct
    {
        std::int32_t code;
        const char* name;
        const char* human;
    } byCode[] = {{0, "texture", "texture"},
                  {2, "callcard", "calling card"},
                  {7, "notecard", "note card"},
                  {8, "category", "folder"},
                  {17, "attach", "attachment"},
                  {21, "", ""},
                  {26, "material", "render material"},
                  {28, "glbin", "glbin"},
                  {-1, "", ""},
                  {255, "", ""}};
    for (const auto& c : byCode)
    {
        EXPECT_EQ(IT::lookupName(static_cast<IT::EType>(c.code)), c.name) << c.code;
        EXPECT_EQ(IT::lookupHumanReadable(static_cast<IT::EType>(c.code)), c.human) << c.code;
    }

    const struct
    {
        const char* name;
        std::int32_t code;
    } byName[] = {{"material", 26}, {"render material", -1}, {"script", 10}, {"Script", -1}, {"gltf", 27},
                  {"", -1}};
    for (const auto& c : byName)
    {
        EXPECT_EQ(IT::lookupType(c.name), c.code) << c.name;
    }
}

TEST(InventoryType, DefaultForAssetTypeFollowsTheTableAndItsRange)
{
    const struct
    {
        std::int32_t asset;
        std::int32_t inventory;
    } cases[] = {{0, 0},  {4, 10},  {5, 18},  {9, -1},  {11, 10}, {12, 0},   {13, 18},  {14, 8},   {16, 8},
                 {17, 1}, {18, -1}, {24, -1}, {49, 22}, {59, 28}, {60, 255}, {-1, 255}, {255, 255}};
    for (const auto& c : cases)
    {
        EXPECT_EQ(IT::defaultForAssetType(static_cast<AT::EType>(c.asset)), c.inventory) << c.asset;
    }
}

TEST(InventoryType, AllowedAssetTypesAndFullPermissionTypes)
{
    const struct
    {
        std::int32_t inventory;
        std::int32_t asset;
        bool allowed;
    } cases[] = {{18, 13, true}, {18, 5, true},  {18, 6, false}, {8, 24, true},
                 {8, 25, true},  {8, 8, false},  {10, 11, true}, {10, 4, false},
                 {-1, 0, false}, {-1, 24, true}, {15, 0, true},  {255, 0, false}};
    for (const auto& c : cases)
    {
        EXPECT_EQ(
            IT::isAssetTypeAllowed(static_cast<IT::EType>(c.inventory), static_cast<AT::EType>(c.asset)),
            c.allowed)
            << c.inventory << "," << c.asset;
    }
    for (std::int32_t code = -1; code < 30; ++code)
    {
        EXPECT_EQ(IT::isAlwaysFullPermissions(static_cast<IT::EType>(code)), code == 2 || code == 3) << code;
    }
}
} // namespace
