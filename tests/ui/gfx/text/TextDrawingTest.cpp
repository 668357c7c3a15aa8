// Drawing text into images: alignment, ellipsis, clip, underline and
// strikethrough, mirroring.
#include "tests/ui/gfx/FontTestSupport.h"

#include "ui/gfx/canvas/Canvas.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <utility>

namespace {

using TPoints = TPaintedPoints;

// Draws text into small images and compares the result pixel by pixel with a second drawing or
// with points computed from the font metrics. Most expected pictures come from the same font by a
// simpler route, such as a single line with the ellipsis already in its text, so the tests check
// layout rather than glyph shapes. Two blank pictures would compare equal, hence the separate
// checks that something was painted. The font keeps the lines of its last multi-line layout, which
// the final test reads after drawing.
bool SamePixels(const TImage& a, const TImage& b)
{
    if (a.Width() != b.Width() || a.Height() != b.Height())
        return false;
    for (int32_t y = 0; y < a.Height(); ++y)
        for (int32_t x = 0; x < a.Width(); ++x)
            if (a.GetPixel(x, y) != b.GetPixel(x, y))
                return false;
    return true;
}

class TextDrawing : public TFontsFixture
{
protected:
    void SetUp() override
    {
        TFontsFixture::SetUp();
        font_ = Font(u"DejaVu Sans_16");
        // An unusable font paints nothing, and comparisons of blank images would then pass, so the
        // tests stop here.
        ASSERT_TRUE(font_->Usable());
    }

    TOwned<TImage> Draw(int32_t w, int32_t h, const TRect& rect, const UnicodeString& text,
                        TTextDrawFormat format)
    {
        TOwned<TImage> image = New<TImage>(w, h, u"", 0);
        font_->DrawText(image.get(), rect, kColorBlue, text, format);
        return image;
    }

