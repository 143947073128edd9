#include "xedateutil.h"

#include "xeerror.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <memory>
#include <string>

namespace
{
// Records what the age helper asks for and answers with a readable trace:
// counted forms as "<key>:<count>", phrases as their name.
class RecordingStrings : public XeDateUtil::StringSource
{
public:
    std::string currentLanguage() const override { return mLanguage; }
    std::string getString(const std::string& name, const XeStringUtil::format_map_t& args) const override
    {
        mName = name;
        mArgs = args;
        return name;
    }
    std::string getCountedString(const std::string& language, const std::string& key,
                                 std::int32_t count) const override
    {
        mCountedLanguages += language + ";";
        return key + ":" + std::to_string(count);
    }

    std::string mLanguage = "en";
    mutable std::string mName;
    mutable XeStringUtil::format_map_t mArgs;
    mutable std::string mCountedLanguages;
};

XeDate utcDay(int year, int month, int day, int hour = 0)
{
    XeDate date;
    EXPECT_TRUE(date.fromYMDHMS(year, month, day, hour, 0, 0)) << year << "-" << month << "-" << day;
    return date;
}

class XeDateUtilAge : public testing::Test
{
protected:
    void SetUp() override { XeDateUtil::setStringSource(mStrings); }
    void TearDown() override { XeDateUtil::setStringSource(nullptr); }

