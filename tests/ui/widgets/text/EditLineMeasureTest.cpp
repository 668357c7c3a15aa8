// The cached prefix widths answer exactly what measuring every prefix on its
// own answers, and the column walk lands where the plain walk lands.
#include "ui/widgets/text/EditLineMeasure.h"
#include "tests/ui/widgets/EditTestForm.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <initializer_list>
#include <utility>
#include <vector>

using namespace qs_test;

namespace {

using EditLineMeasureTest = EditFormFixture;

int32_t ExactPrefix(TDrawingFont* font, const UnicodeString& text, int32_t units)
{
    int32_t fitEnd = 0;
    return units <= 0 ? 0 : font->MeasureWidth(text.substr(0, size_t(units)), 1000000, fitEnd);
}

// Every x from just left of the line to just right of it lands on the
// column the walk over each prefix measured anew finds while every
// character widens the prefix; else (joined right-to-left letters may add
// nothing to a prefix or make it narrower) on a column nearer than the one
// before it and as near as the one after.
void ExpectColumnsNearest(TEditLineMeasure& measure, TDrawingFont* font, const UnicodeString& text)
{
    const std::string name = StrToUtf8(text);
    std::vector<int32_t> exact(text.size() + 1, 0);
    std::vector<int32_t> columns{0};
    bool growing = true;
    for (int32_t n = 0; n < int32_t(text.size());) {
        n = NextCharIndex(text, n + 1) - 1;
        exact[size_t(n)] = ExactPrefix(font, text, n);
        growing = growing && exact[size_t(n)] > exact[size_t(columns.back())];
        columns.push_back(n);
    }
    const auto distance = [&](int32_t at, int32_t x) { return std::llabs(int64_t(exact[size_t(at)]) - x); };
    for (int32_t x = -5; x <= exact[text.size()] + 5; ++x) {
        const int32_t column = measure.ColumnAtX(font, text, x);
        const auto at = std::find(columns.begin(), columns.end(), column);
        ASSERT_NE(at, columns.end()) << name << " x " << x;
        if (growing) {
            size_t walk = 0;
            while (walk + 1 < columns.size() && distance(columns[walk + 1], x) < distance(columns[walk], x))
                ++walk;
            EXPECT_EQ(column, columns[walk]) << name << " x " << x;
            continue;
        }
        const int32_t before = at == columns.begin() ? column : *(at - 1);
        const int32_t after = at + 1 == columns.end() ? column : *(at + 1);
        EXPECT_TRUE(before == column || distance(before, x) > distance(column, x)) << name << " x " << x;
        EXPECT_GE(distance(after, x), distance(column, x)) << name << " x " << x;
    }
}

// Every prefix's width is the one it measures on its own, and every x lands
// on the nearest column.
void ExpectPrefixesAndColumns(TEditLineMeasure& measure, TDrawingFont* font, const UnicodeString& text)
{
    const std::string name = StrToUtf8(text);
    for (int32_t n = 0; n <= int32_t(text.size()); n = NextCharIndex(text, n + 1) - 1) {
        EXPECT_EQ(measure.PrefixWidth(font, text, n), ExactPrefix(font, text, n)) << name << " units " << n;
        if (n == int32_t(text.size()))
            break;
    }
    ExpectColumnsNearest(measure, font, text);
}

} // namespace

TEST_F(EditLineMeasureTest, CachedWidthsAndColumnsMatchTheWalk)
{
    TDrawingFont* font = FontByText(kEditFontText);
    ASSERT_NE(font, nullptr);
    const UnicodeString texts[] = {
        u"The quick brown fox",
        u"AVATAR To Wa Yo LT",                               // kerning pairs
        u"office affine fluffy ffl",                         // ligature candidates
        u"****************",                                 // a masked line
        u"a\U0001F600b\U0001F600",                           // surrogate pairs
        u"e\u0301 a\u0308 n\u0303",                          // combining marks
        u"\u05E9\u05DC\u05D5\u05DD ab",                      // right to left
        u"ab \u0627\u0644\u0639\u0631\u0628\u064A\u0629 cd", // right to left inside left to right
        u"\u65E5\u672C\u8A9E\u306E\u30C6\u30AD\u30B9\u30C8 \uAC00\uB098", // CJK: one shaping
        u"\U0001F469\u200D\U0001F4BB ok \u0E01\u0E34", // an emoji sequence, Thai with a mark
        u"x",
        u"",
    };
    TEditLineMeasure measure;
    for (const UnicodeString& text : texts)
        ExpectPrefixesAndColumns(measure, font, text);
    // A changed font is measured anew.
    TDrawingFont* larger = FontByText(u"DejaVu Sans_30");
    EXPECT_EQ(measure.PrefixWidth(larger, u"Wide", 4), ExactPrefix(larger, u"Wide", 4));
}

