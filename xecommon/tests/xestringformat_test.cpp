#include "xestringutil.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>
#include <vector>

#include "xelogcapture.h"
#include "xesd.h"

namespace
{
using FormatMap = XeStringUtil::format_map_t;

// 2024-02-01 (a Thursday) 09:05:07 UTC.
constexpr std::int32_t kFeb1_0905 = 1706745600 + 9 * 3600 + 5 * 60 + 7;
constexpr std::int32_t kFeb1_1600 = 1706745600 + 16 * 3600;

bool systemHasLocale(const char* name)
{
    locale_t loc = newlocale(LC_ALL_MASK, name, static_cast<locale_t>(0));
    if (!loc)
    {
        return false;
    }
    freelocale(loc);
    return true;
}

// Puts the process-wide formatting settings back to plain system behaviour.
void resetFormatSettings()
{
    XeStringUtil::setLocale("");
    XeStringUtil::setWeekdayNames("");
    XeStringUtil::setWeekdayShortNames("");
    XeStringUtil::setMonthNames("");
    XeStringUtil::setMonthShortNames("");
    XeStringUtil::setDayFormat("");
    XeStringUtil::sAM.clear();
    XeStringUtil::sPM.clear();
    XeStringUtil::initDateTimeInfo(false);
}

class StringFormatTest : public testing::Test
{
protected:
    void SetUp() override { resetFormatSettings(); }
    void TearDown() override { resetFormatSettings(); }
};

// Fresh log settings too, so that once-only warnings show up again.
class StringFormatLogTest : public LogCaptureTest
{
protected:
    void SetUp() override
    {
        LogCaptureTest::SetUp();
        resetFormatSettings();
    }
    void TearDown() override
    {
        resetFormatSettings();
        LogCaptureTest::TearDown();
    }