    std::shared_ptr<RecordingStrings> mStrings = std::make_shared<RecordingStrings>();
};

TEST_F(XeDateUtilAge, ChoosesThePhraseAndCountsFromTheCalendarDifference)
{
    using Args = XeStringUtil::format_map_t;
    struct Case
    {
        XeDate born;
        XeDate now;
        const char* phrase;
        Args args;
    };
    const Case cases[] = {
        // -30 days + 29 days of February 2020 = -1: still one month, no weeks.
        {utcDay(2020, 1, 31), utcDay(2020, 3, 1), "MonthsOld", {{"[AGEMONTHS]", "AgeMonths:1"}}},
        {utcDay(2020, 5, 10), utcDay(2024, 5, 10), "YearsOld", {{"[AGEYEARS]", "AgeYears:4"}}},
        {utcDay(2021, 2, 10), utcDay(2024, 5, 10), "YearsMonthsOld",
         {{"[AGEYEARS]", "AgeYears:3"}, {"[AGEMONTHS]", "AgeMonths:3"}}},
        // Years leave weeks and days unsaid.
        {utcDay(2023, 5, 1), utcDay(2024, 5, 30), "YearsOld", {{"[AGEYEARS]", "AgeYears:1"}}},
        // 1 month 19 days: two weeks, the five days left over are not shown.
        {utcDay(2024, 4, 1), utcDay(2024, 5, 20), "MonthsWeeksOld",
         {{"[AGEMONTHS]", "AgeMonths:1"}, {"[AGEWEEKS]", "AgeWeeks:2"}}},
        {utcDay(2024, 5, 1), utcDay(2024, 5, 8), "WeeksOld", {{"[AGEWEEKS]", "AgeWeeks:1"}}},
        {utcDay(2024, 5, 1), utcDay(2024, 5, 17), "WeeksDaysOld",
         {{"[AGEWEEKS]", "AgeWeeks:2"}, {"[AGEDAYS]", "AgeDays:2"}}},
        {utcDay(2024, 5, 1), utcDay(2024, 5, 4), "DaysOld", {{"[AGEDAYS]", "AgeDays:3"}}},
        // Across the turn of the year the borrowed month is December.
        {utcDay(2023, 12, 20), utcDay(2024, 1, 5), "WeeksDaysOld",
         {{"[AGEWEEKS]", "AgeWeeks:2"}, {"[AGEDAYS]", "AgeDays:2"}}},
        {utcDay(2023, 11, 30), utcDay(2024, 2, 1), "MonthsOld", {{"[AGEMONTHS]", "AgeMonths:2"}}},
        {utcDay(2024, 5, 10, 1), utcDay(2024, 5, 10, 23), "TodayOld", {}},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(XeDateUtil::formatAge(c.born, c.now), c.phrase) << c.born << " -> " << c.now;
        EXPECT_EQ(mStrings->mName, c.phrase);
        EXPECT_EQ(mStrings->mArgs, c.args) << c.born << " -> " << c.now;
    }
}

TEST_F(XeDateUtilAge, CountedFormsUseTheCurrentLanguage)
{
    mStrings->mLanguage = "ru";
    XeDateUtil::formatAge(utcDay(2021, 2, 10), utcDay(2024, 5, 10));
    EXPECT_EQ(mStrings->mCountedLanguages, "ru;ru;");
}

TEST(XeDateUtilAgeDefault, WithoutTranslationsThePhraseIsAMissingString)
{
    XeDateUtil::setStringSource(nullptr);
    EXPECT_EQ(XeDateUtil::formatAge(utcDay(2024, 5, 1), utcDay(2024, 5, 1)), "MissingString(TodayOld)");
}

TEST(XeDateUtilDaysFromMonth, GregorianLeapYears)
{
    struct Case
    {
        int year;
        int month;
        int days;
    };
    const Case cases[] = {
        {2000, 2, 29}, {1900, 2, 28}, {2024, 2, 29}, {2023, 2, 28}, {2023, 4, 30},
        {2023, 1, 31}, {2023, 12, 31}, {2100, 2, 28}, {2400, 2, 29}, {2023, 9, 30},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(days_from_month(c.year, c.month), c.days) << c.year << "-" << c.month;
    }
}

TEST(XeDateUtilDaysFromMonthDeathTest, MonthOutsideTheYearIsFatal)
{
    const auto days = [](int month) {
        XeError::setFatalHook([](const std::string& message) { std::fprintf(stderr, "fatal: %s\n", message.c_str()); });
        return days_from_month(2024, month);
    };
    EXPECT_DEATH(days(13), "fatal: ASSERT \\(month <= 12\\)");
    EXPECT_DEATH(days(0), "fatal: ASSERT \\(1 <= month\\)");
}

TEST(XeDateUtilGridDate, MonthDayYearIsMidnightInGridTime)
{
    struct Case
    {
        const char* text;
        bool ok;
        const char* expected; // ISO text of the result, or of the untouched date
    };
    const Case cases[] = {
        {"12/25/2023", true, "2023-12-25T08:00:00Z"},
        {"1/2/1970", true, "1970-01-02T08:00:00Z"},
        {"2/29/2024 extra", true, "2024-02-29T08:00:00Z"},
        {"2023-12-25", false, "2001-02-03T04:05:06Z"},
        {"12/25", false, "2001-02-03T04:05:06Z"},
        {"", false, "2001-02-03T04:05:06Z"},
        {"13/1/2023", false, "2001-02-03T04:05:06Z"},
        {"1/1/1969", false, "2001-02-03T04:05:06Z"},
    };
    for (const Case& c : cases)
    {
        XeDate date("2001-02-03T04:05:06Z");
        EXPECT_EQ(XeDateUtil::parseGridDate(date, c.text), c.ok) << c.text;
        EXPECT_EQ(date.asString(), c.expected) << c.text;
    }
}

TEST(XeDateUtilFormattedDate, DaysSinceEpochInSeconds)
{
    struct Case
    {
        const char* format;
        const char* text;
        std::int32_t seconds;
    };
    const Case cases[] = {
        {"%Y-%m-%d", "1970-01-02", 86400},
        {"%Y-%m-%d", "1970-01-01", 0},
        {"%Y-%m-%d", "2024-02-01", 1706745600},
        {"%d/%m/%Y", "01/02/2024", 1706745600},
        {"%Y-%m-%d", "1969-12-31", -86400},
        {"%Y-%m-%d", "2038-01-19", 2147472000},
        {"%Y-%m-%d", "2100-01-01", 2147483647}, // beyond 32 bits: held at the end
        {"%Y-%m-%d", "1900-01-01", -2147483647 - 1},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(XeDateUtil::secondsFromFormattedDate(c.format, c.text), c.seconds) << c.text;
    }
}

TEST(XeDateUtilFormattedDate, TextThatDoesNotMatchGivesZero)
{
    for (const char* text : {"", "not a date", "2024-13-01", "2023-02-30", "not-a-date-time"})
    {
        EXPECT_EQ(XeDateUtil::secondsFromFormattedDate("%Y-%m-%d", text), 0) << text;
    }
}

} // namespace
