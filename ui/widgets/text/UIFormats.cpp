#include "ui/widgets/text/UIFormats.h"

#include "base/text/NumberUtil.h"
#include "base/time/DateTimeText.h"
#include "ui/framework/skins/CustomSkinLibrary.h"
#include "ui/widgets/SkinGen.h"

#include <array>
#include <cmath>

TFormatSettings UILocaleFormat;
TFormatSettings NumericDateFormat;
TFormatSettings ShortMonthDateFormat;
TFormatSettings LongMonthDateFormat;
TFormatSettings BlankThousandsFormat;

namespace {

// The standard numeric locale identifiers, in the order of TI18NLanguage.
// clang-format off
constexpr std::array<uint32_t, kI18NLanguageCount> kLocaleIds = {
    1049, 1033, 1031, 1034, 1036, 1040, 1045, 1055,
    2052, 1042, 1041, 1025, 1054, 1046, 1028, 1057, 1066,
};
// clang-format on

// The system's default locale id; 0 on this platform.
constexpr uint32_t kSystemLocaleId = 0;
// The primary-language bits of a locale id.
constexpr uint32_t kPrimaryLanguageMask = 0x3FF;

constexpr char16_t kNoBreakSpace = u'\u00A0';
constexpr int64_t kSecondsPerDay = 86400;
constexpr int64_t kSecondsPerHour = 3600;
constexpr int64_t kSecondsPerMinute = 60;
// A first number below this is followed by the next smaller unit.
constexpr int64_t kSecondPartBelow = 4;

UnicodeString DurationPart(int64_t number, TI18N unit)
{
    return Int64ToStr(number) + kNoBreakSpace + GetI18NString(unit);
}

} // namespace

uint32_t UILanguageLocaleId(TI18NLanguage language)
{
    return kLocaleIds[static_cast<size_t>(language)];
}

void InitDateFormats()
{
    uint32_t id = UILanguageLocaleId(CurrentI18NLanguage);
    if (id == kSystemLocaleId || (id & kPrimaryLanguageMask) == (kSystemLocaleId & kPrimaryLanguageMask))
        id = 0;
    GetDefaultFormatSettings(UILocaleFormat, id);
    NumericDateFormat = UILocaleFormat;
    NumericDateFormat.ShortDateFormat = u"dd.MM.yyyy";
    ShortMonthDateFormat = NumericDateFormat;
    ShortMonthDateFormat.ShortDateFormat = u"dd MMM yyyy";
    LongMonthDateFormat = ShortMonthDateFormat;
    LongMonthDateFormat.ShortDateFormat = u"dd MMMM yyyy";
    for (int32_t month = 0; month < 12; ++month)
        LongMonthDateFormat.LongMonthNames[static_cast<size_t>(month)] =
            GetI18NString(static_cast<TI18N>(iMonthGenitive1 + month));
    BlankThousandsFormat = UILocaleFormat;
    BlankThousandsFormat.ThousandSeparator = u' ';
}

UnicodeString DateToStrShortMonth(TDateTime value)
{
    return DateTimeToStrFS(value, ShortMonthDateFormat);
}

UnicodeString FormatDuration(double seconds)
{
    const double rounded = std::nearbyint(seconds);
    // Out of range (or not a number) reads as 0 rather than overflowing.
    int64_t s = std::isfinite(rounded) && std::fabs(rounded) < 9.0e18 ? static_cast<int64_t>(rounded) : 0;
    const int64_t days = s / kSecondsPerDay;
    s -= kSecondsPerDay * days;
    const int64_t hours = s / kSecondsPerHour;
    s -= kSecondsPerHour * hours;
    const int64_t minutes = s / kSecondsPerMinute;
    const int64_t secs = s - kSecondsPerMinute * minutes;

    struct TUnit
    {
        int64_t Number;
        TI18N Text;
    };
    const TUnit units[] = {
        {days, iDownloadDay}, {hours, iDownloadHour}, {minutes, iDownloadMinute}, {secs, iDownloadSecond}};
    for (size_t i = 0; i + 1 < std::size(units); ++i) {
        if (units[i].Number <= 0)
            continue;
        UnicodeString text = DurationPart(units[i].Number, units[i].Text);
        if (units[i].Number < kSecondPartBelow)
            text += u' ' + DurationPart(units[i + 1].Number, units[i + 1].Text);
        return text;
    }
    return DurationPart(secs, iDownloadSecond);
}

namespace {

// GetUISchemeSkin's last answer, for the scheme it was asked for; the skin
// belongs to the library, so it is forgotten when the library goes.
struct TRememberedSchemeSkin
{
    bool Asked = false;
    TSkinId Scheme = siNull;
    TUISchemeSkin* Skin = nullptr;
};
TRememberedSchemeSkin g_schemeSkin;

} // namespace

TUISchemeSkin* GetUISchemeSkin()
{
    // The only colour scheme of this program.
    constexpr TSkinId kScheme = siUISchemeQwBlue;
    if (g_schemeSkin.Asked && g_schemeSkin.Scheme == kScheme)
        return g_schemeSkin.Skin;
    TSkin* skin = SkinLibrary ? SkinLibrary->GetSkin(kScheme) : nullptr;
    // Without a library there is nothing to remember: the next call asks
    // the library made meanwhile.
    if (!SkinLibrary)
        return nullptr;
    g_schemeSkin.Asked = true;
    g_schemeSkin.Scheme = kScheme;
    g_schemeSkin.Skin = skin && skin->Is<TUISchemeSkin>() ? static_cast<TUISchemeSkin*>(skin) : nullptr;
    return g_schemeSkin.Skin;
}

void ForgetUISchemeSkin()
{
    g_schemeSkin = TRememberedSchemeSkin();
}
