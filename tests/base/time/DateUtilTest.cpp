/*
 * Google Test cases that pin the date functions to fixed values: HTTP date text, clamped
 * millisecond arithmetic, Unix time, a fixed zone, calendar helpers and the local bias. Most tests
 * are a table of inputs and expected results with a loop that prints the failing input. Local
 * times are reached through UTCToLocal or UnixToLocal and converted back, so the results do not
 * depend on the zone of the machine. The bias is fixed at start-up, so its test runs this same
 * program again as a child with another TZ and reads the verdict from the exit status.
 */
#include "base/time/DateUtil.h"
#include "base/time/DateTimeUtil.h"

#include "tests/base/TestSupport.h"

#include <gtest/gtest.h>

#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

// The POSIX environment block, a null-terminated array of "NAME=value" strings. RunBiasChild
// copies it for the child process.
extern char** environ;

namespace {

TDateTime DT(int y, int m, int d, int h = 0, int n = 0, int s = 0, int ms = 0)
{
    return EncodeDateTime(y, m, d, h, n, s, ms);
}

// Equal to the millisecond: sums of day fractions are not exact.
void ExpectSameMs(TDateTime actual, TDateTime expected, const std::string& what)
{
    // DateTimeToMs clamps, so two values beyond the same end of the range compare equal here. The
    // formatted text shows whole seconds; a difference of a few milliseconds is visible just in
    // the two compared numbers.
    EXPECT_EQ(DateTimeToMs(actual), DateTimeToMs(expected)) << what << ": " << FormatRFC1123(actual);
}

// The 64-bit type matters: products such as 693594 * kMsPerDay are far beyond 32 bits.
constexpr int64_t kMsPerDay = 86400000;

// ---------------------------------------------------------------------------
// HTTP dates

TEST(DateUtilTest, ParseRFC1123)
{
    const TDateTime base = DT(1994, 11, 6, 8, 49, 37);
    struct Case
    {
        const char* text;
        TDateTime expected;
    };
    // Expected values are in UTC, so the zone's offset is subtracted: 08:49:37 +0130 gives
    // 07:19:37, and NZDT, 13 hours ahead, falls back to 19:49:37 of the previous day. Text may
    // follow a numeric offset, but a named zone must end the string: "GMT " with a trailing blank
    // fails. Extra blanks are accepted before the day name and before the day, not between the
    // later parts.
    const Case cases[] = {
        {"Sun, 06 Nov 1994 08:49:37 GMT", base},
        {"   Sun,   06 Nov 1994 08:49:37 GMT", base}, // blanks before the day name and the day
        {"Sun,06 Nov 1994 08:49:37 UTC", base},
        {"Wed, 06 Nov 1994 08:49:37 GMT", base}, // the weekday is not compared with the date
        {"Sun, 06 Nov 1994 08:49:37 +0130", DT(1994, 11, 6, 7, 19, 37)},
        {"Sun, 06 Nov 1994 08:49:37 -0100", DT(1994, 11, 6, 9, 49, 37)},
        {"Sun, 06 Nov 1994 08:49:37 +0130 (comment)", DT(1994, 11, 6, 7, 19, 37)},
        {"Sun, 06 Nov 1994 08:49:37 -0000", base},
        {"Sun, 06 Nov 1994 08:49:37 CEST", DT(1994, 11, 6, 6, 49, 37)},
        {"Sun, 06 Nov 1994 08:49:37 PST", DT(1994, 11, 6, 16, 49, 37)},
        {"Sun, 06 Nov 1994 08:49:37 NZDT", DT(1994, 11, 5, 19, 49, 37)},
        {"Sun, 06 Nov 1994 08:49:37 IDLW", DT(1994, 11, 6, 20, 49, 37)},
        {"Thu, 29 Feb 2024 23:59:59 GMT", DT(2024, 2, 29, 23, 59, 59)},
        {"Mon, 01 Jan 0001 00:00:00 GMT", DT(1, 1, 1)},
        // Failures.
        {"Sunday, 06-Nov-94 08:49:37 GMT", 0},
        {"Sun Nov  6 08:49:37 1994", 0},
        {"sun, 06 Nov 1994 08:49:37 GMT", 0},
        {"Sun, 06 nov 1994 08:49:37 GMT", 0},
        {"Sun, 06 Nov 1994 08:49:37 gmt", 0},
        {"Sun, 06 Nov 1994 08:49:37 +25", 0},
        {"Sun, 06 Nov 1994 08:49:37 Z", 0},
        {"Sun, 06 Nov 1994 08:49:37 GMT ", 0},
        {"Sun, 06 Nov 1994 08:49:37 ", 0},
        {"Sun, 06 Nov 1994 08:49:37", 0},
        {"Sun, 06  Nov 1994 08:49:37 GMT", 0},
        {"Sun, 06 Nov 1994  08:49:37 GMT", 0},
        {"Sun, 06 Nov 1994 08:49:37  GMT", 0},
        {"Sun, 06 Nov 1994 08: 49:37 GMT", 0},
        {"Sun, 31 Nov 1994 08:49:37 GMT", 0},
        {"Sun, 06 Nov 1994 24:00:00 GMT", 0},
        {"Sun, 06 Nov 1994 08:60:00 GMT", 0},
        {"Sun, 06 Nov 10000 08:49:37 GMT", 0},
        {"Sun, 06 Nov 1994 08:49:37 +2400", 0},
        {"Sun, 06 Nov 1994 08:49:37 +0160", 0},
        {"Sun, 06 Nov 1994 08:49:37 +01a0", 0},
        {"Sun, 0x Nov 1994 08:49:37 GMT", 0},
        {"Sun, 06 Nov 1994 08-49-37 GMT", 0},
        {"", 0},
        {"Sun,", 0},
    };
    for (const Case& c : cases) {
        const TDateTime got = ParseRFC1123(c.text);
        // An expected 0 marks a failure. Since 0 is also the valid moment 1899-12-30 00:00, that
        // date cannot be listed here as a success. The year 0001 case goes through ExpectSameMs,
        // where it is clamped to the start of the range, which still differs from a failed 0.
        if (c.expected == 0)
            EXPECT_EQ(got, 0) << c.text;
        else
            ExpectSameMs(got, c.expected, c.text);
    }
}

TEST(DateUtilTest, ParseZoneOffset)
{
    struct Case
    {
        const char* text;
        bool ok;
        int minutes;
    };
    // Offsets are positive east of Greenwich. For the numeric form the first five characters
    // decide, so "-1200xx" passes, while "+013" is too short and "-0060" has a minute out of
    // range.
    const Case cases[] = {
        {"GMT", true, 0},        {"UT", true, 0},     {"JST", true, 540},    {"BST", true, -60},
        {"EAST", true, -600},    {"+0130", true, 90}, {"-0530", true, -330}, {"+2359", true, 1439},
        {"-1200xx", true, -720}, {"Z", false, 0},     {"", false, 0},        {"+013", false, 0},
        {"+2400", false, 0},     {"-0060", false, 0}, {"+ 130", false, 0},   {"Gmt", false, 0},
        {"CEST ", false, 0},     {"XYZ", false, 0},
    };
    for (const Case& c : cases) {
        // A value that no row expects: if a successful call left it unwritten, 99 days would read
        // as 142560 minutes. After a refusal the offset is not checked.
        TDateTime offset = 99;
        EXPECT_EQ(ParseZoneOffset(c.text, offset), c.ok) << c.text;
        if (c.ok) {
            // The offset is a fraction of a day, and 1440 is the minutes in a day. Rounding is
            // needed because values such as -330/1440 have no exact binary form.
            EXPECT_EQ(std::llround(offset * 1440), c.minutes) << c.text;
        }
    }
}

TEST(DateUtilTest, FormatRFC1123)
{
    struct Case
    {
        TDateTime value;
        const char* text;
    };
    // The text covers years 0100 to 9999, and NaN goes to the low end. The 1899 row is the value
    // -1.25: below zero the whole part counts days back, but the fraction still counts forward
    // from midnight, hence 06:00 on the 29th.
    const Case cases[] = {
        {DT(1994, 11, 6, 8, 49, 37, 999), "Sun, 06 Nov 1994 08:49:37 GMT"}, // milliseconds dropped
        {DT(2024, 2, 29), "Thu, 29 Feb 2024 00:00:00 GMT"},
        {DT(1899, 12, 29, 6), "Fri, 29 Dec 1899 06:00:00 GMT"},
        {DT(100, 1, 1), "Fri, 01 Jan 0100 00:00:00 GMT"},
        {DT(9999, 12, 31, 23, 59, 59, 999), "Fri, 31 Dec 9999 23:59:59 GMT"},
        // Outside the range: clamped.
        {DT(1, 1, 1), "Fri, 01 Jan 0100 00:00:00 GMT"},
        {1e12, "Fri, 31 Dec 9999 23:59:59 GMT"},
        {std::numeric_limits<double>::quiet_NaN(), "Fri, 01 Jan 0100 00:00:00 GMT"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FormatRFC1123(c.value), c.text);

    // These values have whole seconds, because the text carries no milliseconds and would lose
    // them on the way back.
    for (TDateTime x : {DT(1970, 1, 1), DT(2038, 1, 19, 3, 14, 7), DT(1601, 6, 30, 12, 0, 1)})
        ExpectSameMs(ParseRFC1123(FormatRFC1123(x)), x, "round trip");
    // The local form converts with the bias first.
    EXPECT_EQ(FormatHttpDate(UTCToLocal(DT(1994, 11, 6, 8, 49, 37))), "Sun, 06 Nov 1994 08:49:37 GMT");
}

TEST(DateUtilTest, ZeroPadNumber)
{
    EXPECT_EQ(ZeroPadNumber(7, 2), "07");
    EXPECT_EQ(ZeroPadNumber(100, 4), "0100");
    // The width is a minimum; longer numbers are not cut.
    EXPECT_EQ(ZeroPadNumber(12345, 2), "12345");
    EXPECT_EQ(ZeroPadNumber(0, 3), "000");
    // The minus sign counts towards the width of 3, leaving room for one zero.
    EXPECT_EQ(ZeroPadNumber(-5, 3), "-05");
}

// ---------------------------------------------------------------------------
// Milliseconds and Unix time

TEST(DateUtilTest, DateTimeToMsClampsToTheRange)
{
    struct Case
    {
        TDateTime value;
        int64_t ms;
    };
    // The count has 0001-01-01 as day 1, which makes date-time 0 (1899-12-30) day 693594 and
    // 0100-01-01, the start of the range, day 36160. -1.25 is one day back plus six hours: day
    // 693593 and 21600000 ms. The range ends 864 ms before the midnight that closes 9999-12-31.
    // NaN counts as the start.
    const Case cases[] = {
        {0, 693594 * kMsPerDay},
        {-1.25, 693593 * kMsPerDay + 6 * 3600000},
        {DT(1970, 1, 1, 0, 0, 1, 500), (693594 + 25569) * kMsPerDay + 1500},
        {DateRangeStart, 36160 * kMsPerDay},
        {DT(1, 1, 1), 36160 * kMsPerDay},
        {-1e300, 36160 * kMsPerDay},
        {std::numeric_limits<double>::quiet_NaN(), 36160 * kMsPerDay},
        {DateRangeEnd, 3652059 * kMsPerDay + 86399136},
        {std::numeric_limits<double>::infinity(), 3652059 * kMsPerDay + 86399136},
    };
    for (const Case& c : cases)
        EXPECT_EQ(DateTimeToMs(c.value), c.ms) << c.value;
}

TEST(DateUtilTest, IncMilliSecondClamped)
{
    // Adding max to the milliseconds of 1970 would overflow a signed 64-bit sum, so the limit has
    // to be applied without forming that sum.
    const int64_t max = std::numeric_limits<int64_t>::max();
    const int64_t min = std::numeric_limits<int64_t>::min();
    struct Case
    {
        int64_t ms;
        TDateTime x;
        TDateTime expected;
    };
    // Crossing zero is not plain addition: six hours before 0 is 1899-12-29 18:00, stored as -1.75
    // and not as -0.25. A shift of 0 still clamps its start value, as the rows with year 1, 1e9
    // and NaN show.
    const Case cases[] = {
        {1500, UnixDateDelta, DT(1970, 1, 1, 0, 0, 1, 500)},
        {-1500, UnixDateDelta, DT(1969, 12, 31, 23, 59, 58, 500)},
        {-kMsPerDay / 4, 0, DT(1899, 12, 29, 18)}, // back over 1899-12-30 into the negative convention
        {kMsPerDay, -1.5, DT(1899, 12, 30, 12)},
        {0, DT(1, 1, 1), DateRangeStart},
        {0, 1e9, DateRangeEnd},
        {0, std::numeric_limits<double>::quiet_NaN(), DateRangeStart},
        {max, UnixDateDelta, DateRangeEnd},
        {min, UnixDateDelta, DateRangeStart},
        {-DateTimeToMs(UnixDateDelta), UnixDateDelta, DateRangeStart}, // sum exactly 0
        {kMsPerDay, DateRangeEnd, DateRangeEnd},
    };
    for (const Case& c : cases)
        ExpectSameMs(IncMilliSecondClamped(c.ms, c.x), c.expected, std::to_string(c.ms));
}

TEST(DateUtilTest, SecondsBetweenDatesDropsTheRemainder)
{
    const TDateTime a = DT(2000, 1, 1);
    EXPECT_EQ(SecondsBetweenDates(a, DT(2000, 1, 1, 0, 0, 1, 999)), 1);
    // The order of the arguments does not matter; the result is a distance. 1999 ms count as 1
    // second.
    EXPECT_EQ(SecondsBetweenDates(DT(2000, 1, 1, 0, 0, 1, 999), a), 1);
    EXPECT_EQ(SecondsBetweenDates(a, DT(2000, 1, 2)), 86400);
    // The raw values are -1.25 and 0.25, which differ by 1.5, yet the moments are one day apart.
    // Subtracting the doubles directly would give 129600.
    EXPECT_EQ(SecondsBetweenDates(DT(1899, 12, 29, 6), DT(1899, 12, 30, 6)), 86400);
}

TEST(DateUtilTest, UnixTimeConversions)
{
    const TDateTime second = 1.0 / SecsPerDay;
    // Part seconds are cut towards zero: -1.5 s gives -1, where rounding down would give -2.
    EXPECT_EQ(LocalToUnix(UTCToLocal(UnixDateDelta - 1.5 * second)), -1);
    EXPECT_EQ(LocalToUnix(UTCToLocal(UnixDateDelta + 1.5 * second)), 1);
    EXPECT_EQ(LocalToUnix(UTCToLocal(UnixDateDelta)), 0);
    EXPECT_EQ(LocalToUnix(UTCToLocal(DT(2001, 9, 9, 1, 46, 40))), 1000000000);
    // The last value is 9999-12-31 23:59:59 UTC, the last whole second of the range.
    for (int64_t s : {int64_t{0}, int64_t{-86399}, int64_t{1700000000}, int64_t{253402300799}})
        EXPECT_EQ(LocalToUnix(UnixToLocal(s)), s) << s;
    // Seconds far outside the calendar end at the limits of the range and do not wrap around.
    ExpectSameMs(LocalToUTC(UnixToLocal(std::numeric_limits<int64_t>::max())), DateRangeEnd, "huge");
    ExpectSameMs(LocalToUTC(UnixToLocal(std::numeric_limits<int64_t>::min())), DateRangeStart, "tiny");
    // Compared as doubles without tolerance, so both pairs of functions must give the identical
    // value.
    EXPECT_EQ(LocalToUTC(UTCToLocal(DT(2020, 5, 5, 5))), LocalToUTCTime(UTCToLocalTime(DT(2020, 5, 5, 5))));
}

TEST(DateUtilTest, GetUnixTimeFollowsTheSystemClock)
{
    // The coarse clock behind time() may trail the fine one by a tick.
    const auto seconds = [] {
        return std::chrono::duration_cast<std::chrono::seconds>(
                   std::chrono::system_clock::now().time_since_epoch())
            .count();
    };
    // The call is bracketed by two readings, so a second that turns over in between does not fail
    // the test.
    const int64_t before = seconds();
    const int64_t t = GetUnixTime();
    const int64_t after = seconds();
    EXPECT_NE(t, 0);
    EXPECT_GE(t, before - 1);
    EXPECT_LE(t, after + 1);
}

// ---------------------------------------------------------------------------
// Fixed zone

TEST(DateUtilTest, FixedZoneSummerTime)
{
    int year = 0, month = 0, day = 0;
    // The current year feeds the last two rows of the table, which expect no summer time in July
    // of this year and the one before.
    DecodeDate(Now(), year, month, day);
    ASSERT_GE(year, 2012) << "the summer-time table below assumes a start-up year of 2012 or later";
    struct Case
    {
        TDateTime utc;
        bool summer;
    };
    // Summer time here is one unbroken stretch from 2011-03-27 00:00 UTC up to, but not including,
    // 2014-10-26 00:00 UTC. January 2012 is therefore inside it, while July 2010 and July 2020 are
    // outside. The rows just before each boundary check that it falls on the exact moment.
    const Case cases[] = {
        {DT(1999, 7, 1), false},     {DT(2010, 7, 1), false},     {DT(2011, 3, 26, 23, 59, 59, 999), false},
        {DT(2011, 3, 27), true},     {DT(2012, 1, 15), true},     {DT(2014, 10, 25, 23, 59, 59), true},
        {DT(2014, 10, 26), false},   {DT(2020, 7, 1, 12), false}, {DT(year, 7, 1), false},
        {DT(year - 1, 7, 1), false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(IsFixedZoneSummerTime(c.utc), c.summer) << FormatRFC1123(c.utc);
        // The zone is UTC+4 in summer time and UTC+3 otherwise. 4/24 is not exact in binary, so
        // the comparison is by milliseconds.
        ExpectSameMs(ToFixedZoneTime(c.utc), c.utc + (c.summer ? 4.0 : 3.0) / 24, FormatRFC1123(c.utc));
    }
    ExpectSameMs(ToFixedZoneTime(DT(2020, 7, 1, 12)), DT(2020, 7, 1, 15), "2020-07-01");
    ExpectSameMs(UnixToFixedZoneTime(1593604800), DT(2020, 7, 1, 15), "Unix 2020-07-01 12:00");
    ExpectSameMs(UnixToFixedZoneTime(1341144000), DT(2012, 7, 1, 16), "Unix 2012-07-01 12:00");
}

// ---------------------------------------------------------------------------
// Calendar

TEST(DateUtilTest, CalendarHelpers)
{
    struct Sunday
    {
        int year, month;
        TDateTime date;
    };
    // Covers months whose last day is itself a Sunday (2024-03-31) and a leap February. An invalid
    // month or year gives 0.
    const Sunday sundays[] = {
        {2024, 3, DT(2024, 3, 31)},
        {2024, 10, DT(2024, 10, 27)},
        {2024, 2, DT(2024, 2, 25)},
        {2023, 12, DT(2023, 12, 31)},
        {2011, 3, DT(2011, 3, 27)},
        {2014, 10, DT(2014, 10, 26)},
        {2024, 13, 0},
        {0, 3, 0},
    };
    for (const Sunday& s : sundays)
        EXPECT_EQ(LastSundayOfMonth(s.year, s.month), s.date) << s.year << "-" << s.month;

    struct Weekday
    {
        TDateTime value;
        int day;
    };
    // Monday is 1 and Sunday is 7; 0 means the value is no date in the range. The time of day does
    // not count, and -1.25 is Friday 1899-12-29.
    const Weekday weekdays[] = {
        {DT(2024, 3, 31, 23, 59), 7},
        {DT(2024, 4, 1), 1},
        {DT(2024, 2, 29), 4},
        {-1.25, 5},
        {1e7, 0},
        {std::numeric_limits<double>::quiet_NaN(), 0},
    };
    for (const Weekday& w : weekdays)
        EXPECT_EQ(DayOfTheWeekOf(w.value), w.day) << w.value;

    EXPECT_EQ(DaysInMonthOf(2024, 2), 29);
    // A century year is a leap year just when 400 divides it: 1900 is not, 2000 is.
    EXPECT_EQ(DaysInMonthOf(1900, 2), 28);
    EXPECT_EQ(DaysInMonthOf(2000, 2), 29);
    EXPECT_EQ(DaysInMonthOf(2023, 4), 30);
    EXPECT_EQ(DaysInMonthOf(2023, 12), 31);
}

TEST(DateUtilTest, EncodeDateTimeSafe)
{
    TDateTime x = 0;
    ASSERT_TRUE(EncodeDateTimeSafe(1899, 12, 29, 6, 0, 0, 0, x));
    // Quarters and halves of a day are exact in binary, so these results can be compared without
    // tolerance.
    EXPECT_EQ(x, -1.25);
    ASSERT_TRUE(EncodeDateTimeSafe(1970, 1, 1, 12, 0, 0, 0, x));
    EXPECT_EQ(x, 25569.5);
    struct Bad
    {
        int y, mo, d, h, mi, s, ms;
    };
    // Each row breaks a single field, so a missing check on that field shows up as one failure.
    // The message prints the date alone, and the rows with a bad time share 2024-1-1.
    const Bad bad[] = {{0, 1, 1, 0, 0, 0, 0},       {10000, 1, 1, 0, 0, 0, 0}, {2023, 2, 29, 0, 0, 0, 0},
                       {2024, 1, 1, 24, 0, 0, 0},   {2024, 1, 1, 0, 60, 0, 0}, {2024, 1, 1, 0, 0, 60, 0},
                       {2024, 1, 1, 0, 0, 0, 1000}, {2024, 1, 1, -1, 0, 0, 0}};
    for (const Bad& b : bad) {
        x = 7;
        EXPECT_FALSE(EncodeDateTimeSafe(b.y, b.mo, b.d, b.h, b.mi, b.s, b.ms, x))
            << b.y << "-" << b.mo << "-" << b.d;
    }
}

// ---------------------------------------------------------------------------
// The bias under a given zone, checked in a child process started with TZ set.

int RunBiasChild(const std::string& tz, int expectedBias)
{
    // The first entry stands as the program name. The DISABLED_ prefix keeps the child's test out
    // of ordinary runs, so both flags are needed: one to allow it, one to select it alone.
    std::vector<std::string> args{"base_tests", "--gtest_also_run_disabled_tests",
                                  "--gtest_filter=DateUtilChild.DISABLED_CheckBias"};
    // TZ has to be in place before the child starts, since the bias is read at start-up.
    std::vector<std::string> env{"TZ=" + tz, "QS_EXPECTED_BIAS=" + std::to_string(expectedBias)};
    for (char** e = environ; *e; ++e) {
        const std::string entry = *e;
        // Inherited copies of the two variables are dropped, as a name given twice would leave
        // open which one the child reads. The "=" in the prefix keeps names such as TZDIR.
        if (entry.rfind("TZ=", 0) != 0 && entry.rfind("QS_EXPECTED_BIAS=", 0) != 0)
            env.push_back(entry);
    }
    return qs_test::WaitExitStatus(qs_test::SpawnSelf(std::move(args), std::move(env)));
}

TEST(DateUtilTest, BiasIsTakenFromTheZoneAtStartUp)
{
    struct Case
    {
        const char* tz;
        int bias;
    };
    // POSIX zone rules, so that no zone database is needed.
    const Case cases[] = {{"UTC0", 0}, {"QST-3", -180}, {"QST5", 300}, {"<+0530>-5:30", -330}};
    // 42 and not 0, because a run whose filter matches nothing, or whose test is skipped, also
    // exits with 0 and would pass for a success.
    for (const Case& c : cases)
        EXPECT_EQ(RunBiasChild(c.tz, c.bias), 42) << c.tz;
}

// Runs inside the child and ends the whole process, so it must not share a run with other tests.
TEST(DateUtilChild, DISABLED_CheckBias)
{
    // Without the variable this is no child of RunBiasChild, for example when disabled tests are
    // switched on by hand.
    const char* expected = std::getenv("QS_EXPECTED_BIAS");
    if (!expected)
        GTEST_SKIP();
    int bias = 0;
    const std::string_view text = expected;
    // A failed parse leaves bias at 0, which would match a UTC zone, so the error code has to
    // count as well.
    bool ok = std::from_chars(text.data(), text.data() + text.size(), bias).ec == std::errc();
    ok = ok && GetLocalTimeBias() == bias;
    const TDateTime utc = DT(2020, 7, 1, 12);
    // Local time is UTC minus the bias: with -180 the 12:00 becomes 15:00, 10800000 ms later.
    ok = ok && DateTimeToMs(UTCToLocal(utc)) == DateTimeToMs(utc) - int64_t{bias} * 60000;
    ok = ok && FormatHttpDate(UTCToLocal(utc)) == "Wed, 01 Jul 2020 12:00:00 GMT";
    ok = ok && LocalToUnix(UTCToLocal(utc)) == 1593604800;
    // A later change of the zone is not followed.
    ::setenv("TZ", "QST-11", 1);
    ::tzset();
    // The new zone would have a bias of -660; both the bias and the conversions must keep the
    // start-up value.
    ok = ok && GetLocalTimeBias() == bias && DateTimeToMs(LocalToUTC(UTCToLocal(utc))) == DateTimeToMs(utc);
    // Leaves at once, before Google Test can set its own exit status, so the parent sees this
    // verdict.
    std::exit(ok ? 42 : 1);
}

} // namespace
