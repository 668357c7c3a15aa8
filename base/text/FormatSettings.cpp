#include "base/text/FormatSettings.h"

#include <mutex>

namespace {

std::mutex g_defaultLock;

std::shared_ptr<const TFormatSettings>& DefaultSlot()
{
    static std::shared_ptr<const TFormatSettings> slot =
        std::make_shared<const TFormatSettings>(EnglishFormatSettings());
    return slot;
}

} // namespace

TFormatSettings EnglishFormatSettings()
{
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
    std::lock_guard<std::mutex> guard(g_defaultLock);
    return DefaultSlot();
}

TFormatSettings GetDefaultFormatSettings(uint32_t /*localeId*/)
{
    return *DefaultFormatSettingsRef();
}

void GetDefaultFormatSettings(TFormatSettings& settings, uint32_t localeId)
{
    settings = GetDefaultFormatSettings(localeId);
}

void SetDefaultFormatSettings(const TFormatSettings& settings)
{
    auto fresh = std::make_shared<const TFormatSettings>(settings);
    std::lock_guard<std::mutex> guard(g_defaultLock);
    DefaultSlot() = std::move(fresh);
}

void SetDefaultDateFormat()
{
    std::lock_guard<std::mutex> guard(g_defaultLock);
    auto fresh = std::make_shared<TFormatSettings>(*DefaultSlot());
    fresh->ShortDateFormat = u"dd.MM.yy";
    fresh->DateSeparator = u'.';
    DefaultSlot() = std::move(fresh);
}