// Lines mixing right-to-left and left-to-right text are measured from one
// shaping in visual order: every caret place is where the prefix measured
// on its own puts it (numbers inside Hebrew, signs and blanks at the run
// ends, mirrored brackets, kerning pairs beside Hebrew, marks, joined
// Arabic, invisible marks, characters outside the basic plane), and a
// click lands on the nearest of them.
TEST_F(EditLineMeasureTest, RightToLeftCaretPlacesMatchPrefixes)
{
    TDrawingFont* font = FontByText(kEditFontText);
    ASSERT_NE(font, nullptr);
    const UnicodeString hebrew = u"\u05E9\u05DC\u05D5\u05DD";
    UnicodeString mixed; // words of every kind in a fixed shuffle
    const UnicodeString words[] = {hebrew, u"AVA",           u"12.5", u"(\u05D0\u05D1)",
                                   u"%",   u"\u05D2\u05D3,", u"Tw",   u"7%"};
    for (uint32_t k = 0, seed = 7; k < 60; ++k) {
        seed = seed * 1103515245u + 12345u;
        mixed += words[(seed >> 16) % 8] + (k % 5 == 4 ? u"  " : u" ");
    }
    const UnicodeString texts[] = {
        u"abc " + hebrew + u" def",
        hebrew + u", world! AV To",
        u"\u05DE\u05D7\u05D9\u05E8 120.50 \u05E9\u05F4\u05D7 ok",
        u"\u05D4\u05E0\u05D7\u05D4 25% (\u05D1\u05E2\u05E8\u05DA) x",
        u"\u05D0\u05D1  \u05D2\u05D3 ",
        u"AVAT\u05D0\u05D1\u05D2 Te\u05D3 LT",
        u"\u05E9\u05C1\u05B8\u05DC\u05D5\u05B9\u05DD abc",
        u"\u0627\u0644\u0633\u0639\u0631 \u0661\u0662\u0663 \u062F\u0648\u0644\u0627\u0631 USD 45",
        u"abc\u200F def \u05D0 \u200Eg",
        u"\U0001F600\u05D0\u05D1 \U0001F600x \U00010900\U00010901",
        u"ab \u202B\u05D0\u05D1 cd\u202C ef", // an embedding: prefix by prefix
        mixed,
    };
    // The long mixed line costs one shaping and those of the cuts measured
    // on their own (inside brackets, single characters), not one per prefix.
    TEditLineMeasure fresh;
    int32_t boundaries = 0;
    const int32_t shapings = ShapingsDuring(font, [&] {
        for (int32_t n = 0; n < int32_t(mixed.size()); n = NextCharIndex(mixed, n + 1) - 1, ++boundaries)
            fresh.PrefixWidth(font, mixed, n + 1);
    });
    EXPECT_LT(shapings, boundaries / 4);
    TEditLineMeasure measure;
    for (const UnicodeString& text : texts)
        ExpectPrefixesAndColumns(measure, font, text);
    // Short lines drawn from letters of both directions, digits, signs,
    // brackets, marks and invisible bidi marks in every order.
    const char16_t alphabet[] = u"aAVTwyo.,:;-+%$#()[]<>!?\"' 0123456789\u05D0\u05D1\u05E9\u05DD\u05B8"
                                u"\u0627\u0644\u0661\u06F1\u00B0\u20AC\u2013\u05F4/\\*&@\u00A0\u200F\u200E"
                                u"\u0301\u4E00\u3002{}\u0628\u0645\u064E\u200D\u200C";
    const size_t letters = sizeof alphabet / sizeof alphabet[0] - 1;
    for (uint32_t k = 0, seed = 99; k < 200; ++k) {
        UnicodeString text;
        for (int i = 0; i < 30; ++i) {
            seed = seed * 1103515245u + 12345u;
            text += alphabet[(seed >> 16) % letters];
        }
        for (int32_t n = 0; n <= int32_t(text.size()); ++n)
            ASSERT_EQ(measure.PrefixWidth(font, text, n), ExactPrefix(font, text, n))
                << StrToUtf8(text) << " units " << n;
    }
}

// A long line of letters that each carry marks, or of emoji sequences,
// finds a click's column from one shaping of the line and the few prefixes
// the bisection settles on, not one prefix per halving; and on a shorter
// such line every x still lands on the nearest column.
TEST_F(EditLineMeasureTest, LinesOfClustersFindAColumnFromOneShaping)
{
    TDrawingFont* font = FontByText(kEditFontText);
    ASSERT_NE(font, nullptr);
    const auto line = [](std::initializer_list<const char16_t*> words, size_t units) {
        const std::vector<UnicodeString> pool(words.begin(), words.end());
        UnicodeString text = pool[0]; // a cluster first
        for (uint32_t k = 0, seed = 5; text.size() < units; ++k) {
            seed = seed * 1103515245u + 12345u;
            text += pool[(seed >> 16) % pool.size()];
        }
        return text;
    };
    const std::pair<const char*, UnicodeString> cases[] = {
        {"marks", line({u"a\u0301\u0323", u"e\u0300\u0316", u"o\u0302", u" "}, 8000)},
        {"emoji", line({u"\U0001F468\u200D\U0001F469\u200D\U0001F467", u"\U0001F44D\U0001F3FD", u" "}, 8000)},
    };
    for (const auto& [name, text] : cases) {
        SCOPED_TRACE(name);
        TEditLineMeasure measure;
        const int32_t whole = ExactPrefix(font, text, int32_t(text.size()));
        int32_t column = -1;
        const int32_t shapings =
            ShapingsDuring(font, [&] { column = measure.ColumnAtX(font, text, whole * 3 / 4); });
        // The line, the few code points around the answer (the code points
        // of one emoji sequence have equal widths) and the single
        // characters' own advances; a bisection shaping a prefix per halving
        // shapes 13 more.
        EXPECT_LE(shapings, 8);
        // As near as the columns beside it.
        const int32_t x = whole * 3 / 4;
        const int32_t before = PrevCharIndex(text, column + 1) - 1,
                      after = NextCharIndex(text, column + 1) - 1;
        const auto distance = [&](int32_t at) {
            return std::llabs(int64_t(ExactPrefix(font, text, at)) - x);
        };
        EXPECT_GE(distance(std::max(before, 0)), distance(column));
        EXPECT_GE(distance(std::min(after, int32_t(text.size()))), distance(column));
        TEditLineMeasure shorter;
        ExpectColumnsNearest(shorter, font, text.substr(0, size_t(NextCharIndex(text, 90) - 1)));
    }
}
