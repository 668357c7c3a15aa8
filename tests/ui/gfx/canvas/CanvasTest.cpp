// TCanvas: the own pixel loops and the shapes drawn through the library.
#include "tests/ui/gfx/ImageTestSupport.h"

#include "ui/gfx/canvas/Canvas.h"

#include <gtest/gtest.h>

#include <set>
#include <utility>

namespace {

using TPoints = TPaintedPoints;

TEST(Canvas, LinesAreClippedAndOrdered)
{
    TOwned<TImage> image = New<TImage>(8, 4, u"", 0);
    TCanvas* canvas = image->GetCanvas();
    EXPECT_EQ(image->GetCanvas(), canvas);
    // The arguments are start x, row, end x, with the end included: this one would run from 5 to
    // 3, so nothing is plotted and the ends are not swapped.
    canvas->DrawHLine(5, 2, 3, kColorRed); // start after end
    canvas->DrawHLine(0, 4, 7, kColorRed); // below the clip
    canvas->DrawVLine(-1, 0, 3, kColorRed);
    EXPECT_TRUE(Painted(*image).empty());

    // The clip's right edge is exclusive, so columns 2 to 5 stay open: the line from 0 to 100 is
    // cut to those four pixels. The vertical line starts and ends at row 2 and still plots one
    // pixel, because its end is inclusive.
    image->SetClipRect(TRect{2, 0, 6, 4});
    canvas->DrawHLine(0, 1, 100, kColorRed);
    canvas->DrawVLine(3, 2, 2, kColorBlue);
    EXPECT_EQ(Painted(*image), (TPoints{{2, 1}, {3, 1}, {4, 1}, {5, 1}, {3, 2}}));
}

TEST(Canvas, FillRectReplacesBlendsOrSetsAlpha)
{
    TOwned<TImage> image = New<TImage>(4, 1, u"", 0);
    image->Fill(kColorBlack);
    TCanvas* canvas = image->GetCanvas();
    canvas->FillRect(TRect{0, 0, 1, 1}, 0xFF102030);
    // Half-transparent white over opaque black blends to 0x81 per channel and stays opaque. Exact
    // arithmetic gives 0x80, so the expected value also pins the blend's rounding.
    canvas->FillRect(TRect{1, 0, 2, 1}, 0x80FFFFFF);
    // The first flag replaces instead of blending, so the pixel takes the colour with its alpha as
    // given. With the second flag as well, only alpha is written: the black stays and 0x40000000
    // results. That last rectangle also reaches past the image and is cut to it.
    canvas->FillRect(TRect{2, 0, 3, 1}, 0x80FFFFFF, true);
    canvas->FillRect(TRect{3, 0, 9, 9}, 0x40FFFFFF, true, true);
    EXPECT_EQ(image->GetPixel(0, 0), 0xFF102030u);
    EXPECT_EQ(image->GetPixel(1, 0), 0xFF818181u);
    EXPECT_EQ(image->GetPixel(2, 0), 0x80FFFFFFu);
    EXPECT_EQ(image->GetPixel(3, 0), 0x40000000u);

    // Mirroring maps column x to width - 1 - x, so columns 0 and 1 land on 9 and 8. Painted reads
    // stored pixels unmirrored, and the fill must leave the flag set.
    TOwned<TImage> mirrored = New<TImage>(10, 1, u"", 0);
    mirrored->SetMirrored(true);
    mirrored->GetCanvas()->FillRect(TRect{0, 0, 2, 1}, kColorRed);
    EXPECT_EQ(Painted(*mirrored), (TPoints{{8, 0}, {9, 0}}));
    EXPECT_TRUE(mirrored->Mirrored());
}

TEST(Canvas, RectOutlineIsCutAtTheExclusiveEdges)
{
    TOwned<TImage> image = New<TImage>(4, 4, u"", 0);
    image->GetCanvas()->DrawRectOutline(TRect{0, 0, 4, 3}, kColorRed);
    // Right edge x = 4 is outside; the bottom row y = 3 is drawn.
    TPoints expected;
    for (int32_t x = 0; x < 4; ++x) {
        expected.insert({x, 0});
        expected.insert({x, 3});
    }
    // Between the top and bottom rows only the left column adds points, since the right one falls
    // outside the image.
    expected.insert({0, 1});
    expected.insert({0, 2});
    EXPECT_EQ(Painted(*image), expected);
}

TEST(Canvas, RawLineWalker)
{
    TOwned<TImage> image = New<TImage>(6, 3, u"", 0);
    // The row moves by 0.25 per column, giving 0, 0.25, 0.5, 0.75, 1. The half at x = 2 rounds to
    // 0, so the step to row 1 comes at x = 3.
    image->GetCanvas()->DrawLineRaw(0, 0, 4, 1, 1, kColorRed);
    EXPECT_EQ(Painted(*image), (TPoints{{0, 0}, {1, 0}, {2, 0}, {3, 1}, {4, 1}}));

    // Steep and backwards.
    TPoints steep;
    // Here y is the long axis and x changes by -0.25 per row. Rounding applies to the offset from
    // the start: at y = 2 it is -0.5, which becomes 0 and keeps x at 1. The set shows which points
    // are visited, not their order or repeats.
    RasterizeLine(
        1, 4, 0, 0,
        [](void* user, int32_t x, int32_t y) {
            static_cast<TPoints*>(user)->insert({x, y});
        },
        &steep);
    EXPECT_EQ(steep, (TPoints{{1, 4}, {1, 3}, {1, 2}, {0, 1}, {0, 0}})); // -0.5 goes to -0
}

TEST(Canvas, WideRawLinesPaintTheirRows)
{
    struct TCase
    {
        int32_t Width, FirstRow, LastRow;
    };
    // Width 3 spreads one row to each side of row 5; the spare row of an even width goes below,
    // giving rows 4 to 7 for width 4. The ends gain no extra columns.
    for (const TCase c : {TCase{3, 4, 6}, TCase{4, 4, 7}}) {
        TOwned<TImage> image = New<TImage>(10, 12, u"", 0);
        image->GetCanvas()->DrawLineRaw(2, 5, 6, 5, c.Width, 0x80FFFFFF);
        TPoints expected;
        for (int32_t y = c.FirstRow; y <= c.LastRow; ++y)
            for (int32_t x = 2; x <= 6; ++x)
                expected.insert({x, y});
        EXPECT_EQ(Painted(*image), expected) << c.Width;
        // Every pixel plotted once: a second blend would raise alpha above 128.
        EXPECT_EQ(image->GetPixel(4, 5), 0x80FFFFFFu);
    }
}

TEST(Canvas, RawLineAlphaOnlyAndMirrored)
{
    TOwned<TImage> image = New<TImage>(5, 1, u"", 0);
    image->Fill(0xFF102030);
    image->SetMirrored(true);
    // Alpha-only takes just the 0x20 from the colour and keeps 102030 in the pixel. Columns 0 and
    // 1 are mirrored to 4 and 3.
    image->GetCanvas()->DrawLineRaw(0, 0, 1, 0, 1, 0x20FFFFFF, true);
    EXPECT_EQ(image->GetPixel(4, 0), 0x20102030u);
    EXPECT_EQ(image->GetPixel(3, 0), 0x20102030u);
    EXPECT_EQ(image->GetPixel(2, 0), 0xFF102030u);
    // Alpha-only lasts for the call only.
    image->GetCanvas()->PlotPixel(0, 0, 0x80000000);
    EXPECT_EQ(ColorAlpha(image->GetPixel(0, 0)), 255);
}

TEST(Canvas, DottedRectPhase)
{
    TOwned<TImage> image = New<TImage>(5, 5, u"", 0);
    image->GetCanvas()->DrawDottedRect(TRect{0, 0, 5, 5}, kColorRed);
    const TPoints painted = Painted(*image);
    // The walk along the top row skips its first pixel and then alternates, so odd columns are
    // painted.
    EXPECT_FALSE(painted.count({0, 0}));
    EXPECT_TRUE(painted.count({1, 0}));
    EXPECT_FALSE(painted.count({2, 0}));
    EXPECT_TRUE(painted.count({3, 0}));
    EXPECT_FALSE(painted.count({4, 0}));
    EXPECT_FALSE(painted.count({2, 2}));
    // The right column starts after an extra inversion: (4, 0) again skipped,
    // (4, 1) plotted.
    EXPECT_TRUE(painted.count({4, 1}));
}

TEST(Canvas, AntiAliasedLineSitsOnPixelCentres)
{
    ASSERT_TRUE(EnsureImageLibrary());
    struct TCase
    {
        float Width;
        int32_t FirstRow, LastRow;
    };
    // A one-pixel line at y = 5 must fill row 5 alone, so it is centred on 5.5; centred on 5 it
    // would cover half of rows 4 and 5. Width 2 centred on 5 already spans 4 to 6, exactly two
    // full rows, and needs no shift.
    for (const TCase c : {TCase{1, 5, 5}, TCase{2, 4, 5}}) {
        TOwned<TImage> image = New<TImage>(12, 12, u"", 0);
        TCanvas* canvas = image->GetCanvas();
        canvas->SetAntiAlias(true);
        canvas->SetColor(kColorRed);
        canvas->SetStrokeWidth(c.Width);
        canvas->DrawLine(0, 5, 10, 5);
        for (int32_t y = 0; y < 12; ++y)
            EXPECT_EQ(ColorAlpha(image->GetPixel(5, y)), y >= c.FirstRow && y <= c.LastRow ? 255 : 0)
                << "width " << c.Width << " row " << y;
    }
}

TEST(Canvas, ShapesFillThroughTheLibrary)
{
    ASSERT_TRUE(EnsureImageLibrary());
    TOwned<TImage> image = New<TImage>(20, 20, u"", 0);
    TCanvas* canvas = image->GetCanvas();
    canvas->SetColor(kColorBlue);
    canvas->Ellipse(true, 0, 0, 20, 20);
    EXPECT_EQ(image->GetPixel(10, 10), kColorBlue);
    EXPECT_EQ(image->GetPixel(0, 0), 0u);

    canvas->DrawTriangle(kColorRed, kColorGreen, 0, 0, 20, 20, 2);
    EXPECT_EQ(image->GetPixel(10, 15), kColorRed);         // inside the inset fill
    EXPECT_EQ(image->GetPixel(1, 19), kColorGreen);        // the edge at the base corner
    canvas->FillRoundRect(0x00FFFFFF, 0, 0, 20, 20, 2, 0); // invisible: nothing
    EXPECT_EQ(image->GetPixel(10, 15), kColorRed);

    // Without pixels the shapes do nothing.
    TOwned<TImage> empty = New<TImage>(0, 0, u"", 0);
    // Returning from these calls is the main check here, as an image of no size has no pixel to
    // compare.
    empty->GetCanvas()->SetColor(kColorRed);
    empty->GetCanvas()->Ellipse(true, 0, 0, 5, 5);
    empty->GetCanvas()->DrawRoundRectFillEdge(kColorRed, kColorBlue, 0, 0, 5, 5, 1, 1);
    empty->GetCanvas()->DrawLine(0, 0, 5, 5);
    EXPECT_EQ(empty->Width(), 0);
}

} // namespace
