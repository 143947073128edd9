#include "xeviewerassetdictionary.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

TEST(ViewerAssetDictionary, CargoTypesFollowTheTableAndMissingTypesCannotBeDragged)
{
    const XeViewerAssetDictionary* dict = XeViewerAssetDictionary::getInstance();
    EXPECT_EQ(dict->size(), 30u);
    const std::pair<int, int> cases[] = {{24, 14}, {25, 14}, {10, 5}, {4, 0},  {9, 0},   {14, 0},  {23, 0},
                                         {0, 1},   {13, 11}, {49, 15}, {59, 21}, {255, 0}, {-1, 0}, {8, 9}};
    for (const auto& [type, cargo] : cases)
    {
        EXPECT_EQ(dict->lookupCargoType(static_cast<XeAssetType::EType>(type)), cargo) << type;
    }
}

TEST(ViewerAssetDictionary, DescriptionsAreALocalTimeStampAndTheTypesName)
{
    const char* previous = std::getenv("TZ");
    const std::string saved = previous ? previous : "";
    setenv("TZ", "UTC0", 1);
    tzset();
    std::tm moment{};
    moment.tm_year = 2025 - 1900;
    moment.tm_mon = 2;
    moment.tm_mday = 3;
    moment.tm_hour = 9;
    moment.tm_min = 5;
    moment.tm_sec = 7;
    const std::time_t when = timegm(&moment);

    const XeViewerAssetDictionary* dict = XeViewerAssetDictionary::getInstance();
    std::string description = "replaced";
    dict->makeAssetDescription(XeAssetType::AT_NOTECARD, description, when);
    EXPECT_EQ(description, "2025-03-03 09:05:07 note card");
    dict->makeAssetDescription(XeAssetType::AT_NONE, description, when);
    EXPECT_EQ(description, "2025-03-03 09:05:07 ");
    dict->makeAssetDescription(XeAssetType::AT_MSL_TEXT, description);
    EXPECT_EQ(description.size(), 20u + std::string("msl2 script").size());

    if (previous)
    {
        setenv("TZ", saved.c_str(), 1);
    }
    else
    {
        unsetenv("TZ");
    }
    tzset();
}
