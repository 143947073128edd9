#include "xedate.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <limits>
#include <sstream>

#include "xelogcapture.h"
#include "xestringutil.h"

namespace
{
constexpr double kFeb13_2009 = 1234567890.0; // 2009-02-13T23:31:30Z

TEST(XeDateWrite, WritesIsoTextWithHundredths)
{
    const std::pair<double, std::string> cases[] = {
        {0.0, "1970-01-01T00:00:00Z"},
        {kFeb13_2009, "2009-02-13T23:31:30Z"},
        {kFeb13_2009 + 0.5, "2009-02-13T23:31:30.50Z"},
        {kFeb13_2009 + 0.005, "2009-02-13T23:31:30.00Z"},
        {kFeb13_2009 + 0.256789, "2009-02-13T23:31:30.25Z"},
        {std::numeric_limits<double>::quiet_NaN(), "1970-01-01T00:00:00Z"},
        {1e300, "1970-01-01T00:00:00Z"},
        // Outside the four-digit years from the epoch on, there is no text
        // that reads back: the epoch stands in, as for NaN.
        {-1.0, "1970-01-01T00:00:00Z"},
        {253402300799.5, "9999-12-31T23:59:59.50Z"},
        {253402300800.0, "1970-01-01T00:00:00Z"},
        {6343426800000.0, "1970-01-01T00:00:00Z"},
    };
    for (const auto& [seconds, text] : cases)
    {
        EXPECT_EQ(XeDate(seconds).asString(), text) << seconds;
    }
}

TEST(XeDateWrite, LeavesTheStreamAsItFoundIt)
{
    std::ostringstream out;
    out << std::hex << XeDate(0.0);
    out.width(3);
    out << 10;
    EXPECT_EQ(out.str(), "1970-01-01T00:00:00Z  a");
}

struct ParseCase
{
    std::string text;
    bool ok;
    double seconds;
};

TEST(XeDateRead, ParsesIsoTextWithFractionsAndOffsets)
{
    const ParseCase cases[] = {
        {"1970-01-01T00:00:00Z", true, 0.0},
        {"2009-02-13T23:31:30Z", true, kFeb13_2009},
        {"2009-02-13T23.31.30Z", true, kFeb13_2009},
        {"2009-02-13T23:31.30Z", true, kFeb13_2009},
        {"2009-02-13T23:31:30.123456789Z", true, kFeb13_2009 + 0.123456789},
        {"2009-02-13T23:31:30+02:30", true, kFeb13_2009 - 9000},
        {"2009-02-13T23:31:30-05:30", true, kFeb13_2009 + 19800},
        {"2009-02-13T23:31:30.5+01:00", true, kFeb13_2009 + 0.5 - 3600},
        {"2009-02-13T23:31:30+0200", true, kFeb13_2009 - 200 * 3600},
        {"2009-02-13T23:31:30+02", true, kFeb13_2009 - 2 * 3600},
        {" 2009-02-13T23:31:30Z", true, kFeb13_2009},
        {"2009-01-32T00:00:00Z", true, 1233446400.0},      // = 2009-02-01
        {"2009-02-13T23:31:90Z", true, kFeb13_2009 + 60},  // seconds roll over
        {"2009-13-01T00:00:00Z", false, 0},
        {"2009-00-01T00:00:00Z", false, 0},
        {"1969-12-31T23:59:59Z", false, 0},
        {"2009-02-13T23:31:30", false, 0},
        {"2009-02-13T23:31:30 Z", false, 0},
        {"2009/02/13T23:31:30Z", false, 0},
        {"2009-02-13 23:31:30Z", false, 0},
        {"2009-02-13T23-31-30Z", false, 0},
        {"2009-02-13T23:31:30+x", false, 0},
        {"-2147483648-01-01T00:00:00Z", false, 0},
        {"99999999999-01-01T00:00:00Z", false, 0},
        // Moments the writer cannot put into text are refused.
        {"9999-12-31T23:59:59.5Z", true, 253402300799.5},
        {"10000-01-01T00:00:00Z", false, 0},
        {"9999-12-31T23:59:60Z", false, 0},
        {"201021924-02-29T12:30:00Z", false, 0},
        {"2009-02-13T23:31:30.5e20Z", false, 0},
        {"2009-02-13T23:31:30-99999999:00", false, 0},
        {"1970-01-01T00:00:00+01:00", false, 0},
        {"", false, 0},
        {"garbage", false, 0},
    };
    for (const auto& c : cases)
    {
        XeDate date(42.0);
        EXPECT_EQ(date.fromString(c.text), c.ok) << c.text;
        EXPECT_DOUBLE_EQ(date.secondsSinceEpoch(), c.ok ? c.seconds : 42.0) << c.text;
    }
}

TEST(XeDateRead, EveryWrittenDateReadsBackToItsText)
{
    const double cases[] = {0.0, 0.01, kFeb13_2009 + 0.29, 4102444800.75, 253402300799.99,
                            -0.5, 6343426800000.0, std::numeric_limits<double>::infinity()};
    // Hundredths read from text sit just below their value as doubles; none
    // may be lost when the date is written again.
    for (const char* text : {"2038-06-09T21:14:08.22Z", "2009-02-13T23:31:30.29Z", "2106-02-07T06:28:15.57Z"})
    {
        XeDate date;
        ASSERT_TRUE(date.fromString(text));
        EXPECT_EQ(date.asString(), text);
    }
    for (double seconds : cases)
    {
        const std::string text = XeDate(seconds).asString();
        XeDate again;
        ASSERT_TRUE(again.fromString(text)) << seconds << " wrote " << text;
        EXPECT_EQ(again.asString(), text) << seconds;
    }
}

TEST(XeDateRead, TextConstructorZeroesAFailedParse)
{
    {
        ScopedLogCapture log;
        const XeDate good("2009-02-13T23:31:30Z");
        EXPECT_EQ(good.secondsSinceEpoch(), kFeb13_2009);
        EXPECT_TRUE(log.empty());
    }
    ScopedLogCapture log;
    const XeDate bad("2009-13-01T00:00:00Z");
    EXPECT_EQ(bad.secondsSinceEpoch(), 0.0);
    EXPECT_EQ(log.count("date 2009-13-01T00:00:00Z failed to parse; ZEROING IT OUT"), 1);
    // fromString itself stays silent.
    XeDate quiet;
    EXPECT_FALSE(quiet.fromString("nonsense"));
    EXPECT_EQ(log.records().size(), 1u);
}

TEST(XeDateRead, StreamParseLeavesTheZForTheCaller)
{
    std::istringstream in("2009-02-13T23:31:30Z tail");
    XeDate date;
    EXPECT_TRUE(date.fromStream(in));
    EXPECT_EQ(in.get(), 'Z');
}

TEST(XeDateCalendar, FromYMDHMSAndSplit)
{
    XeDate date(7.0);
    EXPECT_TRUE(date.fromYMDHMS(2009, 2, 13, 23, 31, 30));
    EXPECT_EQ(date.secondsSinceEpoch(), kFeb13_2009);
    EXPECT_FALSE(date.fromYMDHMS(2009, 13, 1, 0, 0, 0));
    EXPECT_FALSE(date.fromYMDHMS(1969, 12, 31, 0, 0, 0));
    EXPECT_EQ(date.secondsSinceEpoch(), kFeb13_2009);

    int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0;
    EXPECT_TRUE(XeDate(kFeb13_2009 + 0.75).split(&y, &mo, &d, &h, &mi, &s));
    EXPECT_EQ(y, 2009);
    EXPECT_EQ(mo, 2);
    EXPECT_EQ(d, 13);
    EXPECT_EQ(h, 23);
    EXPECT_EQ(mi, 31);
    EXPECT_EQ(s, 30);
    EXPECT_TRUE(date.split(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr));
    int onlyYear = 0;
    EXPECT_TRUE(XeDate(0.0).split(&onlyYear));
    EXPECT_EQ(onlyYear, 1970);
}

TEST(XeDateFormat, HttpAndLocalText)
{
    const XeDate date(1643709600.0 + 0.9); // 2022-02-01T10:00:00.9Z
    EXPECT_EQ(date.asRFC1123(), "Tuesday, 01 Feb 2022 10:00:00 GMT");
    EXPECT_EQ(date.toHTTPDateString("%Y-%m-%d"), "2022-02-01");
    EXPECT_FALSE(date.toLocalDateString("%Y").empty());

    // Before the epoch, not representable, or too long for the buffer.
    EXPECT_EQ(XeDate(-1.0).asRFC1123(), "");
    EXPECT_EQ(XeDate(std::numeric_limits<double>::infinity()).asRFC1123(), "");
    EXPECT_EQ(date.toHTTPDateString(std::string(127, 'x')), std::string(127, 'x'));
    EXPECT_EQ(date.toHTTPDateString(std::string(128, 'x')), "");
}

TEST(XeDateFormat, NamesFollowTheUsersLocaleWithoutChangingTheProcesss)
{
    const XeDate date(1706745600.0); // 2024-02-01T00:00:00Z
    const std::string process_locale = std::setlocale(LC_ALL, nullptr);
    // The C locale writes a two-digit year in its date form, en_US four.
    EXPECT_EQ(date.toHTTPDateString("%x"), "02/01/24");

    // A name the system does not know leaves the process's own locale.
    XeStringUtil::setLocale("xx_NOWHERE.UTF-8");
    EXPECT_EQ(date.toHTTPDateString("%x"), "02/01/24");

    locale_t probe = newlocale(LC_ALL_MASK, "en_US.UTF-8", static_cast<locale_t>(0));
    if (probe)
    {
        freelocale(probe);
        XeStringUtil::setLocale("en_US.UTF-8");
        EXPECT_EQ(date.toHTTPDateString("%x %A"), "02/01/2024 Thursday");
        EXPECT_EQ(date.toLocalDateString("%Y").size(), 4u);
        XeStringUtil::setLocale("");
        EXPECT_EQ(date.toHTTPDateString("%x"), "02/01/24");
    }
    XeStringUtil::setLocale("");
    EXPECT_EQ(std::setlocale(LC_ALL, nullptr), process_locale);
    if (!probe)
    {
        GTEST_SKIP() << "en_US.UTF-8 is not installed (scripts/install-deps.sh generates it)";
    }
}

TEST(XeDateValue, NowIsTheWallClockAndDatesOrder)
{
    const double wall = static_cast<double>(std::time(nullptr));
    EXPECT_NEAR(XeDate::now().secondsSinceEpoch(), wall, 5.0);
    EXPECT_TRUE(XeDate(1.0) < XeDate(2.0));
    EXPECT_FALSE(XeDate(2.0) < XeDate(1.0));
    XeDate d;
    EXPECT_EQ(d.secondsSinceEpoch(), 0.0);
    d.secondsSinceEpoch(5.5);
    EXPECT_EQ(d.secondsSinceEpoch(), 5.5);
}
} // namespace
