/*
 * Checks the arithmetic that turns design units into pixels and back at a given DPI, and the
 * functions that read, write and interpolate one side of a rectangle. Design units are pixels at
 * 96 DPI, so 144 scales by 1.5 and 192 by 2; a DPI of 0 leaves the value unscaled, yet it is still
 * rounded. The functions get what they need as arguments, so the tests use no form or display.
 */
#include "ui/framework/forms/FormScaling.h"

#include "tests/base/RaisedMessage.h"

#include <gtest/gtest.h>

#include <limits>

TEST(FormScalingTest, ScaleValueByDpiAndMode)
{
    struct TCase
    {
        int32_t Dpi, Mode;
        double Value;
        int32_t Expected;
    };
    // At 144 DPI, -1 becomes -1.5: truncation goes towards zero and gives -1, while rmDown gives
    // -2.
    const TCase cases[] = {
        {144, rmNearestEven, 30, 45},
        {120, rmNearestEven, 30, 38}, // 37.5: halves to even
        {120, rmTruncate, 30, 37},
        {120, rmUp, 30, 38},
        {120, rmDown, 30, 37},
        {96, rmNearestEven, 2.5, 2},
        {96, rmNearestEven, 3.5, 4},
        {0, rmDown, 10.7, 10},
        {0, rmUp, 10.2, 11},
        {0, rmNearestEven, -2.5, -2},
        {144, rmTruncate, -1, -1},
        {144, rmDown, -1, -2},
        {96, 7, 2.5, 2}, // an unknown mode rounds like mode 0
    };
    for (const TCase& c : cases)
        EXPECT_EQ(ScaleValueAt(c.Dpi, c.Mode, c.Value), c.Expected)
            << "dpi " << c.Dpi << " mode " << c.Mode << " value " << c.Value;
}

TEST(FormScalingTest, ResultsOutsideTheIntegerRangeAreClamped)
{
    EXPECT_EQ(ScaleValueAt(192, rmNearestEven, 3e9), std::numeric_limits<int32_t>::max());
    EXPECT_EQ(ScaleValueAt(192, rmNearestEven, -3e9), std::numeric_limits<int32_t>::min());
}

TEST(FormScalingTest, PixelsFactorsAndUnscaling)
{
    // The first DPI is the target and the third argument the one the pixels were measured at; 0
    // there takes the 30 as design units.
    EXPECT_EQ(ScalePixelsAt(192, 30, 144, rmNearestEven), 40); // 30 px at 144 dpi are 20 design units
    EXPECT_EQ(ScalePixelsAt(192, 30, 0, rmNearestEven), 60);
    EXPECT_DOUBLE_EQ(UnscaleValueAt(144, 45), 30);
    EXPECT_DOUBLE_EQ(UnscaleValueAt(0, 45), 45);
    EXPECT_FLOAT_EQ(ScaleFactorAt(120), 1.25f);
    EXPECT_FLOAT_EQ(ScaleFactorAt(0), 1.0f);

    const TRectD unscaled = UnscaleRectAt(192, TRect{10, 20, 30, 41});
    EXPECT_DOUBLE_EQ(unscaled.Left, 5);
    EXPECT_DOUBLE_EQ(unscaled.Bottom, 20.5);
    const TPointD p = UnscalePointAt(0, TPoint{7, 9});
    EXPECT_DOUBLE_EQ(p.X, 7);
    EXPECT_DOUBLE_EQ(p.Y, 9);
}

TEST(FormScalingTest, RectsAndPointsScaleEachEdgeUnlessUnscaled)
{
    // Edges are rounded one by one, so the width of 21 units becomes 31 pixels with rmNearestEven
    // but 32 with rmUp.
    const TRectD design{10, 10, 31, 31};
    EXPECT_EQ(ScaleRectAt(144, design, rmNearestEven, false), (TRect{15, 15, 46, 46})); // 46.5 -> 46
    EXPECT_EQ(ScaleRectAt(144, design, rmUp, false), (TRect{15, 15, 47, 47}));
    EXPECT_EQ(ScaleRectAt(144, TRectD{1.4, 2.6, 3.5, 4.5}, rmNearestEven, true), (TRect{1, 3, 4, 4}));
    EXPECT_EQ(ScalePointAt(192, rmNearestEven, false, 1.25, 3), (TPoint{2, 6}));
    EXPECT_EQ(ScalePointAt(192, rmNearestEven, true, 1.25, 3), (TPoint{1, 3}));
}

TEST(FormScalingTest, RectSides)
{
    TRect r{1, 2, 3, 4};
    EXPECT_EQ(GetRectSide(r, asLeft), 1);
    EXPECT_EQ(GetRectSide(r, asRight), 3);
    EXPECT_EQ(GetRectSide(r, asTop), 2);
    EXPECT_EQ(GetRectSide(r, asBottom), 4);
    SetRectSide(r, asRight, 30);
    SetRectSide(r, asTop, -5);
    EXPECT_EQ(r, (TRect{1, -5, 30, 4}));

    EXPECT_EQ(qs_test::RaisedMessage([&] { GetRectSide(r, 4); }), "GetRectSide: Unknown TAnchorSide value");
    EXPECT_EQ(qs_test::RaisedMessage([&] { SetRectSide(r, -1, 0); }),
              "SetRectSide: Unknown TAnchorSide value");
    // The refused write must leave the rectangle as it was.
    EXPECT_EQ(r, (TRect{1, -5, 30, 4}));
}

TEST(FormScalingTest, InterpolateSideRoundsHalvesToEven)
{
    struct TCase
    {
        TRect Source;
        int32_t Side;
        double Fraction;
        int32_t Expected;
    };
    // The offset is rounded before the near edge is added: for asTop, 50.5 becomes 50 and 5 + 50
    // is 55, whereas rounding the sum 55.5 would give 56.
    const TCase cases[] = {
        {{0, 0, 101, 0}, asLeft, 0.5, 50},    {{0, 0, 103, 0}, asRight, 0.5, 52},
        {{10, 0, 20, 0}, asLeft, 0, 10},      {{10, 0, 20, 0}, asRight, 1, 20},
        {{0, 5, 0, 106}, asTop, 0.5, 55},     {{0, 5, 0, 108}, asBottom, 0.5, 57},
        {{0, 0, 100, 0}, asLeft, -0.25, -25},
    };
    for (const TCase& c : cases)
        EXPECT_EQ(InterpolateSide(c.Source, c.Side, c.Fraction), c.Expected)
            << "side " << c.Side << " fraction " << c.Fraction;
}
