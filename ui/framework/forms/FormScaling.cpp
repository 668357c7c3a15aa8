/*
 * Converts between design units and pixels, and reads, writes and interpolates the sides of
 * rectangles. The scaling functions work in double and round once at the end: they go through
 * ScaleValueAt to RoundByMode, which picks a routine from a table, and that routine clamps the
 * result to 32 bits. The unscaling functions return doubles and do not round. Nothing here keeps
 * state, so the calls need no order.
 */
#include "ui/framework/forms/FormScaling.h"

#include "base/core/Exceptions.h"

#include <cmath>
#include <limits>

namespace {

// Converting a double outside the target's range to an integer is undefined behaviour, so the
// limits are handled before the cast. NaN needs its own test because it fails both comparisons and
// would otherwise reach the cast.
int32_t ClampToInt(double value)
{
    constexpr double kLow = std::numeric_limits<int32_t>::min();
    constexpr double kHigh = std::numeric_limits<int32_t>::max();
    if (std::isnan(value))
        return 0;
    if (value <= kLow)
        return std::numeric_limits<int32_t>::min();
    if (value >= kHigh)
        return std::numeric_limits<int32_t>::max();
    return static_cast<int32_t>(value);
}

int32_t RoundNearestEven(double value)
{
    // The default floating-point environment rounds halves to even.
    return ClampToInt(std::nearbyint(value));
}

int32_t RoundTruncate(double value)
{
    return ClampToInt(std::trunc(value));
}

int32_t RoundUp(double value)
{
    return ClampToInt(std::ceil(value));
}

int32_t RoundDown(double value)
{
    return ClampToInt(std::floor(value));
}

} // namespace

// The position in the table is the mode number, so the order must match rmNearestEven, rmTruncate,
// rmUp and rmDown.
const TRoundFunction RoundFunctions[4] = {RoundNearestEven, RoundTruncate, RoundUp, RoundDown};

int32_t RoundByMode(int32_t mode, double value)
{
    if (mode < 0 || mode > rmDown)
        mode = rmNearestEven;
    return RoundFunctions[mode](value);
}

// At 120 dpi a value of 10 becomes 1200 / 96 = 12.5, which gives 12 with rmNearestEven and 13 with
// rmUp.
int32_t ScaleValueAt(int32_t dpi, int32_t mode, double value)
{
    if (dpi == 0)
        return RoundByMode(mode, value);
    return RoundByMode(mode, static_cast<double>(dpi) * value / kDesignDpi);
}

int32_t ScalePixelsAt(int32_t dpi, int32_t pixels, int32_t fromDpi, int32_t mode)
{
    if (fromDpi == 0)
        return ScaleValueAt(dpi, mode, pixels);
    // The design value stays a double, so rounding happens only once. 150 pixels at 144 dpi are
    // 100 design units, which make 200 pixels at 192 dpi.
    return ScaleValueAt(dpi, mode, static_cast<double>(pixels) * kDesignDpi / fromDpi);
}

double UnscaleValueAt(int32_t dpi, double pixels)
{
    if (dpi == 0)
        return pixels;
    return pixels * kDesignDpi / dpi;
}

float ScaleFactorAt(int32_t dpi)
{
    if (dpi == 0)
        return 1.0f;
    return static_cast<float>(dpi) / kDesignDpi;
}

TRect ScaleRectAt(int32_t dpi, const TRectD& rect, int32_t mode, bool unscaled)
{
    // A DPI of 0 makes ScaleValueAt skip the scaling but still round, which is how unscaled takes
    // effect.
    const int32_t scaleDpi = unscaled ? 0 : dpi;
    return TRect{ScaleValueAt(scaleDpi, mode, rect.Left), ScaleValueAt(scaleDpi, mode, rect.Top),
                 ScaleValueAt(scaleDpi, mode, rect.Right), ScaleValueAt(scaleDpi, mode, rect.Bottom)};
}

TPoint ScalePointAt(int32_t dpi, int32_t mode, bool unscaled, double x, double y)
{
    const int32_t scaleDpi = unscaled ? 0 : dpi;
    return TPoint{ScaleValueAt(scaleDpi, mode, x), ScaleValueAt(scaleDpi, mode, y)};
}

TRectD UnscaleRectAt(int32_t dpi, const TRect& rect)
{
    return TRectD{UnscaleValueAt(dpi, rect.Left), UnscaleValueAt(dpi, rect.Top),
                  UnscaleValueAt(dpi, rect.Right), UnscaleValueAt(dpi, rect.Bottom)};
}

TPointD UnscalePointAt(int32_t dpi, const TPoint& point)
{
    return TPointD{UnscaleValueAt(dpi, point.X), UnscaleValueAt(dpi, point.Y)};
}

int32_t GetRectSide(const TRect& rect, int32_t side)
{
    switch (side) {
    case asLeft:
        return rect.Left;
    case asRight:
        return rect.Right;
    case asTop:
        return rect.Top;
    case asBottom:
        return rect.Bottom;
    default:
        throw Exception("GetRectSide: Unknown TAnchorSide value");
    }
}

void SetRectSide(TRect& rect, int32_t side, int32_t value)
{
    switch (side) {
    case asLeft:
        rect.Left = value;
        break;
    case asRight:
        rect.Right = value;
        break;
    case asTop:
        rect.Top = value;
        break;
    case asBottom:
        rect.Bottom = value;
        break;
    default:
        throw Exception("SetRectSide: Unknown TAnchorSide value");
    }
}

// With Left 10, Right 15 and a fraction of 0.5 the span is 2.5, which rounds to 2 and gives 12.
// Sides other than left and right take the vertical branch, without the exception that GetRectSide
// raises.
int32_t InterpolateSide(const TRect& source, int32_t side, double fraction)
{
    if (side == asLeft || side == asRight) {
        // Single precision can move a value onto a half: a width of 3 at 0.49999999999 becomes
        // exactly 1.5 and rounds to 2, where double would give 1.
        const float span = static_cast<float>(source.Right - source.Left) * static_cast<float>(fraction);
        return source.Left + RoundNearestEven(span);
    }
    return source.Top + RoundNearestEven(static_cast<double>(source.Bottom - source.Top) * fraction);
}
