/*
 * Checks the duration and date texts of the interface and the lookup of the scheme skin. The text
 * tests take most expected words from the language tables, so they depend on the global current
 * language. The skin tests depend on the global skin library: one lets an application make and
 * free it, the other builds libraries by hand and restores the pointer.
 */
#include "ui/widgets/text/UIFormats.h"

#include "base/text/Utf.h"
#include "base/time/DateTimeText.h"
#include "base/time/DateTimeUtil.h"
#include "ui/framework/app/Application.h"
#include "ui/widgets/SkinGen.h"
#include "ui/widgets/skins/SkinLibrary.h"

#include <gtest/gtest.h>

#include <new>
#include <string>

namespace {

std::string S(const UnicodeString& s)
{
    return StrToUtf8(s);
}

// U+00A0 in UTF-8, the no-break space expected between a number and its unit.
const std::string kNbsp = "\xC2\xA0";

// The unit is looked up in the language current at the call, so expected texts built with it hold
// only while that language stays.
std::string Part(int number, TI18N unit)
{
    return std::to_string(number) + kNbsp + S(GetI18NString(unit));
}

TEST(UIFormats, FormatDuration)
{
    struct TCase
    {
        double Seconds;
        std::string Expected;
    };
    // Seconds are rounded before they are split: 59.5 becomes 60 and reads one minute and zero
    // seconds. In these cases a second unit follows up to three of the first, even when it is
    // zero, and is dropped from four on: 247 s reads four minutes.
    const TCase cases[] = {
        {0, Part(0, iDownloadSecond)},
        {59, Part(59, iDownloadSecond)},
        {59.5, Part(1, iDownloadMinute) + " " + Part(0, iDownloadSecond)},
        {90, Part(1, iDownloadMinute) + " " + Part(30, iDownloadSecond)},
        {3600, Part(1, iDownloadHour) + " " + Part(0, iDownloadMinute)},
        {4 * 60 + 7, Part(4, iDownloadMinute)},
        {3 * 86400, Part(3, iDownloadDay) + " " + Part(0, iDownloadHour)},
        {4 * 86400 + 5 * 3600, Part(4, iDownloadDay)},
        // Halves go to the even neighbour.
        {2.5, Part(2, iDownloadSecond)},
        {3.5, Part(4, iDownloadSecond)},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Seconds);
        EXPECT_EQ(S(FormatDuration(c.Seconds)), c.Expected);
    }
    // The units are texts 69..72 of the current language.
    const TI18NLanguage saved = CurrentI18NLanguage;
    CurrentI18NLanguage = lEn;
    // 90061 s is 1 d 1 h 1 min 1 s; the two largest units are kept.
    EXPECT_EQ(S(FormatDuration(90061)), "1" + kNbsp + "d 1" + kNbsp + "h");
    // The language is global and DateFormatRecords expects Russian, so it has to be put back.
    CurrentI18NLanguage = saved;
}

TEST(UIFormats, DateFormatRecords)
{
    InitDateFormats();
    EXPECT_EQ(S(NumericDateFormat.ShortDateFormat), "dd.MM.yyyy");
    EXPECT_EQ(S(ShortMonthDateFormat.ShortDateFormat), "dd MMM yyyy");
    EXPECT_EQ(S(LongMonthDateFormat.ShortDateFormat), "dd MMMM yyyy");
    for (int month = 0; month < 12; ++month)
        EXPECT_EQ(LongMonthDateFormat.LongMonthNames[static_cast<size_t>(month)],
                  GetI18NString(static_cast<TI18N>(iMonthGenitive1 + month)));
    // Russian, the language shown: the genitive month names.
    ASSERT_EQ(CurrentI18NLanguage, lRu);
    EXPECT_EQ(S(LongMonthDateFormat.LongMonthNames[0]), S(LookupI18NString(iMonthGenitive1, lRu)));
    EXPECT_EQ(BlankThousandsFormat.ThousandSeparator, u' ');
    // Each record is a copy of the one before, with its own fields set.
    EXPECT_EQ(UILocaleFormat, GetDefaultFormatSettings(1049));
    EXPECT_EQ(ShortMonthDateFormat.LongMonthNames, UILocaleFormat.LongMonthNames);
    EXPECT_EQ(BlankThousandsFormat.ShortDateFormat, UILocaleFormat.ShortDateFormat);
    EXPECT_EQ(UILanguageLocaleId(lRu), 1049u);
    EXPECT_EQ(UILanguageLocaleId(lVi), 1066u);

    TDateTime date = 0;
    ASSERT_TRUE(TryEncodeDate(2024, 3, 9, date));
    // The month names count from zero, so March is index 2.
    EXPECT_EQ(S(DateToStrShortMonth(date)), "09 " + S(UILocaleFormat.ShortMonthNames[2]) + " 2024");
    EXPECT_EQ(S(DateTimeToStrFS(date, LongMonthDateFormat)),
              "09 " + S(GetI18NString(iMonthGenitive3)) + " 2024");
}

