/*
 * Checks the conversion between calendar fields and TDateTime, a floating-point count of days
 * whose zero is 30 December 1899, and then the writing and reading of such values as text. Tables
 * of cases go through the encoders, and the results are compared exactly, without a tolerance. The
 * text tests build their expected values with the same encoders, so a wrong encoder can fail them
 * as well. Format settings are passed in with each call, and a test that needs others changes its
 * own local copy.
 */
#include "base/time/DateTimeUtil.h"
#include "base/core/Exceptions.h"
#include "base/text/FormatSettings.h"
#include "base/text/NumberUtil.h"
#include "base/text/Utf.h"
#include "base/time/DateTimeText.h"

#include <gtest/gtest.h>

#include <cmath>
#include <ctime>
#include <limits>

namespace {

TEST(DateTimeUtilTest, EncodeAndDecodeKnownDates)
{
    struct Case
    {
        int y, m, d;
        TDateTime serial;
        int dayOfWeek;
    };
    // Day numbers run from 1 for Sunday to 7 for Saturday. Serial -1 must give 6, though C++ makes
    // -1 % 7 negative. From 36526 to 36586 is 60 days, 31 of January and 29 of February, which
    // proves the leap day of 2000. The years 1 and 9999 give the two ends of the range.
    const Case cases[] = {
        {1899, 12, 30, 0, 7},      {1899, 12, 29, -1, 6},  {1900, 1, 1, 2, 2},
        {1970, 1, 1, 25569, 5},    {2000, 1, 1, 36526, 7}, {2000, 3, 1, 36586, 4},
        {2024, 2, 29, 45351, 5},   {1, 1, 1, -693593, 2},  {9999, 12, 31, 2958465, 6},
        {1600, 2, 29, -109512, 3},
    };
    for (const Case& c : cases) {
        TDateTime d = 0;
        ASSERT_TRUE(TryEncodeDate(c.y, c.m, c.d, d)) << c.y << "-" << c.m << "-" << c.d;
        EXPECT_EQ(d, c.serial) << c.y << "-" << c.m << "-" << c.d;
        int y = 0, m = 0, day = 0;
        DecodeDate(c.serial, y, m, day);
        EXPECT_EQ(y, c.y);
        EXPECT_EQ(m, c.m);
        EXPECT_EQ(day, c.d);
        EXPECT_EQ(DayOfWeek(c.serial), c.dayOfWeek) << c.y << "-" << c.m << "-" << c.d;
    }
}

TEST(DateTimeUtilTest, InvalidDatesAndTimesAreRefused)
{
    struct DateCase
    {
        int y, m, d;
    };
    // 1900 divides by 100 but not by 400, so it has no 29 February. Years 0 and 10000 lie just
    // outside the range.
    const DateCase dates[] = {{2023, 2, 29}, {1900, 2, 29}, {2024, 2, 30}, {2024, 4, 31}, {0, 1, 1},
                              {10000, 1, 1}, {2024, 0, 1},  {2024, 13, 1}, {2024, 1, 0},  {2024, 1, 32}};
    for (const DateCase& c : dates) {
        // A refused date must leave the caller's variable as it was, hence a start value other
        // than 0.
        TDateTime d = 123;
        EXPECT_FALSE(TryEncodeDate(c.y, c.m, c.d, d)) << c.y << "-" << c.m << "-" << c.d;
        EXPECT_EQ(d, 123);
        EXPECT_THROW(EncodeDate(c.y, c.m, c.d), EConvertError);
    }
    struct TimeCase
    {
        int h, n, s, ms;
    };
    // Each row moves one field just past its limit and keeps the others valid. Second 60 is
    // refused, so leap seconds cannot be encoded.
    const TimeCase times[] = {{24, 0, 0, 0},   {0, 60, 0, 0}, {0, 0, 60, 0},
                              {0, 0, 0, 1000}, {-1, 0, 0, 0}, {0, 0, 0, -1}};
    for (const TimeCase& c : times) {
        TDateTime t = 0;
        EXPECT_FALSE(TryEncodeTime(c.h, c.n, c.s, c.ms, t)) << c.h << ":" << c.n << ":" << c.s << "." << c.ms;
        EXPECT_THROW(EncodeTime(c.h, c.n, c.s, c.ms), EConvertError);
    }
    EXPECT_EQ(EncodeTime(23, 59, 59, 999), 86399999.0 / MSecsPerDay);
    EXPECT_EQ(DaysInAMonth(2024, 2), 29);
    EXPECT_EQ(DaysInAMonth(2100, 2), 28);
    EXPECT_EQ(DaysInAMonth(2000, 2), 29);
    // A month that does not exist answers 0 days instead of raising.
    EXPECT_EQ(DaysInAMonth(2024, 13), 0);
}

TEST(DateTimeUtilTest, TimeIsSubtractedBeforeTheBaseDay)
{
    // Before the base day the fraction still counts forward from midnight: 29 December is day -1,
    // and 06:00 makes it -1 - 0.25 = -1.25. Adding the time would give -0.75, which decodes as
    // 18:00 on the base day.
    EXPECT_EQ(EncodeDateTime(1899, 12, 29, 6, 0, 0, 0), -1.25);
    EXPECT_EQ(EncodeDateTime(1899, 12, 30, 6, 0, 0, 0), 0.25);
    EXPECT_EQ(EncodeDateTime(1899, 12, 28, 18, 0, 0, 0), -2.75);

    struct Case
    {
        TDateTime value;
        int y, m, d, h, n;
    };
    // The day is the value cut towards zero and the time is the size of the fraction. So -0.25 and
    // 0.25 both decode to 06:00 on 30 December, and encoding that moment gives 0.25.
    const Case cases[] = {
        {-1.25, 1899, 12, 29, 6, 0},  {-0.25, 1899, 12, 30, 6, 0}, // between -1 and 0: still the base day
        {-2.75, 1899, 12, 28, 18, 0}, {0.25, 1899, 12, 30, 6, 0},  {1.75, 1899, 12, 31, 18, 0},
    };
    for (const Case& c : cases) {
        int y, m, d, h, n, s, ms;
        DecodeDateTime(c.value, y, m, d, h, n, s, ms);
        EXPECT_EQ(y, c.y) << c.value;
        EXPECT_EQ(m, c.m) << c.value;
        EXPECT_EQ(d, c.d) << c.value;
        EXPECT_EQ(h, c.h) << c.value;
        EXPECT_EQ(n, c.n) << c.value;
        EXPECT_EQ(s, 0);
        EXPECT_EQ(ms, 0);
    }
}

TEST(DateTimeUtilTest, EveryMillisecondSurvivesEncodeAndDecode)
{
    // The days lie on both sides of zero and at the far end. Near 2958465 neighbouring doubles are
    // about 0.04 ms apart, so the decoder has to round to the nearest millisecond; cutting off
    // could lose one.
    const int days[][3] = {{1899, 12, 29}, {1899, 12, 30}, {1066, 10, 14}, {2038, 1, 19}, {9999, 12, 31}};
    // The step is one short of 86400, so the fields change together: the second sample is
    // 00:01:26.399. The millisecond part moves by 399 each time, which shares no factor with 1000,
    // so each value from 0 to 999 turns up.
    for (const auto& day : days)
        for (int ms = 0; ms < MSecsPerDay; ms += 86399 /* about 1000 samples a day */) {
            const int h = ms / 3600000, n = ms / 60000 % 60, s = ms / 1000 % 60, z = ms % 1000;
            const TDateTime v = EncodeDateTime(day[0], day[1], day[2], h, n, s, z);
            TDateTimeParts p;
            ASSERT_TRUE(TryDecodeDateTime(v, p));
            ASSERT_EQ(p.Year, day[0]);
            ASSERT_EQ(p.Month, day[1]);
            ASSERT_EQ(p.Day, day[2]);
            ASSERT_EQ(((p.Hour * 60 + p.Minute) * 60 + p.Second) * 1000 + p.MSec, ms) << v;
        }
}

TEST(DateTimeUtilTest, DecodingRoundsToMillisecondsAndRefusesOutOfRange)
{
    // Half a millisecond before midnight rounds into the next day.
    TDateTimeParts p;
    // 45351 is 29 February 2024, so the carry out of the time must also move the date over a
    // month's end.
    ASSERT_TRUE(TryDecodeDateTime(45351.0 + (MSecsPerDay - 0.4) / MSecsPerDay, p));
    EXPECT_EQ(p.Month, 3);
    EXPECT_EQ(p.Day, 1);
    EXPECT_EQ(p.Hour, 0);
    EXPECT_EQ(p.MSec, 0);

    for (TDateTime bad :
         {-693594.0, 2958466.0, 1e300, -1e300, std::nan(""), std::numeric_limits<double>::infinity()}) {
        // The first two values are one day beyond either end. NaN compares false with everything,
        // so a range check has to be written to refuse it too.
        EXPECT_FALSE(TryDecodeDateTime(bad, p)) << bad;
        // On the first round p still holds 1 March from above, so this shows that a failure clears
        // the parts.
        EXPECT_EQ(p.Year, 0);
        EXPECT_EQ(DayOfWeek(bad), 0);
        int y = 1, m = 1, d = 1;
        DecodeDate(bad, y, m, d);
        EXPECT_EQ(y + m + d, 0);
    }
    EXPECT_TRUE(TryDecodeDateTime(MaxDateTime, p));
    EXPECT_EQ(p.Year, 9999);
    // Cut towards zero, not down: rounding down would give -2.
    EXPECT_EQ(DateOf(-1.25), -1);
    EXPECT_EQ(TimeOf(-1.25), 0.25);
}

TEST(DateTimeUtilTest, NowIsTheLocalWallClock)
{
    auto localNow = [](time_t t) {
        tm l{};
        localtime_r(&t, &l);
        // The encoder refuses second 60, which localtime_r may report, so it is capped at 59.
        return EncodeDateTime(l.tm_year + 1900, l.tm_mon + 1, l.tm_mday, l.tm_hour, l.tm_min,
                              l.tm_sec > 59 ? 59 : l.tm_sec, 0);
    };
    const time_t before = time(nullptr);
    const TDateTime now = Now();
    const time_t after = time(nullptr);
    EXPECT_GE(now, localNow(before));
    // The readings are whole seconds while Now may carry a fraction, so the upper bound is one
    // second later.
    EXPECT_LT(now, localNow(after) + 1.0 / SecsPerDay);
    EXPECT_EQ(Date(), std::trunc(Now())) << "fails only when run across midnight";
}

TEST(DateTimeTextTest, FormatPatterns)
{
    TFormatSettings fs = EnglishFormatSettings();
    const TDateTime dt = EncodeDateTime(2024, 3, 5, 7, 8, 9, 45);
    const TDateTime evening = EncodeDateTime(2024, 3, 5, 19, 5, 0, 0);
    const TDateTime midnight = EncodeDate(2024, 3, 5);
    struct Case
    {
        const char16_t* format;
        TDateTime value;
        const char16_t* expected;
    };
    // An am/pm mark later in the pattern turns the hour before it to the 12-hour clock: 19:05
    // gives 7, midnight gives 12. The pattern c leaves out the time at midnight.
    const Case cases[] = {
        {u"dd.MM.yyyy hh:mm:ss.zzz", dt, u"05.03.2024 07:08:09.045"},
        {u"yyyy-mm-dd", dt, u"2024-03-05"},
        {u"hh-nn", dt, u"07-08"},
        {u"dd MMM yyyy", dt, u"05 Mar 2024"},
        {u"dd MMMM yyyy", dt, u"05 March 2024"},
        {u"d/m/yy", dt, u"5/3/24"},
        {u"h:m", dt, u"7:8"},
        {u"hh:mm mm", dt, u"07:08 03"}, // only directly after the hour
        {u"ddd dddd", dt, u"Tue Tuesday"},
        {u"DD.MM.YYYY", dt, u"05.03.2024"},
        {u"z|zzz", dt, u"45|045"},
        {u"'yyyy'yyyy\"mm\"", dt, u"yyyy2024mm"},
        {u"h:nn am/pm", evening, u"7:05 pm"},
        {u"h:nn AM/PM", dt, u"7:08 AM"},
        {u"hh ampm", evening, u"07 PM"},
        {u"h a/p", midnight, u"12 a"},
        {u"ddddd", dt, u"05/03/2024"},
        {u"t|tt", dt, u"07:08|07:08:09"},
        {u"c", dt, u"05/03/2024 07:08:09"},
        {u"c", midnight, u"05/03/2024"},
        {u"dd.mm.yyyy hh:nn", EncodeDateTime(1899, 12, 29, 6, 30, 0, 0), u"29.12.1899 06:30"},
        {u"yyyy-mm-dd", EncodeDate(1, 1, 1), u"0001-01-01"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FormatDateTimeFS(c.format, c.value, fs), c.expected) << StrToUtf8(c.format);

    fs.DateSeparator = u'-';
    fs.TimeSeparator = u'.';
    // In a pattern / and : stand for the separators of the settings, not for themselves.
    EXPECT_EQ(FormatDateTimeFS(u"d/m/yy h:nn", dt, fs), u"5-3-24 7.08");
    fs.LongMonthNames[2] = u"\u043c\u0430\u0440\u0442\u0430"; // genitive "of March"
    EXPECT_EQ(FormatDateTimeFS(u"dd MMMM yyyy", dt, fs), u"05 \u043c\u0430\u0440\u0442\u0430 2024");
    // A short date format that names itself does not recurse without end:
    // each level writes its blank and long time, the third level nothing.
    fs.ShortDateFormat = u"c";
    EXPECT_EQ(FormatDateTimeFS(u"c", dt, fs), u"  07.08.09 07.08.09");
    // At midnight c writes neither blank nor time, so no level adds anything.
    EXPECT_EQ(FormatDateTimeFS(u"c", midnight, fs), u"");
}

TEST(DateTimeTextTest, DateAndDateTimeTexts)
{
    TFormatSettings fs = EnglishFormatSettings();
    fs.ShortDateFormat = u"dd.MM.yy";
    fs.DateSeparator = u'.';
    const TDateTime dt = EncodeDateTime(2024, 3, 5, 7, 8, 9, 0);
    EXPECT_EQ(DateToStrFS(dt, fs), u"05.03.24");
    EXPECT_EQ(DateTimeToStrFS(dt, fs), u"05.03.24 07:08:09");
    // A value at midnight is written as a date alone.
    EXPECT_EQ(DateTimeToStrFS(DateOf(dt), fs), u"05.03.24");
}

TEST(DateTimeTextTest, TryStrToDateTimeReadsTheShortDateOrder)
{
    const TFormatSettings fs = EnglishFormatSettings(); // dd/mm/yyyy
    int currentYear = 0, m = 0, d = 0;
    // A text without a year takes the current one, so the expected value is computed.
    DecodeDate(Now(), currentYear, m, d);
    struct Case
    {
        const char16_t* text;
        bool ok;
        TDateTime value;
    };
    // The time 12:00 am is hour 0 and so equals the bare date, and a time alone falls on day 0.
    // Refused are left-over characters, an hour without minutes, 13 with PM and a foreign
    // separator.
    const Case cases[] = {
        {u"05/03/2024", true, EncodeDate(2024, 3, 5)},
        {u" 05/03/2024 ", true, EncodeDate(2024, 3, 5)},
        {u"5/3/2024 7:08", true, EncodeDateTime(2024, 3, 5, 7, 8, 0, 0)},
        {u"05/03/2024 07:08:09.045", true, EncodeDateTime(2024, 3, 5, 7, 8, 9, 45)},
        {u"05/03/2024 7:08 PM", true, EncodeDateTime(2024, 3, 5, 19, 8, 0, 0)},
        {u"05/03/2024 12:00 am", true, EncodeDate(2024, 3, 5)},
        {u"29/12/1899 06:00", true, -1.25},
        {u"05/03/20", true, EncodeDate(2020, 3, 5)},
        {u"05/03/99", true, EncodeDate(1999, 3, 5)},
        {u"05/03", true, EncodeDate(currentYear, 3, 5)},
        {u"12:30", true, EncodeTime(12, 30, 0, 0)},
        {u"31/02/2024", false, 0},
        {u"05/03/2024x", false, 0},
        {u"05/03/2024 25:00", false, 0},
        {u"05/03/2024 7", false, 0},
        {u"05/03/2024 13:00 PM", false, 0},
        {u"05.03.2024", false, 0},
        {u"", false, 0},
        {u"abc", false, 0},
    };
    for (const Case& c : cases) {
        // No row expects this number, so a success that stores nothing fails.
        TDateTime v = -777;
        EXPECT_EQ(TryStrToDateTimeFS(c.text, v, fs), c.ok) << StrToUtf8(c.text);
        if (c.ok) {
            EXPECT_EQ(v, c.value) << StrToUtf8(c.text);
        }
    }

    TFormatSettings iso = fs;
    // The order of the fields follows this pattern, so the year is now read first.
    iso.ShortDateFormat = u"yyyy-mm-dd";
    iso.DateSeparator = u'-';
    TDateTime v = 0;
    ASSERT_TRUE(TryStrToDateTimeFS(u"2024-03-05 07:08:09", v, iso));
    EXPECT_EQ(v, EncodeDateTime(2024, 3, 5, 7, 8, 9, 0));
    // What DateTimeToStrFS writes reads back.
    const TDateTime dt = EncodeDateTime(1987, 11, 23, 23, 59, 58, 0);
    // The text carries whole seconds, so dt has 0 milliseconds; others would be lost on the way.
    ASSERT_TRUE(TryStrToDateTimeFS(DateTimeToStrFS(dt, iso), v, iso));
    EXPECT_EQ(v, dt);
}

} // namespace