    // Borrowed from the library's cache; the tests never free it.
    TDrawingFont* font_ = nullptr;
};

const TTextDrawFormat kSingle = TextDrawBit(tdfSingleLine);
const TTextDrawFormat kEllipsis = TextDrawBit(tdfSingleLine) | TextDrawBit(tdfEndEllipsis);

TEST_F(TextDrawing, AnEllipsisOnlyWhenTheLineDoesNotFit)
{
    const UnicodeString text = u"Ellipsis here";
    int32_t fitEnd;
    // The limit of 10000 is far beyond the text, so this is its uncut width.
    const int32_t full = font_->MeasureWidth(text, 10000, fitEnd);
    const TRect wide{0, 0, full + 5, 30};
    TOwned<TImage> plain = Draw(200, 30, wide, text, kSingle);
    EXPECT_FALSE(Painted(*plain).empty());
    EXPECT_TRUE(SamePixels(*Draw(200, 30, wide, text, kEllipsis), *plain));

    // Too narrow: the fitting prefix followed by "…".
    const TRect narrow{0, 0, full / 2, 30};
    TOwned<TImage> cut = Draw(200, 30, narrow, text, kEllipsis);
    // fitEnd is one past the last fitting character, counted from 1, so fitEnd - 1 characters are
    // kept. The bounds below demand at least one character kept and at least one cut.
    font_->MeasureAny(text, fitEnd, kEllipsis, full / 2, 30);
    ASSERT_GT(fitEnd, 1);
    ASSERT_LE(fitEnd, int32_t(text.size()));
    const UnicodeString expected = text.substr(0, size_t(fitEnd - 1)) + u"\u2026";
    // The expected text goes into the wide rectangle without the ellipsis flag, so nothing can cut
    // it a second time.
    EXPECT_TRUE(SamePixels(*cut, *Draw(200, 30, wide, expected, kSingle)));
    for (const auto& [x, y] : Painted(*cut))
        EXPECT_LT(x, full / 2 + 1);
}

TEST_F(TextDrawing, NothingChangesOutsideTheClip)
{
    TOwned<TImage> image = PatternImage(120, 40);
    TOwned<TImage> before = TImage::CreateCopy(image.get(), u"");
    const TRect rect{4, 4, 116, 36};
    // The clip is narrower than the rectangle but taller, so columns are limited by the clip (20
    // to 59) and rows by the rectangle (4 to 35).
    image->SetClipRect(TRect{20, 0, 60, 40});
    font_->DrawText(image.get(), rect, kColorRed, u"WWWW WWWW", kSingle | TextDrawBit(tdfUnderlined));
    int32_t changed = 0;
    for (int32_t y = 0; y < 40; ++y)
        for (int32_t x = 0; x < 120; ++x) {
            const bool differs = image->GetPixel(x, y) != before->GetPixel(x, y);
            if (x < 20 || x >= 60 || y < rect.Top || y >= rect.Bottom) {
                ASSERT_FALSE(differs) << x << "," << y;
            }
            changed += differs;
        }
    // Without this, a call that drew nothing would pass the checks above.
    EXPECT_GT(changed, 50);
}

TEST_F(TextDrawing, UnderlineAndStrikethroughRowsFollowTheMetrics)
{
    // Spaces leave no ink: only the lines are drawn.
    const UnicodeString text = u"      ";
    int32_t fitEnd;
    const int32_t w = font_->MeasureWidth(text, 10000, fitEnd);
    const CanvoraFontMetrics& m = font_->Metrics();
    const int32_t x = 3, y = 5;
    const TRect rect{x, y, x + 100, y + 40};

    TPoints expected;
    // A thin font may round to zero; at least one row is drawn all the same.
    const int32_t ut = std::max(1, int32_t(std::lround(m.UnderlineThickness)));
    // UnderlinePosition is measured from the baseline, so subtracting Top counts it from the top
    // of the line. With 1.4 and -15, 16.6 rounds to 17 and the first row is 5 + 17 = 22.
    const int32_t uy = y + int32_t(std::lround(m.UnderlinePosition - m.Top + 0.2f));
    for (int32_t r = 0; r < ut; ++r)
        for (int32_t px = x; px <= x + w - 2; ++px)
            expected.insert({px, uy + r});
    EXPECT_EQ(Painted(*Draw(120, 60, rect, text, kSingle | TextDrawBit(tdfUnderlined))), expected);

    expected.clear();
    const int32_t st = int32_t(std::lround(m.StrikeoutThickness));
    // The strikethrough counts from Ascent, not Top, and is moved up by half its thickness. With
    // position -4, Ascent -15 and thickness 1, that is row 5 + 10 - 0 = 15.
    const int32_t sy = y + int32_t(std::lround(m.StrikeoutPosition - m.Ascent - 1.0f)) - st / 2;
    for (int32_t r = 0; r < std::max(1, st); ++r)
        for (int32_t px = x; px <= x + w - 1; ++px)
            expected.insert({px, sy + r});
    EXPECT_EQ(Painted(*Draw(120, 60, rect, text, kSingle | TextDrawBit(tdfStrikethrough))), expected);
    // The strikethrough lies above the underline, below the line's top.
    EXPECT_LT(sy, uy);
    EXPECT_GT(sy, y);
}

TEST_F(TextDrawing, AMirroredImageSwapsTheAlignment)
{
    const UnicodeString text = u"Mirror";
    TOwned<TImage> mirrored = New<TImage>(150, 30, u"", 0);
    mirrored->SetMirrored(true);
    // The glyphs are not reversed: the image must equal a plain one, so only the placement is
    // mirrored. In a width of 150, the span 10 to 90 becomes 150 - 90 = 60 to 150 - 10 = 140.
    font_->DrawText(mirrored.get(), TRect{10, 0, 90, 30}, kColorBlue, text, kSingle);
    EXPECT_TRUE(mirrored->Mirrored());
    // Left-aligned in (10, 90) of a mirrored image is right-aligned in
    // (60, 140) of a plain one.
    TOwned<TImage> plain = Draw(150, 30, TRect{60, 0, 140, 30}, text, kSingle | TextDrawBit(tdfAlignRight));
    EXPECT_FALSE(Painted(*plain).empty());
    EXPECT_TRUE(SamePixels(*mirrored, *plain));
}

TEST_F(TextDrawing, LinesAreAlignedAndTheLastCutOneGetsTheEllipsis)
{
    const UnicodeString text = u"first line\rsecond line\rthird line";
    const int32_t lineHeight = font_->LineHeight();
    const int32_t height = lineHeight + font_->TextHeight(); // room for two lines
    // The second line fits by itself, yet it gets the ellipsis because the third finds no room
    // below it.
    const TTextDrawFormat format = TextDrawBit(tdfAlignHCenter) | TextDrawBit(tdfEndEllipsis);
    TOwned<TImage> image = Draw(200, 80, TRect{0, 0, 200, height}, text, format);

    // Each line drawn alone, centred, at its own top.
    TOwned<TImage> expected = New<TImage>(200, 80, u"", 0);
    font_->DrawText(expected.get(), TRect{0, 0, 200, 30}, kColorBlue, u"first line",
                    kSingle | TextDrawBit(tdfAlignHCenter));
    int32_t fitEnd;
    const int32_t secondWidth = font_->MeasureWidth(u"second line", 10000, fitEnd);
    // The last line is placed by its width as broken, then cut to make room
    // for the ellipsis.
    const int32_t x = 100 - secondWidth / 2;
    font_->MeasureWidth(u"second line", 200 - font_->GetEllipsisWidth(), fitEnd);
    // The eleven characters of "second line" give 12, as fitEnd counts from 1 and points past the
    // last one.
    EXPECT_EQ(fitEnd, 12); // all of it fits beside the ellipsis
    // Drawn from x without centring: centring the text with its ellipsis would move it left by
    // half the ellipsis width.
    font_->DrawText(expected.get(), TRect{x, lineHeight, 200, lineHeight + 30}, kColorBlue,
                    u"second line\u2026", kSingle);
    EXPECT_TRUE(SamePixels(*image, *expected));
    // The count is still that of the three-line text drawn first; the single-line drawings and
    // measurements since then have left it alone.
    EXPECT_EQ(font_->Lines().Count, 2);
}

} // namespace
