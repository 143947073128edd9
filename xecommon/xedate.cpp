#include "xedate.h"

#include <apr_time.h>

#include <clocale>
#include <cmath>
#include <cstdint>
#include <ctime>
#include <istream>
#include <map>
#include <mutex>
#include <ostream>
#include <sstream>

#include "xeerror.h"
#include "xestringutil.h"
#include "xetimer.h"
#include "xeunicode.h"

namespace
{
// 10000-01-01T00:00:00Z. The text form has a four-digit year and no sign, so
// only moments from the epoch up to the end of year 9999 have a text that
// reads back; the reader refuses anything else rather than accept a date it
// could not write.
constexpr double kEndOfWritableDates = 253402300800.0;

bool isWritable(double seconds)
{
    return seconds >= 0.0 && seconds < kEndOfWritableDates;
}

// Seconds to APR microseconds, or false when the value has no such form
// (NaN, infinite, beyond the 64-bit range). Truncated, or with nearest to the
// nearest microsecond.
bool toAprTime(double seconds, apr_time_t& out, bool nearest = false)
{
    const double us = nearest ? std::round(seconds * 1000000.0) : std::trunc(seconds * 1000000.0);
    if (!(us > -9.2e18 && us < 9.2e18))
    {
        return false;
    }
    out = static_cast<apr_time_t>(us);
    return true;
}

bool breakDownUTC(double seconds, apr_time_exp_t& exp, bool nearest = false)
{
    apr_time_t t;
    return toAprTime(seconds, t, nearest) && apr_time_exp_gmt(&exp, t) == APR_SUCCESS;
}

// UTC calendar fields to seconds since the epoch. Out-of-range days, hours,
// minutes and seconds roll over; a bad month or a moment before the epoch
// fails.
bool fromCalendar(int year, int month, int day, int hour, int min, int sec, double& out)
{
    // Before 1970 fails anyway; checking first keeps year - 1900 in range.
    if (year < 1970)
    {
        return false;
    }
    apr_time_exp_t exp{};
    exp.tm_year = year - 1900;
    exp.tm_mon = month - 1;
    exp.tm_mday = day;
    exp.tm_hour = hour;
    exp.tm_min = min;
    exp.tm_sec = sec;
    apr_time_t t = 0;
    if (apr_time_exp_gmt_get(&t, &exp) != APR_SUCCESS)
    {
        return false;
    }
    out = static_cast<double>(t) * 0.000001;
    return true;
}

bool expectChar(std::istream& s, char a, char b = '\0')
{
    const int c = s.get();
    return c == a || (b != '\0' && c == b);
}

// The system locale for date names in the user's locale, made once per name
// and kept for the life of the process: another thread may still be
// formatting with it. Null when the system does not know the name.
locale_t userTimeLocale()
{
    const std::string name = XeStringUtil::getLocale();
    if (name.empty())
    {
        return static_cast<locale_t>(0);
    }
    static std::mutex lock;
    // Never destroyed, so that the locales stay reachable until exit.
    static auto* made = new std::map<std::string, locale_t>();
    std::lock_guard<std::mutex> guard(lock);
    auto found = made->find(name);
    if (found == made->end())
    {
        // The character type comes along so that the text can be converted
        // from the locale's own encoding.
        locale_t loc = newlocale(LC_TIME_MASK | LC_CTYPE_MASK, name.c_str(), static_cast<locale_t>(0));
        if (!loc)
        {
            XE_DEBUGS() << "No system locale " << name << " for dates";
        }
        found = made->emplace(name, loc).first;
    }
    return found->second;
}

// Switches the calling thread to a locale for its lifetime; the process's
// own locale is left alone, so other threads are not affected.
class ScopedThreadLocale
{
public:
    explicit ScopedThreadLocale(locale_t loc)
        : mPrevious(loc ? uselocale(loc) : static_cast<locale_t>(0))
    {
    }
    ~ScopedThreadLocale()
    {
        if (mPrevious)
        {
            uselocale(mPrevious);
        }
    }
    ScopedThreadLocale(const ScopedThreadLocale&) = delete;
    ScopedThreadLocale& operator=(const ScopedThreadLocale&) = delete;

private:
    locale_t mPrevious;
};

std::string formatTime(double seconds, const std::string& fmt, bool local)
{
    // Moments before the epoch or beyond 64-bit seconds have no text.
    if (!(seconds >= 0.0 && seconds < 9.2e18))
    {
        return std::string();
    }
    const auto whole = static_cast<std::time_t>(seconds);
    std::tm parts{};
    if (!(local ? localtime_r(&whole, &parts) : gmtime_r(&whole, &parts)))
    {
        return std::string();
    }
    // Month and day names follow the user's locale, and the text is in that
    // locale's encoding until converted.
    ScopedThreadLocale user_locale(userTimeLocale());
    char buffer[128];
    const std::size_t length = std::strftime(buffer, sizeof(buffer), fmt.c_str(), &parts);
    if (length == 0)
    {
        return std::string();
    }
    return acp_to_utf8(std::string(buffer, length));
}
} // namespace