class TSchemeTestApplication : public TApplication
{
    QS_CLASS(TSchemeTestApplication, TApplication)

    TSkinLibraryClass GetSkinLibraryClass() override
    {
        return TSkinLibraryClass::Of<TMainApplicationSkinLibrary>();
    }
    UnicodeString GetProductName() override { return u"SchemeTests"; }
};

TEST(UIFormats, UISchemeSkin)
{
    CreateApplication<TSchemeTestApplication>();
    TUISchemeSkin* skin = GetUISchemeSkin();
    ASSERT_NE(skin, nullptr);
    EXPECT_EQ(skin, SkinLibrary->GetSkin(siUISchemeQwBlue));
    EXPECT_EQ(skin->MainButtonSkinId, 32);
    EXPECT_EQ(skin->MainButtonLeftSkinId, 36);
    EXPECT_EQ(skin->MainButtonRightSkinId, 37);
    EXPECT_EQ(skin->SmallButtonLeftSkinId, 33);
    EXPECT_EQ(skin->SmallButtonRightSkinId, 34);
    EXPECT_EQ(GetUISchemeSkin(), skin);
    // The skin library goes with the application, and the lookup has to give null afterwards
    // instead of the skin it returned before.
    FinalizeApplication();
    EXPECT_EQ(GetUISchemeSkin(), nullptr);
}

// A skin library made where a destroyed one lay (the allocator hands the
// same block out again) gets its own scheme skin, not the freed one's.
TEST(UIFormats, UISchemeSkinOfALibraryMadeAtTheAddressOfAFreedOne)
{
    TCustomSkinLibrary* const saved = SkinLibrary;
    // Static storage with the library's size and alignment plays the block that an allocator hands
    // out twice.
    alignas(TSkinLibrary) static unsigned char place[sizeof(TSkinLibrary)];
    // Placement new runs just the constructor, so AfterConstruction is called by hand. The destroy
    // lambda mirrors this and frees no memory, since the storage is static.
    const auto make = [] {
        auto* library = new (place) TSkinLibrary(u"");
        library->AfterConstruction();
        return library;
    };
    const auto destroy = [](TSkinLibrary* library) {
        library->BeforeDestruction();
        library->~TSkinLibrary();
    };
    TSkinLibrary* first = make();
    ASSERT_EQ(SkinLibrary, first);
    EXPECT_EQ(GetUISchemeSkin(), first->GetSkin(siUISchemeQwBlue));
    destroy(first);
    TSkinLibrary* second = make();
    // The test means something only with equal addresses: a lookup that remembers the library by
    // its pointer would notice a different one by itself.
    ASSERT_EQ(static_cast<void*>(second), static_cast<void*>(first));
    TUISchemeSkin* skin = GetUISchemeSkin();
    ASSERT_EQ(skin, second->GetSkin(siUISchemeQwBlue));
    EXPECT_EQ(skin->MainButtonSkinId, 32);
    destroy(second);
    // The hand-made libraries took over the global pointer, so the one found at the start goes
    // back; it may be null.
    SkinLibrary = saved;
    EXPECT_EQ(GetUISchemeSkin(), saved ? saved->GetSkin(siUISchemeQwBlue) : nullptr);
}

} // namespace
