/*
 * Checks the table of interface texts and the functions that look up and format its entries. The
 * tests read raw cells through TableText and compare them with what the lookup and format
 * functions answer, including their fallbacks, placeholders and failure markers. Lookups store
 * their answers in cache entries that outlive a single test, so a test that plants a value there
 * restores it with TCacheEntryGuard. The functions that take no language are expected to answer in
 * Russian, which relies on lRu being the current language. The later tests walk the table by id
 * and language and check which cells are filled, and that directives, line breaks and markup are
 * consistent.
 */
#include "texts/I18N.h"

#include "tests/base/TestSupport.h"
#include "ui/widgets/text/HtmlMarkup.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

namespace {

using qs_test::TCapturingLog;

// Reads a cell with no range check or fallback, so the id must lie in 0 .. kI18NCount - 1. An
// empty view means that the language has no text of its own for the id.
std::u16string_view TableText(TI18NLanguage language, int32_t id)
{
    return I18NLanguagesStrings[language][id];
}

// Puts a cache entry back as it was when the test ends.
class TCacheEntryGuard
{
public:
    TCacheEntryGuard(TI18NLanguage language, TI18N id)
        : entry_(I18NCachedString(language, id)), saved_(entry_)
    {
    }
    ~TCacheEntryGuard() { entry_ = saved_; }

private:
    // A reference to the live cache entry, not a copy. It is declared before saved_, because
    // members are initialised in this order and saved_ is copied from it.
    UnicodeString& entry_;
    UnicodeString saved_;
};

TEST(I18NTest, LanguagesCodesAndDefaults)
{
    EXPECT_EQ(kI18NCount, 312);
    // Ids start at 0, so the last one is kI18NCount - 1 = 311. A text added to the table moves
    // these numbers.
    EXPECT_EQ(iPassword, 311);
    EXPECT_EQ(I18NIdNames[iAppTitle], u"iAppTitle");
    EXPECT_EQ(I18NIdNames[iPassword], u"iPassword");
    EXPECT_EQ(kI18NLanguageCount, 17);
    EXPECT_EQ(I18NLanguageCodes[lRu], u"ru");
    EXPECT_EQ(I18NLanguageCodes[lCn], u"cn");
    EXPECT_EQ(I18NLanguageCodes[lVi], u"vi");
    EXPECT_EQ(I18NLocaleCodes[lRu], u"ru_RU");
    EXPECT_EQ(I18NLocaleCodes[lAr], u"ar_AA");
    EXPECT_EQ(I18NLocaleCodes[lBr], u"pt_BR");
    EXPECT_EQ(I18NLocaleCodes[lVi], u"vi_VN");
    EXPECT_EQ(CurrentI18NLanguage, lRu);
    EXPECT_FALSE(RightToLeftLayout);
    EXPECT_EQ(I18NIdPlaceholder(21), u"[21]");
}

TEST(I18NTest, GetAnswersTheRussianTextAndThenTheCache)
{
    TCacheEntryGuard guard(lRu, iAppTitle);
    // An empty entry counts as not cached yet, so the next call has to read the table and fill the
    // entry again.
    I18NCachedString(lRu, iAppTitle).clear();
    EXPECT_EQ(GetI18NString(iAppTitle), TableText(lRu, iAppTitle));
    EXPECT_EQ(I18NCachedString(lRu, iAppTitle), TableText(lRu, iAppTitle));
    // The second answer comes from the cache, not the table.
    I18NCachedString(lRu, iAppTitle) = u"cached";
    EXPECT_EQ(GetI18NString(iAppTitle), u"cached");
}

TEST(I18NTest, LookupFallsBackToEnglishThenRussian)
{
    // This id has no English text, so even a request for English ends at the Russian one.
    EXPECT_EQ(LookupI18NString(iSettingsAutoStartLabel, lEn), u"Запускать приложение при запуске системы");
    // Italian has no text of its own for any id, so each lookup here must take a fallback.
    for (int32_t i = 0; i < kI18NCount; ++i) {
        const auto id = static_cast<TI18N>(i);
        const std::u16string_view english = TableText(lEn, i);
        const UnicodeString expected(english.empty() ? TableText(lRu, i) : english);
        EXPECT_EQ(LookupI18NString(id, lIt), expected) << i;
        // The fallback answer is stored under the language asked for, not under the one that
        // supplied the text.
        EXPECT_EQ(I18NCachedString(lIt, id), expected) << i;
    }
    // A lookup does not format, so the "%s" stays in the answer.
    EXPECT_EQ(LookupI18NString(iUnknownGame, lDe), u"Unknown game (%s)");
}

TEST(I18NTest, IdsOutsideTheTableAnswerThePlaceholder)
{
    // An id read from outside data may lie outside the table; its answer
    // must not be the text of a neighbouring row.
    const struct
    {
        // 312 is one past the last id and -1 lies before the first. 312 * 17 = 5304 is one past
        // the last cell when all languages are counted through as one run.
        int32_t id;
        const char16_t* russian;
        const char16_t* english;
    } cases[] = {
        {kI18NCount, u"ru[312]", u"en[312]"},
        {-1, u"ru[-1]", u"en[-1]"},
        {kI18NCount * kI18NLanguageCount, u"ru[5304]", u"en[5304]"},
    };
    for (const auto& c : cases) {
        const auto id = static_cast<TI18N>(c.id);
        EXPECT_EQ(GetI18NString(id), c.russian) << c.id;
        EXPECT_EQ(LookupI18NString(id, lEn), c.english) << c.id;
        // The answer for an unknown id has no directive to fill, so the argument changes nothing
        // and no format failure is reported.
        EXPECT_EQ(FormatI18NStringIn(id, lEn, {u"x"}), c.english) << c.id;
        EXPECT_EQ(FormatI18NString(id), c.russian) << c.id;
    }
}

TEST(I18NTest, FormatFillsPlaceholdersOnlyWhenGivenArguments)
{
    EXPECT_EQ(FormatI18NStringIn(iUnknownGame, lEn, {u"Tanks"}), u"Unknown game (Tanks)");
    EXPECT_EQ(FormatI18NStringIn(iUnknownGame, lEn), u"Unknown game (%s)");
    EXPECT_EQ(FormatI18NString(iUnknownGame, {u"Tanks"}), u"Неизвестная игра (Tanks)");
    EXPECT_EQ(FormatI18NString(iUnknownGame), TableText(lRu, iUnknownGame));
    // "%%" gives one percent sign once formatted, and stays without arguments.
    EXPECT_EQ(FormatI18NStringIn(iBonusProgramGetDiscount, lEn, {u"5", u"u"}),
              u"Receive an additional 5% discount<br/>for the <a href=\"u\">bonus program</a> membership");
    EXPECT_NE(FormatI18NStringIn(iBonusProgramGetDiscount, lEn).find(u"%0:s%%"), UnicodeString::npos);
    // Arguments are taken by position: "App" is the first and "Programs" the second. The failure
    // test below gives this same text only one.
    EXPECT_EQ(FormatI18NStringIn(iAppFolderNotWritableError, lEn, {u"App", u"Programs"}),
              u"To install application - drag App icon to the \"Programs\" folder");
}

TEST(I18NTest, AFormatFailureAnswersAMarkerAndLogsTwoLines)
{
    auto log = New<TCapturingLog>();
    EXPECT_EQ(FormatI18NStringIn(iAppFolderNotWritableError, lEn, {u"one"}), u"Unable to format: [46]");
    // This copy is taken before the second failure further down, so it holds the lines of the
    // first one only.
    const auto lines = log->Lines();
    std::vector<std::pair<TLogType, std::string>> prefixed;
    // Other code may log as well, so only lines with this prefix are counted.
    for (const auto& line : lines)
        if (line.Text.rfind("SI18N:", 0) == 0)
            prefixed.emplace_back(line.Level, line.Text);
    ASSERT_EQ(prefixed.size(), 2u);
    EXPECT_EQ(prefixed[0].first, ltException);
    EXPECT_EQ(prefixed[1].first, ltError);
    EXPECT_EQ(prefixed[1].second, "SI18N: en:[46]");
    // A text argument where the text wants none of that kind fails as well.
    EXPECT_EQ(FormatI18NString(iUnknownGame, {42}), u"Unable to format: [53]");
    // The logged code is that of the language used, here the current one, followed by the id in
    // brackets.
    EXPECT_EQ(log->CountStartingWith(ltError, "SI18N: ru:[53]"), 1);
}

// Ids the table has in Russian and English only, and in Russian only.
std::set<int32_t> Ids(std::initializer_list<std::pair<int32_t, int32_t>> ranges)
{
    std::set<int32_t> ids;
    // Both ends of a range belong to it: {26, 29} adds 26, 27, 28 and 29, and {21, 21} adds one
    // id.
    for (auto [from, to] : ranges)
        for (int32_t i = from; i <= to; ++i)
            ids.insert(i);
    return ids;
}

TEST(I18NTest, TheTableHoldsWhatTheLanguageFilesGive)
{
    const std::set<int32_t> russianOnly = Ids({{21, 21}, {26, 29}, {32, 32}, {34, 45}});
    const std::set<int32_t> russianAndEnglish = Ids({{0, 20},
                                                     {22, 25},
                                                     {30, 31},
                                                     {33, 33},
                                                     {46, 50},
                                                     {73, 78},
                                                     {97, 97},
                                                     {103, 103},
                                                     {162, 162},
                                                     {177, 178},
                                                     {216, 236}});
    // The sizes guard the hand-written ranges: 1 + 4 + 1 + 12 = 18 ids here.
    EXPECT_EQ(russianOnly.size(), 18u);
    EXPECT_EQ(russianAndEnglish.size(), 65u);
    int32_t englishCount = 0;
    for (int32_t i = 0; i < kI18NCount; ++i) {
        EXPECT_FALSE(TableText(lRu, i).empty()) << i;
        const bool english = !TableText(lEn, i).empty();
        englishCount += english ? 1 : 0;
        EXPECT_EQ(english, !russianOnly.contains(i)) << i;
        // Starts after Russian and English, which are checked above. Only cells that must be empty
        // are tested; a missing translation for another id is allowed and goes unreported.
        for (int32_t language = lDe; language < kI18NLanguageCount; ++language)
            if (russianOnly.contains(i) || russianAndEnglish.contains(i) || language == lIt) {
                EXPECT_TRUE(TableText(static_cast<TI18NLanguage>(language), i).empty())
                    << language << " " << i;
            }
    }
    // The 312 ids less the 18 that exist in Russian only.
    EXPECT_EQ(englishCount, 294);
    EXPECT_FALSE(TableText(lEn, iOrvelPlayOrgName).empty());
    EXPECT_FALSE(TableText(lEn, iOrvelPlayOrgNameShort).empty());
    EXPECT_FALSE(TableText(lRu, iOrvelPlayOrgName).empty());
}

// The format directives of a text ("%s", "%0:s", "%%", or "%" and what
// follows it when that is none of these), sorted.
std::vector<UnicodeString> Directives(std::u16string_view text)
{
    // For "%0:s%%" the scan takes the digit, the colon and the letter, which gives "%0:s", and
    // then goes on at the next percent sign to give "%%".
    std::vector<UnicodeString> found;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != u'%')
            continue;
        size_t end = i + 1;
        // Both signs are taken together, otherwise the second would be read as the start of
        // another directive.
        if (end < text.size() && text[end] == u'%') {
            ++end;
        } else {
            while (end < text.size() && text[end] >= u'0' && text[end] <= u'9')
                ++end;
            // A colon belongs to the directive only after at least one digit.
            if (end > i + 1 && end < text.size() && text[end] == u':')
                ++end;
            // Takes one character whatever it is, so "5% off" gives "% ". A percent sign that ends
            // the text is kept alone.
            if (end < text.size())
                ++end;
        }
        found.emplace_back(text.substr(i, end - i));
        // The loop's own increment then lands on the first character after the directive.
        i = end - 1;
    }
    // A translation may put its arguments in another order, so the lists are compared without
    // regard to position.
    std::sort(found.begin(), found.end());
    return found;
}