XeDate::XeDate(const std::string& iso8601_date)
{
    if (!fromString(iso8601_date))
    {
        XE_WARNS() << "date " << iso8601_date << " failed to parse; " << "ZEROING IT OUT";
        mSecondsSinceEpoch = 0.0;
    }
}

XeDate XeDate::now()
{
    return XeDate(XeTimer::totalSeconds());
}

std::string XeDate::asString() const
{
    std::ostringstream stream;
    toStream(stream);
    return stream.str();
}

void XeDate::toStream(std::ostream& s) const
{
    apr_time_exp_t exp{};
    // To the nearest microsecond: read from text, x.22 s is held as a double
    // just below it, and truncating would write x.21, losing a hundredth
    // each time the date went through its text.
    if (!isWritable(mSecondsSinceEpoch) || !breakDownUTC(mSecondsSinceEpoch, exp, true))
    {
        s << "1970-01-01T00:00:00Z";
        return;
    }
    const auto oldFlags = s.flags();
    s.flags(std::ios::dec | std::ios::right);
    s.fill('0');
    s.width(4);
    s << (exp.tm_year + 1900) << '-';
    s.width(2);
    s << (exp.tm_mon + 1) << '-';
    s.width(2);
    s << exp.tm_mday << 'T';
    s.width(2);
    s << exp.tm_hour << ':';
    s.width(2);
    s << exp.tm_min << ':';
    s.width(2);
    s << exp.tm_sec;
    if (exp.tm_usec > 0)
    {
        // Only hundredths are written.
        s << '.';
        s.width(2);
        s << exp.tm_usec / 10000;
    }
    s << 'Z';
    s.fill(' ');
    s.flags(oldFlags);
}

bool XeDate::fromString(const std::string& iso8601_date)
{
    std::istringstream stream(iso8601_date);
    return fromStream(stream);
}

bool XeDate::fromStream(std::istream& s)
{
    int year = 0, month = 0, day = 0, hour = 0, min = 0, sec = 0;
    if (!(s >> year) || !expectChar(s, '-') || !(s >> month) || !expectChar(s, '-') ||
        !(s >> day) || !expectChar(s, 'T') || !(s >> hour) || !expectChar(s, ':', '.') ||
        !(s >> min) || !expectChar(s, ':', '.') || !(s >> sec))
    {
        return false;
    }

    double seconds = 0.0;
    if (!fromCalendar(year, month, day, hour, min, sec, seconds))
    {
        return false;
    }

    if (s.peek() == '.')
    {
        double fraction = 0.0;
        if (!(s >> fraction))
        {
            return false;
        }
        seconds += fraction;
    }

    const int next = s.peek();
    if (next == '+' || next == '-')
    {
        const int sign = next == '+' ? 1 : -1;
        long long hours = 0;
        if (!(s >> hours))
        {
            return false;
        }
        long long minutes = 0;
        if (s.get() == ':')
        {
            if (!(s >> minutes))
            {
                return false;
            }
        }
        // Without a colon the whole number counts as hours: "+0200" is 200 h.
        const double offsetMinutes = static_cast<double>(hours) * 60.0 +
                                     static_cast<double>(sign) * static_cast<double>(minutes);
        seconds -= offsetMinutes * 60.0;
    }
    else if (next != 'Z')
    {
        return false;
    }
    // A large year, fraction or offset can take the moment where no text
    // reaches.
    if (!isWritable(seconds))
    {
        return false;
    }

    mSecondsSinceEpoch = seconds;
    return true;
}

bool XeDate::fromYMDHMS(int year, int month, int day, int hour, int min, int sec)
{
    double seconds = 0.0;
    if (!fromCalendar(year, month, day, hour, min, sec, seconds))
    {
        return false;
    }
    mSecondsSinceEpoch = seconds;
    return true;
}

bool XeDate::split(int* year, int* month, int* day, int* hour, int* min, int* sec) const
{
    apr_time_exp_t exp{};
    if (!breakDownUTC(mSecondsSinceEpoch, exp))
    {
        return false;
    }
    if (year) *year = exp.tm_year + 1900;
    if (month) *month = exp.tm_mon + 1;
    if (day) *day = exp.tm_mday;
    if (hour) *hour = exp.tm_hour;
    if (min) *min = exp.tm_min;
    if (sec) *sec = exp.tm_sec;
    return true;
}

std::string XeDate::asRFC1123() const
{
    return toHTTPDateString("%A, %d %b %Y %H:%M:%S GMT");
}

std::string XeDate::toHTTPDateString(const std::string& fmt) const
{
    return formatTime(mSecondsSinceEpoch, fmt, false);
}

std::string XeDate::toLocalDateString(const std::string& fmt) const
{
    return formatTime(mSecondsSinceEpoch, fmt, true);
}

std::ostream& operator<<(std::ostream& s, const XeDate& date)
{
    date.toStream(s);
    return s;
}
