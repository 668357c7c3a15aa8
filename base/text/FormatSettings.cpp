/*
 * Keeps one process-wide settings object that is never changed in place. Readers take a shared
 * pointer to it under a mutex, while writers build a complete new object and swap the pointer, so
 * settings a caller already holds stay as they were. A copy for a locale id starts from the
 * current defaults and takes only its short month names from the C library.
 */
#include "base/text/FormatSettings.h"

#include "base/text/Utf.h"

#include <langinfo.h>
#include <locale.h>

#include <mutex>

namespace {

// Guards the pointer in DefaultSlot, not the settings behind it: those are const and are read
// without the lock.
std::mutex g_defaultLock;

// A function-local static exists from its first use, so even start-up code in other files finds
// the English defaults. Hold g_defaultLock for as long as the returned reference is used.
std::shared_ptr<const TFormatSettings>& DefaultSlot()
{
    static std::shared_ptr<const TFormatSettings> slot =
        std::make_shared<const TFormatSettings>(EnglishFormatSettings());
    return slot;
}

// The C library's locale of each locale id the launcher's UI languages use.
// The ids are the standard numeric locale identifiers (Microsoft's
// [MS-LCID] list, a public protocol document); the names are POSIX locale
// names of the same language and country.
struct TLocaleName
{
    uint32_t Id;
    const char* Name;
};
constexpr TLocaleName kLocaleNames[] = {
    {1049, "ru_RU.UTF-8"}, {1033, "en_US.UTF-8"}, {1031, "de_DE.UTF-8"}, {1034, "es_ES.UTF-8"},
    {1036, "fr_FR.UTF-8"}, {1040, "it_IT.UTF-8"}, {1045, "pl_PL.UTF-8"}, {1055, "tr_TR.UTF-8"},
    {2052, "zh_CN.UTF-8"}, {1042, "ko_KR.UTF-8"}, {1041, "ja_JP.UTF-8"}, {1025, "ar_SA.UTF-8"},
    {1054, "th_TH.UTF-8"}, {1046, "pt_BR.UTF-8"}, {1028, "zh_TW.UTF-8"}, {1057, "id_ID.UTF-8"},
    {1066, "vi_VN.UTF-8"},
};

// The short month names of the locale id from the C library; false (the
// names untouched) for an unknown id or a locale the system lacks.
bool FillShortMonthNames(TFormatSettings& settings, uint32_t localeId)
{
    const char* name = nullptr;
    for (const TLocaleName& entry : kLocaleNames)
        if (entry.Id == localeId)
            name = entry.Name;
    if (!name)
        return false;
    // A separate locale object leaves the process's own locale alone, which other threads may be
    // using.
    const locale_t locale = ::newlocale(LC_TIME_MASK, name, static_cast<locale_t>(nullptr));
    if (locale == static_cast<locale_t>(nullptr))
        return false;
    // Collected here first and stored only when all twelve are present, so a locale with gaps
    // cannot leave a mix of two languages.
    std::array<UnicodeString, 12> names;
    bool complete = true;
    for (size_t i = 0; i < names.size(); ++i) {
        // The text belongs to the locale object and must be converted before freelocale. Index 0
        // is January, as in ShortMonthNames.
        const char* text = ::nl_langinfo_l(static_cast<nl_item>(ABMON_1 + static_cast<int>(i)), locale);
        names[i] = text ? Utf8ToStr(text) : UnicodeString();
        complete = complete && !names[i].empty();
    }
    ::freelocale(locale);
    if (complete)
        settings.ShortMonthNames = names;
    return complete;
}

} // namespace

TFormatSettings EnglishFormatSettings()
{
    // Separators and numeric fields already have their values from the member initialisers; only
    // strings and names are set here.
    TFormatSettings fs;
    fs.CurrencyString = u"$";
    fs.ShortDateFormat = u"dd/mm/yyyy";
    fs.LongDateFormat = u"dd mmmm yyyy";
    fs.ShortTimeFormat = u"hh:nn";
    fs.LongTimeFormat = u"hh:nn:ss";
    fs.TimeAMString = u"AM";
    fs.TimePMString = u"PM";
    fs.ShortMonthNames = {u"Jan", u"Feb", u"Mar", u"Apr", u"May", u"Jun",
                          u"Jul", u"Aug", u"Sep", u"Oct", u"Nov", u"Dec"};
    fs.LongMonthNames = {u"January", u"February", u"March",     u"April",   u"May",      u"June",
                         u"July",    u"August",   u"September", u"October", u"November", u"December"};
    fs.ShortDayNames = {u"Sun", u"Mon", u"Tue", u"Wed", u"Thu", u"Fri", u"Sat"};
    fs.LongDayNames = {u"Sunday", u"Monday", u"Tuesday", u"Wednesday", u"Thursday", u"Friday", u"Saturday"};
    return fs;
}

std::shared_ptr<const TFormatSettings> DefaultFormatSettingsRef()
{
    // The returned pointer is copied before the guard unlocks, and its reference keeps the object
    // alive after a later replacement.
    std::lock_guard<std::mutex> guard(g_defaultLock);
    return DefaultSlot();
}

TFormatSettings GetDefaultFormatSettings(uint32_t localeId)
{
    TFormatSettings settings = *DefaultFormatSettingsRef();
    // The result can be ignored, since a failed look-up leaves the default names in place.
    if (localeId != 0)
        FillShortMonthNames(settings, localeId);
    return settings;
}

void GetDefaultFormatSettings(TFormatSettings& settings, uint32_t localeId)
{
    settings = GetDefaultFormatSettings(localeId);
}

void SetDefaultFormatSettings(const TFormatSettings& settings)
{
    // Copied before locking, so the lock covers only the swap and a failed allocation leaves the
    // defaults unchanged.
    auto fresh = std::make_shared<const TFormatSettings>(settings);
    std::lock_guard<std::mutex> guard(g_defaultLock);
    DefaultSlot() = std::move(fresh);
}

void SetDefaultDateFormat()
{
    // Held from the read to the store, so a concurrent replacement is not lost.
    // DefaultFormatSettingsRef must not be called here, as it would lock the same non-recursive
    // mutex again.
    std::lock_guard<std::mutex> guard(g_defaultLock);
    auto fresh = std::make_shared<TFormatSettings>(*DefaultSlot());
    fresh->ShortDateFormat = u"dd.MM.yy";
    fresh->DateSeparator = u'.';
    DefaultSlot() = std::move(fresh);
}