// "<" followed by a letter or "/" starts a tag.
bool HasMarkup(std::u16string_view text)
{
    // Written as i + 1 < size() because size() - 1 would wrap round for an empty text.
    for (size_t i = 0; i + 1 < text.size(); ++i) {
        const char16_t next = text[i + 1];
        if (text[i] == u'<' &&
            ((next >= u'a' && next <= u'z') || (next >= u'A' && next <= u'Z') || next == u'/'))
            return true;
    }
    return false;
}

TEST(I18NTest, EveryTextKeepsTheDirectivesAndBreaksOfItsEnglishText)
{
    for (int32_t i = 0; i < kI18NCount; ++i) {
        const std::u16string_view english = TableText(lEn, i);
        if (english.empty())
            continue;
        for (int32_t language = 0; language < kI18NLanguageCount; ++language) {
            const std::u16string_view text = TableText(static_cast<TI18NLanguage>(language), i);
            if (text.empty())
                continue;
            EXPECT_EQ(Directives(text), Directives(english)) << StrToUtf8(I18NIdNames[i]) << " " << language;
            // Counts newline characters only; a "<br/>" in the text is not a break here.
            const auto breaks = [](std::u16string_view s) { return std::count(s.begin(), s.end(), u'\n'); };
            EXPECT_EQ(breaks(text), breaks(english)) << StrToUtf8(I18NIdNames[i]) << " " << language;
        }
    }
}

TEST(I18NTest, EveryTextWithMarkupParses)
{
    // The folder-name texts list "<" and ">" as plain characters; they are
    // not markup and are shown as plain text.
    int32_t withMarkup = 0;
    for (int32_t language = 0; language < kI18NLanguageCount; ++language)
        for (int32_t i = 0; i < kI18NCount; ++i) {
            const std::u16string_view text = TableText(static_cast<TI18NLanguage>(language), i);
            if (!HasMarkup(text))
                continue;
            ++withMarkup;
            THtmlItemList items;
            EXPECT_TRUE(ParseHtmlMarkup(text, items)) << StrToUtf8(I18NIdNames[i]) << " " << language;
            EXPECT_FALSE(items.empty());
        }
    // The fixed count keeps the test from passing without having parsed anything. It changes when
    // a text gains or loses its markup.
    EXPECT_EQ(withMarkup, 8);

    // Given to an HTML label, the folder-name texts would show nothing.
    auto log = New<TCapturingLog>();
    THtmlItemList items;
    EXPECT_FALSE(ParseHtmlMarkup(TableText(lEn, iForbiddenPathChars), items));
    EXPECT_FALSE(ParseHtmlMarkup(TableText(lRu, iForbiddenFolderChars), items));
}

} // namespace
