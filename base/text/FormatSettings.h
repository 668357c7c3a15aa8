// The format-settings record and the process-wide default settings that
// float and date texts use when no settings are given.
#pragma once

#include "base/core/CoreTypes.h"

#include <array>
#include <memory>

// Default values (English, independent of the C locale and the user's
// locale): decimal ".", thousands ",", date separator "/", time
// separator ":", list separator ",", short date "dd/mm/yyyy", long date
// "dd mmmm yyyy", short time "hh:nn", long time "hh:nn:ss", "AM"/"PM",
// English month and day names, currency "$" with 2 decimals, currency
// formats 0 and 0, two-digit year window 50.
struct TFormatSettings
{
    UnicodeString CurrencyString;
    uint8_t CurrencyFormat = 0;
    uint8_t NegCurrFormat = 0;
    uint8_t CurrencyDecimals = 2;
    char16_t ThousandSeparator = u',';
    char16_t DecimalSeparator = u'.';
    char16_t DateSeparator = u'/';
    char16_t TimeSeparator = u':';
    char16_t ListSeparator = u',';
    UnicodeString ShortDateFormat;
    UnicodeString LongDateFormat;
    UnicodeString ShortTimeFormat;
    UnicodeString LongTimeFormat;
    UnicodeString TimeAMString;
    UnicodeString TimePMString;
    std::array<UnicodeString, 12> ShortMonthNames; // January first
    std::array<UnicodeString, 12> LongMonthNames;
    std::array<UnicodeString, 7> ShortDayNames; // Sunday first
    std::array<UnicodeString, 7> LongDayNames;
    // Two-digit years read as dates fall within this many years before the
    // current year and the rest of its century window (0: current century).
    uint16_t TwoDigitYearCenturyWindow = 50;

    bool operator==(const TFormatSettings&) const = default;
};

// The documented default values above, whatever the process settings are.
TFormatSettings EnglishFormatSettings();

// A copy of the process-wide default settings; later changes of the
// defaults do not affect it. A locale id other than 0 takes the short month
// names of that language from the C library's locale of it (the UTF-8 locale
// of its language and country, say "ru_RU.UTF-8" for 1049); without that
// locale on the system, or for an id without one, the defaults' names stay.
TFormatSettings GetDefaultFormatSettings(uint32_t localeId = 0);
void GetDefaultFormatSettings(TFormatSettings& settings, uint32_t localeId);

// The current default settings without copying them (what the default-settings
// routines of the number and date texts use).
std::shared_ptr<const TFormatSettings> DefaultFormatSettingsRef();

// Replaces the process-wide default settings (thread-safe; readers keep the
// copy they took).
void SetDefaultFormatSettings(const TFormatSettings& settings);

// Short date format "dd.MM.yy" and date separator "." in the default
// settings. Start-up calls it once, before any date is written.
void SetDefaultDateFormat();
