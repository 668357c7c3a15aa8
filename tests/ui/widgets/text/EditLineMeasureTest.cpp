// The cached prefix widths answer exactly what measuring every prefix on its
// own answers, and the column walk lands where the plain walk lands.
#include "ui/widgets/text/EditLineMeasure.h"
#include "tests/ui/widgets/EditTestForm.h"

#include <gtest/gtest.h>

using namespace qs_test;

namespace {

using EditLineMeasureTest = EditFormFixture;

int32_t ExactPrefix(TDrawingFont* font, const UnicodeString& text, int32_t units)
{
    int32_t fitEnd = 0;
    return units <= 0 ? 0 : font->MeasureWidth(text.substr(0, size_t(units)), 1000000, fitEnd);
}

// The walk measuring each prefix anew.
int32_t ExactColumn(TDrawingFont* font, const UnicodeString& text, int32_t x)
{
    int32_t best = 0;
    int64_t bestDistance = std::llabs(int64_t(x));
    for (int32_t column = 0; column < int32_t(text.size());) {
        column = NextCharIndex(text, column + 1) - 1;
        const int64_t distance = std::llabs(int64_t(ExactPrefix(font, text, column)) - x);
        if (distance >= bestDistance)
            break;
        best = column;
        bestDistance = distance;
    }
    return best;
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
    for (const UnicodeString& text : texts) {
        const std::string name = StrToUtf8(text);
        for (int32_t n = 0; n <= int32_t(text.size()); n = NextCharIndex(text, n + 1) - 1) {
            EXPECT_EQ(measure.PrefixWidth(font, text, n), ExactPrefix(font, text, n))
                << name << " units " << n;
            if (n == int32_t(text.size()))
                break;
        }
        const int32_t width = ExactPrefix(font, text, int32_t(text.size()));
        // Joined right-to-left letters may add nothing to a prefix or make
        // it narrower; while every character widens it the column is the
        // walk's.
        bool growing = true;
        for (int32_t n = 0, before = 0; n < int32_t(text.size());) {
            n = NextCharIndex(text, n + 1) - 1;
            growing = growing && ExactPrefix(font, text, n) > before;
            before = ExactPrefix(font, text, n);
        }
        for (int32_t x = -5; x <= width + 5; ++x) {
            const int32_t column = measure.ColumnAtX(font, text, x);
            if (growing) {
                EXPECT_EQ(column, ExactColumn(font, text, x)) << name << " x " << x;
                continue;
            }
            // Else it is nearer than the column before it and as near as
            // the one after.
            const auto distance = [&](int32_t at) {
                return std::llabs(int64_t(ExactPrefix(font, text, at)) - x);
            };
            const int32_t before = column > 0 ? PrevCharIndex(text, column + 1) - 1 : column;
            const int32_t after =
                column < int32_t(text.size()) ? NextCharIndex(text, column + 1) - 1 : column;
            EXPECT_TRUE(before == column || distance(before) > distance(column)) << name << " x " << x;
            EXPECT_GE(distance(after), distance(column)) << name << " x " << x;
        }
    }
    // A changed font is measured anew.
    TDrawingFont* larger = FontByText(u"DejaVu Sans_30");
    EXPECT_EQ(measure.PrefixWidth(larger, u"Wide", 4), ExactPrefix(larger, u"Wide", 4));
}
