/*
 * Converts between calendar fields and day-count doubles through whole days and whole
 * milliseconds. Encoding checks the fields, turns the date into a day number and the time into a
 * fraction, and joins the two in ComposeDateTime. The field decoders go through TryDecodeDateTime,
 * which rounds to milliseconds before it splits day from time, so they agree on rounding. The
 * throwing encoders wrap the Try forms, and the plain decoders pass on the zeros that a failed
 * decode leaves.
 */
#include "base/time/DateTimeUtil.h"

#include "base/core/Exceptions.h"

#include <cmath>
#include <ctime>

namespace {

// Days since 1970-01-01 of a proleptic Gregorian date (the civil-calendar
// algorithm: years start in March so the leap day is last).
int64_t DaysFromCivil(int64_t y, int m, int d)
{
    // January and February count as months 10 and 11 of the previous March-based year.
    y -= m <= 2;
    // Division truncates toward zero, so negative years are moved down first to get the floor: -1
    // gives era -1 and year 399 within it.
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const int64_t yoe = y - era * 400;
    const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // 1970-01-01 traces to era 4, year 369, day 306 of that year: 4 * 146097 + 135080 - 719468 =
    // 0.
    return era * 146097 + doe - 719468;
}

// Reverses DaysFromCivil through the same 400-year eras and March-based years.
void CivilFromDays(int64_t z, int& year, int& month, int& day)
{
    z += 719468;
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const int64_t doe = z - era * 146097;
    // Takes the leap days out of doe before dividing by 365; otherwise they would push days near a
    // year's end into the next year.
    const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const int64_t mp = (5 * doy + 2) / 153;
    day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    year = static_cast<int>(yoe + era * 400 + (month <= 2));
}

constexpr int64_t kUnixDays = 25569; // 1899-12-30 to 1970-01-01

} // namespace

bool IsLeapYear(int year)
{
    return (year % 4 == 0) && (year % 100 != 0 || year % 400 == 0);
}

int DaysInAMonth(int year, int month)
{
    static const int days[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (month < 1 || month > 12)
        return 0;
    return month == 2 && IsLeapYear(year) ? 29 : days[month - 1];
}

bool TryEncodeDate(int year, int month, int day, TDateTime& date)
{
    if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1 || day > DaysInAMonth(year, month))
        return false;
    // The shift makes 1899-12-30 day 0, so 1970-01-01 encodes as 25569.
    date = static_cast<TDateTime>(DaysFromCivil(year, month, day) + kUnixDays);
    return true;
}

bool TryEncodeTime(int hour, int minute, int second, int msec, TDateTime& time)
{
    if (hour < 0 || hour >= HoursPerDay || minute < 0 || minute >= MinsPerHour || second < 0 ||
        second >= SecsPerMin || msec < 0 || msec >= MSecsPerSec)
        return false;
    // Fits an int: the largest value, 23:59:59.999, is 86399999. 06:00 gives 21600000, a quarter
    // of a day.
    const int ms = ((hour * MinsPerHour + minute) * SecsPerMin + second) * MSecsPerSec + msec;
    time = static_cast<TDateTime>(ms) / MSecsPerDay;
    return true;
}

bool TryEncodeDateTime(int year, int month, int day, int hour, int minute, int second, int msec,
                       TDateTime& value)
{
    TDateTime d = 0, t = 0;
    // Both parts go to locals, so value stays untouched when either one fails.
    if (!TryEncodeDate(year, month, day, d) || !TryEncodeTime(hour, minute, second, msec, t))
        return false;
    value = ComposeDateTime(d, t);
    return true;
}

TDateTime EncodeDate(int year, int month, int day)
{
    TDateTime d = 0;
    if (!TryEncodeDate(year, month, day, d))
        throw EConvertError("Invalid argument to date encode");
    return d;
}

TDateTime EncodeTime(int hour, int minute, int second, int msec)
{
    TDateTime t = 0;
    if (!TryEncodeTime(hour, minute, second, msec, t))
        throw EConvertError("Invalid argument to time encode");
    return t;
}

TDateTime EncodeDateTime(int year, int month, int day, int hour, int minute, int second, int msec)
{
    return ComposeDateTime(EncodeDate(year, month, day), EncodeTime(hour, minute, second, msec));
}

