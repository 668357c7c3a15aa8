// Date-time texts in the run-time library's date-time format syntax
// (letters in either case, other characters copied):
//   d dd ddd dddd   day, two-digit day, short and long day name
//   ddddd dddddd    short and long date format
//   m mm mmm mmmm   month, two-digit month, short and long month name;
//                   m and mm directly after an hour field are minutes
//   yy yyyy         two- and four-digit year
//   h hh n nn s ss  hours, minutes, seconds (hh two-digit ...)
//   z zzz           milliseconds, three-digit milliseconds
//   t tt            short and long time format
//   c               short date, then a blank and the long time format
//                   unless the time of day is 0
//   am/pm a/p ampm  12-hour clock with "am"/"pm", "a"/"p" (case as
//                   written) or the settings' AM and PM texts
//   /  :            the settings' date and time separators
//   "..." '...'     text copied as it is
// Nothing here depends on the C locale.
#pragma once

#include "base/core/CoreTypes.h"
#include "base/text/FormatSettings.h"

#include <string_view>

UnicodeString FormatDateTimeFS(std::u16string_view format, TDateTime value, const TFormatSettings& settings);
// With the default settings ("dd.MM.yyyy hh:mm:ss.zzz", "yyyy-mm-dd", ...).
UnicodeString FormatDateTimeText(std::u16string_view format, TDateTime value);

// The date part in the short date format.
UnicodeString DateToStr(TDateTime value);
UnicodeString DateToStrFS(TDateTime value, const TFormatSettings& settings);
// The short date, then a blank and the long time unless the time of day is 0.
UnicodeString DateTimeToStrFS(TDateTime value, const TFormatSettings& settings);

// Reads a date in the order of the short date format (day, month and year
// separated by the date separator; with two numbers the current year;
// years of one or two digits within the two-digit-year window), then
// optionally a blank and a time "h:n[:s[.z]]" with an optional "AM"/"PM";
// a time alone gives that time on day 0. Blanks may surround the text.
bool TryStrToDateTimeFS(std::u16string_view s, TDateTime& value, const TFormatSettings& settings);
