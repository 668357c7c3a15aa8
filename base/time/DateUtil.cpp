/*
 * Converts date-times between local time, UTC, a fixed UTC+3 zone, Unix seconds and HTTP date
 * text. Conversions from Unix seconds go through a linear millisecond count that saturates and
 * clamps, while zone shifts are plain additions of a fraction of a day. The local bias, the
 * clamping limit and four summer-time dates sit in one state object, filled once and then only
 * read. HTTP text is parsed by cutting tokens off a shrinking view, with the field ranges checked
 * at the end by the encoder.
 */
#include "base/time/DateUtil.h"

#include "base/core/BaseLibrary.h"
#include "base/text/NumberUtil.h"
#include "base/time/DateTimeUtil.h"

#include <charconv>
#include <cmath>
#include <ctime>
#include <limits>

namespace {

// Held in 64 bits because a day number times this value goes far beyond an int.
constexpr int64_t kMsPerDay = MSecsPerDay;
// 2011-03-27 00:00: summer time applies from here on ...
constexpr TDateTime kSummerAlwaysFrom = 40629.0;
// ... until 2014-10-26 00:00, from which it never applies.
constexpr TDateTime kSummerNeverFrom = 41938.0;
constexpr int kFixedZoneMinutes = 180;

// Sunday comes first to match TDateTimeParts::DayOfWeek, which indexes this table after
// subtracting 1.
const char* const kDayNames[7] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
const char* const kMonthNames[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                     "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// A zone name with its whole hours ahead of UTC; negative values lie west of it.
struct TZoneName
{
    const char* Name;
    int Hours;
};
// Searched from the top with an exact, case-sensitive comparison of the whole text.
const TZoneName kZones[] = {
    {"GMT", 0},  {"UT", 0},     {"UTC", 0},  {"WET", 0},    {"NZDT", 13}, {"IDLE", 12}, {"NZST", 12},
    {"NZT", 12}, {"EADT", 11},  {"GST", 10}, {"JST", 9},    {"CCT", 8},   {"WADT", 8},  {"WAST", 7},
    {"ZP6", 6},  {"ZP5", 5},    {"ZP4", 4},  {"BT", 3},     {"EET", 2},   {"MEST", 2},  {"MESZ", 2},
    {"SST", 2},  {"FST", 2},    {"CEST", 2}, {"CET", 1},    {"FWT", 1},   {"MET", 1},   {"MEWT", 1},
    {"SWT", 1},  {"WAT", -1},   {"BST", -1}, {"AT", -2},    {"ADT", -3},  {"AST", -4},  {"EDT", -4},
    {"EST", -5}, {"CDT", -5},   {"CST", -6}, {"MDT", -6},   {"MST", -7},  {"PDT", -7},  {"PST", -8},
    {"YDT", -8}, {"YST", -9},   {"HDT", -9}, {"AHST", -10}, {"CAT", -10}, {"HST", -10}, {"EAST", -10},
    {"NT", -11}, {"IDLW", -12},
};

// What start-up fixes for the whole run.
struct TDateState
{
    // Minutes to add to local time to get UTC.
    int32_t Bias = 0;
    // DateRangeEnd on the scale of ClampedToMs, kept so that sums can be compared as integers.
    int64_t RangeEndMs = 0;
    // Last Sundays of March and October of the start-up year and the year
    // before.
    TDateTime CurMarch = 0, CurOctober = 0, PrevMarch = 0, PrevOctober = 0;
};

// x limited to the date range; a value that is not a number gives its start.
TDateTime ClampToRange(TDateTime x)
{
    // Written as a negated >= because comparisons with NaN are false; a plain < would let NaN
    // through to the rounding.
    if (!(x >= DateRangeStart))
        return DateRangeStart;
    return x > DateRangeEnd ? DateRangeEnd : x;
}

// Puts date-times on a linear scale where differences are real durations. Before day 0 the double
// runs backwards within a day, so day and time are separated first: -1.25 gives day 693593 plus
// 21600000 ms.
int64_t ClampedToMs(TDateTime x)
{
    x = ClampToRange(x);
    const int64_t ms = std::llround(x * static_cast<double>(kMsPerDay));
    const int64_t days = ms / kMsPerDay; // toward zero
    const int64_t time = (ms < 0 ? -ms : ms) % kMsPerDay;
    return (days + DateDelta) * kMsPerDay + time;
}

// The inverse of ClampedToMs. It expects a count that is not negative, since the division
// truncates toward zero. Day 693593 plus 21600000 ms gives days -1 and time 0.25, hence -1.25.
TDateTime MsToDateTime(int64_t ms)
{
    const int64_t days = ms / kMsPerDay - DateDelta;
    const TDateTime time = static_cast<TDateTime>(ms % kMsPerDay) / kMsPerDay;
    return days < 0 ? days - time : days + time;
}

// Runs inside the initialisation of State's static, so nothing called from here may call State()
// again; re-entering that initialisation is undefined.
TDateState TakeDateState()
{
    TDateState s;
    const time_t now = ::time(nullptr);
    tm local{};
    if (::localtime_r(&now, &local))
        s.Bias = static_cast<int32_t>(-local.tm_gmtoff / 60);
    s.RangeEndMs = ClampedToMs(DateRangeEnd);
    int year = 0, month = 0, day = 0;
    DecodeDate(Now(), year, month, day);
    // The year before must be encodable too. Otherwise the four dates stay 0, which leaves both
    // summer ranges empty.
    if (year >= 2 && year <= 9999) {
        s.CurMarch = LastSundayOfMonth(year, 3);
        s.CurOctober = LastSundayOfMonth(year, 10);
        s.PrevMarch = LastSundayOfMonth(year - 1, 3);
        s.PrevOctober = LastSundayOfMonth(year - 1, 10);
    }
    return s;
}

const TDateState& State()
{
    // Initialised once, by whichever call comes first, even with several threads; the start-up
    // hook below normally makes that call.
    static const TDateState state = TakeDateState();
    return state;
}

// Taken at start-up so that a later change of the zone is not followed.
const bool g_registered = RegisterBaseLibraryInitHook([] { State(); });

int64_t SaturatingAdd(int64_t a, int64_t b)
{
    int64_t r = 0;
    // Overflow needs both operands to have the same sign, so the sign of b tells which end was
    // passed.
    if (__builtin_add_overflow(a, b, &r))
        return b > 0 ? std::numeric_limits<int64_t>::max() : std::numeric_limits<int64_t>::min();
    return r;
}

// Saturates so that absurd Unix times still reach the clamping in IncMilliSecondClamped with the
// right sign.
int64_t SecondsToMs(int64_t seconds)
{
    int64_t r = 0;
    if (__builtin_mul_overflow(seconds, int64_t{1000}, &r))
        return seconds > 0 ? std::numeric_limits<int64_t>::max() : std::numeric_limits<int64_t>::min();
    return r;
}

// Cuts the text before the first `sep` into `token` and leaves the rest
// after it; false when there is no separator.
bool TakeToken(std::string_view& rest, char sep, std::string_view& token)
{
    const size_t p = rest.find(sep);
    // On failure neither rest nor token is changed.
    if (p == std::string_view::npos)
        return false;
    token = rest.substr(0, p);
    rest.remove_prefix(p + 1);
    return true;
}

// Only single separators: a number may not start with a blank, which the
// integer reader would skip.
bool TakeInt(std::string_view& rest, char sep, int32_t& value)
{
    std::string_view token;
    // The token is cut off before the number is checked, so rest has already moved when this
    // fails; callers must give up then. Two separators in a row yield an empty token and are
    // rejected.
    return TakeToken(rest, sep, token) && !token.empty() && token.front() != ' ' && TryStrToInt(token, value);
}

void SkipBlanks(std::string_view& s)
{
    while (!s.empty() && s.front() == ' ')
        s.remove_prefix(1);
}

// Returns a position counted from 1, leaving 0 for no match; for month names it is the month
// number itself.
int NameIndex(const char* const* names, int count, std::string_view token)
{
    for (int i = 0; i < count; ++i)
        if (token == names[i])
            return i + 1;
    return 0;
}

bool TwoDigits(std::string_view s, int& value)
{
    // The size is tested first, which keeps the two index reads in bounds.
    if (s.size() != 2 || s[0] < '0' || s[0] > '9' || s[1] < '0' || s[1] > '9')
        return false;
    value = (s[0] - '0') * 10 + (s[1] - '0');
    return true;
}

} // namespace

// ---------------------------------------------------------------------------
// Local time and UTC

int32_t GetLocalTimeBias()
{
    return State().Bias;
}

TDateTime UTCToLocal(TDateTime x)
{
    // With a bias of -180 this adds 0.125 of a day, three hours.
    return x - State().Bias / 1440.0;
}
TDateTime LocalToUTC(TDateTime x)
{
    return x + State().Bias / 1440.0;
}
TDateTime UTCToLocalTime(TDateTime x)
{
    return UTCToLocal(x);
}
TDateTime LocalToUTCTime(TDateTime x)
{
    return LocalToUTC(x);
}

// ---------------------------------------------------------------------------
// Milliseconds and Unix time

int64_t DateTimeToMs(TDateTime x)
{
    return ClampedToMs(x);
}

TDateTime IncMilliSecondClamped(int64_t milliseconds, TDateTime x)
{
    if (!(x >= DateRangeStart))
        return DateRangeStart;
    if (x > DateRangeEnd)
        return DateRangeEnd;
    // A saturated sum lies beyond one of the two limits below, so it ends up clamped instead of
    // wrapping.
    const int64_t sum = SaturatingAdd(DateTimeToMs(x), milliseconds);
    if (sum <= 0)
        return DateRangeStart;
    if (sum > State().RangeEndMs)
        return DateRangeEnd;
    return MsToDateTime(sum);
}

int64_t SecondsBetweenDates(TDateTime a, TDateTime b)
{
    // Both sides are clamped, so the difference stays near 3e14 at most and can be negated without
    // overflow.
    const int64_t d = DateTimeToMs(b) - DateTimeToMs(a);
    return (d < 0 ? -d : d) / 1000;
}

int64_t GetUnixTime()
{
    const int64_t t = static_cast<int64_t>(::time(nullptr));
    return t == 0 ? 1 : t;
}

TDateTime UnixToLocal(int64_t seconds)
{
    // The epoch plus the seconds is UTC; the bias is applied after the clamping.
    return UTCToLocal(IncMilliSecondClamped(SecondsToMs(seconds), UnixDateDelta));
}

int64_t LocalToUnix(TDateTime x)
{
    const TDateTime u = LocalToUTC(x);
    const int64_t s = SecondsBetweenDates(UnixDateDelta, u);
    // SecondsBetweenDates drops the sign, so it is restored here: 1.5 seconds before the epoch
    // gives -1.
    return u < UnixDateDelta ? -s : s;
}

// ---------------------------------------------------------------------------
// HTTP dates

RawByteString ZeroPadNumber(int64_t value, int width)
{
    // The longest int64_t takes 20 characters with its sign. std::to_chars writes no terminator,
    // so the string is built up to r.ptr.
    char buf[24];
    const auto r = std::to_chars(buf, buf + sizeof buf, value);
    RawByteString digits(buf, r.ptr);
    RawByteString sign;
    if (value < 0) {
        sign = "-";
        digits.erase(0, 1);
        // The minus sign takes one place of the width: -5 at width 3 gives "-05". Numbers longer
        // than the width are kept whole.
        --width;
    }
    if (static_cast<int>(digits.size()) < width)
        digits.insert(0, static_cast<size_t>(width) - digits.size(), '0');
    return sign + digits;
}

RawByteString FormatRFC1123(TDateTime utc)
{
    TDateTimeParts p;
    // Clamping ensures that the decode succeeds; zeros in DayOfWeek or Month would index before
    // the start of the name tables.
    TryDecodeDateTime(ClampToRange(utc), p);
    RawByteString s = kDayNames[p.DayOfWeek - 1];
    s += ", ";
    s += ZeroPadNumber(p.Day, 2);
    s += ' ';
    s += kMonthNames[p.Month - 1];
    s += ' ';
    s += ZeroPadNumber(p.Year, 4);
    s += ' ';
    s += ZeroPadNumber(p.Hour, 2);
    s += ':';
    s += ZeroPadNumber(p.Minute, 2);
    s += ':';
    s += ZeroPadNumber(p.Second, 2);
    s += " GMT";
    return s;
}

RawByteString FormatHttpDate(TDateTime local)
{
    return FormatRFC1123(LocalToUTC(local));
}

TDateTime ParseRFC1123(std::string_view text)
{
    std::string_view rest = text;
    std::string_view token;
    SkipBlanks(rest);
    // The day name must be a known one but is not compared with the date.
    if (!TakeToken(rest, ',', token) || NameIndex(kDayNames, 7, token) == 0)
        return 0;
    SkipBlanks(rest);
    int32_t day = 0, year = 0, hour = 0, minute = 0, second = 0;
    if (!TakeInt(rest, ' ', day) || !TakeToken(rest, ' ', token))
        return 0;
    const int month = NameIndex(kMonthNames, 12, token);
    if (month == 0 || !TakeInt(rest, ' ', year) || !TakeInt(rest, ':', hour) || !TakeInt(rest, ':', minute) ||
        !TakeInt(rest, ' ', second))
        return 0;
    TDateTime x = 0, offset = 0;
    // Range checks on the fields happen here, and the year is taken as written: 94 means year 94.
    // What is left of the text must be the zone.
    if (!EncodeDateTimeSafe(year, month, day, hour, minute, second, 0, x) || !ParseZoneOffset(rest, offset))
        return 0;
    // The offset is time ahead of UTC, so it is subtracted: 08:49:37 +0200 becomes 06:49:37.
    return x - offset;
}

bool ParseZoneOffset(std::string_view text, TDateTime& offset)
{
    // The shortest names have two letters; this also protects the read of text[0].
    if (text.size() < 2)
        return false;
    if (text[0] == '+' || text[0] == '-') {
        int hours = 0, minutes = 0;
        if (text.size() < 5 || !TwoDigits(text.substr(1, 2), hours) ||
            !TwoDigits(text.substr(3, 2), minutes) || hours > 23 || minutes > 59)
            return false;
        // The sign applies to hours and minutes together: "-0330" gives -210 / 1440.
        const TDateTime t = (hours * 60 + minutes) / 1440.0;
        offset = text[0] == '-' ? -t : t;
        return true;
    }
    for (const TZoneName& z : kZones)
        if (text == z.Name) {
            offset = z.Hours / 24.0;
            return true;
        }
    return false;
}

// ---------------------------------------------------------------------------
// The fixed zone

bool IsFixedZoneSummerTime(TDateTime utc)
{
    // The order of the tests matters: the fixed dates decide first, and only earlier moments reach
    // the stored ones. Those cover the start-up year and the year before, each from its March date
    // inclusive to its October date exclusive.
    if (utc >= kSummerNeverFrom)
        return false;
    if (utc >= kSummerAlwaysFrom)
        return true;
    const TDateState& s = State();
    if (utc >= s.CurMarch)
        return utc < s.CurOctober;
    return utc >= s.PrevMarch && utc < s.PrevOctober;
}

TDateTime ToFixedZoneTime(TDateTime utc)
{
    TDateTime x = utc + kFixedZoneMinutes / 1440.0;
    // The rule is asked with the UTC value, not the shifted one. 42000.0 gives 42000.125, while
    // 40700.0 falls in summer time and moves by four hours.
    if (IsFixedZoneSummerTime(utc))
        x += 1.0 / 24;
    return x;
}

TDateTime UnixToFixedZoneTime(int64_t seconds)
{
    // The local bias plays no part here, unlike in UnixToLocal.
    return ToFixedZoneTime(IncMilliSecondClamped(SecondsToMs(seconds), UnixDateDelta));
}

// ---------------------------------------------------------------------------
// Calendar

bool EncodeDateTimeSafe(int year, int month, int day, int hour, int minute, int second, int millisecond,
                        TDateTime& x)
{
    // x keeps its old value when this fails.
    return TryEncodeDateTime(year, month, day, hour, minute, second, millisecond, x);
}

int DaysInMonthOf(int year, int month)
{
    return DaysInAMonth(year, month);
}

int DayOfTheWeekOf(TDateTime x)
{
    const int d = DayOfWeek(x); // 1 Sunday to 7 Saturday, 0 outside
    if (d == 0)
        return 0;
    // Moves the week's start from Sunday to Monday: 1 becomes 7 and 2 becomes 1.
    return d == 1 ? 7 : d - 1;
}

TDateTime LastSundayOfMonth(int year, int month)
{
    TDateTime d = 0;
    if (!TryEncodeDate(year, month, DaysInAMonth(year, month), d))
        return 0;
    // Walks back from the last day of the month; six steps are enough to meet a Sunday. March 2011
    // ends on a Thursday, so four steps lead from the 31st to the 27th.
    for (int i = 0; i < 6 && DayOfTheWeekOf(d) != 7; ++i)
        d -= 1;
    return d;
}
