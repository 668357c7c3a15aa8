// Date-time primitives over TDateTime: a double counting days since
// 1899-12-30 00:00 with the time of day as the fraction. Before that day the
// time is subtracted from the (negative) day number: -1.25 is 1899-12-29
// 06:00. Values between -1 and 0 stand for 1899-12-30 as well.
//
// Dates run from 0001-01-01 to 9999-12-31. Decoding rounds to whole
// milliseconds; a value outside that range (or not finite) decodes to zeros.
#pragma once

#include "base/core/CoreTypes.h"

constexpr int HoursPerDay = 24;
constexpr int MinsPerHour = 60;
constexpr int SecsPerMin = 60;
constexpr int MSecsPerSec = 1000;
constexpr int MinsPerDay = HoursPerDay * MinsPerHour;
constexpr int SecsPerDay = MinsPerDay * SecsPerMin;
constexpr int MSecsPerDay = SecsPerDay * MSecsPerSec;
// Days from 0001-01-01 (day 1) to 1899-12-30.
constexpr int DateDelta = 693594;
// 1970-01-01 as a date-time.
constexpr TDateTime UnixDateDelta = 25569.0;
// The first and last day that the routines below accept.
constexpr TDateTime MinDateTime = -693593.0;        // 0001-01-01
constexpr TDateTime MaxDateTime = 2958465.99999999; // 9999-12-31 end of day

bool IsLeapYear(int year);
// 28 to 31; 0 for a month outside 1..12.
int DaysInAMonth(int year, int month);

// Encoding: the Try forms answer False for an invalid date (year 1 to 9999,
// a real day of the month) or time (hours 0-23, minutes and seconds 0-59,
// milliseconds 0-999); the plain forms raise EConvertError then.
bool TryEncodeDate(int year, int month, int day, TDateTime& date);
bool TryEncodeTime(int hour, int minute, int second, int msec, TDateTime& time);
bool TryEncodeDateTime(int year, int month, int day, int hour, int minute, int second, int msec,
                       TDateTime& value);
TDateTime EncodeDate(int year, int month, int day);
TDateTime EncodeTime(int hour, int minute, int second, int msec);
TDateTime EncodeDateTime(int year, int month, int day, int hour, int minute, int second, int msec);
// A date (whole days) and a time of day (0 <= time < 1) joined by the
// convention above.
TDateTime ComposeDateTime(TDateTime date, TDateTime time);

// The calendar fields of a date-time.
struct TDateTimeParts
{
    int Year = 0;
    int Month = 0;
    int Day = 0;
    int Hour = 0;
    int Minute = 0;
    int Second = 0;
    int MSec = 0;
    int DayOfWeek = 0; // 1 Sunday to 7 Saturday, 0 when out of range
};
// False (and all parts 0) for a value outside the date range.
bool TryDecodeDateTime(TDateTime value, TDateTimeParts& parts);
void DecodeDate(TDateTime value, int& year, int& month, int& day);
void DecodeTime(TDateTime value, int& hour, int& minute, int& second, int& msec);
void DecodeDateTime(TDateTime value, int& year, int& month, int& day, int& hour, int& minute, int& second,
                    int& msec);
// 1 Sunday to 7 Saturday; 0 for a value outside the date range.
int DayOfWeek(TDateTime value);

// The whole-day part (toward zero) and the time-of-day part (0 <= t < 1).
TDateTime DateOf(TDateTime value);
TDateTime TimeOf(TDateTime value);

// The local wall-clock date-time, with milliseconds, and its date part.
TDateTime Now();
TDateTime Date();
