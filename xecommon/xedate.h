#pragma once

#include <iosfwd>
#include <string>

// A point in time: seconds since 1970-01-01 00:00:00 UTC, fractions and
// negative values allowed. The text form is ISO-8601 in UTC,
// "YYYY-MM-DDTHH:MM:SS[.hh]Z", with at most two fractional digits.
class XeDate
{
public:
    XeDate() = default;
    explicit XeDate(double seconds_since_epoch) : mSecondsSinceEpoch(seconds_since_epoch) {}
    // Parses ISO-8601 text; on failure logs a warning and holds the epoch.
    explicit XeDate(const std::string& iso8601_date);

    double secondsSinceEpoch() const { return mSecondsSinceEpoch; }
    void secondsSinceEpoch(double seconds) { mSecondsSinceEpoch = seconds; }

    // The current wall-clock time.
    static XeDate now();

    std::string asString() const;
    void toStream(std::ostream& s) const;

    // Parse ISO-8601 text (offsets such as "+02:00" allowed); on failure the
    // date is unchanged and the result is false.
    bool fromString(const std::string& iso8601_date);
    bool fromStream(std::istream& s);

    // Sets the date to a UTC moment (month 1-12); false and unchanged when
    // the calendar conversion fails (bad month, before 1970).
    bool fromYMDHMS(int year, int month, int day, int hour, int min, int sec);
    // The UTC calendar fields (month 1-12); null pointers are skipped.
    bool split(int* year, int* month = nullptr, int* day = nullptr,
               int* hour = nullptr, int* min = nullptr, int* sec = nullptr) const;

    // "Tuesday, 01 Feb 2022 10:00:00 GMT" style text.
    std::string asRFC1123() const;
    // strftime pattern applied in UTC / in local time; empty when the date
    // cannot be broken down or the result exceeds 127 bytes.
    std::string toHTTPDateString(const std::string& fmt) const;
    std::string toLocalDateString(const std::string& fmt) const;

    bool operator<(const XeDate& rhs) const { return mSecondsSinceEpoch < rhs.mSecondsSinceEpoch; }
    bool operator==(const XeDate& rhs) const { return mSecondsSinceEpoch == rhs.mSecondsSinceEpoch; }
    bool operator!=(const XeDate& rhs) const { return !(*this == rhs); }

private:
    double mSecondsSinceEpoch = 0.0;
};

std::ostream& operator<<(std::ostream& s, const XeDate& date);
