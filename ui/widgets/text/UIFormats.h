// The user interface's format settings, duration text and colour-scheme
// skin (module UIFormats).
//
// InitDateFormats (once, at start-up, main thread) builds five process-wide
// records from the default settings of the UI language's locale id:
// UILocaleFormat; NumericDateFormat (short date "dd.MM.yyyy");
// ShortMonthDateFormat ("dd MMM yyyy"); LongMonthDateFormat ("dd MMMM yyyy",
// month names from texts 268..279, the genitive forms in Russian); and
// BlankThousandsFormat (UILocaleFormat with a blank thousands separator).
// They are empty until then. FormatDuration writes "<n> <unit>" with a
// no-break space before the unit (texts 69..72) and, when the first number
// is below 4, the next smaller unit after one blank. GetUISchemeSkin answers
// the skin of the colour scheme from the application's skin library, or nil
// when that is no TUISchemeSkin (or there is no library); the answer is
// remembered until the skin library that made it is destroyed (the
// library calls ForgetUISchemeSkin). Main thread.
#pragma once

#include "base/core/CoreTypes.h"
#include "base/text/FormatSettings.h"
#include "texts/I18N.h"

#include <cstdint>

class TUISchemeSkin;

extern TFormatSettings UILocaleFormat;
extern TFormatSettings NumericDateFormat;
extern TFormatSettings ShortMonthDateFormat;
extern TFormatSettings LongMonthDateFormat;
extern TFormatSettings BlankThousandsFormat;

// The standard numeric locale id of the UI language (1049 Russian, ...).
uint32_t UILanguageLocaleId(TI18NLanguage language);
void InitDateFormats();
// The date (and time, unless it is midnight) with ShortMonthDateFormat.
UnicodeString DateToStrShortMonth(TDateTime value);
// Seconds are taken to the nearest whole number, halves to even.
UnicodeString FormatDuration(double seconds);
TUISchemeSkin* GetUISchemeSkin();
// Drops the remembered scheme skin (the skin library's destruction).
void ForgetUISchemeSkin();