    int countMessages(const std::string& text) const
    {
        int n = 0;
        for (const auto& record : mCapture->texts())
        {
            n += record.find(text) != std::string::npos ? 1 : 0;
        }
        return n;
    }
};

// Both substitution forms must agree on every plain key case.
struct KeyCase
{
    std::string text;
    FormatMap substitutions;
    std::string expected;
    int count;
};

TEST_F(StringFormatTest, ReplacesKeysFromMapAndStructuredValue)
{
    const KeyCase cases[] = {
        {"Hello [NAME]!", {{"NAME", "Bob"}}, "Hello Bob!", 1},
        {"Hello [NAME]!", {{"[NAME]", "Bob"}}, "Hello Bob!", 1},
        {"Hello [ NAME ]!", {{"NAME", "Bob"}}, "Hello Bob!", 1},
        {"[MISSING] and [NAME]", {{"NAME", "Bob"}}, "[MISSING] and Bob", 1},
        {"[NAME][NAME] [NAME]", {{"NAME", "Bob"}}, "BobBob Bob", 3},
        // Only the innermost bracket pair is a key.
        {"a [b [c] d]", {{"c", "C"}, {"b", "B"}, {"b [c", "X"}}, "a [b C d]", 1},
        {"] [NAME", {{"NAME", "Bob"}}, "] [NAME", 0},
        {"[] [,] [ ]", {{"", "E"}}, "[] [,] E", 1},
        {"[NAME,unknown]", {{"NAME", "Bob"}}, "[NAME,unknown]", 0},
        {"[NAME]", {{"NAME", ""}}, "", 1},
        {"", {{"NAME", "Bob"}}, "", 0},
    };
    for (const auto& c : cases)
    {
        std::string text = c.text;
        EXPECT_EQ(XeStringUtil::format(text, c.substitutions), c.count) << c.text;
        EXPECT_EQ(text, c.expected) << c.text;

        XeSD sd = XeSD::newMap();
        for (const auto& [key, value] : c.substitutions)
        {
            sd[key] = value;
        }
        std::string sd_text = c.text;
        EXPECT_EQ(XeStringUtil::format(sd_text, sd), c.count) << c.text;
        EXPECT_EQ(sd_text, c.expected) << c.text;
    }
}

TEST_F(StringFormatTest, StructuredValueFormConvertsValuesAndNeedsAMap)
{
    XeSD sd = XeSD::newMap();
    sd["N"] = XeSD::Integer(42);
    sd["R"] = 2.5;
    std::string text = "[N] [R] [N,number,1]";
    EXPECT_EQ(XeStringUtil::format(text, sd), 3);
    EXPECT_EQ(text, "42 2.5 42.0");

    XeSD array = XeSD::newArray();
    array.pushBack(XeSD("Bob"));
    for (const XeSD& not_a_map : {array, XeSD(), XeSD("NAME")})
    {
        std::string kept = "Hello [NAME] [0]";
        EXPECT_EQ(XeStringUtil::format(kept, not_a_map), 0);
        EXPECT_EQ(kept, "Hello [NAME] [0]");
    }
}

TEST(StringFormatParts, SplitTokensTrimsAndSkipsDelimiterRuns)
{
    const std::pair<std::string, std::vector<std::string>> cases[] = {
        {" a , ,b,, c ", {"a", "", "b", "c"}},
        {",,,", {}},
        {"", {}},
        {"AMOUNT,number,2", {"AMOUNT", "number", "2"}},
    };
    for (const auto& [text, expected] : cases)
    {
        std::vector<std::string> tokens{"kept"};
        XeStringUtil::splitTokens(text, tokens, ",");
        std::vector<std::string> want{"kept"};
        want.insert(want.end(), expected.begin(), expected.end());
        EXPECT_EQ(tokens, want) << text;
    }
}

TEST(StringFormatParts, FindSubstitutionWalksKeysInOrder)
{
    const std::string text = "x [a,b] [[c]] y";
    std::size_t start = 0;
    std::vector<std::string> tokens;
    EXPECT_EQ(XeStringUtil::findSubstitution(text, start, tokens), 2u);
    EXPECT_EQ(start, 7u);
    EXPECT_EQ(tokens, (std::vector<std::string>{"a", "b"}));

    tokens.clear();
    EXPECT_EQ(XeStringUtil::findSubstitution(text, start, tokens), 9u);
    EXPECT_EQ(start, 12u);
    EXPECT_EQ(tokens, (std::vector<std::string>{"c"}));

    tokens.clear();
    EXPECT_EQ(XeStringUtil::findSubstitution(text, start, tokens), std::string::npos);
    start = 100;
    EXPECT_EQ(XeStringUtil::findSubstitution(text, start, tokens), std::string::npos);
    EXPECT_EQ(start, 100u);
    EXPECT_TRUE(tokens.empty());
}

TEST(StringFormatParts, LookupLeavesTheReplacementAloneWhenMissing)
{
    std::string replacement = "untouched";
    EXPECT_FALSE(XeStringUtil::lookupSubstitution(replacement, "K", FormatMap{{"k", "v"}}));
    XeSD sd = XeSD::newMap();
    sd["k"] = "v";
    EXPECT_FALSE(XeStringUtil::lookupSubstitution(replacement, "K", sd));
    EXPECT_EQ(replacement, "untouched");
    // The plain key wins over the bracketed one.
    EXPECT_TRUE(
        XeStringUtil::lookupSubstitution(replacement, "K", FormatMap{{"K", "plain"}, {"[K]", "bracketed"}}));
    EXPECT_EQ(replacement, "plain");
}

TEST_F(StringFormatTest, FormatsNumbersInTheDefaultLocale)
{
    const std::tuple<std::string, std::string, std::string> cases[] = {
        {"3.14159", "2", "3.14"},
        {"1234", "0", "1234"},
        {"-1234", "0", "-1234"},
        {"7", "3", "7.000"},
        {"12", "x", "12"},   // bad decimals count as 0
        {"abc", "2", "abc"}, // not a number: unchanged
        {"abc", "0", "abc"},
        // Beyond 32 bits without decimals: a float, point included.
        {"99999999999", "0", "99999997952."},
    };
    for (const auto& [number, decimals, expected] : cases)
    {
        std::string text = number;
        XeStringUtil::formatNumber(text, decimals);
        EXPECT_EQ(text, expected) << number << " with " << decimals;
    }

    FormatMap amounts{{"AMOUNT", "3.14159"}, {"COUNT", "1234"}, {"WORD", "many"}};
    std::string text = "[AMOUNT,number,2] [COUNT,number] [WORD,number,1] [NONE,number]";
    EXPECT_EQ(XeStringUtil::format(text, amounts), 3);
    EXPECT_EQ(text, "3.14 1234 many [NONE,number]");
}

TEST_F(StringFormatLogTest, AbsurdDecimalCountsAreCapped)
{
    std::string text = "1.5";
    XeStringUtil::formatNumber(text, "2000000000");
    EXPECT_EQ(text.size(), 2u + 32u);
    EXPECT_EQ(text.substr(0, 4), "1.50");
    EXPECT_EQ(countMessages("decimals"), 1);
}

TEST_F(StringFormatTest, FormatsNumbersWithTheLocalesGrouping)
{
    if (!systemHasLocale("en_US.UTF-8"))
    {
        GTEST_SKIP() << "en_US.UTF-8 is not installed (scripts/install-deps.sh generates it)";
    }
    XeStringUtil::setLocale("en_US.UTF-8");
    FormatMap amounts{{"COUNT", "1234"}, {"AMOUNT", "1234.5"}};
    std::string text = "[COUNT,number] [AMOUNT,number,2]";
    EXPECT_EQ(XeStringUtil::format(text, amounts), 2);
    EXPECT_EQ(text, "1,234 1,234.50");
}

TEST_F(StringFormatLogTest, UnknownLocaleWarnsOnceAndUsesTheDefault)
{
    XeStringUtil::setLocale("xx_NOWHERE.UTF-8");
    EXPECT_EQ(XeStringUtil::getLocale(), "xx_NOWHERE.UTF-8");
    for (int i = 0; i < 3; ++i)
    {
        std::string text = "1234";
        XeStringUtil::formatNumber(text, "0");
        EXPECT_EQ(text, "1234");
    }
    EXPECT_EQ(countMessages("Cannot set locale to xx_NOWHERE.UTF-8"), 1);
    EXPECT_EQ(countMessages("#Locale#"), 1);
}

TEST_F(StringFormatLogTest, RefusesMissingStringMarkersAsLocaleNames)
{
    XeStringUtil::setLocale("en_US.UTF-8");
    for (const std::string marker : {"MissingStringXYZ", "MissingString"})
    {
        const std::size_t before = messages().size();
        XeStringUtil::setLocale(marker);
        EXPECT_EQ(XeStringUtil::getLocale(), "en_US.UTF-8");
        ASSERT_EQ(messages().size(), before + 1);
        EXPECT_EQ(messages().back(), "Failed attempting to set invalid locale: " + marker);
    }
    // Shorter than the marker: an ordinary (if unknown) name.
    XeStringUtil::setLocale("MissingStrin");
    EXPECT_EQ(XeStringUtil::getLocale(), "MissingStrin");
}

// Formats one datetime key with the seconds in the map's "datetime" entry.
std::string dateKey(const std::string& key, std::int32_t seconds, int* count = nullptr)
{
    std::string text = "[" + key + "]";
    const int replaced = XeStringUtil::format(text, FormatMap{{"datetime", std::to_string(seconds)}});
    if (count)
    {
        *count = replaced;
    }
    return text;
}

TEST_F(StringFormatTest, FormatsEveryDateTokenInUtc)
{
    const std::pair<std::string, std::string> cases[] = {
        {"wkday", "Thu"}, {"weekday", "Thursday"}, {"year4", "2024"}, {"year", "2024"}, {"year2", "24"},
        {"mth", "Feb"},   {"month", "February"},   {"mthnum", "02"},  {"day", "01"},    {"sday", "1"},
        {"hour24", "09"}, {"hour", "09"},          {"hour12", "9"},   {"min", "05"},    {"ampm", "AM"},
        {"second", "07"}, {"timezone", "GMT"},
    };
    for (const auto& [token, expected] : cases)
    {
        int count = 0;
        EXPECT_EQ(dateKey(token + ",datetime,utc", kFeb1_0905, &count), expected) << token;
        EXPECT_EQ(count, 1) << token;
    }
    // Afternoon and noon on the twelve-hour clock.
    EXPECT_EQ(dateKey("hour12,datetime,utc", kFeb1_0905 + 12 * 3600), "9");
    EXPECT_EQ(dateKey("ampm,datetime,utc", kFeb1_0905 + 12 * 3600), "PM");
    EXPECT_EQ(dateKey("hour12,datetime,utc", kFeb1_0905 + 3 * 3600), "12");
}

TEST_F(StringFormatTest, ZonesShiftTheTimeAndNameTheZone)
{
    int count = 0;
    EXPECT_EQ(dateKey("timezone,datetime,local", kFeb1_0905, &count), "");
    EXPECT_EQ(count, 1);
    EXPECT_EQ(dateKey("timezone,datetime", kFeb1_0905), "OVT");
    EXPECT_EQ(dateKey("timezone,datetime,pacific", kFeb1_0905), "OVT");

    // Grid time is UTC-8, or UTC-7 while the grid keeps daylight saving.
    EXPECT_EQ(dateKey("hour,datetime", kFeb1_1600), "08");
    EXPECT_EQ(dateKey("hour,datetime,slt", kFeb1_1600), "08");
    XeStringUtil::initDateTimeInfo(true);
    EXPECT_EQ(dateKey("hour,datetime", kFeb1_1600), "09");
    EXPECT_EQ(dateKey("hour,datetime,utc", kFeb1_1600), "16");

    // A shift before 1970 stops at the epoch.
    EXPECT_EQ(dateKey("year,datetime", 3600), "1970");
    EXPECT_EQ(dateKey("hour,datetime", 3600), "00");
    EXPECT_EQ(dateKey("year,datetime,utc", -5), "1970");
}

// Runs with the machine's zone set to tz and restores the old one.
class ScopedTimeZone
{
public:
    explicit ScopedTimeZone(const char* tz)
    {
        if (const char* old = std::getenv("TZ"))
        {
            mOld = old;
        }
        setenv("TZ", tz, 1);
        tzset();
    }
    ~ScopedTimeZone()
    {
        if (mOld)
        {
            setenv("TZ", mOld->c_str(), 1);
        }
        else
        {
            unsetenv("TZ");
        }
        tzset();
    }

private:
    std::optional<std::string> mOld;
};

TEST_F(StringFormatTest, LocalTimeFollowsTheMachinesZone)
{
    {
        ScopedTimeZone zone("EST5"); // UTC-5, no daylight saving
        XeStringUtil::initDateTimeInfo(false);
        EXPECT_EQ(dateKey("hour,datetime,local", kFeb1_1600), "11");
    }
    {
        ScopedTimeZone zone("XST-3"); // UTC+3
        XeStringUtil::initDateTimeInfo(false);
        EXPECT_EQ(dateKey("hour,datetime,local", kFeb1_1600), "19");
        // Shifting forward past the 32-bit limit still gives the moment.
        EXPECT_EQ(dateKey("year,datetime,local", 2147483647), "2038");
    }
    {
        // Daylight saving all year: UTC+1 standard, one more hour in summer.
        ScopedTimeZone zone("XST-1XDT,J1/0,J365/25");
        XeStringUtil::initDateTimeInfo(false);
        EXPECT_EQ(dateKey("hour,datetime,local", kFeb1_1600), "18");
    }
}

TEST_F(StringFormatTest, DateSecondsComeFromTheDatetimeEntry)
{
    // Map form: no usable "datetime" entry keeps the key.
    for (const FormatMap& map : {FormatMap{}, FormatMap{{"datetime", "soon"}}})
    {
        std::string text = "[year,datetime,utc]";
        EXPECT_EQ(XeStringUtil::format(text, map), 0);
        EXPECT_EQ(text, "[year,datetime,utc]");
    }
    // Structured form: a missing entry is second 0.
    std::string text = "[year,datetime,utc] [hour,datetime,utc]";
    EXPECT_EQ(XeStringUtil::format(text, XeSD::newMap()), 2);
    EXPECT_EQ(text, "1970 00");

    XeSD sd = XeSD::newMap();
    sd["datetime"] = XeSD::Integer(kFeb1_0905);
    text = "[mthnum,datetime,utc]/[sday,datetime,utc] [bogus,datetime,utc]";
    EXPECT_EQ(XeStringUtil::format(text, sd), 2);
    EXPECT_EQ(text, "02/1 [bogus,datetime,utc]");
}

TEST_F(StringFormatTest, LocalizedNamesReplaceTheSystemsOnlyWhenComplete)
{
    XeStringUtil::setWeekdayNames("So:Mo:Di:Mi:Do:Fr:Sa");
    XeStringUtil::setWeekdayShortNames("S:M:D:M:D:F:S");
    XeStringUtil::setMonthNames("Jan:Feb:Mär:Apr:Mai:Jun:Jul:Aug:Sep:Okt:Nov:Dez");
    XeStringUtil::setDayFormat("[MDAY].");
    XeStringUtil::sAM = "vorm.";
    XeStringUtil::sPM = "nachm.";
    const std::pair<std::string, std::string> localized[] = {
        {"weekday", "Do"}, {"wkday", "D"}, {"month", "Feb"}, {"day", "1."}, {"ampm", "vorm."},
    };
    for (const auto& [token, expected] : localized)
    {
        EXPECT_EQ(dateKey(token + ",datetime,utc", kFeb1_0905), expected) << token;
    }
    EXPECT_EQ(dateKey("ampm,datetime,utc", kFeb1_0905 + 12 * 3600), "nachm.");
    XeStringUtil::setMonthNames(
        "Januar:Februar:März:April:Mai:Juni:Juli:August:September:Oktober:November:Dezember");
    EXPECT_EQ(dateKey("month,datetime,utc", kFeb1_0905), "Februar");

    // Six weekdays, eleven months or a lone AM text are not used.
    XeStringUtil::setWeekdayNames("So:Mo:Di:Mi:Do:Fr");
    XeStringUtil::setMonthNames("a:b:c:d:e:f:g:h:i:j:k");
    XeStringUtil::sPM.clear();
    const std::pair<std::string, std::string> system[] = {
        {"weekday", "Thursday"},
        {"month", "February"},
        {"ampm", "AM"},
    };
    for (const auto& [token, expected] : system)
    {
        EXPECT_EQ(dateKey(token + ",datetime,utc", kFeb1_0905), expected) << token;
    }
}

TEST(StringFormatParts, FormatCountShortPicksTheSuffix)
{
    const std::pair<double, std::string> cases[] = {
        {1234567.0, "1.23M"}, {-2500.0, "-2.50K"}, {999.0, "999.00"}, {1000.0, "1.00K"},
        {2.5e9, "2.50B"},     {-3e10, "-30.00B"},  {0.0, "0.00"},     {-999.999, "-1000.00"},
    };
    for (const auto& [value, expected] : cases)
    {
        EXPECT_EQ(format_count_short(value), expected) << value;
    }
}
} // namespace
