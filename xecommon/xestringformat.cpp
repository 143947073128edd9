// Substitution formatting of user-visible templates: bracketed keys replaced
// from a map, optionally formatted as numbers in the user's locale or as parts
// of a date in UTC, local or grid time.

#include "xestringutil.h"

#include "xedate.h"
#include "xeerror.h"
#include "xeprintf.h"
#include "xesd.h"

#include <cmath>
#include <ctime>
#include <ios>
#include <locale>
#include <sstream>
#include <stdexcept>

namespace
{
// Written at start-up on the main thread, read by every formatting call
// without a lock; see setLocale and friends.
struct FormatState
{
    std::string locale;
    std::int32_t localTimeOffset = 0;
    std::int32_t gridTimeOffset = 0;
    bool gridDaylight = false;
    std::map<std::string, std::string> dateTokens;
    std::vector<std::string> weekdayNames;
    std::vector<std::string> weekdayShortNames;
    std::vector<std::string> monthNames;
    std::vector<std::string> monthShortNames;
    std::string dayFormat;
};

FormatState& state()
{
    static FormatState s;
    return s;
}

// The grid keeps Pacific time: UTC-7 in daylight saving, UTC-8 otherwise.
constexpr std::int32_t kGridDaylightOffset = 25200;
constexpr std::int32_t kGridStandardOffset = 28800;

// A float carries fewer than ten significant digits; a template asking for
// far more decimals is broken and would only make a huge string.
constexpr std::int32_t kMaxDecimals = 32;

// The string table puts this marker in place of a UI string it lacks.
const std::string kMissingStringMarker = "MissingString";

std::vector<std::string> splitNames(const std::string& names)
{
    std::vector<std::string> out;
    std::size_t from = 0;
    for (std::size_t colon; (colon = names.find(':', from)) != std::string::npos; from = colon + 1)
    {
        out.push_back(names.substr(from, colon - from));
    }
    out.push_back(names.substr(from));
    return out;
}

bool lookupDateSeconds(const XeStringUtil::format_map_t& substitutions, std::int32_t& seconds)
{
    const auto found = substitutions.find("datetime");
    return found != substitutions.end() && XeStringUtil::parseS32(found->second, seconds);
}

bool lookupDateSeconds(const XeSD& substitutions, std::int32_t& seconds)
{
    // A missing entry reads as 0, the epoch.
    seconds = substitutions.get("datetime").toInteger();
    return true;
}

// The replacement a key's tokens ask for; false when the key stays as text.
template <class Substitutions>
bool chooseReplacement(std::string& replacement, const std::vector<std::string>& tokens,
                       const Substitutions& substitutions)
{
    if (tokens.empty())
    {
        return false;
    }
    if (tokens.size() == 1)
    {
        return XeStringUtil::lookupSubstitution(replacement, tokens[0], substitutions);
    }
    const std::string& kind = tokens[1];
    if (kind == "number")
    {
        if (!XeStringUtil::lookupSubstitution(replacement, tokens[0], substitutions))
        {
            return false;
        }
        XeStringUtil::formatNumber(replacement, tokens.size() > 2 ? tokens[2] : "0");
        return true;
    }
    if (kind == "datetime")
    {
        std::int32_t seconds = 0;
        const std::string zone = tokens.size() > 2 ? tokens[2] : std::string();
        return lookupDateSeconds(substitutions, seconds) &&
               XeStringUtil::formatDateToken(replacement, tokens[0], zone, seconds);
    }
    return false;
}

template <class Substitutions> int formatWith(std::string& text, const Substitutions& substitutions)
{
    std::string output;
    std::size_t prev = 0;
    std::size_t key_start = 0;
    int count = 0;
    std::vector<std::string> tokens;
    for (;;)
    {
        tokens.clear();
        const std::size_t key_pos = XeStringUtil::findSubstitution(text, key_start, tokens);
        if (key_pos == std::string::npos)
        {
            break;
        }
        output.append(text, prev, key_pos - prev);
        std::string replacement;
        if (chooseReplacement(replacement, tokens, substitutions))
        {
            output += replacement;
            ++count;
        }
        else
        {
            output.append(text, key_pos, key_start - key_pos);
        }
        prev = key_start;
    }
    output.append(text, prev, std::string::npos);
    text = std::move(output);
    return count;
}

// The named-name rules of formatDateToken; false when the system's own
// formatting applies.
bool localizedDatePart(std::string& replacement, const std::string& code, const std::tm& parts)
{
    const FormatState& st = state();
    if (code == "%A" && st.weekdayNames.size() == 7)
    {
        replacement = st.weekdayNames[parts.tm_wday];
    }
    else if (code == "%a" && st.weekdayShortNames.size() == 7)
    {
        replacement = st.weekdayShortNames[parts.tm_wday];
    }
    else if (code == "%B" && st.monthNames.size() == 12)
    {
        replacement = st.monthNames[parts.tm_mon];
    }
    else if (code == "%d" && !st.dayFormat.empty())
    {
        replacement = st.dayFormat;
        XeStringUtil::format(replacement,
                             XeStringUtil::format_map_t{{"[MDAY]", std::to_string(parts.tm_mday)}});
    }
    else if (code == "%-d")
    {
        replacement = std::to_string(parts.tm_mday);
    }
    else if (code == "%p" && !XeStringUtil::sAM.empty() && !XeStringUtil::sPM.empty())
    {
        replacement = parts.tm_hour >= 12 ? XeStringUtil::sPM : XeStringUtil::sAM;
    }
    else
    {
        return false;
    }
    return true;
}
} // namespace

