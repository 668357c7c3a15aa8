// Date and time conversions: local time against UTC with one bias taken at
// start-up, Unix seconds, HTTP dates (RFC 1123) in both directions, the
// fixed zone (UTC+3 with its summer-time rule) in which server times are
// shown, and small calendar helpers.
//
// Nothing here raises on bad input: parsers answer 0 or false, conversions
// clamp to the date range below. Nothing depends on the C locale.
#pragma once

#include "base/core/CoreTypes.h"

#include <cstdint>
#include <string_view>

// The range that conversions clamp to: 0100-01-01 00:00 to 9999-12-31
// 23:59:59.136.
constexpr TDateTime DateRangeStart = -657434.0;
constexpr TDateTime DateRangeEnd = 2958465.99999;

// ---------------------------------------------------------------------------
// Local time and UTC

// Minutes, UTC minus local time (negative east of Greenwich), taken once at
// start-up for that moment. Every local/UTC conversion of the run uses this
// one value, whatever the date converted.
int32_t GetLocalTimeBias();
TDateTime UTCToLocal(TDateTime x);
TDateTime LocalToUTC(TDateTime x);
// The same as UTCToLocal and LocalToUTC.
TDateTime UTCToLocalTime(TDateTime x);
TDateTime LocalToUTCTime(TDateTime x);

// ---------------------------------------------------------------------------
// Milliseconds and Unix time

// Whole days since 0001-01-01 (day 1) times 86,400,000 plus the
// milliseconds of the day, after clamping x to the date range (a value that
// is not a number counts as the range's start).
int64_t DateTimeToMs(TDateTime x);
// x plus the milliseconds, clamped: x below the range answers the range's
// start, above it the range's end; a millisecond sum of 0 or less answers
// the start, one above the range's end answers the end.
TDateTime IncMilliSecondClamped(int64_t milliseconds, TDateTime x);
// |DateTimeToMs(b) - DateTimeToMs(a)| in whole seconds.
int64_t SecondsBetweenDates(TDateTime a, TDateTime b);

// The current time in whole Unix seconds; never 0 (a clock reading of 0
// answers 1).
int64_t GetUnixTime();
// The local date-time of a Unix time.
TDateTime UnixToLocal(int64_t seconds);
// The Unix time of a local date-time in whole seconds, the fraction dropped
// toward zero (negative before the epoch).
int64_t LocalToUnix(TDateTime x);

// ---------------------------------------------------------------------------
// HTTP dates

// The value's decimal digits padded on the left with "0" to the width.
RawByteString ZeroPadNumber(int64_t value, int width);
// "Sun, 06 Nov 1994 08:49:37 GMT" of a UTC date-time; milliseconds are
// dropped. A value outside the date range is clamped to it first.
RawByteString FormatRFC1123(TDateTime utc);
// FormatRFC1123 of a local date-time.
RawByteString FormatHttpDate(TDateTime local);
// The UTC date-time of "Ddd, DD Mon YYYY HH:MM:SS zone" (day and month
// names in exact case, single blanks, the zone a name of the zone table or
// "+hhmm"/"-hhmm"); 0 when the text does not parse.
TDateTime ParseRFC1123(std::string_view text);
// The offset in days of a zone name or of "+hhmm"/"-hhmm" (characters after
// the fifth are not looked at); false when the text is not a zone.
bool ParseZoneOffset(std::string_view text, TDateTime& offset);

// ---------------------------------------------------------------------------
// The fixed zone: UTC+3, one hour more while its summer time applies

bool IsFixedZoneSummerTime(TDateTime utc);
TDateTime ToFixedZoneTime(TDateTime utc);
TDateTime UnixToFixedZoneTime(int64_t seconds);

// ---------------------------------------------------------------------------
// Calendar

// False when the date (year 1 to 9999, a real day of the month) or the time
// (hours 0-23, minutes and seconds 0-59, milliseconds 0-999) is invalid;
// otherwise x is the date plus the time (minus the time before 1899-12-30).
bool EncodeDateTimeSafe(int year, int month, int day, int hour, int minute, int second, int millisecond,
                        TDateTime& x);
// 28 to 31 by the Gregorian leap rule; 0 for a month outside 1..12.
int DaysInMonthOf(int year, int month);
// 1 Monday to 7 Sunday; 0 for a value outside 0001-01-01 to 9999-12-31.
int DayOfTheWeekOf(TDateTime x);
// The date (00:00) of the month's last Sunday; 0 for an invalid month.
TDateTime LastSundayOfMonth(int year, int month);
