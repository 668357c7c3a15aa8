// The library's time functions. Base time counts microseconds since
// 1601-01-01 00:00 UTC; calendar times are UTC. A calendar time with a field
// out of range answers 0.
#include "StubExports.h"

#include <cmath>
#include <cstdint>

namespace {

constexpr int64_t kMicrosPerMilli = 1000;
constexpr int64_t kMicrosPerSecond = 1000000;
constexpr int64_t kMicrosPerDay = 86400 * kMicrosPerSecond;
// Days from 1601-01-01 to 1970-01-01.
constexpr int64_t kDays1601To1970 = 134774;

// Century years are leap only when divisible by 400: 2000 is, 1900 is not.
bool IsLeap(int64_t y)
{
    return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
}

// The table is indexed without a check, so m must be 1 to 12.
int DaysInMonth(int64_t y, int m)
{
    static const int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return m == 2 && IsLeap(y) ? 29 : kDays[m - 1];
}

// Days since 1970-01-01 of a proleptic Gregorian date.
int64_t DaysFromCivil(int64_t y, int m, int d)
{
    // Years are counted from March, which puts the leap day at the end of the year: January and
    // February belong to the year before.
    y -= m <= 2;
    // Rounds down for negative years too, so that yoe stays within 0 to 399.
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const int64_t yoe = y - era * 400;
    // March is month 0 here, and (153 * month + 2) / 5 gives the days before it: 155 / 5 = 31 for
    // April.
    const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // 400 years have 146097 days, and 719468 days lie between 0000-03-01 and 1970-01-01. For
    // 1970-01-01: era 4, yoe 369, doy 306, doe 135080, and 584388 + 135080 - 719468 = 0.
    return era * 146097 + doe - 719468;
}

// The inverse of DaysFromCivil, by the same years from March and eras of 400 years.
void CivilFromDays(int64_t z, int64_t& y, int& m, int& d)
{
    z += 719468;
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const int64_t doe = z - era * 146097;
    // Takes the leap days out before dividing by 365. The last term matters on an era's last day:
    // 146096 - 100 + 4 - 1 = 145999 gives year 399, where 146000 would give 400.
    const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const int64_t mp = (5 * doy + 2) / 153;
    d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    y = yoe + era * 400 + (m <= 2);
}

bool IsValid(const cef_time_t* t)
{
    // The month is tested before DaysInMonth indexes its table with it. The day of the week is not
    // looked at, and a leap second (60) is refused.
    return t && t->year >= 1 && t->year <= 30827 && t->month >= 1 && t->month <= 12 && t->day_of_month >= 1 &&
           t->day_of_month <= DaysInMonth(t->year, t->month) && t->hour >= 0 && t->hour <= 23 &&
           t->minute >= 0 && t->minute <= 59 && t->second >= 0 && t->second <= 59 && t->millisecond >= 0 &&
           t->millisecond <= 999;
}

// Microseconds since 1970-01-01 UTC of a valid calendar time.
int64_t UnixMicros(const cef_time_t* t)
{
    const int64_t days = DaysFromCivil(t->year, t->month, t->day_of_month);
    return days * kMicrosPerDay +
           ((t->hour * 60 + t->minute) * 60 + static_cast<int64_t>(t->second)) * kMicrosPerSecond +
           t->millisecond * kMicrosPerMilli;
}

int FromUnixMicros(int64_t micros, cef_time_t* t)
{
    if (!t)
        return 0;
    int64_t days = micros / kMicrosPerDay;
    int64_t rest = micros % kMicrosPerDay;
    // Division truncates towards zero, so a time before 1970 borrows a day: -1 becomes day -1 with
    // 86399999999 left, which is 1969-12-31 23:59:59.999.
    if (rest < 0) {
        rest += kMicrosPerDay;
        --days;
    }
    int64_t y = 0;
    int m = 0;
    int d = 0;
    CivilFromDays(days, y, m, d);
    // Tested before the first write, so a refused time leaves the caller's structure as it was.
    if (y < 1 || y > 30827)
        return 0;
    t->year = static_cast<int>(y);
    t->month = m;
    t->day_of_month = d;
    // 1970-01-01 was a Thursday (4).
    t->day_of_week = static_cast<int>(((days % 7) + 11) % 7);
    t->hour = static_cast<int>(rest / (3600 * kMicrosPerSecond));
    t->minute = static_cast<int>(rest / (60 * kMicrosPerSecond) % 60);
    t->second = static_cast<int>(rest / kMicrosPerSecond % 60);
    // What is left below a millisecond is dropped, as the structure has no field for it.
    t->millisecond = static_cast<int>(rest / kMicrosPerMilli % 1000);
    return 1;
}

int64_t NowUnixMicros()
{
    timespec ts{};
    ::clock_gettime(CLOCK_REALTIME, &ts);
    return static_cast<int64_t>(ts.tv_sec) * kMicrosPerSecond + ts.tv_nsec / 1000;
}

constexpr int64_t kUnixEpochIn1601Micros = kDays1601To1970 * kMicrosPerDay;

} // namespace

extern "C" {

int cef_time_to_timet(const cef_time_t* cef_time, time_t* time)
{
    if (!IsValid(cef_time) || !time)
        return 0;
    // Rounded down to the whole second, also before 1970: -1000 microseconds give -1, where plain
    // division would give 0.
    const int64_t micros = UnixMicros(cef_time);
    *time = static_cast<time_t>(micros >= 0 ? micros / kMicrosPerSecond
                                            : -((-micros + kMicrosPerSecond - 1) / kMicrosPerSecond));
    return 1;
}

int cef_time_from_timet(time_t time, cef_time_t* cef_time)
{
    return FromUnixMicros(static_cast<int64_t>(time) * kMicrosPerSecond, cef_time);
}

int cef_time_to_doublet(const cef_time_t* cef_time, double* time)
{
    if (!IsValid(cef_time) || !time)
        return 0;
    *time = static_cast<double>(UnixMicros(cef_time)) / kMicrosPerSecond;
    return 1;
}

int cef_time_from_doublet(double time, cef_time_t* cef_time)
{
    if (!std::isfinite(time) || std::fabs(time) > 9.0e14)
        return 0;
    // Rounded to the nearest microsecond: truncating a product that falls just below a whole
    // millisecond would lose that millisecond.
    return FromUnixMicros(static_cast<int64_t>(std::llround(time * kMicrosPerSecond)), cef_time);
}

int cef_time_now(cef_time_t* cef_time)
{
    return FromUnixMicros(NowUnixMicros(), cef_time);
}

cef_basetime_t cef_basetime_now()
{
    return cef_basetime_t{NowUnixMicros() + kUnixEpochIn1601Micros};
}

int cef_time_delta(const cef_time_t* cef_time1, const cef_time_t* cef_time2, long long* delta)
{
    // Positive when the second time is the later one. Both are whole milliseconds, so the division
    // below loses nothing.
    if (!IsValid(cef_time1) || !IsValid(cef_time2) || !delta)
        return 0;
    *delta = (UnixMicros(cef_time2) - UnixMicros(cef_time1)) / kMicrosPerMilli;
    return 1;
}

int cef_time_to_basetime(const cef_time_t* from, cef_basetime_t* to)
{
    if (!IsValid(from) || !to)
        return 0;
    to->val = UnixMicros(from) + kUnixEpochIn1601Micros;
    return 1;
}

int cef_time_from_basetime(const cef_basetime_t from, cef_time_t* to)
{
    // A value of 0 becomes day -134774, which is Monday 1601-01-01.
    return FromUnixMicros(from.val - kUnixEpochIn1601Micros, to);
}

} // extern "C"