template <> int XeStringUtilBase<char>::format(std::string& text, const format_map_t& substitutions)
{
    return formatWith(text, substitutions);
}

template <> int XeStringUtilBase<char>::format(std::string& text, const XeSD& substitutions)
{
    if (!substitutions.isMap())
    {
        return 0;
    }
    return formatWith(text, substitutions);
}

template <>
std::size_t XeStringUtilBase<char>::findSubstitution(const std::string& text, std::size_t& start,
                                                     std::vector<std::string>& tokens)
{
    if (start >= text.size())
    {
        return std::string::npos;
    }
    const std::size_t open = text.find('[', start);
    if (open == std::string::npos)
    {
        return std::string::npos;
    }
    const std::size_t close = text.find(']', open + 1);
    if (close == std::string::npos)
    {
        return std::string::npos;
    }
    // The innermost pair: "a [b [c] d]" has the key c.
    const std::size_t inner = text.rfind('[', close);
    if (inner == std::string::npos || inner < start)
    {
        return std::string::npos;
    }
    splitTokens(text.substr(inner + 1, close - inner - 1), tokens, ",");
    start = close + 1;
    return inner;
}

template <>
void XeStringUtilBase<char>::splitTokens(const std::string& text, std::vector<std::string>& tokens,
                                         const std::string& delimiters)
{
    std::size_t pos = 0;
    for (;;)
    {
        pos = text.find_first_not_of(delimiters, pos);
        if (pos == std::string::npos)
        {
            return;
        }
        const std::size_t end = text.find_first_of(delimiters, pos);
        std::string token = text.substr(pos, end == std::string::npos ? end : end - pos);
        trim(token);
        tokens.push_back(std::move(token));
        if (end == std::string::npos)
        {
            return;
        }
        pos = end;
    }
}

template <>
bool XeStringUtilBase<char>::lookupSubstitution(std::string& replacement, const std::string& key,
                                                const format_map_t& substitutions)
{
    auto found = substitutions.find(key);
    if (found == substitutions.end())
    {
        found = substitutions.find("[" + key + "]");
    }
    if (found == substitutions.end())
    {
        return false;
    }
    replacement = found->second;
    return true;
}

template <>
bool XeStringUtilBase<char>::lookupSubstitution(std::string& replacement, const std::string& key,
                                                const XeSD& substitutions)
{
    if (substitutions.hasKey(key))
    {
        replacement = substitutions.at(key).toString();
        return true;
    }
    const std::string bracketed = "[" + key + "]";
    if (substitutions.hasKey(bracketed))
    {
        replacement = substitutions.at(bracketed).toString();
        return true;
    }
    return false;
}

template <> void XeStringUtilBase<char>::formatNumber(std::string& number, std::string decimals)
{
    std::int32_t count = 0;
    if (!parseS32(decimals, count))
    {
        count = 0;
    }
    if (count > kMaxDecimals)
    {
        XE_WARNS_ONCE() << "Number format asks for " << count << " decimals; using " << kMaxDecimals;
        count = kMaxDecimals;
    }

    std::ostringstream stream;
    const std::string& locale_name = state().locale;
    if (!locale_name.empty())
    {
        try
        {
            stream.imbue(std::locale(locale_name));
        }
        catch (const std::runtime_error&)
        {
            XE_WARNS_ONCE("Locale") << "Cannot set locale to " << locale_name;
        }
    }

    std::int32_t integer = 0;
    if (count == 0 && parseS32(number, integer))
    {
        stream << integer;
        number = stream.str();
        return;
    }
    // Decimals asked for, or too large for an integer.
    float real = 0.0f;
    if (parseF32(number, real))
    {
        stream.setf(std::ios::fixed, std::ios::floatfield);
        stream.setf(std::ios::showpoint);
        stream.precision(count);
        stream << real;
        number = stream.str();
    }
}