TDateTime ComposeDateTime(TDateTime date, TDateTime time)
{
    // Day -1 with 0.25 becomes -1.25. Adding would give -0.75, which decodes as 18:00 on day 0.
    return date < 0 ? date - time : date + time;
}

bool TryDecodeDateTime(TDateTime value, TDateTimeParts& parts)
{
    parts = TDateTimeParts();
    // Checked before the conversion to an integer, which would overflow.
    if (!std::isfinite(value) || value <= MinDateTime - 1.0 || value >= MaxDateTime + 1.0)
        return false;
    // Rounding comes before the split, so a positive value a hair below midnight carries into the
    // next day as 00:00.
    const int64_t ms = std::llround(value * MSecsPerDay);
    const int64_t days = ms / MSecsPerDay;      // toward zero: the Pascal convention
    const int64_t dayNumber = days + DateDelta; // 0001-01-01 is day 1
    // The first test admits values just past the last day, and rounding can carry a value over
    // either end. The parts are still zero at this point.
    if (dayNumber < 1 || dayNumber > DateDelta + static_cast<int64_t>(MaxDateTime))
        return false;
    // -1.25 is -108000000 ms: day -1, with 21600000 ms left over, which is 06:00.
    int64_t t = (ms < 0 ? -ms : ms) % MSecsPerDay;
    CivilFromDays(days - kUnixDays, parts.Year, parts.Month, parts.Day);
    parts.MSec = static_cast<int>(t % MSecsPerSec);
    t /= MSecsPerSec;
    parts.Second = static_cast<int>(t % SecsPerMin);
    t /= SecsPerMin;
    parts.Minute = static_cast<int>(t % MinsPerHour);
    parts.Hour = static_cast<int>(t / MinsPerHour);
    // Day 1 is a Monday: 1 % 7 + 1 = 2.
    parts.DayOfWeek = static_cast<int>(dayNumber % 7) + 1;
    return true;
}

void DecodeDate(TDateTime value, int& year, int& month, int& day)
{
    TDateTimeParts p;
    // The result can be ignored because a failed decode has already reset p to zeros.
    TryDecodeDateTime(value, p);
    year = p.Year;
    month = p.Month;
    day = p.Day;
}

void DecodeTime(TDateTime value, int& hour, int& minute, int& second, int& msec)
{
    TDateTimeParts p;
    TryDecodeDateTime(value, p);
    hour = p.Hour;
    minute = p.Minute;
    second = p.Second;
    msec = p.MSec;
}

void DecodeDateTime(TDateTime value, int& year, int& month, int& day, int& hour, int& minute, int& second,
                    int& msec)
{
    TDateTimeParts p;
    TryDecodeDateTime(value, p);
    year = p.Year;
    month = p.Month;
    day = p.Day;
    hour = p.Hour;
    minute = p.Minute;
    second = p.Second;
    msec = p.MSec;
}

int DayOfWeek(TDateTime value)
{
    TDateTimeParts p;
    TryDecodeDateTime(value, p);
    return p.DayOfWeek;
}

TDateTime DateOf(TDateTime value)
{
    // Cuts without rounding, so for a positive value just below midnight this can be the day
    // before the one DecodeDate reports.
    return std::trunc(value);
}

TDateTime TimeOf(TDateTime value)
{
    return std::fabs(value - std::trunc(value));
}

TDateTime Now()
{
    timespec ts{};
    // One reading supplies both seconds and milliseconds, so the two belong to the same moment.
    clock_gettime(CLOCK_REALTIME, &ts);
    tm local{};
    localtime_r(&ts.tv_sec, &local);
    TDateTime d = 0, t = 0;
    if (!TryEncodeDate(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, d))
        return 0;
    // A leap second (tm_sec 60) stays in the last second of its minute.
    const int sec = local.tm_sec > 59 ? 59 : local.tm_sec;
    TryEncodeTime(local.tm_hour, local.tm_min, sec, static_cast<int>(ts.tv_nsec / 1000000), t);
    return ComposeDateTime(d, t);
}

TDateTime Date()
{
    return DateOf(Now());
}
