// Scaling, fitting and nine-patch drawing.
#include "tests/ui/gfx/ImageTestSupport.h"

#include <gtest/gtest.h>

namespace {

TOwned<TImage> Solid(int32_t w, int32_t h, TBGRAColor colour)
{
    TOwned<TImage> image = New<TImage>(w, h, u"solid", 0);
    image->Fill(colour);
    return image;
}

// An excess is taken off both margins until one pixel is left for the centre: 5 + 5 in a size of 8
// becomes 4 + 3. With 5 + 6 the excess is too large and the margins are refused.
TEST(NineMargins, FitNineMargins)
{
    struct TCase
    {
        int32_t First, Second, Size;
        bool Fits;
        int32_t NewFirst, NewSecond;
    };
    // clang-format off
    const TCase cases[] = {
        {5, 5, 8, true, 4, 3},
        {5, 6, 8, false, 4, 3},
        {2, 3, 8, true, 2, 3},
        {0, 0, 0, false, 0, 0},
        {3, 0, 2, true, 1, 0},
    };
    // clang-format on
    for (const TCase& c : cases) {
        // The function changes its margins in place, so it works on copies of the row's values.
        int32_t first = c.First, second = c.Second;
        EXPECT_EQ(FitNineMargins(first, second, c.Size), c.Fits)
            << c.First << "," << c.Second << "," << c.Size;
        // After a refusal only the return value is checked; the row's new margins are not
        // compared.
        if (c.Fits) {
            EXPECT_EQ(first, c.NewFirst);
            EXPECT_EQ(second, c.NewSecond);
        }
    }
}

// The right border counts back from the right edge: 95 - 100 + 30 = 25 and 99 - 100 + 30 = 29.
// Drawn column 89 is the last of the centre and must reach 19, the last source column before that
// border.
TEST(NineMargins, MapStretchCoord)
{
    struct TCase
    {
        int32_t V, First, Second, Source, Drawn, Expected;
    };
    // clang-format off
    const TCase cases[] = {
        {95, 10, 10, 30, 100, 25},  // right border maps 1:1 from the right edge
        {5, 10, 10, 30, 100, 5},    // left border unchanged
        {10, 10, 10, 30, 100, 10},
        {89, 10, 10, 30, 100, 19},  // 10 + 79 × 10 div 80
        {99, 10, 10, 30, 100, 29},
    };
    // clang-format on
    for (const TCase& c : cases)
        EXPECT_EQ(MapStretchCoord(c.V, c.First, c.Second, c.Source, c.Drawn), c.Expected) << c.V;
}

TEST(NineMargins, GetAlphaAtFollowsTheStretch)
{
    TOwned<TImage> image = New<TImage>(30, 10, u"", 0);
    // Only row 3 is filled, with alpha x + 1, so the alpha returned names the source column that
    // was read and 0 means that none was hit.
    for (int32_t x = 0; x < 30; ++x)
        *image->PixelAddress(x, 3) = MakeColor(0, 0, 0, static_cast<uint32_t>(x + 1));
    const TPoint size{100, 10};
    EXPECT_EQ(image->GetAlphaAt(4, 3, size, TPoint{10, 0}, TPoint{10, 0}), 5);   // inside the left border
    // Drawn column 95 maps to source column 25, whose alpha is 26.
    EXPECT_EQ(image->GetAlphaAt(95, 3, size, TPoint{10, 0}, TPoint{10, 0}), 26); // right border
    EXPECT_EQ(image->GetAlphaAt(4, 4, size, TPoint{10, 0}, TPoint{10, 0}), 0);
    EXPECT_EQ(image->GetAlphaAt(-1, 3, size, TPoint{10, 0}, TPoint{10, 0}), 0);
}

TEST(NineOp, SameSizeCopiesOrAppliesTheOperation)
{
    TOwned<TImage> source = PatternImage(3, 3);
    TOwned<TImage> target = New<TImage>(5, 5, u"", 0);
    // Without an operation the pixels are copied. The drawing starts at (1, 1), so target (3, 3)
    // is the source's last pixel.
    target->DrawNineOp(TPoint{1, 1}, TPoint{3, 3}, TPoint{1, 1}, TPoint{1, 1}, source.get(), nullptr, nullptr,
                       nullptr);
    EXPECT_EQ(target->GetPixel(3, 3), PatternPixel(2, 2));

    int calls = 0;
    target->DrawNineOp(
        TPoint{0, 0}, TPoint{3, 3}, TPoint{1, 1}, TPoint{1, 1}, source.get(),
        [](TBGRAColor* d, TBGRAColor, void* user) {
            *d = kColorRed;
            ++*static_cast<int*>(user);
        },
        nullptr, &calls);
    // The drawn size equals the source's, so the operation must run once for each of the 3 × 3
    // pixels.
    EXPECT_EQ(calls, 9);
    EXPECT_EQ(target->GetPixel(2, 2), kColorRed);
}

TEST(NineOp, StretchKeepsTheBordersAndClips)
{
    TOwned<TImage> source = PatternImage(3, 3);
    TOwned<TImage> target = New<TImage>(6, 6, u"", 0);
    target->SetClipRect(TRect{0, 0, 5, 6});
    // With margins of 1, columns 1..4 and rows 1..3 of the 6 × 5 drawing come from the source's
    // single centre pixel. Target (4, 4) lies in the bottom border but still in a centre column,
    // hence source (1, 2).
    target->DrawNineOp(TPoint{0, 0}, TPoint{6, 5}, TPoint{1, 1}, TPoint{1, 1}, source.get(), nullptr, nullptr,
                       nullptr);
    EXPECT_EQ(target->GetPixel(0, 0), PatternPixel(0, 0));
    EXPECT_EQ(target->GetPixel(3, 2), PatternPixel(1, 1));
    EXPECT_EQ(target->GetPixel(4, 4), PatternPixel(1, 2));
    EXPECT_EQ(target->GetPixel(5, 4), 0u); // outside the clip
    EXPECT_EQ(target->GetPixel(0, 5), 0u); // below the drawing
}

TEST(NineOp, MarginsWiderThanTheSourceStayInside)
{
    TOwned<TImage> source = PatternImage(2, 2);
    TOwned<TImage> target = New<TImage>(20, 20, u"", 0);
    // Margins of 5 + 5 cannot fit a source of 2 pixels, yet the whole area must be painted from
    // inside it. The target starts at alpha 0, so a pixel left out would fail the check below.
    target->DrawNineOp(TPoint{0, 0}, TPoint{20, 20}, TPoint{5, 5}, TPoint{5, 5}, source.get(), nullptr,
                       nullptr, nullptr);
    for (int32_t y = 0; y < 20; ++y)
        for (int32_t x = 0; x < 20; ++x)
            ASSERT_EQ(ColorAlpha(target->GetPixel(x, y)), 255) << x << "," << y;
}

TEST(NineOp, MaskedBlendUsesTheMaskAlpha)
{
    // The source is plain white, so its stretch from 2 to 4 pixels cannot affect the result and
    // only the mask decides.
    TOwned<TImage> source = Solid(2, 1, kColorWhite);
    TOwned<TImage> mask = New<TImage>(4, 1, u"", 0);
    *mask->PixelAddress(0, 0) = 0x10000000;
    *mask->PixelAddress(1, 0) = 0x80000000;
    *mask->PixelAddress(2, 0) = 0xFF000000;
    TOwned<TImage> target = Solid(4, 1, kColorBlack);
    // The last argument is the threshold, 32: mask alpha 16 and the untouched fourth mask pixel,
    // 0, draw nothing, while 128 and 255 act as opacities.
    target->DrawNineMasked(TPoint{0, 0}, TPoint{4, 1}, TPoint{0, 0}, TPoint{0, 0}, source.get(), mask.get(),
                           TRect{0, 0, 4, 1}, TPoint{0, 0}, TPoint{0, 0}, 0x20);
    EXPECT_EQ(target->GetPixel(0, 0), kColorBlack); // at or below the threshold
    EXPECT_EQ(target->GetPixel(1, 0), 0xFF818181u); // opacity 128
    EXPECT_EQ(target->GetPixel(2, 0), kColorWhite);
    EXPECT_EQ(target->GetPixel(3, 0), kColorBlack);
}

TEST(ScaledRows, StretchesOverTheWholeImage)
{
    TOwned<TImage> source = PatternImage(4, 4);
    TOwned<TImage> target = New<TImage>(8, 6, u"", 0);
    target->SetClipRect(TRect{0, 0, 1, 1}); // not used
    target->DrawScaledRows(source.get(), TPoint{1, 1}, TPoint{1, 1});
    EXPECT_EQ(target->GetPixel(0, 0), PatternPixel(0, 0));
    EXPECT_EQ(target->GetPixel(7, 5), PatternPixel(3, 3));
    // Six centre columns and four centre rows share two source pixels each way: column 6 gives 1 +
    // 5 × 2 div 6 = 2, and row 4 gives 1 + 3 × 2 div 4 = 2.
    EXPECT_EQ(target->GetPixel(6, 4), PatternPixel(2, 2));
    EXPECT_EQ(target->GetPixel(1, 1), PatternPixel(1, 1));
    // The map needs an entry for each of the 8 target columns.
    EXPECT_GE(target->ColumnMap.size(), 8u);
}

TEST(BitmapNine, InvalidMarginsLogOnceAndUseTheWholeImage)
{
    ASSERT_TRUE(EnsureImageLibrary());
    TOwned<TImage> source = Solid(15, 15, kColorBlue);
    *source->PixelAddress(0, 0) = kColorRed;
    // The capture has to exist before the first draw, or the message would be missed.
    TLogCapture log;
    TOwned<TImage> target = New<TImage>(30, 30, u"", 0);
    // 10 + 10 exceeds the 15 pixels by too much to be repaired, so the margins are dropped and the
    // draw still takes place.
    target->DrawBitmapNine(source.get(), TPoint{10, 10}, TPoint{10, 10}, TRect{0, 0, 30, 30}, false, false);
    ASSERT_EQ(log.Lines().size(), 1u);
    EXPECT_EQ(log.Lines()[0],
              "DrawBitmapNine called with invalid params: margins=(10,10,10,10), image=(15,15,solid)");
    // The whole image is the centre: the red corner pixel is scaled to 2 × 2.
    EXPECT_EQ(target->GetPixel(1, 1), kColorRed);
    EXPECT_EQ(target->GetPixel(2, 2), kColorBlue);
    // The same bad call again must not add a second line, so that an image drawn repeatedly does
    // not fill the log.
    target->DrawBitmapNine(source.get(), TPoint{10, 10}, TPoint{10, 10}, TRect{0, 0, 30, 30}, false, false);
    EXPECT_EQ(log.Lines().size(), 1u);

    // Margins two too large are repaired: the corner keeps its size.
    TOwned<TImage> repaired = New<TImage>(30, 30, u"", 0);
    // 8 + 8 is just over 15, which is repaired without a message. The unscaled corner shows in (1,
    // 1) being blue, where the stretched draw above had red.
    repaired->DrawBitmapNine(source.get(), TPoint{8, 8}, TPoint{8, 8}, TRect{0, 0, 30, 30}, false, false);
    EXPECT_EQ(log.Lines().size(), 1u);
    EXPECT_EQ(repaired->GetPixel(0, 0), kColorRed);
    EXPECT_EQ(repaired->GetPixel(1, 1), kColorBlue);
}

TEST(Fitted, ModesOfAWideSourceInASquare)
{
    ASSERT_TRUE(EnsureImageLibrary());
    TOwned<TImage> source = Solid(200, 100, kColorBlue);
    // Mode 3 fits the whole source at half size and centres it, while mode 10 puts the same 100 ×
    // 50 at the top. Mode 6 covers the box, so the overhanging width is cut equally on both sides.
    struct TCase
    {
        int32_t Mode;
        TRect Painted; // inside the box (10, 10, 110, 110) of a 150 × 150 image
    };
    // clang-format off
    const TCase cases[] = {
        {3, {10, 35, 110, 85}},      // 100 × 50 at y offset 25
        {6, {10, 10, 110, 110}},     // 200 × 100 at x offset -50, cut by the box
        {8, {10, 10, 110, 110}},
        {10, {10, 10, 110, 60}},
        {99, {10, 10, 110, 110}},    // no such mode: source size at the top-left, clipped
    };
    // clang-format on
    for (const TCase& c : cases) {
        TOwned<TImage> target = New<TImage>(150, 150, u"", 0);
        target->DrawImageFitted(c.Mode, source.get(), TRect{10, 10, 110, 110}, 0x00FFFFFF, false);
        // Drawing is limited to the box, but the clip the target had before must be back
        // afterwards.
        EXPECT_EQ(target->ClipRect(), (TRect{0, 0, 150, 150})) << c.Mode;
        for (int32_t y = 0; y < 150; y += 1)
            for (int32_t x = 0; x < 150; x += 1)
                if (PtInRect(c.Painted, TPoint{x, y}) != (target->GetPixel(x, y) == kColorBlue)) {
                    ADD_FAILURE() << "mode " << c.Mode << " at " << x << "," << y;
                    // Leaves both loops at the first wrong pixel, so a broken mode reports one
                    // failure instead of thousands.
                    goto nextCase;
                }
    nextCase:;
    }
}

TEST(Fitted, BackgroundFillsOnlyWhenVisible)
{
    TOwned<TImage> source = Solid(2, 2, kColorBlue);
    TOwned<TImage> target = New<TImage>(6, 6, u"", 0);
    // Mode 0 centres the source at its own size: (6 - 2) / 2 = 2, so blue starts at (2, 2) and the
    // background shows around it.
    target->DrawImageFitted(0, source.get(), TRect{0, 0, 6, 6}, kColorRed, false);
    EXPECT_EQ(target->GetPixel(0, 0), kColorRed);
    EXPECT_EQ(target->GetPixel(2, 2), kColorBlue);
    TOwned<TImage> clear = New<TImage>(6, 6, u"", 0);
    // A background of alpha 0 is not painted at all; its red bytes must not reach the target.
    clear->DrawImageFitted(0, source.get(), TRect{0, 0, 6, 6}, 0x00FF0000, false);
    EXPECT_EQ(clear->GetPixel(0, 0), 0u);
}

TEST(Scaled, PartialSourceRectangleIsNotReplacedByTheWholeImage)
{
    ASSERT_TRUE(EnsureImageLibrary());
    TOwned<TImage> source = Solid(20, 10, kColorRed);
    // The left half stays red and the right half turns blue, so the colour of a result shows which
    // part of the source was used.
    for (int32_t y = 0; y < 10; ++y)
        for (int32_t x = 10; x < 20; ++x)
            *source->PixelAddress(x, y) = kColorBlue;
    for (int32_t mode : {3, 4}) {
        TOwned<TImage> target = New<TImage>(5, 5, u"", 0);
        target->DrawImageScaled(source.get(), TRect{0, 0, 10, 10}, TRect{0, 0, 5, 5}, mode, false);
        // The filter may reach a little beyond the rectangle's edge; the whole
        // image in its place would make the right half blue.
        for (int32_t y = 0; y < 5; ++y)
            for (int32_t x = 0; x < 5; ++x) {
                // The limits leave room for a little blue mixed in by the filter at the seam, but
                // not for a blue half.
                EXPECT_LT(ColorByte(target->GetPixel(x, y), 0), 64) << mode << " " << x << "," << y;
                EXPECT_GT(ColorByte(target->GetPixel(x, y), 2), 192) << mode << " " << x << "," << y;
            }
    }
    // The whole source is pre-scaled: both halves appear.
    TOwned<TImage> whole = New<TImage>(10, 5, u"", 0);
    whole->DrawImageAt(TRect{0, 0, 10, 5}, source.get(), 3, false);
    // The seam falls at x = 5 after halving. Columns 1 and 8 are far enough from it to keep the
    // pure colours.
    EXPECT_EQ(whole->GetPixel(1, 2), kColorRed);
    EXPECT_EQ(whole->GetPixel(8, 2), kColorBlue);
}

TEST(Scaled, ScaleFromAndMirroring)
{
    ASSERT_TRUE(EnsureImageLibrary());
    TOwned<TImage> source = PatternImage(4, 4);
    TOwned<TImage> half = New<TImage>(2, 2, u"", 0);
    EXPECT_TRUE(half->ScaleFrom(source.get(), 0));
    EXPECT_EQ(ColorAlpha(half->GetPixel(1, 1)), 255);

    TOwned<TImage> target = New<TImage>(10, 2, u"", 0);
    target->SetMirrored(true);
    // The 2 pixel wide drawing lands at 10 - 0 - 2 = 8 and covers x = 8..9. The temporary source
    // lives until the end of the statement, which is long enough for the call.
    target->DrawImageAt(TRect{0, 0, 2, 2}, Solid(1, 1, kColorRed).get(), 0, false);
    EXPECT_EQ(target->GetPixel(9, 0), kColorRed);
    EXPECT_EQ(target->GetPixel(0, 0), 0u);
    EXPECT_TRUE(target->Mirrored());
}

} // namespace
