#include "xedateutil.h"

#include "xeerror.h"

#include <boost/date_time/gregorian/gregorian.hpp>

#include <cstdio>
#include <exception>
#include <limits>
#include <locale>
#include <sstream>
#include <utility>

namespace
{
// Until the user interface installs its translations every phrase is a
// missing string, named so that the gap shows on screen.
class UntranslatedStrings : public XeDateUtil::StringSource
{
public:
    std::string currentLanguage() const override { return "en"; }
    std::string getString(const std::string& name, const XeStringUtil::format_map_t&) const override
    {
        return "MissingString(" + name + ")";
    }
    std::string getCountedString(const std::string&, const std::string& key, std::int32_t) const override
    {
        return "MissingString(" + key + ")";
    }
};

std::shared_ptr<const XeDateUtil::StringSource>& stringSource()
{
    static std::shared_ptr<const XeDateUtil::StringSource> sSource = std::make_shared<UntranslatedStrings>();
    return sSource;
}

// The grid keeps its clock in its standard time, UTC-8.
constexpr double GRID_DAY_START_SECONDS = 8 * 60 * 60;

bool isLeapYear(std::int32_t year)
{
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

// A span of calendar time between two dates, counted the way people say ages.
struct Age
{
    int years = 0;
    int months = 0;
    int days = 0;
};

Age ageBetween(const XeDate& born, const XeDate& now)
{
    int bornYear = 0, bornMonth = 0, bornDay = 0;
    int nowYear = 0, nowMonth = 0, nowDay = 0;
    born.split(&bornYear, &bornMonth, &bornDay);
    now.split(&nowYear, &nowMonth, &nowDay);

    Age age;
    age.days = nowDay - bornDay;
    if (age.days < 0)
    {
        // Borrow the month before now's month.
        if (--nowMonth < 1)
        {
            nowMonth = 12;
            --nowYear;
        }
        age.days += days_from_month(nowYear, nowMonth);
    }
    age.months = nowMonth - bornMonth;
    if (age.months < 0)
    {
        --nowYear;
        age.months += 12;
    }
    age.years = nowYear - bornYear;
    return age;
}
} // namespace

void XeDateUtil::setStringSource(std::shared_ptr<const StringSource> source)
{
    stringSource() = source ? std::move(source) : std::make_shared<UntranslatedStrings>();
}

std::int32_t days_from_month(std::int32_t year, std::int32_t month)
{
    XE_ASSERT(1 <= month);
    XE_ASSERT(month <= 12);
    static constexpr std::int32_t DAYS[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (month < 1 || month > 12)
    {
        return 0; // not reached: the assertions end the program
    }
    return month == 2 && isLeapYear(year) ? 29 : DAYS[month - 1];
}

std::string XeDateUtil::formatAge(const XeDate& born, const XeDate& now)
{
    const Age age = ageBetween(born, now);
    const std::shared_ptr<const StringSource> strings = stringSource();
    const std::string language = strings->currentLanguage();
    const auto counted = [&](const char* key, int count) {
        return strings->getCountedString(language, key, count);
    };

    XeStringUtil::format_map_t args;
    const char* phrase = "TodayOld";
    if (age.years > 0)
    {
        args["[AGEYEARS]"] = counted("AgeYears", age.years);
        phrase = "YearsOld";
        if (age.months > 0)
        {
            args["[AGEMONTHS]"] = counted("AgeMonths", age.months);
            phrase = "YearsMonthsOld";
        }
    }
    else
    {
        const int weeks = age.days / 7;
        if (age.months > 0)
        {
            args["[AGEMONTHS]"] = counted("AgeMonths", age.months);
            phrase = "MonthsOld";
            if (weeks > 0)
            {
                args["[AGEWEEKS]"] = counted("AgeWeeks", weeks);
                phrase = "MonthsWeeksOld";
            }
        }
        else
        {
            const int days = age.days % 7;
            if (weeks > 0)
            {
                args["[AGEWEEKS]"] = counted("AgeWeeks", weeks);
                phrase = "WeeksOld";
                if (days > 0)
                {
                    args["[AGEDAYS]"] = counted("AgeDays", days);
                    phrase = "WeeksDaysOld";
                }
            }
            else if (days > 0)
            {
                args["[AGEDAYS]"] = counted("AgeDays", days);
                phrase = "DaysOld";
            }
        }
    }
    return strings->getString(phrase, args);
}

bool XeDateUtil::parseGridDate(XeDate& date, const std::string& text)
{
    int month = 0, day = 0, year = 0;
    if (std::sscanf(text.c_str(), "%d/%d/%d", &month, &day, &year) < 3)
    {
        return false;
    }
    XeDate midnight = date;
    if (!midnight.fromYMDHMS(year, month, day, 0, 0, 0))
    {
        return false;
    }
    date = XeDate(midnight.secondsSinceEpoch() + GRID_DAY_START_SECONDS);
    return true;
}

std::int32_t XeDateUtil::secondsFromFormattedDate(const std::string& format, const std::string& text)
{
    namespace greg = boost::gregorian;
    greg::date parsed(boost::date_time::not_a_date_time);
    try
    {
        std::istringstream in(text);
        // The locale owns the facet and deletes it.
        in.imbue(std::locale(in.getloc(), new greg::date_input_facet(format)));
        in >> parsed;
        if (in.fail())
        {
            parsed = greg::date(boost::date_time::not_a_date_time);
        }
    }
    catch (const std::exception& e)
    {
        // Out-of-range fields (month 13, February 30) are thrown.
        XE_WARNS() << "Bad date \"" << text << "\" for format \"" << format << "\": " << e.what();
        return 0;
    }
    if (parsed.is_special())
    {
        XE_WARNS() << "Bad date \"" << text << "\" for format \"" << format << "\"";
        return 0;
    }
    const std::int64_t days = (parsed - greg::date(1970, 1, 1)).days();
    const std::int64_t seconds = days * 86400;
    if (seconds > std::numeric_limits<std::int32_t>::max())
    {
        return std::numeric_limits<std::int32_t>::max();
    }
    if (seconds < std::numeric_limits<std::int32_t>::min())
    {
        return std::numeric_limits<std::int32_t>::min();
    }
    return static_cast<std::int32_t>(seconds);
}
