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
        u"AVATAR To Wa Yo LT",          // kerning pairs
        u"office affine fluffy ffl",    // ligature candidates
        u"****************",            // a masked line
        u"a\U0001F600b\U0001F600",      // surrogate pairs
        u"e\u0301 a\u0308 n\u0303",     // combining marks
        u"\u05E9\u05DC\u05D5\u05DD ab", // right to left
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
        for (int32_t x = -5; x <= width + 5; ++x)
            EXPECT_EQ(measure.ColumnAtX(font, text, x), ExactColumn(font, text, x)) << name << " x " << x;
    }
    // A changed font is measured anew.
    TDrawingFont* larger = FontByText(u"DejaVu Sans_30");
    EXPECT_EQ(measure.PrefixWidth(larger, u"Wide", 4), ExactPrefix(larger, u"Wide", 4));
}