template <>
bool XeStringUtilBase<char>::formatDateToken(std::string& replacement, const std::string& token,
                                             const std::string& param, std::int32_t seconds)
{
    const FormatState& st = state();
    // 64-bit so that shifting a value near the 32-bit limits cannot overflow.
    std::int64_t shifted = seconds;
    if (param == "local")
    {
        shifted -= st.localTimeOffset;
    }
    else if (param != "utc")
    {
        shifted -= st.gridTimeOffset;
    }
    if (shifted < 0)
    {
        shifted = 0;
    }

    const auto entry = st.dateTokens.find(token);
    if (entry == st.dateTokens.end())
    {
        return false;
    }
    const std::string& code = entry->second;

    if (code == "%Z")
    {
        replacement = param == "utc" ? "GMT" : param == "local" ? "" : "OVT";
        return true;
    }

    const std::time_t whole = static_cast<std::time_t>(shifted);
    std::tm parts{};
    if (!gmtime_r(&whole, &parts) || !localizedDatePart(replacement, code, parts))
    {
        replacement = XeDate(static_cast<double>(shifted)).toHTTPDateString(code);
    }

    if (code == "%I" && token == "hour12" && !replacement.empty() && replacement[0] == '0')
    {
        replacement = replacement.substr(1, 1);
    }
    return true;
}

template <> void XeStringUtilBase<char>::initDateTimeInfo(bool grid_daylight)
{
    FormatState& st = state();

    // Reading the UTC fields as if they were local time and subtracting the
    // real local moment leaves the zone's distance from UTC; daylight saving
    // adds its hour on top.
    const std::time_t now = std::time(nullptr);
    std::tm utc_parts{};
    std::tm local_parts{};
    gmtime_r(&now, &utc_parts);
    localtime_r(&now, &local_parts);
    const bool local_daylight = local_parts.tm_isdst > 0;
    std::int64_t offset = static_cast<std::int64_t>(std::mktime(&utc_parts)) -
                          static_cast<std::int64_t>(std::mktime(&local_parts));
    if (local_daylight)
    {
        offset -= 3600;
    }
    st.localTimeOffset = static_cast<std::int32_t>(offset);
    st.gridTimeOffset = grid_daylight ? kGridDaylightOffset : kGridStandardOffset;
    st.gridDaylight = grid_daylight;

    static const std::pair<const char*, const char*> kTokens[] = {
        {"wkday", "%a"},  {"weekday", "%A"},  {"year4", "%Y"},  {"year", "%Y"}, {"year2", "%y"},
        {"mth", "%b"},    {"month", "%B"},    {"mthnum", "%m"}, {"day", "%d"},  {"sday", "%-d"},
        {"hour24", "%H"}, {"hour", "%H"},     {"hour12", "%I"}, {"min", "%M"},  {"ampm", "%p"},
        {"second", "%S"}, {"timezone", "%Z"},
    };
    for (const auto& [name, code] : kTokens)
    {
        st.dateTokens[name] = code;
    }
}

template <> void XeStringUtilBase<char>::setWeekdayNames(const std::string& names)
{
    state().weekdayNames = splitNames(names);
}

template <> void XeStringUtilBase<char>::setWeekdayShortNames(const std::string& names)
{
    state().weekdayShortNames = splitNames(names);
}

template <> void XeStringUtilBase<char>::setMonthNames(const std::string& names)
{
    state().monthNames = splitNames(names);
}

template <> void XeStringUtilBase<char>::setMonthShortNames(const std::string& names)
{
    state().monthShortNames = splitNames(names);
}

template <> void XeStringUtilBase<char>::setDayFormat(const std::string& format)
{
    state().dayFormat = format;
}

template <> void XeStringUtilBase<char>::setLocale(const std::string& name)
{
    if (name.size() >= kMissingStringMarker.size() &&
        name.compare(0, kMissingStringMarker.size(), kMissingStringMarker) == 0)
    {
        XE_WARNS() << "Failed attempting to set invalid locale: " << name;
        return;
    }
    state().locale = name;
}

template <> std::string XeStringUtilBase<char>::getLocale()
{
    return state().locale;
}

std::string format_count_short(double value)
{
    const double magnitude = std::fabs(value);
    if (magnitude >= 1e9)
    {
        return format_to_string("%.2lfB", value * 1e-9);
    }
    if (magnitude >= 1e6)
    {
        return format_to_string("%.2lfM", value * 1e-6);
    }
    if (magnitude >= 1000.0)
    {
        return format_to_string("%.2lfK", value * 0.001);
    }
    return format_to_string("%.2lf", value);
}
