#pragma once

// Date helpers of the viewer: the localized age between two dates ("2 years
// 3 months old"), the days of a month, and the parsing of dates the grid
// writes in its own conventions.

#include "xedate.h"
#include "xestringutil.h"

#include <cstdint>
#include <memory>
#include <string>

class XeDateUtil
{
public:
    // Where the age phrases come from: the UI language and the translated
    // strings. The user interface installs its own at start-up; until then
    // every phrase is reported as a missing string.
    class StringSource
    {
    public:
        virtual ~StringSource() = default;
        // The current UI language code ("en", "fr", ...).
        virtual std::string currentLanguage() const = 0;
        // The translated string of that name with the map's bracketed keys
        // substituted.
        virtual std::string getString(const std::string& name,
                                      const XeStringUtil::format_map_t& args) const = 0;
        // The translated form of key for that count and language, the count
        // written in.
        virtual std::string getCountedString(const std::string& language, const std::string& key,
                                             std::int32_t count) const = 0;
    };
    // Replaces the string source; null puts the built-in one back.
    static void setStringSource(std::shared_ptr<const StringSource> source);

    // The age phrase of something born at born, as seen at now (calendar
    // fields in UTC): years and months, months and weeks, weeks and days,
    // days, or "today".
    static std::string formatAge(const XeDate& born, const XeDate& now);

    // Reads "month/day/year" as midnight in the grid's standard time
    // (UTC-8). False, with the date unchanged, when the text has fewer than
    // three fields or the day cannot be represented.
    static bool parseGridDate(XeDate& date, const std::string& text);

    // Reads a calendar date laid out by format (date input facet syntax,
    // "%Y-%m-%d") and gives its seconds since 1970-01-01. Text that does not
    // match gives 0 with a warning; dates beyond the 32-bit range are held at
    // its ends.
    static std::int32_t secondsFromFormattedDate(const std::string& format, const std::string& text);
};

// The days of the month (1 to 12) in that year, Gregorian leap years. A month
// outside 1 to 12 is a programming error and ends the program.
std::int32_t days_from_month(std::int32_t year, std::int32_t month);
